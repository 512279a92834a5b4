#include <ctime>

#include "http.hpp"
#include "lan/lan.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/saat.hpp"

namespace lan {

namespace fs = std::filesystem;

namespace {

const char* neden(int kod) {
  switch (kod) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

using Ek = std::vector<std::pair<std::string, std::string>>;

}  // namespace

std::string http_tarihi(std::time_t t) {
  // strftime yerel ayara uyar (Türkçe masaüstünde "Paz, 20 Ara"); HTTP tarihi hep İngilizce
  static constexpr const char* GUN[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* AY[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm = ortak::utc_tm(t);
  char b[40];
  std::snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d GMT", GUN[tm.tm_wday], tm.tm_mday, AY[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return b;
}

Yanit _yanit(int kod, std::shared_ptr<const std::string> govde, std::string_view tur, const Ek& ek) {
  std::string o;
  o.reserve(320);
  o += "HTTP/1.0 ";
  o += std::to_string(kod);
  o += ' ';
  o += neden(kod);
  o += "\r\nServer: KelmorTavro/";
  o += ortak::SURUM;
  o += "\r\nDate: " + http_tarihi(std::time(nullptr));
  o += "\r\nContent-Type: ";
  o += tur;
  o += "\r\nContent-Length: " + std::to_string(govde ? govde->size() : 0);
  o += "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
  bool kendi_onbellek = std::any_of(ek.begin(), ek.end(), [](auto& e) { return e.first == "Cache-Control"; });
  if (!kendi_onbellek) o += "Cache-Control: no-store\r\n";
  for (const auto& [k, v] : ek) o += k + ": " + v + "\r\n";
  o += "\r\n";
  return {std::move(o), std::move(govde)};
}

namespace {

Yanit _j(int kod, const json::value& v) { return _yanit(kod, std::make_shared<const std::string>(ortak::json_metni(v))); }

std::shared_ptr<const std::string> pay(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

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
  if (son.size() <= 2) return true;
  return son.substr(1, son.size() - 2).find('.') == std::string_view::npos;
}

}  // namespace

std::optional<Yanit> Isleyici::isle(const Istek& r, bool govde_okundu, const std::string& istemci) {
  std::string yol = yol_kismi(r.hedef);
  auto kul = [&]() -> json::value {
    std::string a = r.baslik("Authorization");
    if (!a.starts_with("Bearer ")) return sunucu.oturum(std::nullopt);
    return sunucu.oturum(a.substr(7));
  };
  if (r.yontem == "GET") {
    if (yol == "/api/kullanicilar") return _j(200, json::object{{"ok", true}, {"liste", sunucu.kullanici_listesi()}});
    if (yol == "/api/durum") {
      if (kul().is_null()) return _j(401, json::object{{"ok", false}});
      std::string etiket = "\"" + std::to_string(sunucu.surum()) + "\"";
      if (r.baslik("If-None-Match") == etiket) return _yanit(304, nullptr, "application/json; charset=utf-8", {{"ETag", etiket}});
      return _yanit(200, sunucu.durum_kirpik(), "application/json; charset=utf-8", {{"ETag", etiket}, {"Content-Encoding", "gzip"}});
    }
    if (yol == "/" || yol == "/index.html" || uzantisiz(yol)) return _yanit(200, pay(sunucu.index_html()), "text/html; charset=utf-8");
    auto dosya = ortak::kok_icinde_dosya(kok, yol);
    if (!dosya) return _yanit(404);
    Ek ek;
    for (const auto& b : *dosya)
      if (b == "assets") {
        ek.emplace_back("Cache-Control", "max-age=3600");
        break;
      }
    // okunamayan dosya isteği yanıtsız bitirir (bağlantı kapanır)
    return _yanit(200, pay(ortak::dosya_oku(*dosya)), ortak::ortam_turu(*dosya), ek);
  }
  if (r.yontem != "POST") {
    // HEAD yanıtında gövde olmaz; uzunluk yine de gövdeninkidir
    Yanit y = _j(501, json::object{{"ok", false}});
    if (r.yontem == "HEAD") y.govde.reset();
    return y;
  }

  json::object govde;
  if (govde_okundu) {
    json::value v = _json(ortak::utf8_onar(r.govde), json::object{});
    if (v.is_object()) govde = std::move(v.get_object());
  }
  auto uye = [&](const char* ad) {
    auto* v = govde.if_contains(ad);
    return v ? ortak::metin(*v) : std::string();
  };
  if (yol == "/api/giris") {
    json::value s = sunucu.giris(istemci, uye("id"), uye("pin"));
    if (s.is_object() && s.get_object().contains("kilitli")) return _j(429, json::object{{"ok", false}, {"hata", "kilitli"}});
    if (s.is_null()) return _j(403, json::object{{"ok", false}, {"hata", "pin"}});
    json::object o{{"ok", true}};
    for (auto& e : s.get_object()) o[e.key()] = e.value();
    return _j(200, o);
  }
  json::value k = kul();
  if (k.is_null()) return _j(401, json::object{{"ok", false}});
  if (yol == "/api/islem") {
    auto* a = govde.if_contains("args");
    std::optional<std::string> kimlik;
    if (auto* v = govde.if_contains("kimlik"); v && !v->is_null()) {
      if (!v->is_string()) return _j(400, json::object{{"ok", false}, {"hata", "kimlik"}});
      kimlik = std::string(v->get_string());
    }
    auto sonuc = sunucu.islem(k, uye("ad"), a ? *a : json::value(nullptr), kimlik);
    if (sonuc == IslemSonucu::kabul || sonuc == IslemSonucu::tekrar) return _j(200, json::object{{"ok", true}});
    json::object h{{"ok", false}, {"hata", islem_kodu(sonuc)}};
    // dolu kuyruk geçicidir: aynı kimlikle biraz sonra yeniden denenir
    if (sonuc == IslemSonucu::kuyruk_dolu)
      return _yanit(503, pay(ortak::json_metni(h)), "application/json; charset=utf-8", {{"Retry-After", "5"}});
    return _j(400, h);
  }
  if (yol == "/api/cikis") {
    std::string a = r.baslik("Authorization");
    sunucu.oturum_bitir(a.size() > 7 ? a.substr(7) : std::string());
    return _j(200, json::object{{"ok", true}});
  }
  return _j(404, json::object{{"ok", false}});
}

}  // namespace lan
