#pragma once
// Testlerin ağ yardımcıları: ham HTTP isteği ve port tutucu.
#include <boost/asio.hpp>

#include <chrono>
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
    for (auto& s : liste) {
      s.non_blocking(true);
      char c;
      boost::system::error_code ec;
      s.read_some(boost::asio::buffer(&c, 1), ec);
      if (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) ++n;
    }
    return n;
  }
};

// Sunucunun bağlantıyı işlemesi eşzamansızdır: kısa aralıklarla, en çok birkaç saniye dener
template <class F>
bool olana_dek(F f) {
  for (int i = 0; i < 500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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
