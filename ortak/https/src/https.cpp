/*
 * Sets up libcurl and applies one common set of rules to an easy handle. kur does the process-wide
 * initialisation; hazirla passes each option through ayarla, which hands a failing result to
 * ayar_hatasi, so the first refused option ends the setup with an exception. hazirla does not call
 * kur itself.
 */
#include "ortak/https.hpp"

#include <mutex>
#include <stdexcept>
#include <string>

namespace ortak::https {

void kur() {
  static std::once_flag bayrak;
  // If the lambda throws, call_once leaves the flag unset, so a later call tries the
  // initialisation again.
  std::call_once(bayrak, [] {
    if (CURLcode r = curl_global_init(CURL_GLOBAL_DEFAULT); r != CURLE_OK)
      throw std::runtime_error(std::string("HTTPS istemcisi başlatılamadı: ") + curl_easy_strerror(r));
  });
}

void ayar_hatasi(CURLoption o, CURLcode r) {
  throw std::runtime_error("HTTPS istemcisi ayarlanamadı (seçenek " + std::to_string(static_cast<int>(o)) + "): " + curl_easy_strerror(r));
}

void hazirla(CURL* c, const Ayarlar& a) {
  ayarla(c, CURLOPT_PROTOCOLS_STR, "https");
  ayarla(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  ayarla(c, CURLOPT_FOLLOWLOCATION, 0L);
  ayarla(c, CURLOPT_SSL_VERIFYPEER, 1L);
  ayarla(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The else in the Windows block below belongs to this if, so no statement may come between them.
  if (a.ca) ayarla(c, CURLOPT_CAINFO, a.ca->string().c_str());
#if defined(_WIN32)
  // Windows'ta sertifika demeti yok: güvenilen kökler sistemin sertifika deposundan
  else ayarla(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  ayarla(c, CURLOPT_CONNECTTIMEOUT, a.baglanti_sn);
  ayarla(c, CURLOPT_TIMEOUT, a.toplam_sn);
  if (a.veri_yok_sn > 0) {
    // saniyede bir bayttan az: veri gelmiyor
    ayarla(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    ayarla(c, CURLOPT_LOW_SPEED_TIME, a.veri_yok_sn);
  }
  ayarla(c, CURLOPT_NOSIGNAL, 1L);
  // alınan baytlar olduğu gibi: sıkıştırma çözülmez
  ayarla(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  ayarla(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

}  // namespace ortak::https
