// Tarayıcı arka ucunun POSIX ortak parçası (Linux ve macOS): soket çiftiyle protokol kanalı, tarayıcıda
// 3/4 olarak.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "ortak/surec.hpp"
#include "platform.hpp"

namespace pencere::tarayici {

namespace {

// soket: bizim uçtan yazarken kapanmış karşı uç SIGPIPE değil hata verir
#if defined(MSG_NOSIGNAL)
constexpr int GONDERME_BAYRAGI = MSG_NOSIGNAL;
#else
constexpr int GONDERME_BAYRAGI = 0;  // macOS: SO_NOSIGPIPE soketin kendisinde
#endif

void soket_cifti(int cift[2]) {
#if defined(SOCK_CLOEXEC)
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cift) != 0) throw std::system_error(errno, std::generic_category(), "socketpair");
#else
  // macOS: SOCK_CLOEXEC yok; uçlar hemen miras dışı bırakılır
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, cift) != 0) throw std::system_error(errno, std::generic_category(), "socketpair");
  int acik = 1;
  for (int i = 0; i < 2; ++i) ::fcntl(cift[i], F_SETFD, FD_CLOEXEC);
  ::setsockopt(cift[0], SOL_SOCKET, SO_NOSIGPIPE, &acik, sizeof acik);
#endif
}

}  // namespace

struct Kanal::Ic {
  int fd = -1;
  long pid = -1;
  std::mutex m;
  bool toplandi = false;
};

Kanal::Kanal(const std::vector<std::string>& argv) : ic_(std::make_unique<Ic>()) {
  int cift[2];
  soket_cifti(cift);
  try {
    // tarayıcı 3'ten okur, 4'e yazar: ikisi de aynı uç
    ic_->pid = ortak::tanimlayicili_baslat(argv, {cift[1], cift[1]});
  } catch (...) {
    ::close(cift[0]);
    ::close(cift[1]);
    throw;
  }
  ::close(cift[1]);
  ic_->fd = cift[0];
  // süreç bitince toplanır
  std::thread([ic = ic_.get(), pid = ic_->pid] {
    int st;
    while (::waitpid(static_cast<pid_t>(pid), &st, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> g(ic->m);
    ic->toplandi = true;
  }).detach();
}

Kanal::~Kanal() {
  // kanalı kapanan tarayıcı kendiliğinden çıkar (profilini düzgün kapatır); çıkmazsa sonlandırılır
  kapat();
  auto toplandi = [&] {
    std::lock_guard<std::mutex> g(ic_->m);
    return ic_->toplandi;
  };
  for (int i = 0; i < 500 && !toplandi(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!toplandi()) oldur();
  // toplayıcı iş parçacığı Ic'ye dokunur: süreç toplanana dek beklenir
  for (int i = 0; i < 500 && !toplandi(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(ic_->fd);
  if (!toplandi()) (void)ic_.release();  // toplanmayan süreç: yapı sızar, iş parçacığı ona yazabilir
}

bool Kanal::yaz(std::string_view b) {
  while (!b.empty()) {
    ssize_t n = ::send(ic_->fd, b.data(), b.size(), GONDERME_BAYRAGI);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    b.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t Kanal::oku(char* b, std::size_t n) {
  for (;;) {
    ssize_t r = ::recv(ic_->fd, b, n, 0);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return 0;
  }
}

void Kanal::kapat() { ::shutdown(ic_->fd, SHUT_RDWR); }

void Kanal::oldur() {
  std::lock_guard<std::mutex> g(ic_->m);
  if (!ic_->toplandi) ::kill(static_cast<pid_t>(ic_->pid), SIGKILL);
}

}  // namespace pencere::tarayici
