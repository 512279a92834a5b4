#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fstream>
#include <memory>
#include <new>

#include "depo/depo.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "sonuc.hpp"
#include "uygulama/acici.hpp"
#include "uygulama/api.hpp"
#include "uygulama/ayarlar.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

// Harf, rakam (her yazı sistemi), "_", "." ve "-" dışındaki her dizi tek "_" olur.
std::string belge_adi(const std::string& ad) {
  // The pattern is compiled once, at the first call, and kept for the life of the process. If
  // compiling throws, the static stays uninitialised and the next call tries again.
  static pcre2_code* kalip = [] {
    int hata;
    PCRE2_SIZE konum;
    pcre2_code* k = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"([^\w.\-]+)"), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                                  &hata, &konum, nullptr);
    if (!k) {
      PCRE2_UCHAR ileti[256];
      pcre2_get_error_message(hata, ileti, sizeof ileti);
      throw std::runtime_error(std::string("Belge adı kalıbı derlenemedi: ") + reinterpret_cast<const char*>(ileti));
    }
    return k;
  }();
  // A match covers at least one byte and becomes one "_", so the result can't outgrow the input;
  // the spare bytes also hold the zero PCRE2 appends. "Teklif (2).html" becomes "Teklif_2_.html".
  std::string o(ad.size() * 2 + 16, '\0');
  PCRE2_SIZE uzunluk = o.size();
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> md(pcre2_match_data_create_from_pattern(kalip, nullptr),
                                                                     pcre2_match_data_free);
  if (!md) throw std::bad_alloc();
  int r = pcre2_substitute(kalip, reinterpret_cast<PCRE2_SPTR>(ad.data()), ad.size(), 0, PCRE2_SUBSTITUTE_GLOBAL, md.get(),
                           nullptr, reinterpret_cast<PCRE2_SPTR>("_"), 1, reinterpret_cast<PCRE2_UCHAR*>(o.data()),
                           &uzunluk);
  if (r < 0) throw std::invalid_argument("Belge adı geçersiz");
  // PCRE2 has replaced the capacity in uzunluk with the length written, without the closing zero.
  o.resize(uzunluk);
  o = ortak::utf8_kes(o, 120);
  return o.empty() ? "belge.html" : o;
}

}  // namespace

json::object Api::belge_ac(const json::value& ad, const json::value& html) {
  return korumali("Belge açılamadı", [&]() -> json::object {
    std::string s = ortak::metin(ad);
    if (!ortak::utf8_gecerli(s)) throw std::invalid_argument("Belge adı geçerli UTF-8 değil");
    fs::path klasor = depo::veri_dizini() / "belgeler";
    ortak::klasor_olustur(klasor);
    fs::path yol = klasor / belge_adi(s);
    ortak::dosya_degistir(yol, ortak::metin(html));
    acici->dosya_ac(dosya_adresi(ortak::yol_metni(fs::absolute(yol))));
    return {{"ok", true}, {"yol", ortak::yol_metni(yol)}};
  });
}

json::object Api::url_ac(const json::value& url) {
  std::string s = ortak::metin(url);
  auto [sema, ana] = adres_parcala(s);
  const auto izinli = IZINLI_HOSTLAR();
  // The host must equal a list entry exactly, so a subdomain passes only if it is listed itself.
  if (sema != "https" || ana.empty() || std::find(izinli.begin(), izinli.end(), ana) == izinli.end())
    return basarisiz("İzin verilmeyen adres");
  acici->url_ac(s);
  return {{"ok", true}};
}

}  // namespace uygulama
