/*
 * Provides the POSIX steps for replacing a file durably: write and sync the content, rename it
 * over the target, then sync the folder. yaz_ve_esitle must finish before degistir runs on the
 * same temporary file, or the new name could survive a power loss without its data. Failures are
 * thrown as filesystem_error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dosya_islem.hpp"

namespace depo::ic {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void hata(const char* ne, const fs::path& yol) {
  throw fs::filesystem_error(ne, yol, std::error_code(errno, std::generic_category()));
}
}  // namespace

void yaz_ve_esitle(const fs::path& yol, std::string_view veri) {
  int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) hata("açılamadı", yol);
  const char* p = veri.data();
  std::size_t kalan = veri.size();
  while (kalan > 0) {
    ssize_t n = ::write(fd, p, kalan);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, so the cause is kept for hata().
      int e = errno;
      ::close(fd);
      errno = e;
      hata("yazılamadı", yol);
    }
    p += n;
    kalan -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    hata("eşitlenemedi", yol);
  }
  if (::close(fd) != 0) hata("kapatılamadı", yol);
}

void degistir(const fs::path& gecici, const fs::path& hedef) {
  if (::rename(gecici.c_str(), hedef.c_str()) != 0)
    throw fs::filesystem_error("yeniden adlandırılamadı", gecici, hedef, std::error_code(errno, std::generic_category()));
  // Yeni adın kalıcı olması için klasörü de eşitle
  fs::path klasor = hedef.has_parent_path() ? hedef.parent_path() : fs::path(".");
  int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) hata("klasör açılamadı", klasor);
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  errno = e;
  // EINVAL is tolerated because some file systems cannot sync a folder. By now the rename has
  // happened, even if this throws.
  if (r != 0 && errno != EINVAL) hata("klasör eşitlenemedi", klasor);
}

void yanina_sakla(const fs::path& kaynak, const fs::path& hedef) {
  if (::link(kaynak.c_str(), hedef.c_str()) == 0) return;
  // A copy already saved under that name is kept.
  if (errno == EEXIST) return;
  fs::copy_file(kaynak, hedef, fs::copy_options::skip_existing);
}

}  // namespace depo::ic
