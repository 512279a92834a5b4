// Windows: web görünümü yok, pencere kurulu tarayıcıda; hata penceresi sistemin ileti kutusu.
#include <windows.h>

#include "arka_uclar.hpp"
#include "ortak/sistem.hpp"

namespace pencere {

std::unique_ptr<AracTakimi> arac_takimi_yukle(std::string_view istenen) {
  if (!istenen.empty() && istenen != "tarayici") throw std::invalid_argument("Bilinmeyen pencere türü: " + std::string(istenen) + " (tarayici)");
  return tarayici_arac_yukle();
}

bool hata_penceresi(const std::string& baslik, const std::string& metin) {
  MessageBoxW(nullptr, ortak::genis(metin).c_str(), ortak::genis(baslik).c_str(), MB_OK | MB_ICONERROR);
  return true;
}

}  // namespace pencere
