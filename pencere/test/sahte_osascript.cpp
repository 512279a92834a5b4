// Sınamaların osascript'i: argümanlarını NUL ile ayırıp TAVRO_SAHTE_KAYIT dosyasına yazar,
// TAVRO_SAHTE_CEVAP'ı çıktıya, TAVRO_SAHTE_HATA'yı hata çıktısına basar, TAVRO_SAHTE_DURUM ile çıkar.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* k = std::getenv("TAVRO_SAHTE_KAYIT")) {
    std::FILE* f = std::fopen(k, "wb");
    if (!f) return 99;
    for (int i = 1; i < argc; ++i) {
      std::fputs(argv[i], f);
      std::fputc('\0', f);
    }
    std::fclose(f);
  }
  if (const char* c = std::getenv("TAVRO_SAHTE_CEVAP")) std::fputs(c, stdout);
  if (const char* h = std::getenv("TAVRO_SAHTE_HATA")) std::fputs(h, stderr);
  const char* d = std::getenv("TAVRO_SAHTE_DURUM");
  return d ? std::atoi(d) : 0;
}
