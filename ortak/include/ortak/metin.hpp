#pragma once
// Yerel ayardan bağımsız ASCII metin yardımcıları. GTK kullanıcının yerel ayarını kurar; Türkçede
// tolower('I') 'I' kalır, bu yüzden uzantı, başlık adı ve onaltılık metinler burada çevrilir.
#include <string>
#include <string_view>

namespace ortak {

inline char ascii_kucuk(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_kucuk(std::string_view s) {
  std::string o(s);
  for (auto& c : o) c = ascii_kucuk(c);
  return o;
}

inline bool ascii_harf(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool ascii_rakam(char c) { return c >= '0' && c <= '9'; }
inline bool ascii_bosluk(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Onaltılık rakamın değeri (büyük ya da küçük harf); rakam değilse -1
inline int hex_deger(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ortak
