#include "pencere/sayfa_sunucu.hpp"

#include "http/sunucu.hpp"
#include "ortak/dosya.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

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

  // Sunucu dinlemeye başlayınca: kendi Host değeri ve kökeni
  void koken_ayarla(std::string host) {
    std::lock_guard<std::mutex> g(m_);
    host_ = host;
    koken_ = "http://" + host;
  }

  std::string tek_seferlik(std::string govde) {
    std::string ad = "/__kopru/";
    for (unsigned char c : ortak::rastgele_bayt(16)) {
      ad.push_back("0123456789abcdef"[c >> 4]);
      ad.push_back("0123456789abcdef"[c & 15]);
    }
    std::lock_guard<std::mutex> g(m_);
    govdeler_[ad] = std::make_shared<const std::string>(std::move(govde));
    sira_.push_back(ad);
    while (sira_.size() > TEK_SEFERLIK_SINIRI) {
      govdeler_.erase(sira_.front());
      sira_.pop_front();
    }
    return ad;
  }

  std::optional<http::Yanit> isle(const http::Istek& r, bool, const std::string&, const std::string&) override {
    // gövdeli istek beklenmez: yanıtsız kapanır
    std::string uzunluk = r.baslik("Content-Length");
    if (!uzunluk.empty() && uzunluk.find_first_not_of('0') != std::string::npos) return std::nullopt;
    bool devam = r.alt_surum == 1 ? !baglanti_belirteci(r, "close") : baglanti_belirteci(r, "keep-alive");
    if (r.yontem != "GET") return yanit(405, devam, "Allow: GET\r\n");
    if (r.hedef.starts_with("/__kopru/")) return tek_seferlik_yaniti(r, devam);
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

  // Yalnız kendi Host'umuzla, Origin verildiyse kendi kökenimizle, bilinen adla ve bir kez
  std::optional<http::Yanit> tek_seferlik_yaniti(const http::Istek& r, bool devam) {
    std::shared_ptr<const std::string> govde;
    {
      std::lock_guard<std::mutex> g(m_);
      if (r.baslik("Host") != host_) return yanit(403, devam);
      if (auto o = r.baslik("Origin"); !o.empty() && o != koken_) return yanit(403, devam);
      auto it = govdeler_.find(r.hedef);
      if (it == govdeler_.end()) return yanit(404, devam);
      govde = std::move(it->second);
      govdeler_.erase(it);
      sira_.erase(std::find(sira_.begin(), sira_.end(), r.hedef));
    }
    http::Yanit y = yanit(200, devam, "Content-Type: application/json\r\n", govde->size());
    y.govde = std::move(govde);
    return y;
  }

  const fs::path kok_;
  std::mutex m_;
  std::string host_, koken_;
  std::map<std::string, std::shared_ptr<const std::string>> govdeler_;
  std::deque<std::string> sira_;
};

}  // namespace

struct SayfaSunucu::Ic {
  std::shared_ptr<SayfaYanitlayici> is;
  std::unique_ptr<http::HttpSunucu> sunucu;
};

SayfaSunucu::SayfaSunucu(const fs::path& kok) : ic_(std::make_shared<Ic>()) {
  auto is = std::make_shared<SayfaYanitlayici>(fs::weakly_canonical(fs::absolute(kok)));
  ic_->is = is;
  http::BaglantiSinirlari sinir;
  sinir.toplam = 64;
  sinir.adres_basina = 64;  // tek istemci: pencerenin kendisi
  ic_->sunucu = std::make_unique<http::HttpSunucu>(std::move(is), "127.0.0.1", 0, sinir,
                                                   http::SunucuAyari{"tavro-sayfa", "tavro", 1, false});
  ic_->sunucu->calistir();
  ic_->is->koken_ayarla("127.0.0.1:" + std::to_string(port()));
}

std::string SayfaSunucu::tek_seferlik(std::string govde) { return ic_->is->tek_seferlik(std::move(govde)); }

// Dinleme biter, açık (canlı tutulan) bağlantılar kapanır, iş parçacıkları beklenir
SayfaSunucu::~SayfaSunucu() { ic_->sunucu->durdur(); }

unsigned short SayfaSunucu::port() const { return static_cast<unsigned short>(ic_->sunucu->port()); }

std::string SayfaSunucu::koken() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace pencere
