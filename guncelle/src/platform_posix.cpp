#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ic.hpp"

namespace guncelle::ic {

bool yazma_arama_izni(const std::filesystem::path& klasor) { return ::access(klasor.c_str(), W_OK | X_OK) == 0; }

bool baglama_noktasi(const std::filesystem::path& klasor) {
  struct stat a {}, u {};
  if (::stat(klasor.c_str(), &a) != 0 || ::stat((klasor / "..").c_str(), &u) != 0) return false;
  return a.st_dev != u.st_dev;
}

std::filesystem::path sistem_klasoru() { return {}; }

DosyaKilidi::DosyaKilidi(const std::filesystem::path& dosya) {
  int fd = ::open(dosya.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::filesystem::filesystem_error("kilit dosyası açılamadı", dosya, std::error_code(errno, std::generic_category()));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    throw std::filesystem::filesystem_error("kilitlenemedi", dosya, std::error_code(e, std::generic_category()));
  }
  t_ = fd;
}

DosyaKilidi::~DosyaKilidi() { ::close(static_cast<int>(t_)); }

}  // namespace guncelle::ic
