#pragma once
// Testlerin ağ yardımcıları: ham HTTP isteği ve port tutucu.
#include <boost/asio.hpp>

#include <string>
#include <vector>

namespace test {

// Ham istek gönderir, bağlantı kapanana dek yanıtı okur.
inline std::string ham(unsigned short port, const std::string& istek) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(s, boost::asio::buffer(istek));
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

// Verilen portları tüm arayüzlerde dinleyerek başkalarına kapatır.
class PortTutucu {
 public:
  void tut(int port) {
    namespace asio = boost::asio;
    tutulan_.emplace_back(io_);
    asio::ip::tcp::endpoint uc(asio::ip::make_address("0.0.0.0"), static_cast<unsigned short>(port));
    tutulan_.back().open(uc.protocol());
    tutulan_.back().set_option(asio::socket_base::reuse_address(true));  // TIME_WAIT kalıntıları engellemesin
    tutulan_.back().bind(uc);
    tutulan_.back().listen();
  }

 private:
  boost::asio::io_context io_;
  std::vector<boost::asio::ip::tcp::acceptor> tutulan_;
};

}  // namespace test
