#include "pencere/sayfa_sunucu.hpp"

#include "http/sunucu.hpp"
#include "ortak/dosya.hpp"
#include "ortak/metin.hpp"

namespace pencere {

namespace fs = std::filesystem;

std::optional<fs::path> kok_icinde_dosya(const fs::path& kok, std::string_view yol) {
  auto soru = yol.find_first_of("?#");
  if (soru != std::string_view::npos) yol = yol.substr(0, soru);
  auto cozulmus = ortak::yuzde_coz(yol);
  if (!cozulmus) return std::nullopt;
  if (*cozulmus == "/" || cozulmus->empty()) *cozulmus = "/index.html";
  return ortak::kok_icinde_dosya(kok, *cozulmus);
}

namespace {

// Connection başlığında belirteç var mı ("close", "keep-alive"; virgüllü liste, harf duyarsız)
bool baglanti_belirteci(const http::Istek& r, std::string_view belirtec) {
  for (const auto& [ad, deger] : r.basliklar) {
    if (!http::ayni_ad(ad, "Connection")) continue;
    std::string_view d = deger;
    while (!d.empty()) {
      auto v = d.find(',');
      std::string_view p = ortak::bosluk_kirp(d.substr(0, v));
      if (http::ayni_ad(p, belirtec)) return true;
      d = v == std::string_view::npos ? std::string_view() : d.substr(v + 1);
    }
  }
  return false;
}

// Yalnız GET ve yalnız kökün dosyaları. Yanıt HTTP/1.1; bağlantı HTTP/1.1'de "close" denmedikçe,
// HTTP/1.0'da "keep-alive" denirse sürer; sürmeyecekse ilk başlık "Connection: close".
class SayfaYanitlayici : public http::Yanitlayici {
 public:
  explicit SayfaYanitlayici(fs::path kok) : kok_(std::move(kok)) {}

  std::optional<http::Yanit> isle(const http::Istek& r, bool, const std::string&, const std::string&) override {
    // gövdeli istek beklenmez: yanıtsız kapanır
    std::string uzunluk = r.baslik("Content-Length");
    if (!uzunluk.empty() && uzunluk.find_first_not_of('0') != std::string::npos) return std::nullopt;
    bool devam = r.alt_surum == 1 ? !baglanti_belirteci(r, "close") : baglanti_belirteci(r, "keep-alive");
    if (r.yontem != "GET") return yanit(405, devam, "Allow: GET\r\n");
    auto yer = kok_icinde_dosya(kok_, r.hedef);
    auto dosya = yer ? http::SayfaDosyasi::ac(*yer, kok_) : nullptr;
    if (!dosya) return yanit(404, devam);
    http::Yanit y = yanit(200, devam, "Content-Type: " + ortak::ortam_turu(*yer) + "\r\n", dosya->boy());
    y.dosya = std::move(dosya);
    return y;
  }

  // Bozuk, uzun ya da desteklenmeyen istek yanıtsız kapanır; istek hatası 500
  std::optional<http::Yanit> katman_yaniti(int kod) override {
    if (kod == 500) return yanit(500, false);
    return std::nullopt;
  }

 private:
  static http::Yanit yanit(int kod, bool devam, const std::string& ek = {}, std::uint64_t boy = 0) {
    http::Yanit y;
    y.ust = "HTTP/1.1 " + std::to_string(kod) + " " + http::neden(kod) + "\r\n";
    if (!devam) y.ust += "Connection: close\r\n";
    y.ust += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" + ek;
    y.ust += "Content-Length: " + std::to_string(boy) + "\r\n\r\n";
    y.devam = devam;
    return y;
  }

  const fs::path kok_;
};

}  // namespace

struct SayfaSunucu::Ic {
  std::unique_ptr<http::HttpSunucu> sunucu;
};

SayfaSunucu::SayfaSunucu(const fs::path& kok) : ic_(std::make_shared<Ic>()) {
  auto is = std::make_shared<SayfaYanitlayici>(fs::weakly_canonical(fs::absolute(kok)));
  http::BaglantiSinirlari sinir;
  sinir.toplam = 64;
  sinir.adres_basina = 64;  // tek istemci: pencerenin kendisi
  ic_->sunucu = std::make_unique<http::HttpSunucu>(std::move(is), "127.0.0.1", 0, sinir,
                                                   http::SunucuAyari{"tavro-sayfa", "tavro", 1, false});
  ic_->sunucu->calistir();
}

// Dinleme biter, açık (canlı tutulan) bağlantılar kapanır, iş parçacıkları beklenir
SayfaSunucu::~SayfaSunucu() { ic_->sunucu->durdur(); }

unsigned short SayfaSunucu::port() const { return static_cast<unsigned short>(ic_->sunucu->port()); }

std::string SayfaSunucu::koken() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace pencere
