// Tarayıcı arka ucunun Windows parçaları: Edge'in (yoksa Chrome'un) yeri, miras tutamaklı boru
// kanalı (C çalışma zamanında 3/4), ortak öğe diyalogları.
#include <windows.h>
#include <shobjidl.h>

#include <mutex>
#include <system_error>

#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "platform.hpp"

namespace pencere::tarayici {

namespace fs = std::filesystem;

namespace {

// App Paths kaydındaki programın yolu (önce kullanıcının, sonra makinenin)
fs::path uygulama_yolu(const wchar_t* program) {
  std::wstring anahtar = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program;
  for (HKEY kok : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t b[MAX_PATH * 2];
    // Size in bytes, not characters; the call overwrites it, so each root starts with a fresh
    // value.
    DWORD boy = sizeof b;
    // The null value name reads the key's default value. A path too long for the buffer counts as
    // a failure and the next root is tried.
    if (RegGetValueW(kok, anahtar.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, b, &boy) == ERROR_SUCCESS) {
      fs::path p(b);
      std::error_code ec;
      // An entry can outlive the program it points to, so the file must exist; the error_code
      // overload keeps a failed check from throwing.
      if (fs::is_regular_file(p, ec)) return p;
    }
  }
  return {};
}

}  // namespace

fs::path bul() {
  // The override is returned without checking that the file exists.
  if (auto v = ortak::gelistirme_ortami("TAVRO_TARAYICI")) return ortak::utf8_yol(*v);
  if (auto p = uygulama_yolu(L"msedge.exe"); !p.empty()) return p;
  // olağan kurulum klasörleri
  for (const char* kok : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto k = ortak::ortam_dolu(kok);
    if (!k) continue;
    // Both browsers are tried under one root before the next root, so Chrome in ProgramFiles is
    // chosen over Edge in LOCALAPPDATA.
    for (const char* alt : {"Microsoft/Edge/Application/msedge.exe", "Google/Chrome/Application/chrome.exe"}) {
      fs::path p = ortak::utf8_yol(*k) / ortak::utf8_yol(alt);
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return p;
    }
  }
  return uygulama_yolu(L"chrome.exe");
}

std::string bulunamadi_metni() {
  return "Pencereyi gösterecek Microsoft Edge bulunamadı. Microsoft Edge'i (microsoft.com/edge) ya da Google Chrome'u kurun.";
}

std::vector<std::string> ek_argumanlar() { return {}; }

struct Kanal::Ic {
  // A null handle means closed; m guards closing and clearing them.
  HANDLE yaz = nullptr, oku = nullptr;
  long pid = 0;
  std::mutex m;
};

Kanal::Kanal(const std::vector<std::string>& argv) : ic_(std::make_unique<Ic>()) {
  // iki boru: tarayıcı 3'ten okur (bizim yazdığımız), 4'e yazar (bizim okuduğumuz); yalnız onun uçları miras
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE onun_oku = nullptr, onun_yaz = nullptr;
  if (!CreatePipe(&onun_oku, &ic_->yaz, &sa, 0)) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreatePipe");
  if (!CreatePipe(&ic_->oku, &onun_yaz, &sa, 0)) {
    // Saved first, because CloseHandle may overwrite the last error.
    auto e = GetLastError();
    CloseHandle(onun_oku);
    CloseHandle(ic_->yaz);
    throw std::system_error(static_cast<int>(e), std::system_category(), "CreatePipe");
  }
  // sa made all four ends inheritable. If the browser inherited our write end, closing ours would
  // never give it end of file.
  SetHandleInformation(ic_->yaz, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ic_->oku, HANDLE_FLAG_INHERIT, 0);
  try {
    ic_->pid = ortak::tanimlayicili_baslat(argv, {reinterpret_cast<std::intptr_t>(onun_oku), reinterpret_cast<std::intptr_t>(onun_yaz)});
  } catch (...) {
    for (HANDLE h : {onun_oku, onun_yaz, ic_->yaz, ic_->oku}) CloseHandle(h);
    throw;
  }
  // The browser has its own copies now. Keeping onun_yaz open here would leave oku() waiting after
  // the browser exits.
  CloseHandle(onun_oku);
  CloseHandle(onun_yaz);
}

Kanal::~Kanal() {
  // Must run before the lock below: kapat() takes the same non-recursive mutex.
  kapat();
  std::lock_guard<std::mutex> g(ic_->m);
  if (ic_->oku) CloseHandle(ic_->oku);
  ic_->oku = nullptr;
}

bool Kanal::yaz(std::string_view b) {
  while (!b.empty()) {
    DWORD n = 0;
    HANDLE h;
    {
      // The lock covers only the copy, so a WriteFile blocked on a full pipe does not hold the
      // mutex.
      std::lock_guard<std::mutex> g(ic_->m);
      h = ic_->yaz;
    }
    // At most 1 MiB per call, which keeps the size within DWORD; 2.5 MiB takes at least three
    // rounds.
    if (!h || !WriteFile(h, b.data(), static_cast<DWORD>(std::min<std::size_t>(b.size(), 1 << 20)), &n, nullptr)) return false;
    b.remove_prefix(n);
  }
  return true;
}

std::size_t Kanal::oku(char* b, std::size_t n) {
  DWORD r = 0;
  // Failure, including a broken or cancelled pipe, is reported as 0, like end of stream.
  if (!ReadFile(ic_->oku, b, static_cast<DWORD>(n), &r, nullptr)) return 0;
  return r;
}

// Yazma ucu kapanınca tarayıcı çıkar, okuma ucu onunla kapanır; bekleyen okuma da iptal edilir
void Kanal::kapat() {
  std::lock_guard<std::mutex> g(ic_->m);
  if (ic_->yaz) CloseHandle(ic_->yaz);
  // Clearing it makes later yaz() calls return false and a repeated kapat() harmless.
  ic_->yaz = nullptr;
  if (ic_->oku) CancelIoEx(ic_->oku, nullptr);
}

void Kanal::oldur() {
  if (HANDLE s = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(ic_->pid))) {
    TerminateProcess(s, 1);
    CloseHandle(s);
  }
}

// Ortak öğe diyalogları (IFileSaveDialog/IFileOpenDialog), Unicode yollarla
boost::json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet) {
  HRESULT ilk = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct Bitir {
    bool b;
    ~Bitir() {
      // Only a successful CoInitializeEx, S_FALSE included, needs a matching uninitialize. The
      // destructor also covers the throw below.
      if (b) CoUninitialize();
    }
  } bitir{SUCCEEDED(ilk)};
  IFileDialog* d = nullptr;
  HRESULT r = CoCreateInstance(kaydet ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                               kaydet ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(&d));
  if (FAILED(r)) throw std::system_error(static_cast<int>(r), std::system_category(), "Dosya diyaloğu açılamadı");
  std::vector<std::wstring> adlar, kaliplar;
  for (const auto& t : a.turler) {
    auto ac = t.rfind('('), kapa = t.rfind(')');
    adlar.push_back(ortak::genis(t));
    // "PDF (*.pdf)" has ac = 4 and kapa = 10, giving substr(5, 5) = "*.pdf"; without an opening
    // parenthesis the pattern is "*.*".
    kaliplar.push_back(ortak::genis(ac != std::string::npos && kapa > ac ? t.substr(ac + 1, kapa - ac - 1) : "*.*"));
  }
  std::vector<COMDLG_FILTERSPEC> turler;
  // The specs hold bare pointers, so this waits until both vectors have stopped growing;
  // reallocation could move the strings.
  for (std::size_t i = 0; i < adlar.size(); ++i) turler.push_back({adlar[i].c_str(), kaliplar[i].c_str()});
  if (!turler.empty()) d->SetFileTypes(static_cast<UINT>(turler.size()), turler.data());
  if (kaydet) d->SetOptions(FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
  if (kaydet && !a.onerilen_ad.empty()) d->SetFileName(ortak::genis(a.onerilen_ad).c_str());
  if (!a.baslangic_klasoru.empty()) {
    IShellItem* k = nullptr;
    // If the folder cannot be resolved, the dialog still opens, without a set folder.
    if (SUCCEEDED(SHCreateItemFromParsingName(ortak::genis(a.baslangic_klasoru).c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&k)))) {
      d->SetFolder(k);
      k->Release();
    }
  }
  // Stays JSON null if the user cancels or no path can be obtained.
  boost::json::value sonuc;
  if (SUCCEEDED(d->Show(nullptr))) {
    IShellItem* s = nullptr;
    if (SUCCEEDED(d->GetResult(&s))) {
      PWSTR yol = nullptr;
      if (SUCCEEDED(s->GetDisplayName(SIGDN_FILESYSPATH, &yol))) {
        sonuc = boost::json::string(ortak::yol_metni(fs::path(yol)));
        // GetDisplayName allocates the string and leaves freeing it to the caller.
        CoTaskMemFree(yol);
      }
      s->Release();
    }
  }
  d->Release();
  return sonuc;
}

}  // namespace pencere::tarayici
