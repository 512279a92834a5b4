#pragma once
// LAN'ın HTTP katmanı: HTTP/1.0, bağlantı başına bir istek, sınırlar ve süreler.
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lan {

class LanSunucu;

inline constexpr std::size_t GOVDE_SINIRI = 100000;
inline constexpr std::size_t BASLIK_SINIRI = 8192;
inline constexpr int ISTEK_SURESI_SN = 30;
inline constexpr int EN_COK_BAGLANTI = 2048;

// Yanıt: üst bilgi baytları ve (kopyalanmadan gönderilen) gövde
struct Yanit {
  std::string ust;
  std::shared_ptr<const std::string> govde;
  std::string metin() const { return govde ? ust + *govde : ust; }
};

// Durum satırı, Server ve Date, sonra sabit başlıklar ve ek başlıklar
Yanit _yanit(int kod, std::shared_ptr<const std::string> govde = nullptr,
             std::string_view tur = "application/json; charset=utf-8",
             const std::vector<std::pair<std::string, std::string>>& ek = {});

// İstek işleyici: ayrıştırılmış istekten tam yanıt baytları; boşsa bağlantı yanıtsız kapanır.
class Isleyici {
 public:
  Isleyici(LanSunucu& s, std::filesystem::path kok) : sunucu(s), kok(std::move(kok)) {}
  using Istek = boost::beast::http::request<boost::beast::http::string_body>;
  // govde_okundu false ise gövde sınırı aştı ve okunmadı
  std::optional<Yanit> isle(const Istek& r, bool govde_okundu, const std::string& istemci);

  LanSunucu& sunucu;
  const std::filesystem::path kok;
};

// Ham baytları tek istek olarak ayrıştırıp işler (sınama ve bulanık deneme için).
std::optional<std::string> ham_istek_isle(Isleyici& is, std::string_view ham, const std::string& istemci);

class HttpSunucu {
 public:
  HttpSunucu(LanSunucu& s, const std::string& host, int port);
  ~HttpSunucu();
  int port() const { return port_; }
  void calistir();
  void durdur();

 private:
  void kabul_et();
  Isleyici isleyici_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor kabul_{io_};
  std::vector<std::thread> isciler_;
  std::atomic<int> aktif_{0};
  int port_ = 0;
  bool calisiyor_ = false;
};

}  // namespace lan
