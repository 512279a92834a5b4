/*
 * Sends requests on a timetable that ignores how fast answers come back, and turns the answers
 * into counts and latency percentiles; it can also read a process's CPU time and children from
 * /proc. acik_dongu gives each thread its own result slot, so calis runs without locks, and merges
 * the slots after the join. In calis one loop sends what is due, then sleeps in epoll until the
 * next planned instant or a socket event. A request ends in exactly one of yanitlanan, dusen,
 * baglanamayan or bitmeyen, so these four add up to gonderilen.
 */
#include "acik_istemci.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace olcum {

namespace {

using Saat = std::chrono::steady_clock;

// State of one connection, keyed by fd in calis. istekte holds from the moment a request is
// assigned, even before the connect finishes, until its answer is complete; kapanis marks an
// answered connection that only waits for the server to close it.
struct Bag {
  int fd = -1;
  bool bagli = false, istekte = false, kapanis = false;
  Saat::time_point plan;
  std::string gelen;
};

// Yanıt tamam mı: baş bittiyse ve gövde Content-Length kadarsa; kod ve bağlantının sürüp sürmediği
bool yanit_tamam(const std::string& g, bool eof, int& kod, bool& surer) {
  auto son = g.find("\r\n\r\n");
  if (son == std::string::npos) return false;
  // The slice keeps the CRLF of the last header line, so every line in it ends in CRLF and the
  // search for j below cannot miss.
  std::string_view bas(g.data(), son + 2);
  if (bas.size() < 12 || !bas.starts_with("HTTP/1.")) return false;
  kod = std::atoi(g.c_str() + 9);
  std::size_t uzunluk = 0;
  bool uzunluk_var = false;
  bool surer_11 = bas[7] == '1';
  bool ka = false, kapat = false;
  for (std::size_t i = bas.find("\r\n"); i != std::string_view::npos && i + 2 < bas.size();) {
    std::size_t j = bas.find("\r\n", i + 2);
    std::string_view l = bas.substr(i + 2, j - i - 2);
    std::string k;
    for (char c : l.substr(0, l.find(':'))) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view v = l.find(':') == std::string_view::npos ? std::string_view() : l.substr(l.find(':') + 1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    if (k == "content-length") {
      uzunluk = std::strtoull(std::string(v).c_str(), nullptr, 10);
      uzunluk_var = true;
    } else if (k == "connection") {
      std::string lv;
      for (char c : v) lv += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ka = lv.find("keep-alive") != std::string::npos;
      kapat = lv.find("close") != std::string::npos;
    }
    i = j;
  }
  surer = !kapat && (surer_11 || ka);
  std::size_t govde = g.size() - son - 4;
  if (kod == 304 || kod == 204 || kod / 100 == 1) return true;
  if (!uzunluk_var) {
    // Without a length only the close marks the end of the body, so the answer is complete at eof
    // and the connection cannot be reused.
    surer = false;
    return eof;
  }
  return govde >= uzunluk;
}

void calis(const AcikAyar& a, int no, AcikSonuc& s, std::vector<double>& gecikme, Saat::time_point bas) {
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::unordered_map<int, Bag> baglar;
  std::deque<int> bosta;
  // The total covers all threads together: with hiz 1000, sure 3 and is 4 there are 3000 requests,
  // and thread 1 takes numbers 1, 5, 9 and so on.
  const long toplam = static_cast<long>(a.hiz * a.sure);
  long k = no;  // bu iş parçacığının sıradaki istek numarası (k, k + is, …)
  int kaynak_sira = 0;
  std::vector<char> b(256 * 1024);
  // Erasing destroys the Bag, so callers must not touch their reference afterwards; fd arrives by
  // value and outlives the erase.
  auto kapat = [&](int fd) {
    ::close(fd);
    baglar.erase(fd);
  };
  auto gonder = [&](Bag& c) {
    // One send has to take the whole request; a short write returns false and the callers drop the
    // connection.
    ssize_t n = ::send(c.fd, a.istek.data(), a.istek.size(), MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(a.istek.size());
  };
  auto ac = [&](Saat::time_point plan) -> Bag* {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // IP_BIND_ADDRESS_NO_PORT leaves the choice of source port to connect, when the destination is
    // known, so binding an address does not reserve a port by itself.
    int bir = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &bir, sizeof bir);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &bir, sizeof bir);
    sockaddr_in k{};
    k.sin_family = AF_INET;
    // Rotating the last octet gives each source address its own port range: with kaynak 8 it runs
    // 1 to 8, then starts again at 1.
    k.sin_addr.s_addr = htonl((127u << 24) | (static_cast<unsigned>(a.ag) << 16) | (static_cast<unsigned>(no % 250) << 8) | (1u + static_cast<unsigned>(kaynak_sira++ % a.kaynak)));
    sockaddr_in h{};
    h.sin_family = AF_INET;
    h.sin_port = htons(a.port);
    h.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&k), sizeof k) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&h), sizeof h) != 0 && errno != EINPROGRESS)) {
      ::close(fd);
      return nullptr;
    }
    ++s.yeni_baglanti;
    Bag& c = baglar[fd];
    c.fd = fd;
    c.plan = plan;
    epoll_event e{};
    // Edge triggering reports a change once, so the read loop must drain the socket until EAGAIN.
    // The first EPOLLOUT announces the end of the connect.
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.fd = fd;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    return &c;
  };
  // Each instant is computed from the request number, not added to the previous one, so rounding
  // does not build up: at hiz 1000, request 250 is due 250 ms after bas.
  auto plan = [&](long i) { return bas + std::chrono::nanoseconds(static_cast<long long>(1e9 * static_cast<double>(i) / a.hiz)); };
  auto bitis = plan(toplam) + std::chrono::seconds(5);
  std::vector<epoll_event> ev(256);
  for (;;) {
    auto simdi = Saat::now();
    while (k < toplam && plan(k) <= simdi) {
      auto p = plan(k);
      k += a.is;
      ++s.gonderilen;
      Bag* c = nullptr;
      // bosta can hold numbers of connections that have closed since, or that now belong to a
      // newer connection; the map lookup and the two flags weed these out.
      while (a.surdur && !c && !bosta.empty()) {
        int fd = bosta.front();
        bosta.pop_front();
        auto it = baglar.find(fd);
        if (it != baglar.end() && !it->second.istekte && !it->second.kapanis) c = &it->second;
      }
      if (c) {
        c->plan = p;
        c->istekte = true;
        c->gelen.clear();
        if (!gonder(*c)) {
          ++s.dusen;
          kapat(c->fd);
        }
        continue;
      }
      // Nothing is sent here: the request goes out when EPOLLOUT shows that the connect has
      // finished.
      c = ac(p);
      if (!c) {
        ++s.baglanamayan;
        continue;
      }
      c->istekte = true;
    }
    bool bekleyen = std::any_of(baglar.begin(), baglar.end(), [](auto& x) { return x.second.istekte; });
    if (k >= toplam && (!bekleyen || simdi > bitis)) break;
    timespec z{0, 0};
    if (k < toplam) {
      // The loop above stopped because plan(k) is later than this same simdi, so the wait is
      // positive.
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(plan(k) - simdi).count();
      z.tv_sec = ns / 1000000000;
      z.tv_nsec = ns % 1000000000;
    } else {
      z.tv_nsec = 10'000'000;
    }
    int n = ::epoll_pwait2(ep, ev.data(), static_cast<int>(ev.size()), &z, nullptr);
    for (int i = 0; i < n; ++i) {
      auto it = baglar.find(ev[i].data.fd);
      if (it == baglar.end()) continue;
      Bag& c = it->second;
      if ((ev[i].events & EPOLLOUT) && !c.bagli) {
        int hata = 0;
        socklen_t l = sizeof hata;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &hata, &l);
        // A failed connect also reports writable, so SO_ERROR has to tell the two outcomes apart.
        if (hata) {
          ++s.baglanamayan;
          kapat(c.fd);
          continue;
        }
        c.bagli = true;
        if (!gonder(c)) {
          ++s.dusen;
          kapat(c.fd);
          continue;
        }
      }
      if (!(ev[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) continue;
      bool eof = false, hata = false;
      for (;;) {
        ssize_t r = ::recv(c.fd, b.data(), b.size(), 0);
        if (r > 0) {
          if (c.istekte) c.gelen.append(b.data(), static_cast<std::size_t>(r));
          continue;
        }
        if (r == 0) eof = true;
        else if (errno != EAGAIN && errno != EINTR) hata = true;
        if (r < 0 && errno == EINTR) continue;
        break;
      }
      if (c.istekte) {
        int kod = 0;
        bool surer = false;
        if (yanit_tamam(c.gelen, eof, kod, surer)) {
          c.istekte = false;
          ++s.yanitlanan;
          ++s.kodlar[kod];
          // Measured from the planned instant, so time lost by sending late is part of the
          // latency.
          gecikme.push_back(std::chrono::duration<double, std::micro>(Saat::now() - c.plan).count());
          if (a.surdur && surer && !eof && !hata) {
            bosta.push_back(c.fd);
            continue;
          }
          // yeni bağlantıda kapatmayı sunucu başlatır (TIME_WAIT onda kalır); gelmediyse beklenir
          if (eof || hata) kapat(c.fd);
          else c.kapanis = true;
          continue;
        }
        if (eof || hata) {
          ++s.dusen;
          kapat(c.fd);
        }
        continue;
      }
      if (eof || hata) kapat(c.fd);
    }
  }
  for (auto& [fd, c] : baglar) {
    if (c.istekte) ++s.bitmeyen;
    ::close(fd);
  }
  ::close(ep);
}

double yuzdelik(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  // The index is clamped to the last element: 10 samples at p 0.99 give 9. nth_element only
  // reorders v, so the same vector can be queried again for another percentile.
  std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

}  // namespace

AcikSonuc acik_dongu(const AcikAyar& a) {
  std::vector<AcikSonuc> ss(static_cast<std::size_t>(a.is));
  std::vector<std::vector<double>> gs(static_cast<std::size_t>(a.is));
  std::vector<std::thread> t;
  // The shared start lies 20 ms ahead so that the threads can be up before request 0 is due.
  auto bas = Saat::now() + std::chrono::milliseconds(20);
  for (int i = 0; i < a.is; ++i) t.emplace_back([&, i] { calis(a, i, ss[static_cast<std::size_t>(i)], gs[static_cast<std::size_t>(i)], bas); });
  for (auto& x : t) x.join();
  AcikSonuc s;
  std::vector<double> g;
  for (std::size_t i = 0; i < ss.size(); ++i) {
    s.gonderilen += ss[i].gonderilen;
    s.yanitlanan += ss[i].yanitlanan;
    s.dusen += ss[i].dusen;
    s.baglanamayan += ss[i].baglanamayan;
    s.bitmeyen += ss[i].bitmeyen;
    s.yeni_baglanti += ss[i].yeni_baglanti;
    for (auto [kod, n] : ss[i].kodlar) s.kodlar[kod] += n;
    g.insert(g.end(), gs[i].begin(), gs[i].end());
  }
  s.p50_us = yuzdelik(g, 0.5);
  s.p99_us = yuzdelik(g, 0.99);
  return s;
}

double surec_cpu_ns(pid_t pid) {
  double t = 0;
  std::string kok = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(kok.c_str());
  if (!d) return 0;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    // The first number in schedstat is the time spent on the CPU. A thread that has ended since
    // the listing cannot be read and adds nothing.
    std::ifstream f(kok + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (f >> ns) t += ns;
  }
  ::closedir(d);
  return t;
}

std::vector<pid_t> cocuklar(pid_t pid) {
  std::vector<pid_t> v;
  DIR* d = ::opendir("/proc");
  if (!d) return v;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string l;
    std::getline(f, l);
    // The process name sits in parentheses and may itself contain spaces or ')', so parsing starts
    // after the last one.
    auto p = l.rfind(')');
    if (p == std::string::npos) continue;
    char durum = 0;
    int ebeveyn = 0;
    if (std::sscanf(l.c_str() + p + 1, " %c %d", &durum, &ebeveyn) == 2 && ebeveyn == pid) v.push_back(std::atoi(e->d_name));
  }
  ::closedir(d);
  return v;
}

}  // namespace olcum
