#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dosya_ic.hpp"
#include "ortak/dosya.hpp"

namespace ortak::ic {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void hata(const char* ne, const fs::path& yol, int e = errno) {
  throw fs::filesystem_error(ne, yol, std::error_code(e, std::generic_category()));
}

bool ayni_dosya(int fd, const fs::path& yol) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(yol.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

std::FILE* dosya_ac(const fs::path& yol, const char* kip) { return std::fopen(yol.c_str(), kip); }

bool ayni_ad(const fs::path& a, const fs::path& b) { return a == b; }

std::intptr_t yeni_dosya(const fs::path& yol, unsigned kip, bool kes) {
  int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | (kes ? O_TRUNC : O_EXCL) | O_CLOEXEC, static_cast<mode_t>(kip));
  if (fd < 0) hata("açılamadı", yol);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    hata("kilitlenemedi", yol, e);
  }
  // Açma ile kilit arasında bir temizleyici adı silmiş olabilir
  if (!ayni_dosya(fd, yol)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<unsigned> izinler(const fs::path& yol) {
  struct stat st {};
  if (::stat(yol.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

void izin_ver(std::intptr_t t, unsigned kip, const fs::path& yol) {
  if (::fchmod(static_cast<int>(t), static_cast<mode_t>(kip)) != 0) hata("izinler verilemedi", yol);
}

void tam_yaz(std::intptr_t t, std::string_view veri, const fs::path& yol) {
  int fd = static_cast<int>(t);
  const char* p = veri.data();
  std::size_t kalan = veri.size();
  while (kalan > 0) {
    ssize_t n = ::write(fd, p, kalan);
    if (n < 0) {
      if (errno == EINTR) continue;
      hata("yazılamadı", yol);
    }
    p += n;
    kalan -= static_cast<std::size_t>(n);
  }
}

void kapat(std::intptr_t t) { ::close(static_cast<int>(t)); }

void klasor_esitle(const fs::path& klasor) {
  int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) hata("klasör açılamadı", klasor);
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0 && e != EINVAL) hata("klasör eşitlenemedi", klasor, e);
}

// Kilit ad yerine konana dek durur: bir temizleyici onu kapanışla ad değişikliği arasında silemez
void yerine_tasi(std::intptr_t t, const fs::path& gecici, const fs::path& hedef, bool esitle,
                 const std::optional<fs::file_time_type>& zaman) {
  int fd = static_cast<int>(t);
  try {
    if (esitle && ::fsync(fd) != 0) hata("eşitlenemedi", gecici);
    if (zaman) zaman_koy(gecici, *zaman);
    if (::rename(gecici.c_str(), hedef.c_str()) != 0)
      throw fs::filesystem_error("yeniden adlandırılamadı", gecici, hedef, std::error_code(errno, std::generic_category()));
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) hata("kapatılamadı", hedef);
  // Yeni adın kalıcı olması için klasörü de eşitle
  klasor_esitle(hedef.has_parent_path() ? hedef.parent_path() : fs::path("."));
}

bool bag_kur(const fs::path& kaynak, const fs::path& hedef) { return ::link(kaynak.c_str(), hedef.c_str()) == 0 || errno == EEXIST; }

void artiksa_sil(const fs::path& yol) {
  int fd = ::open(yol.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // kilit boştaysa kimse yazmıyor; ad hâlâ aynı dosyaysa silinir
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ayni_dosya(fd, yol)) ::unlink(yol.c_str());
  ::close(fd);
}

bool klasor_yap(const fs::path& yol) {
  if (::mkdir(yol.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) {
    std::error_code ec;
    if (fs::is_directory(yol, ec)) return false;
    hata("klasör oluşturulamadı", yol, ENOTDIR);
  }
  hata("klasör oluşturulamadı", yol);
}

std::intptr_t kilit_ac(const fs::path& yol, bool klasor) {
  int fd = klasor ? ::open(yol.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) hata("kilit açılamadı", yol);
  return fd;
}

bool kilitle(std::intptr_t t, bool bekle) {
  while (::flock(static_cast<int>(t), bekle ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return false;
  }
  return true;
}

void kilit_kapat(std::intptr_t t) { ::close(static_cast<int>(t)); }

void zaman_koy(const fs::path& yol, fs::file_time_type zaman) { fs::last_write_time(yol, zaman); }

}  // namespace ortak::ic

std::filesystem::file_time_type ortak::dosya_zamani(const std::filesystem::path& yol) { return std::filesystem::last_write_time(yol); }
