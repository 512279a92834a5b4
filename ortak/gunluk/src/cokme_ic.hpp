#pragma once
// Çökme izinin platforma özgü parçası.
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace ortak::cokme {

long surec_no();
// Tanımlayıcıları açar (günlük klasörü, işaret, yedek), işarete ilk satırı yazar, yakalayıcıları kurar
bool kur(const std::filesystem::path& klasor, const std::filesystem::path& isaret, const std::string& ilk);
// Olağan çıkış: işaretin tanımlayıcısı kapanır (ardından silinir)
void isareti_kapat();

// Çökme kaydının sabit tamponlu yazısı (bellek ayırmaz; sinyal ve özel durum yakalayıcısında)
struct Metin {
  char b[32768];
  std::size_t n = 0;
  void ek(const char* s, std::size_t k) {
    if (k > sizeof b - n) k = sizeof b - n;
    std::memcpy(b + n, s, k);
    n += k;
  }
  void ek(const char* s) { ek(s, std::strlen(s)); }
  void sayi(unsigned long long v, unsigned taban = 10, int basamak = 1) {
    char t[32];
    int i = 0;
    do {
      t[i++] = "0123456789abcdef"[v % taban];
      v /= taban;
    } while (v && i < 32);
    while (i < basamak && i < 32) t[i++] = '0';
    while (i) ek(&t[--i], 1);
  }
};

}  // namespace ortak::cokme
