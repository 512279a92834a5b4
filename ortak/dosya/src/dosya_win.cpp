// Windows: geniş karakterli yollar, FlushFileBuffers ve MOVEFILE_WRITE_THROUGH ile değiştirme.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

#include "dosya_ic.hpp"
#include "ortak/dosya.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sistem.hpp"
#include "ortak/dosya.hpp"

namespace ortak::ic {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void hata(const char* ne, const fs::path& yol) {
  throw fs::filesystem_error(ne, yol, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
HANDLE tutamak(std::intptr_t t) { return reinterpret_cast<HANDLE>(t); }
}  // namespace

bool ayni_ad(const fs::path& a, const fs::path& b) {
  return a == b || ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::FILE* dosya_ac(const fs::path& yol, const char* kip) {
  std::wstring k(kip, kip + std::char_traits<char>::length(kip));
  return _wfopen(yol.c_str(), k.c_str());
}

// İzin bitleri yok: kullanıcı profilinin altındaki veri dizini zaten yalnız sahibine açıktır.
// Paylaşımsız açılan dosya yazılırken başka bir süreçte silinemez (artık sayılmaz).
std::intptr_t yeni_dosya(const fs::path& yol, unsigned, bool kes) {
  HANDLE h = CreateFileW(yol.c_str(), GENERIC_WRITE, 0, nullptr, kes ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) hata("açılamadı", yol);
  return reinterpret_cast<std::intptr_t>(h);
}

std::optional<unsigned> izinler(const fs::path&) { return std::nullopt; }
void izin_ver(std::intptr_t, unsigned, const fs::path&) {}

void tam_yaz(std::intptr_t t, std::string_view veri, const fs::path& yol) {
  const char* p = veri.data();
  std::size_t kalan = veri.size();
  while (kalan > 0) {
    DWORD parca = kalan > (1u << 30) ? (1u << 30) : static_cast<DWORD>(kalan), yazilan = 0;
    if (!WriteFile(tutamak(t), p, parca, &yazilan, nullptr)) hata("yazılamadı", yol);
    p += yazilan;
    kalan -= yazilan;
  }
}

void kapat(std::intptr_t t) { CloseHandle(tutamak(t)); }

// Paylaşımsız açık dosya taşınamaz: önce kapatılır
void yerine_tasi(std::intptr_t t, const fs::path& gecici, const fs::path& hedef, bool esitle,
                 const std::optional<fs::file_time_type>& zaman) {
  if (esitle && !FlushFileBuffers(tutamak(t))) {
    DWORD e = GetLastError();
    CloseHandle(tutamak(t));
    SetLastError(e);
    hata("eşitlenemedi", gecici);
  }
  if (!CloseHandle(tutamak(t))) hata("kapatılamadı", gecici);
  if (zaman) zaman_koy(gecici, *zaman);
  // Hedefte açık bir tutamak varken (virüs tarayıcısı, dizinleyici, eşitleme aracı çoğu zaman kısa
  // bir an açar) MoveFileExW "erişim engellendi" ya da paylaşım ihlali verir: Windows'ta kaydeden
  // programların yaptığı gibi kısa ve sınırlı bir süre (toplam ~1,5 sn) yeniden denenir.
  DWORD bekle = 5, toplam = 0;
  for (;;) {
    if (MoveFileExW(gecici.c_str(), hedef.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    DWORD e = GetLastError();
    bool gecici_engel = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
    if (!gecici_engel || toplam >= 1500) {
      SetLastError(e);
      hata("yeniden adlandırılamadı", gecici);
    }
    Sleep(bekle);
    toplam += bekle;
    bekle = bekle * 2 > 200 ? 200 : bekle * 2;
  }
}

namespace {
// FILETIME (1601'den beri 100 ns) ile file_time_type arasında, sistem saati üzerinden
constexpr long long FILETIME_1970 = 116444736000000000LL;
fs::file_time_type zamana(const FILETIME& f) {
  long long t = (static_cast<long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime) - FILETIME_1970;
  std::chrono::sys_time<std::chrono::nanoseconds> s{std::chrono::nanoseconds(t * 100)};
  return std::chrono::file_clock::from_sys(s);
}
FILETIME filetime(fs::file_time_type z) {
  auto s = std::chrono::file_clock::to_sys(z);
  long long t = std::chrono::duration_cast<std::chrono::nanoseconds>(s.time_since_epoch()).count() / 100 + FILETIME_1970;
  return FILETIME{static_cast<DWORD>(t & 0xffffffff), static_cast<DWORD>(t >> 32)};
}
}  // namespace

void zaman_koy(const fs::path& yol, fs::file_time_type zaman) {
  HANDLE h = CreateFileW(yol.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) hata("zamanı konamadı", yol);
  FILETIME f = filetime(zaman);
  BOOL r = SetFileTime(h, nullptr, nullptr, &f);
  DWORD e = GetLastError();
  CloseHandle(h);
  if (!r) {
    SetLastError(e);
    hata("zamanı konamadı", yol);
  }
}

bool bag_kur(const fs::path& kaynak, const fs::path& hedef) {
  return CreateHardLinkW(hedef.c_str(), kaynak.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void artiksa_sil(const fs::path& yol) { DeleteFileW(yol.c_str()); }

bool klasor_yap(const fs::path& yol) {
  if (CreateDirectoryW(yol.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  hata("klasör oluşturulamadı", yol);
}

void klasor_esitle(const fs::path&) {}

namespace {
// Dosya kilidi: LockFileEx. Klasör kilitlenemez ve içinde açık tutulan bir dosya klasörün
// silinmesini engeller: klasörün kilidi, kanonik yolundan adlandırılmış bir çekirdek nesnesidir
// (adlı muteks; son tutamağıyla, süreç ölünce de, yok olur). Nesneyi ilk kuran sahibidir.
struct Kilit {
  HANDLE h = nullptr;
  bool klasor = false;
  std::wstring ad;
};

std::wstring klasor_kilidi_adi(const fs::path& klasor) {
  std::error_code ec;
  fs::path k = fs::weakly_canonical(klasor, ec);
  std::wstring w = (ec ? klasor : k).wstring();
  CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return L"Local\\kelmor-tavro-" + genis(sha256_hex(yol_metni(fs::path(w))).substr(0, 32));
}
}  // namespace

std::intptr_t kilit_ac(const fs::path& yol, bool klasor) {
  auto k = std::make_unique<Kilit>();
  k->klasor = klasor;
  if (klasor) {
    k->ad = klasor_kilidi_adi(yol);
  } else {
    k->h = CreateFileW(yol.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (k->h == INVALID_HANDLE_VALUE) hata("kilit açılamadı", yol);
  }
  return reinterpret_cast<std::intptr_t>(k.release());
}

bool kilitle(std::intptr_t t, bool bekle) {
  auto* k = reinterpret_cast<Kilit*>(t);
  if (!k->klasor) {
    OVERLAPPED o{};
    return LockFileEx(k->h, LOCKFILE_EXCLUSIVE_LOCK | (bekle ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &o);
  }
  for (;;) {
    HANDLE h = CreateMutexW(nullptr, FALSE, k->ad.c_str());
    if (!h) return false;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      k->h = h;
      return true;
    }
    CloseHandle(h);
    if (!bekle) return false;
    Sleep(100);
  }
}

void kilit_kapat(std::intptr_t t) {
  auto* k = reinterpret_cast<Kilit*>(t);
  if (k->h) CloseHandle(k->h);
  delete k;
}

}  // namespace ortak::ic

std::filesystem::file_time_type ortak::dosya_zamani(const std::filesystem::path& yol) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(yol.c_str(), GetFileExInfoStandard, &d)) ortak::ic::hata("zamanı okunamadı", yol);
  return ortak::ic::zamana(d.ftLastWriteTime);
}
