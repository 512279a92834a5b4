#pragma once
// Yerel ayardan bağımsız ASCII metin yardımcıları. GTK kullanıcının yerel ayarını kurar; Türkçede
// tolower('I') 'I' kalır, bu yüzden uzantı, başlık adı ve onaltılık metinler burada çevrilir.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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

// Tamsayının onlu metni, ayırmadan (yığında)
class SayiMetni {
 public:
  template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
  explicit SayiMetni(T n) : n_(static_cast<std::size_t>(std::to_chars(b_, b_ + sizeof b_, n).ptr - b_)) {}
  std::string_view metin() const { return {b_, n_}; }

 private:
  char b_[24];
  std::size_t n_;
};

// Baştaki ve sondaki ASCII boşlukları (ascii_bosluk) atılmış görünüm
inline std::string_view bosluk_kirp(std::string_view s) {
  while (!s.empty() && ascii_bosluk(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_bosluk(s.back())) s.remove_suffix(1);
  return s;
}

// Onaltılık rakamın değeri (büyük ya da küçük harf); rakam değilse -1
inline int hex_deger(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// İlk dört onaltılık rakamın değeri ("\uXXXX" kaçışının XXXX'i); m kısaysa ya da rakam dışı varsa -1
inline long hex4_deger(std::string_view m) {
  if (m.size() < 4) return -1;
  long k = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int h = hex_deger(m[i]);
    if (h < 0) return -1;
    k = k * 16 + h;
  }
  return k;
}

// Baytın iki onaltılık rakamını ekler (buyuk: A–F, yoksa a–f)
inline void hex_ekle(std::string& o, unsigned char c, bool buyuk = false) {
  const char* h = buyuk ? "0123456789ABCDEF" : "0123456789abcdef";
  o.push_back(h[c >> 4]);
  o.push_back(h[c & 15]);
}

// Baytların küçük harfli onaltılık yazımı
inline std::string hex_kodla(std::string_view bayt) {
  std::string o;
  o.reserve(bayt.size() * 2);
  for (char c : bayt) hex_ekle(o, static_cast<unsigned char>(c));
  return o;
}

// Onaltılık metnin baytları (büyük ya da küçük harf); tek uzunluk ya da rakam dışı karakter boş
inline std::optional<std::string> hex_coz(std::string_view m) {
  if (m.size() % 2) return std::nullopt;
  std::string o;
  o.reserve(m.size() / 2);
  for (std::size_t i = 0; i < m.size(); i += 2) {
    int a = hex_deger(m[i]), b = hex_deger(m[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    o.push_back(static_cast<char>(a * 16 + b));
  }
  return o;
}

// "%XX" dizilerini çözer. kati açıkken eksik ya da geçersiz bir "%" dizisinde boş döner;
// kapalıyken o "%" olduğu gibi kalır.
inline std::optional<std::string> yuzde_coz(std::string_view s, bool kati = true) {
  std::string o;
  o.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int a = -1, b = -1;
    if (s[i] == '%' && i + 2 < s.size()) a = hex_deger(s[i + 1]), b = hex_deger(s[i + 2]);
    if (a >= 0 && b >= 0) {
      o.push_back(static_cast<char>(a * 16 + b));
      i += 2;
    } else if (s[i] == '%' && kati) {
      return std::nullopt;
    } else {
      o.push_back(s[i]);
    }
  }
  return o;
}

// Geçersiz "%" dizileri olduğu gibi kalır
inline std::string yuzde_coz_gevsek(std::string_view s) { return *yuzde_coz(s, false); }

}  // namespace ortak
