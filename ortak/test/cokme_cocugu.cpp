// Çökme izi testinin çocuğu: günlüğü ve çökme izini kurar, sonra istenen biçimde çöker ya da olağan
// biter. Kullanım: cokme_cocugu KLASÖR segv|bus|fpe|ill|abort|yigin|olagan
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ortak/cokme.hpp"
#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"

// Derleyici ve sanitizer'lar araya girmesin: hatayı donanım versin
extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) void cokme_segv() {
  volatile int* volatile p = nullptr;  // derleyici boş olduğunu bilmesin
  *p = 1;
}

extern "C" __attribute__((noinline, no_sanitize("undefined"))) int cokme_fpe(int sifir) {
  volatile int a = 7, b = sifir;
  return a / b;
}

#if !defined(_WIN32)
extern "C" __attribute__((noinline)) void cokme_bus(const char* yol) {
  int fd = ::open(yol, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) std::exit(3);
  auto* p = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (p == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::exit(3);
  std::printf("%d\n", p[0]);  // dosyanın sonundan öte: SIGBUS
}
#endif

extern "C" __attribute__((noinline, no_sanitize("address"))) int cokme_yigin(int n) {
  volatile char b[4096];
  b[0] = static_cast<char>(n);
  // sonsuz: yığın taşar
  return n >= 0 ? cokme_yigin(n + 1) + b[0] : 0;
}

extern "C" __attribute__((noinline)) void cokme_ill() { __builtin_trap(); }

extern "C" __attribute__((noinline)) void cokme_abort() { std::abort(); }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::filesystem::path k = ortak::utf8_yol(argv[1]);
  std::string tur = argv[2];
  ortak::dosya_gunlugu_kur(k);
  ortak::cokme_izi_kur(k);
  ortak::gunlukcu("tavro")->info("çocuk başladı: {}", tur);
  if (tur == "segv") cokme_segv();
  else if (tur == "fpe") std::printf("%d\n", cokme_fpe(0));
#if !defined(_WIN32)
  else if (tur == "bus") cokme_bus((k / "bus.bin").c_str());
#endif
  else if (tur == "ill") cokme_ill();
  else if (tur == "abort") cokme_abort();
  else if (tur == "yigin") std::printf("%d\n", cokme_yigin(0));
  return 0;
}
