// Windows: yazma sonrası FlushFileBuffers ve MOVEFILE_WRITE_THROUGH ile değiştirme.
#include <windows.h>

#include <system_error>

#include "dosya_islem.hpp"

namespace depo::ic {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void hata(const char* ne, const fs::path& yol) {
  throw fs::filesystem_error(ne, yol, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
}  // namespace

void yaz_ve_esitle(const fs::path& yol, std::string_view veri) {
  // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS empties an
  // existing one.
  HANDLE h = CreateFileW(yol.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) hata("açılamadı", yol);
  const char* p = veri.data();
  std::size_t kalan = veri.size();
  while (kalan > 0) {
    // WriteFile takes a 32-bit length, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5.
    DWORD parca = kalan > (1u << 30) ? (1u << 30) : static_cast<DWORD>(kalan), yazilan = 0;
    if (!WriteFile(h, p, parca, &yazilan, nullptr)) {
      CloseHandle(h);
      hata("yazılamadı", yol);
    }
    p += yazilan;
    kalan -= yazilan;
  }
  if (!FlushFileBuffers(h)) {
    CloseHandle(h);
    hata("eşitlenemedi", yol);
  }
  CloseHandle(h);
}

void degistir(const fs::path& gecici, const fs::path& hedef) {
  // Without the replace flag the move would fail on an existing target. Write-through makes the
  // call return after the move has reached the disk.
  if (!MoveFileExW(gecici.c_str(), hedef.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hata("yeniden adlandırılamadı", gecici);
}

void yanina_sakla(const fs::path& kaynak, const fs::path& hedef) {
  // Fails if hedef exists or the volume has no hard links; the copy below then leaves an existing
  // hedef as it is.
  if (CreateHardLinkW(hedef.c_str(), kaynak.c_str(), nullptr)) return;
  fs::copy_file(kaynak, hedef, fs::copy_options::skip_existing);
}

}  // namespace depo::ic
