/*
 * Carries out file operations with POSIX calls, handing descriptors around as intptr_t and turning
 * most failures into filesystem_error with the errno code. A replacement runs through yeni_dosya,
 * which creates and locks the temporary file, tam_yaz, which fills it, and yerine_tasi, which
 * renames it over the target. artiksa_sil probes the same flock to tell a leftover from a file
 * still being written. The state shared between calls is the umask saved by sahibine_ozel_olustur,
 * from which belge_kipi derives document modes.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "dosya_ic.hpp"
#include "ortak/dosya.hpp"

namespace ortak::ic {

namespace fs = std::filesystem;

namespace {
// The default for e reads errno at the call site, so callers that must close a descriptor first
// save errno and pass it in.
[[noreturn]] void hata(const char* ne, const fs::path& yol, int e = errno) {
  throw fs::filesystem_error(ne, yol, std::error_code(e, std::generic_category()));
}

// Compares device and inode. lstat does not follow links, so a name replaced by a symlink, or
// deleted, gives false.
bool ayni_dosya(int fd, const fs::path& yol) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(yol.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

std::FILE* dosya_ac(const fs::path& yol, const char* kip) { return std::fopen(yol.c_str(), kip); }

std::FILE* ekleme_icin_ac(const fs::path& yol) {
  int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    int e = errno;
    ::close(fd);
    // close may overwrite errno; the caller must see the fdopen error.
    errno = e;
  }
  return f;
}

namespace {
// sahibine_ozel_olustur'dan önceki umask (çağrılmadıysa -1: umask değişmedi, çekirdek uygular)
std::atomic<int> kullanici_umask{-1};
}  // namespace

unsigned belge_kipi() {
  int u = kullanici_umask.load();
  // A saved umask of 022 gives 0666 & ~022 = 0644. With -1 the full 0666 is returned and the
  // kernel applies the umask at open.
  return u < 0 ? 0666 : 0666 & ~static_cast<unsigned>(u);
}

std::vector<fs::path> klasor_adlari(const fs::path& klasor) {
  std::vector<fs::path> v;
  for (const auto& g : fs::directory_iterator(klasor)) v.push_back(g.path().filename());
  return v;
}

std::intptr_t okumaya_ac(const fs::path& yol) {
  for (;;) {
    int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) hata("açılamadı", yol);
  }
}

std::uintmax_t boyut(std::intptr_t t, const fs::path& yol) {
  struct stat st {};
  if (::fstat(static_cast<int>(t), &st) != 0) hata("okunamadı", yol);
  return static_cast<std::uintmax_t>(st.st_size);
}

std::size_t oku(std::intptr_t t, char* hedef, std::size_t n, const fs::path& yol) {
  for (;;) {
    // May return fewer than n bytes; 0 means end of file. A read interrupted by a signal is
    // repeated.
    ssize_t r = ::read(static_cast<int>(t), hedef, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) hata("okunamadı", yol);
  }
}

void basa_don(std::intptr_t t, const fs::path& yol) {
  if (::lseek(static_cast<int>(t), 0, SEEK_SET) != 0) hata("okunamadı", yol);
}

bool ayni_ad(const fs::path& a, const fs::path& b) { return a == b; }

std::intptr_t yeni_dosya(const fs::path& yol, unsigned kip, bool kes, bool sonuna) {
  // sonuna wins over kes. With neither, O_EXCL makes an existing name fail with EEXIST.
  int kipler = sonuna ? O_APPEND : kes ? O_TRUNC : O_EXCL;
  int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | kipler | O_CLOEXEC, static_cast<mode_t>(kip));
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
  // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

void izin_ver(std::intptr_t t, unsigned kip, const fs::path& yol) {
  // fchmod ignores the umask, unlike the mode given to open.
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
    // write may take only part of the data: if 4 of 10 bytes go out, p advances by 4 and the loop
    // continues with 6.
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
  // EINVAL means the file system cannot sync a directory, so it is tolerated.
  if (r != 0 && e != EINVAL) hata("klasör eşitlenemedi", klasor, e);
}

// Kilit ad yerine konana dek durur: bir temizleyici onu kapanışla ad değişikliği arasında silemez
std::error_code yerine_tasi(std::intptr_t t, const fs::path& gecici, const fs::path& hedef, bool esitle,
                            const std::optional<fs::file_time_type>& zaman) {
  int fd = static_cast<int>(t);
  try {
    // Contents must reach the device before the rename, or a crash could leave the target name on
    // incomplete data.
    if (esitle && ::fsync(fd) != 0) hata("eşitlenemedi", gecici);
    // Works by path, so it has to run while the temporary name still exists.
    if (zaman) zaman_koy(gecici, *zaman);
    if (::rename(gecici.c_str(), hedef.c_str()) != 0)
      throw fs::filesystem_error("yeniden adlandırılamadı", gecici, hedef, std::error_code(errno, std::generic_category()));
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Yeni dosya artık yerinde ve eşitlenmiş: bundan sonraki hatalar kaydı geri almaz, yalnız adın
  // kalıcılığını kuşkulu kılar (çağırana uyarı olarak döner)
  std::error_code uyari;
  if (::close(fd) != 0) uyari = std::error_code(errno, std::generic_category());
  try {
    // A bare name such as "a.txt" has no parent path, so the current directory is synced.
    klasor_esitle(hedef.has_parent_path() ? hedef.parent_path() : fs::path("."));
  } catch (const fs::filesystem_error& e) {
    // The close error, being earlier, takes precedence.
    if (!uyari) uyari = e.code();
  }
  return uyari;
}

bool bag_kur(const fs::path& kaynak, const fs::path& hedef) {
  // AT_SYMLINK_FOLLOW links the file a symlink points to, not the symlink itself. An existing
  // hedef also counts as success.
  return ::linkat(AT_FDCWD, kaynak.c_str(), AT_FDCWD, hedef.c_str(), AT_SYMLINK_FOLLOW) == 0 || errno == EEXIST;
}

void artiksa_sil(const fs::path& yol) {
  // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps the open from hanging on a FIFO.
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
    // is_directory follows links, so a symlink to a directory counts as existing; anything else
    // under the name is reported as ENOTDIR.
    if (fs::is_directory(yol, ec)) return false;
    hata("klasör oluşturulamadı", yol, ENOTDIR);
  }
  hata("klasör oluşturulamadı", yol);
}

std::intptr_t kilit_ac(const fs::path& yol, bool klasor) {
  // A directory cannot be opened for writing, but flock works on a read-only descriptor too.
  int fd = klasor ? ::open(yol.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) hata("kilit açılamadı", yol);
  return fd;
}

bool kilitle(std::intptr_t t, bool bekle, const fs::path& yol) {
  while (::flock(static_cast<int>(t), bekle ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Arises with LOCK_NB, that is when bekle is false.
    if (errno == EWOULDBLOCK) return false;
    hata("kilitlenemedi", yol);
  }
  return true;
}

bool ayni_nesne(std::intptr_t t, const fs::path& yol) {
  struct stat a {}, b {};
  // Follows links, unlike ayni_dosya, because kilit_ac also opened the path through them.
  return ::fstat(static_cast<int>(t), &a) == 0 && ::stat(yol.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void kilit_kapat(std::intptr_t t) { ::close(static_cast<int>(t)); }

void zaman_koy(const fs::path& yol, fs::file_time_type zaman) { fs::last_write_time(yol, zaman); }

}  // namespace ortak::ic

std::filesystem::file_time_type ortak::dosya_zamani(const std::filesystem::path& yol) { return std::filesystem::last_write_time(yol); }

std::optional<unsigned> ortak::kullanici_umask() {
  int u = ic::kullanici_umask.load();
  if (u < 0) return std::nullopt;
  return static_cast<unsigned>(u);
}

void ortak::sahibine_ozel_olustur() {
  int onceki = static_cast<int>(::umask(077));
  int beklenen = -1;
  // Keeps the first value: if the first call stores 022, a second call gets 077 back from umask,
  // and the exchange fails because the value is no longer -1.
  ic::kullanici_umask.compare_exchange_strong(beklenen, onceki);
}

namespace {
struct stat durum(const std::filesystem::path& yol) {
  struct stat st {};
  if (::stat(yol.c_str(), &st) != 0) ortak::ic::hata("durumu okunamadı", yol);
  return st;
}
}  // namespace

bool ortak::sahibi_ben(const std::filesystem::path& yol) { return durum(yol).st_uid == ::geteuid(); }

bool ortak::baskasina_acik(const std::filesystem::path& yol) {
  struct stat st = durum(yol);
  // Write permission counts, read permission does not: for the user's own file 0644 gives false
  // and 0664 gives true.
  return st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}
