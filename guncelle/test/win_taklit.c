/* Windows devri sınamasının taklit programı; ne yapacağını kendi adından bilir:
   tasklist: hiçbir şey basmaz (Wine'ınki gibi); findstr: girdiyi tüketir, bulamaz (süreç bitmiş);
   başka her ad (kurulum, uygulama): komut satırını ve çözülmüş argümanlarını UTF-8 olarak
   "<kendi yolu>.cagri" dosyasına yazar; adı "kurulum" ile başlıyorsa 7 ile, değilse 0 ile biter. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

static void utf8_yaz(FILE* f, const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, NULL, 0, NULL, NULL);
  char* b = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)n);
  WideCharToMultiByte(CP_UTF8, 0, s, -1, b, n, NULL, NULL);
  fputs(b, f);
  fputc('\n', f);
  HeapFree(GetProcessHeap(), 0, b);
}

int main(void) {
  wchar_t yol[32768];
  DWORD n = GetModuleFileNameW(NULL, yol, 32768);
  const wchar_t* ad = wcsrchr(yol, L'\\');
  ad = ad ? ad + 1 : yol;
  if (_wcsicmp(ad, L"tasklist.exe") == 0) return 0;
  if (_wcsicmp(ad, L"findstr.exe") == 0) {
    char b[256];
    while (fread(b, 1, sizeof b, stdin) > 0) {
    }
    return 1;
  }
  wcscpy(yol + n, L".cagri");
  FILE* f = _wfopen(yol, L"wb");
  if (!f) return 2;
  utf8_yaz(f, GetCommandLineW());
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; i < argc; ++i) utf8_yaz(f, argv[i]);
  fclose(f);
  return _wcsnicmp(ad, L"kurulum", 7) == 0 ? 7 : 0;
}
