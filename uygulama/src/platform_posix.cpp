#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "depo/depo.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "pencere/pencere.hpp"
#include "platform.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

int boru[2] = {-1, -1};
std::atomic<int> sinyal_sayisi{0};

void sinyal_geldi(int s) {
  // A second signal ends the process at once with the usual shell code, for example 128 + 15 = 143
  // for SIGTERM. The handler keeps to calls that are permitted inside a signal handler.
  if (sinyal_sayisi.fetch_add(1) > 0) _exit(128 + s);
  char c = static_cast<char>(s);
  (void)!::write(boru[1], &c, 1);
}

#if defined(__APPLE__)
// AppleScript dize sabiti için kaçış
std::string applescript_dizesi(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    // Quotes and backslashes are escaped so the text cannot end the literal early: a"b becomes
    // "a\"b".
    if (c == '"' || c == '\\') o.push_back('\\');
    o.push_back(c);
  }
  return o + "\"";
}

#endif

}  // namespace

void sonlandirma_isteginde(std::function<void()> f) {
  // The pipe must exist before the handlers are installed; if it cannot be made, the signals keep
  // their previous behaviour.
  if (::pipe(boru) != 0) return;
  std::thread([f = std::move(f)] {
    char c;
    while (::read(boru[0], &c, 1) == 1) f();
  }).detach();
  struct sigaction sa {};
  sa.sa_handler = sinyal_geldi;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

void hata_uyarisi_goster(const std::string& metin) {
#if defined(__APPLE__)
  std::string betik = "display alert " + applescript_dizesi(std::string(ortak::UYGULAMA_ADI) + " başlatılamadı") +
                      " message " + applescript_dizesi(metin + "\n\nAyrıntı: " + (depo::veri_dizini() / "log").string());
  // kullanıcı uyarıyı kapatana dek beklenir; sonucu önemsiz
  try {
    ortak::calistir({"osascript", "-e", betik}, std::chrono::hours(24));
  } catch (const std::exception&) {
  }
#else
  pencere::hata_penceresi(std::string(ortak::UYGULAMA_ADI) + " başlatılamadı", metin);
#endif
}

// glibc her iş parçacığına (çekirdek sayısının 8 katına dek) ayrı bir ayırma alanı açar; köprü
// işçilerinin büyük yanıtlardan (veri_yukle) boşalttığı yer her alanda ayrı ayrı süreçte kalır.
// İki alan yeter: işçilerin ayırmaları kısa sürer.
void bellek_ayari() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 2);
#endif
}

fs::path modul_dosyasi() {
  Dl_info bilgi{};
  // Looking up this function's own address gives the library that contains it, which may differ
  // from the executable.
  if (dladdr(reinterpret_cast<void*>(&modul_dosyasi), &bilgi) && bilgi.dli_fname) return bilgi.dli_fname;
  return ortak::calistirilabilir_yolu();
}

}  // namespace uygulama
