#pragma once
// HTTP çekirdeğinin sunucusu: bağlantı başına bir istek (kullanıcı isterse sıradaki), baş süresi,
// sınırlar, dosyanın parça parça gönderimi.
#include <boost/asio.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/sinirlar.hpp"
#include "http/yanitlayici.hpp"

namespace http {

inline constexpr int EN_COK_BAGLANTI = 2048;

// Sunucunun kimliği: iş parçacıklarının adı, istek hatalarının yazıldığı günlükçü
struct SunucuAyari {
  std::string is_adi;
  std::string gunlukcu;
  unsigned baglam = 0;     // bağlantı iş parçacıkları; 0: çekirdek sayısına göre 2..8
  bool host_sart = true;   // HTTP/1.1 isteğinde Host şart
};

// Ham baytları tek istek olarak ayrıştırıp işler (sınama ve bulanık deneme için).
std::optional<std::string> ham_istek_isle(Yanitlayici& is, std::string_view ham, const std::string& istemci);

// Dinleyen soketin platforma özgü seçenekleri (POSIX'te adres yeniden kullanımı,
// Windows'ta başkasının tuttuğu portu paylaşmayan dışlayıcı kullanım).
void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a);
// Sürecin açık dosya (tanımlayıcı) sınırı
std::size_t tanimlayici_siniri();

struct BaglantiOrtak;

// Her iş parçacığı kendi G/Ç bağlamını çalıştırır; bir bağlantının bütün işlemleri tek bir
// bağlamda, dolayısıyla tek iş parçacığında sırayla yürür. Kabul zinciri ilk bağlamdadır.
class HttpSunucu {
 public:
  HttpSunucu(std::shared_ptr<Yanitlayici> is, const std::string& host, int port, const BaglantiSinirlari& sinirlar,
             SunucuAyari ayar);
  ~HttpSunucu();
  int port() const { return port_; }
  void calistir();
  void durdur();

 private:
  void kabul_et();
  void baglanti_ac(boost::asio::ip::tcp::socket s);
  boost::asio::io_context& sonraki_baglam();
  // Bağlantılar bittikten sonra da yaşar: sayaçlar ve işleyici
  std::shared_ptr<BaglantiOrtak> ortak_;
  std::vector<std::unique_ptr<boost::asio::io_context>> baglamlar_;
  boost::asio::ip::tcp::acceptor kabul_;
  boost::asio::steady_timer bekleme_;
  std::vector<std::thread> isciler_;
  std::size_t sira_ = 0;
  int port_ = 0;
  bool calisiyor_ = false;
};

}  // namespace http
