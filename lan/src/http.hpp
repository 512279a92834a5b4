#pragma once
// LAN'ın HTTP katmanı: HTTP/1.0, bağlantı başına bir istek, sınırlar ve süreler.
#include <boost/asio.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lan/lan.hpp"

namespace lan {

inline constexpr std::size_t GOVDE_SINIRI = 100000;
// İstek satırı ve bütün baş için sınır (aşan: 414 ya da 431)
inline constexpr std::size_t BASLIK_SINIRI = 8192;
// Dosyalar bu boyda parçalarla okunup gönderilir
inline constexpr std::size_t DOSYA_PARCASI = 64 * 1024;
inline constexpr int EN_COK_BAGLANTI = 2048;

// Ayrıştırılmış istek
struct Istek {
  std::string yontem;
  std::string hedef;
  std::vector<std::pair<std::string, std::string>> basliklar;
  std::string govde;
  // Büyük-küçük harf duyarsız ad; yoksa boş
  std::string baslik(std::string_view ad) const;
  bool baslik_var(std::string_view ad) const;
};

// İstek başının (son boş satır dahil) ayrıştırılması. Satır sonu CRLF ya da yalnız LF; baştaki boş
// satırlar atlanır.
struct IstekBasi {
  // desteklenmiyor: Transfer-Encoding (501); surum: HTTP/1.x değil (505); bozuk: 400
  enum class Tur { tamam, desteklenmiyor, surum, bozuk } tur = Tur::bozuk;
  Istek istek;
  std::uint64_t govde_uzunlugu = 0;  // Content-Length; yoksa ya da boşsa 0
};
IstekBasi bas_ayristir(std::string_view bas);

// Başın bittiği yer (son boş satırdan sonrası) ya da npos
std::size_t bas_sonu(std::string_view b);
// Baş bitmemişken: sınırı aştı mı? 414 (istek satırı uzun), 431 (başlıklar uzun) ya da 0
int bas_siniri_asildi(std::string_view b);

// Sayfa klasöründen açılmış bir dosya: bir kez açılır, açık tanımlayıcı denetlenir, ondan okunur.
class SayfaDosyasi {
 public:
  // kanonik: kökün içindeki çözülmüş yol. Son bölüm bağ değilse, normal dosyaysa ve açılan dosya
  // hâlâ kökün içindeyse açılır; değilse boş.
  static std::shared_ptr<SayfaDosyasi> ac(const std::filesystem::path& kanonik, const std::filesystem::path& kok);
  ~SayfaDosyasi();
  SayfaDosyasi(const SayfaDosyasi&) = delete;
  SayfaDosyasi& operator=(const SayfaDosyasi&) = delete;
  std::uint64_t boy() const { return boy_; }
  // En çok n bayt; 0 dosyanın sonu (ya da kısalmış dosya), hata istisna
  std::size_t oku(char* b, std::size_t n);
  std::string hepsi(std::uint64_t sinir);

 private:
  SayfaDosyasi(std::intptr_t t, std::uint64_t boy) : t_(t), boy_(boy) {}
  std::intptr_t t_;
  std::uint64_t boy_;
};

// Yanıt: üst bilgi baytları ve (kopyalanmadan gönderilen) gövde ya da parça parça okunan dosya
struct Yanit {
  std::string ust;
  std::shared_ptr<const std::string> govde;
  std::shared_ptr<SayfaDosyasi> dosya;
  std::string metin() const { return govde ? ust + *govde : dosya ? ust + dosya->hepsi(dosya->boy()) : ust; }
};

// Durum satırı, Server ve Date, sonra sabit başlıklar ve ek başlıklar
Yanit _yanit(int kod, std::shared_ptr<const std::string> govde = nullptr,
             std::string_view tur = "application/json; charset=utf-8",
             const std::vector<std::pair<std::string, std::string>>& ek = {}, std::uint64_t dosya_boyu = 0);
// Bağlantı katmanının kendi yanıtları (400, 414, 431, 501, 503, 505): {"ok": false, "hata": kod}
Yanit katman_yaniti(int kod);
// HTTP tarihi, yerel ayardan bağımsız: "Sun, 20 Dec 2026 23:29:10 GMT"
std::string http_tarihi(std::time_t t);

// İstek işleyici: istekten tam yanıt baytları; boşsa bağlantı yanıtsız kapanır.
class Isleyici {
 public:
  Isleyici(LanSunucu& s, std::filesystem::path kok);
  // govde_okundu false ise gövde yoktu ya da sınırı aştı ve okunmadı; yerel: istemcinin bağlandığı adres
  std::optional<Yanit> isle(const Istek& r, bool govde_okundu, const std::string& istemci, const std::string& yerel = "127.0.0.1");

  LanSunucu& sunucu;
  const std::filesystem::path kok;

 private:
  bool bu_makine(std::string_view host, const std::string& yerel) const;
  std::vector<std::string> adlar_;  // küçük harfli: localhost, makine adı, adı.local, adresleri
};

// Sayfa klasöründeki index.html, ağ bayrağıyla
std::string index_html(const std::filesystem::path& kanonik_kok);

// Bütün yanıtların Content-Security-Policy değeri
const std::string& icerik_politikasi_metni();

// Ham baytları tek istek olarak ayrıştırıp işler (sınama ve bulanık deneme için).
std::optional<std::string> ham_istek_isle(Isleyici& is, std::string_view ham, const std::string& istemci);

// Dinleyen soketin platforma özgü seçenekleri (POSIX'te adres yeniden kullanımı,
// Windows'ta başkasının tuttuğu portu paylaşmayan dışlayıcı kullanım).
void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a);
// Sürecin açık dosya (tanımlayıcı) sınırı
std::size_t tanimlayici_siniri();
// Büyük bir kurmadan sonra boşalan belleği sisteme geri verir (olmayan platformda bir şey yapmaz)
void bellegi_birak();
// Çağıran iş parçacığının önceliğini düşürür (anlık görüntü kurma için)
void arka_plan_onceligi();

struct BaglantiOrtak;

// Her iş parçacığı kendi G/Ç bağlamını çalıştırır; bir bağlantının bütün işlemleri tek bir
// bağlamda, dolayısıyla tek iş parçacığında sırayla yürür. Kabul zinciri ilk bağlamdadır.
class HttpSunucu {
 public:
  HttpSunucu(LanSunucu& s, const std::string& host, int port, const BaglantiSinirlari& sinirlar);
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

}  // namespace lan
