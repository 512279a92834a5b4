// Windows: geniş karakterli yollar, FlushFileBuffers ve MOVEFILE_WRITE_THROUGH ile değiştirme.
#include <windows.h>

#include <cstdio>
#include <system_error>

#include "dosya_ic.hpp"

namespace ortak::ic {

namespace fs = std::filesystem;

namespace {
// Reads GetLastError, so no other system call may come between the failure and this one.
[[noreturn]] void hata(const char* ne, const fs::path& yol) {
  throw fs::filesystem_error(ne, yol, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
HANDLE tutamak(std::intptr_t t) { return reinterpret_cast<HANDLE>(t); }
}  // namespace

std::FILE* dosya_ac(const fs::path& yol, const char* kip) {
  // Widens character by character, which is enough for ASCII modes such as "rb".
  std::wstring k(kip, kip + std::char_traits<char>::length(kip));
  return _wfopen(yol.c_str(), k.c_str());
}

// Sahip yalnız: kullanıcı profilinin altındaki veri dizini zaten yalnız sahibine açıktır
std::intptr_t yeni_dosya(const fs::path& yol, bool, bool kes) {
  // Share mode 0 keeps others from opening the file until the handle is closed; CREATE_NEW fails
  // if the file already exists.
  HANDLE h = CreateFileW(yol.c_str(), GENERIC_WRITE, 0, nullptr, kes ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) hata("açılamadı", yol);
  return reinterpret_cast<std::intptr_t>(h);
}

void tam_yaz(std::intptr_t t, std::string_view veri, const fs::path& yol) {
  const char* p = veri.data();
  std::size_t kalan = veri.size();
  while (kalan > 0) {
    // WriteFile takes a 32-bit length, so the data goes out in pieces of at most 1 GiB; 2.5 GiB
    // takes at least three calls.
    DWORD parca = kalan > (1u << 30) ? (1u << 30) : static_cast<DWORD>(kalan), yazilan = 0;
    if (!WriteFile(tutamak(t), p, parca, &yazilan, nullptr)) hata("yazılamadı", yol);
    p += yazilan;
    kalan -= yazilan;
  }
}

void esitle_kapat(std::intptr_t t, const fs::path& yol, bool esitle) {
  if (esitle && !FlushFileBuffers(tutamak(t))) {
    DWORD e = GetLastError();
    CloseHandle(tutamak(t));
    // CloseHandle may replace the last error, so the flush error is put back for hata to read.
    SetLastError(e);
    hata("eşitlenemedi", yol);
  }
  if (!CloseHandle(tutamak(t))) hata("kapatılamadı", yol);
}

void kapat(std::intptr_t t) { CloseHandle(tutamak(t)); }

void yerine_tasi(const fs::path& gecici, const fs::path& hedef) {
  // Write-through makes the call return only after the move has reached the disk.
  if (!MoveFileExW(gecici.c_str(), hedef.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) hata("yeniden adlandırılamadı", gecici);
}

bool bag_kur(const fs::path& kaynak, const fs::path& hedef) {
  // The new name comes first in this call, the reverse of link; an existing target counts as
  // success.
  return CreateHardLinkW(hedef.c_str(), kaynak.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool surec_yasiyor(long kimlik) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(kimlik));
  // Access denied still proves that the process exists.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD kod = 0;
  // A finished process can be opened as long as someone holds a handle to it, so opening alone
  // does not prove it is running.
  bool yasiyor = GetExitCodeProcess(h, &kod) && kod == STILL_ACTIVE;
  CloseHandle(h);
  return yasiyor;
}

}  // namespace ortak::ic
