// Windows başlatıcısının parçaları: UTF-16 komut satırı UTF-8 argümanlara; GUI programı konsoldan
// başlatıldıysa çıktısı o konsola.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace uygulama {

// main'in dar argv'si yerel kod sayfasındadır (Türkçe harfler '?' olur): argümanlar GetCommandLineW'den
std::vector<std::string> utf8_argumanlar() {
  std::vector<std::string> v;
  int sayi = 0;
  wchar_t** g = CommandLineToArgvW(GetCommandLineW(), &sayi);
  if (!g) return v;
  for (int i = 0; i < sayi; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, g[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(n > 1 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, g[i], -1, a.data(), n, nullptr, nullptr);
    v.push_back(std::move(a));
  }
  LocalFree(g);
  return v;
}

// GUI alt sistemli program konsolsuz başlar. Yönlendirilmiş çıktı (dosya, boru) olduğu gibi kalır;
// yoksa ve bir konsoldan başlatıldıysa (--help, --version, --test) çıktı o konsola yazılır.
void konsola_baglan() {
  auto gecerli = [](DWORD n) {
    HANDLE h = GetStdHandle(n);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
  };
  const bool cikti = gecerli(STD_OUTPUT_HANDLE), hata = gecerli(STD_ERROR_HANDLE);
  if (cikti && hata) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // konsol UTF-8 baytları Türkçe harfleriyle göstersin
  SetConsoleOutputCP(CP_UTF8);
  if (!cikti) (void)!std::freopen("CONOUT$", "w", stdout);
  if (!hata) (void)!std::freopen("CONOUT$", "w", stderr);
}

}  // namespace uygulama
