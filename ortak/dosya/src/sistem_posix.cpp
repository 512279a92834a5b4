/*
 * Gives the program its process-level facts on POSIX: environment variables, base directories,
 * executable path, process id and descriptor settings. The home and base directory lookups go
 * through ortam_dolu and so through ortam, which copies the value out under the same mutex that
 * ortam_degistir holds while changing it.
 */
#include "ortak/sistem.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace ortak {

namespace {
// getenv'in döndürdüğü gösterici setenv'le geçersizleşir: okuma ve değiştirme aynı kilit altında
std::mutex ortam_kilidi;
}  // namespace

std::optional<std::string> ortam(const char* ad) {
  std::lock_guard<std::mutex> g(ortam_kilidi);
  const char* d = std::getenv(ad);
  if (!d) return std::nullopt;
  return std::string(d);
}

void ortam_degistir(const char* ad, const std::optional<std::string>& deger) {
  std::lock_guard<std::mutex> g(ortam_kilidi);
  if (deger) ::setenv(ad, deger->c_str(), 1);
  else ::unsetenv(ad);
}

std::optional<std::string> ortam_dolu(const char* ad) {
  auto d = ortam(ad);
  if (!d || d->empty()) return std::nullopt;
  return d;
}

std::filesystem::path ev_dizini() {
  if (auto h = ortam_dolu("HOME")) return *h;
  // getpwuid returns a pointer into static storage, so pw_dir is copied into the returned path at
  // once.
  if (const passwd* p = getpwuid(getuid()); p && p->pw_dir) return p->pw_dir;
  return std::filesystem::path("/");
}

std::filesystem::path uygulama_tabani(Taban t) {
  if constexpr (SISTEM == Sistem::macos) return ev_dizini() / "Library" / "Application Support";
  return t == Taban::veri ? ev_dizini() / ".local" / "share" : ev_dizini() / ".config";
}

std::filesystem::path calistirilabilir_yolu() { return std::filesystem::read_symlink("/proc/self/exe"); }

long surec_kimligi() { return static_cast<long>(::getpid()); }

void miras_kapat(std::intptr_t t) {
  int fd = static_cast<int>(t);
  int b = ::fcntl(fd, F_GETFD);
  // The flags already set are kept; when F_GETFD fails with -1 the descriptor is left alone.
  if (b >= 0) ::fcntl(fd, F_SETFD, b | FD_CLOEXEC);
}

void tanimlayici_sinirini_yukselt() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == r.rlim_max) return;
  // An unprivileged process may raise its soft limit as far as the hard limit.
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
}

}  // namespace ortak
