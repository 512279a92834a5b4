#pragma once
// Testlerin ağ yardımcıları: ham HTTP isteği ve port tutucu.
#include <boost/asio.hpp>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test {

// kaynak verilirse istemci o geri döngü adresinden bağlanır (127.0.0.2 … ayrı cihazlar gibi)
inline void kaynaktan_bagla(boost::asio::ip::tcp::socket& s, unsigned short port, const std::string& kaynak = "") {
  namespace asio = boost::asio;
  if (!kaynak.empty()) {
    s.open(asio::ip::tcp::v4());
    s.bind({asio::ip::make_address(kaynak), 0});
  }
  s.connect({asio::ip::make_address("127.0.0.1"), port});
}

// Başka süreçte açılan sunucu bağlantı kabul edene dek bekler (en çok ~4 s); kabul ettiyse true
inline bool dinlemeyi_bekle(unsigned short port) {
  for (int i = 0; i < 200; ++i) {
    try {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      kaynaktan_bagla(s, port);
      return true;
    } catch (const boost::system::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

// Ham istek gönderir, bağlantı kapanana dek yanıtı okur.
inline std::string ham(unsigned short port, const std::string& istek, const std::string& kaynak = "") {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  kaynaktan_bagla(s, port, kaynak);
  boost::asio::write(s, boost::asio::buffer(istek));
  // gönderecek başka bir şey yok: açık tutulan bağlantı da yanıttan sonra kapanır
  boost::system::error_code e;
  s.shutdown(boost::asio::ip::tcp::socket::shutdown_send, e);
  std::string y;
  boost::system::error_code ec;
  char b[8192];
  for (;;) {
    std::size_t n = s.read_some(boost::asio::buffer(b), ec);
    y.append(b, n);
    if (ec) break;
  }
  return y;
}

// Porttaki dinleyicilerin kabul kuyruğu boş ve el sıkışması yarım bağlantı yok mu (çekirdeğin TCP tablosundan; Wine'da Z: sürücüsünden).
// Tablo okunamazsa (Windows) true: bekleyecek bir şey bilinmiyor
inline bool kabul_kuyrugu_bos(unsigned short port) {
#if defined(_WIN32)
  const char* dosyalar[] = {"Z:\\proc\\net\\tcp", "Z:\\proc\\net\\tcp6"};
#else
  const char* dosyalar[] = {"/proc/net/tcp", "/proc/net/tcp6"};
#endif
  for (const char* d : dosyalar) {
    std::ifstream f(d);
    std::string satir;
    std::getline(f, satir);  // başlık
    while (std::getline(f, satir)) {
      // "sl yerel:port uzak:port st tx:rx ..." (dinleyende rx kabul kuyruğudur)
      std::istringstream o(satir);
      std::string sl, yerel, uzak, st, kuyruk;
      o >> sl >> yerel >> uzak >> st >> kuyruk;
      auto i = yerel.rfind(':'), j = kuyruk.find(':');
      if (i == std::string::npos || j == std::string::npos || std::stoul(yerel.substr(i + 1), nullptr, 16) != port) continue;
      // el sıkışması bitmemiş (SYN_RECV) ya da kabul bekleyen bağlantı
      if (st == "03" || (st == "0A" && std::stoul(kuyruk.substr(j + 1), nullptr, 16) != 0)) return false;
    }
  }
  return true;
}

// Açık tutulan, istek göndermeyen soketler
struct BostaSoketler {
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> liste;
  void ac(unsigned short port, const std::string& kaynak, int n) {
    for (int i = 0; i < n; ++i) {
      liste.emplace_back(io);
      kaynaktan_bagla(liste.back(), port, kaynak);
    }
  }
  // Sunucunun (yanıtsız) kapattıkları: okuma EOF ya da bağlantı sıfırlandı
  int kapatilan() {
    int n = 0;
    for (auto& s : liste) n += kapali(s);
    return n;
  }
  // Sunucu en az n soketi kapatana dek soketlerin olaylarını bekler (sınır yalnız takılmaya karşı);
  // kapatılanların sayısı
  int kapanana_dek(int n, std::chrono::seconds sinir = std::chrono::seconds(300)) {
    auto son = std::chrono::steady_clock::now() + sinir;
    for (;;) {
      std::vector<boost::asio::ip::tcp::socket*> acik;
      for (auto& s : liste)
        if (!kapali(s)) acik.push_back(&s);
      int k = static_cast<int>(liste.size() - acik.size());
      if (k >= n || acik.empty() || std::chrono::steady_clock::now() >= son) return k;
      io.restart();
      for (auto* s : acik) s->async_wait(boost::asio::socket_base::wait_read, [](boost::system::error_code) {});
      io.run_one_for(son - std::chrono::steady_clock::now());
      for (auto* s : acik) {
        boost::system::error_code e;
        s->cancel(e);
      }
      io.run();
    }
  }

 private:
  static bool kapali(boost::asio::ip::tcp::socket& s) {
    s.non_blocking(true);
    char c;
    boost::system::error_code ec;
    s.read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }
};

// Sunucunun bağlantıyı işlemesi eşzamansızdır: kısa aralıklarla, en çok sinir boyunca dener
template <class F>
bool olana_dek(F f, std::chrono::milliseconds sinir = std::chrono::seconds(5)) {
  for (auto son = std::chrono::steady_clock::now() + sinir;;) {
    if (f()) return true;
    if (std::chrono::steady_clock::now() >= son) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Art arda n boş portun ilki: sistemin geçici port aralığının altında, rastgele bir yerden (port
// kuralını sınayan testler 8787'yi dinleyen başka bir programa takılmasın)
inline int bos_portlar(int n) {
  namespace asio = boost::asio;
  std::random_device r;
  for (int deneme = 0; deneme < 1000; ++deneme) {
    int bas = 20000 + static_cast<int>(r() % 12000);
    bool bos = true;
    for (int p = bas; p < bas + n && bos; ++p) {
      asio::io_context io;
      asio::ip::tcp::acceptor a(io);
      boost::system::error_code ec;
      asio::ip::tcp::endpoint uc(asio::ip::make_address("0.0.0.0"), static_cast<unsigned short>(p));
      a.open(uc.protocol(), ec);
      if (!ec) a.bind(uc, ec);
      if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
      bos = !ec;
    }
    if (bos) return bas;
  }
  throw std::runtime_error("art arda boş portlar bulunamadı");
}

// Verilen portları tüm arayüzlerde dinleyerek başkalarına kapatır.
class PortTutucu {
 public:
  void tut(int port) {
    namespace asio = boost::asio;
    tutulan_.emplace_back(io_);
    asio::ip::tcp::endpoint uc(asio::ip::make_address("0.0.0.0"), static_cast<unsigned short>(port));
    tutulan_.back().open(uc.protocol());
    tutulan_.back().set_option(asio::socket_base::reuse_address(true));  // TIME_WAIT kalıntıları engellemesin
    boost::system::error_code ec;
    tutulan_.back().bind(uc, ec);
    // başka bir süreç (aynı makinedeki başka bir sınama) tutuyorsa port zaten tutulu
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
      tutulan_.pop_back();
      return;
    }
    if (ec) throw boost::system::system_error(ec, "bind");
    tutulan_.back().listen();
  }

 private:
  boost::asio::io_context io_;
  std::vector<boost::asio::ip::tcp::acceptor> tutulan_;
};

}  // namespace test
