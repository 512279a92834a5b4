#pragma once
// Tarayıcının hata ayıklama protokolü: NUL ile biten JSON iletileri, kimlikli komutlar ve olaylar.
// Taşıma (boru) dışarıdadır: yazma işlevi verilir, okunan baytlar veri() ile, kanalın kapanması
// kapandi() ile bildirilir. Komutlar her iş parçacığından gönderilebilir.
#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pencere {

// Tarayıcının bir komuta verdiği hata ya da kapanan kanal
struct ProtokolHatasi : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Protokol {
 public:
  // yaz: bir iletinin bütün baytlarını yazar; yazamazsa false
  using Yaz = std::function<bool(std::string_view)>;
  // olay: yöntem, parametreler, oturum kimliği (tarayıcı düzeyindeyse boş)
  using Olay = std::function<void(const std::string& yontem, const boost::json::object& p, const std::string& oturum)>;
  Protokol(Yaz yaz, Olay olay);

  // Komutu gönderir ve sonucunu bekler; tarayıcının hatası ya da kapanan kanal ProtokolHatasi
  boost::json::object komut(std::string_view yontem, boost::json::object p = {}, std::string_view oturum = {},
                            std::chrono::milliseconds sure = std::chrono::seconds(30));
  // Yanıtı beklenmeyen komut
  void gonder(std::string_view yontem, boost::json::object p = {}, std::string_view oturum = {});
  // Yanıtı beklenmeyen Runtime.evaluate; ifade doğrudan iletinin metnine yazılır (köprünün yanıtları)
  void ifade_gonder(std::string_view ifade, std::string_view oturum);

  // Taşımanın okuduğu baytlar (tek okuyucu iş parçacığından)
  void veri(std::string_view baytlar);
  // Kanal kapandı: bekleyen komutlar hata alır, yenileri hemen hata alır
  void kapandi();
  bool kapali() const;

 private:
  // ileti: kimliksiz ve kapanmamış ileti ({"method":…,"params":…); kimlik kilit altında eklenir
  static std::string ileti_basi(std::string_view yontem, std::string_view oturum);
  std::uint64_t yaz_(std::string ileti, bool yanit_beklenir, std::shared_ptr<std::promise<boost::json::object>> s);
  void ileti_(std::string_view metin);

  Yaz yaz_f_;
  Olay olay_;
  mutable std::mutex m_;
  std::uint64_t sayac_ = 0;
  bool kapali_ = false;
  std::map<std::uint64_t, std::shared_ptr<std::promise<boost::json::object>>> bekleyen_;
  std::string tampon_;
};

}  // namespace pencere
