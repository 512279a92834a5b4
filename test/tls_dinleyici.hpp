#pragma once
// Sahte TLS sunucularının iskeleti: 127.0.0.1 üzerinde rastgele portta dinler, kabul döngüsü kendi
// iş parçacığında; her bağlantı ya aynı iş parçacığında ya kendi iş parçacığında işlenir. Sahibinin
// son üyesi olmalı: yıkıcısı bütün iş parçacıklarını bekler.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace test {

class TlsDinleyici {
 public:
  using Akis = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  using Isleyici = std::function<void(Akis&)>;  // el sıkışması yapılmış akış

  TlsDinleyici(const std::filesystem::path& sertifika, const std::filesystem::path& anahtar, bool paralel, Isleyici isle)
      : ctx_(boost::asio::ssl::context::tls_server), paralel_(paralel), isle_(std::move(isle)) {
    ctx_.use_certificate_chain_file(sertifika.string());
    ctx_.use_private_key_file(anahtar.string(), boost::asio::ssl::context::pem);
    boost::asio::ip::tcp::endpoint uc(boost::asio::ip::make_address("127.0.0.1"), 0);
    kabul_.open(uc.protocol());
    kabul_.bind(uc);
    kabul_.listen();
    is_ = std::thread([this] { dongu(); });
  }
  ~TlsDinleyici() {
    dur_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket s(io_);  // kabul döngüsünü uyandır
    s.connect(kabul_.local_endpoint(), ec);
    is_.join();
    for (auto& t : baglantilar_) t.join();
  }
  unsigned short port() const { return kabul_.local_endpoint().port(); }
  bool duruyor() const { return dur_; }

 private:
  void dongu() {
    while (!dur_) {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket s(io_);
      kabul_.accept(s, ec);
      if (ec || dur_) break;
      if (paralel_)
        baglantilar_.emplace_back([this, s = std::move(s)]() mutable { baglanti(std::move(s)); });
      else
        baglanti(std::move(s));
    }
  }
  void baglanti(boost::asio::ip::tcp::socket soket) {
    boost::system::error_code ec;
    Akis s(std::move(soket), ctx_);
    s.handshake(boost::asio::ssl::stream_base::server, ec);
    if (!ec) isle_(s);
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context ctx_;
  boost::asio::ip::tcp::acceptor kabul_{io_};
  bool paralel_;
  Isleyici isle_;
  std::atomic<bool> dur_{false};
  std::vector<std::thread> baglantilar_;  // yalnız kabul döngüsü ekler; yıkıcı o bittikten sonra okur
  std::thread is_;
};

}  // namespace test
