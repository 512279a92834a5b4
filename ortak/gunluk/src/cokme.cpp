/*
 * Tells at startup whether the previous run ended unexpectedly, then arms crash logging for this
 * one. The marker file links the two runs: an orderly exit deletes it, and a crash adds the
 * record's header as its second line. An old marker must be read before cokme::kur, which
 * truncates it and writes this run's start line.
 */
#include "ortak/cokme.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "cokme_ic.hpp"
#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/saat.hpp"

namespace ortak {

namespace fs = std::filesystem;

namespace {

spdlog::logger& log() {
  static auto g = gunlukcu("tavro");
  return *g;
}

fs::path isaret_yolu;

void olagan_cikis() {
  // Close first: on Windows the marker is opened without delete sharing, so removing it while the
  // handle is open would fail.
  cokme::isareti_kapat();
  std::error_code ec;
  fs::remove(isaret_yolu, ec);
}

std::string simdi_metni() {
  auto t = std::chrono::system_clock::now();
  auto tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm = yerel_tm(tt);
  char b[40];
  std::size_t n = std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(b, n);
}

}  // namespace

void cokme_izi_kur(const fs::path& klasor) {
  static std::once_flag bir;
  std::call_once(bir, [&] {
    isaret_yolu = klasor / "tavro.calisiyor";
    std::error_code ec;
    if (fs::exists(isaret_yolu, ec)) {
      std::string m;
      try {
        m = dosya_oku(isaret_yolu);
      } catch (...) {
      }
      // ilk satır başlangıç, varsa ikincisi çökme kaydının ilk satırı
      auto i = m.find('\n');
      // Without a newline i is npos and the whole text becomes bas. Windows lines end in \r\n, so
      // "A\r\nB\r\n" yields bas "A" and kayit "B".
      std::string bas = m.substr(0, i);
      if (!bas.empty() && bas.back() == '\r') bas.pop_back();
      std::string kayit = i == std::string::npos ? std::string() : m.substr(i + 1);
      while (!kayit.empty() && (kayit.back() == '\n' || kayit.back() == '\r')) kayit.pop_back();
      if (!kayit.empty())
        log().warn("Önceki çalışma beklenmedik biçimde sona erdi ({}); çökme kaydı günlükte: {}", bas, kayit);
      else
        log().warn("Önceki çalışma beklenmedik biçimde sona erdi ({}); çökme kaydı yok (süreç dışarıdan sonlandırıldı ya da makine kapandı)", bas);
    }
    std::string ilk = "başlangıç " + simdi_metni() + ", süreç " + std::to_string(cokme::surec_no()) + "\n";
    if (!cokme::kur(klasor, isaret_yolu, ilk)) {
      log().warn("Çökme izi kurulamadı: {}", yol_metni(klasor));
      return;
    }
    // Runs on exit() or a return from main, not when a signal or termination kills the process, so
    // the marker survives those.
    std::atexit(olagan_cikis);
  });
}

}  // namespace ortak
