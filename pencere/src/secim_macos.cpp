// macOS: web görünümü yok, pencere kurulu tarayıcıda; hata penceresi osascript uyarısı.
#include <stdexcept>

#include "../tarayici/mac.hpp"
#include "arka_uclar.hpp"

namespace pencere {

std::unique_ptr<AracTakimi> arac_takimi_yukle(std::string_view istenen) {
  if (!istenen.empty() && istenen != "tarayici") throw std::invalid_argument("Bilinmeyen pencere türü: " + std::string(istenen) + " (tarayici)");
  return tarayici_arac_yukle();
}

bool hata_penceresi(const std::string& baslik, const std::string& metin) { return tarayici::mac::uyari(baslik, metin); }

}  // namespace pencere
