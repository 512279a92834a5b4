#pragma once
// Pencerenin sayfasını 127.0.0.1 üzerinden sunar: yalnız GET, yalnız arayüz klasörünün dosyaları.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pencere {

inline constexpr std::size_t TEK_SEFERLIK_SINIRI = 64;

class SayfaSunucu {
 public:
  explicit SayfaSunucu(const std::filesystem::path& kok);
  ~SayfaSunucu();
  SayfaSunucu(const SayfaSunucu&) = delete;
  SayfaSunucu& operator=(const SayfaSunucu&) = delete;
  unsigned short port() const;
  std::string koken() const;  // "http://127.0.0.1:PORT"
  // Tek kullanımlık gövde (köprünün büyük yanıtı): tahmin edilemez yolu ("/__kopru/…") döner; bir
  // kez, yalnız bu sunucunun Host'uyla ve Origin varsa bu kökenle alınır. En yeni TEK_SEFERLIK_SINIRI
  // gövde tutulur.
  std::string tek_seferlik(std::string govde);

  // Köprünün soketi (WebSocket, kendi portunda): yükseltme yalnız doğru anahtarla
  // ("/__kopru/soket/ANAHTAR", sabit süreli karşılaştırma), bu sunucunun kökeniyle (Origin) ve soketin
  // kendi Host'uyla kabul edilir; gerisi 403/400 alır. Her bağlantının numarası ayrıdır (yeni sayfa
  // yeni bağlantı açar); gelen metin iletileri dinleyiciye numarasıyla, soketin iş parçacığında gider.
  // soket_dinle döndükten sonra eski dinleyici çağrılmaz (süren çağrısı beklenir).
  using SoketDinleyici = std::function<void(std::uint64_t baglanti, std::string ileti)>;
  void soket_dinle(SoketDinleyici f);
  std::string soket_adresi() const;  // "ws://127.0.0.1:PORT/__kopru/soket/ANAHTAR" (gizli)
  unsigned short soket_portu() const;
  // Bağlantı kapandıysa false; yazım sırası korunur
  bool soket_gonder(std::uint64_t baglanti, std::string metin);

 private:
  struct Ic;
  std::shared_ptr<Ic> ic_;
};

// İstek hedefinin kök içindeki dosyası: "?" ve "#" sonrası atılır, yüzde kodları katı çözülür ("/"
// index.html olur), kalan yola ortak::kok_icinde_dosya'nın tek kuralı uygulanır. Geçersiz yüzde
// dizisi, dışarısı, klasör ya da yok boş.
std::optional<std::filesystem::path> kok_icinde_dosya(const std::filesystem::path& kanonik_kok, std::string_view yol);

}  // namespace pencere
