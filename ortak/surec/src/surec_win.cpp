// Windows: CreateProcessW; standart tutamaklar NUL aygıtı, yalnız onlar miras kalır.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include <cstring>
#include <cwchar>
#include <vector>
#include <string_view>
#include <system_error>
#include <thread>

#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"

namespace ortak {

namespace {

// Takes the code from GetLastError, so no other system call should come between the failure and
// this one.
[[noreturn]] void hata(const std::string& ne) { throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), ne); }

// Closes its handle at the end of the scope. Both null and INVALID_HANDLE_VALUE count as empty,
// because CreateFileW reports failure with the latter. Code that closes the handle earlier must
// set h to null.
struct Tutamak {
  HANDLE h = nullptr;
  ~Tutamak() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

HANDLE bos_aygit(DWORD erisim) {
  // TRUE makes the handle inheritable, which a handle must be to appear in the list built by
  // baslat.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", erisim, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// Klasör içermeyen program adı PATH'te aranır (POSIX'in execvp'si gibi; CreateProcessW'ya verilen
// uygulama adı aranmaz, yalnız çalışma klasörüne göre çözülür)
std::wstring uygulama_yolu(const std::string& ad) {
  std::wstring a = genis(ad);
  // A name with a slash, backslash or colon already says where the program is and is used
  // unchanged.
  if (a.find_first_of(L"\\/:") != std::wstring::npos) return a;
  auto yol = ortam("PATH");
  if (!yol) return a;
  std::wstring y = genis(*yol);
  std::vector<wchar_t> b(MAX_PATH);
  for (;;) {
    // On success n is the length without the terminator, so it is below the buffer size. If the
    // buffer is too small, n is the size needed including the terminator, and the loop retries
    // with that. The .exe ending is added only to a name without an extension.
    DWORD n = SearchPathW(y.c_str(), a.c_str(), L".exe", static_cast<DWORD>(b.size()), b.data(), nullptr);
    if (n == 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      hata(ad);
    }
    if (n < b.size()) return std::wstring(b.data(), n);
    b.resize(n);
  }
}

// Ortamın bir kopyası, ek değişkenler aynı adlıların (büyük küçük harf ayırt edilmeden) yerine
std::wstring ortam_blogu(const EkOrtam& ek) {
  std::vector<std::wstring> ekler;
  for (const auto& [ad, deger] : ek) ekler.push_back(genis(ad + "=" + deger));
  // Compares names up to the first equals sign of the extra entry. For Path=x, i is 4: PATH=C:\bin
  // matches, while PATHEXT=.EXE does not, as its fifth character is E.
  auto ayni_ad = [](std::wstring_view d, std::wstring_view e) {
    auto i = e.find(L'=');
    return d.size() > i && d[i] == L'=' && CompareStringOrdinal(d.data(), static_cast<int>(i), e.data(), static_cast<int>(i), TRUE) == CSTR_EQUAL;
  };
  std::wstring o;
  wchar_t* kok = GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one, so each step skips a
  // string and its terminator.
  for (const wchar_t* p = kok; p && *p; p += std::wcslen(p) + 1) {
    std::wstring_view d(p);
    bool ezilir = false;
    for (const auto& e : ekler) ezilir = ezilir || ayni_ad(d, e);
    if (!ezilir) o.append(d).push_back(L'\0');
  }
  if (kok) FreeEnvironmentStringsW(kok);
  for (const auto& e : ekler) o.append(e).push_back(L'\0');
  // The second null ends the block, as in A=1, null, B=2, null, null.
  o.push_back(L'\0');
  return o;
}

// Yalnız verilen tutamakları (standart üçü ve ekler) miras bırakarak başlatır. Ekler C çalışma
// zamanının miras bloğunda 3, 4, ... numaralı tanımlayıcılardır: int sayı, sayı kadar bayrak baytı,
// sayı kadar tutamak (hizasız); 0–2 boş bırakılır (standart tutamaklardan alınır).
PROCESS_INFORMATION baslat(const std::vector<std::string>& argv, const std::filesystem::path& klasor, DWORD bayraklar,
                           HANDLE girdi, HANDLE cikti, HANDLE hata_cikti, bool gizli, const EkOrtam& ek = {},
                           const std::vector<HANDLE>& ekler = {}) {
  if (argv.empty() || argv[0].empty()) throw std::system_error(EINVAL, std::generic_category(), "boş komut");
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (gizli ? STARTF_USESHOWWINDOW : 0);
  // Takes effect only with STARTF_USESHOWWINDOW, that is when gizli is set.
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = girdi;
  si.StartupInfo.hStdOutput = cikti;
  si.StartupInfo.hStdError = hata_cikti;
  std::vector<HANDLE> liste = {girdi, cikti};
  // ayrik_baslat and tanimlayicili_baslat pass one handle for both outputs; it goes into the list
  // once.
  if (hata_cikti != cikti) liste.push_back(hata_cikti);
  std::vector<unsigned char> blok_crt;
  if (!ekler.empty()) {
    const int sayi = 3 + static_cast<int>(ekler.size());
    // One extra handle in a 64-bit build gives sayi = 4 and 4 + 4 * (1 + 8) = 40 bytes.
    blok_crt.resize(sizeof(int) + static_cast<std::size_t>(sayi) * (1 + sizeof(HANDLE)));
    std::memcpy(blok_crt.data(), &sayi, sizeof(int));
    unsigned char* bayrak = blok_crt.data() + sizeof(int);
    unsigned char* tutamak = bayrak + sayi;
    for (int i = 0; i < sayi; ++i) {
      HANDLE h = i < 3 ? INVALID_HANDLE_VALUE : ekler[static_cast<std::size_t>(i - 3)];
      bayrak[i] = i < 3 ? 0 : 0x01 | 0x08;  // FOPEN | FPIPE
      // With five entries the handles begin at byte 9, which is not aligned for a HANDLE, hence
      // memcpy instead of a typed write.
      std::memcpy(tutamak + static_cast<std::size_t>(i) * sizeof(HANDLE), &h, sizeof(HANDLE));
    }
    si.StartupInfo.cbReserved2 = static_cast<WORD>(blok_crt.size());
    si.StartupInfo.lpReserved2 = blok_crt.data();
    // aynı tutamak listede bir kez (3 ve 4 aynı uç olabilir)
    for (HANDLE h : ekler)
      if (std::find(liste.begin(), liste.end(), h) == liste.end()) liste.push_back(h);
  }
  SIZE_T boyut = 0;
  // This first call is expected to fail; it only reports the size needed in boyut.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &boyut);
  std::vector<char> tampon(boyut);
  si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(tampon.data());
  if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &boyut)) hata("öznitelik listesi");
  // The attribute keeps a pointer to liste, so the vector must stay alive and unchanged until the
  // attribute list is deleted.
  UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, liste.data(), liste.size() * sizeof(HANDLE), nullptr, nullptr);
  std::wstring uygulama = uygulama_yolu(argv[0]);
  // With no extra variables the block stays empty and a null pointer is passed below, so the child
  // takes this process's environment as it is.
  std::wstring blok = ek.empty() ? std::wstring() : ortam_blogu(ek);
  // Must be a modifiable string, because CreateProcessW may write into the command line buffer.
  std::wstring satir = genis(win_komut_satiri(argv));
  PROCESS_INFORMATION pi{};
  // Inheritance has to be TRUE for the handle list to work; the list then narrows it to the
  // handles named there.
  BOOL r = CreateProcessW(uygulama.c_str(), satir.data(), nullptr, nullptr, TRUE,
                          bayraklar | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, blok.empty() ? nullptr : blok.data(),
                          klasor.empty() ? nullptr : klasor.c_str(), &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!r) hata(argv[0]);
  return pi;
}

}  // namespace

SurecSonucu calistir(const std::vector<std::string>& argv, std::chrono::milliseconds sure) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Tutamak co, cy, ho, hy, girdi;
  if (!CreatePipe(&co.h, &cy.h, &sa, 0) || !CreatePipe(&ho.h, &hy.h, &sa, 0)) hata("pipe");
  // CreatePipe made both ends inheritable; the read ends belong to this process alone.
  SetHandleInformation(co.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ho.h, HANDLE_FLAG_INHERIT, 0);
  girdi.h = bos_aygit(GENERIC_READ);
  PROCESS_INFORMATION pi = baslat(argv, {}, CREATE_NO_WINDOW, girdi.h, cy.h, hy.h, true);
  Tutamak surec{pi.hProcess}, is{pi.hThread};
  // While this process holds a write end, ReadFile never reports the end of the pipe and the
  // reader threads would not finish. Setting h to null afterwards keeps the destructor from
  // closing it twice.
  CloseHandle(cy.h);
  cy.h = nullptr;
  CloseHandle(hy.h);
  hy.h = nullptr;
  SurecSonucu s;
  auto oku = [](HANDLE h, std::string* o) {
    char b[4096];
    DWORD n;
    while (ReadFile(h, b, sizeof b, &n, nullptr) && n > 0) o->append(b, n);
  };
  // One thread per pipe, so the child cannot stall on one full pipe while the other is being read.
  // Both write into s, so they are joined before s is used or destroyed.
  std::thread t1(oku, co.h, &s.cikti), t2(oku, ho.h, &s.hata_cikti);
  DWORD r = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(sure.count()));
  // Comes before the joins: ending the process closes its write ends, which lets the readers
  // finish.
  if (r == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
  t1.join();
  t2.join();
  if (r == WAIT_TIMEOUT) throw SureDoldu(std::to_string(sure.count() / 1000.0).substr(0, 5) + " sn içinde bitmedi");
  DWORD kod = 0;
  GetExitCodeProcess(pi.hProcess, &kod);
  // Exception codes turn negative here: 0xC0000005 becomes -1073741819.
  s.durum = static_cast<int>(kod);
  return s;
}

void ayrik_baslat(const std::vector<std::string>& argv, const std::filesystem::path& klasor, const EkOrtam& ek_ortam) {
  Tutamak girdi, cikti;
  girdi.h = bos_aygit(GENERIC_READ);
  cikti.h = bos_aygit(GENERIC_WRITE);
  // pencere yok, kendi süreç grubu: programın bitişi onu durdurmaz (134218240)
  const DWORD bayrak = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  // Program bir iş nesnesinin içindeyse (onu başlatan bir araç ya da kabuk koymuş olabilir) çocuk da
  // oraya girer ve iş kapanınca (KILL_ON_JOB_CLOSE) programla birlikte ölür: işten çıkarak başlar.
  // İşten çıkmaya izin vermeyen iş "erişim engellendi" der; o zaman işin içinde başlar.
  BOOL iste = FALSE;
  PROCESS_INFORMATION pi{};
  try {
    // A null job handle asks whether the process is in any job at all.
    bool cik = IsProcessInJob(GetCurrentProcess(), nullptr, &iste) && iste;
    pi = baslat(argv, klasor, bayrak | (cik ? CREATE_BREAKAWAY_FROM_JOB : 0), girdi.h, cikti.h, cikti.h, true, ek_ortam);
  } catch (const std::system_error& e) {
    // Only a refusal while inside a job leads to the second attempt; every other error goes on to
    // the caller.
    if (!iste || e.code().value() != ERROR_ACCESS_DENIED) throw;
    pi = baslat(argv, klasor, bayrak, girdi.h, cikti.h, cikti.h, true, ek_ortam);
  }
  // Closing these handles does not stop the child; it only gives up this process's hold on it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

long tanimlayicili_baslat(const std::vector<std::string>& argv, const std::vector<std::intptr_t>& ek) {
  Tutamak girdi, cikti;
  girdi.h = bos_aygit(GENERIC_READ);
  cikti.h = bos_aygit(GENERIC_WRITE);
  std::vector<HANDLE> ekler;
  // The values are handles stored as integers. They must already be inheritable, since nothing
  // here makes them so.
  for (auto h : ek) ekler.push_back(reinterpret_cast<HANDLE>(h));
  PROCESS_INFORMATION pi = baslat(argv, {}, 0, girdi.h, cikti.h, cikti.h, false, {}, ekler);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The handles are closed by now, so the caller receives just the process id.
  return static_cast<long>(pi.dwProcessId);
}

}  // namespace ortak
