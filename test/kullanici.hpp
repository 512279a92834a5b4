#pragma once
// Kök kullanıcı izinleri aştığından izin reddi gereken denemeler ayrı bir süreçte "nobody"
// (65534) olarak çalışır; işlevin döndürdüğü metin çocuğun çıktısıdır.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace test {

inline std::string nobody_olarak(const std::function<std::string()>& f) {
  int boru[2];
  if (::pipe(boru) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(boru[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    std::string s = f();
    (void)!::write(boru[1], s.data(), s.size());
    _exit(0);
  }
  ::close(boru[1]);
  std::string cikti;
  char b[4096];
  for (ssize_t n; (n = ::read(boru[0], b, sizeof b)) > 0;) cikti.append(b, static_cast<std::size_t>(n));
  ::close(boru[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error("alt süreç başarısız: " + cikti);
  return cikti;
}

}  // namespace test
