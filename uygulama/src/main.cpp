#include "uygulama/main.hpp"

#include <algorithm>
#include <clocale>
#include <iostream>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "depo/depo.hpp"
#include "guncelle/guncelle.hpp"
#include "lan/lan.hpp"
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "hesap/hesap.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

namespace {

// "--test": arayüz klasöründe index.html var mı?
int arayuz_klasor_testi() {
  std::string yol = (arayuz_dizini() / "index.html").string();
  std::error_code ec;
  if (!std::filesystem::exists(yol, ec)) {
    std::cout << "HATA arayüz yok: " << yol << std::endl;
    return 1;
  }
  if (!ortak::utf8_gecerli(ortak::dosya_oku(yol))) throw std::runtime_error("index.html geçerli bir UTF-8 metni değil: " + yol);
  std::cout << "OK arayüz " << yol << std::endl;
  return 0;
}

// "--ag-test": hesap hizmetine tek istek
int ag_testi() {
  json::object r = hesap::_istek("/api/surum", {});
  auto* ok = r.if_contains("ok");
  bool basarili = ok && ok->is_bool() && ok->get_bool();
  auto* surum = r.if_contains("surum");
  std::string s = surum ? ortak::metin(*surum) : std::string();
  if (basarili) {
    std::cout << "AG OK " << s << std::endl;
    return 0;
  }
  auto* hata = r.if_contains("hata");
  std::cout << "AG HATA: " << (hata ? ortak::metin_bicimi(*hata) : std::string()) << " " << s << std::endl;
  return 1;
}

// "--guncelleme-dene URL ÖZET [--acma]": indirir, doğrular ve kurulum betiğine devreder, pencere yok
int guncelleme_denemesi(const std::vector<std::string>& a, std::size_t i) {
  if (i + 2 >= a.size()) return 2;
  try {
    auto [ok, neden] = guncelle::kurulabilir();
    if (!ok) {
      std::cout << "GUNCELLEME HATA: " << neden << std::endl;
      return 1;
    }
    auto dosya = guncelle::indir(a[i + 1], a[i + 2], depo::veri_dizini() / "guncelleme");
    bool yeniden_ac = std::find(a.begin(), a.end(), "--acma") == a.end();
    guncelle::kur(dosya, yeniden_ac);
    std::cout << "GUNCELLEME DEVREDILDI " << dosya.filename().string() << std::endl;
    return 0;
  } catch (...) {
    std::cout << "GUNCELLEME HATA: " << ortak::hata_metni(std::current_exception()) << std::endl;
    return 1;
  }
}

// Pencere açılamadı: kayıt (günlük bağlıysa), standart hata ve menüden başlatan kullanıcı için
// hata penceresi (macOS'ta sistem uyarısı)
int baslatma_hatasi(std::exception_ptr e, std::string_view islem, bool pencereli) {
  ortak::hata_kaydet(log(), std::string(islem), e);
  std::string metin = ortak::kullanici_metni(e, islem);
  std::cerr << ortak::UYGULAMA_ADI << ": " << metin << std::endl;
  if (pencereli) hata_uyarisi_goster(metin);
  return 1;
}

int zaten_acik(const char* onek) {
  std::cout << onek << "program zaten açık" << std::endl;
  return 1;
}

// Veri dizinini başka bir program tutuyor: o pencereyse öne getirilir ve bu süreç biter (0).
// Tutan kısa süren bir kipse (ör. öz denetim) bitmesi beklenir; dizin boşalırsa normal başlatma
// sürer (-1).
int ikinci_baslatma() {
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < son) {
    if (devret(depo::veri_dizini())) return 0;
    if (depo::dizini_ayir()) {
      depo::gunluk_kur();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cerr << ortak::UYGULAMA_ADI << ": program bu veri klasöründe zaten açık, ama öne getirilemedi." << std::endl;
  return 1;
}

// "--help" ve "--version": kullanımı ya da sürümü yazar, pencere açmaz ve günlüğe dokunmaz
std::optional<int> yardim_ya_da_surum(int argc, char** argv) {
  std::vector<std::string_view> a(argv + 1, argv + argc);
  auto var = [&](std::string_view b) { return std::find(a.begin(), a.end(), b) != a.end(); };
  if (var("--help") || var("-h")) {
    std::cout << "Kullanım: tavro [--debug]\n"
                 "         tavro --test | --arayuz-test | --ag-test\n"
                 "         tavro --guncelleme-dene ADRES ÖZET [--acma]\n"
              << ortak::UYGULAMA_ADI
              << ": imalat atölyeleri için iş takip programı. Seçeneksiz pencereyi açar.\n\n"
                 "  --debug              pencerede web denetçisi açık\n"
                 "  --test               arayüz klasöründe index.html var mı, yolunu yazar\n"
                 "  --arayuz-test        sayfayı gizli pencerede açar, köprüyü ve disk kaydını dener\n"
                 "  --ag-test            hesap hizmetine tek istek gönderir, sonucunu yazar\n"
                 "  --guncelleme-dene ADRES ÖZET\n"
                 "                       pencere açmadan güncellemeyi indirir, doğrular ve kurulum\n"
                 "                       betiğine devreder (--acma: sonra programı yeniden açmaz)\n"
                 "  -h, --help           bu yardımı yazar\n"
                 "  --version            sürümü yazar\n\n"
                 "Çıkış durumu: 0 başarı, 1 başarısızlık, 2 eksik argüman.\n"
                 "Ortam: TAVRO_VERI (veri dizini), KELMOR_TAVRO_GELEN (gelen kutusu). Ayrıntı: man tavro\n";
    return 0;
  }
  if (var("--version")) {
    std::cout << ortak::UYGULAMA_ADI << " " << ortak::SURUM << "\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  bellek_ayari();
  std::setlocale(LC_ALL, "C.UTF-8");
  if (auto k = yardim_ya_da_surum(argc, argv)) return *k;
  // LAN bağlantıları programın kendi dosyalarını tüketmesin
  ortak::tanimlayici_sinirini_yukselt();
  std::vector<std::string> argumanlar(argv + 1, argv + argc);
  auto var = [&](const char* b) { return std::find(argumanlar.begin(), argumanlar.end(), b) != argumanlar.end(); };
  auto guncelleme = std::find(argumanlar.begin(), argumanlar.end(), "--guncelleme-dene");
  const bool pencereli = guncelleme == argumanlar.end() && !var("--ag-test") && !var("--test") && !var("--arayuz-test");

  // Veri dizini bir anda tek programındır. Tutan başka bir programsa bu süreç veri dizinine,
  // günlük dosyası dahil, yazmaz.
  bool sahip = false;
  try {
    sahip = depo::dizini_ayir();
    if (sahip) depo::gunluk_kur();
  } catch (...) {
    return baslatma_hatasi(std::current_exception(), "Veri klasörü hazırlanamadı", pencereli);
  }

  if (guncelleme != argumanlar.end()) {
    if (!sahip) return zaten_acik("GUNCELLEME HATA: ");
    return guncelleme_denemesi(argumanlar, static_cast<std::size_t>(guncelleme - argumanlar.begin()));
  }
  if (var("--ag-test")) return ag_testi();
  if (var("--test")) return arayuz_klasor_testi();
  if (var("--arayuz-test")) {
    if (!sahip) return zaten_acik("HATA ");
    auto arac = pencere::arac_takimi_yukle();
    return _arayuz_testi(*arac);
  }
  if (!sahip) {
    if (int kod = ikinci_baslatma(); kod >= 0) return kod;
  }

  log().info("{} {} başlatıldı", ortak::UYGULAMA_ADI, ortak::SURUM);
  // macOS: yarım kalmış bir güncelleme takası tamamlanır ya da geri alınır
  if (guncelle::platform_adi() == "mac")
    if (auto b = guncelle::mac_paket_yolu(ortak::calistirilabilir_yolu()))
      if (auto ne = guncelle::mac_takas_onar(*b)) {
        log().warn("{}", *ne);
        Api::_son_kurulum(*ne);  // sayfa güncelleme kartında gösterir
      }
  try {
    auto arac = pencere::arac_takimi_yukle();
    // Köprü nesnesi süreç sonuna dek yaşar: arka plan iş parçacıkları ona dokunabilir
    auto* api = new Api();
    pencere::PencereAyarlari a;
    a.baslik = std::string(ortak::UYGULAMA_ADI);
    a.adres = (arayuz_dizini() / "index.html").string();
    a.genislik = 1600;
    a.yukseklik = 1000;
    a.en_az_genislik = 1100;
    a.en_az_yukseklik = 700;
    a.buyutulmus = true;
    a.arka_plan = "#0A1228";
    api->pencere = arac->pencere_olustur(a, api->kopru());
    api->pencere->kapanirken([api] { return api->_kapaniyor(); });
    // Sistemden gelen sonlandırma isteği de aynı kayıt ve kapanış yolundan geçer
    sonlandirma_isteginde([api] { api->_kapaniyor(); });
    // Aynı veri dizininde ikinci başlatma bu pencereyi öne getirir
    if (!devir_dinle(depo::veri_dizini(), [api] {
          log().info("Program yeniden başlatıldı; açık pencere öne getirildi");
          api->pencere->one_getir();
        }))
      log().warn("İkinci başlatmaların devir soketi açılamadı");
    // Okunamayan veri dosyası başlatmayı durdurmaz: sayfanın kendi yüklemesi nedeni gösterir
    json::object girdiler;
    try {
      girdiler = depo::yukle();
    } catch (...) {
      ortak::hata_kaydet(log(), "Veri yüklenemedi; LAN sunucusu kendiliğinden başlatılmadı");
    }
    if (auto* l = girdiler.if_contains("tavro_lan"); l && l->is_string() && l->get_string() == "1")
      std::thread([api] { api->lan_baslat(false); }).detach();
    arac->baslat(var("--debug"));
    if (auto l = api->lan()) l->durdur();
    return 0;
  } catch (...) {
    return baslatma_hatasi(std::current_exception(), "Program başlatılamadı", true);
  }
}

}  // namespace uygulama
