/*
 * Gives the current time, sleeping and calendar conversion, with the clock and the sleep
 * replaceable at run time. Both replacements are atomic function pointers, and null means the
 * system's own function.
 */
#include "ortak/saat.hpp"

#include <atomic>
#include <thread>

namespace ortak {

namespace {
std::atomic<SaatIslevi> saat{nullptr};
std::atomic<UykuIslevi> uyku{nullptr};
}

Zaman simdi() {
  // The pointer is loaded once, so a concurrent saat_ayarla cannot turn it null between the test
  // and the call.
  auto f = saat.load(std::memory_order_acquire);
  return f ? f() : std::chrono::system_clock::now();
}

double simdi_sn() {
  return std::chrono::duration<double>(simdi().time_since_epoch()).count();
}

void saat_ayarla(SaatIslevi f) { saat.store(f, std::memory_order_release); }

void uyu(double sn) {
  if (auto f = uyku.load(std::memory_order_acquire)) return f(sn);
  std::this_thread::sleep_for(std::chrono::duration<double>(sn));
}

void uyku_ayarla(UykuIslevi f) { uyku.store(f, std::memory_order_release); }

// Windows'un C çalışma kitaplığında localtime_r yerine localtime_s (bağımsız değişkenler ters sırada)
std::tm yerel_tm(std::time_t t) {
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

std::tm utc_tm(std::time_t t) {
  std::tm tm{};
#if defined(_WIN32)
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  return tm;
}

std::string yerel_bicim(Zaman z, const char* bicim) {
  std::time_t t = std::chrono::system_clock::to_time_t(z);
  std::tm tm = yerel_tm(t);
  char b[128];
  // strftime returns 0 when the text and its terminator do not fit in 128 bytes, so the result is
  // then empty.
  std::size_t n = std::strftime(b, sizeof b, bicim, &tm);
  return std::string(b, n);
}

}  // namespace ortak
