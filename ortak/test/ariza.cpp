// Sınamaların disk arızası: sistem çağrılarının önüne konan ince katman (ariza.hpp).
#include "ariza.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A fault is active while kez is above zero, and each failure it causes lowers kez by one. once
// matters to read alone.
struct Ariza {
  int yer = -1, hata = 0, kez = 0;
  long once = 0;
  char ad_sonu[256] = {};
};

// An fd of -1 marks a free slot; okunan adds up the bytes read since the file was opened.
struct Izlenen {
  int fd = -1;
  long okunan = 0;
};

// Guards both tables below. kurulu is atomic so that calls can go straight to the system without
// locking when no fault is set.
std::mutex kilit;
std::atomic<bool> kurulu{false};
std::atomic<int> sayi{0};
// Indexed by ArizaYeri, whose values run from 0 to 3.
Ariza arizalar[4];
Izlenen izlenenler[64];

template <class F>
F gercek(const char* ad) {
  // RTLD_NEXT finds the next definition after this library; a plain lookup could return the
  // wrapper itself and recurse.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, ad));
}

bool sonekle_biter(const char* yol, const char* sonek) {
  std::size_t a = std::strlen(yol), b = std::strlen(sonek);
  // An empty suffix matches nothing, so a fault that goes by name needs a real ending.
  return b > 0 && a >= b && std::strcmp(yol + a - b, sonek) == 0;
}

// Açılan dosya bir okuma ya da kapanış arızasının adına uyuyorsa izlenir; açılış arızası hemen döner
int acilis(const char* yol, int fd_yoksa) {
  if (!kurulu.load() || !yol) return fd_yoksa;
  std::lock_guard<std::mutex> g(kilit);
  Ariza& a = arizalar[ARIZA_ACILIS];
  if (a.kez > 0 && sonekle_biter(yol, a.ad_sonu)) {
    --a.kez;
    ++sayi;
    return a.hata;
  }
  return 0;
}

// Decides at opening time: a fault set after the file was opened does not reach it. If all 64
// slots are taken, the file simply goes unwatched.
void izle(const char* yol, int fd) {
  if (!kurulu.load() || !yol || fd < 0) return;
  std::lock_guard<std::mutex> g(kilit);
  bool uyar = false;
  for (int y : {ARIZA_OKUMA, ARIZA_KAPANIS})
    uyar = uyar || (arizalar[y].kez > 0 && sonekle_biter(yol, arizalar[y].ad_sonu));
  if (!uyar) return;
  for (auto& i : izlenenler)
    if (i.fd < 0) {
      i = {fd, 0};
      return;
    }
}

// The caller must hold kilit, also while it uses the returned pointer.
Izlenen* izlenen(int fd) {
  for (auto& i : izlenenler)
    if (i.fd == fd) return &i;
  return nullptr;
}

// yol is passed apart from the real arguments because openat has it in second place. On a planned
// failure the real call is not made.
template <class F, class... A>
int ac(const char* ad, const char* yol, A... a) {
  if (int e = acilis(yol, 0)) {
    errno = e;
    return -1;
  }
  int fd = gercek<F>(ad)(a...);
  izle(yol, fd);
  return fd;
}

mode_t kip_al(int bayrak, va_list& v) {
  // The mode argument exists only with these flags, and reading an absent one is undefined.
  // O_TMPFILE shares bits with O_DIRECTORY, so the full mask is compared.
  return (bayrak & O_CREAT) || (bayrak & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(v, int)) : 0;
}

}  // namespace

extern "C" {

// yer must be a valid index. Setting a fault replaces the previous one at the same place but does
// not reset the counter; ariza_kaldir does that.
void ariza_kur(int yer, const char* ad_sonu, int hata, int kez, long once) {
  std::lock_guard<std::mutex> g(kilit);
  Ariza& a = arizalar[yer];
  a.yer = yer;
  a.hata = hata;
  a.kez = kez;
  a.once = once;
  // Copies at most 255 bytes; the last byte stays zero from the initial value, so the text is
  // always terminated.
  std::strncpy(a.ad_sonu, ad_sonu ? ad_sonu : "", sizeof a.ad_sonu - 1);
  kurulu = true;
}

void ariza_kaldir() {
  std::lock_guard<std::mutex> g(kilit);
  for (auto& a : arizalar) a = Ariza{};
  for (auto& i : izlenenler) i = Izlenen{};
  kurulu = false;
  sayi = 0;
}

int ariza_sayisi() { return sayi.load(); }

int open(const char* yol, int bayrak, ...) {
  va_list v;
  va_start(v, bayrak);
  mode_t kip = kip_al(bayrak, v);
  va_end(v);
  using F = int (*)(const char*, int, mode_t);
  return ac<F>("open", yol, yol, bayrak, kip);
}

int open64(const char* yol, int bayrak, ...) {
  va_list v;
  va_start(v, bayrak);
  mode_t kip = kip_al(bayrak, v);
  va_end(v);
  using F = int (*)(const char*, int, mode_t);
  return ac<F>("open64", yol, yol, bayrak, kip);
}

int openat(int k, const char* yol, int bayrak, ...) {
  va_list v;
  va_start(v, bayrak);
  mode_t kip = kip_al(bayrak, v);
  va_end(v);
  using F = int (*)(int, const char*, int, mode_t);
  return ac<F>("openat", yol, k, yol, bayrak, kip);
}

int openat64(int k, const char* yol, int bayrak, ...) {
  va_list v;
  va_start(v, bayrak);
  mode_t kip = kip_al(bayrak, v);
  va_end(v);
  using F = int (*)(int, const char*, int, mode_t);
  return ac<F>("openat64", yol, k, yol, bayrak, kip);
}

// C kütüphanesinin kendi açışı open'dan geçmez: açılış arızası onda da
FILE* fopen(const char* yol, const char* kip) {
  // Streams opened here are not passed to izle, so read and close faults do not apply to them.
  if (int e = acilis(yol, 0)) {
    errno = e;
    return nullptr;
  }
  return gercek<FILE* (*)(const char*, const char*)>("fopen")(yol, kip);
}

FILE* fopen64(const char* yol, const char* kip) {
  if (int e = acilis(yol, 0)) {
    errno = e;
    return nullptr;
  }
  return gercek<FILE* (*)(const char*, const char*)>("fopen64")(yol, kip);
}

ssize_t read(int fd, void* b, size_t n) {
  static auto r = gercek<ssize_t (*)(int, void*, size_t)>("read");
  if (!kurulu.load()) return r(fd, b, n);
  {
    std::lock_guard<std::mutex> g(kilit);
    Ariza& a = arizalar[ARIZA_OKUMA];
    Izlenen* i = izlenen(fd);
    // With once = 4096 and reads of 4096 bytes, the first read succeeds and the second fails. The
    // failing call consumes no data.
    if (i && a.kez > 0 && i->okunan >= a.once) {
      --a.kez;
      ++sayi;
      errno = a.hata;
      return -1;
    }
  }
  // Runs without the lock, so a read that blocks does not hold up other threads.
  ssize_t s = r(fd, b, n);
  if (s > 0) {
    std::lock_guard<std::mutex> g(kilit);
    if (Izlenen* i = izlenen(fd)) i->okunan += s;
  }
  return s;
}

int fsync(int fd) {
  static auto r = gercek<int (*)(int)>("fsync");
  if (kurulu.load()) {
    struct stat st {};
    std::lock_guard<std::mutex> g(kilit);
    Ariza& a = arizalar[ARIZA_KLASOR_ESITLEME];
    // Syncing an ordinary file passes through and does not use up kez.
    if (a.kez > 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      --a.kez;
      ++sayi;
      errno = a.hata;
      return -1;
    }
  }
  return r(fd);
}

int close(int fd) {
  static auto r = gercek<int (*)(int)>("close");
  if (!kurulu.load()) return r(fd);
  int hata = 0;
  {
    std::lock_guard<std::mutex> g(kilit);
    // The entry is cleared before the real close, because the system may give the same number to
    // another file right afterwards.
    if (Izlenen* i = izlenen(fd)) {
      *i = Izlenen{};
      Ariza& a = arizalar[ARIZA_KAPANIS];
      if (a.kez > 0) {
        --a.kez;
        ++sayi;
        hata = a.hata;
      }
    }
  }
  int s = r(fd);
  // The descriptor is really closed by now; only the reported result is changed.
  if (hata) {
    errno = hata;
    return -1;
  }
  return s;
}
}
