// Aynı veri dizininde ikinci başlatma: yerel soketle çalışan pencereye "öne gel" denir. Linux'ta
// soyut ad alanında (dosya bırakmaz, yol uzunluğu sınırı yok), başka POSIX sistemlerde veri
// dizinindeki soket dosyası. İki yön de karşı tarafın aynı kullanıcı olduğunu denetler.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "ortak/dosya.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"

#if defined(__APPLE__)
#include <sys/ucred.h>
#endif

namespace uygulama {

namespace fs = std::filesystem;

namespace {

// Both sides compare length and content exactly. The words are 7 and 6 bytes long, so they fit the
// 16-byte read buffers; a longer word would need larger ones.
constexpr std::string_view ISTEK = "goster\n", YANIT = "tamam\n";

// devir_dinle and devret must arrive at the same address for the same directory. The path is
// therefore made canonical first, so that a symbolic link or a ".." in one spelling still leads to
// the same socket.
std::optional<std::pair<sockaddr_un, socklen_t>> adres(const fs::path& veri) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::error_code ec;
  fs::path d = fs::weakly_canonical(veri, ec);
  if (ec) d = veri;
#if defined(__linux__)
  // The 13-character prefix and 32 hash digits give 45 bytes however long the path is. The user id
  // is hashed too, so two users of one directory get different names.
  std::string ad = "kelmor-tavro-" + ortak::sha256_hex(std::to_string(::getuid()) + ":" + ortak::yol_metni(d)).substr(0, 32);
  std::memcpy(a.sun_path + 1, ad.data(), ad.size());
  // In the abstract namespace every byte within the length belongs to the name, so the length must
  // stop at its last character. The leading zero byte comes from the zeroed structure.
  return std::pair{a, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + ad.size())};
#else
  std::string yol = ortak::yol_metni(d / ".tavro.soket");
  // An equal length is refused too, as the closing zero needs a byte.
  if (yol.size() >= sizeof a.sun_path) return std::nullopt;
  std::memcpy(a.sun_path, yol.data(), yol.size());
  return std::pair{a, static_cast<socklen_t>(sizeof a)};
#endif
}

// The user id comes from the kernel, not from the message; a failed query counts as a different
// user.
bool ayni_kullanici(int fd) {
#if defined(__linux__)
  ucred c{};
  socklen_t n = sizeof c;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.uid == ::getuid();
#else
  uid_t u;
  gid_t g;
  return ::getpeereid(fd, &u, &g) == 0 && u == ::getuid();
#endif
}

// False on timeout and on a poll error. True can also mean that the peer hung up, so callers still
// check what read returns.
bool bekle(int fd, short olay, int ms) {
  pollfd p{fd, olay, 0};
  return ::poll(&p, 1, ms) == 1;
}

}  // namespace

// Returns true once the socket is listening. From then on the detached thread owns it, and
// one_getir runs on that thread, not on the caller's.
bool devir_dinle(const fs::path& veri, std::function<void()> one_getir) {
  auto a = adres(veri);
  if (!a) return false;
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  ortak::miras_kapat(s);
#if !defined(__linux__)
  ::unlink(a->first.sun_path);  // dizin kilidi bizde: eski soket dosyası ölmüş bir sürecindir
#endif
  if (::bind(s, reinterpret_cast<sockaddr*>(&a->first), a->second) != 0 || ::listen(s, 8) != 0) {
    ::close(s);
    return false;
  }
  std::thread([s, f = std::move(one_getir)] {
    for (;;) {
      int c = ::accept(s, nullptr, nullptr);
      if (c < 0) {
        // An interrupted call or a client that left early is no reason to stop; any other error
        // ends the thread.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ortak::miras_kapat(c);
      char b[16];
      // Clients are served one at a time, so the two-second limit keeps a silent one from holding
      // up the next.
      ssize_t n = bekle(c, POLLIN, 2000) ? ::read(c, b, sizeof b) : -1;
      // The length test must come before the string_view, since n is -1 after a timeout or failed
      // read.
      if (ayni_kullanici(c) && n == static_cast<ssize_t>(ISTEK.size()) && std::string_view(b, n) == ISTEK) {
        try {
          f();
        } catch (...) {
        }
        (void)!::write(c, YANIT.data(), YANIT.size());
      }
      ::close(c);
    }
  }).detach();
  return true;
}

bool devret(const fs::path& veri) {
  auto a = adres(veri);
  if (!a) return false;
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  ortak::miras_kapat(s);
  bool tamam = false;
  // The order matters: the peer's user is checked before anything is sent, and the wait starts
  // only after the whole request is written.
  if (::connect(s, reinterpret_cast<sockaddr*>(&a->first), a->second) == 0 && ayni_kullanici(s) &&
      ::write(s, ISTEK.data(), ISTEK.size()) == static_cast<ssize_t>(ISTEK.size()) && bekle(s, POLLIN, 3000)) {
    char b[16];
    ssize_t n = ::read(s, b, sizeof b);
    tamam = n == static_cast<ssize_t>(YANIT.size()) && std::string_view(b, n) == YANIT;
  }
  ::close(s);
  return tamam;
}

}  // namespace uygulama
