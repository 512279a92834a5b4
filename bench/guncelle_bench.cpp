// Güncelleme indirmesi: 200 MB'lık dosya nginx'ten 127.0.0.1 üzerinde TLS ile; indir() (yazarken
// SHA-256) "curl -o"ya ve "curl -o" ardından "openssl dgst -sha256"ya karşı, sıralı turlar (A B C
// A B C …), turların oranlarının ortancası; indir() sırasında bellek artışı.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <thread>

#include "../test/sahte_hesap.hpp"
#include "../test/surec.hpp"
#include "../test/yardimci.hpp"
#include "guncelle/guncelle.hpp"
#include "ortak/ozet.hpp"

namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

namespace {

long durum_kb(const char* alan) {
  std::ifstream f("/proc/self/status");
  std::string s;
  while (std::getline(f, s))
    if (s.rfind(alan, 0) == 0) return std::stol(s.substr(std::string(alan).size()));
  return 0;
}

double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

unsigned short bos_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

double sure(const std::function<void()>& f) {
  auto t0 = Saat::now();
  f();
  return std::chrono::duration<double>(Saat::now() - t0).count();
}

void calistir(const std::vector<std::string>& a) {
  test::Surec s(a);
  if (s.bekle(std::chrono::seconds(300)) != 0) throw std::runtime_error(a[0] + " başarısız: " + s.cikti());
}

}  // namespace

int main(int argc, char** argv) {
  int turlar = argc > 1 ? std::atoi(argv[1]) : 5;
  test::TestCA ca;
  test::GeciciKlasor k;
  fs::create_directories(k / "sunulan");
  fs::create_directories(k / "ng" / "logs");
  // 200 MB, bellekte tutmadan
  ortak::Sha256 ozet_hesap;
  {
    std::ofstream f(k / "sunulan" / "tavro-kurulum.exe", std::ios::binary);
    std::string blok(1 << 20, '\0');
    for (int i = 0; i < 200; ++i) {
      for (std::size_t j = 0; j < blok.size(); j += 8) std::memcpy(&blok[j], &j, 8), blok[j] = static_cast<char>(i);
      f.write(blok.data(), static_cast<std::streamsize>(blok.size()));
      ozet_hesap.ekle(blok);
    }
  }
  std::string ozet = ozet_hesap.hex();
  unsigned short port = bos_port();
  std::string conf = std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\npid " + (k / "ng" / "nginx.pid").string() +
                     ";\nerror_log " + (k / "ng" / "hata.log").string() + ";\nevents {}\nhttp {\n access_log off;\n sendfile on;\n"
                     " server {\n  listen 127.0.0.1:" + std::to_string(port) + " ssl;\n  ssl_certificate " + ca.sertifika().string() +
                     ";\n  ssl_certificate_key " + ca.anahtar().string() + ";\n  location /indir/ { alias " + (k / "sunulan").string() + "/; }\n }\n}\n";
  test::dosya_yaz(k / "ng" / "nginx.conf", conf);
  test::Surec nginx({"nginx", "-p", (k / "ng").string(), "-c", (k / "ng" / "nginx.conf").string(), "-g", "daemon off;"});
  std::string adres = "https://127.0.0.1:" + std::to_string(port) + "/indir/tavro-kurulum.exe";
  ::setenv("TAVRO_INDIRME_ONEKI", ("https://127.0.0.1:" + std::to_string(port) + "/indir/").c_str(), 1);
  ::setenv("TAVRO_INDIRME_CA", ca.ca().string().c_str(), 1);
  for (int i = 0; i < 200; ++i) {
    try {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
      break;
    } catch (...) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  fs::path hedef = k / "indirilen", curl_dosya = k / "curl.bin";
  std::vector<std::string> curl = {"curl", "-sS", "--fail", "--cacert", ca.ca().string(), "-o", curl_dosya.string(), adres};
  // ısınma
  guncelle::indir(adres, ozet, hedef);
  calistir(curl);
  long once = durum_kb("VmRSS:");
  std::vector<double> bizim, tek, iki, r, t;
  for (int i = 0; i < turlar; ++i) {
    bizim.push_back(sure([&] { guncelle::indir(adres, ozet, hedef); }));
    fs::remove(curl_dosya);
    tek.push_back(sure([&] { calistir(curl); }));
    fs::remove(curl_dosya);
    iki.push_back(sure([&] {
      calistir(curl);
      calistir({"openssl", "dgst", "-sha256", curl_dosya.string()});
    }));
    fs::remove(curl_dosya);
    r.push_back(bizim.back() / tek.back());
    t.push_back(bizim.back() / iki.back());
  }
  long tepe = durum_kb("VmHWM:");
  double artis = std::max(0.0, static_cast<double>(tepe - once) / 1024.0);
  auto [rmin, rmax] = std::minmax_element(r.begin(), r.end());
  std::printf("200 MB: indir=%.3fs curl=%.3fs curl+openssl=%.3fs | oran %.2f (%.2f-%.2f), iki adımlıya %.2f | bellek %ld KB -> tepe %ld KB\n",
              medyan(bizim), medyan(tek), medyan(iki), medyan(r), *rmin, *rmax, medyan(t), once, tepe);
  std::printf("guncelle: ratio=%.2f two_step_ratio=%.2f rss_growth_mb=%.1f indir_s=%.3f curl_s=%.3f curl_dgst_s=%.3f\n", medyan(r), medyan(t),
              artis, medyan(bizim), medyan(tek), medyan(iki));
  nginx.sinyal(SIGTERM);
  nginx.bekle(std::chrono::seconds(10));
  return 0;
}
