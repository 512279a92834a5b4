// Aynı veri dizininde ikinci başlatma (Windows): adlandırılmış boruyla çalışan programa "öne gel"
// denir. Borunun adı kullanıcının SID'inden ve klasörün kimliğinden (birim seri numarası ve dosya
// numarası: taşınan klasörün yeni adıyla başlatılan da pencereyi bulur). Boruya yalnız bu kullanıcı
// bağlanabilir (DACL), uzaktan bağlanılamaz; bağlanan da borunun sahibinin aynı kullanıcı olduğunu
// denetler. Pencere başlıkla aranmaz: aynı adlı bir Gezgin penceresi ya da tarayıcı sekmesi
// program sanılırdı. Dinleyen hiçbir istemciyi beklemez: her bağlantı kısa süre sınırıyla kendi
// iş parçacığında okunur.
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "ortak/ozet.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ISTEK = "goster\n", YANIT = "tamam\n";
constexpr DWORD SURE_MS = 3000;
constexpr int EN_COK_ISTEMCI = 16;

struct Tutamak {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Tutamak(HANDLE x) : h(x) {}
  Tutamak(const Tutamak&) = delete;
  Tutamak& operator=(const Tutamak&) = delete;
  ~Tutamak() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool gecerli() const { return h && h != INVALID_HANDLE_VALUE; }
};

// Sürecin kullanıcısının SID'i (metin)
std::optional<std::wstring> sid(HANDLE surec) {
  HANDLE t = nullptr;
  if (!OpenProcessToken(surec, TOKEN_QUERY, &t)) return std::nullopt;
  Tutamak belirtec(t);
  DWORD n = 0;
  GetTokenInformation(t, TokenUser, nullptr, 0, &n);
  std::string b(n, '\0');
  if (n == 0 || !GetTokenInformation(t, TokenUser, b.data(), n, &n)) return std::nullopt;
  wchar_t* m = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(b.data())->User.Sid, &m)) return std::nullopt;
  std::wstring s(m);
  LocalFree(m);
  return s;
}

std::optional<std::wstring> surecin_sid(DWORD pid) {
  Tutamak s(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!s.gecerli()) return std::nullopt;
  return sid(s.h);
}

std::optional<std::wstring> boru_adi(const fs::path& veri, const std::wstring& kullanici) {
  Tutamak k(CreateFileW(veri.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION b{};
  if (!k.gecerli() || !GetFileInformationByHandle(k.h, &b)) return std::nullopt;
  std::string kimlik;
  for (wchar_t c : kullanici) kimlik.push_back(static_cast<char>(c));  // SID metni ASCII
  kimlik += ":" + std::to_string(b.dwVolumeSerialNumber) + ":" +
            std::to_string(static_cast<ULONGLONG>(b.nFileIndexHigh) << 32 | b.nFileIndexLow);
  return ortak::genis("\\\\.\\pipe\\kelmor-tavro-" + ortak::sha256_hex(kimlik).substr(0, 32));
}

// Örtüşmeli okuma/yazma, süre sınırıyla; süre dolarsa iptal edilir
bool aktar(HANDLE h, bool yaz, char* b, DWORD n, DWORD& aktarilan) {
  Tutamak olay(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!olay.gecerli()) return false;
  OVERLAPPED o{};
  o.hEvent = olay.h;
  BOOL t = yaz ? WriteFile(h, b, n, nullptr, &o) : ReadFile(h, b, n, nullptr, &o);
  if (!t && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(olay.h, SURE_MS) != WAIT_OBJECT_0) {
    CancelIoEx(h, &o);
    GetOverlappedResult(h, &o, &aktarilan, TRUE);
    return false;
  }
  return GetOverlappedResult(h, &o, &aktarilan, FALSE) != 0;
}

bool satir_oku(HANDLE h, std::string_view beklenen) {
  std::string gelen;
  char b[16];
  while (gelen.size() < beklenen.size()) {
    DWORD n = 0;
    if (!aktar(h, false, b, sizeof b, n) || n == 0) return false;
    gelen.append(b, n);
  }
  return gelen == beklenen;
}

bool satir_yaz(HANDLE h, std::string_view s) {
  DWORD n = 0;
  std::string b(s);
  return aktar(h, true, b.data(), static_cast<DWORD>(b.size()), n) && n == b.size();
}

std::atomic<int> istemci_sayisi{0};

void istemciyi_isle(HANDLE boru, const std::function<void()>& one_getir) {
  Tutamak b(boru);
  if (satir_oku(b.h, ISTEK)) {
    one_getir();
    satir_yaz(b.h, YANIT);
    FlushFileBuffers(b.h);
  }
  DisconnectNamedPipe(b.h);
}

void dinle(const std::wstring& ad, PSECURITY_DESCRIPTOR sd, const std::function<void()>* one_getir, HANDLE ilk) {
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE h = ilk;
  for (;;) {
    if (h == INVALID_HANDLE_VALUE) {
      h = CreateNamedPipeW(ad.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
                           64, 64, 0, &sa);
      if (h == INVALID_HANDLE_VALUE) {
        Sleep(100);
        continue;
      }
    }
    Tutamak olay(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED o{};
    o.hEvent = olay.h;
    bool bagli = ConnectNamedPipe(h, &o) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!bagli && GetLastError() == ERROR_IO_PENDING) {
      DWORD n = 0;
      bagli = GetOverlappedResult(h, &o, &n, TRUE) != 0;
    }
    if (!bagli || istemci_sayisi.load() >= EN_COK_ISTEMCI) {
      DisconnectNamedPipe(h);
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      continue;
    }
    ++istemci_sayisi;
    std::thread([h, one_getir] {
      istemciyi_isle(h, *one_getir);
      --istemci_sayisi;
    }).detach();
    h = INVALID_HANDLE_VALUE;
  }
}

}  // namespace

bool devir_dinle(const fs::path& veri, std::function<void()> one_getir) {
  auto ben = sid(GetCurrentProcess());
  if (!ben) return false;
  auto ad = boru_adi(veri, *ben);
  if (!ad) return false;
  // yalnız bu kullanıcı (ve sistem): başka bir kullanıcının süreci boruya bağlanamaz
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring sddl = L"D:P(A;;GA;;;" + *ben + L")(A;;GA;;;SY)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  // ilk örnek: aynı adı önceden açmış bir boru varsa (başka bir süreç) dinlenmez
  HANDLE ilk = CreateNamedPipeW(ad->c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 64, 64, 0, &sa);
  if (ilk == INVALID_HANDLE_VALUE) {
    LocalFree(sd);
    return false;
  }
  // güvenlik tanımı ve geri çağrı dinleyicinin ömrünce (programın sonuna dek) yaşar
  auto* f = new std::function<void()>(std::move(one_getir));
  std::thread([ad = *ad, sd, f, ilk] { dinle(ad, sd, f, ilk); }).detach();
  return true;
}

bool devret(const fs::path& veri) {
  auto ben = sid(GetCurrentProcess());
  if (!ben) return false;
  auto ad = boru_adi(veri, *ben);
  if (!ad) return false;
  // kullanıcının az önce başlattığı süreç öne gelme hakkını açık pencereye bırakır
  AllowSetForegroundWindow(ASFW_ANY);
  Tutamak b(CreateFileW(ad->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!b.gecerli()) {
    // bütün örnekler meşgulse kısa bir bekleme; çağıran yeniden dener
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(ad->c_str(), 200);
    return false;
  }
  ULONG sahip = 0;
  if (!GetNamedPipeServerProcessId(b.h, &sahip) || surecin_sid(sahip) != ben) return false;
  return satir_yaz(b.h, ISTEK) && satir_oku(b.h, YANIT);
}

}  // namespace uygulama
