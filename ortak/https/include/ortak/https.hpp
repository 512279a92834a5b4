#pragma once
// HTTPS istemcisinin tek kurulumu (hesap istemcisi ve güncelleyici): yalnız https, eş sertifikası ve
// ana makine adı doğrulanır, yönlendirmeler kendiliğinden izlenmez, içerik çözülmez, sinyal yok.
#include <curl/curl.h>

#include "ortak/https_ayarlari.hpp"

namespace ortak::https {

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
