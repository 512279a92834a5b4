// Windows: konsol kapanma olayları aynı kayıt ve kapanış yolundan; uyarı; modül dosyası (devir devir_win.cpp'de).
#include <windows.h>

#include <atomic>
#include <thread>

#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"

namespace uygulama {

namespace {
// Holds the callback for olay, which runs on another thread, so it has to be set before the
// handler is registered.
std::function<void()>* istek = nullptr;
std::atomic<int> sayi{0};

BOOL WINAPI olay(DWORD tur) {
  // FALSE passes the other events, such as logoff and shutdown, on to the next handler.
  if (tur != CTRL_C_EVENT && tur != CTRL_BREAK_EVENT && tur != CTRL_CLOSE_EVENT) return FALSE;
  // fetch_add returns the old count: the first event sees 0 and goes on, the second sees 1 and
  // ends the process with code 1.
  if (sayi.fetch_add(1) > 0) ExitProcess(1);
  std::thread([] { (*istek)(); }).detach();
  return TRUE;
}
}  // namespace

void sonlandirma_isteginde(std::function<void()> f) {
  istek = new std::function<void()>(std::move(f));
  SetConsoleCtrlHandler(olay, TRUE);
}

void hata_uyarisi_goster(const std::string& metin) {
  std::wstring baslik = ortak::genis(std::string(ortak::UYGULAMA_ADI) + " başlatılamadı");
  MessageBoxW(nullptr, ortak::genis(metin).c_str(), baslik.c_str(), MB_OK | MB_ICONERROR);
}

void bellek_ayari() {}

std::filesystem::path modul_dosyasi() {
  HMODULE m = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&modul_dosyasi), &m)) {
    wchar_t b[MAX_PATH];
    DWORD n = GetModuleFileNameW(m, b, MAX_PATH);
    // A result equal to MAX_PATH means the path was cut off, so the executable's path is returned
    // instead.
    if (n > 0 && n < MAX_PATH) return std::filesystem::path(std::wstring(b, n));
  }
  return ortak::calistirilabilir_yolu();
}

}  // namespace uygulama
