#include "uygulama/main.hpp"

#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include <thread>

#include "depo/depo.hpp"
#include "guncelle/guncelle.hpp"
#include "lan/lan.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "uygulama/hesap.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // LAN bağlantıları programın kendi dosyalarını tüketmesin
  ortak::tanimlayici_sinirini_yukselt();
  depo::gunluk_kur();
  std::vector<std::string> argumanlar(argv + 1, argv + argc);
  auto var = [&](const char* b) { return std::find(argumanlar.begin(), argumanlar.end(), b) != argumanlar.end(); };

  if (auto i = std::find(argumanlar.begin(), argumanlar.end(), "--guncelleme-dene"); i != argumanlar.end())
    return guncelleme_denemesi(argumanlar, static_cast<std::size_t>(i - argumanlar.begin()));
  if (var("--ag-test")) return ag_testi();
  if (var("--test")) return arayuz_klasor_testi();

  auto arac = pencere::arac_takimi_yukle();
  if (var("--arayuz-test")) return _arayuz_testi(*arac);

  log().info("{} {} başlatıldı", ortak::UYGULAMA_ADI, ortak::SURUM);
  // macOS: yarım kalmış bir güncelleme takası tamamlanır ya da geri alınır
  if (guncelle::platform_adi() == "mac")
    if (auto b = guncelle::mac_paket_yolu(ortak::calistirilabilir_yolu()))
      if (auto ne = guncelle::mac_takas_onar(*b)) log().warn("{}", *ne);
  try {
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
    auto girdiler = depo::yukle();
    if (auto* l = girdiler.if_contains("tavro_lan"); l && l->is_string() && l->get_string() == "1")
      std::thread([api] { api->lan_baslat(false); }).detach();
    arac->baslat(var("--debug"));
    if (auto l = api->lan()) l->durdur();
    return 0;
  } catch (...) {
    ortak::hata_kaydet(log(), "Uygulama çöktü");
    hata_uyarisi_goster();
    return 1;
  }
}

}  // namespace uygulama
