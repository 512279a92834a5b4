/*
 * Implements the file primitives with POSIX calls, passing the descriptor around as an intptr_t. A
 * new file goes through yeni_dosya, tam_yaz and esitle_kapat, and yerine_tasi then puts it in
 * place. When tam_yaz throws, the descriptor stays open and the caller must release it with kapat.
 */
#include <fcntl.h>
#include <signal.h>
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
}  // namespace

std::FILE* dosya_ac(const fs::path& yol, const char* kip) { return std::fopen(yol.c_str(), kip); }

std::intptr_t yeni_dosya(const fs::path& yol, bool sahip_yalniz, bool kes) {
  // With O_EXCL an existing file makes the call fail instead of being overwritten; the process
  // umask can still narrow the mode.
  int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | (kes ? O_TRUNC : O_EXCL) | O_CLOEXEC, sahip_yalniz ? 0600 : 0666);
  if (fd < 0) hata("açılamadı", yol);
  return fd;
}

void tam_yaz(std::intptr_t t, std::string_view veri, const fs::path& yol) {
  int fd = static_cast<int>(t);
  const char* p = veri.data();
  std::size_t kalan = veri.size();
  while (kalan > 0) {
    ssize_t n = ::write(fd, p, kalan);
    if (n < 0) {
      // A signal arrived before anything was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      hata("yazılamadı", yol);
    }
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    p += n;
    kalan -= static_cast<std::size_t>(n);
  }
}

void esitle_kapat(std::intptr_t t, const fs::path& yol, bool esitle) {
  int fd = static_cast<int>(t);
  if (esitle && ::fsync(fd) != 0) {
    // close may change errno, so the fsync error is kept first.
    int e = errno;
    ::close(fd);
    hata("eşitlenemedi", yol, e);
  }
  if (::close(fd) != 0) hata("kapatılamadı", yol);
}

void kapat(std::intptr_t t) { ::close(static_cast<int>(t)); }

void yerine_tasi(const fs::path& gecici, const fs::path& hedef) {
  if (::rename(gecici.c_str(), hedef.c_str()) != 0)
    throw fs::filesystem_error("yeniden adlandırılamadı", gecici, hedef, std::error_code(errno, std::generic_category()));
  // Yeni adın kalıcı olması için klasörü de eşitle
  fs::path klasor = hedef.has_parent_path() ? hedef.parent_path() : fs::path(".");
  int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) hata("klasör açılamadı", klasor);
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  // EINVAL is tolerated because some file systems do not support fsync on a directory.
  if (r != 0 && e != EINVAL) hata("klasör eşitlenemedi", klasor, e);
}

// An already existing target also counts as success.
bool bag_kur(const fs::path& kaynak, const fs::path& hedef) { return ::link(kaynak.c_str(), hedef.c_str()) == 0 || errno == EEXIST; }

bool surec_yasiyor(long kimlik) {
  // kill would take 0 or a negative number as a process group.
  if (kimlik <= 0) return false;
  // Signal 0 delivers nothing and just tests existence; EPERM means the process exists but belongs
  // to someone else.
  return ::kill(static_cast<pid_t>(kimlik), 0) == 0 || errno == EPERM;
}

void zaman_koy(const fs::path& yol, fs::file_time_type zaman) { fs::last_write_time(yol, zaman); }

}  // namespace ortak::ic

std::filesystem::file_time_type ortak::dosya_zamani(const std::filesystem::path& yol) { return std::filesystem::last_write_time(yol); }
