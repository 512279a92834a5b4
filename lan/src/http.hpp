#pragma once
// LAN'ın HTTP katmanı: HTTP/1.0, bağlantı başına bir istek, sınırlar ve süreler.
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <filesystem>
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

// Yanıt baytları: durum satırı, Server ve Date, sonra sabit başlıklar ve ek başlıklar
std::string _yanit(int kod, std::string_view govde = {}, std::string_view tur = "application/json; charset=utf-8",
                   const std::vector<std::pair<std::string, std::string>>& ek = {});

// İstek işleyici: ayrıştırılmış istekten tam yanıt baytları; boşsa bağlantı yanıtsız kapanır.
class Isleyici {
 public:
  Isleyici(LanSunucu& s, std::filesystem::path kok) : sunucu(s), kok(std::move(kok)) {}
  using Istek = boost::beast::http::request<boost::beast::http::string_body>;
  // govde_okundu false ise gövde sınırı aştı ve okunmadı
  std::optional<std::string> isle(const Istek& r, bool govde_okundu, const std::string& istemci);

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
  boost::asio::io_context kabul_io_, is_io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> is_koru_{is_io_.get_executor()};
  boost::asio::ip::tcp::acceptor kabul_{kabul_io_};
  std::thread kabul_is_;
  std::vector<std::thread> isciler_;
  std::atomic<int> aktif_{0};
  int port_ = 0;
  bool calisiyor_ = false;
};

}  // namespace lan
