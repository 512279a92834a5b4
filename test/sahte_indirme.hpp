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
#include "tls_dinleyici.hpp"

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
    std::optional<std::uint64_t> kes;   // gövdenin bu kadar baytından sonra bağlantı kapanır (kopan hat)
  };
  std::function<Cevap(const std::string& yol)> yanit = [](const std::string&) { return Cevap{}; };
  // verilirse yanit yerine: isteğin bütün metni de (başlıklar) gelir
  std::function<Cevap(const std::string& yol, const std::string& istek)> istekli_yanit;
  // yanıtlarla gönderilen gövde baytları, toplam
  std::uint64_t gonderilen() const { return gonderilen_; }

  explicit SahteIndirme(const TestCA& ca)
      : d_(ca.sertifika(), ca.anahtar(), true, [this](TlsDinleyici::Akis& s) { baglanti(s); }) {}
  unsigned short port() const { return d_.port(); }
  std::string adres(const std::string& ana = "127.0.0.1") const { return "https://" + ana + ":" + std::to_string(port()); }
  std::vector<std::string> yollar() {
    std::lock_guard<std::mutex> g(m_);
    return yollar_;
  }

 private:
  void baglanti(TlsDinleyici::Akis& s) {
    namespace asio = boost::asio;
    boost::system::error_code ec;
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
    Cevap y = istekli_yanit ? istekli_yanit(yol, istek) : yanit(yol);
    std::string ust = std::string(y.uzunluk_yok ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(y.durum) + " X\r\n";
    for (auto& [k, v] : y.basliklar) ust += k + ": " + v + "\r\n";
    if (!y.uzunluk_yok && !y.sonsuz) ust += "Content-Length: " + std::to_string(y.uzunluk.value_or(y.govde.size())) + "\r\n";
    ust += "Connection: close\r\n\r\n";
    asio::write(s, asio::buffer(ust), ec);
    if (y.asili) {
      while (!d_.duruyor() && !ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    std::string dolgu(y.parca, 'x');
    std::size_t son = y.kes ? std::min<std::size_t>(*y.kes, y.govde.size()) : y.govde.size();
    for (std::size_t i = 0; !ec && !d_.duruyor() && (y.sonsuz || i < son); i += y.parca) {
      std::string_view p = y.sonsuz ? std::string_view(dolgu) : std::string_view(y.govde).substr(i, std::min(y.parca, son - i));
      asio::write(s, asio::buffer(p), ec);
      if (!ec) gonderilen_ += p.size();
      if (y.ara.count()) std::this_thread::sleep_for(y.ara);
    }
    // kopan hat: TLS kapanışı olmadan
    if (y.kes) {
      s.lowest_layer().close(ec);
      return;
    }
    s.shutdown(ec);
  }

  std::mutex m_;
  std::vector<std::string> yollar_;
  std::atomic<std::uint64_t> gonderilen_{0};
  TlsDinleyici d_;  // son üye: önce o durur
};

}  // namespace test
