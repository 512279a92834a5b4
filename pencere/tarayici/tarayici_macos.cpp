// Tarayıcı arka ucunun macOS parçaları: uygulama paketlerindeki tarayıcı, osascript diyalogları (kanal
// POSIX ortak parçada).
#include "mac.hpp"
#include "platform.hpp"

namespace pencere::tarayici {

std::filesystem::path bul() { return mac::tarayici_bul(mac::uygulama_klasorleri()); }

std::string bulunamadi_metni() {
  return "Pencereyi gösterecek tarayıcı bulunamadı. Microsoft Edge, Google Chrome ya da Chromium'u kurun "
         "(Uygulamalar klasörüne).";
}

std::vector<std::string> ek_argumanlar() { return {}; }

boost::json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet) { return mac::dosya_diyalogu(a, kaydet); }

}  // namespace pencere::tarayici
