#include "isleyici.hpp"

#include <algorithm>

#include <boost/asio/ip/host_name.hpp>

#include "lan/lan.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"

namespace lan {

namespace fs = std::filesystem;

namespace {

// İstek hedefinin yol kısmı; mutlak biçimde ("http://host:port/yol") sunucu kısmı atılır
std::string yol_kismi(std::string_view hedef) {
  auto sema = hedef.find("://");
  if (!hedef.starts_with("/") && sema != std::string_view::npos && sema > 0) {
    auto i = hedef.find('/', sema + 3);
    auto s = hedef.find_first_of("?#", sema + 3);
    hedef = i == std::string_view::npos || (s != std::string_view::npos && s < i) ? std::string_view("/") : hedef.substr(i);
  }
  return std::string(hedef.substr(0, hedef.find_first_of("?#")));
}

// Son boş olmayan bölümde (ilk ya da son karakter dışında) "." yoksa uzantısız
bool uzantisiz(std::string_view yol) {
  while (!yol.empty() && yol.back() == '/') yol.remove_suffix(1);
  auto i = yol.rfind('/');
  std::string_view son = i == std::string_view::npos ? yol : yol.substr(i + 1);
  // Also guards the next line: with fewer than two characters size() - 2 would wrap around, and
  // substr(1) on an empty name would throw.
  if (son.size() <= 2) return true;
  // "app.js" has a dot inside "pp.j" and counts as a file, while ".env" is reduced to "en" and
  // counts as having no extension.
  return son.substr(1, son.size() - 2).find('.') == std::string_view::npos;
}

// Sayfa klasöründeki dosyanın tek açılışı (kanonik yol çözülmüş, kökün içinde)
std::shared_ptr<SayfaDosyasi> sayfa_dosyasi(const fs::path& kok, std::string_view yol) {
  // Returns null both when the path does not resolve and when the file cannot be opened, so
  // callers need a single check.
  auto d = ortak::kok_icinde_dosya(kok, yol);
  return d ? SayfaDosyasi::ac(*d, kok) : nullptr;
}

// İstek üyesinin metin biçimi; yoksa boş
std::string uye(const json::object& govde, const char* ad) {
  auto* v = govde.if_contains(ad);
  return v ? ortak::metin(*v) : std::string();
}

// "ad[:port]" → ad (sondaki nokta atılır) ve port metni; IPv6 köşeli ayraçlı. Harfler olduğu gibi kalır.
bool ad_ve_port(std::string_view h, std::string_view& ad, std::string_view& port) {
  std::string_view a = h, p;
  if (h.starts_with("[")) {
    auto k = h.find(']');
    if (k == std::string_view::npos) return false;
    a = h.substr(1, k - 1);
    std::string_view kalan = h.substr(k + 1);
    if (!kalan.empty()) {
      if (kalan[0] != ':') return false;
      p = kalan.substr(1);
    }
  } else if (auto i = h.rfind(':'); i != std::string_view::npos) {
    a = h.substr(0, i);
    p = h.substr(i + 1);
    if (p.empty()) return false;
  }
  for (char c : p)
    if (c < '0' || c > '9') return false;
  if (p.size() > 5) return false;
  if (a.ends_with(".")) a.remove_suffix(1);
  if (a.empty()) return false;
  ad = a;
  port = p;
  return true;
}

// "Authorization: Bearer JETON"un jetonu; yoksa boş
std::string_view jeton(const Istek& r) {
  std::string_view a = r.baslik("Authorization");
  return a.starts_with("Bearer ") ? a.substr(7) : std::string_view();
}

}  // namespace

// index.html ağ bayrağıyla; her istekte yeniden okunur (yeni sayfa hemen sunulur)
std::string index_html(const fs::path& kok) {
  auto d = sayfa_dosyasi(kok, "index.html");
  if (!d) throw std::runtime_error("index.html açılamadı");
  // The limit is 64 MiB and is checked before the file is read into memory.
  if (d->boy() > 64u << 20) throw std::runtime_error("index.html çok büyük");
  std::string m = d->hepsi(d->boy());
  if (!ortak::utf8_gecerli(m)) throw std::runtime_error("index.html geçerli UTF-8 değil");
  auto i = m.find("<head>");
  // The flag script goes in front of everything else in the head, so it runs before the page's own
  // scripts there. Only a plain "<head>" is matched; with attributes on the tag the page is served
  // without the flag.
  if (i != std::string::npos) m.replace(i, 6, std::string("<head><script>") + AG_BAYRAGI_BETIGI + "</script>");
  return m;
}

IstekIsleyici::IstekIsleyici(LanSunucu& s, std::filesystem::path k) : sunucu(s), kok(std::move(k)) {
  // Names are stored in lower case because ad_ve_port lowers the name it is compared with.
  adlar_ = {"localhost", "127.0.0.1"};
  boost::system::error_code ec;
  std::string ad = ortak::ascii_kucuk(boost::asio::ip::host_name(ec));
  if (!ec && !ad.empty()) {
    adlar_.push_back(ad);
    // A machine called "pc" is also accepted as "pc.local"; a name that already ends that way is
    // not extended again.
    if (!ad.ends_with(".local")) adlar_.push_back(ad + ".local");
  }
  for (auto& ip : yerel_ipler()) adlar_.push_back(ip);
}

// Host bu makineyi adlandırıyor mu: bağlanılan adres, makinenin adresleri ve adları; port varsa sunucununki
bool IstekIsleyici::bu_makine(std::string_view host, const std::string& yerel) const {
  std::string_view ad, p;
  if (!ad_ve_port(host, ad, p)) return false;
  if (!p.empty()) {
    auto sp = sunucu.port();
    if (!sp || ortak::SayiMetni(*sp).metin() != p) return false;
  }
  if (http::ayni_ad(ad, yerel)) return true;
  return std::any_of(adlar_.begin(), adlar_.end(), [&](const std::string& a) { return http::ayni_ad(ad, a); });
}

// Adım adım: kaynağın denetimi, yol, yönteme göre yanıt
std::optional<Yanit> IstekIsleyici::isle(const Istek& r, bool govde_okundu, const std::string& istemci, const std::string& yerel) {
  // Runs before anything else, so a request under a foreign name or origin reaches neither a
  // session nor a file.
  if (auto ret = kaynak_denetimi(r, yerel)) return ret;
  if (auto ret = icerik_turu_denetimi(r)) return ret;
  std::string yol = yol_kismi(r.hedef);
  if (r.yontem == "GET") return get_yaniti(r, yol);
  if (r.yontem != "POST") {
    // HEAD yanıtında gövde olmaz; uzunluk yine de gövdeninkidir
    Yanit y = _j(501, json::object{{"ok", false}});
    if (r.yontem == "HEAD") y.govde.reset();
    return y;
  }
  return post_yaniti(r, yol, govde_oku(r, govde_okundu), istemci);
}

// Host ve Origin bu sunucuyu adlandırmalı
std::optional<Yanit> IstekIsleyici::kaynak_denetimi(const Istek& r, const std::string& yerel) const {
  // DNS yeniden bağlama: başka bir adın altından gelen istek sunulmaz
  bool host_var = r.baslik_var("Host");
  std::string_view host = r.baslik("Host");
  if (host_var && !bu_makine(host, yerel)) return _j(421, hata("ana_makine"));
  // mutlak biçimli hedefin sunucusu Host'un yerine geçer: o da bu sunucu olmalı
  auto sema = r.hedef.find("://");
  if (!r.hedef.starts_with("/") && sema != std::string::npos && sema > 0) {
    std::string_view yetke = std::string_view(r.hedef).substr(sema + 3);
    yetke = yetke.substr(0, yetke.find_first_of("/?#"));
    if (ortak::ascii_kucuk(r.hedef.substr(0, sema)) != "http" || !bu_makine(yetke, yerel)) return _j(421, hata("ana_makine"));
  }
  // Başka kökenden (başka bir sitenin sayfasından) gelen istek reddedilir
  if (r.baslik_var("Origin")) {
    std::string_view k = r.baslik("Origin"), ad, p, had, hp;
    bool ayni = http::ayni_ad(k.substr(0, 7), "http://") && ad_ve_port(k.substr(7), ad, p) && bu_makine(k.substr(7), yerel);
    // portsuz Host bu sunucunun portunu, portsuz köken 80'i adlandırır
    ortak::SayiMetni sp(sunucu.port().value_or(80));
    if (ayni && host_var)
      ayni = ad_ve_port(host, had, hp) && http::ayni_ad(had, ad) && (hp.empty() ? sp.metin() : hp) == (p.empty() ? "80" : p);
    if (!ayni) return _j(403, hata("koken"));
  }
  return std::nullopt;
}

// POST gövdesi yalnız JSON
std::optional<Yanit> IstekIsleyici::icerik_turu_denetimi(const Istek& r) const {
  if (r.yontem == "POST") {
    std::string_view t = r.baslik("Content-Type");
    std::string_view tur = ortak::bosluk_kirp(t.substr(0, t.find(';')));
    if (ortak::ascii_kucuk(tur) != "application/json") return _j(415, hata("icerik_turu"));
  }
  return std::nullopt;
}

std::shared_ptr<const json::value> IstekIsleyici::oturum_kullanicisi(const Istek& r) const {
  auto j = jeton(r);
  return j.empty() ? nullptr : sunucu.oturum(j);
}

Yanit IstekIsleyici::get_yaniti(const Istek& r, const std::string& yol) const {
  if (yol == "/api/kullanicilar") return _j(200, json::object{{"ok", true}, {"liste", sunucu.kullanici_listesi()}});
  if (yol == "/api/durum") return durum_yaniti(r);
  // Must stay after the API paths, which have no extension either and would otherwise receive the
  // page. An unknown extensionless path gets index.html with status 200.
  if (yol == "/" || yol == "/index.html" || uzantisiz(yol)) return _yanit(200, pay(index_html(kok)), "text/html; charset=utf-8");
  return dosya_yaniti(yol);
}

Yanit IstekIsleyici::durum_yaniti(const Istek& r) const {
  auto j = jeton(r);
  if (j.empty() || !sunucu.oturum_var(j)) return _j(401, json::object{{"ok", false}});
  auto etiket = [](std::int64_t s) { return "\"" + std::to_string(s) + "\""; };
  // yayımlanmış sürümü gören sayfa 304 alır; yeni sürüm kurulurken eskisi sunulur
  std::string e = etiket(sunucu.yayimlanan());
  if (r.baslik("If-None-Match") == e) return _yanit(304, nullptr, "application/json; charset=utf-8", {{"ETag", e}});
  // etiket ve gövde aynı yayımdan
  auto y = sunucu.anlik();
  e = etiket(y->surum);
  return _yanit(200, y->gzip, "application/json; charset=utf-8", {{"ETag", e}, {"Content-Encoding", "gzip"}});
}

Yanit IstekIsleyici::dosya_yaniti(const std::string& yol) const {
  auto yer = ortak::kok_icinde_dosya(kok, yol);
  auto dosya = yer ? SayfaDosyasi::ac(*yer, kok) : nullptr;
  if (!dosya) return _yanit(404);
  Ek ek;
  for (const auto& b : *yer)
    if (b == "assets") {
      ek.emplace_back("Cache-Control", "max-age=3600");
      break;
    }
  // gövde bağlantı katmanında parça parça okunur
  Yanit y = _yanit(200, nullptr, ortak::ortam_turu(*yer), ek, dosya->boy());
  y.dosya = std::move(dosya);
  return y;
}

// Okunan gövdenin JSON nesnesi; okunmadıysa, bozuksa ya da nesne değilse boş nesne
json::object IstekIsleyici::govde_oku(const Istek& r, bool govde_okundu) {
  // The empty object needs no special handling later: uye yields empty texts from it, so an
  // operation without a readable body ends as "tur" with status 400.
  json::object govde;
  if (govde_okundu) {
    json::value v = _json(ortak::utf8_onar(r.govde), json::object{});
    if (v.is_object()) govde = std::move(v.get_object());
  }
  return govde;
}

Yanit IstekIsleyici::post_yaniti(const Istek& r, const std::string& yol, const json::object& govde, const std::string& istemci) {
  if (yol == "/api/giris") return giris_yaniti(govde, istemci);
  auto k = oturum_kullanicisi(r);
  if (!k) return _j(401, json::object{{"ok", false}});
  if (yol == "/api/islem") return islem_yaniti(govde, *k);
  if (yol == "/api/cikis") {
    std::string_view a = r.baslik("Authorization");
    sunucu.oturum_bitir(std::string(a.size() > 7 ? a.substr(7) : std::string_view()));
    return _j(200, json::object{{"ok", true}});
  }
  return _j(404, json::object{{"ok", false}});
}

Yanit IstekIsleyici::giris_yaniti(const json::object& govde, const std::string& istemci) {
  auto metin_uye = [&](const char* ad) -> std::optional<std::string> {
    auto* c = govde.if_contains(ad);
    return c && c->is_string() ? std::optional<std::string>(std::string(c->get_string())) : std::nullopt;
  };
  json::value s = sunucu.giris(istemci, uye(govde, "id"), uye(govde, "pin"), metin_uye("cihaz"), metin_uye("eslestirme"));
  if (s.is_null()) return _j(403, hata("pin"));
  if (s.get_object().contains("bicim")) return _j(400, hata("bicim"));
  for (const char* neden : {"kilitli", "gecikme"})
    if (s.get_object().contains(neden)) {
      auto bekle = s.at("bekle").to_number<std::int64_t>();
      json::object h{{"ok", false}, {"hata", neden}, {"bekle", bekle}};
      return _yanit(429, pay(ortak::json_metni(h)), "application/json; charset=utf-8", {{"Retry-After", std::to_string(bekle)}});
    }
  json::object o{{"ok", true}};
  for (auto& e : s.get_object()) o[e.key()] = e.value();
  return _j(200, o);
}

Yanit IstekIsleyici::islem_yaniti(const json::object& govde, const json::value& k) {
  auto* a = govde.if_contains("args");
  std::optional<std::string> kimlik;
  if (auto* v = govde.if_contains("kimlik"); v && !v->is_null()) {
    if (!v->is_string()) return _j(400, json::object{{"ok", false}, {"hata", "kimlik"}});
    kimlik = std::string(v->get_string());
  }
  IslemAkibeti akibet;
  auto sonuc = sunucu.islem(k, uye(govde, "ad"), a ? *a : json::value(nullptr), kimlik, &akibet);
  if (sonuc == IslemSonucu::kabul) return _j(200, json::object{{"ok", true}});
  // tekrar: ilk gönderimin akıbeti ("ok" yine true: eski sayfalar ve eşler bunu okur)
  if (sonuc == IslemSonucu::tekrar) {
    json::object o{{"ok", true}, {"tekrar", true}, {"durum", akibet.durum}};
    if (!akibet.hata.empty()) o["hata"] = akibet.hata;
    return _j(200, o);
  }
  json::object h{{"ok", false}, {"hata", islem_kodu(sonuc)}};
  // dolu pay ve yazılamayan disk geçicidir: aynı kimlikle biraz sonra yeniden denenir
  if (sonuc == IslemSonucu::kuyruk_dolu || sonuc == IslemSonucu::disk)
    return _yanit(503, pay(ortak::json_metni(h)), "application/json; charset=utf-8", {{"Retry-After", "5"}});
  return _j(400, h);
}

}  // namespace lan
