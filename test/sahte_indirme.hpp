#pragma once
// Sınamalar için indirme sunucusu: 127.0.0.1 üzerinde gerçek TLS (test CA'sı), her bağlantı kendi
// iş parçacığında; yanıtı sınama verir (durum, başlıklar, gövde, kesilme, duraklama, sonsuz gövde).
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "sahte_hesap.hpp"

namespace test {

class SahteIndirme {
 public:
  struct Cevap {
    int durum = 200;
    std::vector<std::pair<std::string, std::string>> basliklar;
    std::string govde;
    bool uzunluk_yok = false;           // Content-Length gönderilmez, gövde bağlantı kapanınca biter
    std::optional<std::uint64_t> uzunluk;  // duyurulan uzunluk (yoksa gövdeninki)
    std::size_t parca = 1 << 16;        // gövde bu boyda parçalarla
    std::chrono::milliseconds ara{0};   // parçalar arası bekleme
    bool sonsuz = false;                // gövde hiç bitmez (sunucu durana dek)
    bool asili = false;                 // başlıklardan sonra hiç veri göndermez
  };
  std::function<Cevap(const std::string& yol)> yanit = [](const std::string&) { return Cevap{}; };

  explicit SahteIndirme(const TestCA& ca) : ctx_(boost::asio::ssl::context::tls_server) {
    ctx_.use_certificate_chain_file(ca.sertifika().string());
    ctx_.use_private_key_file(ca.anahtar().string(), boost::asio::ssl::context::pem);
    boost::asio::ip::tcp::endpoint uc(boost::asio::ip::make_address("127.0.0.1"), 0);
    kabul_.open(uc.protocol());
    kabul_.bind(uc);
    kabul_.listen();
    is_ = std::thread([this] { dongu(); });
  }
  ~SahteIndirme() {
    dur_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket s(io_);
    s.connect(kabul_.local_endpoint(), ec);
    is_.join();
    for (auto& t : baglantilar_) t.join();
  }
  unsigned short port() const { return kabul_.local_endpoint().port(); }
  std::string adres(const std::string& ana = "127.0.0.1") const { return "https://" + ana + ":" + std::to_string(port()); }
  std::vector<std::string> yollar() {
    std::lock_guard<std::mutex> g(m_);
    return yollar_;
  }

 private:
  void dongu() {
    while (!dur_) {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket s(io_);
      kabul_.accept(s, ec);
      if (ec || dur_) break;
      std::lock_guard<std::mutex> g(m_);
      baglantilar_.emplace_back([this, s = std::move(s)]() mutable { baglanti(std::move(s)); });
    }
  }

  void baglanti(boost::asio::ip::tcp::socket soket) {
    namespace asio = boost::asio;
    boost::system::error_code ec;
    asio::ssl::stream<asio::ip::tcp::socket> s(std::move(soket), ctx_);
    s.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    std::string istek;
    char b[4096];
    while (istek.find("\r\n\r\n") == std::string::npos) {
      std::size_t n = s.read_some(asio::buffer(b), ec);
      if (ec) return;
      istek.append(b, n);
    }
    auto a = istek.find(' '), c = istek.find(' ', a + 1);
    std::string yol = istek.substr(a + 1, c - a - 1);
    {
      std::lock_guard<std::mutex> g(m_);
      yollar_.push_back(yol);
    }
    Cevap y = yanit(yol);
    std::string ust = std::string(y.uzunluk_yok ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(y.durum) + " X\r\n";
    for (auto& [k, v] : y.basliklar) ust += k + ": " + v + "\r\n";
    if (!y.uzunluk_yok && !y.sonsuz) ust += "Content-Length: " + std::to_string(y.uzunluk.value_or(y.govde.size())) + "\r\n";
    ust += "Connection: close\r\n\r\n";
    asio::write(s, asio::buffer(ust), ec);
    if (y.asili) {
      while (!dur_ && !ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    std::string dolgu(y.parca, 'x');
    for (std::size_t i = 0; !ec && !dur_ && (y.sonsuz || i < y.govde.size()); i += y.parca) {
      asio::write(s, asio::buffer(y.sonsuz ? std::string_view(dolgu) : std::string_view(y.govde).substr(i, y.parca)), ec);
      if (y.ara.count()) std::this_thread::sleep_for(y.ara);
    }
    s.shutdown(ec);
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context ctx_;
  boost::asio::ip::tcp::acceptor kabul_{io_};
  std::thread is_;
  std::atomic<bool> dur_{false};
  std::mutex m_;
  std::vector<std::thread> baglantilar_;
  std::vector<std::string> yollar_;
};

}  // namespace test
