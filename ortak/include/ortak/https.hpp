#pragma once
// HTTPS istemcisinin tek kurulumu (hesap istemcisi ve güncelleyici): yalnız https, eş sertifikası ve
// ana makine adı doğrulanır, yönlendirmeler kendiliğinden izlenmez, içerik çözülmez, sinyal yok.
#include <curl/curl.h>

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

// curl_global_init bir kez
void kur();
// Tutamağı ortak kurallarla hazırlar (adresi, gövdeyi ve geri çağırmaları çağıran verir)
void hazirla(CURL* c, const Ayarlar& a);

}  // namespace ortak::https
