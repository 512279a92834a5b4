/*
 * Prepares libcurl and configures handles so that they speak HTTPS alone, verify the certificate
 * and do not follow redirects. kur belongs before any other libcurl use.
 */
#include "ortak/https.hpp"

#include <mutex>

namespace ortak::https {

void kur() {
  static std::once_flag bayrak;
  // Global initialisation is not thread-safe in every libcurl build, so concurrent callers wait
  // here for a single run.
  std::call_once(bayrak, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void hazirla(CURL* c, const Ayarlar& a) {
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl copies string options, so the temporary string may end here.
  if (a.ca) curl_easy_setopt(c, CURLOPT_CAINFO, a.ca->string().c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, a.baglanti_sn);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, a.toplam_sn);
  if (a.veri_yok_sn > 0) {
    // saniyede bir bayttan az: veri gelmiyor
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, a.veri_yok_sn);
  }
  // Keeps timeouts from using signals, which would be unsafe in a multithreaded program.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // alınan baytlar olduğu gibi: sıkıştırma çözülmez
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

}  // namespace ortak::https
