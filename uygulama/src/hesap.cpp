/*
 * Talks to the account service with JSON over HTTPS and keeps two small files in the data folder,
 * the account record and the device id. Requests go through _istek, which serialises the body,
 * posts it to the address from SUNUCU and turns the answer into a JSON object. A transport failure
 * throws, while an answer that cannot be read comes back as an object with ok set to false, so
 * callers have to handle both.
 */
#include "uygulama/hesap.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "depo/depo.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sistem.hpp"

namespace uygulama::hesap {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Yoksa ya da okunamıyorsa boş
std::string dosya_oku(const fs::path& p) {
  try {
    return ortak::dosya_oku(p);
  } catch (const fs::filesystem_error&) {
    return {};
  }
}

// Yalnız sahibinin okuyup yazabileceği dosya
void gizli_yaz(const fs::path& yol, const std::string& veri) { ortak::dosya_degistir(yol, veri, {.sahip_yalniz = true}); }

// curl delivers the body in pieces, so each one is appended; returning anything but the byte count
// would make curl abort the transfer.
std::size_t topla(char* p, std::size_t boyut, std::size_t n, void* v) {
  static_cast<std::string*>(v)->append(p, boyut * n);
  return boyut * n;
}

void curl_hazirla() {
  static std::once_flag bayrak;
  // Concurrent first requests wait here until the global setup has finished.
  std::call_once(bayrak, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string SUNUCU() {
  if (auto s = ortak::ortam_dolu("TAVRO_HESAP_SUNUCU")) return *s;
  return TAVRO_HESAP_SUNUCU;
}

// A missing or empty file, text that does not parse and JSON that is not an object, such as [],
// all give nullopt.
std::optional<json::object> yukle() {
  std::string m = dosya_oku(depo::veri_dizini() / "hesap.json");
  if (m.empty()) return std::nullopt;
  auto v = ortak::json_oku(m);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v->get_object());
}

void kaydet(const json::object& kayit) { gizli_yaz(depo::veri_dizini() / "hesap.json", ortak::json_metni(kayit)); }

std::string cihaz_kimligi() {
  static std::mutex m;
  // The lock spans both the read and the write, so two threads making the first call cannot end up
  // with different ids.
  std::lock_guard<std::mutex> g(m);
  fs::path yol = depo::veri_dizini() / "cihaz_kimligi";
  std::string k = dosya_oku(yol);
  while (!k.empty() && (k.back() == '\n' || k.back() == '\r' || k.back() == ' ')) k.pop_back();
  if (!k.empty()) return k;
  std::string b = ortak::rastgele_bayt(16);
  constexpr char H[] = "0123456789abcdef";
  // Sixteen bytes become 32 hex digits: 0xAF gives 'a', then 'f'. The unsigned type keeps c >> 4
  // within 0 to 15.
  for (unsigned char c : b) {
    k.push_back(H[c >> 4]);
    k.push_back(H[c & 15]);
  }
  gizli_yaz(yol, k);
  return k;
}

json::object _istek(const std::string& yol, const json::object& govde) {
  curl_hazirla();
  std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) throw std::runtime_error("Hesap istemcisi başlatılamadı");
  std::string adres = SUNUCU() + yol;
  std::string istek = ortak::json_metni(govde);
  std::string yanit;
  curl_slist* basliklar = nullptr;
  basliklar = curl_slist_append(basliklar, "Content-Type: application/json; charset=utf-8");
  basliklar = curl_slist_append(basliklar, "Accept: application/json");
  // Büyük gövdelerde "100-continue" beklemesi olmasın
  basliklar = curl_slist_append(basliklar, "Expect:");
  // The header list and the request text must outlive the transfer, because curl keeps pointers to
  // them instead of copies.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> b(basliklar, curl_slist_free_all);
  curl_easy_setopt(c.get(), CURLOPT_URL, adres.c_str());
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto ca = ortak::ortam_dolu("TAVRO_HESAP_CA")) curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca->c_str());
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, 120L);
  // Without this curl may use signals for name lookup timeouts, which does not suit a program with
  // several threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, b.get());
  curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, istek.data());
  curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(istek.size()));
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, topla);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &yanit);
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, "KelmorTavro");
  CURLcode r = curl_easy_perform(c.get());
  if (r != CURLE_OK) throw std::runtime_error(std::string("Hesap sunucusuna ulaşılamadı: ") + curl_easy_strerror(r));
  long kod = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &kod);
  auto v = ortak::json_oku(yanit);
  if (v && v->is_object()) return std::move(v->get_object());
  return {{"ok", false}, {"hata", "Hesap sunucusunun yanıtı okunamadı (HTTP " + std::to_string(kod) + ")"}};
}

json::object yeni_surum(const std::string& surum) { return _istek("/api/surum", {{"surum", surum}}); }

}  // namespace uygulama::hesap
