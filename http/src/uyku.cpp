/*
 * Puts one thread to sleep on a private epoll set holding the io_context's own epoll, an eventfd
 * for posted jobs, an optional listener and connection sockets. kur builds the set; bekle waits
 * and sorts ready events by their u64 tag into uyanis_, while a job event is only remembered in
 * olay_geldi_ for the next isleri_calistir. gonder may run on other threads, so m_ guards isler_;
 * the remaining state is unlocked and belongs to the sleeping thread. Without Linux epoll, kur
 * returns null and the rest are stubs.
 */
#include "uyku.hpp"

#include "ortak/c_siniri.hpp"

#if defined(__linux__) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)
#include <boost/asio/ip/tcp.hpp>

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#endif

namespace http {

#if defined(__linux__) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)

namespace {

enum : std::uint64_t { BAGLAM = 1, OLAY = 2, DINLEYICI = 3 };
// The top bit marks a connection tag, so number 5 is stored as 0x8000000000000005 and cannot
// collide with the small tags above; numbers must stay below 2^63.
constexpr std::uint64_t BAGLANTI = std::uint64_t(1) << 63;

// Bağlama kaydedilmiş bir soketi izleyen epoll, bağlamın kendisidir (/proc/self/fdinfo'daki
// "tfd:" satırları: izlenen tanımlayıcı ve düğümü)
int baglamin_epollu(boost::asio::io_context& c) {
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket s(c);
  s.open(boost::asio::ip::tcp::v4(), ec);
  struct stat st{};
  if (ec || ::fstat(s.native_handle(), &st) != 0) return -1;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  int bulunan = -1;
  char hedef[64];
  while (dirent* e = ::readdir(d)) {
    std::string yol = std::string("/proc/self/fd/") + e->d_name;
    // readlink adds no terminator; one byte is held back for it.
    ssize_t n = ::readlink(yol.c_str(), hedef, sizeof hedef - 1);
    if (n <= 0) continue;
    hedef[n] = 0;
    if (std::strcmp(hedef, "anon_inode:[eventpoll]") != 0) continue;
    std::ifstream f(std::string("/proc/self/fdinfo/") + e->d_name);
    for (std::string l; std::getline(f, l);) {
      int tfd = -1;
      unsigned long ino = 0;
      auto i = l.find("ino:");
      // The descriptor number alone is not proof: an epoll entry keeps the number it was added
      // under, even if that number now names another file. The inode, printed in hex, must match
      // too.
      if (std::sscanf(l.c_str(), "tfd: %d", &tfd) != 1 || tfd != s.native_handle() || i == std::string::npos) continue;
      if (std::sscanf(l.c_str() + i, "ino:%lx", &ino) == 1 && ino == st.st_ino) bulunan = std::atoi(e->d_name);
    }
    if (bulunan >= 0) break;
  }
  ::closedir(d);
  return bulunan;
}

}  // namespace

std::unique_ptr<Uyku> Uyku::kur(boost::asio::io_context& c) {
  int baglam = baglamin_epollu(c);
  if (baglam < 0) return nullptr;
  std::unique_ptr<Uyku> u(new Uyku);
  u->ep_ = ::epoll_create1(EPOLL_CLOEXEC);
  u->olay_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // On an early return the destructor closes whichever descriptor did open.
  if (u->ep_ < 0 || u->olay_ < 0) return nullptr;
  epoll_event b{EPOLLIN, {.u64 = BAGLAM}}, o{EPOLLIN, {.u64 = OLAY}};
  if (::epoll_ctl(u->ep_, EPOLL_CTL_ADD, baglam, &b) != 0 || ::epoll_ctl(u->ep_, EPOLL_CTL_ADD, u->olay_, &o) != 0) return nullptr;
  return u;
}

Uyku::~Uyku() {
  // The context's epoll is not closed here, since the io_context owns it.
  if (ep_ >= 0) ::close(ep_);
  if (olay_ >= 0) ::close(olay_);
}

void Uyku::gonder(std::function<void()> f) {
  bool ilk;
  {
    std::lock_guard<std::mutex> g(m_);
    // Only the job that finds the queue empty writes to the eventfd; later ones ride on that
    // wake-up until the queue is swapped out.
    ilk = isler_.empty();
    isler_.push_back(std::move(f));
  }
  if (!ilk) return;  // önceki iş uyandırdı, henüz alınmadı
  std::uint64_t bir = 1;
  [[maybe_unused]] auto n = ::write(olay_, &bir, sizeof bir);
}

// Olay, işler alınmadan önce sıfırlanır: alındıktan sonra gelen iş yeniden uyandırır
bool Uyku::isleri_calistir() {
  if (!olay_geldi_) return false;
  olay_geldi_ = false;
  std::uint64_t n;
  [[maybe_unused]] auto r = ::read(olay_, &n, sizeof n);
  {
    std::lock_guard<std::mutex> g(m_);
    // Swapping lets jobs run without the lock, so a job may itself call gonder; that new job lands
    // in the emptied isler_ and waits for the next turn.
    calisan_.swap(isler_);
  }
  for (auto& f : calisan_) ortak::c_siniri("HTTP işi", [&] { f(); });
  bool calisti = !calisan_.empty();
  calisan_.clear();
  return calisti;
}

void Uyku::izle(bool ac) {
  if (dinleyici_ < 0 || ac == izleniyor_) return;
  // EPOLLEXCLUSIVE değiştirilemez: çıkarılıp yeniden eklenir
  epoll_event e{EPOLLIN | EPOLLEXCLUSIVE, {.u64 = DINLEYICI}};
  // The flag changes only on success, so a failed add is tried again by the next bekle.
  if (::epoll_ctl(ep_, ac ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, dinleyici_, &e) == 0) izleniyor_ = ac;
}

void Uyku::dinle(int dinleyici) {
  dinleyici_ = dinleyici;
  izle(true);
}

void Uyku::dinlemeyi_birak() {
  // Must precede the reset, because izle needs the descriptor to remove it.
  izle(false);
  dinleyici_ = -1;
}

void Uyku::dinlemeyi_ertele(std::chrono::milliseconds d) {
  // dinleyici_ is kept, which is how bekle knows to add the listener back once ertele_ has passed.
  izle(false);
  ertele_ = std::chrono::steady_clock::now() + d;
}

bool Uyku::ekle(int fd, std::uint64_t no) {
  epoll_event e{EPOLLIN | EPOLLRDHUP | EPOLLET, {.u64 = BAGLANTI | no}};
  return ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &e) == 0;
}

void Uyku::cikar(int fd) {
  epoll_event e{};
  ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, &e);
}

const Uyku::Uyanis& Uyku::bekle(bool uyu) {
  int sure = uyu ? -1 : 0;
  if (dinleyici_ >= 0 && !izleniyor_) {
    // Rounded up so the sleep does not end early: 2.3 ms left gives a 3 ms timeout.
    auto kalan = std::chrono::ceil<std::chrono::milliseconds>(ertele_ - std::chrono::steady_clock::now()).count();
    if (kalan <= 0) izle(true);
    else if (uyu) sure = static_cast<int>(kalan);
  }
  epoll_event e[64];
  // If the wait fails, n is -1, the loop is skipped and the result is empty. Events beyond 64 stay
  // ready for the next call.
  int n = ::epoll_wait(ep_, e, 64, sure);
  Uyanis& u = uyanis_;
  u.dinleyici = u.baglam = false;
  u.baglantilar.clear();
  for (int i = 0; i < n; ++i) {
    std::uint64_t d = e[i].data.u64;
    if (d & BAGLANTI) u.baglantilar.emplace_back(d & ~BAGLANTI, (e[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
    u.dinleyici = u.dinleyici || d == DINLEYICI;
    u.baglam = u.baglam || d == BAGLAM;
    olay_geldi_ = olay_geldi_ || d == OLAY;
  }
  u.dinleyici = u.dinleyici && izleniyor_;
  // The same object is refilled by each call, so the reference holds this turn's events only until
  // the next bekle.
  return u;
}

#else

std::unique_ptr<Uyku> Uyku::kur(boost::asio::io_context&) { return nullptr; }
Uyku::~Uyku() = default;
void Uyku::gonder(std::function<void()>) {}
bool Uyku::isleri_calistir() { return false; }
void Uyku::izle(bool) {}
void Uyku::dinle(int) {}
void Uyku::dinlemeyi_birak() {}
void Uyku::dinlemeyi_ertele(std::chrono::milliseconds) {}
bool Uyku::ekle(int, std::uint64_t) { return false; }
void Uyku::cikar(int) {}
const Uyku::Uyanis& Uyku::bekle(bool) { return uyanis_; }

#endif

}  // namespace http
