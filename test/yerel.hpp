#pragma once
// Türkçe masaüstü yerel ayarı: tr_TR.UTF-8, localedef ile geçici bir LOCPATH'e üretilir.
#include <clocale>

#include "surec.hpp"
#include "yardimci.hpp"

namespace test {

// Kendi sürecinde setlocale(LC_ALL, "tr_TR.UTF-8") yapar; sonunda "C"ye döner.
// ortam() alt süreçler için LOCPATH ve LANG verir.
class TurkceYerel {
 public:
  TurkceYerel() {
#if defined(_WIN32)
    throw std::runtime_error("Windows'ta localedef yok");
#endif
    Surec s({"localedef", "-i", "tr_TR", "-f", "UTF-8", (klasor_.yol / "tr_TR.UTF-8").string()});
    if (s.bekle() != 0) throw std::runtime_error("localedef tr_TR.UTF-8 üretemedi");
    locpath_.emplace("LOCPATH", klasor_.yol.string());
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) throw std::runtime_error("tr_TR.UTF-8 kurulamadı");
  }
  ~TurkceYerel() {
    std::setlocale(LC_ALL, "C");
  }
  std::map<std::string, std::string> ortam() const {
    return {{"LOCPATH", klasor_.yol.string()}, {"LANG", "tr_TR.UTF-8"}, {"LC_ALL", "tr_TR.UTF-8"}};
  }

 private:
  GeciciKlasor klasor_;
  std::optional<Ortam> locpath_;
};

}  // namespace test
