#pragma once
// Sayfanın tek köprü nesnesi. Her yöntem JSON uyumlu bir sonuç haritası döndürür.
#include <boost/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pencere/pencere.hpp"

namespace uygulama {

namespace json = boost::json;

class Acici;
}  // namespace uygulama

namespace lan {
class LanSunucu;
}

namespace uygulama {

class Api {
 public:
  Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  ~Api();

  // Açık yöntemi adıyla ve konumsal argümanlarla çağırır; eksik sondaki
  // argümanlar varsayılanlarını alır. Bilinmeyen yöntem ya da eksik zorunlu
  // argüman hata fırlatır (sayfada söz reddedilir).
  json::value cagir(std::string_view ad, const json::array& argumanlar);
  static std::vector<std::string> yontem_adlari();
  // Pencereye verilen köprü: yöntem adları ve cagir
  ::pencere::Kopru kopru();

  json::object veri_yukle();
  json::object veri_yaz(const json::value& parti);

  json::object yedek_kaydet(const json::value& ad, const json::value& metin);
  json::object disari_kaydet(const json::value& ad, const json::value& b64);
  json::object yedek_ac();

  json::object belge_ac(const json::value& ad, const json::value& html);
  json::object url_ac(const json::value& url);
  json::object cizim_ac(const json::value& yol);

  json::object gelen_listele();
  json::object gelen_oku(const json::value& ad);
  json::object gelen_arsivle(const json::value& ad);

  json::object model_yaz(const json::value& pid, const json::value& b64);
  json::object model_oku(const json::value& pid);
  json::object model_sil(const json::value& pid);
  json::object dosya_liste();
  json::object dosya_yaz(const json::value& meta, const json::value& b64);
  json::object dosya_oku(const json::value& fid);
  json::object dosya_sil(const json::value& fid);

  json::object bulut_yedekle(const json::value& b64, const json::value& aciklama);
  json::object bulut_liste();
  json::object bulut_indir(const json::value& yid);
  json::object bulut_sil(const json::value& yid);

  // Hesap hizmetine giriş ve çıkış (bulut yedekleri için)
  json::object hesap_giris(const json::value& eposta, const json::value& parola);
  json::object hesap_durum();
  json::object hesap_cikis();

  json::object lan_durum();
  json::object lan_baslat(const json::value& kalici);
  json::object lan_durdur();
  json::object lan_kuyruk();
  // Güvenilir cihazı (null ise hepsini) kaldırır
  json::object lan_cihaz_sil(const json::value& no);
  // Kullanıcı için tek kullanımlık eşleştirme kodu, telefonun açacağı adresler ve ilk adresin QR'ı (SVG)
  json::object lan_eslestir(const json::value& kullanici);
  // Kullanıcının hesap gecikmesini kaldırır
  json::object lan_gecikme_kaldir(const json::value& kullanici);

  // Sürüm ve güncelleme
  json::object surum();
  json::object surum_denetle();
  json::object guncelleme_baslat();
  json::object guncelleme_durum();
  // Önceki kurulumun (macOS takası) açılışta okunan sonucu; guncelleme_durum'da "son_kurulum"
  static void _son_kurulum(const std::string& ileti);
  json::object guncelleme_kur();
  // LAN sunucusu nesnesi: ilk başlatmada kurulur, sonra hep aynısı
  std::shared_ptr<lan::LanSunucu> lan() const;

  // Kapanış: ilk istek reddedilir, sayfa kaydedilir, sonra pencere yok edilir.
  bool _kapaniyor();
  void _kaydet_ve_kapat();

  // Pencere oluşturulunca bir kez yazılır, sonra yalnız okunur.
  std::shared_ptr<::pencere::Pencere> pencere;
  // Adresleri ve dosyaları açan sistem olanağı (testlerde kaydeden bir ikizi konur)
  std::shared_ptr<Acici> acici;
  std::atomic<bool> _kapatilabilir{false};

 private:
  mutable std::mutex lan_kilit_;
  // Yeni sürümü duyuran son yanıt (birkaç köprü iş parçacığı yazar)
  std::mutex surum_kilit_;
  std::optional<json::object> _son_surum;
  std::shared_ptr<lan::LanSunucu> lan_;
};

// Gizli pencerede arayüz öz denetimi; sonucu yazar, çıkış kodunu döndürür.
int _arayuz_testi(::pencere::AracTakimi& arac);

// Sayfa kancaları
inline constexpr const char* KAYDET_IFADESI = "window.__tavroFlush ? window.__tavroFlush() : true";
inline constexpr const char* EKRAN_IFADESI = "window.__tavroEkran || ''";
inline constexpr const char* KOPRU_IFADESI = "!!(window.kopru && window.kopru.veri_yaz)";
inline constexpr const char* DENEME_IFADESI = "window.__tavroDeneme && window.__tavroDeneme()";

}  // namespace uygulama
