// LAN ölçümü (127.0.0.1): /api/durum için saniyede istek (304 ve 1 MB'lık 200), bağlantı başına
// bir istek, 64 istemci, aynı baytları aynı başlıklarla sunan nginx'e karşı, sıralı üç tur (wrk kendi
// işlemci sınırında: bu satırlar istemciyi ölçer); sunucunun kendi işlemci süresi, gecikmesi, sistem
// çağrıları ve yanıtsız kapanan istekleri sabit hızlı açık döngülü istemciyle (acik_istemci); 20 MB durumda
// durum_kirpik süresi gzip -9'a karşı; 500 boşta bağlantı varken normal istemcinin p99 gecikmesi;
// durum sürekli itilip yeniden kurulurken (ve kurulmazken) /api/giris'in p99 gecikmesi; 20 MB durum iki
// saniyede bir itilirken 64 yoklayanın 304 ve /api/kullanicilar p99'u ve sunucu sürecinin en yüksek
// belleği (kendi sürecinde); yarım baş tutan 8 ve 64 adres varken yarım saniyede bir yoklayan telefonun
// yanıt alan isteklerinin yüzdesi.
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <map>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>

#include "acik_istemci.hpp"
#include "../lan/test/lan_yardimci.hpp"
#include "../test/surec.hpp"
#include "../test/yardimci.hpp"
#include "../test/ag.hpp"
#include "lan/lan.hpp"
#include "../lan/src/yanit.hpp"
#include "ortak/base64.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"

namespace fs = std::filesystem;
namespace json = boost::json;
using Saat = std::chrono::steady_clock;

namespace {

double wrk_rps(unsigned short port, const std::vector<std::string>& basliklar, int sure) {
  // 64 connections on 4 threads. "Connection: close" ends the connection after each answer, so the
  // rate includes a new TCP connection per request.
  std::vector<std::string> a = {"wrk", "-t4", "-c64", "-d" + std::to_string(sure) + "s", "-H", "Connection: close"};
  for (auto& b : basliklar) a.insert(a.end(), {"-H", b});
  a.push_back("http://127.0.0.1:" + std::to_string(port) + "/api/durum");
  test::Surec s(a);
  // The 30 extra seconds leave wrk time to start and to print its summary after the run itself.
  s.bekle(std::chrono::seconds(sure + 30));
  auto i = s.cikti().find("Requests/sec:");
  if (i == std::string::npos) {
    std::fprintf(stderr, "%s\n", s.cikti().c_str());
    return 0;
  }
  if (s.cikti().find("Non-2xx") != std::string::npos) std::fprintf(stderr, "uyarı: 2xx/3xx dışı yanıtlar\n%s\n", s.cikti().c_str());
  // The number follows the 13 characters of "Requests/sec:"; stod skips the blanks in front of it.
  return std::stod(s.cikti().substr(i + 13));
}

// Port 0 makes the kernel choose a free port. The acceptor gives it up on return, so nginx can
// bind it afterwards.
unsigned short bos_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

std::string buyuk_durum(std::size_t hedef) {
  // The seed is fixed, so two runs of the benchmark measure the same state text.
  std::mt19937 r(9);
  json::object d;
  const char* kisa[] = {"downtimeLog", "qualityLog", "events", "stockLog", "inspections", "history"};
  for (const char* k : kisa) {
    json::array a;
    for (int i = 0; i < 2000; ++i) a.push_back(json::object{{"id", i}, {"t", 1714740000 + i}, {"not", "kayıt " + std::to_string(r() % 100000)}});
    d[k] = std::move(a);
  }
  json::array projeler;
  // The six lists are serialised once to learn their size. From here on boy grows by the length of
  // each new project plus 2 for the separator, so the whole text is not written out again for each
  // of them. The result lands near hedef, not exactly on it.
  std::string m = ortak::json_metni(d);
  std::size_t boy = m.size();
  for (int i = 0; boy < hedef; ++i) {
    json::object p{{"kod", "P-" + std::to_string(i)}, {"ad", "Flanş ve şaft montajı " + std::to_string(r() % 1000)},
                   {"musteri", "Çelik Makina AŞ"}, {"parcalar", json::array{"gövde", "kapak", std::to_string(r() % 1000)}},
                   {"adet", static_cast<int>(r() % 500)}};
    boy += ortak::json_metni(p).size() + 2;
    projeler.push_back(std::move(p));
  }
  d["projects"] = std::move(projeler);
  d["daily"] = json::array{1, 2, 3, 4, 5};
  d["_rng"] = 12345;
  return ortak::json_metni(d);
}

double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}


// alan includes the colon, as in "VmHWM:". The value is in kB, and 0 means that the field was not
// found.
long durum_kb(const char* alan) {
  std::ifstream f("/proc/self/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind(alan, 0) == 0) return std::stol(l.substr(std::strlen(alan)));
  return 0;
}

// Takes the value at index n * p after sorting: for 200 values and 0.99 that is index 198, with
// one larger value above it. The cap keeps p = 1 inside the vector, and an empty list gives 0.
double yuzdelik(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// Sunucu kendi sürecinde: 20 MB durum iki saniyede bir itilir. Önce "port P JETON" yazar, sonra
// standart girdiden "basla" bekler, süre dolunca "rss MB" (en yüksek bellek) yazar.
int itme_sunucusu(int sure) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<head>");
  json::array kul = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  std::string yirmi = buyuk_durum(20'000'000);
  lan::LanSunucu s(k / "arayuz", yirmi, ortak::json_metni(kul));
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  // The parsed JSON is a temporary that ends with this statement, so the token is copied into a
  // string of its own.
  std::string jeton(json::parse(test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
  // ölçümün kendi durum üretimi sayılmasın: boşalanı geri ver, en yüksek bellek sayacını sıfırla
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  std::fprintf(stderr, "itme öncesi bellek %.0f MB\n", static_cast<double>(durum_kb("VmRSS:")) / 1024);
  std::printf("port %d %s\n", port, jeton.c_str());
  // stdout is a pipe here and so fully buffered. Without the flush the parent would wait for the
  // port line in vain.
  std::fflush(stdout);
  std::string l;
  // The pushes begin after the parent's line, so its pollers are there from the first pushes on.
  std::getline(std::cin, l);
  auto bas = Saat::now();
  for (int i = 0; Saat::now() - bas < std::chrono::seconds(sure); ++i) {
    auto t0 = Saat::now();
    // One to seven trailing spaces make the text differ from the previous push while the JSON
    // value stays the same. An identical text might count as no change and build nothing.
    s.durum_guncelle(yirmi + std::string(static_cast<std::size_t>(1 + i % 7), ' '), std::nullopt);
    // The two seconds run from the start of the push, so the time it takes does not stretch the
    // rhythm. A push longer than that is followed by the next one at once.
    std::this_thread::sleep_until(t0 + std::chrono::seconds(2));
  }
  std::printf("rss %.1f\n", static_cast<double>(durum_kb("VmHWM:")) / 1024);
  std::fflush(stdout);
  s.durdur();
  return 0;
}

// 64 yoklayan çeyrek saniyede bir /api/durum (elindeki etiketle) ve /api/kullanicilar ister
struct ItmeSonucu {
  double p99 = 0, rss = 0;
  // istek counts the attempts, tam the 200 answers to the state request, and hata the other
  // outcomes: unexpected codes and failed connections.
  long istek = 0, tam = 0, hata = 0;
};
ItmeSonucu itme_olcumu(int sure) {
  ItmeSonucu r;
  // Starts this program again in its "--itme" mode, so the server's memory is measured apart from
  // the 64 polling threads here.
  test::Surec c({"/proc/self/exe", "--itme", std::to_string(sure)}, {}, -1, true);
  auto ilk = c.satir(std::chrono::seconds(60));
  char jb[64] = {0};
  int port = 0;
  // %63s leaves room for the closing null byte in the 64 bytes of jb. A missing line or one of
  // another form ends the run.
  if (!ilk || std::sscanf(ilk->c_str(), "port %d %63s", &port, jb) != 2) {
    std::fprintf(stderr, "itme sunucusu açılamadı\n");
    std::exit(1);
  }
  std::string jeton = jb;
  auto p = static_cast<unsigned short>(port);
  std::atomic<bool> dur{false};
  // Guards gecikme, which the threads fill once at their end. During the run each keeps its own
  // list in yerel, so waiting for this lock does not disturb the timings.
  std::mutex m;
  std::vector<double> gecikme;
  std::atomic<long> istek{0}, tam{0}, hata{0};
  std::vector<std::thread> t;
  c.girdi("basla");
  for (int i = 0; i < 64; ++i)
    t.emplace_back([&, i] {
      std::string etiket, kaynak = "127.0.4." + std::to_string(1 + i);
      std::vector<double> yerel;
      for (int n = 0; !dur; ++n) {
        auto t0 = Saat::now();
        try {
          if (n % 2 == 0) {
            std::vector<std::string> b = {"Authorization: Bearer " + jeton};
            if (!etiket.empty()) b.push_back("If-None-Match: " + etiket);
            auto y = test::istek(p, "GET", "/api/durum", "", b, kaynak);
            double ms = std::chrono::duration<double, std::milli>(Saat::now() - t0).count();
            // For the state request just the 304 answers enter the latencies. A 200 brings a new
            // snapshot: its tag is kept for the next request and it is counted in tam, because the
            // transfer of a full body would be another measurement.
            if (y.kod == 304) yerel.push_back(ms);
            else if (y.kod == 200) {
              etiket = y.baslik("ETag");
              ++tam;
            } else ++hata;
          } else {
            auto y = test::istek(p, "GET", "/api/kullanicilar", "", {}, kaynak);
            // The timing is kept whatever the status code is; a code other than 200 is counted as
            // an error as well.
            yerel.push_back(std::chrono::duration<double, std::milli>(Saat::now() - t0).count());
            if (y.kod != 200) ++hata;
          }
        } catch (...) {
          ++hata;
        }
        ++istek;
        // Paced from the start of the request. A slow answer shortens the pause, and one that took
        // over 250 ms is followed by the next request straight away.
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(250));
      }
      std::lock_guard<std::mutex> g(m);
      gecikme.insert(gecikme.end(), yerel.begin(), yerel.end());
    });
  // The "rss" line arrives when the child has finished pushing, and it is what ends the polling.
  // The limit is the run time plus 60 seconds.
  auto son = c.satir(std::chrono::seconds(sure + 60));
  dur = true;
  for (auto& x : t) x.join();
  c.bekle(std::chrono::seconds(30));
  if (!son || std::sscanf(son->c_str(), "rss %lf", &r.rss) != 1) std::fprintf(stderr, "itme sunucusu bellek söylemedi\n");
  r.p99 = yuzdelik(gecikme, 0.99);
  r.istek = istek;
  r.tam = tam;
  r.hata = hata;
  return r;
}

// Yarım baş tutan adresler: her biri 40 bağlantı açar, başın birkaç baytını gönderip saniyede bir bayt
// ekler; kapatılan bağlantı hemen yeniden açılır. Telefon yarım saniyede bir /api/durum yoklar.
struct YavasBas : std::enable_shared_from_this<YavasBas> {
  YavasBas(boost::asio::io_context& io, std::string kaynak, unsigned short port, std::atomic<bool>& dur)
      : io(io), s(io), z(io), kaynak(std::move(kaynak)), port(port), dur(dur) {}
  boost::asio::io_context& io;
  boost::asio::ip::tcp::socket s;
  boost::asio::steady_timer z;
  std::string kaynak;
  unsigned short port;
  std::atomic<bool>& dur;
  // There is no blank line at the end, so the head stays unfinished whatever is sent. It is 4051
  // bytes long: after the first 20, one byte a second would take over an hour, far beyond a
  // measurement.
  std::string bas = "GET /api/durum HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Yavas: " + std::string(4000, 'a');
  std::size_t gonderilen = 0;
  char c;
  void ac() {
    if (dur) return;
    boost::system::error_code ec;
    // Closing cancels what is still pending on the old socket. The error is ignored, because on
    // the first call there is no open socket yet.
    s.close(ec);
    s = boost::asio::ip::tcp::socket(io);
    s.open(boost::asio::ip::tcp::v4(), ec);
    // Binding the source address before connecting is what makes the 40 connections of one group
    // appear to come from one device.
    s.bind({boost::asio::ip::make_address(kaynak), 0}, ec);
    gonderilen = 0;
    s.async_connect({boost::asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](boost::system::error_code ec) {
      // A refused connection is tried again after 50 ms; trying at once could keep the single io
      // thread busy with failures.
      if (ec) return self->sonra_ac();
      self->oku();
      self->damla(20);
    });
  }
  void sonra_ac() {
    z.expires_after(std::chrono::milliseconds(50));
    z.async_wait([self = shared_from_this()](boost::system::error_code) { self->ac(); });
  }
  // sunucu kapatınca yeniden
  void oku() {
    // The bytes themselves are of no interest and are dropped. The read is there because it fails
    // as soon as the server closes, which is the signal to reconnect.
    s.async_read_some(boost::asio::buffer(&c, 1), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec) return self->ac();
      self->oku();
    });
  }
  void damla(std::size_t n) {
    if (dur || gonderilen >= bas.size()) return;
    // The first call asks for 20 bytes and later ones for 1; the minimum keeps the range inside
    // bas.
    n = std::min(n, bas.size() - gonderilen);
    boost::asio::async_write(s, boost::asio::buffer(bas.data() + gonderilen, n), [self = shared_from_this(), n](boost::system::error_code ec, std::size_t) {
      if (ec) return;
      self->gonderilen += n;
      self->z.expires_after(std::chrono::seconds(1));
      self->z.async_wait([self](boost::system::error_code e) {
        // A cancelled wait reports an error, and the drip ends there instead of writing to a
        // connection that has been replaced.
        if (!e) self->damla(1);
      });
    });
  }
};

double yavas_bas_olcumu(lan::LanSunucu& s, unsigned short port, const std::string& jeton, int adres, int sure) {
  boost::asio::io_context io;
  std::atomic<bool> dur{false};
  std::vector<std::shared_ptr<YavasBas>> v;
  for (int a = 0; a < adres; ++a)
    for (int i = 0; i < 40; ++i) {
      v.push_back(std::make_shared<YavasBas>(io, "127.0.5." + std::to_string(1 + a), port, dur));
      v.back()->ac();
    }
  std::thread t([&] { io.run(); });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // yuvalar dolsun
  int ok = 0, n = 0;
  std::string etiket = "\"" + std::to_string(s.anlik()->surum) + "\"";
  auto bas = Saat::now();
  while (Saat::now() - bas < std::chrono::seconds(sure)) {
    auto t0 = Saat::now();
    ++n;
    try {
      auto y = test::istek(port, "GET", "/api/durum", "", {"Authorization: Bearer " + jeton, "If-None-Match: " + etiket}, "127.0.6.1");
      if (y.kod == 304 || y.kod == 200) ++ok;
      else if (n - ok < 3) std::fprintf(stderr, "telefon: %d %s\n", y.kod, y.govde.substr(0, 80).c_str());
    } catch (const std::exception& e) {
      if (n - ok < 3) std::fprintf(stderr, "telefon: %s\n", e.what());
    }
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(500));
  }
  dur = true;
  io.stop();
  t.join();
  return 100.0 * ok / std::max(1, n);
}
// Çekirdeğin TCP belleği (bütün makinenin, /proc/net/sockstat'taki sayfa sayısı), MB
double tcp_bellegi_mb() {
  std::ifstream f("/proc/net/sockstat");
  for (std::string l; std::getline(f, l);) {
    auto i = l.find(" mem ");
    if (l.rfind("TCP:", 0) == 0 && i != std::string::npos) return std::atof(l.c_str() + i + 5) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
  }
  return 0;
}

// Okumayan istemciler: 9 adresten 2048 bağlantı 2.35 MB'lık anlık görüntüyü ister ve hiç okumaz;
// kapatılan hemen yenilenir. Telefon yarım saniyede bir yoklar. Yanıt alan yoklamaların yüzdesi ve
// çekirdeğin en yüksek TCP belleği.
std::pair<double, double> yavas_okuyan_olcumu(int sure) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  json::array kul = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  std::string durum = ortak::json_metni(json::object{{"events", json::array{1}}, {"ek", ortak::b64_kodla(ortak::rastgele_bayt(2270 * 1024))}});
  lan::LanSunucu s(k.yol, durum, ortak::json_metni(kul));
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  std::string jeton(json::parse(test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
  std::fprintf(stderr, "okumayanlar: anlık görüntü %.2f MB, TCP belleği önce %.0f MB\n", static_cast<double>(s.durum_kirpik()->size()) / 1e6, tcp_bellegi_mb());
  boost::asio::io_context io;
  std::atomic<bool> dur{false};
  std::string istek = "GET /api/durum HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + jeton + "\r\n\r\n";
  struct Okumayan : std::enable_shared_from_this<Okumayan> {
    Okumayan(boost::asio::io_context& io, std::string kaynak, unsigned short port, const std::string& istek, std::atomic<bool>& dur)
        : io(io), s(io), z(io), kaynak(std::move(kaynak)), port(port), istek(istek), dur(dur) {}
    boost::asio::io_context& io;
    boost::asio::ip::tcp::socket s;
    boost::asio::steady_timer z;
    std::string kaynak;
    unsigned short port;
    const std::string& istek;
    std::atomic<bool>& dur;
    void ac() {
      if (dur) return;
      boost::system::error_code ec;
      s.close(ec);
      s = boost::asio::ip::tcp::socket(io);
      s.open(boost::asio::ip::tcp::v4(), ec);
      s.set_option(boost::asio::socket_base::receive_buffer_size(4096), ec);
      s.bind({boost::asio::ip::make_address(kaynak), 0}, ec);
      s.async_connect({boost::asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](boost::system::error_code ec) {
        if (ec) {
          self->z.expires_after(std::chrono::milliseconds(50));
          return self->z.async_wait([self](boost::system::error_code) { self->ac(); });
        }
        boost::asio::async_write(self->s, boost::asio::buffer(self->istek), [self](boost::system::error_code, std::size_t) {
          // okumaz; sunucu kapatınca (hata ya da EOF bekleyen sıfır baytlık okuma) yeniden açar
          self->s.async_wait(boost::asio::socket_base::wait_error, [self](boost::system::error_code) { self->sonra(); });
        });
      });
    }
    void sonra() {
      z.expires_after(std::chrono::milliseconds(20));
      z.async_wait([self = shared_from_this()](boost::system::error_code) { self->ac(); });
    }
  };
  std::vector<std::shared_ptr<Okumayan>> v;
  for (int i = 0; i < 2048; ++i) {
    v.push_back(std::make_shared<Okumayan>(io, "127.0.9." + std::to_string(1 + i % 9), port, istek, dur));
    v.back()->ac();
  }
  std::thread t([&] { io.run(); });
  std::this_thread::sleep_for(std::chrono::seconds(3));  // yuvalar dolsun
  std::string etiket = "\"" + std::to_string(s.surum()) + "\"";
  int ok = 0, n = 0;
  double en = tcp_bellegi_mb();
  auto bas = Saat::now();
  while (Saat::now() - bas < std::chrono::seconds(sure)) {
    auto t0 = Saat::now();
    ++n;
    try {
      auto y = test::istek(port, "GET", "/api/durum", "", {"Authorization: Bearer " + jeton, "If-None-Match: " + etiket}, "127.0.6.2");
      if (y.kod == 304) ++ok;
      else if (n - ok < 3) std::fprintf(stderr, "telefon: %d\n", y.kod);
    } catch (const std::exception& e) {
      if (n - ok < 3) std::fprintf(stderr, "telefon: %s\n", e.what());
    }
    en = std::max(en, tcp_bellegi_mb());
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(500));
  }
  dur = true;
  io.stop();
  t.join();
  v.clear();
  s.durdur();
  std::fprintf(stderr, "okumayanlar: telefon %d/%d, en yüksek TCP belleği %.0f MB (makinenin tamamı)\n", ok, n, en);
  return {100.0 * ok / std::max(1, n), en};
}

// Sunucu kendi sürecinde (işlemci sayaçları yalnız onun): ~1 MB'lık anlık görüntü KLASOR/durum.gz'ye
// yazılır (nginx aynısını sunar), "port P JETON ETIKET" yazılır, standart girdi kapanınca biter.
int olcum_sunucusu(const fs::path& klasor) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<head>");
  json::array kul = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  std::string rastgele = ortak::b64_kodla(ortak::rastgele_bayt(1000 * 1024));
  std::string durum = ortak::json_metni(json::object{{"events", json::array{1, 2}}, {"ek", rastgele}});
  lan::LanSunucu s(k / "arayuz", durum, ortak::json_metni(kul));
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  std::string jeton(json::parse(test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
  test::dosya_yaz(klasor / "durum.gz", *s.durum_kirpik());
  std::printf("port %d %s \"%lld\"\n", port, jeton.c_str(), static_cast<long long>(s.surum()));
  std::fflush(stdout);
  std::string l;
  std::getline(std::cin, l);
  s.durdur();
  return 0;
}

// strace -c'nin özet satırındaki toplam çağrı sayısı; en sık çağrılar standart hataya
long sistem_cagrilari(const std::string& cikti, const char* ad) {
  long toplam = 0;
  std::vector<std::pair<long, std::string>> v;
  std::istringstream f(cikti);
  for (std::string l; std::getline(f, l);) {
    std::istringstream s(l);
    std::vector<std::string> t;
    for (std::string x; s >> x;) t.push_back(x);
    if (t.size() < 5 || t[0].find('.') == std::string::npos) continue;
    long n = std::atol(t[3].c_str());
    if (t.back() == "total") toplam = n;
    else v.emplace_back(n, t.back());
  }
  std::sort(v.rbegin(), v.rend());
  std::string o;
  for (std::size_t i = 0; i < v.size() && i < 10; ++i) o += " " + v[i].second + "=" + std::to_string(v[i].first);
  std::fprintf(stderr, "%s sistem çağrıları:%s\n", ad, o.c_str());
  return toplam;
}

struct AcikOzet {
  double cpu304 = 0, cpuka = 0, cpu200 = 0, p99_304 = 0, syscalls304 = 0, ng_syscalls304 = 0;
  long dusen = 0;
};

// Açık döngülü ölçüm: ikimiz de 8 iş parçacığı / işçi; istek türü ve hız başına sıralı turlar
// (bizim, nginx / nginx, bizim …), işlemci süresi sunucu sürecinin sayaçlarından, gecikme planlanan
// andan. Sistem çağrıları ayrı, düşük hızlı bir turda strace -c -f ile.
AcikOzet acik_olcum(int tur_sayisi, double sure) {
  test::GeciciKlasor k;
  test::Surec bizim({"/proc/self/exe", "--sunucu", k.yol.string()}, {}, -1, true);
  auto ilk = bizim.satir(std::chrono::seconds(60));
  char jb[128] = {0}, eb[64] = {0};
  int port = 0;
  if (!ilk || std::sscanf(ilk->c_str(), "port %d %127s %63s", &port, jb, eb) != 3) {
    std::fprintf(stderr, "ölçüm sunucusu açılamadı\n");
    std::exit(1);
  }
  std::string jeton = jb, etiket = eb;
  unsigned short ng = bos_port();
  fs::create_directories(k / "logs");
  std::string conf = std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 8;\npid " + (k / "nginx.pid").string() +
                     ";\nerror_log " + (k / "hata.log").string() +
                     ";\nevents { worker_connections 8192; }\nhttp {\n access_log off;\n keepalive_timeout 5s;\n keepalive_requests 1000000;\n etag off;\n"
                     " server {\n  listen 127.0.0.1:" + std::to_string(ng) + ";\n  location = /api/durum {\n"
                     "   default_type \"application/json; charset=utf-8\";\n"
                     "   add_header X-Content-Type-Options nosniff always;\n   add_header Referrer-Policy no-referrer always;\n"
                     "   add_header X-Frame-Options DENY always;\n   add_header Content-Security-Policy \"" + lan::icerik_politikasi_metni() + "\" always;\n"
                     "   add_header Cache-Control no-store always;\n   add_header ETag '" + etiket + "' always;\n"
                     "   if ($http_if_none_match = '" + etiket + "') { return 304; }\n"
                     "   add_header Content-Encoding gzip always;\n"
                     "   alias " + (k / "durum.gz").string() + ";\n  }\n }\n}\n";
  test::dosya_yaz(k / "nginx.conf", conf);
  test::Surec nginx({"nginx", "-p", k.yol.string(), "-c", (k / "nginx.conf").string(), "-g", "daemon off;"});
  if (!test::dinlemeyi_bekle(ng)) {
    std::fprintf(stderr, "nginx açılamadı\n");
    std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<pid_t> ng_pid = olcum::cocuklar(static_cast<pid_t>(nginx.pid()));
  ng_pid.push_back(static_cast<pid_t>(nginx.pid()));
  std::vector<pid_t> biz_pid = {static_cast<pid_t>(bizim.pid())};
  auto cpu = [](const std::vector<pid_t>& v) {
    double t = 0;
    for (auto p : v) t += olcum::surec_cpu_ns(p);
    return t;
  };
  auto istek = [&](unsigned short p, bool kosul, bool kapat) {
    std::string r = "GET /api/durum HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\nAuthorization: Bearer " + jeton + "\r\n";
    if (kosul) r += "If-None-Match: " + etiket + "\r\n";
    if (kapat) r += "Connection: close\r\n";
    return r + "\r\n";
  };
  struct Tur {
    const char* ad;
    bool kosul, surdur;
    double hiz;
  };
  const Tur turler[] = {{"304", true, false, 5000}, {"304", true, false, 10000}, {"304", true, false, 20000},
                        {"304ka", true, true, 10000}, {"304ka", true, true, 20000}, {"200", false, false, 400}};
  std::map<std::string, std::vector<double>> cpu_oran, p99_oran;
  long dusen = 0;
  auto olc = [&](bool biz, const Tur& t) {
    unsigned short p = biz ? static_cast<unsigned short>(port) : ng;
    olcum::AcikAyar a;
    a.port = p;
    a.istek = istek(p, t.kosul, !t.surdur);
    a.hiz = t.hiz;
    a.sure = sure;
    a.surdur = t.surdur;
    auto& pidler = biz ? biz_pid : ng_pid;
    double c0 = cpu(pidler);
    auto s = olcum::acik_dongu(a);
    double us = (cpu(pidler) - c0) / 1000 / static_cast<double>(std::max(1L, s.yanitlanan));
    int beklenen = t.kosul ? 304 : 200;
    long yanlis = s.yanitlanan - (s.kodlar.count(beklenen) ? s.kodlar[beklenen] : 0);
    std::fprintf(stderr, "  %-6s %-5s %6.0f/s: cpu %6.1f us/istek p50 %7.0f us p99 %8.0f us | %ld gönderildi, %ld yanıt (%ld başka kod), %ld yanıtsız, %ld bağlanamadı, %ld bitmedi, %ld bağlantı\n",
                 biz ? "bizim" : "nginx", t.ad, t.hiz, us, s.p50_us, s.p99_us, s.gonderilen, s.yanitlanan, yanlis, s.dusen, s.baglanamayan, s.bitmeyen,
                 s.yeni_baglanti);
    if (biz) dusen += s.dusen;
    return std::pair<double, double>(us, s.p99_us);
  };
  for (int tur = 0; tur < tur_sayisi; ++tur)
    for (const Tur& t : turler) {
      std::pair<double, double> b, n;
      if (tur % 2 == 0) b = olc(true, t), n = olc(false, t);
      else n = olc(false, t), b = olc(true, t);
      cpu_oran[t.ad].push_back(b.first / n.first);
      if (std::string(t.ad) == "304") p99_oran[t.ad].push_back(b.second / n.second);
    }
  // yeni bağlantı seli iki adresten (adres başına sınıra dayanır): yanıtsız kapanan istek olmamalı
  for (int tur = 0; tur < 2; ++tur) {
    olcum::AcikAyar a;
    a.port = static_cast<unsigned short>(port);
    a.istek = istek(a.port, true, true);
    a.hiz = 20000;
    a.sure = sure;
    a.is = 2;
    a.kaynak = 1;
    a.ag = 2 + tur;
    a.sure = 1.5;  // 30 000 bağlantı: iki kaynak adresinin portlarına sığar
    auto s = olcum::acik_dongu(a);
    long yanlis = s.yanitlanan - (s.kodlar.count(304) ? s.kodlar[304] : 0);
    std::fprintf(stderr, "  bizim  sel (2 adres) 20000/s: %ld gönderildi, %ld yanıt (%ld başka kod), %ld yanıtsız, %ld bağlanamadı, %ld bitmedi; p99 %.0f us\n",
                 s.gonderilen, s.yanitlanan, yanlis, s.dusen, s.baglanamayan, s.bitmeyen, s.p99_us);
    dusen += s.dusen;
  }
  // sistem çağrıları: 2000/s yeni bağlantıyla 304, strace her iki sunucunun bütün iş parçacıklarına bağlı
  auto cagrilar = [&](bool biz) {
    std::string dosya = (k / (biz ? "strace-bizim" : "strace-nginx")).string();
    std::vector<std::string> a = {"strace", "-c", "-f", "-q", "-o", dosya};
    for (auto p : biz ? biz_pid : ng_pid) a.insert(a.end(), {"-p", std::to_string(p)});
    test::Surec st(a);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    olcum::AcikAyar y;
    y.port = biz ? static_cast<unsigned short>(port) : ng;
    y.istek = istek(y.port, true, true);
    y.hiz = 2000;
    y.sure = 2;
    auto s = olcum::acik_dongu(y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    st.sinyal(SIGINT);
    st.bekle(std::chrono::seconds(30));
    std::ifstream f(dosya);
    std::string cikti((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return static_cast<double>(sistem_cagrilari(cikti, biz ? "bizim" : "nginx")) / static_cast<double>(std::max(1L, s.yanitlanan));
  };
  AcikOzet o;
  o.syscalls304 = cagrilar(true);
  o.ng_syscalls304 = cagrilar(false);
  o.cpu304 = medyan(cpu_oran["304"]);
  o.cpuka = medyan(cpu_oran["304ka"]);
  o.cpu200 = medyan(cpu_oran["200"]);
  o.p99_304 = medyan(p99_oran["304"]);
  o.dusen = dusen;
  auto aralik = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char b[64];
    std::snprintf(b, sizeof b, "%.2f..%.2f", v.front(), v.back());
    return std::string(b);
  };
  std::fprintf(stderr, "oranlar (bizim/nginx, turların aralığı): cpu304 %s, cpuka %s, cpu200 %s, p99_304 %s; sistem çağrısı/304: bizim %.1f nginx %.1f\n",
               aralik(cpu_oran["304"]).c_str(), aralik(cpu_oran["304ka"]).c_str(), aralik(cpu_oran["200"]).c_str(), aralik(p99_oran["304"]).c_str(),
               o.syscalls304, o.ng_syscalls304);
  bizim.girdi("bitir");
  bizim.bekle(std::chrono::seconds(30));
  nginx.sinyal(SIGTERM);
  nginx.bekle(std::chrono::seconds(10));
  return o;
}

std::string acik_satiri(const AcikOzet& o) {
  char b[256];
  std::snprintf(b, sizeof b, "cpu304_ratio=%.2f cpuka_ratio=%.2f cpu200_ratio=%.2f syscalls304=%.1f p99_304_ratio=%.2f dropped=%ld", o.cpu304, o.cpuka,
                o.cpu200, o.syscalls304, o.p99_304, o.dusen);
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--itme") return itme_sunucusu(std::atoi(argv[2]));
  if (argc > 2 && std::string(argv[1]) == "--sunucu") return olcum_sunucusu(argv[2]);
  {
    // yavaş baş ölçümü binlerce soket açar
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
      r.rlim_cur = r.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &r);
    }
  }
  // yalnız bir bölüm: "--yalniz itme", "--yalniz yavas" ya da "--yalniz yoklama"
  const bool yalniz_yoklama = argc > 2 && std::string(argv[1]) == "--yalniz" && std::string(argv[2]) == "yoklama";
  if (argc > 2 && std::string(argv[1]) == "--yalniz" && !yalniz_yoklama) {
    if (std::string(argv[2]) == "okumayan") {
      auto [yuzde, mb] = yavas_okuyan_olcumu(20);
      std::printf("lan: slowread_ok_pct=%.1f slowread_tcp_mb=%.0f\n", yuzde, mb);
      return 0;
    }
    if (std::string(argv[2]) == "acik") {
      int tur = argc > 3 ? std::atoi(argv[3]) : 3;
      std::printf("lan: %s\n", acik_satiri(acik_olcum(tur, 3)).c_str());
      return 0;
    }
    if (std::string(argv[2]) == "itme") {
      auto r = itme_olcumu(20);
      std::printf("push_p99_ms=%.2f push_rss_mb=%.0f istek=%ld tam=%ld hata=%ld\n", r.p99, r.rss, r.istek, r.tam, r.hata);
      return 0;
    }
    test::GeciciKlasor k;
    test::dosya_yaz(k / "index.html", "<head>");
    json::array kul = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
    lan::LanSunucu s(k.yol, std::string("{}"), ortak::json_metni(kul));
    auto p = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
    std::string j(json::parse(test::istek(p, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
    std::printf("slowhead_ok_pct: 8 adres %.1f, 64 adres %.1f\n", yavas_bas_olcumu(s, p, j, 8, 20), yavas_bas_olcumu(s, p, j, 64, 20));
    return 0;
  }
  int sure = argc > 1 && !yalniz_yoklama ? std::atoi(argv[1]) : 5;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<head>");
  json::array kul = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  // ~1 MB sıkıştırılmış anlık görüntü: sıkışmayan bir üye
  std::string rastgele = ortak::b64_kodla(ortak::rastgele_bayt(1000 * 1024));
  std::string durum = ortak::json_metni(json::object{{"events", json::array{1, 2}}, {"ek", rastgele}});
  lan::LanSunucu s(k / "arayuz", durum, ortak::json_metni(kul));
  unsigned short bizim = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  std::string jeton(json::parse(test::istek(bizim, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
  std::string etiket = "\"" + std::to_string(s.surum()) + "\"";
  auto anlik = s.durum_kirpik();
  test::dosya_yaz(k / "ng" / "durum.gz", *anlik);

  // nginx: aynı baytlar, aynı başlıklar, keep-alive kapalı
  unsigned short ng = bos_port();
  fs::create_directories(k / "ng" / "logs");
  std::string conf = std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes auto;\npid " + (k / "ng" / "nginx.pid").string() + ";\nerror_log " + (k / "ng" / "hata.log").string() +
                     ";\nevents { worker_connections 4096; }\nhttp {\n access_log off;\n keepalive_timeout 0;\n etag off;\n"
                     " server {\n  listen 127.0.0.1:" + std::to_string(ng) + ";\n  location = /api/durum {\n"
                     "   default_type \"application/json; charset=utf-8\";\n"
                     "   add_header X-Content-Type-Options nosniff always;\n   add_header Referrer-Policy no-referrer always;\n"
                     "   add_header X-Frame-Options DENY always;\n   add_header Content-Security-Policy \"" + lan::icerik_politikasi_metni() + "\" always;\n"
                     "   add_header Cache-Control no-store always;\n   add_header ETag '" + etiket + "' always;\n"
                     "   if ($http_if_none_match = '" + etiket + "') { return 304; }\n"
                     "   add_header Content-Encoding gzip always;\n"
                     "   alias " + (k / "ng" / "durum.gz").string() + ";\n  }\n }\n}\n";
  test::dosya_yaz(k / "ng" / "nginx.conf", conf);
  test::Surec nginx({"nginx", "-p", (k / "ng").string(), "-c", (k / "ng" / "nginx.conf").string(), "-g", "daemon off;"});
  if (!test::dinlemeyi_bekle(ng)) {
    std::fprintf(stderr, "nginx açılamadı\n");
    return 1;
  }
  // yanıtlar denk mi
  auto y1 = test::istek(ng, "GET", "/api/durum"), y2 = test::istek(bizim, "GET", "/api/durum", "", {"Authorization: Bearer " + jeton});
  if (y1.govde != y2.govde || test::istek(ng, "GET", "/api/durum", "", {"If-None-Match: " + etiket}).kod != 304) {
    std::fprintf(stderr, "nginx'in yanıtı farklı: %d %zu / %d %zu\n", y1.kod, y1.govde.size(), y2.kod, y2.govde.size());
    return 1;
  }

  std::vector<std::string> yetki = {"Authorization: Bearer " + jeton};
  std::vector<std::string> kosul = {"Authorization: Bearer " + jeton, "If-None-Match: " + etiket};
  // sıralı turlar (bizim, nginx, bizim, nginx …): oran turların oranlarının ortancası
  std::vector<double> o304, o200, b304v, n304v, b200v, n200v;
  for (int tur = 0; tur < 3; ++tur) {
    b304v.push_back(wrk_rps(bizim, kosul, sure));
    n304v.push_back(wrk_rps(ng, kosul, sure));
    b200v.push_back(wrk_rps(bizim, yetki, sure));
    n200v.push_back(wrk_rps(ng, yetki, sure));
    o304.push_back(n304v.back() / b304v.back());
    o200.push_back(n200v.back() / b200v.back());
  }
  double b304 = medyan(b304v), n304 = medyan(n304v), b200 = medyan(b200v), n200 = medyan(n200v);
  if (yalniz_yoklama) {
    std::printf("304: bizim=%.0f/s nginx=%.0f/s | 200: bizim=%.0f/s nginx=%.0f/s\nlan: r304_ratio=%.2f r200_ratio=%.2f\n", b304, n304, b200, n200, medyan(o304),
                medyan(o200));
    nginx.sinyal(SIGTERM);
    nginx.bekle(std::chrono::seconds(10));
    return 0;
  }

  // sunucunun kendi ölçüsü: açık döngülü istemci, işlemci sayaçları, sistem çağrıları
  auto acik = acik_olcum(3, 3);

  // anlık görüntü kurma: 20 MB durum
  std::string yirmi = buyuk_durum(20'000'000);
  std::vector<double> bizim_sn, gzip_sn;
  for (int i = 0; i < 3; ++i) {
    std::string metin = yirmi + std::string(static_cast<std::size_t>(i + 1), ' ');
    auto t0 = Saat::now();
    s.durum_guncelle(metin, std::nullopt);
    auto g = s.durum_kirpik();
    bizim_sn.push_back(std::chrono::duration<double>(Saat::now() - t0).count());
    test::dosya_yaz(k / "kirpik.json", test::gzip_coz(*g));
    auto t1 = Saat::now();
    test::Surec gz({"gzip", "-9", "-k", "-f", (k / "kirpik.json").string()});
    gz.bekle();
    gzip_sn.push_back(std::chrono::duration<double>(Saat::now() - t1).count());
  }
  double ab = medyan(bizim_sn), ag = medyan(gzip_sn);

  // 500 boşta bağlantı (on cihazdan ellişer) varken normal istemci
  test::BostaSoketler bosta;
  for (int i = 0; i < 10; ++i) bosta.ac(bizim, "127.0.0." + std::to_string(10 + i), 50);
  std::vector<double> gecikme;
  for (int i = 0; i < 2000; ++i) {
    auto t0 = Saat::now();
    auto y = test::istek(bizim, "GET", "/api/kullanicilar");
    if (y.kod != 200) return 1;
    gecikme.push_back(std::chrono::duration<double, std::milli>(Saat::now() - t0).count());
  }
  std::sort(gecikme.begin(), gecikme.end());
  double p99 = gecikme[gecikme.size() * 99 / 100];
  bosta.liste.clear();

  // Giriş gecikmesi: 20 MB durum döngüde itilip anlık görüntüsü kurulurken ve kurulmazken
  auto giris_p99 = [&](bool kurma) {
    std::atomic<bool> dur{false};
    std::atomic<int> kurulan{0};
    std::thread t;
    if (kurma)
      t = std::thread([&] {
        for (int i = 0; !dur; ++i) {
          s.durum_guncelle(yirmi + std::string(static_cast<std::size_t>(4 + i % 7), ' '), std::nullopt);
          s.durum_kirpik();
          ++kurulan;
        }
      });
    std::vector<double> g;
    // en az 1500 giriş; kurarken en az beş kurma boyunca
    for (int i = 0; i < 1500 || (kurma && kurulan < 5); ++i) {
      auto t0 = Saat::now();
      if (test::istek(bizim, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").kod != 200) std::exit(1);
      g.push_back(std::chrono::duration<double, std::milli>(Saat::now() - t0).count());
    }
    dur = true;
    if (t.joinable()) t.join();
    std::sort(g.begin(), g.end());
    if (kurma) std::fprintf(stderr, "giriş ölçümü sırasında %d anlık görüntü kuruldu\n", kurulan.load());
    return g[g.size() * 99 / 100];
  };
  double giris_bos = giris_p99(false), giris_kurma = giris_p99(true);

  // itme: sunucu kendi sürecinde, en yüksek bellek yalnız onun
  auto itme = itme_olcumu(20);
  double itme_p99 = itme.p99, itme_rss = itme.rss;
  std::fprintf(stderr, "itme: %ld istek, %ld tam anlık görüntü, %ld hata\n", itme.istek, itme.tam, itme.hata);
  // giriş ölçümü kullanıcı başına oturum sınırını çoktan aştı: telefon yeniden girer
  std::string telefon(json::parse(test::istek(bizim, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
  double yavas8 = yavas_bas_olcumu(s, bizim, telefon, 8, 30), yavas64 = yavas_bas_olcumu(s, bizim, telefon, 64, 30);
  auto okumayan = yavas_okuyan_olcumu(20);
  std::printf("304: bizim=%.0f/s nginx=%.0f/s | 200 (%.2f MB): bizim=%.0f/s nginx=%.0f/s | anlik(20MB): bizim=%.3fs gzip-9=%.3fs (kirpik %.1f MB) | bosta500 p99=%.2fms | giris p99: kurmasiz=%.2fms kurarken=%.2fms | itme(20MB/2s, 64 yoklayan) p99=%.2fms rss=%.0fMB | yavas bas: 8 adres %.1f%% 64 adres %.1f%%\n",
              b304, n304, static_cast<double>(anlik->size()) / 1e6, b200, n200, ab, ag, static_cast<double>(fs::file_size(k / "kirpik.json")) / 1e6, p99,
              giris_bos, giris_kurma, itme_p99, itme_rss, yavas8, yavas64);
  std::printf("lan: r304_ratio=%.2f r200_ratio=%.2f snapshot_ratio=%.2f idle_p99_ms=%.2f login_p99_ms=%.2f login_idle_p99_ms=%.2f push_p99_ms=%.2f push_rss_mb=%.0f slowhead_ok_pct=%.1f slowread_ok_pct=%.1f slowread_tcp_mb=%.0f %s\n",
              medyan(o304), medyan(o200), ab / ag, p99, giris_kurma, giris_bos, itme_p99, itme_rss, yavas64, okumayan.first, okumayan.second, acik_satiri(acik).c_str());
  nginx.sinyal(SIGTERM);
  nginx.bekle(std::chrono::seconds(10));
  return 0;
}
