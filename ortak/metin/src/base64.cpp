/*
 * Turns bytes into padded Base64 text with one of two alphabets, and turns text in the standard
 * alphabet back into bytes. Both encoders share one routine and differ only in the alphabet they
 * pass in. Decoding checks the characters first and the length and padding second, and writes
 * output only when both hold, so a failing input throws Base64Hatasi and yields no partial result.
 */
#include "ortak/base64.hpp"

#include <array>
#include <string>

#include "ortak/metin.hpp"

namespace ortak {

namespace {

constexpr char STD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes three bytes at a time as a 24-bit number and cuts it into four 6-bit indexes into alfabe,
// which must hold 64 characters.
std::string kodla(std::string_view v, const char* alfabe) {
  std::string o;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Empty input
  // gives an empty string.
  o.resize((v.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  std::size_t n = v.size(), i = 0, j = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned x = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    o[j++] = alfabe[(x >> 18) & 63];
    o[j++] = alfabe[(x >> 12) & 63];
    o[j++] = alfabe[(x >> 6) & 63];
    o[j++] = alfabe[x & 63];
  }
  // One byte left fills two characters, the low four bits of the second being zero: "M" (0x4D)
  // gives indexes 19 and 16, so "TQ==".
  if (n - i == 1) {
    unsigned x = p[i] << 16;
    o[j++] = alfabe[(x >> 18) & 63];
    o[j++] = alfabe[(x >> 12) & 63];
    o[j++] = '=';
    o[j++] = '=';
  } else if (n - i == 2) {
    unsigned x = (p[i] << 16) | (p[i + 1] << 8);
    o[j++] = alfabe[(x >> 18) & 63];
    o[j++] = alfabe[(x >> 12) & 63];
    o[j++] = alfabe[(x >> 6) & 63];
    o[j++] = '=';
  }
  return o;
}

// Inverts STD at compile time. Bytes outside the alphabet, '=' among them, stay at -1, which is
// why the element type has to be signed.
constexpr std::array<signed char, 256> tablo() {
  std::array<signed char, 256> t{};
  for (auto& x : t) x = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(STD[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto TABLO = tablo();

// konum counts from zero, the message from one. Bytes that would not show up in a message are
// named or written in hexadecimal.
[[noreturn]] void alfabe_disi(std::size_t konum, unsigned char c) {
  std::string ne;
  if (c == '\n') ne = "satır sonu";
  else if (c == '\r') ne = "satır başı";
  else if (c == ' ') ne = "boşluk";
  else if (c == '\t') ne = "sekme";
  else if (c >= 0x21 && c < 0x7f) ne = std::string("'") + static_cast<char>(c) + "'";
  else {
    ne = "0x";
    hex_ekle(ne, c, true);
  }
  throw Base64Hatasi("Geçersiz Base64: " + std::to_string(konum + 1) + ". karakter alfabe dışında (" + ne + ")");
}

}  // namespace

std::string b64_kodla(std::string_view v) { return kodla(v, STD); }
std::string b64_url_kodla(std::string_view v) { return kodla(v, URL); }

std::string b64_coz(std::string_view m) {
  const auto* p = reinterpret_cast<const unsigned char*>(m.data());
  std::size_t n = m.size();
  // Dolgu yalnız sonda, en çok iki tane
  std::size_t dolgu = 0;
  while (dolgu < n && dolgu < 3 && p[n - 1 - dolgu] == '=') ++dolgu;
  // Counting stops at three trailing '=' signs, enough to tell too many from the allowed two; a
  // fourth would fall into the body and be rejected there.
  std::size_t govde = n - dolgu;
  for (std::size_t i = 0; i < govde; ++i) {
    if (TABLO[p[i]] < 0) {
      if (p[i] == '=') throw Base64Hatasi("Geçersiz Base64: dolgu yalnız sonda olabilir (" + std::to_string(i + 1) + ". karakter)");
      alfabe_disi(i, p[i]);
    }
  }
  // The body length is tied to the padding: one '=' needs three characters in the last group and
  // two need a pair.
  if (n % 4 != 0 || dolgu > 2 || (dolgu > 0 && govde % 4 < 2))
    throw Base64Hatasi("Geçersiz Base64: dolgu hatalı (uzunluk " + std::to_string(n) + ")");
  std::string o;
  // Three bytes per full group, plus two or one from a short group: "TWE=" has a body of 3 and
  // gives 2 bytes.
  o.resize(govde / 4 * 3 + (govde % 4 == 3 ? 2 : govde % 4 == 2 ? 1 : 0));
  std::size_t i = 0, j = 0;
  for (; i + 4 <= govde; i += 4) {
    unsigned x = (static_cast<unsigned>(TABLO[p[i]]) << 18) | (static_cast<unsigned>(TABLO[p[i + 1]]) << 12) |
                 (static_cast<unsigned>(TABLO[p[i + 2]]) << 6) | static_cast<unsigned>(TABLO[p[i + 3]]);
    o[j++] = static_cast<char>(x >> 16);
    o[j++] = static_cast<char>(x >> 8);
    o[j++] = static_cast<char>(x);
  }
  // The length check above leaves 0, 2 or 3 characters here, so a single character carrying only
  // six bits can't reach this point.
  std::size_t kalan = govde - i;
  if (kalan >= 2) {
    unsigned x = (static_cast<unsigned>(TABLO[p[i]]) << 18) | (static_cast<unsigned>(TABLO[p[i + 1]]) << 12);
    if (kalan == 3) x |= static_cast<unsigned>(TABLO[p[i + 2]]) << 6;
    o[j++] = static_cast<char>(x >> 16);
    if (kalan == 3) o[j++] = static_cast<char>(x >> 8);
  }
  return o;
}

}  // namespace ortak
