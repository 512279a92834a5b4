/*
 * Answers three file system questions the POSIX way, from access, stat and errno conditions, and
 * gives an empty path for the system folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ic.hpp"

namespace guncelle::ic {

bool yazma_arama_izni(const std::filesystem::path& klasor) { return ::access(klasor.c_str(), W_OK | X_OK) == 0; }

bool baglama_noktasi(const std::filesystem::path& klasor) {
  struct stat a {}, u {};
  // A folder on another device than its parent is a mount point; a failed stat counts as no.
  if (::stat(klasor.c_str(), &a) != 0 || ::stat((klasor / "..").c_str(), &u) != 0) return false;
  return a.st_dev != u.st_dev;
}

bool kullanimda(const std::error_code& ec) { return ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy; }

std::filesystem::path sistem_klasoru() { return {}; }

}  // namespace guncelle::ic
