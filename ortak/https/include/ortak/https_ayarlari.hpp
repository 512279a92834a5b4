#pragma once
// HTTPS isteğinin ayarları; curl.h'yi çekmeden açık arayüzlerde kullanılabilir.
#include <filesystem>
#include <optional>

namespace ortak::https {

struct Ayarlar {
  // Yalnız bu CA dosyası (yoksa sistemin güven deposu)
  std::optional<std::filesystem::path> ca;
  long baglanti_sn = 15;
  long toplam_sn = 0;   // 0: sınırsız
  long veri_yok_sn = 0; // bu kadar saniye hiç veri gelmezse biter; 0: kapalı
};

}  // namespace ortak::https
