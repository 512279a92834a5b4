#pragma once
// Türkçe masaüstü yerel ayarı: tr_TR.UTF-8, localedef ile bir LOCPATH'e üretilir. Üretim birkaç
// saniye sürer: kullanıcı başına geçici klasörde bir kez yapılır, sonraki testler onu kullanır.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <clocale>

#include "surec.hpp"
#include "yardimci.hpp"

namespace test {

// Kendi sürecinde setlocale(LC_ALL, "tr_TR.UTF-8") yapar; sonunda "C"ye döner.
// ortam() alt süreçler için LOCPATH ve LANG verir.
class TurkceYerel {
 public:
  TurkceYerel() : klasor_(uret()) {
    ortak::ortam_degistir("LOCPATH", klasor_.string());
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) throw std::runtime_error("tr_TR.UTF-8 kurulamadı");
  }
  ~TurkceYerel() {
    std::setlocale(LC_ALL, "C");
    ortak::ortam_degistir("LOCPATH", std::nullopt);
  }
  std::map<std::string, std::string> ortam() const {
    return {{"LOCPATH", klasor_.string()}, {"LANG", "tr_TR.UTF-8"}, {"LC_ALL", "tr_TR.UTF-8"}};
  }

 private:
  static fs::path uret() {
#if defined(_WIN32)
    throw std::runtime_error("Windows'ta localedef yok");
#else
    fs::path kok = fs::temp_directory_path() / ("tavro-yerel-" + std::to_string(::getuid()));
    ::mkdir(kok.c_str(), 0700);
    struct stat st {};
    if (::lstat(kok.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      throw std::runtime_error("yerel ayar klasörü kullanılamıyor: " + kok.string());
    if (fs::exists(kok / "tr_TR.UTF-8" / "LC_CTYPE")) return kok;
    // başka bir test aynı anda üretiyor olabilir: kendi adına üretip tek adımda yerine konur
    fs::path gecici = kok / ("uretim-" + std::to_string(::getpid()));
    fs::remove_all(gecici);
    fs::create_directories(gecici);
    Surec s({"localedef", "-i", "tr_TR", "-f", "UTF-8", (gecici / "tr_TR.UTF-8").string()});
    if (s.bekle() != 0) throw std::runtime_error("localedef tr_TR.UTF-8 üretemedi");
    std::error_code ec;
    fs::rename(gecici / "tr_TR.UTF-8", kok / "tr_TR.UTF-8", ec);
    fs::remove_all(gecici, ec);
    if (!fs::exists(kok / "tr_TR.UTF-8" / "LC_CTYPE")) throw std::runtime_error("tr_TR.UTF-8 yerine konamadı");
    return kok;
#endif
  }

  fs::path klasor_;
};

}  // namespace test
