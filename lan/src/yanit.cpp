/*
 * Builds the text of every response head in one place, so the protective headers can't be left out
 * by a single caller. _yanit writes the head and passes the body on as a shared pointer without
 * copying it; _j wraps JSON for it, and katman_yaniti turns bare status codes of the connection
 * layer into the same JSON error form.
 */
#include "yanit.hpp"

#include "lan/lan.hpp"
#include "ortak/base64.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sabitler.hpp"

#include <algorithm>

namespace lan {

namespace {

// Ağ bayrağının satır içi betiği CSP'de özetiyle izinli; başka satır içi betik çalışmaz
std::string icerik_politikasi() {
  // The policy needs base64 of the raw digest, so the 64 hex digits are first turned back into 32
  // bytes.
  std::string ham = ortak::hex_coz(ortak::sha256_hex(AG_BAYRAGI_BETIGI)).value();
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-" + ortak::b64_kodla(ham) +
         "'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
         "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}

// Date başlığı saniyede bir yeniden yazılır (iş parçacığı başına)
const std::string& tarih() {
  thread_local std::time_t son = -1;
  thread_local std::string metin;
  std::time_t t = std::time(nullptr);
  if (t != son) {
    metin = http::http_tarihi(t);
    son = t;
  }
  return metin;
}

}  // namespace

const std::string& icerik_politikasi_metni() {
  static const std::string p = icerik_politikasi();
  return p;
}

Yanit _yanit(int kod, std::shared_ptr<const std::string> govde, std::string_view tur, const Ek& ek, std::uint64_t dosya_boyu) {
  static constexpr std::string_view GUVENLIK =
      "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: ";
  const std::string& politika = icerik_politikasi_metni();
  std::size_t ek_boyu = 0;
  // The 4 covers ": " and the line end of each extra header.
  for (const auto& [k, v] : ek) ek_boyu += k.size() + v.size() + 4;
  std::string o;
  o.reserve(160 + tur.size() + GUVENLIK.size() + politika.size() + ek_boyu);
  o += "HTTP/1.0 ";
  o += ortak::SayiMetni(kod).metin();
  o += ' ';
  o += http::neden(kod);
  o += "\r\nServer: KelmorTavro/";
  o += ortak::SURUM;
  o += "\r\nDate: ";
  o += tarih();
  o += "\r\nContent-Type: ";
  o += tur;
  // 304'ün uzunluğu sunulacak gövdeninki olurdu; hiç yazılmaz
  if (kod != 304) {
    o += "\r\nContent-Length: ";
    // Without a body in memory the length comes from dosya_boyu, for a file that is sent
    // separately.
    o += ortak::SayiMetni(govde ? govde->size() : dosya_boyu).metin();
  }
  o += GUVENLIK;
  o += politika;
  o += "\r\n";
  // A caller's own Cache-Control replaces the default, so the header is never sent twice.
  bool kendi_onbellek = std::any_of(ek.begin(), ek.end(), [](auto& e) { return e.first == "Cache-Control"; });
  if (!kendi_onbellek) o += "Cache-Control: no-store\r\n";
  for (const auto& [k, v] : ek) {
    o += k;
    o += ": ";
    o += v;
    o += "\r\n";
  }
  o += "\r\n";
  return {std::move(o), std::move(govde)};
}

Yanit _j(int kod, const json::value& v) { return _yanit(kod, std::make_shared<const std::string>(ortak::json_metni(v))); }

std::shared_ptr<const std::string> pay(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

json::object hata(const char* kod) { return json::object{{"ok", false}, {"hata", kod}}; }

Yanit katman_yaniti(int kod) {
  if (kod == 501) return _j(501, json::object{{"ok", false}});
  // Retry-After tells the client to try again after one second. Codes without a branch of their
  // own, such as 413, end as "istek".
  if (kod == 503) return _yanit(503, pay(ortak::json_metni(hata("dolu"))), "application/json; charset=utf-8", {{"Retry-After", "1"}});
  if (kod == 500) return _j(500, hata("sunucu"));
  return _j(kod, hata(kod == 505 ? "surum" : "istek"));
}

}  // namespace lan
