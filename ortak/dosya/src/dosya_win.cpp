// Windows: geniş karakterli yollar, FlushFileBuffers ve MOVEFILE_WRITE_THROUGH ile değiştirme.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "dosya_ic.hpp"
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sistem.hpp"
#include "ortak/dosya.hpp"

namespace ortak::ic {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void hata_kod(const char* ne, const fs::path& yol, DWORD e);
[[noreturn]] void hata(const char* ne, const fs::path& yol) { hata_kod(ne, yol, GetLastError()); }
HANDLE tutamak(std::intptr_t t) { return reinterpret_cast<HANDLE>(t); }
}  // namespace

// MAX_PATH'e yaklaşan yol Windows'un eski sınırını "\\?\" önekiyle aşar (önekli yol tam ve ters
// bölülü olmalıdır); bu sınır uzun yol ayarı açık olmayan her Windows'ta geçerlidir, bildirim
// dosyası (longPathAware) tek başına yetmez. Kısa yollar olduğu gibi kalır.
std::wstring sistem_yolu(const fs::path& p) {
  const std::wstring& n = p.native();
  if (n.size() < 248 || n.starts_with(L"\\\\?\\")) return n;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) return n;
  std::wstring t = a.lexically_normal().make_preferred().native();
  if (t.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + t.substr(2);
  return L"\\\\?\\" + t;
}

namespace {

// Başka bir programın kısa süre tuttuğu dosya (virüs tarayıcısı, dizinleyici, yedek ya da eşitleme
// aracı çoğu zaman kısa bir an açar): Windows'ta kaydeden programların yaptığı gibi kısa ve sınırlı
// bir süre (toplam ~1,5 sn) yeniden denenir. f başarıda true döner; başarısızlıkta hata
// GetLastError'da kalır. erisim: "erişim engellendi" de geçici sayılır (tutulan hedefe taşıma).
template <class F>
bool engel_kalkinca(F f, bool erisim) {
  DWORD bekle = 5, toplam = 0;
  for (;;) {
    if (f()) return true;
    DWORD e = GetLastError();
    bool engel = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || (erisim && e == ERROR_ACCESS_DENIED);
    if (!engel || toplam >= 1500) {
      SetLastError(e);
      return false;
    }
    Sleep(bekle);
    toplam += bekle;
    bekle = bekle * 2 > 200 ? 200 : bekle * 2;
  }
}

// Yolu Windows'un kendi sınırlarına göre açıklar: ayrılmış aygıt adı (CON, NUL, COM1...) ya da
// sonunda boşluk veya nokta olan ad; uymuyorsa boş. Sistemin kendi hatası bunları anlatmaz.
std::optional<AdKurali> ad_kurali(const fs::path& yol) {
  for (const auto& b : yol.relative_path()) {
    std::wstring a = b.native();
    if (a.empty() || a == L"." || a == L"..") continue;
    if (a.back() == L' ' || a.back() == L'.') return AdKurali::bosluk_sonu;
    std::wstring kok = a.substr(0, a.find(L'.'));
    while (!kok.empty() && kok.back() == L' ') kok.pop_back();
    for (auto& c : kok)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    static const wchar_t* ayrilmis[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    bool ayrik = false;
    for (auto* r : ayrilmis) ayrik = ayrik || kok == r;
    if (kok.size() == 4 && (kok.starts_with(L"COM") || kok.starts_with(L"LPT")) &&
        ((kok[3] >= L'1' && kok[3] <= L'9') || kok[3] == 0xB9 || kok[3] == 0xB2 || kok[3] == 0xB3))
      ayrik = true;
    if (ayrik) return AdKurali::ayrilmis;
  }
  return std::nullopt;
}

[[noreturn]] void hata_kod(const char* ne, const fs::path& yol, DWORD e) {
  throw fs::filesystem_error(ne, yol, std::error_code(static_cast<int>(e), std::system_category()));
}

// Kurala uymayan ad hiç denenmez: aygıt adı açılınca aygıtı açar (CON'dan okuma bekler), boşlukla
// biten ad sessizce kırpılıp başka bir dosyayı gösterebilir
void ad_denetle(const char* ne, const fs::path& yol) {
  if (auto k = ad_kurali(yol)) throw fs::filesystem_error(ne, yol, ad_kurali_hatasi(*k));
}
}  // namespace

bool ayni_ad(const fs::path& a, const fs::path& b) {
  return a == b || ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::FILE* dosya_ac(const fs::path& yol, const char* kip) {
  std::wstring k(kip, kip + std::char_traits<char>::length(kip));
  return _wfopen(yol.c_str(), k.c_str());
}

// C kütüphanesinin klasör okuyucusu (_wopendir) MAX_PATH'lik tamponla çalışır: uzun yolda durur
std::vector<fs::path> klasor_adlari(const fs::path& klasor) {
  std::vector<fs::path> v;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileExW(sistem_yolu(klasor / L"*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return v;
    hata("klasör okunamadı", klasor);
  }
  do {
    std::wstring ad = d.cFileName;
    if (ad != L"." && ad != L"..") v.emplace_back(std::move(ad));
  } while (FindNextFileW(h, &d));
  DWORD e = GetLastError();
  FindClose(h);
  if (e != ERROR_NO_MORE_FILES) hata_kod("klasör okunamadı", klasor, e);
  return v;
}

std::intptr_t okumaya_ac(const fs::path& yol) {
  ad_denetle("açılamadı", yol);
  HANDLE h = INVALID_HANDLE_VALUE;
  bool ok = engel_kalkinca(
      [&] {
        h = CreateFileW(sistem_yolu(yol).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return h != INVALID_HANDLE_VALUE;
      },
      false);
  if (ok) return reinterpret_cast<std::intptr_t>(h);
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
    throw fs::filesystem_error("açılamadı", yol, std::make_error_code(std::errc::no_such_file_or_directory));
  hata_kod("açılamadı", yol, e);
}

std::uintmax_t boyut(std::intptr_t t, const fs::path& yol) {
  LARGE_INTEGER b;
  if (!GetFileSizeEx(tutamak(t), &b)) hata("okunamadı", yol);
  return static_cast<std::uintmax_t>(b.QuadPart);
}

// Okuma sırasında başka bir programın bölge kilidi (LockFileEx) kilit ihlali verir: o da beklenir
std::size_t oku(std::intptr_t t, char* hedef, std::size_t n, const fs::path& yol) {
  DWORD alinan = 0, parca = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  if (!engel_kalkinca([&] { return ReadFile(tutamak(t), hedef, parca, &alinan, nullptr) != 0; }, false)) hata("okunamadı", yol);
  return alinan;
}

void basa_don(std::intptr_t t, const fs::path& yol) {
  LARGE_INTEGER sifir{};
  if (!SetFilePointerEx(tutamak(t), sifir, nullptr, FILE_BEGIN)) hata("okunamadı", yol);
}

std::FILE* ekleme_icin_ac(const fs::path& yol) { return _wfopen(yol.c_str(), L"ab"); }

unsigned belge_kipi() { return 0666; }

// İzin bitleri yok: kullanıcı profilinin altındaki veri dizini zaten yalnız sahibine açıktır.
// Paylaşımsız açılan dosya yazılırken başka bir süreçte silinemez (artık sayılmaz).
std::intptr_t yeni_dosya(const fs::path& yol, unsigned, bool kes, bool sonuna) {
  ad_denetle("açılamadı", yol);
  DWORD nasil = sonuna ? OPEN_ALWAYS : kes ? CREATE_ALWAYS : CREATE_NEW;
  HANDLE h = CreateFileW(sistem_yolu(yol).c_str(), GENERIC_WRITE, 0, nullptr, nasil, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // CREATE_NEW'ün "var" hatası çağıranın yeni adla denemesi içindir
    if (e == ERROR_FILE_EXISTS) throw fs::filesystem_error("açılamadı", yol, std::make_error_code(std::errc::file_exists));
    hata_kod("açılamadı", yol, e);
  }
  if (sonuna && !SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    hata_kod("açılamadı", yol, e);
  }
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

// Paylaşımsız açık dosya taşınamaz: önce kapatılır. Windows'ta taşıma yazarak yapılır
// (MOVEFILE_WRITE_THROUGH): ayrı bir klasör eşitlemesi yok, taşındıktan sonra uyarı da yok.
std::error_code yerine_tasi(std::intptr_t t, const fs::path& gecici, const fs::path& hedef, bool esitle,
                            const std::optional<fs::file_time_type>& zaman) {
  if (esitle && !FlushFileBuffers(tutamak(t))) {
    DWORD e = GetLastError();
    CloseHandle(tutamak(t));
    SetLastError(e);
    hata("eşitlenemedi", gecici);
  }
  if (!CloseHandle(tutamak(t))) hata("kapatılamadı", gecici);
  ad_denetle("yeniden adlandırılamadı", hedef);
  if (zaman) zaman_koy(gecici, *zaman);
  // Hedefte açık bir tutamak varken MoveFileExW "erişim engellendi" ya da paylaşım ihlali verir
  if (engel_kalkinca([&] { return MoveFileExW(sistem_yolu(gecici).c_str(), sistem_yolu(hedef).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; },
                     true))
    return {};
  DWORD e = GetLastError();
  if (e == ERROR_ACCESS_DENIED) {
    // Tutulan hedef de "erişim engellendi" verir: silme hakkıyla açılamıyorsa başka bir program
    // onu kullanıyordur, izin sorunu değildir
    HANDLE h = CreateFileW(sistem_yolu(hedef).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_SHARING_VIOLATION) e = ERROR_SHARING_VIOLATION;
    } else {
      CloseHandle(h);
    }
  }
  hata_kod("yeniden adlandırılamadı", hedef, e);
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
  HANDLE h = CreateFileW(sistem_yolu(yol).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
  return CreateHardLinkW(sistem_yolu(hedef).c_str(), sistem_yolu(kaynak).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void artiksa_sil(const fs::path& yol) { DeleteFileW(sistem_yolu(yol).c_str()); }

bool klasor_yap(const fs::path& yol) {
  if (CreateDirectoryW(yol.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  hata("klasör oluşturulamadı", yol);
}

void klasor_esitle(const fs::path&) {}

namespace {
// Dosya kilidi: LockFileEx. Klasör kilitlenemez ve içinde açık tutulan bir dosya klasörün
// silinmesini engeller: klasörün kilidi, klasörün kimliğinden (birim seri numarası ve dosya
// kimliği; okunamazsa kanonik yolundan) adlandırılmış bir çekirdek nesnesidir (adlı muteks; son
// tutamağıyla, süreç ölünce de, yok olur). Nesneyi ilk kuran sahibidir. Kimlikten adlandırılan
// kilit klasörle gider: taşınan klasör yeni adıyla da kilitlidir. Klasörün kendisi paylaşımlı
// (silinmeyi ve taşınmayı engellemeyen) bir tutamakla açık kalır: kimliği başka bir klasöre geçmez.
using Kimlik = std::pair<DWORD, ULONGLONG>;

struct Kilit {
  HANDLE h = nullptr;
  bool klasor = false;
  std::wstring ad;
  HANDLE klasor_tutamagi = INVALID_HANDLE_VALUE;
};

HANDLE klasoru_ac(const fs::path& klasor) {
  return CreateFileW(klasor.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<Kimlik> kimligi(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION b{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &b)) return std::nullopt;
  return Kimlik{b.dwVolumeSerialNumber, static_cast<ULONGLONG>(b.nFileIndexHigh) << 32 | b.nFileIndexLow};
}

std::optional<Kimlik> yolun_kimligi(const fs::path& yol) {
  HANDLE h = klasoru_ac(yol);
  auto k = kimligi(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return k;
}

std::wstring klasor_kilidi_adi(const fs::path& klasor, const std::optional<Kimlik>& kimlik) {
  std::string kaynak;
  if (kimlik) {
    kaynak = "kimlik:" + std::to_string(kimlik->first) + ":" + std::to_string(kimlik->second);
  } else {
    std::error_code ec;
    fs::path k = fs::weakly_canonical(klasor, ec);
    std::wstring w = (ec ? klasor : k).wstring();
    CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
    kaynak = yol_metni(fs::path(w));
  }
  return L"Local\\kelmor-tavro-" + genis(sha256_hex(kaynak).substr(0, 32));
}
}  // namespace

std::intptr_t kilit_ac(const fs::path& yol, bool klasor) {
  auto k = std::make_unique<Kilit>();
  k->klasor = klasor;
  if (klasor) {
    k->klasor_tutamagi = klasoru_ac(yol);
    if (k->klasor_tutamagi == INVALID_HANDLE_VALUE) hata("kilit açılamadı", yol);
    k->ad = klasor_kilidi_adi(yol, kimligi(k->klasor_tutamagi));
  } else {
    k->h = CreateFileW(yol.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (k->h == INVALID_HANDLE_VALUE) hata("kilit açılamadı", yol);
  }
  return reinterpret_cast<std::intptr_t>(k.release());
}

bool kilitle(std::intptr_t t, bool bekle, const fs::path& yol) {
  auto* k = reinterpret_cast<Kilit*>(t);
  if (!k->klasor) {
    OVERLAPPED o{};
    if (LockFileEx(k->h, LOCKFILE_EXCLUSIVE_LOCK | (bekle ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &o)) return true;
    if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return false;
    hata("kilitlenemedi", yol);
  }
  for (;;) {
    HANDLE h = CreateMutexW(nullptr, FALSE, k->ad.c_str());
    if (!h) hata("kilitlenemedi", yol);
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      k->h = h;
      return true;
    }
    CloseHandle(h);
    if (!bekle) return false;
    Sleep(100);
  }
}

bool ayni_nesne(std::intptr_t t, const fs::path& yol) {
  auto* k = reinterpret_cast<Kilit*>(t);
  auto tutulan = kimligi(k->klasor ? k->klasor_tutamagi : k->h);
  return tutulan && yolun_kimligi(yol) == tutulan;
}

void kilit_kapat(std::intptr_t t) {
  auto* k = reinterpret_cast<Kilit*>(t);
  if (k->h) CloseHandle(k->h);
  if (k->klasor_tutamagi != INVALID_HANDLE_VALUE) CloseHandle(k->klasor_tutamagi);
  delete k;
}

}  // namespace ortak::ic

void ortak::sahibine_ozel_olustur() {}
std::optional<unsigned> ortak::kullanici_umask() { return std::nullopt; }
// İzin bitleri yok: veri dizini kullanıcı profilinin altındadır
bool ortak::sahibi_ben(const std::filesystem::path&) { return true; }
bool ortak::baskasina_acik(const std::filesystem::path&) { return false; }

std::filesystem::file_time_type ortak::dosya_zamani(const std::filesystem::path& yol) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(ortak::ic::sistem_yolu(yol).c_str(), GetFileExInfoStandard, &d)) ortak::ic::hata("zamanı okunamadı", yol);
  return ortak::ic::zamana(d.ftLastWriteTime);
}
