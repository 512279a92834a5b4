#pragma once
// Kendini güncelleme: kurulum önkoşulları, indirme ve özet doğrulaması, Windows ve macOS devir
// betikleri. Ürüne özgü bir şey içermez: her yol, beklenen ekip ve indirme adresi çağırandan
// gelir. Hiç pencere göstermez; kullanıcının okuması gereken her başarısızlık iletisiyle bir
// GuncellemeHatasi'dır; programı kapatmak çağıranın işidir.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ortak/https_ayarlari.hpp"
#include "ortak/surec.hpp"

namespace guncelle {

// Kullanıcıya gösterilebilecek Türkçe iletiyle güncelleme hatası. Başka bir hatanın yerine
// geçtiğinde o hata iç içe neden olarak taşınır (günlük için).
class GuncellemeHatasi : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// İşletim sisteminin yanıtları: program gerçeklerini kullanır, sınamalar kendilerininkini verir.
struct Sistem {
  std::string platform;                  // "mac", "win" ya da ""
  bool paketli = false;                  // kurulu (paketli) yapı mı
  std::filesystem::path calisan;         // çalışan programın yolu
  std::filesystem::path arac_klasoru;    // macOS araçları: hdiutil, codesign, ditto
  std::filesystem::path sistem_klasoru;  // Windows: cmd.exe'nin klasörü (arama yolu kullanılmaz)
  std::filesystem::path gecici_klasor;   // sistemin geçici klasörü
  long pid = 0;                          // bu süreç
  // Ayrık başlatma (kendi oturumu, 0–2 boş aygıt, başka tanımlayıcı yok)
  std::function<void(const std::vector<std::string>& argv, const std::filesystem::path& klasor, const ortak::EkOrtam& ortam)>
      ayrik_baslat;
};
Sistem gercek_sistem();
Sistem sistem();
void sistem_ayarla(Sistem s);

inline constexpr int ZAMAN_ASIMI = 30;
inline constexpr std::size_t PARCA = 262144;
inline constexpr int KAPANIS_BEKLEME = 60;

// İndirme adresinin izinli öneki (derleme ayarı; geliştirme yapısında TAVRO_INDIRME_ONEKI)
std::string IZINLI_ONEK();

// ---- İndirme ve doğrulama
using Ilerleme = std::function<void(std::uint64_t inen, std::uint64_t toplam)>;
using Iptal = std::function<bool()>;
struct IndirmeSinirlari {
  int zaman_asimi = ZAMAN_ASIMI;                  // bağlanma ve her veri beklemesi, saniye
  std::uint64_t en_buyuk = TAVRO_INDIRME_SINIRI;  // bundan büyük gövde yarıda bırakılır
};
// Doğrulanmış son dosyanın yolu. Başarısızlıkta aynı adlı eski dosya kalmaz; ".parca" yalnız
// bağlantı kesildiğinde, sunucunun doğrulayıcısını taşıyan kaydıyla kalır (aynı adres ve özetle
// sonraki çağrı kalanını ister); özeti tutmayan hiçbir dosya son adını almaz.
std::filesystem::path indir(const std::string& url, const std::string& sha256, const std::filesystem::path& hedef_klasor,
                            Ilerleme ilerleme = {}, Iptal iptal = {}, IndirmeSinirlari sinir = {});
std::string _dosya_adi(const std::string& url);
// İndirme klasöründeki eski dosyaları siler (kilit dosyası kalır); o klasöre süren bir indirme
// varsa onun bitmesini bekler. Adres ve özet verilirse onların yarım kalmış indirmesi (yarım
// dosya ve kaydı) kalır: sonraki indir() kaldığı yerden sürer.
void indirme_klasorunu_temizle(const std::filesystem::path& klasor, const std::string& url = {}, const std::string& sha256 = {});
// Dosyanın SHA-256'sı verilen onaltılık özete (boşluklu, büyük harfli de olabilir) eşit mi;
// okunamayan dosya eşit değildir
bool ozet_tutuyor(const std::filesystem::path& dosya, const std::string& sha256);
// TLS: eş ve ana makine doğrulanır; geliştirme yapısında TAVRO_INDIRME_CA yalnız o CA
ortak::https::Ayarlar _ssl_baglam(int zaman_asimi = ZAMAN_ASIMI);
// Yönlendirme yalnız izinli önekine ya da https adresine olabilir (özet doğrulaması ayrıca korur)
bool _yonlendirme_izinli(const std::string& yeni_adres);
// Dosyayı siler; işletim sisteminin her hatası yok sayılır
void _sil(const std::filesystem::path& p);

// ---- Windows devri
void kur_win(const std::filesystem::path& setup_yolu, const std::filesystem::path& exe_yolu, bool yeniden_ac = true,
             std::optional<long> pid = {});
std::string win_betik_metni(long pid, const std::filesystem::path& setup_yolu, const std::filesystem::path& exe_yolu,
                            bool yeniden_ac = true);
std::string _cmd_tirnak(const std::filesystem::path& yol);
// Betiği başlatan komut: sistem klasöründeki cmd.exe, betiğin klasöründe, ".\kur.cmd"
std::vector<std::string> win_baslatma_komutu(const std::filesystem::path& sistem_klasoru);
// Betiğin iki yolu, ortam değişkenleri olarak (betik metni yalnız ASCII kalır)
inline constexpr const char* KURULUM_DEGISKENI = "KELMOR_KURULUM";
inline constexpr const char* UYGULAMA_DEGISKENI = "KELMOR_UYGULAMA";
ortak::EkOrtam win_betik_ortami(const std::filesystem::path& setup_yolu, const std::filesystem::path& exe_yolu);

// ---- macOS kurulumu
// Araç (ilk öğe) araç klasöründe aranır; çıkış durumu döner, başlatılamaz ya da süresi dolarsa
// "<araç> çalıştırılamadı: …" güncelleme hatası
ortak::SurecSonucu _calistir(const std::vector<std::string>& komut, std::chrono::milliseconds zaman_asimi = std::chrono::seconds(300));
void kur_mac(const std::filesystem::path& dmg_yolu, const std::filesystem::path& uygulama_yolu,
             const std::optional<std::string>& beklenen_ekip = {}, bool yeniden_ac = true, std::optional<long> pid = {});
std::string mac_betik_metni(long pid, const std::filesystem::path& hedef, const std::filesystem::path& yeni,
                            const std::filesystem::path& eski, bool yeniden_ac = true,
                            const std::optional<std::filesystem::path>& betik_yolu = {});
std::string _sh_tirnak(const std::string& s);
// Yarım kalmış takası tamamlar ya da geri alır (betik iki ad değiştirmenin arasında öldürüldüyse
// ya da ikinci ad değiştirme ve geri koyma başarısız olduysa): hedef yoksa gizli yeni kopya,
// o da yoksa gizli eski kopya hedefin adını alır; hedef varken kalan gizli kopyalar silinir.
// Takas betiğinin bıraktığı sonuç da burada okunur (bir kez): kurulum olmadıysa nedeni.
// Programın her açılışında ve her kurulumdan önce çağrılır. Kullanıcıya söylenecek cümle döner.
std::optional<std::string> mac_takas_onar(const std::filesystem::path& hedef);

// ---- Kurulum önkoşulları
std::string platform_adi();
bool _frozen();
std::optional<std::filesystem::path> mac_paket_yolu(const std::filesystem::path& yol);
bool _yazilabilir(const std::filesystem::path& klasor);
// (olanaklı mı, değilse kullanıcıya gösterilecek neden)
std::pair<bool, std::string> kurulabilir(const std::filesystem::path& uygulama_yolu = {});
std::optional<std::string> ekip_kimligi(const std::filesystem::path& uygulama_yolu);

// Çalışan programı doğrulanmış dosyayla değiştirecek devri başlatır: macOS'ta çalışan paket ve
// onu imzalayan ekiple kur_mac, başka sistemlerde kur_win
void kur(const std::filesystem::path& dosya, bool yeniden_ac = true);

}  // namespace guncelle
