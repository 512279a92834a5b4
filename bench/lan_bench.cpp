// LAN ölçümü (127.0.0.1): /api/durum için saniyede istek (304 ve 1 MB'lık 200), bağlantı başına
// bir istek, 64 istemci, aynı baytları aynı başlıklarla sunan nginx'e karşı, sıralı üç tur; 20 MB durumda
// durum_kirpik süresi gzip -9'a karşı; 500 boşta bağlantı varken normal istemcinin p99 gecikmesi;
// durum sürekli itilip yeniden kurulurken (ve kurulmazken) /api/giris'in p99 gecikmesi.
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "../lan/test/lan_yardimci.hpp"
#include "../test/surec.hpp"
#include "../test/yardimci.hpp"
#include "../test/ag.hpp"
#include "lan/lan.hpp"
#include "ortak/base64.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"

namespace fs = std::filesystem;
namespace json = boost::json;
using Saat = std::chrono::steady_clock;

namespace {

double wrk_rps(unsigned short port, const std::vector<std::string>& basliklar, int sure) {
  std::vector<std::string> a = {"wrk", "-t4", "-c64", "-d" + std::to_string(sure) + "s", "-H", "Connection: close"};
  for (auto& b : basliklar) a.insert(a.end(), {"-H", b});
  a.push_back("http://127.0.0.1:" + std::to_string(port) + "/api/durum");
  test::Surec s(a);
  s.bekle(std::chrono::seconds(sure + 30));
  auto i = s.cikti().find("Requests/sec:");
  if (i == std::string::npos) {
    std::fprintf(stderr, "%s\n", s.cikti().c_str());
    return 0;
  }
  if (s.cikti().find("Non-2xx") != std::string::npos) std::fprintf(stderr, "uyarı: 2xx/3xx dışı yanıtlar\n%s\n", s.cikti().c_str());
  return std::stod(s.cikti().substr(i + 13));
}

bool bekle_port(unsigned short port) {
  for (int i = 0; i < 200; ++i) {
    try {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
      return true;
    } catch (...) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

unsigned short bos_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

std::string buyuk_durum(std::size_t hedef) {
  std::mt19937 r(9);
  json::object d;
  const char* kisa[] = {"downtimeLog", "qualityLog", "events", "stockLog", "inspections", "history"};
  for (const char* k : kisa) {
    json::array a;
    for (int i = 0; i < 2000; ++i) a.push_back(json::object{{"id", i}, {"t", 1714740000 + i}, {"not", "kayıt " + std::to_string(r() % 100000)}});
    d[k] = std::move(a);
  }
  json::array projeler;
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

}  // namespace

int main(int argc, char** argv) {
  int sure = argc > 1 ? std::atoi(argv[1]) : 5;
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
                     "   add_header Cache-Control no-store always;\n   add_header ETag '" + etiket + "' always;\n"
                     "   if ($http_if_none_match = '" + etiket + "') { return 304; }\n"
                     "   add_header Content-Encoding gzip always;\n"
                     "   alias " + (k / "ng" / "durum.gz").string() + ";\n  }\n }\n}\n";
  test::dosya_yaz(k / "ng" / "nginx.conf", conf);
  test::Surec nginx({"nginx", "-p", (k / "ng").string(), "-c", (k / "ng" / "nginx.conf").string(), "-g", "daemon off;"});
  if (!bekle_port(ng)) {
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
  std::printf("304: bizim=%.0f/s nginx=%.0f/s | 200 (%.2f MB): bizim=%.0f/s nginx=%.0f/s | anlik(20MB): bizim=%.3fs gzip-9=%.3fs (kirpik %.1f MB) | bosta500 p99=%.2fms | giris p99: kurmasiz=%.2fms kurarken=%.2fms\n",
              b304, n304, static_cast<double>(anlik->size()) / 1e6, b200, n200, ab, ag, static_cast<double>(fs::file_size(k / "kirpik.json")) / 1e6, p99,
              giris_bos, giris_kurma);
  std::printf("lan: r304_ratio=%.2f r200_ratio=%.2f snapshot_ratio=%.2f idle_p99_ms=%.2f login_p99_ms=%.2f login_idle_p99_ms=%.2f\n",
              medyan(o304), medyan(o200), ab / ag, p99, giris_kurma, giris_bos);
  nginx.sinyal(SIGTERM);
  nginx.bekle(std::chrono::seconds(10));
  return 0;
}
