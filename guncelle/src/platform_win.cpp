// Windows: yazma izni salt okunur özniteliğinden değil, klasörün güvenlik tanımlayıcısından.
#include <windows.h>
#include <aclapi.h>

#include <system_error>
#include <vector>

#include "ic.hpp"

namespace guncelle::ic {

bool yazma_arama_izni(const std::filesystem::path& klasor) {
  DWORD boyut = 0;
  SECURITY_INFORMATION bilgi = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // The first call passes no buffer and only asks for the size; if that stays 0, the descriptor
  // could not be read and the answer is no. Owner and group are requested along with the DACL
  // because AccessCheck needs them.
  GetFileSecurityW(klasor.c_str(), bilgi, nullptr, 0, &boyut);
  if (boyut == 0) return false;
  std::vector<char> sd(boyut);
  if (!GetFileSecurityW(klasor.c_str(), bilgi, sd.data(), boyut, &boyut)) return false;
  HANDLE jeton = nullptr, taklit = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ, &jeton)) return false;
  bool izin = false;
  // AccessCheck takes an impersonation token, not the primary token of the process, hence the
  // duplicate.
  if (DuplicateToken(jeton, SecurityImpersonation, &taklit)) {
    GENERIC_MAPPING eslem{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // yazma ve arama birlikte: dosya eklemek, alt klasör eklemek, içinde dolaşmak
    DWORD istenen = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE;
    MapGenericMask(&istenen, &eslem);
    PRIVILEGE_SET ayricalik{};
    DWORD ayricalik_boyut = sizeof ayricalik, verilen = 0;
    BOOL sonuc = FALSE;
    // The return value says only whether the check ran; the verdict is in sonuc, so both must be
    // true.
    if (AccessCheck(sd.data(), taklit, istenen, &eslem, &ayricalik, &ayricalik_boyut, &verilen, &sonuc)) izin = sonuc != FALSE;
    CloseHandle(taklit);
  }
  CloseHandle(jeton);
  return izin;
}

bool baglama_noktasi(const std::filesystem::path&) { return false; }

// Windows'un kendi kodu ya da C çalışma kitaplığının errno'su (açık dosya silinirken EACCES)
bool kullanimda(const std::error_code& ec) {
  if (ec.category() == std::system_category()) {
    int k = ec.value();
    return k == ERROR_ACCESS_DENIED || k == ERROR_SHARING_VIOLATION || k == ERROR_LOCK_VIOLATION;
  }
  return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy;
}

std::filesystem::path sistem_klasoru() {
  wchar_t b[MAX_PATH];
  UINT n = GetSystemDirectoryW(b, MAX_PATH);
  // GetSystemDirectoryW returns 0 on failure and the required size when the buffer is too small,
  // so only 1 to MAX_PATH - 1 is a usable length; otherwise the fixed path is returned.
  return n > 0 && n < MAX_PATH ? std::filesystem::path(std::wstring(b, n)) : std::filesystem::path(L"C:\\Windows\\System32");
}

}  // namespace guncelle::ic
