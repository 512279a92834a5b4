#pragma once
// Köprünün araç takımından bağımsız çekirdeği: sayfa betiği, ileti ve yanıt biçimi, yöntemi
// adıyla çağırma ve çağrıların koştuğu iş havuzu. Arka uçlar yalnız iletiyi getirir ve yanıt
// betiğini ana iş parçacığında değerlendirir.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pencere/pencere.hpp"

namespace pencere {

// Büyüyüp küçülen iş havuzu: boşta iş parçacığı yoksa en_cok'a dek yenisi açılır; en_az'ın
// üstündekiler bos_sure boyunca iş gelmezse biter. Uzun süren (diyalog, bulut aktarımı) çağrılar
// başka çağrıların sonucunu beklemediğinden havuz dolsa da kilitlenme olmaz, yalnız sıra bekler.
// Sırada en çok bekleyen_siniri iş bekler; ötesi alınmaz. İşini bitiren iş parçacığı uyumadan önce
// donme süresi boyunca yeni işe bakar: art arda gelen çağrı uyandırma beklemeden başlar.
class IsHavuzu {
 public:
  // Verilen gövdeyle bir iş parçacığı başlatır; başlatamazsa fırlatır (testler yerine başkasını koyar).
  using Baslatici = std::function<void(std::function<void()>)>;
  IsHavuzu(std::size_t en_az, std::size_t en_cok, std::chrono::milliseconds bos_sure = std::chrono::seconds(30),
           std::size_t bekleyen_siniri = SIZE_MAX, Baslatici baslatici = {},
           std::chrono::microseconds donme = std::chrono::microseconds(0));
  ~IsHavuzu();
  IsHavuzu(const IsHavuzu&) = delete;
  IsHavuzu& operator=(const IsHavuzu&) = delete;
  // Sıra doluysa false (iş alınmadı). Hiç iş parçacığı yokken yenisi de başlatılamazsa fırlatır;
  // iş parçacığı yalnız gerçekten başladıysa sayılır.
  bool ekle(std::function<void()> is);
  std::size_t is_parcacigi() const;
  std::size_t tepe() const;  // aynı anda en çok kaç iş parçacığı vardı
  std::size_t donen() const;  // şu an yeni işe bakarak dönen iş parçacıkları
  std::size_t uyandirma() const;  // ekle'nin uyuyan iş parçacığı uyandırdığı kez

 private:
  struct Durum;
  static void calis(std::shared_ptr<Durum> d);
  std::shared_ptr<Durum> d_;
};

inline constexpr std::size_t KOPRU_EN_AZ = 2;
inline constexpr std::size_t KOPRU_EN_COK = 16;
// Sırada bekleyebilen çağrı sayısı; ötesi hemen KOPRU_DOLU iletisiyle reddedilir.
inline constexpr std::size_t KOPRU_BEKLEYEN_SINIRI = 4096;
// Boşalan iş parçacığının uyumadan yeni çağrıya baktığı süre: sayfanın bir yanıtı alıp sıradaki
// çağrıyı göndermesinden uzun (yüklü makinede 1 ms'ye yakın); sıralı çağrılar uyuyan iş
// parçacığının uyanmasını beklemez. Dönen iş parçacığı çekirdeği her turda bırakır.
inline constexpr std::chrono::microseconds KOPRU_DONME{2000};
// Başka çağrı sürmezken gelen çağrının yanıtını iletiyi getiren iş parçacığının beklediği süre
inline constexpr std::chrono::microseconds KOPRU_BEKLEME{1000};
inline constexpr const char* KOPRU_DOLU = "Köprüde bekleyen çağrı çok; bu çağrı yapılmadı. Biraz sonra yeniden deneyin.";

// Sayfa tarafı: window.kopru.AD(...args) bir söz döndürür; ileti "KİMLİK AD [args]" biçimindedir.
// isleyici: iletiyi postMessage(metin) ile alan nesnenin ifadesi (arka ucun kanalı)
std::string kopru_betigi(const std::vector<std::string>& yontemler,
                         std::string_view isleyici = "window.webkit.messageHandlers.kopru");
// YANIT_ONEKI + "[kimlik, ok, değer])"; her zaman geçerli UTF-8 (parantez içi bir JSON dizisidir)
inline constexpr std::string_view YANIT_ONEKI = "window.__kopruYanit(";
std::string yanit_betigi(std::string_view kimlik, bool ok, const boost::json::value& deger);

class KopruCekirdegi {
 public:
  // gonder: yanıt betiğini sayfaya iletir; herhangi bir iş parçacığından çağrılır
  using Gonder = std::function<void(std::string betik)>;
  KopruCekirdegi(Kopru k, Gonder g, std::size_t en_az = KOPRU_EN_AZ, std::size_t en_cok = KOPRU_EN_COK,
                 IsHavuzu::Baslatici baslatici = {}, std::chrono::microseconds bekleme = KOPRU_BEKLEME);
  // Sayfadan gelen bir ileti: çağrı havuzda koşar, her çağrının yanıtı bir kez gönderilir. Sıra
  // doluysa ya da çağrı başlatılamazsa yanıt (ret) hemen gönderilir. Başka çağrı sürmüyorsa yanıtı
  // en çok bekleme süresi kadar bekler; o sürede geldiyse yanıtı bu iş parçacığı gönderir.
  // yanitla verildiyse bu çağrının yanıtı ona gider (iletinin geldiği kanal), yoksa gonder'e.
  void ileti(std::string metin, std::shared_ptr<const Gonder> yanitla = {});
  const IsHavuzu& havuz() const { return havuz_; }

 private:
  std::shared_ptr<const Kopru> kopru_;
  std::shared_ptr<const Gonder> gonder_;
  IsHavuzu havuz_;
  std::chrono::microseconds bekleme_;
  std::shared_ptr<std::atomic<std::size_t>> suren_ = std::make_shared<std::atomic<std::size_t>>(0);  // yanıtlanmamış çağrılar
  std::atomic<bool> dolu_bildirildi_{false};
};

}  // namespace pencere
