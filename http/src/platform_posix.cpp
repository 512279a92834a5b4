/*
 * Does the POSIX system work for the HTTP server: accepting connections, measuring unsent data,
 * reading the descriptor limit and opening page files. Accepted descriptors pass from ham_kabul to
 * an Asio socket in baglanti_al, and page descriptors belong to a SayfaDosyasi, which closes its
 * own. The Linux and macOS branches differ in how much they can ask the kernel.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <climits>
#include <system_error>

#include "http/sunucu.hpp"
#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"

namespace http {

void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a) {
  // TIME_WAIT'te kalmış eski bağlantılar yeniden açılışı engellemesin
  a.set_option(boost::asio::socket_base::reuse_address(true));
}

int ham_kabul(boost::asio::ip::tcp::acceptor& a, boost::asio::ip::tcp::endpoint& uc, boost::system::error_code& ec) {
  for (;;) {
    socklen_t n = static_cast<socklen_t>(uc.capacity());
#if defined(__linux__)
    // Both flags are set as part of the accept, leaving no moment in which a child started by
    // another thread could inherit the descriptor.
    int fd = ::accept4(a.native_handle(), uc.data(), &n, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
    int fd = ::accept(a.native_handle(), uc.data(), &n);
    if (fd >= 0) {
      ortak::miras_kapat(fd);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
#endif
    if (fd < 0) {
      // A signal only interrupted the call, so it is tried again; other errors go to the caller
      // through ec.
      if (errno == EINTR) continue;
      ec.assign(errno, boost::asio::error::get_system_category());
      return -1;
    }
    uc.resize(n);
    return fd;
  }
}

boost::asio::ip::tcp::socket baglanti_al(boost::asio::ip::tcp::acceptor& a, boost::asio::io_context& c,
                                         boost::asio::ip::tcp::endpoint& uc, boost::system::error_code& ec) {
  boost::asio::ip::tcp::socket s(c);
  int fd = ham_kabul(a, uc, ec);
  if (fd < 0) return s;
  s.assign(uc.protocol(), fd, ec);
  // The socket takes ownership only if assign succeeds; otherwise the descriptor must be closed
  // here or it would leak.
  if (ec) ::close(fd);
  return s;
}

std::size_t gonderim_kuyrugu(boost::asio::ip::tcp::socket& s) {
  // On systems with neither branch n stays 0, which callers read as unknown.
  int n = 0;
#if defined(__linux__)
  if (::ioctl(s.native_handle(), SIOCOUTQ, &n) != 0) return 0;
#elif defined(__APPLE__)
  socklen_t l = sizeof n;
  if (::getsockopt(s.native_handle(), SOL_SOCKET, SO_NWRITE, &n, &l) != 0) return 0;
#endif
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t tanimlayici_siniri() {
  rlimit r{};
  // An unlimited or unreadable limit becomes 1048576, a finite number that callers can calculate
  // with.
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(r.rlim_cur);
}

// Tek açış: son bölüm bağsa açılmaz, FIFO beklemez (O_NONBLOCK); açık dosya normal mi ve hâlâ kökün içinde mi
std::shared_ptr<SayfaDosyasi> SayfaDosyasi::ac(const std::filesystem::path& kanonik, const std::filesystem::path& kok) {
  int fd = ::open(kanonik.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  // Ownership is taken before the checks, so each "return nullptr" below closes the descriptor
  // through the destructor.
  std::shared_ptr<SayfaDosyasi> d(new SayfaDosyasi(fd, 0));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  d->boy_ = static_cast<std::uint64_t>(st.st_size);
#if defined(__linux__)
  char b[PATH_MAX + 1];
  std::string baglanti = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(baglanti.c_str(), b, PATH_MAX);
  if (n <= 0) return nullptr;
  std::filesystem::path gercek(std::string(b, static_cast<std::size_t>(n)));
  // The path is read back from the open descriptor, so a folder on the way swapped for a link
  // between resolving and opening is noticed. A deleted file fails as well, since Linux adds "
  // (deleted)" to the link text.
  if (gercek != kanonik || !ortak::kok_icinde(kok, gercek)) return nullptr;
#elif defined(__APPLE__)
  char b[PATH_MAX];
  if (::fcntl(fd, F_GETPATH, b) != 0) return nullptr;
  std::filesystem::path gercek(b);
  if (!ortak::kok_icinde(kok, gercek)) return nullptr;
#endif
  return d;
}

SayfaDosyasi::~SayfaDosyasi() { ::close(static_cast<int>(t_)); }

std::size_t SayfaDosyasi::oku(char* b, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(static_cast<int>(t_), b, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    // An interrupted read is repeated; other errors throw, so a return of 0 is left to mean the
    // end of the file.
    if (errno != EINTR) throw std::system_error(errno, std::system_category());
  }
}

}  // namespace http
