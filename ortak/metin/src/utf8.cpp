/*
 * Validates, repairs, cuts and decodes UTF-8. utf8_gecerli chooses between simdjson and the plain
 * loop; utf8_onar and utf8_kod_noktasi derive a length from the lead byte and let it judge that
 * one sequence. utf8_kes does no validation and relies on valid input.
 */
#include "ortak/utf8.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

#include "ortak/islemci.hpp"

namespace ortak {

namespace {

// Yalın denetim: bayt bayt (ASCII sekizer bayt atlanır)
bool utf8_gecerli_yalin(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A set high bit in any of the eight bytes means non-ASCII, so the byte-wise step takes
      // over.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) { ++i; continue; }
    std::size_t uz;
    unsigned kod;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) { uz = 2; kod = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { uz = 3; kod = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { uz = 4; kod = c & 0x07; }
    else return false;
    if (i + uz > n) return false;
    for (std::size_t k = 1; k < uz; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      kod = (kod << 6) | (p[i + k] & 0x3F);
    }
    // E0 80 80 decodes to 0 and is rejected as overlong; ED A0 80 gives D800, a surrogate.
    if ((uz == 3 && kod < 0x800) || (uz == 4 && (kod < 0x10000 || kod > 0x10FFFF)) || (kod >= 0xD800 && kod <= 0xDFFF))
      return false;
    i += uz;
  }
  return true;
}

}  // namespace

// Vektör yolunda simdjson'ın denetimi (işlemciye göre seçer); vekil kod noktaları ve aşırı uzun
// biçimler ikisinde de geçersiz
bool utf8_gecerli(std::string_view s) {
  return vektor_yolu() ? simdjson::validate_utf8(s.data(), s.size()) : utf8_gecerli_yalin(s);
}

std::string utf8_onar(std::string_view s) {
  if (utf8_gecerli(s)) return std::string(s);
  std::string o;
  o.reserve(s.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t uz = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (uz && i + uz <= n && utf8_gecerli(s.substr(i, uz))) {
      o.append(s.substr(i, uz));
      i += uz;
    } else {
      o.append("\xEF\xBF\xBD");
      // Advancing one byte lets the following bytes be judged afresh: E2 82 41 becomes two U+FFFD
      // and then "A".
      ++i;
    }
  }
  return o;
}

std::string utf8_kes(std::string_view s, std::size_t n) {
  std::size_t i = 0, sayi = 0;
  while (i < s.size() && sayi < n) {
    // Steps over the lead byte, then its continuation bytes, so "çay" cut to 1 keeps two bytes.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++sayi;
  }
  return std::string(s.substr(0, i));
}

char32_t utf8_kod_noktasi(std::string_view s, std::size_t& i) {
  // i must be less than s.size(); it is read before any bounds check.
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t uz = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (uz == 1) {
    ++i;
    return c;
  }
  if (!uz || i + uz > s.size() || !utf8_gecerli(s.substr(i, uz))) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: 1F, 0F or 07 for lengths 2, 3 and 4.
  char32_t k = c & (0x7F >> uz);
  for (std::size_t j = 1; j < uz; ++j) k = (k << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
  i += uz;
  return k;
}

}  // namespace ortak
