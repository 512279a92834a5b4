/*
 * Keeps the user's sign-in record on disk and talks to the account service through JSON POST
 * requests. Requests go through _istek, which runs the curl transfer and hands status and body to
 * _yanit_coz, so callers get either an object with a boolean "ok" or an exception. giris writes
 * the record once the service accepts, oturum and durum read it, and cikis deletes it. The record
 * is not cached in memory, so every lookup reads the file again.
 */
#include "hesap/hesap.hpp"

#include <mutex>

#include "depo/depo.hpp"
#include "ortak/c_siniri.hpp"
#include "ortak/dosya.hpp"
#include "ortak/https.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sistem.hpp"

namespace hesap {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Yoksa ya da okunamıyorsa boş
std::string dosya_oku(const fs::path& p) {
  // Only filesystem_error turns into an empty string; any other exception still reaches the
  // caller.
  try {
    return ortak::dosya_oku(p);
  } catch (const fs::filesystem_error&) {
    return {};
  }
}

// Yalnız sahibinin okuyup yazabileceği dosya
void gizli_yaz(const fs::path& yol, const std::string& veri) { ortak::dosya_degistir(yol, veri, {.sahip_yalniz = true}); }

struct Yanit {
  std::string govde;
  // Tells a cut at the size limit apart from other failed writes, since curl reports both as a
  // write error.
  bool asildi = false;
};

// curl'ün yazma geri çağırması: sınırı aşan ya da toplanamayan yanıt aktarımı keser
std::size_t topla(char* p, std::size_t boyut, std::size_t n, void* v) {
  // An exception must not unwind through curl's C frames. Returning a count other than the one
  // delivered makes curl abort, so 0 means failure.
  return ortak::c_siniri("hesap yanıtı", std::size_t{0}, [&]() -> std::size_t {
    auto* y = static_cast<Yanit*>(v);
    std::size_t uz = boyut * n;
    // Tested before appending, so govde never grows past the limit: a total of exactly 16777216
    // bytes is kept, one more sets asildi. This does not depend on the service announcing a
    // length.
    if (y->govde.size() + uz > YANIT_SINIRI) {
      y->asildi = true;
      return 0;
    }
    y->govde.append(p, uz);
    return uz;
  });
}

}  // namespace

std::string SUNUCU() {
  if (auto s = ortak::gelistirme_ortami("TAVRO_HESAP_SUNUCU")) return *s;
  return TAVRO_HESAP_SUNUCU;
}

std::optional<json::object> yukle() {
  std::string m = dosya_oku(depo::veri_dizini() / "hesap.json");
  if (m.empty()) return std::nullopt;
  auto v = ortak::json_oku(m);
  // A damaged record or one that is not an object counts as no record, just like a missing or
  // empty file.
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v->get_object());
}

void kaydet(const json::object& kayit) { gizli_yaz(depo::veri_dizini() / "hesap.json", ortak::json_metni(kayit)); }

std::string cihaz_kimligi() {
  static std::mutex m;
  // Held across reading, generating and writing, so two threads on first use cannot each create a
  // different identifier.
  std::lock_guard<std::mutex> g(m);
  fs::path yol = depo::veri_dizini() / "cihaz_kimligi";
  std::string k = dosya_oku(yol);
  while (!k.empty() && (k.back() == '\n' || k.back() == '\r' || k.back() == ' ')) k.pop_back();
  if (!k.empty()) return k;
  // Also reached when the file holds nothing but spaces and line ends. 16 bytes become 32 hex
  // digits.
  k = ortak::hex_kodla(ortak::rastgele_bayt(16));
  gizli_yaz(yol, k);
  return k;
}

json::object _istek(const std::string& yol, const json::object& govde) {
  ortak::https::kur();
  std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) throw std::runtime_error("Hesap istemcisi başlatılamadı");
  std::string adres = SUNUCU() + yol;
  std::string istek_govdesi = ortak::json_metni(govde);
  Yanit yanit;
  curl_slist* basliklar = nullptr;
  for (const char* b : {"Content-Type: application/json; charset=utf-8", "Accept: application/json",
                        // Büyük gövdelerde "100-continue" beklemesi olmasın
                        "Expect:"}) {
    curl_slist* yeni = curl_slist_append(basliklar, b);
    if (!yeni) {
      // A failed append leaves the earlier list allocated, and the owning pointer takes over only
      // after the loop, so it is freed here.
      curl_slist_free_all(basliklar);
      throw std::runtime_error("Hesap istemcisi başlatılamadı");
    }
    basliklar = yeni;
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> b(basliklar, curl_slist_free_all);
  ortak::https::Ayarlar ayar;
  if (auto ca = ortak::gelistirme_ortami("TAVRO_HESAP_CA")) ayar.ca = *ca;
  ayar.toplam_sn = 120;
  namespace h = ortak::https;
  h::hazirla(c.get(), ayar);
  h::ayarla(c.get(), CURLOPT_URL, adres.c_str());
  h::ayarla(c.get(), CURLOPT_HTTPHEADER, b.get());
  // curl keeps this pointer without copying the data, so istek_govdesi must stay alive and
  // unchanged until the transfer returns.
  h::ayarla(c.get(), CURLOPT_POSTFIELDS, istek_govdesi.data());
  h::ayarla(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(istek_govdesi.size()));
  h::ayarla(c.get(), CURLOPT_WRITEFUNCTION, topla);
  h::ayarla(c.get(), CURLOPT_WRITEDATA, &yanit);
  // duyurulan uzunluk sınırı aşıyorsa gövde hiç alınmaz
  h::ayarla(c.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(YANIT_SINIRI));
  h::ayarla(c.get(), CURLOPT_USERAGENT, "KelmorTavro");
  CURLcode r = curl_easy_perform(c.get());
  // Must come before the general check: a stop in topla also gives a result other than CURLE_OK
  // and would be reported as an unreachable service.
  if (yanit.asildi || r == CURLE_FILESIZE_EXCEEDED)
    throw std::runtime_error("Hesap sunucusunun yanıtı çok büyük (" + std::to_string(YANIT_SINIRI >> 20) + " MB sınırı)");
  if (r != CURLE_OK) throw std::runtime_error(std::string("Hesap sunucusuna ulaşılamadı: ") + curl_easy_strerror(r));
  long kod = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &kod);
  return _yanit_coz(kod, yanit.govde);
}

json::object _yanit_coz(long kod, std::string_view govde) {
  auto v = ortak::json_oku(govde);
  // Points into v and is null for unreadable JSON or a non-object, so v must outlive each use of
  // it.
  json::object* o = v && v->is_object() ? &v->get_object() : nullptr;
  // hizmetin kendi iletisi varsa kullanıcıya o gösterilir
  auto kendi = [&](std::string yedek) -> json::object {
    if (o)
      if (auto* h = o->if_contains("hata"); h && h->is_string() && !h->get_string().empty()) return {{"ok", false}, {"hata", *h}};
    return {{"ok", false}, {"hata", std::move(yedek)}};
  };
  std::string http = " (HTTP " + std::to_string(kod) + ")";
  // The status outranks the body: a 500 carrying "ok": true still comes back as "ok": false, with
  // only "hata" taken from the reply.
  if (kod < 200 || kod > 299) return kendi("Hesap sunucusu isteği yerine getiremedi" + http);
  auto* ok = o ? o->if_contains("ok") : nullptr;
  if (!ok || !ok->is_bool()) return kendi("Hesap sunucusunun yanıtı okunamadı" + http);
  // A 2xx reply with "ok": false also passes through here unchanged, extra fields included.
  return std::move(*o);
}

std::optional<std::string> oturum() {
  auto k = yukle();
  if (!k) return std::nullopt;
  auto* o = k->if_contains("oturum");
  if (!o || !o->is_string() || o->get_string().empty()) return std::nullopt;
  return std::string(o->get_string());
}

json::object giris(const std::string& eposta, const std::string& parola) {
  json::object y = _istek("/api/giris", {{"eposta", eposta}, {"parola", parola}, {"cihaz_id", cihaz_kimligi()}});
  // as_bool cannot throw here, because _yanit_coz lets no reply through without a boolean "ok".
  if (!y.at("ok").as_bool()) return y;
  auto* o = y.if_contains("oturum");
  // Returning before kaydet leaves an earlier record untouched.
  if (!o || !o->is_string() || o->get_string().empty()) return {{"ok", false}, {"hata", "Hesap sunucusu oturum açmadı"}};
  auto* e = y.if_contains("eposta");
  // The address as the service returns it is preferred over what the user typed.
  json::value ad = e && e->is_string() ? *e : json::value(eposta);
  // parola hiçbir yerde saklanmaz
  kaydet({{"eposta", ad}, {"oturum", *o}});
  // Built anew so that the token is not handed to the caller.
  return {{"ok", true}, {"eposta", ad}};
}

json::object cikis() {
  if (auto t = oturum()) {
    // hizmete haber verilir; ulaşılamasa da bu cihazdaki oturum kapanır
    try {
      _istek("/api/cikis", {{"oturum", *t}, {"cihaz_id", cihaz_kimligi()}});
    } catch (const std::exception&) {
    }
  }
  // Removing a missing file is not an error, so signing out twice also succeeds.
  fs::remove(depo::veri_dizini() / "hesap.json");
  return {{"ok", true}};
}

json::object durum() {
  // Judged from the local record alone, without asking the service; the address stays null when
  // there is no token.
  auto t = oturum();
  json::value eposta = nullptr;
  if (t)
    if (auto k = yukle())
      if (auto* e = k->if_contains("eposta"); e && e->is_string()) eposta = *e;
  return {{"ok", true}, {"giris", t.has_value()}, {"eposta", eposta}};
}

json::object yeni_surum(const std::string& surum) { return _istek("/api/surum", {{"surum", surum}}); }

}  // namespace hesap
