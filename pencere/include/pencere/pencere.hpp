#pragma once
// Web görünümü araç takımı: pencere, olay döngüsü, betik değerlendirme, diyaloglar ve sayfanın
// köprü nesnesi. Arayüzde araç takımına özgü tür yoktur; her platformun arka ucu bunun arkasındadır.
#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pencere {

struct PencereAyarlari {
  std::string baslik;
  std::string adres;  // sayfanın index.html dosyasının yolu
  int genislik = 800, yukseklik = 600;
  int en_az_genislik = 0, en_az_yukseklik = 0;
  bool buyutulmus = false;
  bool gizli = false;
  std::string arka_plan = "#FFFFFF";
};

struct DiyalogAyarlari {
  std::string baslangic_klasoru;
  std::string onerilen_ad;
  // "Etiket (*.json;*.txt)" biçiminde türler
  std::vector<std::string> turler;
};

// Sayfaya "window.kopru" olarak verilen nesne: yöntem adları ve bir yöntemi adıyla, konumsal
// argümanlarla çağıran işlev. Çağrılar iş parçacıklarında koşar; fırlatılan hata sözü reddeder.
struct Kopru {
  std::vector<std::string> yontemler;
  std::function<boost::json::value(std::string_view ad, const boost::json::array& argumanlar)> cagir;
};

class Pencere {
 public:
  virtual ~Pencere() = default;
  // Kapanma olayı; false dönen işleyici pencereyi açık tutar. Olay iş parçacığında çağrılır.
  virtual void kapanirken(std::function<bool()> isleyici) = 0;
  // Sayfa yüklenene dek en çok sn saniye bekler.
  virtual bool yuklenmeyi_bekle(double sn) = 0;
  // İfadeyi sayfada değerlendirir; söz ise beklenir. Sayfadaki hata fırlatılır.
  virtual boost::json::value degerlendir(const std::string& ifade) = 0;
  // İfadeyi değerlendirir ama döndürdüğü söz beklenmez (kendi beklemesini çağıran yapar).
  virtual void yurut(const std::string& ifade) = 0;
  virtual void yok_et() = 0;
  // Pencereyi öne getirir (simge durumundaysa açar); her iş parçacığından çağrılabilir.
  virtual void one_getir() {}
  // Diyalog yanıtı: null (vazgeçildi), yol metni ya da yollar dizisi.
  virtual boost::json::value kaydet_diyalogu(const DiyalogAyarlari& a) = 0;
  virtual boost::json::value ac_diyalogu(const DiyalogAyarlari& a) = 0;
};

class AracTakimi {
 public:
  virtual ~AracTakimi() = default;
  virtual std::shared_ptr<Pencere> pencere_olustur(const PencereAyarlari& a, Kopru kopru) = 0;
  // Olay döngüsünü ana iş parçacığında çalıştırır; pencereler kapanınca döner.
  // islev verilirse döngü kurulunca kendi iş parçacığında çalışır.
  virtual void baslat(bool hata_ayiklama, std::function<void()> islev = {}) = 0;
};

// Başlatılamayan programın kullanıcıya hata penceresi (ekran yoksa gösterilemez: false).
// Kullanıcı kapatana dek bekler.
bool hata_penceresi(const std::string& baslik, const std::string& metin);

// Bu platformun araç takımı. istenen "tarayici" ise kurulu bir tarayıcının penceresi (Linux'ta
// platformun web görünümü başlatılamazsa da o denenir); boş ya da "gtk" platformun kendisi.
std::unique_ptr<AracTakimi> arac_takimi_yukle(std::string_view istenen = {});

}  // namespace pencere
