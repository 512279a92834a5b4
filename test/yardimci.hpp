#pragma once
// Testlerin ortak yardımcıları: geçici klasör, ortam, günlük yakalama, dosya okuma/yazma.
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <optional>

#include "ortak/sistem.hpp"
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/saat.hpp"
#include "ortak/sistem.hpp"

namespace test {

namespace fs = std::filesystem;

inline fs::path gecici_klasor(const std::string& ad = "tavro") {
#if defined(_WIN32)
  // mkdtemp yok: rastgele ekle, kurulana dek
  std::random_device r;
  // create_directory returns false if the name is already taken, so a collision just leads to
  // another random suffix; after 100 tries the function gives up.
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / (ad + "-" + std::to_string(r()));
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("geçici klasör");
#else
  std::string kalip = (fs::temp_directory_path() / (ad + "-XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place and creates the folder, so it needs a
  // writable buffer. p points into kalip, and the returned path copies the text before kalip goes
  // away.
  char* p = ::mkdtemp(kalip.data());
  if (!p) throw std::runtime_error("mkdtemp");
  return fs::path(p);
#endif
}

// Platformun yapamadığı (ya da Wine'ın gösteremediği) sınamalar nedeniyle atlanır
#if defined(_WIN32)
#define TAVRO_WINDOWS_ATLA(neden) GTEST_SKIP() << "Windows: " << neden
#define TAVRO_POSIX_ATLA(neden)
#else
#define TAVRO_WINDOWS_ATLA(neden)
// GTEST_SKIP returns from the enclosing function, so this belongs directly in the test body, ahead
// of the work to be skipped. The macro for the other platform expands to nothing and the test runs
// on.
#define TAVRO_POSIX_ATLA(neden) GTEST_SKIP() << "POSIX: " << neden
#endif

// "\n" satır sonları platformunkine (Windows'ta CR LF)
inline std::string ss(std::string_view s) {
  // Expects bare "\n" input: on Windows "a\nb" becomes "a\r\nb", but a "\r" already present is
  // kept and would be doubled.
  std::string o;
  for (char c : s) {
    if (c == '\n') o += ortak::SATIR_SONU;
    else o += c;
  }
  return o;
}

// Yol metni (UTF-8) ve UTF-8 metinden yol: Windows'ta string() Türkçe harfleri bozar
inline std::string ym(const fs::path& p) { return ortak::yol_metni(p); }
inline fs::path yu(const std::string& s) { return ortak::utf8_yol(s); }

// Test süresince geçici bir klasör; sonunda siler.
struct GeciciKlasor {
  fs::path yol = gecici_klasor();
  ~GeciciKlasor() {
    std::error_code ec;
    // A test may have taken away rights on the folder; without them its entries could not be
    // removed. Errors go to ec, so a failed cleanup does not throw out of the destructor.
    fs::permissions(yol, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(yol, ec);
  }
  fs::path operator/(const std::string& s) const { return yol / s; }
  fs::path operator/(const fs::path& s) const { return yol / s; }
  fs::path operator/(const char* s) const { return yol / s; }
};

// Ortam değişkenini test süresince değiştirir; önceki testlerden kalan iş parçacıkları programın
// yolundan (ortak::ortam) okurken de güvenli.
struct Ortam {
  std::string ad;
  std::optional<std::string> eski;
  // Members are initialised in declaration order, so ad is ready when eski reads the old value
  // through it; a has already been moved from by then. The old value must be taken before the
  // change in the body.
  Ortam(std::string a, const std::optional<std::string>& deger) : ad(std::move(a)), eski(ortak::ortam(ad.c_str())) {
    ortak::ortam_degistir(ad.c_str(), deger);
  }
  ~Ortam() { ortak::ortam_degistir(ad.c_str(), eski); }
};

// Programın (ayrı süreç) bir duruma gelmesi: 100 ms arayla, en çok sure boyunca
inline bool bekle_ki(const std::function<bool()>& kosul, std::chrono::milliseconds sure = std::chrono::seconds(60)) {
  for (auto son = std::chrono::steady_clock::now() + sure; std::chrono::steady_clock::now() < son;) {
    if (kosul()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return kosul();
}

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps CR LF as it
// is on disk.
inline std::string dosya_oku(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Creates missing parent folders and replaces old content. The stream closes on return, so the
// data can be read back right after.
inline void dosya_yaz(const fs::path& p, const std::string& icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << icerik;
}

// Kök günlüğe giden kayıtları bellekte toplar (kayıt düzeninde).
class GunlukYakala {
 public:
  class Cikis : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> satirlar;
    std::vector<std::pair<spdlog::level::level_enum, std::string>> kayitlar;

   protected:
    // base_sink holds its mutex during this call, so records from several threads do not mix. The
    // payload is only a view valid for the call and has to be copied. The accessors below return
    // the vectors without that lock, so read them when logging has settled.
    void sink_it_(const spdlog::details::log_msg& m) override {
      satirlar.push_back(ortak::kayit_satiri(m));
      kayitlar.emplace_back(m.level, std::string(m.payload.data(), m.payload.size()));
    }
    void flush_() override {}
  };
  // The old threshold is saved before it is set to info, and the destructor puts it back after
  // detaching the sink.
  GunlukYakala() : c_(std::make_shared<Cikis>()), esik_(ortak::kok_esik()) {
    ortak::kok_cikis_ekle(c_);
    ortak::kok_esik(spdlog::level::info);
  }
  ~GunlukYakala() {
    ortak::kok_cikis_cikar(c_);
    ortak::kok_esik(esik_);
  }
  // Düzey ve iletinin ilk satırı
  std::vector<std::string> ozet() const {
    std::vector<std::string> o;
    for (auto& [l, m] : c_->kayitlar) {
      // Levels other than warn, err and info, critical included, are shown as DEBUG. A warning
      // "a\nb" becomes "WARNING a"; without a newline the whole message is kept.
      const char* d = l == spdlog::level::warn ? "WARNING" : l == spdlog::level::err ? "ERROR" : l == spdlog::level::info ? "INFO" : "DEBUG";
      o.push_back(std::string(d) + " " + m.substr(0, m.find('\n')));
    }
    return o;
  }
  const std::vector<std::pair<spdlog::level::level_enum, std::string>>& kayitlar() const { return c_->kayitlar; }
  // Kayıt düzeninde biçimlenmiş satırlar (dosyaya yazılacağı gibi)
  const std::vector<std::string>& satirlar() const { return c_->satirlar; }

 private:
  std::shared_ptr<Cikis> c_;
  spdlog::level::level_enum esik_;
};

// Sabit saat: testler ilerletir.
struct SabitSaat {
  // Static because the clock callback captures nothing; all instances therefore share one time.
  static inline std::atomic<std::int64_t> ms{0};
  explicit SabitSaat(ortak::Zaman z) {
    ayarla(z);
    ortak::saat_ayarla([] { return ortak::Zaman(std::chrono::milliseconds(ms.load())); });
  }
  ~SabitSaat() { ortak::saat_ayarla(nullptr); }
  static void ayarla(ortak::Zaman z) {
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(z.time_since_epoch()).count();
  }
  // ilerlet(1.5) adds 1500 ms; fractions of a millisecond are cut off.
  static void ilerlet(double sn) { ms += static_cast<std::int64_t>(sn * 1000); }
};

// Yerel saatle bir an
inline ortak::Zaman yerel_an(int yil, int ay, int gun, int saat = 12, int dk = 0, int sn = 0) {
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. With
  // tm_isdst at -1 mktime works out daylight saving itself, and it carries over values out of
  // range, such as month 13 into the next January.
  std::tm tm{};
  tm.tm_year = yil - 1900;
  tm.tm_mon = ay - 1;
  tm.tm_mday = gun;
  tm.tm_hour = saat;
  tm.tm_min = dk;
  tm.tm_sec = sn;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace test
