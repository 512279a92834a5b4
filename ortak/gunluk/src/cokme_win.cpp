// Windows: yakalanmamış istisnada (ve abort'un SIGABRT'sinde) küçük bellek dökümü (dbghelp'in
// işlevi çalışırken yüklenir) ve günlüğe aynı kayıt; geri iz istisnanın bağlamından RtlVirtualUnwind ile.
#include <windows.h>
// windows.h'tan sonra
#include <dbghelp.h>

#include <csignal>
#include <cstring>
#include <string>

#include "cokme_ic.hpp"

namespace ortak::cokme {

namespace {

constexpr const char* SATIR = "\r\n";
std::wstring klasor_yolu;   // günlük klasörü (sonunda ayırıcı)
HANDLE isaret = INVALID_HANDLE_VALUE;
LONG girdi = 0;

// Geniş karakterli yol, UTF-8 olarak
void yol_ekle(Metin& m, const wchar_t* w) {
  char u[1024];
  // Length -1 makes the count include the terminating null, hence k - 1. A result of 0 (failure,
  // such as a path over 1024 UTF-8 bytes) adds nothing.
  int k = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, u, sizeof u, nullptr, nullptr);
  if (k > 1) m.ek(u, static_cast<std::size_t>(k - 1));
}

// Static, so its 32 KB take no stack, which matters after a stack overflow. kaydet lets one thread
// in through girdi, so it needs no lock.
Metin kayit;

void zaman(Metin& m) {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  m.sayi(t.wYear, 10, 4);
  m.ek("-");
  m.sayi(t.wMonth, 10, 2);
  m.ek("-");
  m.sayi(t.wDay, 10, 2);
  m.ek(" ");
  m.sayi(t.wHour, 10, 2);
  m.ek(":");
  m.sayi(t.wMinute, 10, 2);
  m.ek(":");
  m.sayi(t.wSecond, 10, 2);
  m.ek(",");
  m.sayi(t.wMilliseconds, 10, 3);
}

void yaz(HANDLE h, const char* b, std::size_t n) {
  // WriteFile needs a place for the byte count when no OVERLAPPED is passed; the count itself is
  // not used.
  DWORD y = 0;
  if (h != INVALID_HANDLE_VALUE) ::WriteFile(h, b, static_cast<DWORD>(n), &y, nullptr);
}

// "  #i 0xADRES modül+0xKONUM" (konum modülün yüklendiği yere göre)
void iz_satiri(Metin& m, int i, DWORD64 adres) {
  m.ek("  #");
  m.sayi(static_cast<unsigned long long>(i));
  m.ek(" 0x");
  m.sayi(adres, 16);
  HMODULE mod = nullptr;
  wchar_t ad[MAX_PATH];
  // The address stands in for a module name, and the reference count is left alone, so nothing has
  // to be released. If the lookup fails, the line keeps the bare address.
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(adres), &mod) &&
      ::GetModuleFileNameW(mod, ad, MAX_PATH)) {
    m.ek(" ");
    yol_ekle(m, ad);
    m.ek("+0x");
    // A module handle is its load address: 0x7ff612341a2b in a module loaded at 0x7ff612340000
    // gives +0x1a2b.
    m.sayi(adres - reinterpret_cast<DWORD64>(mod), 16);
  }
  m.ek(SATIR);
}

// Takes the context by value because each step overwrites it with the caller's registers. Stops
// after 64 frames or when Rip becomes 0.
void geri_iz(Metin& m, CONTEXT c) {
  for (int i = 0; i < 64 && c.Rip; ++i) {
    iz_satiri(m, i, c.Rip);
    DWORD64 taban = 0;
    auto* islev = ::RtlLookupFunctionEntry(c.Rip, &taban, nullptr);
    if (!islev) {
      // yaprak işlev: dönüş adresi yığının tepesinde
      c.Rip = *reinterpret_cast<DWORD64*>(c.Rsp);
      c.Rsp += 8;
      continue;
    }
    void* veri = nullptr;
    DWORD64 cerceve = 0;
    ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, taban, c.Rip, islev, &c, &veri, &cerceve, nullptr);
  }
}

using DokumYaz = decltype(&::MiniDumpWriteDump);

// Küçük döküm: dosyanın adı (klasörde)
bool dokum_yaz(const std::wstring& ad, EXCEPTION_POINTERS* e) {
  HMODULE dbg = ::LoadLibraryW(L"dbghelp.dll");
  // kur has already loaded the library, so this normally just finds it again; without the function
  // no dump file is created.
  auto f = dbg ? reinterpret_cast<DokumYaz>(reinterpret_cast<void*>(::GetProcAddress(dbg, "MiniDumpWriteDump"))) : nullptr;
  if (!f) return false;
  HANDLE h = ::CreateFileW((klasor_yolu + ad).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // yapı 4 bayta paketli: başlıktaki tanım
  MINIDUMP_EXCEPTION_INFORMATION bilgi{::GetCurrentThreadId(), e, FALSE};
  BOOL ok = f(::GetCurrentProcess(), ::GetCurrentProcessId(), h, MiniDumpNormal, e ? &bilgi : nullptr, nullptr, nullptr);
  ::CloseHandle(h);
  return ok;
}

// Kayıt adım adım yazılır: başlık, geri iz, döküm (sonraki adım çökse de öncekiler günlükte kalır)
void kaydet(const char* ne, unsigned long long kod, EXCEPTION_POINTERS* e) {
  // The exchange returns the old value: the first caller sees 0 and goes on, later ones see 1 and
  // leave. girdi is never reset, so a second crashing thread, or a crash inside this function,
  // cannot overwrite the buffer.
  if (::InterlockedExchange(&girdi, 1) != 0) return;
  Metin& m = kayit;
  m.n = 0;
  zaman(m);
  m.ek(" CRITICAL tavro: Program çöktü: ");
  m.ek(ne);
  m.ek(" (kod 0x");
  m.sayi(kod, 16);
  if (e && e->ExceptionRecord) {
    m.ek(", adres 0x");
    // This is the address of the faulting instruction, not of the data it tried to reach.
    m.sayi(reinterpret_cast<DWORD64>(e->ExceptionRecord->ExceptionAddress), 16);
  }
  m.ek(", süreç ");
  m.sayi(::GetCurrentProcessId());
  m.ek(")");
  std::wstring dokum = L"tavro-" + std::to_wstring(::GetCurrentProcessId()) + L".dmp";
  if (e) {
    m.ek(", döküm ");
    yol_ekle(m, dokum.c_str());
  }
  m.ek(SATIR);
  // Append-only access puts every write at the current end of the file, and the sharing flags let
  // it open while the logger still holds the log.
  HANDLE g = ::CreateFileW((klasor_yolu + L"tavro.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The marker gets the header alone; the next start reads it as the marker's second line.
  yaz(isaret, m.b, m.n);
  yaz(g, m.b, m.n);
  // The header is already written, so the buffer restarts empty and the trace does not repeat it.
  m.n = 0;
  CONTEXT c{};
  // An exception's own context starts the trace at the fault. For abort there is none, so the
  // trace starts here and its first frames belong to the handler.
  if (e && e->ContextRecord) c = *e->ContextRecord;
  else ::RtlCaptureContext(&c);
  geri_iz(m, c);
  yaz(g, m.b, m.n);
  if (g != INVALID_HANDLE_VALUE) ::CloseHandle(g);
  if (e) dokum_yaz(dokum, e);
}

const char* istisna_adi(DWORD k) {
  switch (k) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    // Other codes share this name; the hexadecimal code in the record still tells them apart.
    default: return "istisna";
  }
}

LONG WINAPI suzgec(EXCEPTION_POINTERS* e) {
  DWORD k = e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 0;
  kaydet(istisna_adi(k), k, e);
  // süreç istisnanın yapacağı gibi biter
  return EXCEPTION_CONTINUE_SEARCH;
}

void abort_yakala(int s) {
  // With no exception pointers the record has neither address nor dump. SIGABRT is 22 in the
  // Microsoft runtime, so the code prints as 0x16.
  kaydet("SIGABRT", static_cast<unsigned long long>(s), nullptr);
  // abort'un yaptığı gibi 3 ile; çıkış işlevleri çalışmadan (_exit'te de DLL'lerin çıkış işlevleri çalışır)
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

}  // namespace

long surec_no() { return static_cast<long>(::GetCurrentProcessId()); }

bool kur(const std::filesystem::path& klasor, const std::filesystem::path& isaret_yolu, const std::string& ilk) {
  klasor_yolu = klasor.wstring();
  // File names are appended directly to this string, so it must end in a separator: C:\log becomes
  // C:\log\.
  if (!klasor_yolu.empty() && klasor_yolu.back() != L'\\' && klasor_yolu.back() != L'/') klasor_yolu += L'\\';
  // The handle stays open for the whole run, so a crash can write to the marker without opening
  // it.
  isaret = ::CreateFileW(isaret_yolu.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string s = ilk;
  // Turns the closing \n into \r\n, matching SATIR; the crash header then begins on the second
  // line.
  if (!s.empty() && s.back() == '\n') s.insert(s.size() - 1, "\r");
  yaz(isaret, s.data(), s.size());
  ::LoadLibraryW(L"dbghelp.dll");  // çökmede yükleyici kilidi tutulu olabilir: önceden
  ::SetUnhandledExceptionFilter(suzgec);
  // abort raises a C signal, not an exception that reaches the filter, so it needs its own
  // handler.
  std::signal(SIGABRT, abort_yakala);
  return true;
}

void isareti_kapat() {
  if (isaret != INVALID_HANDLE_VALUE) ::CloseHandle(isaret);
  // yaz skips an invalid handle, so a crash later in shutdown still reaches the log without
  // touching the closed marker.
  isaret = INVALID_HANDLE_VALUE;
}

}  // namespace ortak::cokme
