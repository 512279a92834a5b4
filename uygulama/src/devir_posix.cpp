// Aynı veri dizininde ikinci başlatma: yerel soketle çalışan pencereye "öne gel" denir. Linux'ta
// soyut ad alanında, adı klasörün kimliğinden (aygıt ve düğüm numarası: taşınan klasörün yeni
// adıyla başlatılan da pencereyi bulur; dosya bırakmaz, yol uzunluğu sınırı yok), başka POSIX
// sistemlerde veri dizinindeki soket dosyası. İki yön de karşı tarafın aynı kullanıcı olduğunu
// denetler. Dinleyen taraf hiçbir istemciyi beklemez: bağlantılar tek döngüde, engellemeden ve her
// biri kısa bir süre sınırıyla işlenir; yanıt SIGPIPE doğurmaz.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

std::optional<std::pair<sockaddr_un, socklen_t>> adres(const fs::path& veri) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
#if defined(__linux__)
  struct stat st {};
  if (::stat(veri.c_str(), &st) != 0) return std::nullopt;
  std::string kimlik = std::to_string(::getuid()) + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::string ad = "kelmor-tavro-" + ortak::sha256_hex(kimlik).substr(0, 32);
  std::memcpy(a.sun_path + 1, ad.data(), ad.size());
  return std::pair{a, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + ad.size())};
#else
  std::error_code ec;
  fs::path d = fs::weakly_canonical(veri, ec);
  if (ec) d = veri;
  std::string yol = ortak::yol_metni(d / ".tavro.soket");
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

bool bekle(int fd, short olay, int ms) {
  pollfd p{fd, olay, 0};
  return ::poll(&p, 1, ms) == 1;
}

#if !defined(MSG_NOSIGNAL)
#define MSG_NOSIGNAL 0  // macOS: SO_NOSIGPIPE soketin kendisinde (hazirla)
#endif

// Soket engellemez, başlatılan programlara geçmez, kopan karşı taraf SIGPIPE doğurmaz
void hazirla(int fd) {
  ortak::miras_kapat(fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#if defined(SO_NOSIGPIPE)
  int bir = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &bir, sizeof bir);
#endif
}

// Sessiz ya da yavaş bir istemci en çok bu kadar tutulur; aynı anda en çok EN_COK istemci
constexpr auto ISTEMCI_SURESI = std::chrono::seconds(2);
constexpr std::size_t EN_COK = 32;

struct Istemci {
  int fd;
  std::chrono::steady_clock::time_point son;
  std::string gelen;
};

// Dinleyen soketin döngüsü: yeni bağlantılar hemen kabul edilir (başka kullanıcınınki hemen
// kapanır), her istemci engellemeden okunur; süresi dolan ya da fazla gelen kapatılır.
void dinle(int s, const std::function<void()>& f) {
  std::vector<Istemci> istemciler;
  auto kapat = [&](std::size_t i) {
    ::close(istemciler[i].fd);
    istemciler.erase(istemciler.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    auto simdi = std::chrono::steady_clock::now();
    int ms = -1;  // en yakın süre sonuna dek
    for (const auto& c : istemciler) {
      long long k = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(c.son - simdi).count() + 1);
      if (ms < 0 || k < ms) ms = static_cast<int>(k);
    }
    std::vector<pollfd> p{{s, POLLIN, 0}};
    for (const auto& c : istemciler) p.push_back({c.fd, POLLIN, 0});
    if (::poll(p.data(), p.size(), ms) < 0 && errno != EINTR) return;
    simdi = std::chrono::steady_clock::now();
    // p[i + 1] istemciler[i]'nin; sondan başa, kapatılan öğe kaymayı bozmasın
    for (std::size_t i = istemciler.size(); i-- > 0;) {
      auto& c = istemciler[i];
      if (p[i + 1].revents != 0) {
        char b[16];
        ssize_t n = ::recv(c.fd, b, sizeof b, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n > 0) c.gelen.append(b, static_cast<std::size_t>(n));
        if (n > 0 && c.gelen.size() < ISTEK.size() && ISTEK.starts_with(c.gelen)) continue;
        if (c.gelen == ISTEK) {
          try {
            f();
          } catch (...) {
          }
          (void)!::send(c.fd, YANIT.data(), YANIT.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        kapat(i);
      } else if (simdi >= c.son) {
        kapat(i);
      }
    }
    if (p[0].revents & POLLIN) {
      int c = ::accept(s, nullptr, nullptr);
      if (c < 0) {
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return;
        continue;
      }
      hazirla(c);
      if (!ayni_kullanici(c)) {
        ::close(c);
        continue;
      }
      if (istemciler.size() >= EN_COK) kapat(0);  // en eskisi yer açar
      istemciler.push_back({c, simdi + ISTEMCI_SURESI, {}});
    }
  }
}

}  // namespace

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
  std::thread([s, f = std::move(one_getir)] { dinle(s, f); }).detach();
  return true;
}

bool devret(const fs::path& veri) {
  auto a = adres(veri);
  if (!a) return false;
  // engellemeyen soket: dinleyenin kuyruğu doluysa bağlanma beklemez (çağıran yeniden dener)
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  hazirla(s);
  bool tamam = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a->first), a->second) == 0 && ayni_kullanici(s) &&
      ::send(s, ISTEK.data(), ISTEK.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ISTEK.size())) {
    std::string gelen;
    char b[16];
    while (gelen.size() < YANIT.size() && bekle(s, POLLIN, 3000)) {
      ssize_t n = ::recv(s, b, sizeof b, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      gelen.append(b, static_cast<std::size_t>(n));
    }
    tamam = gelen == YANIT;
  }
  ::close(s);
  return tamam;
}

}  // namespace uygulama
