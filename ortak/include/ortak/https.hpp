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

// curl_global_init bir kez; başaramazsa fırlatır
void kur();
// Tutamağı ortak kurallarla hazırlar (adresi, gövdeyi ve geri çağırmaları çağıran verir). Bir
// kural kurulamazsa fırlatır: istek kuralsız (örneğin https dışı) hiç yapılmaz.
void hazirla(CURL* c, const Ayarlar& a);

[[noreturn]] void ayar_hatasi(CURLoption o, CURLcode r);
// curl_easy_setopt, sonucu denetlenerek
template <class T>
void ayarla(CURL* c, CURLoption o, T deger) {
  if (CURLcode r = curl_easy_setopt(c, o, deger); r != CURLE_OK) ayar_hatasi(o, r);
}

}  // namespace ortak::https
