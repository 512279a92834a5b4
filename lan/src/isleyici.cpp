#include <ctime>

#include "http.hpp"
#include "lan/lan.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"

namespace lan {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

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
    default: return "";
  }
}

std::string tarih() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return b;
}

using Ek = std::vector<std::pair<std::string, std::string>>;

}  // namespace

Yanit _yanit(int kod, std::shared_ptr<const std::string> govde, std::string_view tur, const Ek& ek) {
  std::string o;
  o.reserve(320);
  o += "HTTP/1.0 ";
  o += std::to_string(kod);
  o += ' ';
  o += neden(kod);
  o += "\r\nServer: KelmorTavro/";
  o += ortak::SURUM;
  o += "\r\nDate: " + tarih();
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

std::string baslik(const Isleyici::Istek& r, http::field f) {
  auto it = r.find(f);
  return it == r.end() ? std::string() : std::string(it->value());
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
  std::string hedef(r.target());
  std::string yol = hedef.substr(0, hedef.find_first_of("?#"));
  auto kul = [&]() -> json::value {
    std::string a = baslik(r, http::field::authorization);
    if (!a.starts_with("Bearer ")) return sunucu.oturum(std::nullopt);
    return sunucu.oturum(a.substr(7));
  };
  if (r.method() == http::verb::get) {
    if (yol == "/api/kullanicilar") return _j(200, json::object{{"ok", true}, {"liste", sunucu.kullanici_listesi()}});
    if (yol == "/api/durum") {
      if (kul().is_null()) return _j(401, json::object{{"ok", false}});
      std::string etiket = "\"" + std::to_string(sunucu.surum()) + "\"";
      if (baslik(r, http::field::if_none_match) == etiket) return _yanit(304, nullptr, "application/json; charset=utf-8", {{"ETag", etiket}});
      return _yanit(200, sunucu.durum_kirpik(), "application/json; charset=utf-8", {{"ETag", etiket}, {"Content-Encoding", "gzip"}});
    }
    if (yol == "/" || yol == "/index.html" || uzantisiz(yol)) return _yanit(200, pay(sunucu.index_html()), "text/html; charset=utf-8");
    std::string goreli = yol;
    while (!goreli.empty() && goreli.front() == '/') goreli.erase(0, 1);
    if (goreli.find('\0') != std::string::npos) return _yanit(404);
    std::error_code ec;
    fs::path dosya = fs::weakly_canonical(fs::absolute(kok / goreli, ec), ec);
    if (ec || !ortak::kok_icinde(kok, dosya) || !fs::is_regular_file(dosya, ec)) return _yanit(404);
    std::string tur = ortak::ortam_turu(dosya);
    Ek ek;
    for (const auto& b : dosya)
      if (b == "assets") {
        ek.emplace_back("Cache-Control", "max-age=3600");
        break;
      }
    // okunamayan dosya isteği yanıtsız bitirir (bağlantı kapanır)
    return _yanit(200, pay(ortak::dosya_oku(dosya)), tur, ek);
  }
  if (r.method() != http::verb::post) return _j(501, json::object{{"ok", false}});

  json::object govde;
  if (govde_okundu) {
    json::value v = _json(ortak::utf8_onar(r.body()), json::object{});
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
    bool ok = sunucu.islem(k, uye("ad"), a ? *a : json::value(nullptr));
    return ok ? _j(200, json::object{{"ok", true}}) : _j(400, json::object{{"ok", false}});
  }
  if (yol == "/api/cikis") {
    std::string a = baslik(r, http::field::authorization);
    sunucu.oturum_bitir(a.size() > 7 ? a.substr(7) : std::string());
    return _j(200, json::object{{"ok", true}});
  }
  return _j(404, json::object{{"ok", false}});
}

}  // namespace lan
