/*
 * Finds where a raw HTTP/1.x request head ends, tells whether an unfinished one has grown too
 * long, and parses a complete one. While bas_sonu gives npos, bas_siniri_asildi picks the error
 * code; once the end is known, the bytes up to it can go to bas_ayristir. Method, target and
 * headers are views into those bytes, so the buffer must outlive the result and must not move.
 */
#include "http/istek.hpp"

#include "ortak/metin.hpp"

#include <charconv>
#include <optional>

namespace http {

bool ayni_ad(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ortak::ascii_kucuk(a[i]) != ortak::ascii_kucuk(b[i])) return false;
  return true;
}

namespace {

// RFC 9110 belirteç karakteri
bool belirtec_mi(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters, 'A' (0x41) to 'a' (0x61). Bytes from 0x80
  // up stay above 'z' and are refused.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool belirtec(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!belirtec_mi(c)) return false;
  return true;
}

// Başlık değeri: sekme, boşluk, görünür karakterler ve 8 bitlik baytlar
bool deger_mi(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string_view Istek::baslik(std::string_view ad) const {
  // With a repeated header the first one wins. A header with an empty value looks the same as a
  // missing one here; baslik_var tells them apart.
  for (const auto& [k, v] : basliklar)
    if (ayni_ad(k, ad)) return v;
  return {};
}

bool Istek::baslik_var(std::string_view ad) const {
  for (const auto& [k, v] : basliklar)
    if (ayni_ad(k, ad)) return true;
  return false;
}

std::size_t bas_sonu(std::string_view b) {
  std::size_t i = 0;
  // baştaki boş satırlar
  for (;;) {
    if (b.substr(i).starts_with("\r\n")) i += 2;
    else if (b.substr(i).starts_with("\n")) i += 1;
    else break;
  }
  for (std::size_t j = b.find('\n', i); j != std::string_view::npos; j = b.find('\n', j + 1)) {
    if (j + 1 < b.size() && b[j + 1] == '\n') return j + 2;
    // For "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15, followed by \r and \n at 16 and
    // 17, so the result is 18, just past the blank line.
    if (j + 2 < b.size() && b[j + 1] == '\r' && b[j + 2] == '\n') return j + 3;
  }
  return std::string_view::npos;
}

int bas_siniri_asildi(std::string_view b) {
  // Meant for a head that has not ended yet, so reaching exactly 8192 bytes already counts as over
  // the limit.
  if (b.size() < BASLIK_SINIRI) return 0;
  std::size_t i = 0;
  while (i < b.size() && (b[i] == '\r' || b[i] == '\n')) ++i;
  auto satir = b.find('\n', i);
  return satir == std::string_view::npos || satir > BASLIK_SINIRI ? 414 : 431;
}

IstekBasi bas_ayristir(std::string_view b, bool host_sart) {
  // tur starts as bozuk, so every early "return s" below means 400 unless tur was set first.
  IstekBasi s;
  // Cuts the next line off the front of b without its line ending; false means no line feed is
  // left.
  auto satir = [&](std::string_view& l) {
    auto i = b.find('\n');
    if (i == std::string_view::npos) return false;
    l = b.substr(0, i);
    if (l.ends_with('\r')) l.remove_suffix(1);
    b.remove_prefix(i + 1);
    return true;
  };
  std::string_view l;
  do {
    if (!satir(l)) return s;
  } while (l.empty());
  // yöntem SP hedef SP sürüm
  auto a = l.find(' ');
  // Splits at the first two spaces only. A doubled space after the method leaves hedef empty, and
  // a further space lands in surum and breaks its length check; both are refused.
  auto c = a == std::string_view::npos ? a : l.find(' ', a + 1);
  if (c == std::string_view::npos) return s;
  std::string_view yontem = l.substr(0, a), hedef = l.substr(a + 1, c - a - 1), surum = l.substr(c + 1);
  if (!belirtec(yontem) || hedef.empty()) return s;
  for (unsigned char x : hedef)
    if (x <= 0x20 || x == 0x7f) return s;
  if (surum.size() != 8 || !surum.starts_with("HTTP/") || surum[6] != '.' || surum[5] < '0' || surum[5] > '9' ||
      surum[7] < '0' || surum[7] > '9')
    return s;
  // The shape was checked above, so "HTTP/2.0" is answered as an unsupported version while
  // "HTTP/x.1" is simply malformed.
  if (surum[5] != '1') {
    s.tur = IstekBasi::Tur::surum;
    return s;
  }
  s.istek.yontem = yontem;
  s.istek.hedef = hedef;
  s.istek.alt_surum = surum[7] - '0';
  std::optional<std::uint64_t> uzunluk;
  bool aktarim = false;
  int host = 0;
  // bir tarayıcının isteği on kadar başlık taşır: büyüdükçe yeniden ayrılmasın
  s.istek.basliklar.reserve(12);
  for (;;) {
    if (!satir(l)) return s;
    if (l.empty()) break;
    auto i = l.find(':');
    // katlanmış satır, adsız başlık ya da addan sonra boşluk
    if (i == std::string_view::npos || !belirtec(l.substr(0, i))) return s;
    std::string_view ad = l.substr(0, i), deger = ortak::bosluk_kirp(l.substr(i + 1));
    if (!deger_mi(deger)) return s;
    if (ayni_ad(ad, "Content-Length")) {
      // yalnız onlu rakamlar; boş değer 0 sayılır; iki farklı değer isteği bozar
      std::uint64_t n = 0;
      if (!deger.empty()) {
        for (char x : deger)
          if (x < '0' || x > '9') return s;
        // A number too large for 64 bits sets r.ec and spoils the request instead of wrapping to a
        // small length.
        auto r = std::from_chars(deger.data(), deger.data() + deger.size(), n);
        if (r.ec != std::errc() || r.ptr != deger.data() + deger.size()) return s;
      }
      // Repeats of the same length pass, 5 and 5 for example, while 5 and 6 do not.
      if (uzunluk && *uzunluk != n) return s;
      uzunluk = n;
    } else if (ayni_ad(ad, "Transfer-Encoding")) {
      aktarim = true;
    } else if (ayni_ad(ad, "Host")) {
      ++host;
    }
    s.istek.basliklar.emplace_back(ad, deger);
  }
  // HTTP/1.1'de tek Host şart; hiçbir sürümde iki Host olmaz; uzunluk ile aktarım birlikte olmaz
  if (host > 1 || (host_sart && host == 0 && surum[7] != '0') || (aktarim && uzunluk)) return s;
  s.govde_uzunlugu = uzunluk.value_or(0);
  // Decided only after the whole head has been checked, so a malformed head with Transfer-Encoding
  // stays 400, not 501.
  s.tur = aktarim ? IstekBasi::Tur::desteklenmiyor : IstekBasi::Tur::tamam;
  return s;
}

}  // namespace http
