// Windows: ortam değişkenleri ve yollar UTF-16 API'leriyle, metinler UTF-8.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <vector>

#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"

namespace ortak {

std::wstring genis(std::string_view s) {
  // The conversion call rejects a zero length, so empty text returns early.
  if (s.empty()) return {};
  // The first call measures, the second fills. The length is passed explicitly, so no terminator
  // is counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

namespace {

std::string dar(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::optional<std::string> ortam(const char* ad) {
  std::wstring a = genis(ad);
  DWORD n = GetEnvironmentVariableW(a.c_str(), nullptr, 0);
  // Zero with ERROR_ENVVAR_NOT_FOUND means the variable is unset; any other zero result is read as
  // an empty value.
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring d(n, L'\0');
  n = GetEnvironmentVariableW(a.c_str(), d.data(), n);
  // The measuring call counts the terminator, the filling call does not: "abc" gives 4, then 3,
  // and resize drops the extra character.
  d.resize(n);
  return dar(d);
}

// Süreç ortamı Windows'ta kendi kilidini taşır; C çalışma zamanının kopyası da güncellenir
void ortam_degistir(const char* ad, const std::optional<std::string>& deger) {
  std::wstring a = genis(ad), d = deger ? genis(*deger) : std::wstring();
  // Without deger the null pointer deletes the variable, and the empty d removes it from the
  // runtime's copy below.
  SetEnvironmentVariableW(a.c_str(), deger ? d.c_str() : nullptr);
  _wputenv_s(a.c_str(), d.c_str());
}

std::optional<std::string> ortam_dolu(const char* ad) {
  auto d = ortam(ad);
  if (!d || d->empty()) return std::nullopt;
  return d;
}

namespace {
std::optional<std::filesystem::path> bilinen_klasor(REFKNOWNFOLDERID k) {
  PWSTR yol = nullptr;
  if (!SUCCEEDED(SHGetKnownFolderPath(k, 0, nullptr, &yol))) {
    // The buffer has to be released even when the call fails; freeing null does nothing.
    CoTaskMemFree(yol);
    return std::nullopt;
  }
  std::filesystem::path p(yol);
  CoTaskMemFree(yol);
  return p;
}
}  // namespace

std::filesystem::path ev_dizini() {
  // The system's answer comes first, then USERPROFILE, then a fixed root, so a path is returned in
  // every case.
  if (auto p = bilinen_klasor(FOLDERID_Profile)) return *p;
  if (auto h = ortam_dolu("USERPROFILE")) return utf8_yol(*h);
  return std::filesystem::path(L"C:\\");
}

// APPDATA boşsa (ör. hizmetten ya da temizlenmiş ortamla başlatılan süreç) sistemin kendi
// dolaşan uygulama verisi klasörü: veri klasörü profilin köküne kaymaz
std::filesystem::path uygulama_tabani(Taban) {
  // Here the environment comes first, so a set APPDATA overrides the system folder. The Taban
  // argument has no effect.
  if (auto a = ortam_dolu("APPDATA")) return utf8_yol(*a);
  if (auto p = bilinen_klasor(FOLDERID_RoamingAppData)) return *p;
  return ev_dizini();
}

std::filesystem::path calistirilabilir_yolu() {
  std::vector<wchar_t> b(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, b.data(), static_cast<DWORD>(b.size()));
    // A truncated path returns the full buffer size, so a smaller n means it fitted; otherwise the
    // buffer doubles, 260 to 520 and on.
    if (n < b.size()) return std::filesystem::path(std::wstring(b.data(), n));
    b.resize(b.size() * 2);
  }
}

long surec_kimligi() { return static_cast<long>(GetCurrentProcessId()); }

// Clears the inherit flag so that child processes do not receive the handle.
void miras_kapat(std::intptr_t t) { SetHandleInformation(reinterpret_cast<HANDLE>(t), HANDLE_FLAG_INHERIT, 0); }

void tanimlayici_sinirini_yukselt() {}

}  // namespace ortak
