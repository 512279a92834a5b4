// Güncelleme indirmesi: 200 MB'lık dosya nginx'ten 127.0.0.1 üzerinde TLS ile; indir() (yazarken
// SHA-256) "curl -o"ya ve "curl -o" ardından "openssl dgst -sha256"ya karşı, sıralı turlar (A B C
// A B C …), turların oranlarının ortancası; indir() sırasında bellek artışı. Sürdürme: nginx'in
// önünde bağlantıyı dosyanın %30'u kadar bayttan sonra kesen bir aktarıcı; %30, %60, %90'da kesilen
// indirmenin dört denemede taşıdığı baytların dosya boyuna oranı (resume_bytes_ratio, hedef ≤ 1,1).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <thread>

#include "../test/sahte_hesap.hpp"
#include "../test/surec.hpp"
#include "../test/yardimci.hpp"
#include "../test/ag.hpp"
#include "guncelle/guncelle.hpp"
#include "ortak/ozet.hpp"

namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

namespace {

// alan must include the colon. stol skips the blanks and stops before the unit, so "VmRSS:   5120
// kB" gives 5120; a missing field gives 0.
long durum_kb(const char* alan) {
  std::ifstream f("/proc/self/status");
  std::string s;
  while (std::getline(f, s))
    if (s.rfind(alan, 0) == 0) return std::stol(s.substr(std::string(alan).size()));
  return 0;
}

// v must not be empty. It is a sorted copy, so the caller's round order stays; an even count gives
// the upper of the two middle values.
double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Binding to port 0 lets the kernel choose a port. The acceptor closes on return, which frees the
// number for nginx to bind.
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

// A non-zero exit throws with the program's output, so a failed run never enters the timings as a
// fast one.
void calistir(const std::vector<std::string>& a) {
  test::Surec s(a);
  if (s.bekle(std::chrono::seconds(300)) != 0) throw std::runtime_error(a[0] + " başarısız: " + s.cikti());
}

// 200 MB'lık kurulum dosyası, bellekte tutmadan; SHA-256'sı
std::string kurulum_dosyasi_yaz(const fs::path& yol) {
  ortak::Sha256 ozet_hesap;
  std::ofstream f(yol, std::ios::binary);
  std::string blok(1 << 20, '\0');
  for (int i = 0; i < 200; ++i) {
    // Each 8-byte word holds its own offset, then its first byte is replaced by the block number,
    // so the content varies within a block and from block to block.
    for (std::size_t j = 0; j < blok.size(); j += 8) std::memcpy(&blok[j], &j, 8), blok[j] = static_cast<char>(i);
    f.write(blok.data(), static_cast<std::streamsize>(blok.size()));
    // Hashing block by block gives the digest of the whole file, 200 times 1 MiB, or 209715200
    // bytes. main passes the same size to surdurme_olc, so the two must change together.
    ozet_hesap.ekle(blok);
  }
  return ozet_hesap.hex();
}

// nginx kendi yapılandırmasıyla: 127.0.0.1:port üzerinde TLS, /indir/ sunulan klasörden
std::string nginx_yapilandirmasi(const test::TestCA& ca, const fs::path& ng, const fs::path& sunulan, unsigned short port) {
  // When started as root, nginx would run its worker as an unprivileged user, which may have no
  // access to the temporary folder; "user root;" keeps the files readable.
  return std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\npid " + (ng / "nginx.pid").string() +
         ";\nerror_log " + (ng / "hata.log").string() + ";\nevents {}\nhttp {\n access_log off;\n sendfile on;\n"
         " server {\n  listen 127.0.0.1:" + std::to_string(port) + " ssl;\n  ssl_certificate " + ca.sertifika().string() +
         ";\n  ssl_certificate_key " + ca.anahtar().string() + ";\n  location /indir/ { alias " + sunulan.string() + "/; }\n }\n}\n";
}

// 127.0.0.1'de TCP aktarıcısı: her bağlantı hedefe bağlanır; ilk "kesilecek" bağlantının yanıt
// yönü sinir baytından sonra kapanır (kopan hat). İstemciye giden bütün baytlar sayılır.
class KesenAktarici {
 public:
  KesenAktarici(unsigned short hedef, std::uint64_t sinir, int kesilecek)
      : hedef_(hedef), sinir_(sinir), kesilecek_(kesilecek), kabul_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    // The acceptor is already listening when the thread starts, so port() is valid and clients can
    // queue as soon as the constructor returns.
    is_ = std::thread([this] { kabul_et(); });
  }
  // The order matters: dur_ is set first so that the woken accept sees it and leaves. Only after
  // is_ has been joined can no new thread enter baglantilar_, and the list can be walked.
  ~KesenAktarici() {
    boost::system::error_code ec;
    dur_ = true;
    // bekleyen accept'i uyandıran bağlantı
    Soket uyandir(io_);
    uyandir.connect(kabul_.local_endpoint(), ec);
    is_.join();
    kabul_.close(ec);
    for (auto& t : baglantilar_) t.join();
  }
  unsigned short port() const { return kabul_.local_endpoint().port(); }
  std::uint64_t giden() const { return giden_; }

 private:
  using Soket = boost::asio::ip::tcp::socket;
  void kabul_et() {
    for (int no = 0; !dur_; ++no) {
      auto istemci = std::make_shared<Soket>(io_);
      boost::system::error_code ec;
      kabul_.accept(*istemci, ec);
      if (ec || dur_) return;
      auto sunucu = std::make_shared<Soket>(io_);
      sunucu->connect({boost::asio::ip::make_address("127.0.0.1"), hedef_}, ec);
      if (ec) continue;
      // Connections are numbered in order of arrival; with kesilecek_ 3, numbers 0, 1 and 2 get
      // the limit and later ones are in effect unlimited.
      std::uint64_t sinir = no < kesilecek_ ? sinir_ : UINT64_MAX;
      // One thread per direction. The lambdas copy the shared pointers, so both sockets live until
      // the second thread has finished.
      baglantilar_.emplace_back([=, this] { aktar(*istemci, *sunucu, UINT64_MAX, false); });
      baglantilar_.emplace_back([=, this] { aktar(*sunucu, *istemci, sinir, true); });
    }
  }
  void aktar(Soket& kaynak, Soket& hedef, std::uint64_t sinir, bool say) {
    std::vector<char> b(1 << 16);
    std::uint64_t n = 0;
    boost::system::error_code ec;
    while (n < sinir) {
      // The read never asks for more than what is left of the limit, so the cut is exact to the
      // byte: a limit of 100000 is read as at most 65536, then the remaining 34464.
      std::size_t k = kaynak.read_some(boost::asio::buffer(b.data(), std::min<std::uint64_t>(b.size(), sinir - n)), ec);
      if (ec) break;
      boost::asio::write(hedef, boost::asio::buffer(b.data(), k), ec);
      if (ec) break;
      n += k;
      if (say) giden_ += k;
    }
    // bir yön bitince iki yön de kapanır
    kaynak.shutdown(Soket::shutdown_both, ec);
    hedef.shutdown(Soket::shutdown_both, ec);
  }
  unsigned short hedef_;
  std::uint64_t sinir_;
  int kesilecek_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor kabul_;
  std::atomic<bool> dur_{false};
  std::atomic<std::uint64_t> giden_{0};
  std::vector<std::thread> baglantilar_;
  std::thread is_;
};

// %30, %60, %90'da kesilen indirme: deneme sayısı ve aktarılan baytların dosya boyuna oranı
std::pair<int, double> surdurme_olc(unsigned short nginx_port, std::uint64_t boy, const std::string& ozet, const fs::path& hedef) {
  fs::remove_all(hedef);
  // The limit applies to each connection, not to the file offset. With one connection per attempt,
  // three resumed attempts bring 30% each and the fourth the last 10%, so the ratio stays near 1;
  // starting over each time would give 3 times 0.3 plus 1, or 1.9.
  KesenAktarici a(nginx_port, boy * 3 / 10, 3);
  std::string adres = "https://127.0.0.1:" + std::to_string(a.port()) + "/indir/tavro-kurulum.exe";
  ::setenv("TAVRO_INDIRME_ONEKI", ("https://127.0.0.1:" + std::to_string(a.port()) + "/indir/").c_str(), 1);
  int deneme = 0;
  // Only GuncellemeHatasi leads to another attempt; any other exception ends the measurement. The
  // loop gives up after 10 attempts.
  for (bool bitti = false; !bitti && deneme < 10;) {
    ++deneme;
    try {
      guncelle::indir(adres, ozet, hedef);
      bitti = true;
    } catch (const guncelle::GuncellemeHatasi&) {
    }
  }
  // giden_ counts bytes on the wire, so TLS and HTTP overhead is included and the ratio sits
  // slightly above the share of file data.
  return {deneme, static_cast<double>(a.giden()) / static_cast<double>(boy)};
}

// An index stands for the same round in every list: bizim is indir(), tek is curl alone, iki is
// curl followed by openssl, and the ratios divide bizim by each of them.
struct Olcumler {
  std::vector<double> bizim, tek, iki, oran, iki_oran;
};

// Turlar sırayla: indir(), "curl -o", "curl -o" ardından "openssl dgst -sha256"
Olcumler turlar(int n, const std::string& adres, const std::string& ozet, const fs::path& hedef, const std::vector<std::string>& curl,
                const fs::path& curl_dosya) {
  Olcumler o;
  for (int i = 0; i < n; ++i) {
    o.bizim.push_back(sure([&] { guncelle::indir(adres, ozet, hedef); }));
    fs::remove(curl_dosya);
    o.tek.push_back(sure([&] { calistir(curl); }));
    fs::remove(curl_dosya);
    o.iki.push_back(sure([&] {
      calistir(curl);
      calistir({"openssl", "dgst", "-sha256", curl_dosya.string()});
    }));
    fs::remove(curl_dosya);
    // Dividing within a round compares runs made close together, so slow drift of the machine
    // largely cancels out.
    o.oran.push_back(o.bizim.back() / o.tek.back());
    o.iki_oran.push_back(o.bizim.back() / o.iki.back());
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int tur_sayisi = argc > 1 ? std::atoi(argv[1]) : 5;
  test::TestCA ca;
  test::GeciciKlasor k;
  fs::create_directories(k / "sunulan");
  fs::create_directories(k / "ng" / "logs");
  std::string ozet = kurulum_dosyasi_yaz(k / "sunulan" / "tavro-kurulum.exe");
  unsigned short port = bos_port();
  test::dosya_yaz(k / "ng" / "nginx.conf", nginx_yapilandirmasi(ca, k / "ng", k / "sunulan", port));
  // "daemon off;" keeps nginx in the foreground, so the process held here is the master that
  // receives SIGTERM at the end.
  test::Surec nginx({"nginx", "-p", (k / "ng").string(), "-c", (k / "ng" / "nginx.conf").string(), "-g", "daemon off;"});
  std::string adres = "https://127.0.0.1:" + std::to_string(port) + "/indir/tavro-kurulum.exe";
  ::setenv("TAVRO_INDIRME_ONEKI", ("https://127.0.0.1:" + std::to_string(port) + "/indir/").c_str(), 1);
  ::setenv("TAVRO_INDIRME_CA", ca.ca().string().c_str(), 1);
  test::dinlemeyi_bekle(port);
  fs::path hedef = k / "indirilen", curl_dosya = k / "curl.bin";
  // --fail turns an HTTP error into a non-zero exit code, which calistir reports as an exception.
  std::vector<std::string> curl = {"curl", "-sS", "--fail", "--cacert", ca.ca().string(), "-o", curl_dosya.string(), adres};
  // ısınma
  guncelle::indir(adres, ozet, hedef);
  calistir(curl);
  // Taken after the warm-up, so what the first download leaves loaded is already in the base
  // value. curl and openssl run as separate processes and do not count.
  long once = durum_kb("VmRSS:");
  Olcumler o = turlar(tur_sayisi, adres, ozet, hedef, curl, curl_dosya);
  // VmHWM is the peak since the process started, warm-up included. It must be read before
  // surdurme_olc, whose relay threads and buffers live in this same process.
  long tepe = durum_kb("VmHWM:");
  double artis = std::max(0.0, static_cast<double>(tepe - once) / 1024.0);
  // Runs last also because it points TAVRO_INDIRME_ONEKI at the relay's port, which no longer
  // matches adres.
  auto [deneme, surdurme_orani] = surdurme_olc(port, 200ull << 20, ozet, hedef);
  auto [rmin, rmax] = std::minmax_element(o.oran.begin(), o.oran.end());
  std::printf("200 MB: indir=%.3fs curl=%.3fs curl+openssl=%.3fs | oran %.2f (%.2f-%.2f), iki adımlıya %.2f | bellek %ld KB -> tepe %ld KB\n",
              medyan(o.bizim), medyan(o.tek), medyan(o.iki), medyan(o.oran), *rmin, *rmax, medyan(o.iki_oran), once, tepe);
  std::printf("sürdürme: %%30, %%60, %%90'da kesilen indirme %d denemede, taşınan/boy %.3f\n", deneme, surdurme_orani);
  std::printf("guncelle: ratio=%.2f two_step_ratio=%.2f rss_growth_mb=%.1f indir_s=%.3f curl_s=%.3f curl_dgst_s=%.3f resume_bytes_ratio=%.3f "
              "resume_tries=%d\n",
              medyan(o.oran), medyan(o.iki_oran), artis, medyan(o.bizim), medyan(o.tek), medyan(o.iki), surdurme_orani, deneme);
  // nginx is stopped and awaited before the return destroys the temporary folder it serves from.
  nginx.sinyal(SIGTERM);
  nginx.bekle(std::chrono::seconds(10));
  return 0;
}
