#pragma once
// HTTP çekirdeğinin sunucusu: bağlantı başına bir istek (kullanıcı ya da ayar isterse sıradaki), baş süresi,
// sınırlar, dosyanın parça parça gönderimi.
#include <boost/asio.hpp>

#include <functional>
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
  // İzin veren istemcinin (HTTP/1.1'de "Connection: close" yoksa, 1.0'da "keep-alive" varsa)
  // bağlantısı açık kalır: yanıtın başlıklarının sonuna "Connection: keep-alive" eklenir, sıradaki
  // istek baş süresince beklenir, art arda gelen istekler sırayla yanıtlanır
  bool surdur = false;
};

// Ham baytları tek istek olarak ayrıştırıp işler (sınama ve bulanık deneme için).
std::optional<std::string> ham_istek_isle(Yanitlayici& is, std::string_view ham, const std::string& istemci);

// Dinleyen soketin platforma özgü seçenekleri (POSIX'te adres yeniden kullanımı,
// Windows'ta başkasının tuttuğu portu paylaşmayan dışlayıcı kullanım).
void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a);
// Bekleyen bir bağlantıyı bekletmeden alır: alt süreçlere geçmez, POSIX'te bloklamaz, karşı ucun adresi uc'ta.
// Bekleyen yoksa ec would_block.
boost::asio::ip::tcp::socket baglanti_al(boost::asio::ip::tcp::acceptor& a, boost::asio::io_context& c,
                                         boost::asio::ip::tcp::endpoint& uc, boost::system::error_code& ec);
// Soketin gönderilip karşı ucun henüz almadığı (onaylamadığı) bayt sayısı; bilinmiyorsa 0
std::size_t gonderim_kuyrugu(boost::asio::ip::tcp::socket& s);
// Sürecin açık dosya (tanımlayıcı) sınırı
std::size_t tanimlayici_siniri();

struct BaglantiOrtak;
struct Supurge;
class Uyku;

// Her iş parçacığı kendi G/Ç bağlamını çalıştırır; bir bağlantının bütün işlemleri tek bir
// bağlamda, dolayısıyla tek iş parçacığında sırayla yürür. Linux'ta iş parçacıkları tek dinleyiciyi
// paylaşır: yeni bağlantıyı boştaki biri alır ve bağlantı onda kalır (iş parçacıkları arası devir yok).
// Başka yerde tek dinleyici ayrı bir bağlamdadır ve bağlantıları öteki bağlamlara sırayla dağıtır.
class HttpSunucu {
 public:
  HttpSunucu(std::shared_ptr<Yanitlayici> is, const std::string& host, int port, const BaglantiSinirlari& sinirlar,
             SunucuAyari ayar);
  ~HttpSunucu();
  int port() const { return port_; }
  void calistir();
  void durdur();

 private:
  struct Dinleyici;
  void dinle(Dinleyici& d, const boost::asio::ip::tcp::endpoint& uc);
  void kabul_et(Dinleyici& d);
  void kabul_turu(Dinleyici& d);
  void ortak_kabul(Supurge& sup);
  void baglanti_ac(boost::asio::ip::tcp::socket s, const boost::asio::ip::tcp::endpoint& uc, Supurge& sup);
  Supurge& sonraki_baglam();
  std::string yerel_adres(std::intptr_t soket) const;
  void her_baglamda(const std::function<void(Supurge&)>& f);
  // Bağlantılar bittikten sonra da yaşar: sayaçlar ve işleyici
  std::shared_ptr<BaglantiOrtak> ortak_;
  std::vector<std::unique_ptr<boost::asio::io_context>> baglamlar_;
  std::unique_ptr<Dinleyici> dinleyici_;
  // bağlam başına bağlantıların sürelerini denetleyen tek zamanlayıcı (bağlantı bağlamlarında)
  std::vector<std::unique_ptr<Supurge>> supurgeler_;
  // Linux: bağlantı bağlamlarının (ilki hariç) uykuları; boşsa iş parçacıkları kendi bağlamlarında uyur
  std::vector<std::unique_ptr<Uyku>> uykular_;
  std::vector<std::thread> isciler_;
  std::size_t sira_ = 0;
  int port_ = 0;
  std::string yerel_;  // dinlenen belirli adres (her bağlantının yerel adresi); joker adreste boş
  bool calisiyor_ = false;
};

}  // namespace http
