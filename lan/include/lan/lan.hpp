#pragma once
// LAN uç birim sunucusu: sayfa ve dosyaları, PIN ile giriş, oturumlar, durum anlık görüntüsü,
// cihazlardan gelen işlemlerin kuyruğu.
#include <boost/json/fwd.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <condition_variable>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/sinirlar.hpp"

namespace http {
class HttpSunucu;
}

namespace lan {

namespace json = boost::json;

inline constexpr int VARSAYILAN_PORT = 8787;
// Argümansız baslat'ın ilk portu: VARSAYILAN_PORT; testler başkasını koyar (0: sistem seçer)
int ilk_port();
void ilk_port_koy(int port);
inline constexpr int KILIT_DENEME = 5;
inline constexpr double KILIT_SURE = 300;
inline constexpr double OTURUM_SURE = 43200;
// Hesap gecikmesi: bir kullanıcıya son HESAP_PENCERE saniyede her adresten yapılan hatalar sayılır;
// ilk HESAP_SERBEST hata serbest, sonra her hatadan sonra 30, 60, 120 … en çok HESAP_EN_COK_BEKLEME sn
inline constexpr double HESAP_PENCERE = 3600;
inline constexpr int HESAP_SERBEST = 3;
inline constexpr double HESAP_ILK_BEKLEME = 30;
inline constexpr double HESAP_EN_COK_BEKLEME = 300;
// Güvenilir cihaz jetonu: her başarılı girişte süresi yenilenir; bu jetonla bu kadar yanlış PIN onu kaldırır
inline constexpr double CIHAZ_SURE = 30 * 86400.0;
inline constexpr int CIHAZ_HATA_SINIRI = 5;
inline constexpr std::size_t CIHAZ_KULLANICI_SINIRI = 10;
inline constexpr std::size_t CIHAZ_TOPLAM_SINIRI = 4096;
// Masaüstünün gösterdiği eşleştirme kodu: tek kullanımlık, bu kadar saniye; onunla giren telefon
// hesap gecikmesine takılmaz ve güvenilir cihaz olur (PIN yine sorulur)
inline constexpr double ESLESTIRME_SURE = 300;
inline constexpr std::size_t OTURUM_KULLANICI_SINIRI = 16;
inline constexpr std::size_t OTURUM_TOPLAM_SINIRI = 4096;
// Giriş isteğindeki kimliğin en çok uzunluğu (bayt); daha uzunu reddedilir, sayılmaz
inline constexpr std::size_t GIRIS_KIMLIK_SINIRI = 128;
// Hata kaydı tutulan en çok adres
inline constexpr std::size_t ADRES_KAYIT_SINIRI = 8192;
// Bekleyen işlemler: kullanıcı başına KUYRUK_KULLANICI_PAYI (bir kullanıcı kuyruğu herkese dolduramaz),
// bellek için toplamda KUYRUK_TOPLAM_SINIRI; masaüstü bir alışta en çok KUYRUK_PARTI kayıt alır
inline constexpr std::size_t KUYRUK_KULLANICI_PAYI = 100;
inline constexpr std::size_t KUYRUK_TOPLAM_SINIRI = 5000;
inline constexpr std::size_t KUYRUK_PARTI = 200;
inline constexpr std::size_t ISLEM_METIN_SINIRI = 20000;
// "produce" ve "scrap" adedi 1..ADET_SINIRI arası tam sayı
inline constexpr std::int64_t ADET_SINIRI = 10000;
// Telefon sonucu bilinmeyen işlemi ilk gönderiminden en çok ISLEM_YENIDEN_UFKU boyunca yeniden dener;
// sunucu kabul ettiği kimlikleri bunun iki katı hatırlar (diskte, yeniden başlatmadan sonra da).
// Hatırlanan kimliklerin sınırı dolan kullanıcının yeni işlemi reddedilir, eskisi unutulmaz.
inline constexpr double ISLEM_YENIDEN_UFKU = 86400;
inline constexpr double KIMLIK_SURE = 2 * ISLEM_YENIDEN_UFKU;
inline constexpr std::size_t KIMLIK_KULLANICI_SINIRI = 20000;
inline constexpr std::size_t KIMLIK_TOPLAM_SINIRI = 200000;
// Veri klasöründeki işlem güncesinin adı
inline constexpr const char* KUYRUK_DOSYASI = "lan_kuyrugu.jsonl";

// İşlem isteğinin sonucu; kabul ve tekrar başarıdır
enum class IslemSonucu { kabul, tekrar, tur, adim, adet, bicim, boyut, kimlik, kuyruk_dolu, disk };
// Tekrarlanan kimliğin akıbeti: "bekliyor" (kuyrukta), "alindi" (masaüstü aldı), "islendi" (kayıtlı
// durumda uygulanmış), "ret" (masaüstü uygulamadı; hata: nedeni)
struct IslemAkibeti {
  std::string durum, hata;
};
// Sayfanın gördüğü kısa kod ("tur", "adet", "kuyruk_dolu" …); başarıda boş
const char* islem_kodu(IslemSonucu s);
// 8-64 karakter, harf, rakam, "-" ve "_"
bool islem_kimligi_gecerli(std::string_view k);

// Sunucunun sayfaya koyduğu ağ bayrağı: "<head>" yerine "<head><script>" + bu + "</script>"
inline constexpr const char* AG_BAYRAGI_BETIGI = "window.__TAVRO_UZAK__=true";

// Metin boşsa ya da ayrıştırılamıyorsa varsayılan; hiç hata vermez.
json::value _json(const std::optional<std::string>& metin, json::value varsayilan);
// Makinenin ağdan görünen IPv4 adresleri; hiç boş değil.
std::vector<std::string> yerel_ipler();
// "pirem|" + kırpılmış PIN'in SHA-256'sı (kırpma JavaScript'in trim() kuralıyla)
std::string pin_ozeti(const std::string& pin);

// HTTP katmanının sınırları; sıfır olanlar sürecin açık dosya sınırından hesaplanır.
using BaglantiSinirlari = http::BaglantiSinirlari;

struct IslemDefteri;

class LanSunucu {
 public:
  // kuyruk_dosyasi boşsa kuyruk yalnız bellektedir (testler); doluysa kabul edilen her işlem ve
  // kimliği orada (yeniden başlatmada masaüstüne alınmamış ya da sonucu görülmemiş olanlar yeniden sıraya girer)
  explicit LanSunucu(std::filesystem::path arayuz, std::optional<std::string> durum_metni = std::nullopt,
                     std::optional<std::string> kullanicilar_metni = std::nullopt, std::filesystem::path kuyruk_dosyasi = {});
  ~LanSunucu();
  LanSunucu(const LanSunucu&) = delete;
  LanSunucu& operator=(const LanSunucu&) = delete;

  void durum_guncelle(std::optional<std::string> metin, const std::optional<std::string>& kullanicilar);
  // Port ve izleyen dört port denenir (0 için tek deneme); bağlanan port döner.
  int baslat(int port = ilk_port(), const std::string& host = "0.0.0.0");
  void durdur();
  bool calisiyor() const;
  std::optional<int> port() const;
  std::vector<std::string> adresler() const;
  // Yayımlanmış anlık görüntü: sürümü ve gzip baytları. Kurma G/Ç iş parçacıklarının dışında, tek
  // kurucu iş parçacığında ve sırayla; kurma sürerken gelen itmeler birleşir (en yenisi kurulur).
  struct Anlik {
    std::int64_t surum;
    std::shared_ptr<const std::string> gzip;
  };
  // Hemen döner: şu an sunulan (sayfanın gördüğü ETag bunun sürümüdür)
  std::shared_ptr<const Anlik> anlik() const;
  // Son itilen sürümün anlık görüntüsü kurulana dek bekler (masaüstü ve ölçüm için)
  std::shared_ptr<const std::string> durum_kirpik();
  // Son itilen durumun sürümü
  std::int64_t surum() const { return _surum.load(); }
  // Şu an sunulanın sürümü (anlik()->surum; anlık görüntüye dokunmadan)
  std::int64_t yayimlanan() const { return _yayimlanan.load(std::memory_order_acquire); }

  json::array kullanici_listesi() const;
  // {"kilitli": true, "bekle": sn} (adres kilitli) | {"gecikme": true, "bekle": sn} (hesap gecikmesi) |
  // {"bicim": true} (kimlik çok uzun) | null (yanlış PIN ya da kimlik) |
  // {"token": ..., "kullanici": ..., "cihaz": güvenilir cihaz jetonu}
  json::value giris(const std::string& ip, const std::string& kid, const std::string& pin,
                    const std::optional<std::string>& cihaz = std::nullopt,
                    const std::optional<std::string>& eslestirme = std::nullopt);
  // Oturumun kullanıcısı (paylaşılır, kopyalanmaz); oturum yoksa ya da süresi geçtiyse boş
  std::shared_ptr<const json::value> oturum(std::string_view tok);
  // Oturum var mı ve süresi geçmedi mi (kullanıcıya dokunmadan)
  bool oturum_var(std::string_view tok) { return oturumu_bul(tok, nullptr); }
  void oturum_bitir(const std::string& tok);
  // Masaüstüne: kullanıcı başına hatalı girişler, kilitli adresler ve güvenilir cihazlar
  json::object giris_raporu();
  // Numarası verilen (yoksa bütün) güvenilir cihazları ve onlardan açılmış oturumları kaldırır
  std::size_t cihaz_kaldir(const std::optional<std::string>& no);
  // Masaüstüne: kullanıcının yeni eşleştirme kodu (kullanıcı yoksa boş) ve hesap gecikmesinin kaldırılması
  struct EslestirmeKodu {
    std::string kod;
    double bitis;
  };
  std::optional<EslestirmeKodu> eslestirme_ver(const std::string& kid);
  bool gecikme_kaldir(const std::string& kid);

  // Kabul diske eşitlendikten sonra döner; tekrar'da akibet doldurulur
  IslemSonucu islem(const json::value& kul, const std::string& ad, const json::value& args,
                    const std::optional<std::string>& kimlik = std::nullopt, IslemAkibeti* akibet = nullptr);
  // Bekleyenlerin en eskileri (en çok KUYRUK_PARTI); her kaydın "kimlik"i var (telefon vermediyse sunucunun)
  json::array kuyruk_al();
  // Masaüstünün uyguladıkları (durumun "lanIslenen"i: {id, sonuc}); sonucu gelen kimlik yeniden verilmez
  void sonuclari_isle(const json::value& islenen);

  std::string index_html() const;
  const std::filesystem::path arayuz;
  // Bir sonraki baslat'ta geçerli olur
  BaglantiSinirlari sinirlar;

 private:
  struct Oturum {
    std::shared_ptr<const json::value> kullanici;
    std::string kid, ozet, cihaz_no;
    double acilis, bitis;
  };
  struct AdresHatasi {
    double an;
    std::string kid;
  };
  struct HesapKaydi {
    std::deque<double> hatalar, geri_cevrilen;  // son saatin anları
    std::vector<std::string> adresler;          // hata yapan adresler (sınırlı)
  };
  struct Cihaz {
    std::string no, kid, ozet, adres;
    double son, bitis;
    int hata = 0;
  };
  struct Eslestirme {
    std::string kid;
    double bitis;
    int hata = 0;
  };
  std::shared_ptr<const json::value> kullanicilar() const;
  bool oturumu_bul(std::string_view tok, std::shared_ptr<const json::value>* kullanici);
  // Jeton tablolarında kopyasız arama
  struct MetinOzeti {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using MetinTablosu = std::unordered_map<std::string, T, MetinOzeti, std::equal_to<>>;
  // _kilit altında
  std::optional<json::value> adres_kilidi(const std::string& ip, double simdi);
  Cihaz* guvenilir_cihaz(const std::optional<std::string>& cihaz, const std::string& kid, const std::string& ozet, double simdi);
  Eslestirme* gecerli_eslestirme(const std::optional<std::string>& kod, const std::string& kid, double simdi);
  void hata_say(const std::string& ip, const std::string& kid, HesapKaydi* hesap, double simdi);
  void basariyi_say(const std::string& ip, const std::string& kid, HesapKaydi* hesap);
  std::string cihaz_tazele(Cihaz* c, std::string& jeton, const std::string& kid, const std::string& ozet, const std::string& ip, double simdi);
  std::string oturum_ac(const json::value& kul, const std::string& kid, const std::string& ozet, const std::string& cihaz_no, double simdi);
  void supur(double simdi);
  void kullanicilara_uydur();
  double hesap_bekleme(HesapKaydi& h, double simdi);
  void defteri_yukle();
  void kimlikleri_supur(double simdi);
  void defteri_sikistir(bool sart);

  void kurucu_dongusu();

  mutable std::mutex _kilit;
  std::shared_ptr<const std::string> _durum_ham;
  std::atomic<std::shared_ptr<const Anlik>> _anlik;  // yalnız _kilit altında yazılır
  std::atomic<std::int64_t> _yayimlanan{1};          // _anlik'in sürümü (ondan sonra yazılır)
  std::condition_variable _kurma;  // _kilit ile: yeni itme ya da yeni yayım
  bool _kurucu_dur = false;
  std::thread _kurucu;
  std::atomic<std::int64_t> _surum{1};
  std::shared_ptr<const json::value> _kullanicilar;
  MetinTablosu<Oturum> _oturumlar;                                     // jeton → oturum
  std::unordered_map<std::string, std::vector<AdresHatasi>> _hatalar;  // adres → son hataları
  std::unordered_map<std::string, HesapKaydi> _hesaplar;              // kullanıcı kimliği → hesap hataları
  std::deque<double> _bilinmeyen;                                      // kullanıcısı olmayan kimliklerle hatalar
  std::unordered_map<std::string, Cihaz> _cihazlar;                   // cihaz jetonu → kayıt
  std::unordered_map<std::string, Eslestirme> _eslestirmeler;         // eşleştirme kodu → kullanıcı
  double _son_supurme = 0;
  std::unique_ptr<IslemDefteri> _defter;  // kuyruk ve kimlikler (defter.hpp)

  mutable std::mutex _baslatma;
  std::unique_ptr<http::HttpSunucu> _httpd;
  std::atomic<int> _port{-1};
};

}  // namespace lan
