// POSIX: ölümcül sinyallerin yakalayıcısı. Yakalayıcıda yalnız sinyal içinde güvenli çağrılar
// (open/openat, read, write, close, clock_gettime, raise) ve backtrace (kurulumda bir kez çağrılıp
// yüklenir); modüller /proc/self/maps'ten okunur (dladdr kilit alır).
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "cokme_ic.hpp"

namespace ortak::cokme {

namespace {

int klasor_fd = -1;  // günlük klasörü: kayıt o anki tavro.log'a gider (döndürülmüş olsa da)
int isaret_fd = -1;  // işaret dosyası: kaydın ilk satırı oraya da
int yedek_fd = -1;   // tanımlayıcılar bitmişse kapatılıp günlüğe yer açılır
long utc_farki = 0;  // yerel saatin UTC'den farkı (sn), kurulumda
std::atomic<int> girdi{0};

constexpr int SINYALLER[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* sinyal_adi(int s) {
  switch (s) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

// Yerel saatle "YYYY-AA-GG SS:DD:SS,mmm" (kurulumdaki UTC farkıyla; takvim hesabı elle)
void zaman(Metin& m) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long s = static_cast<long long>(ts.tv_sec) + utc_farki;
  long long gun = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  long long sn = s - gun * 86400;
  // günlerden takvim tarihi (1970-01-01'den)
  long long z = gun + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1, ay = mp < 10 ? mp + 3 : mp - 9;
  if (ay <= 2) ++y;
  m.sayi(static_cast<unsigned long>(y), 10, 4);
  m.ek("-");
  m.sayi(static_cast<unsigned long>(ay), 10, 2);
  m.ek("-");
  m.sayi(static_cast<unsigned long>(d), 10, 2);
  m.ek(" ");
  m.sayi(static_cast<unsigned long>(sn / 3600), 10, 2);
  m.ek(":");
  m.sayi(static_cast<unsigned long>(sn / 60 % 60), 10, 2);
  m.ek(":");
  m.sayi(static_cast<unsigned long>(sn % 60), 10, 2);
  m.ek(",");
  m.sayi(static_cast<unsigned long>(ts.tv_nsec / 1000000), 10, 3);
}

void hepsini_yaz(int fd, const char* b, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
}

// /proc/self/maps (sinyal içinde okunur)
char haritalar[1 << 20];
std::size_t harita_boyu = 0;

void haritalari_oku() {
  harita_boyu = 0;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    ssize_t r = ::read(fd, haritalar + harita_boyu, sizeof haritalar - harita_boyu);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    harita_boyu += static_cast<std::size_t>(r);
  }
  ::close(fd);
}

unsigned long hex_oku(const char*& p, const char* son) {
  unsigned long v = 0;
  for (; p < son; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned long>(d);
  }
  return v;
}

struct Harita {
  unsigned long bas, son, konum;
  const char* yol;
  std::size_t yol_boyu;
};

// Satır: "bas-son izin konum aygıt düğüm   yol"
bool satir_coz(const char* p, const char* son, Harita& h) {
  auto alan_atla = [&] {
    while (p < son && *p != ' ') ++p;
    while (p < son && *p == ' ') ++p;
  };
  h.bas = hex_oku(p, son);
  if (p >= son || *p != '-') return false;
  ++p;
  h.son = hex_oku(p, son);
  while (p < son && *p == ' ') ++p;
  alan_atla();  // izinler
  h.konum = hex_oku(p, son);
  while (p < son && *p == ' ') ++p;
  alan_atla();  // aygıt
  alan_atla();  // düğüm
  h.yol = p;
  h.yol_boyu = static_cast<std::size_t>(son - p);
  return true;
}

template <class F>
void her_harita(F f) {
  const char* p = haritalar;
  const char* son = haritalar + harita_boyu;
  while (p < son) {
    const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(son - p)));
    if (!e) e = son;
    Harita h{};
    if (satir_coz(p, e, h) && f(h)) return;
    p = e + 1;
  }
}

// "  #i 0xADRES modül+0xKONUM" (modülün yüklendiği yere göre: addr2line -e modül KONUM)
void iz_satiri(Metin& m, int i, void* a) {
  auto adres = reinterpret_cast<unsigned long>(a);
  m.ek("  #");
  m.sayi(static_cast<unsigned long>(i));
  m.ek(" 0x");
  m.sayi(adres, 16);
  Harita bulunan{};
  her_harita([&](const Harita& h) {
    if (adres >= h.bas && adres < h.son) {
      bulunan = h;
      return true;
    }
    return false;
  });
  if (bulunan.yol && bulunan.yol_boyu > 0 && bulunan.yol[0] == '/') {
    unsigned long taban = bulunan.bas - bulunan.konum;
    // modülün ilk (konumu 0 olan) eşlemesi yükleme yeridir
    her_harita([&](const Harita& h) {
      if (h.konum == 0 && h.yol_boyu == bulunan.yol_boyu && std::memcmp(h.yol, bulunan.yol, h.yol_boyu) == 0) {
        taban = h.bas;
        return true;
      }
      return false;
    });
    m.ek(" ");
    m.ek(bulunan.yol, bulunan.yol_boyu);
    m.ek("+0x");
    m.sayi(adres - taban, 16);
  }
  m.ek("\n");
}

Metin kayit;

void yakala(int s, siginfo_t* bilgi, void*) {
  int eski_hata = errno;
  if (girdi.exchange(1) == 0) {
    Metin& m = kayit;
    m.n = 0;
    zaman(m);
    m.ek(" CRITICAL tavro: Program çöktü: ");
    m.ek(sinyal_adi(s));
    m.ek(" (sinyal ");
    m.sayi(static_cast<unsigned long>(s));
    if (s != SIGABRT) {
      m.ek(", adres 0x");
      m.sayi(reinterpret_cast<unsigned long>(bilgi ? bilgi->si_addr : nullptr), 16);
    }
    m.ek(", süreç ");
    m.sayi(static_cast<unsigned long>(::getpid()));
    m.ek(")\n");
    std::size_t ilk_satir = m.n;
    void* adresler[64];
    int n = ::backtrace(adresler, 64);
    haritalari_oku();
    for (int i = 0; i < n; ++i) iz_satiri(m, i, adresler[i]);
    if (isaret_fd >= 0) hepsini_yaz(isaret_fd, m.b, ilk_satir);
    if (yedek_fd >= 0) ::close(yedek_fd);
    int fd = ::openat(klasor_fd, "tavro.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      hepsini_yaz(fd, m.b, m.n);
      ::close(fd);
    } else {
      hepsini_yaz(2, m.b, m.n);
    }
  }
  errno = eski_hata;
  // SA_RESETHAND: varsayılan davranış geri geldi; yakalayıcıdan dönünce sinyal (hatada komutun
  // yeniden çalışmasıyla) süreci sinyalin yapacağı gibi bitirir
  ::raise(s);
}

}  // namespace

long surec_no() { return static_cast<long>(::getpid()); }

bool kur(const std::filesystem::path& klasor, const std::filesystem::path& isaret, const std::string& ilk) {
  klasor_fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (klasor_fd < 0) return false;
  isaret_fd = ::open(isaret.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (isaret_fd >= 0) hepsini_yaz(isaret_fd, ilk.data(), ilk.size());
  yedek_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (::localtime_r(&t, &tm)) utc_farki = tm.tm_gmtoff;
  // backtrace ilk çağrıda kütüphanesini yükler (bellek ayırır): sinyalden önce bir kez
  void* b[4];
  ::backtrace(b, 4);
  // yığın taşmasında da çalışsın: ayrı sinyal yığını (ana iş parçacığı)
  static char yigin[256 * 1024];
  stack_t ss{};
  ss.ss_sp = yigin;
  ss.ss_size = sizeof yigin;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = yakala;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : SINYALLER) ::sigaction(s, &sa, nullptr);
  return true;
}

void isareti_kapat() {
  if (isaret_fd >= 0) ::close(isaret_fd);
  isaret_fd = -1;
}

}  // namespace ortak::cokme
