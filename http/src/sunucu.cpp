#include "http/sunucu.hpp"

#include "uyku.hpp"

#include "ortak/c_siniri.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/saat.hpp"
#include "ortak/sistem.hpp"

#include <pthread.h>
#if defined(__linux__)
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <future>
#include <mutex>
#include <unordered_map>

#include <boost/beast/core.hpp>

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Üst bilgiden sonra: gövde okunacak mı?
// İstemci bağlantının açık kalmasına izin veriyor mu: HTTP/1.1'de "close" yoksa, 1.0'da "keep-alive" varsa
bool surdurulebilir(const Istek& r) {
  bool kapat = false, surdur = false;
  for (const auto& [ad, deger] : r.basliklar) {
    if (!ayni_ad(ad, "Connection")) continue;
    std::string_view d = deger;
    while (!d.empty()) {
      auto v = d.find(',');
      std::string_view b = d.substr(0, v);
      while (!b.empty() && (b.front() == ' ' || b.front() == '\t')) b.remove_prefix(1);
      while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.remove_suffix(1);
      kapat = kapat || ayni_ad(b, "close");
      surdur = surdur || ayni_ad(b, "keep-alive");
      d = v == std::string_view::npos ? std::string_view() : d.substr(v + 1);
    }
  }
  return r.alt_surum >= 1 ? !kapat : surdur && !kapat;
}

bool govde_okunacak(const IstekBasi& b) {
  return b.istek.yontem == "POST" && b.govde_uzunlugu > 0 && b.govde_uzunlugu <= GOVDE_SINIRI;
}

std::optional<Yanit> bas_yaniti(Yanitlayici& is, IstekBasi::Tur t) {
  switch (t) {
    case IstekBasi::Tur::desteklenmiyor: return is.katman_yaniti(501);
    case IstekBasi::Tur::surum: return is.katman_yaniti(505);
    default: return is.katman_yaniti(400);
  }
}

}  // namespace

namespace {
class Baglanti;
}  // namespace
struct Supurge;
// İş, bağlamın iş parçacığında çalışır (başka iş parçacığından da çağrılabilir)
void baglamda(Supurge& s, std::function<void()> f);

namespace {

// İstek hatalarının kaydı seyrek: en çok ARALIK saniyede bir kayıt, arada yazılmayanlar bir
// sonrakinde sayılır (hata yağdıran bir istemci günlüğü doldurmasın)
class SeyrekKayit {
 public:
  static constexpr double ARALIK = 60;
  explicit SeyrekKayit(std::string gunlukcu) : ad_(std::move(gunlukcu)) {}
  void yaz(std::exception_ptr e) {
    double simdi = ortak::simdi_sn();
    std::uint64_t yazilmayan;
    {
      std::lock_guard<std::mutex> g(m_);
      // geri alınan saat aralığı uzatmasın
      if (son_ && simdi >= *son_ && simdi - *son_ < ARALIK) {
        ++yazilmayan_;
        return;
      }
      son_ = simdi;
      yazilmayan = std::exchange(yazilmayan_, 0);
    }
    std::string ileti = "HTTP isteği işlenemedi";
    if (yazilmayan) ileti += " (öncesinde yazılmayan " + std::to_string(yazilmayan) + " hata)";
    ortak::hata_kaydet(*ortak::gunlukcu(ad_), ileti, e);
  }

 private:
  const std::string ad_;
  std::mutex m_;
  std::optional<double> son_;
  std::uint64_t yazilmayan_ = 0;
};
}  // namespace

// Bağlantıların paylaştığı: işleyici, sınırlar ve açık bağlantıların kaydı. Yuvalar azalınca yeni
// bağlantıya yer açmak için en az gönderen bağlantı kapatılır (önce yanıtı gitmiş olanlar, sonra
// en çok bağlantısı olan adresin, başının en azını göndermiş olanı, en son yanıtını uzun süredir
// okumayan; yanıtı hazırlanan hiç); açılacak yer yoksa 503.
struct BaglantiOrtak {
  BaglantiOrtak(std::shared_ptr<Yanitlayici> y, BaglantiSinirlari b, SunucuAyari a)
      : is(std::move(y)), sinir(b), ayar(std::move(a)), hatalar(ayar.gunlukcu), adim(adim_hesapla(b)) {}
  const std::shared_ptr<Yanitlayici> is;
  const BaglantiSinirlari sinir;
  const SunucuAyari ayar;
  SeyrekKayit hatalar;
  // Sürelerin denetlenme aralığı: en kısa sürenin sekizde biri, 5 ile 250 ms arası
  const std::chrono::milliseconds adim;
  static std::chrono::milliseconds adim_hesapla(const BaglantiSinirlari& b) {
    auto m = std::min({b.bas_suresi, b.istek_suresi, b.bosaltma_suresi, b.hiz_penceresi});
    return std::clamp(m / 8, std::chrono::milliseconds(5), std::chrono::milliseconds(250));
  }
  // Büyük yanıt yazmaya başlayan bağlantı (adres başına sınır): adresin yazanları sınırdaysa yazma
  // sınırını aşmış en eskisi kovulur (kov), o da yoksa false
  bool yazmaya_gir(Baglanti& b, std::shared_ptr<Baglanti>& kov);
  void yazmadan_cik(Baglanti& b);
  // Geniş gönderim tamponu almış (hızlı okuyan) bağlantılar
  std::atomic<int> genis{0};

  struct Kayit {
    std::weak_ptr<Baglanti> b;
    std::string ip;
    std::uint64_t sira;
    std::chrono::steady_clock::time_point acilis;
  };
  // Yer açıldıysa yeni bağlantı numarasıyla aynı kilit altında kaydedilir (kabul birden çok iş
  // parçacığında: kaydı yarım bağlantı kovma adaylarından eksik kalmasın); kov: yer açmak için
  // kapatılacak bağlantı
  // ertele: kovulan yeni açılmış ve bir şey göndermemiş, isteği beklenecek (ertelenen sayılır)
  bool yer_ayir(const std::string& ip, const std::shared_ptr<Baglanti>& yeni, std::shared_ptr<Baglanti>& kov, bool& ertele);
  void yer_birak(std::uint64_t no) {
    std::lock_guard<std::mutex> g(m_);
    birak(no);
  }
  std::chrono::steady_clock::time_point simdi() const { return sinir.saat ? sinir.saat() : std::chrono::steady_clock::now(); }
  // Reddedilenlere 503 yazan bağlantılar; kovulup isteği beklenen yeni bağlantılar
  std::atomic<int> reddedilen{0}, ertelenen{0};
  // Açık bağlantılar (durdurmada kapatılır)
  std::vector<std::shared_ptr<Baglanti>> canlilar() {
    std::vector<std::shared_ptr<Baglanti>> v;
    std::lock_guard<std::mutex> g(m_);
    for (auto& [no, k] : kayit_)
      if (auto b = k.b.lock()) v.push_back(std::move(b));
    return v;
  }

 private:
  void birak(std::uint64_t no) {
    auto it = kayit_.find(no);
    if (it == kayit_.end()) return;
    auto a = adres_.find(it->second.ip);
    if (a != adres_.end() && --a->second <= 0) adres_.erase(a);
    kayit_.erase(it);
  }
  std::mutex m_;
  std::uint64_t sayac_ = 0;
  std::unordered_map<std::uint64_t, Kayit> kayit_;
  std::unordered_map<std::string, int> adres_;
  std::unordered_map<std::string, int> yazan_;  // adres başına büyük yanıt yazanlar
};

namespace {

// Kovulup isteği beklenen yeni bağlantıların sınırı
constexpr int ERTELEME_SINIRI = 128;

// bekliyor: açık tutulan bağlantı sıradaki isteği bekliyor (henüz baytı gelmedi); yaziyor: yanıt
// soket tamponuna sığmadı, istemcinin okuması bekleniyor
enum Evre : int { okuyor = 0, isliyor = 1, bosaltiyor = 2, bekliyor = 3, yaziyor = 4 };

// Kalan yanıt bir gönderimde en çok bu kadar sunulur (çekirdek tampona sığanı alır)
constexpr std::size_t GONDERIM_PARCASI = 4 << 20;
// Hızlı okuyana verilen gönderim tamponu ve aynı anda onu alabilenler: okumayı bırakanların
// tuttuğu en çok bellek GENIS_SINIRI × 2 × GENIS_TAMPON (çekirdek değeri ikiye katlar)
constexpr int GENIS_TAMPON = 512 * 1024;
constexpr int GENIS_SINIRI = 16;
// Hızlı okuyanın ölçüsü: tamponun alabileceğinden bu kadar fazlası, saniyede 4 MB'tan hızlı
constexpr std::size_t GENIS_OLCUSU = 32 * 1024;
constexpr double GENIS_HIZ = 4e6;

using Zaman = std::chrono::steady_clock::time_point;

#if !defined(_WIN32) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)
// Kendi kabul ettiğimiz soket: bloklamaz açıldı ve başka kopyası yok. G/Ç katmanı bunu bilir: ilk
// işlemde bloklamazlık yeniden ayarlanmaz (ioctl), kapanırken epoll'dan ayrıca çıkarılmaz (kapanan
// tanımlayıcı kendiliğinden çıkar)
class Soket : public tcp::socket {
 public:
  explicit Soket(tcp::socket s) : tcp::socket(std::move(s)) { bildir(); }
  explicit Soket(asio::io_context& c) : tcp::socket(c) {}
  void ata(const tcp& p, int fd, beast::error_code& ec) {
    assign(p, fd, ec);
    if (!ec) bildir();
  }

 private:
  void bildir() {
    namespace so = asio::detail::socket_ops;
    auto& d = impl_.get_implementation().state_;
    d = static_cast<so::state_type>((d | so::non_blocking) & ~so::possible_dup);
  }
};
#else
using Soket = tcp::socket;
#endif

// Linux'ta bağlantı önce G/Ç bağlamına verilmeden yürür (ham): okuma ve yazma doğrudan, sıradaki istek
// iş parçacığının uykusunda beklenir. Bekleyerek yazma, gövde okuma, boşaltma gerekince bağlama geçer.
#if defined(__linux__) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)
#define HAM_KIP 1
#else
#define HAM_KIP 0
#endif

// Bir bağlantının bütün işlemleri kendi G/Ç bağlamında, o bağlamın tek iş parçacığında sırayla çalışır.
// Süreleri (baş, istek, boşaltma) ve yazmanın en az hızı bağlamın süpürgesi denetler.
class Baglanti : public std::enable_shared_from_this<Baglanti> {
 public:
  Baglanti(tcp::socket s, std::shared_ptr<BaglantiOrtak> o, std::string ip, std::string yerel, Supurge& sup)
      : s_(std::move(s)), o_(std::move(o)), sup_(sup), istemci_(std::move(ip)), yerel_(std::move(yerel)) {}
#if HAM_KIP
  // ham: bağlama verilmemiş soket
  Baglanti(int fd, bool v6, asio::io_context& c, std::shared_ptr<BaglantiOrtak> o, std::string ip, std::string yerel, Supurge& sup)
      : s_(c), o_(std::move(o)), sup_(sup), istemci_(std::move(ip)), yerel_(std::move(yerel)), fd_(fd), v6_(v6) {}
  // Uykudan: soketin olayı (kapandi: karşı uç gönderimini kapattı)
  void ham_olay(bool kapandi) {
    kapandi_ = kapandi_ || kapandi;
    bos_ = false;
    if (ham() && (evre == okuyor || evre == bekliyor)) bas_oku();
  }
#endif
  ~Baglanti() {
#if HAM_KIP
    if (fd_ >= 0) ::close(fd_);  // işlerken kaçan hata: soket yine kapanır
#endif
    if (ertelendi_) --o_->ertelenen;
    o_->yazmadan_cik(*this);
    if (genis_) --o_->genis;
    o_->yer_birak(no);
  }
  Supurge& baglami() { return sup_; }
  const std::string& ip() const { return istemci_; }

  // Kayıttaki numarası ve kayıt anı (yer_ayir verir; 0: kaydedilmedi)
  std::uint64_t no = 0;
  std::chrono::steady_clock::time_point acilis;
  // Kovma seçimi için (başka iş parçacığından okunur)
  std::atomic<int> evre{okuyor};
  std::atomic<std::size_t> alinan{0};
  // yaziyor evresine girilen an (kovma saatiyle, ns)
  std::atomic<std::int64_t> yazma_basi{0};
  // adresin büyük yanıt yazanlarından sayılıyor (BaglantiOrtak'ın kilidiyle değişir)
  std::atomic<bool> yazan{false};

  void basla();
  // Süpürgeden: süresi dolan ya da yanıtı bir pencerede en az hızdan yavaş alan bağlantı kapanır.
  // İlerleme karşı ucun aldığı baytlardır: tampona ilk dolan okunmadan sayılmaz
  void denetle(Zaman simdi) {
    if (simdi >= son_) return kapat();
    if (evre != yaziyor || o_->sinir.en_az_hiz <= 0 || simdi - olcum_basi_ < o_->sinir.hiz_penceresi) return;
    double sn = std::chrono::duration<double>(simdi - olcum_basi_).count();
    std::size_t q = gonderim_kuyrugu(s_), ulasan = giden_ > q ? giden_ - q : 0;
    if (static_cast<double>(ulasan) < static_cast<double>(olcum_ulasan_) + o_->sinir.en_az_hiz * sn) return kapat();
    olcum_basi_ = simdi;
    olcum_ulasan_ = ulasan;
  }
  bool kapali() const { return !ham() && !s_.is_open(); }
  // Yer açmak için kapatılır; ancak yanıt yazılırken değil ve gelmiş ama henüz okunmamış bayt varsa
  // önce o okunur: baş tamamlandıysa istek yanıtlanır (başı gelmiş istek yanıtsız kapanmaz)
  // ertele: yeni açılmış, bir şey göndermemiş bağlantı olarak seçildi (ertelenen sayacında)
  void kov(bool ertele) {
    if (ertele) ertelendi_ = true;
    int e = evre.load();
    if (e == isliyor) return;
    // okumayan istemciye yazılan yanıt yarıda kalır
    if (e == yaziyor) return kapat();
    if ((e == okuyor || e == bekliyor) && bekleyen() > 0) {
      kovuldu_ = true;
      return;
    }
    // yeni açılmış, henüz hiçbir şey göndermemiş bağlantının isteği yolda olabilir: baş süresince
    // beklenir (yeri çoktan verildi)
    if (ertelendi_ && e == okuyor && alinan == 0) {
      kovuldu_ = true;
      return;
    }
    kapat();
  }
  // Durdurmada. Windows'ta bekleyen işlemler iptal edilir ve gönderilmemiş veri beklenmeden (RST)
  // kapanır: Wine'da okunmayan yanıtın bekleyen gönderimi düzgün kapatmada kimi zaman tamamlanmıyor
  void kes() {
#if defined(_WIN32)
    beast::error_code ec;
    s_.cancel(ec);
    s_.set_option(asio::socket_base::linger(true, 0), ec);
    s_.close(ec);
#else
    kapat();
#endif
  }
  // yer yoksa soket reddedene geçer
  tcp::socket soketi_birak() {
    asioya_gec();
    return std::move(s_);
  }

 private:
  void sure(std::chrono::milliseconds d) { son_ = o_->simdi() + d; }

  // hemen: gelmiş baytlar G/Ç bağlamına uğramadan okunur (yeni bağlantının isteği çoğu kez gelmiştir)
  void bas_oku(bool hemen = false) {
    std::size_t eski = tampon_.size();
    tampon_.resize(eski + 2048);
    auto yer = asio::buffer(tampon_.data() + eski, 2048);
#if HAM_KIP
    if (ham()) {
      // kısa okumadan sonra soket boştu: yeni bayt gelince uyku haber verir (sorulmaz)
      beast::error_code ec;
      std::size_t n = bos_ && !kapandi_ ? 0 : hemen_oku(yer, ec);
      if (n == 0 && (!ec || ec == asio::error::would_block || ec == asio::error::try_again)) {
        tampon_.resize(eski);
        return ham_bekle();
      }
      bos_ = n < 2048;
      return bas_geldi(ec, n, eski);
    }
#endif
#if !defined(_WIN32) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)
    // (bloklamaz bilinen soket: yoksa bekler)
    if (hemen) {
      beast::error_code ec;
      std::size_t n = s_.read_some(yer, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return bas_geldi(ec, n, eski);
    }
#endif
    s_.async_read_some(yer, [self = shared_from_this(), eski](beast::error_code ec, std::size_t n) { self->bas_geldi(ec, n, eski); });
  }

  void bas_geldi(beast::error_code ec, std::size_t n, std::size_t eski) {
    tampon_.resize(eski + n);
    if (ec) return kapat();
    alinan += n;
    if (evre == bekliyor) evre = okuyor;
    std::string_view b(tampon_);
    std::size_t son = bas_sonu(b.substr(0, BASLIK_SINIRI + 4));
    if (son != std::string_view::npos && son <= BASLIK_SINIRI + 4) return bas_okundu(son);
    if (int kod = bas_siniri_asildi(b)) return katman(kod);
    if (kovuldu_) return kapat();
    bas_oku();
  }

  void bas_okundu(std::size_t n) {
    bas_ = bas_ayristir(std::string_view(tampon_).substr(0, n), o_->ayar.host_sart);
    if (bas_.tur != IstekBasi::Tur::tamam) return katman_yaz(bas_yaniti(*o_->is, bas_.tur));
    bas_boyu_ = n;
    // sınırı aşan gövde okunmaz: 413, sonra bağlantı kapanır
    if (bas_.istek.yontem == "POST" && bas_.govde_uzunlugu > GOVDE_SINIRI) {
      bas_.tur = IstekBasi::Tur::bozuk;
      return katman(413);
    }
    if (!govde_okunacak(bas_)) {
      tuketildi_ = bas_.govde_uzunlugu == 0 && tampon_.size() == n;
      return yanitla(false);
    }
    // gövde tampona okunur: baş kendi yerine taşınır (istek onun baytlarına bakar)
    bas_metni_.assign(tampon_, 0, n);
    bas_ = bas_ayristir(bas_metni_, o_->ayar.host_sart);
    tampon_.erase(0, n);
    bas_boyu_ = 0;
    sure(o_->sinir.istek_suresi);
    std::size_t gerek = static_cast<std::size_t>(bas_.govde_uzunlugu);
    if (tampon_.size() >= gerek) return govde_okundu(gerek);
    asioya_gec();
    asio::async_read(s_, asio::dynamic_buffer(tampon_), asio::transfer_exactly(gerek - tampon_.size()),
                     [self = shared_from_this(), gerek](beast::error_code ec, std::size_t n) {
                       self->alinan += n;
                       if (ec) return self->kapat();
                       self->govde_okundu(gerek);
                     });
  }

  void govde_okundu(std::size_t n) {
    tuketildi_ = tampon_.size() == n;
    // gövdeden sonra gelmiş baytlar (sıradaki istek) tamponda kalır
    bas_.istek.govde.assign(tampon_, 0, n);
    tampon_.erase(0, n);
    govde_okundu_ = true;
    yanitla(true);
  }

  void katman(int kod) { katman_yaz(o_->is->katman_yaniti(kod)); }
  void katman_yaz(std::optional<Yanit> y) {
    if (!y) return kapat();
    yaz(std::make_shared<Yanit>(std::move(*y)));
  }

  void yanitla(bool govde_okundu) {
    evre = isliyor;
    std::optional<Yanit> y;
    try {
      y = o_->is->isle(bas_.istek, govde_okundu, istemci_, yerel_);
    } catch (...) {
      // isteğin hatası yalnız o isteği bitirir: 500 yanıtı ve seyrek kayıt
      o_->hatalar.yaz(std::current_exception());
      return katman(500);
    }
    if (!y) return kapat();
    yaz(std::make_shared<Yanit>(std::move(*y)));
  }

  void yaz(std::shared_ptr<Yanit> y) {
    evre = isliyor;
    // Gönderim tamponuna sığmayacak yanıt adresin yazanlarından sayılır; adresin yazanları sınırdaysa
    // (ve hiçbiri kovulamıyorsa) yanıt yerine 503, sonra bağlantı kapanır
    std::size_t boy = y->ust.size() + (y->govde ? y->govde->size() : 0) + (y->dosya ? static_cast<std::size_t>(y->dosya->boy()) : 0);
    std::size_t esik = o_->sinir.gonderim_tamponu > 0 ? static_cast<std::size_t>(o_->sinir.gonderim_tamponu) : DOSYA_PARCASI;
    if (boy > esik && !yazan) {
      std::shared_ptr<Baglanti> kov;
      bool yer = o_->yazmaya_gir(*this, kov);
      if (kov) baglamda(kov->baglami(), [kov] { kov->kov(false); });
      if (!yer) {
        kovuldu_ = true;
        if (auto r = o_->is->katman_yaniti(503)) y = std::make_shared<Yanit>(std::move(*r));
        else return kapat();
      }
    }
    // sıradaki istek yalnız gövdesi okunmuş (ya da olmayan) bir istekten sonra: okunmamış gövde yeni
    // istek sanılmasın; yer açmak için kovulan bağlantı yanıttan sonra kapanır
    bool tam = bas_.tur == IstekBasi::Tur::tamam && (bas_.govde_uzunlugu == 0 || govde_okundu_) && !kovuldu_;
    // bağlantıyı çekirdek sürdürüyorsa: izin veren istemciye yanıtın başına "Connection: keep-alive"
    bool ekle = o_->ayar.surdur && tam && surdurulebilir(bas_.istek) && y->ust.ends_with("\r\n\r\n");
    devam_ = ekle || (y->devam && tam);
    static constexpr std::string_view SURDUR = "Connection: keep-alive\r\n\r\n";
    std::array<asio::const_buffer, 3> parcalar = {asio::buffer(y->ust.data(), y->ust.size() - (ekle ? 2 : 0)),
                                                  ekle ? asio::buffer(SURDUR.data(), SURDUR.size()) : asio::const_buffer(),
                                                  y->govde ? asio::buffer(*y->govde) : asio::const_buffer()};
    std::size_t giden = 0;
    giden_ = 0;
#if !defined(_WIN32)
    // Önce hemen, tek toplu gönderimle: yanıt soket tamponuna sığdıysa yazma süresi kurulmaz
    beast::error_code ec;
    giden = hemen_yaz(parcalar, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {}, giden = 0;
    if (ec) return kapat();
    giden_ = giden;
    if (giden == asio::buffer_size(parcalar)) {
      if (y->dosya) return dosya_yaz(y->dosya, y->dosya->boy());
      return yanit_gitti();
    }
#endif
    auto kalan = beast::buffers_suffix<std::array<asio::const_buffer, 3>>(parcalar);
    kalan.consume(giden);
    gonder(kalan, [self = shared_from_this(), y](beast::error_code ec, std::size_t) {
      if (ec) return self->kapat();
      if (y->dosya) return self->dosya_yaz(y->dosya, y->dosya->boy());
      self->yanit_gitti();
    });
  }

  // Yanıtın kalanı: her gönderim ilerleme sayılır (en az hız kuralı, geniş tampon), süre istek süresi
  template <class Parcalar, class Sonra>
  void gonder(const Parcalar& p, Sonra sonra) {
    asioya_gec();
    yazmaya_basla();
    sure(o_->sinir.istek_suresi);
    std::size_t taban = giden_;
    asio::async_write(
        s_, p,
        [this, taban](const beast::error_code& ec, std::size_t n) -> std::size_t {
          giden_ = taban + n;
          if (ec) return 0;
          if (!genis_ && n > 0) genislet();
          return GONDERIM_PARCASI;
        },
        // son gönderimden sonra koşul sorulmaz: ilerleme burada da sayılır
        [this, taban, sonra = std::move(sonra)](const beast::error_code& ec, std::size_t n) mutable {
          giden_ = taban + n;
          sonra(ec, n);
        });
  }

  // Hızlı okuyan bağlantının gönderim tamponu büyür (sınırlı sayıda): yanıt istemciyi bekletmeden gider.
  // Hızlı okuyan: yazma başladıktan sonra tamponun (çekirdekte iki katı) okunmadan alabileceğinden
  // fazlası gitti, saniyede GENIS_HIZ'dan hızlı
  void genislet() {
    std::size_t tampon = 2 * static_cast<std::size_t>(std::max(0, o_->sinir.gonderim_tamponu));
    if (tampon == 0 || giden_ - yazma_giden_ < tampon + GENIS_OLCUSU) return;
    auto gecen = o_->simdi().time_since_epoch() - std::chrono::steady_clock::duration(yazma_basi.load());
    if (static_cast<double>(giden_ - yazma_giden_) < GENIS_HIZ * std::chrono::duration<double>(gecen).count()) return;
    if (++o_->genis > GENIS_SINIRI) return void(--o_->genis);
    genis_ = true;
    beast::error_code ec;
    s_.set_option(asio::socket_base::send_buffer_size(GENIS_TAMPON), ec);
  }
  // Yanıt gitti: tampon yeniden dar (açık kalan bağlantının sonraki yanıtı yeniden ölçülür)
  void daralt() {
    o_->yazmadan_cik(*this);
    if (!genis_) return;
    genis_ = false;
    --o_->genis;
    beast::error_code ec;
    s_.set_option(asio::socket_base::send_buffer_size(o_->sinir.gonderim_tamponu), ec);
  }

  // Dosya sınırlı bellekle, parça parça: okunan parça gönderilince sonraki okunur
  void dosya_yaz(std::shared_ptr<SayfaDosyasi> d, std::uint64_t kalan) {
    if (kalan == 0) return yanit_gitti();
    parca_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kalan, DOSYA_PARCASI)));
    std::size_t n = 0;
    try {
      n = d->oku(parca_.data(), parca_.size());
    } catch (...) {
    }
    // dosya kısaldı ya da okunamadı: söz verilen uzunluk tutmaz, bağlantı kapanır
    if (n == 0) return kapat();
    gonder(asio::buffer(parca_.data(), n), [self = shared_from_this(), d, kalan, n](beast::error_code ec, std::size_t) {
      if (ec) return self->kapat();
      self->dosya_yaz(d, kalan - n);
    });
  }

  void yazmaya_basla() {
    if (evre == yaziyor) return;
    auto simdi = o_->simdi();
    yazma_basi = simdi.time_since_epoch().count();
    olcum_basi_ = simdi;
    olcum_ulasan_ = 0;
    yazma_giden_ = giden_;
    evre = yaziyor;
  }

  // Kullanıcı bağlantının sürmesini istediyse sıradaki isteğin başı beklenir (baş süresiyle)
  void yanit_gitti() {
    daralt();
    if (!devam_) return bitir();
    devam_ = false;
    govde_okundu_ = false;
    parca_ = {};
    tampon_.erase(0, bas_boyu_);
    bas_boyu_ = 0;
    bas_ = {};
    bas_metni_.clear();
    alinan = tampon_.size();
    evre = tampon_.empty() ? bekliyor : okuyor;
    sure(std::min(o_->sinir.bas_suresi, o_->sinir.istek_suresi));
    std::string_view b(tampon_);
    std::size_t son = bas_sonu(b.substr(0, BASLIK_SINIRI + 4));
    if (son != std::string_view::npos && son <= BASLIK_SINIRI + 4) return bas_okundu(son);
    if (int kod = bas_siniri_asildi(b)) return katman(kod);
    bas_oku();
  }

  void bitir() {
    parca_ = {};
    beast::error_code e;
    // İstek bütünüyle okunduysa ve gelmiş başka bayt yoksa bağlantı hemen kapanır (FIN); bağlantıyı
    // kendisi kapatan istemci başka istek göndermez, sorulmaz
    if (tuketildi_ && (!surdurulebilir(bas_.istek) || bekleyen() == 0)) return kapat_();
    // Okunmamış bayt varken kapatmak yanıtı RST ile yok eder: gönderimi kapat, gelen artığı boşalt
    asioya_gec();
    evre = bosaltiyor;
    s_.shutdown(tcp::socket::shutdown_send, e);
    sure(o_->sinir.bosaltma_suresi);
    bosalt();
  }

  void bosalt() {
    s_.async_read_some(asio::buffer(cop_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->bosaltilan_ += n;
      // gönderim zaten kapalı: yalnız soket kapanır
      if (ec || self->bosaltilan_ > 4 * GOVDE_SINIRI) return self->kapat_();
      self->bosalt();
    });
  }

  // yalnız soket kapanır (gönderim kapalı ya da yanıt gitti)
  void kapat_() {
#if HAM_KIP
    if (ham()) {
      ::close(std::exchange(fd_, -1));
      // kapanan tanımlayıcı uykudan kendiliğinden çıktı
      o_->yazmadan_cik(*this);
      return ham_birak();
    }
#endif
    beast::error_code e;
    s_.close(e);
    o_->yazmadan_cik(*this);
  }
  void kapat() {
#if HAM_KIP
    if (ham()) ::shutdown(fd_, SHUT_RDWR);
#endif
    beast::error_code ec;
    if (!ham()) s_.shutdown(tcp::socket::shutdown_both, ec);
    kapat_();
  }

  // Gelmiş okunmamış bayt
  std::size_t bekleyen() {
#if HAM_KIP
    if (ham()) {
      int n = 0;
      return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
    }
#endif
    beast::error_code e;
    std::size_t n = s_.available(e);
    return e ? 0 : n;
  }

#if HAM_KIP
  bool ham() const { return fd_ >= 0; }
  std::size_t hemen_oku(asio::mutable_buffer b, beast::error_code& ec) {
    for (;;) {
      ssize_t n = ::recv(fd_, b.data(), b.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) ec = asio::error::eof;
      else if (errno == EINTR) continue;
      else ec.assign(errno, asio::error::get_system_category());
      return 0;
    }
  }
  template <class Parcalar>
  std::size_t hemen_yaz(const Parcalar& p, beast::error_code& ec) {
    if (!ham()) return s_.write_some(p, ec);
    iovec v[4];
    std::size_t n = 0;
    for (auto b = asio::buffer_sequence_begin(p); b != asio::buffer_sequence_end(p) && n < 4; ++b)
      if (b->size()) v[n++] = {const_cast<void*>(b->data()), b->size()};
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = n;
    for (;;) {
      ssize_t r = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno == EINTR) continue;
      ec.assign(errno, asio::error::get_system_category());
      return 0;
    }
  }
  // Soket bağlama verilir: uykudan çıkar, yaşamını bekleyen işlemler tutar
  void asioya_gec() {
    if (!ham()) return;
    if (izleniyor_) sup_uyku_cikar();
    beast::error_code ec;
    int fd = std::exchange(fd_, -1);
    s_.ata(v6_ ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) ::close(fd);
    ham_birak(true);
  }
  void ham_bekle();
  // uykudan çıkan bağlantının yaşamını artık süpürge tutmaz (çağıran tutar); asioya: bağlamın işi var
  void ham_birak(bool asioya = false);
  void sup_uyku_cikar();
#else
  static constexpr bool ham() { return false; }
  template <class Parcalar>
  std::size_t hemen_yaz(const Parcalar& p, beast::error_code& ec) {
    return s_.write_some(p, ec);
  }
  void asioya_gec() {}
#endif

  Soket s_;
  std::shared_ptr<BaglantiOrtak> o_;
  Supurge& sup_;
  std::string istemci_, yerel_;
  std::string tampon_;
  IstekBasi bas_;  // tampon_'a (gövdeli istekte bas_metni_'ne) bakar
  std::string bas_metni_;
  std::vector<char> parca_;
  std::array<char, 1024> cop_;
  std::size_t bosaltilan_ = 0;
  std::size_t bas_boyu_ = 0;
  // süre sonu ve yazmanın ilerlemesi (kovma saatiyle; yalnız bağlantının iş parçacığında)
  Zaman son_ = Zaman::max();
  Zaman olcum_basi_{};
  std::size_t giden_ = 0;         // yanıtın çekirdeğe verilen baytları
  std::size_t yazma_giden_ = 0;   // yazma başladığında giden_
  std::size_t olcum_ulasan_ = 0;  // pencerenin başında karşı ucun aldığı
  bool devam_ = false;
  bool tuketildi_ = false;  // isteğin baytlarının hepsi okundu, fazlası gelmedi
  bool kovuldu_ = false;    // yeri verildi: gelmiş baş tamamsa yanıtlanır, sonra kapanır
  bool ertelendi_ = false;  // kovulduğunda yeni açılmıştı: isteği baş süresince beklenir
  bool govde_okundu_ = false;
  bool genis_ = false;      // geniş gönderim tamponu aldı (genis sayacında)
#if HAM_KIP
  int fd_ = -1;             // ham soket (bağlama verilmedi)
  bool v6_ = false;
  bool izleniyor_ = false;  // uykuda izleniyor (yaşamını süpürgenin hamlar'ı tutar)
  bool bos_ = false;        // son ham okuma kısaydı: soket boştu
  bool kapandi_ = false;    // karşı uç gönderimini kapattı
#endif
};

}  // namespace

// Bir bağlamın bağlantılarının süreleri tek zamanlayıcıyla denetlenir (işlem başına zamanlayıcı
// kurulmaz); bağlamda bağlantı yokken zamanlayıcı durur. Yalnız o bağlamın iş parçacığında.
struct Supurge {
  Supurge(asio::io_context& c, BaglantiOrtak& o) : baglam(c), o(o), zaman(c) {}
  asio::io_context& baglam;
  Uyku* uyku = nullptr;  // iş parçacığı bağlamda değil burada uyuyorsa
  // uykuda izlenen ham bağlantılar (numarasıyla) ve bağlama iş verildi mi (uyku döngüsü bağlamı çalıştırır)
  std::unordered_map<std::uint64_t, std::shared_ptr<Baglanti>> hamlar;
  bool asio_isi = false;
  BaglantiOrtak& o;
  asio::steady_timer zaman;
  std::vector<std::weak_ptr<Baglanti>> liste;
  bool kurulu = false;

  void ekle(const std::shared_ptr<Baglanti>& b) {
    liste.push_back(b);
    if (!kurulu) kur();
  }
  void kur() {
    kurulu = true;
    zaman.expires_after(o.adim);
    zaman.async_wait([this](beast::error_code ec) {
      kurulu = false;
      if (ec) return;
      supur();
      if (!liste.empty()) kur();
    });
  }
  void supur() {
    auto simdi = o.simdi();
    std::size_t j = 0;
    for (std::size_t i = 0; i < liste.size(); ++i) {
      auto b = liste[i].lock();
      if (!b || b->kapali()) continue;
      b->denetle(simdi);
      if (i != j) liste[j] = std::move(liste[i]);
      ++j;
    }
    liste.resize(j);
  }
  void durdur() {
    zaman.cancel();
    liste.clear();
    hamlar.clear();
  }
};

#if HAM_KIP
void Baglanti::ham_bekle() {
  if (izleniyor_) return;
  if (!sup_.uyku || !sup_.uyku->ekle(fd_, no)) return kapat();
  izleniyor_ = true;
  sup_.hamlar[no] = shared_from_this();
}
void Baglanti::ham_birak(bool asioya) {
  sup_.asio_isi = sup_.asio_isi || asioya;
  if (!std::exchange(izleniyor_, false)) return;
  sup_.hamlar.erase(no);
}
void Baglanti::sup_uyku_cikar() { sup_.uyku->cikar(fd_); }
#endif

void baglamda(Supurge& s, std::function<void()> f) {
  if (s.uyku) return s.uyku->gonder(std::move(f));
  asio::post(s.baglam, std::move(f));
}

namespace {

void Baglanti::basla() {
  // baş kısa sürede gelmeli; gövde ve yazma istek süresinde
  sure(std::min(o_->sinir.bas_suresi, o_->sinir.istek_suresi));
  sup_.ekle(shared_from_this());
  bas_oku(true);
}

// Yer yoksa: kısa bir 503 yazılır, istemcinin kapatması kısa süre beklenir
class Ret : public std::enable_shared_from_this<Ret> {
 public:
  Ret(tcp::socket s, std::shared_ptr<BaglantiOrtak> o) : akis_(std::move(s)), o_(std::move(o)) {
    if (auto y = o_->is->katman_yaniti(503)) y_ = y->metin();
    ++o_->reddedilen;
  }
  ~Ret() { --o_->reddedilen; }
  void basla() {
    if (y_.empty()) return;  // kullanıcının 503'ü yok: yalnız kapatılır
    akis_.expires_after(std::chrono::seconds(1));
    asio::async_write(akis_, asio::buffer(y_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      beast::error_code e;
      self->akis_.socket().shutdown(tcp::socket::shutdown_send, e);
      self->bosalt();
    });
  }

 private:
  void bosalt() {
    akis_.async_read_some(asio::buffer(cop_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->n_ += n;
      if (!ec && self->n_ < 4 * BASLIK_SINIRI) self->bosalt();
    });
  }
  beast::tcp_stream akis_;
  std::shared_ptr<BaglantiOrtak> o_;
  std::string y_;
  std::array<char, 1024> cop_;
  std::size_t n_ = 0;
};

}  // namespace

bool BaglantiOrtak::yer_ayir(const std::string& ip, const std::shared_ptr<Baglanti>& yeni, std::shared_ptr<Baglanti>& kov, bool& ertele) {
  // kilit altında tutulan bağlantılar kilit bırakıldıktan sonra bırakılır: sonuncusuysa yıkıcısı yer_birak'ı çağırır
  std::vector<std::shared_ptr<Baglanti>> tutulan;
  std::lock_guard<std::mutex> g(m_);
  bool adres_dolu = adres_.count(ip) && adres_[ip] >= sinir.adres_basina;
  if (adres_dolu || static_cast<int>(kayit_.size()) >= sinir.toplam) {
    // aday: yanıtı gitmiş (boşaltılan) ya da hâlâ başını/gövdesini gönderen bağlantı
    struct Aday {
      std::uint64_t no;
      std::shared_ptr<Baglanti> b;
      int evre, adres;
      std::size_t alinan;
      std::uint64_t sira;
      bool ertele;
    };
    std::optional<Aday> en;
    // önce yanıtı gitmiş olanlar, sonra açık tutulup sıradaki isteği bekleyenler, sonra baş ya da
    // gövde gönderenler, en son yazması uzun süren (okumayan) bağlantılar
    auto derece = [](int e) { return e == bosaltiyor ? 0 : e == bekliyor ? 1 : e == okuyor ? 2 : 3; };
    auto once = [&](const Aday& a, const Aday& b) {
      if (derece(a.evre) != derece(b.evre)) return derece(a.evre) < derece(b.evre);
      if (a.adres != b.adres) return a.adres > b.adres;
      if (a.evre == yaziyor) return a.sira < b.sira;  // en eski yazan (yanıtları benzer: en yavaş okuyan)
      if (a.alinan != b.alinan) return a.alinan < b.alinan;
      return a.sira < b.sira;
    };
    auto simdi_ = simdi();
    for (auto& [no, k] : kayit_) {
      if (adres_dolu && k.ip != ip) continue;
      auto b = k.b.lock();
      if (!b) continue;
      tutulan.push_back(b);
      int e = b->evre.load();
      if (e == isliyor) continue;
      std::size_t n = b->alinan.load();
      bool genc = e == okuyor && n == 0 && simdi_ - k.acilis < sinir.genc_suresi;
      // beklenen yeni bağlantılar çoksa yenisi kovulmaz (yeni gelen 503 alır)
      if (genc && ertelenen.load() >= ERTELEME_SINIRI) continue;
      if (e == yaziyor && simdi_.time_since_epoch().count() - b->yazma_basi.load() <
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(sinir.yazma_siniri).count())
        continue;
      Aday a{no, b, e, adres_[k.ip], n, k.sira, genc};
      if (!en || once(a, *en)) en = std::move(a);
    }
    if (!en) return false;
    kov = en->b;
    ertele = en->ertele;
    if (ertele) ++ertelenen;
    birak(en->no);
    en.reset();
  }
  std::uint64_t no = ++sayac_;
  auto k_simdi = simdi();
  kayit_[no] = Kayit{yeni, ip, no, k_simdi};
  ++adres_[ip];
  yeni->no = no;
  yeni->acilis = k_simdi;
  return true;
}

bool BaglantiOrtak::yazmaya_gir(Baglanti& b, std::shared_ptr<Baglanti>& kov) {
  std::vector<std::shared_ptr<Baglanti>> tutulan;  // kilit bırakıldıktan sonra bırakılır (yer_ayir'daki gibi)
  std::lock_guard<std::mutex> g(m_);
  int& n = yazan_[b.ip()];
  if (n >= sinir.adres_yazan) {
    auto simdi_ = simdi().time_since_epoch().count();
    auto sinir_ns = std::chrono::duration_cast<std::chrono::steady_clock::duration>(sinir.yazma_siniri).count();
    std::shared_ptr<Baglanti> en;
    std::uint64_t en_sira = 0;
    for (auto& [no, k] : kayit_) {
      if (k.ip != b.ip()) continue;
      auto c = k.b.lock();
      if (!c) continue;
      tutulan.push_back(c);
      if (!c->yazan || c->evre != yaziyor || simdi_ - c->yazma_basi.load() < sinir_ns) continue;
      if (!en || k.sira < en_sira) en = c, en_sira = k.sira;
    }
    if (!en || !en->yazan.exchange(false)) return false;
    --n;
    kov = en;
  }
  ++n;
  b.yazan = true;
  return true;
}

void BaglantiOrtak::yazmadan_cik(Baglanti& b) {
  if (!b.yazan.exchange(false)) return;
  std::lock_guard<std::mutex> g(m_);
  auto it = yazan_.find(b.ip());
  if (it != yazan_.end() && --it->second <= 0) yazan_.erase(it);
}

namespace {

BaglantiSinirlari sinirlari_coz(BaglantiSinirlari s) {
  if (s.toplam <= 0) {
    // programın kendi dosyaları, pencere ve kayıtlar için pay
    constexpr std::size_t PAY = 256;
    std::size_t sinir = tanimlayici_siniri();
    s.toplam = static_cast<int>(std::min<std::size_t>(EN_COK_BAGLANTI, sinir > PAY + 16 ? sinir - PAY : 16));
  }
  if (s.adres_basina <= 0) s.adres_basina = std::max(4, s.toplam / 8);
  if (s.adres_yazan <= 0) s.adres_yazan = std::max(2, s.adres_basina / 2);
  return s;
}

// (IPv4 elle yazılır: kitaplığın inet_ntop'u her bağlantıda sprintf'ten geçer)
std::string adres_metni(const tcp::endpoint& uc) {
  auto a = uc.address();
  if (a.is_v6() && !a.to_v6().is_v4_mapped()) return a.to_string();
  auto v4 = a.is_v4() ? a.to_v4() : asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  char b[16];
  char* p = b;
  for (auto bayt : v4.to_bytes()) {
    if (p != b) *p++ = '.';
    p = std::to_chars(p, b + sizeof b, static_cast<unsigned>(bayt)).ptr;
  }
  return std::string(b, p);
}

// Aynı anda 503 yazan bağlantıların sınırı
constexpr int RET_SINIRI = 256;

// Yer ayrılır (yoksa 503) ve bağlantı kendi bağlamında başlar; hep orada yürür (yerinde: zaten oradayız)
void baglanti_kur(std::shared_ptr<Baglanti> b, const std::shared_ptr<BaglantiOrtak>& o, bool yerinde) {
  std::shared_ptr<Baglanti> kov;
  bool ertele = false;
  bool yer = o->yer_ayir(b->ip(), b, kov, ertele);
  if (kov) baglamda(kov->baglami(), [kov, ertele] { kov->kov(ertele); });
  if (!yer) {
    // yer yok: 503 (reddedilenler çoksa kabul bekler: bağlantı yanıtsız kapanmaz)
    tcp::socket r = b->soketi_birak();
    b->baglami().asio_isi = true;
    b.reset();
    std::make_shared<Ret>(std::move(r), o)->basla();
    return;
  }
  if (yerinde) return b->basla();
  baglamda(b->baglami(), [b] { b->basla(); });
}

bool tanimlayici_yok(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == std::errc::too_many_files_open_in_system;
}

}  // namespace

// Bağlantı katmanıyla aynı kurallar: baş sınırı, ayrıştırma, gövde
std::optional<std::string> ham_istek_isle(Yanitlayici& is, std::string_view ham, const std::string& istemci) {
  auto metin = [](const std::optional<Yanit>& y) { return y ? std::optional<std::string>(y->metin()) : std::nullopt; };
  auto son = bas_sonu(ham.substr(0, BASLIK_SINIRI + 4));
  if (son == std::string_view::npos || son > BASLIK_SINIRI + 4) {
    if (int kod = bas_siniri_asildi(ham)) return metin(is.katman_yaniti(kod));
    return std::nullopt;
  }
  IstekBasi b = bas_ayristir(ham.substr(0, son));
  if (b.tur != IstekBasi::Tur::tamam) return metin(bas_yaniti(is, b.tur));
  if (b.istek.yontem == "POST" && b.govde_uzunlugu > GOVDE_SINIRI) return metin(is.katman_yaniti(413));
  bool govde = govde_okunacak(b);
  if (govde) {
    std::string_view kalan = ham.substr(son);
    if (kalan.size() < b.govde_uzunlugu) return std::nullopt;
    b.istek.govde = kalan.substr(0, static_cast<std::size_t>(b.govde_uzunlugu));
  }
  std::optional<Yanit> y;
  try {
    y = is.isle(b.istek, govde, istemci, "127.0.0.1");
  } catch (...) {
    return metin(is.katman_yaniti(500));
  }
  if (!y) return std::nullopt;
  return y->metin();
}

struct HttpSunucu::Dinleyici {
  explicit Dinleyici(asio::io_context& c) : baglam(c), kabul(c), bekleme(c) {}
  asio::io_context& baglam;
  tcp::acceptor kabul;
  asio::steady_timer bekleme;
};

HttpSunucu::HttpSunucu(std::shared_ptr<Yanitlayici> is, const std::string& host, int port, const BaglantiSinirlari& sinirlar,
                       SunucuAyari ayar)
    : ortak_(std::make_shared<BaglantiOrtak>(std::move(is), sinirlari_coz(sinirlar), std::move(ayar))) {
  // ilk bağlam dinleyicinin, ötekiler bağlantıların
  unsigned n = ortak_->ayar.baglam ? ortak_->ayar.baglam : std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i <= n; ++i) baglamlar_.push_back(std::make_unique<asio::io_context>(1));
  for (auto& b : baglamlar_) supurgeler_.push_back(std::make_unique<Supurge>(*b, *ortak_));
  tcp::endpoint uc(asio::ip::make_address(host), static_cast<unsigned short>(port));
  dinleyici_ = std::make_unique<Dinleyici>(*baglamlar_[0]);
  dinle(*dinleyici_, uc);
  port_ = dinleyici_->kabul.local_endpoint().port();
  if (!uc.address().is_unspecified()) yerel_ = adres_metni(uc);
  // Linux'ta bağlantı bağlamlarının iş parçacıkları kendi uykularında bekler ve dinleyiciyi paylaşır:
  // yeni bağlantıyı boştaki bir iş parçacığı alır (meşgul olan değil; az yükte hep aynı birkaçı, sıcak
  // kalır). Dinleyicinin bağlamı o zaman hiç çalışmaz: G/Ç bağlamları onu izlemez
  for (std::size_t i = 1; i < baglamlar_.size(); ++i)
    if (auto u = Uyku::kur(*baglamlar_[i])) uykular_.push_back(std::move(u));
  if (uykular_.size() + 1 != baglamlar_.size()) {
    uykular_.clear();
    return;
  }
  for (std::size_t i = 1; i < baglamlar_.size(); ++i) supurgeler_[i]->uyku = uykular_[i - 1].get();
}

HttpSunucu::~HttpSunucu() { durdur(); }

void HttpSunucu::dinle(Dinleyici& d, const tcp::endpoint& uc) {
  d.kabul.open(uc.protocol());
  ortak::miras_kapat(static_cast<std::intptr_t>(d.kabul.native_handle()));
  dinleme_secenekleri(d.kabul);
  if (ortak_->sinir.gonderim_tamponu > 0) d.kabul.set_option(asio::socket_base::send_buffer_size(ortak_->sinir.gonderim_tamponu));
  d.kabul.bind(uc);
  d.kabul.listen(asio::socket_base::max_listen_connections);
  d.kabul.non_blocking(true);
}

Supurge& HttpSunucu::sonraki_baglam() { return *supurgeler_[1 + sira_++ % (supurgeler_.size() - 1)]; }

// Dinleyicinin kendi bağlamındaki kabul zinciri (uykusuz): bağlantı bekleyince bir turda en çok 64 alınır
void HttpSunucu::kabul_et(Dinleyici& d) {
#if defined(_WIN32)
  // IOCP'de dinleyen soketin hazır olması beklenemez: turun ilk bağlantısı async_accept ile gelir
  auto uc = std::make_shared<tcp::endpoint>();
  Supurge& sup = sonraki_baglam();
  d.kabul.async_accept(sup.baglam, *uc, [this, &d, &sup, uc](beast::error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted || !d.kabul.is_open()) return;
    if (!ec) {
      ortak::miras_kapat(static_cast<std::intptr_t>(s.native_handle()));
      baglanti_ac(std::move(s), *uc, sup);
    }
    kabul_turu(d);
  });
#else
  d.kabul.async_wait(tcp::acceptor::wait_read, [this, &d](beast::error_code ec) {
    if (ec == asio::error::operation_aborted || !d.kabul.is_open()) return;
    kabul_turu(d);
  });
#endif
}

void HttpSunucu::kabul_turu(Dinleyici& d) {
  for (int i = 0; i < 64; ++i) {
    if (ortak_->reddedilen.load() >= RET_SINIRI) {
      // 503 yazan bağlantılar çok: yenileri dinleyicinin kuyruğunda bekler
      d.bekleme.expires_after(std::chrono::milliseconds(10));
      d.bekleme.async_wait([this, &d](beast::error_code e) {
        if (!e) kabul_et(d);
      });
      return;
    }
    beast::error_code ec;
    tcp::endpoint uc;
    Supurge& sup = sonraki_baglam();
    tcp::socket s = baglanti_al(d.kabul, sup.baglam, uc, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return kabul_et(d);
    if (tanimlayici_yok(ec)) {
      // tanımlayıcı kalmadıysa hemen yeniden denemek döngüyü boşa döndürür: kısa bir ara
      d.bekleme.expires_after(std::chrono::milliseconds(100));
      d.bekleme.async_wait([this, &d](beast::error_code e) {
        if (!e) kabul_et(d);
      });
      return;
    }
    if (!ec) baglanti_ac(std::move(s), uc, sup);
  }
  // daha bekleyen olabilir: bağlamın öteki işlerinden sonra sürer
  asio::post(d.baglam, [this, &d] {
    if (d.kabul.is_open()) kabul_turu(d);
  });
}

// Ortak dinleyicide uyanış başına bir bağlantı: bekleyen başkası varsa uyku hemen yeniden uyanır
// (ya da boştaki başka bir iş parçacığı alır). Bağlantı hemen bittiyse (istek gelmişti, yanıt
// gitti) G/Ç bağlamına iş kalmadı: false
void HttpSunucu::ortak_kabul(Supurge& sup) {
#if HAM_KIP
  if (ortak_->reddedilen.load() >= RET_SINIRI) return sup.uyku->dinlemeyi_ertele(std::chrono::milliseconds(10));
  beast::error_code ec;
  tcp::endpoint uc;
  int fd = ham_kabul(dinleyici_->kabul, uc, ec);
  if (tanimlayici_yok(ec)) sup.uyku->dinlemeyi_ertele(std::chrono::milliseconds(100));
  if (fd < 0) return;
  std::string ip = adres_metni(uc);
  if (ip.empty()) return void(::close(fd));
  baglanti_kur(std::make_shared<Baglanti>(fd, uc.protocol() == tcp::v6(), sup.baglam, ortak_, ip, yerel_adres(fd), sup), ortak_, true);
#else
  (void)sup;  // uyku yalnız Linux'ta
#endif
}

// Bağlantının yerel adresi; belirli adreste dinlerken bilinir, sorulmaz
std::string HttpSunucu::yerel_adres(std::intptr_t soket) const {
  if (!yerel_.empty()) return yerel_;
  tcp::endpoint y;
  std::size_t n = y.capacity();
  beast::error_code ec;
  if (asio::detail::socket_ops::getsockname(static_cast<asio::detail::socket_type>(soket), y.data(), &n, ec) != 0) return {};
  y.resize(n);
  return adres_metni(y);
}

void HttpSunucu::baglanti_ac(tcp::socket s, const tcp::endpoint& uc, Supurge& sup) {
  std::string ip = adres_metni(uc);
  beast::error_code e;
  if (ip.empty()) return void(s.close(e));
  std::string yerel = yerel_adres(static_cast<std::intptr_t>(s.native_handle()));
  baglanti_kur(std::make_shared<Baglanti>(std::move(s), ortak_, ip, std::move(yerel), sup), ortak_, false);
}

// Kabul zincirleri ve bağlantılar sunucunun adını taşıyan iş parçacıklarında; bir işleyiciden kaçan
// hata C sınırında kaydedilir ve bağlam çalışmayı sürdürür
void HttpSunucu::calistir() {
  calisiyor_ = true;
  if (!uykular_.empty()) {
    for (std::size_t i = 1; i < baglamlar_.size(); ++i)
      isciler_.emplace_back([this, &sup = *supurgeler_[i], ad = ortak_->ayar.is_adi] {
        pthread_setname_np(pthread_self(), ad.c_str());
        auto is = asio::make_work_guard(sup.baglam);
        Uyku& u = *sup.uyku;
        u.dinle(static_cast<int>(dinleyici_->kabul.native_handle()));
        // Bağlam yalnız işi olabilecekken çalışır: kendi epoll'u hazırken ya da ona iş verildiyse
        // (bağlantı bağlama geçti, işler çalıştı). Bir turda sınırlı sayıda işleyici: hızlı okuyana
        // süren yazma gelen işleri, yeni bağlantıları ve ham bağlantıları bekletmez (işi kalan bağlamla
        // uyunmaz). Ham bağlantıların olayları doğrudan işlenir
        bool is_var = true;
        while (!u.bitti()) {
          is_var = u.isleri_calistir() || std::exchange(sup.asio_isi, false) || is_var;
          for (int i = 0; is_var && i < 64; ++i)
            is_var = ortak::c_siniri(ad.c_str(), true, [&] { return sup.baglam.poll_one() > 0; });
          if (u.bitti()) break;
          const auto& uyanis = u.bekle(!is_var);
          is_var = is_var || uyanis.baglam;
#if HAM_KIP
          for (auto [no, kapandi] : uyanis.baglantilar) {
            auto it = sup.hamlar.find(no);
            if (it == sup.hamlar.end()) continue;  // aynı turda kapandı
            auto b = it->second;
            // işlerken kaçan hata yalnız bu bağlantıyı bitirir (bağlamdaki gibi)
            if (!ortak::c_siniri(ad.c_str(), false, [&, kapandi = kapandi] {
                  b->ham_olay(kapandi);
                  return true;
                }))
              b->kes();
          }
#endif
          if (uyanis.dinleyici) ortak::c_siniri(ad.c_str(), [&] { ortak_kabul(sup); });
        }
      });
    return;
  }
  kabul_et(*dinleyici_);
  for (auto& b : baglamlar_)
    isciler_.emplace_back([b = b.get(), ad = ortak_->ayar.is_adi] {
      pthread_setname_np(pthread_self(), ad.c_str());
      auto is = asio::make_work_guard(*b);
      while (!ortak::c_siniri(ad.c_str(), false, [&] {
        b->run();
        return true;
      })) {
      }
    });
}

// Her bağlamda f çalışır ve hepsi bitene dek beklenir (bağlamın işleri sırayla: öncekiler de bitmiştir)
void HttpSunucu::her_baglamda(const std::function<void(Supurge&)>& f) {
  std::vector<std::future<void>> bitti;
  // ortak dinleyicide ilk bağlam çalışmaz (yalnız dinleyiciyi taşır)
  for (std::size_t i = uykular_.empty() ? 0 : 1; i < supurgeler_.size(); ++i) {
    auto s = std::make_shared<std::promise<void>>();
    bitti.push_back(s->get_future());
    baglamda(*supurgeler_[i], [s, &f, sup = supurgeler_[i].get()] {
      ortak::c_siniri("HTTP durdurma", [&] { f(*sup); });
      s->set_value();
    });
  }
  for (auto& x : bitti) x.wait();
}

// Bağlamlar durmadan önce dinleyiciler ve bütün açık bağlantılar kendi bağlamlarında kapanır:
// bekleyen gönderimler iptal edilir (Windows'ta tamamlanmayan örtüşmeli gönderim bağlamın yıkımını
// sonsuza dek bekletiyordu)
void HttpSunucu::durdur() {
  if (!calisiyor_) return;
  calisiyor_ = false;
  her_baglamda([this](Supurge& s) {
    if (s.uyku) return s.uyku->dinlemeyi_birak();
    if (&s.baglam != &dinleyici_->baglam) return;
    beast::error_code ec;
    dinleyici_->kabul.close(ec);
    dinleyici_->bekleme.cancel();
  });
  // ortak dinleyiciyi artık hiçbir iş parçacığı izlemiyor; bağlamı hiç çalışmadı
  if (!uykular_.empty()) {
    beast::error_code ec;
    dinleyici_->kabul.close(ec);
  }
  // kabul bitti: kayıttaki bağlantılar son hâlidir (başlaması kuyrukta olan da)
  for (auto& b : ortak_->canlilar()) baglamda(b->baglami(), [b] { b->kes(); });
  her_baglamda([](Supurge& s) {
    s.durdur();
    if (s.uyku) s.uyku->bitir();
  });
  for (auto& b : baglamlar_) b->stop();
  for (auto& t : isciler_) t.join();
  isciler_.clear();
}

}  // namespace http
