/*
 * Handles the two ways the window goes away: a normal close that saves first, and a self test in a
 * hidden window. A close request is first refused while a detached thread stops the LAN server,
 * has the page save and destroys the window. The flag _kapatilabilir lets a close through, and
 * both ways set it before destroying the window.
 */
#include <iostream>
#include <thread>

#include "depo/depo.hpp"
#include "ortak/dosya.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/saat.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

bool Api::_kapaniyor() {
  if (_kapatilabilir) return true;
  std::thread([this] { _kaydet_ve_kapat(); }).detach();
  return false;
}

void Api::_kaydet_ve_kapat() {
  auto p = pencere;  // yok etme sırasında pencere canlı kalsın
  // son kayıttan önce yeni işlem kabulü durur: kabul edilen her işlem son kayda ya da diskteki kuyruğa girer
  if (auto l = lan()) l->durdur();
  try {
    p->degerlendir(KAYDET_IFADESI);
  } catch (...) {
    ortak::hata_kaydet(log(), "Kapanışta kayıt");
  }
  ortak::uyu(0.3);
  // Set before yok_et, so a close callback raised by the destruction gets true from _kapaniyor
  // instead of starting another save. A failed save is only logged, so closing still reaches this
  // point.
  _kapatilabilir = true;
  try {
    p->yok_et();
  } catch (...) {
  }
}

int _arayuz_testi(::pencere::AracTakimi& arac) {
  struct {
    int kod = 1;
    std::string ileti = "zaman aşımı";
  } sonuc;
  Api api;
  ::pencere::PencereAyarlari a;
  a.baslik = std::string(ortak::UYGULAMA_ADI);
  a.adres = ortak::yol_metni(arayuz_dizini() / "index.html");
  a.genislik = 1200;
  a.yukseklik = 800;
  a.gizli = true;
  api.pencere = arac.pencere_olustur(a, api.kopru());
  auto denetim = [&] {
    try {
      // The inner lambda lets an early return still reach the flag and yok_et below.
      [&] {
        if (!api.pencere->yuklenmeyi_bekle(120)) throw std::runtime_error("pencere 120 sn içinde yüklenmedi");
        std::string ekran;
        // At most 60 tries of 0.5 s, about 30 s plus evaluation time; if the text stays empty, the
        // preset code 1 and timeout message stand.
        for (int i = 0; i < 60 && ekran.empty(); ++i) {
          ortak::uyu(0.5);
          auto v = api.pencere->degerlendir(EKRAN_IFADESI);
          ekran = v.is_string() ? std::string(v.get_string()) : ortak::metin(v);
        }
        if (ekran.empty()) return;
        bool kopru = ortak::dogru_mu(api.pencere->degerlendir(KOPRU_IFADESI));
        std::string ek;
        if (ekran == "uygulama") {
          // kanca değerlendirilir, sözü beklenmez: kaydın gelmesi için tam bir saniye
          api.pencere->yurut(DENEME_IFADESI);
          ortak::uyu(1.0);
          bool disk = depo::yukle().contains("tavro_kendi_testi");
          ek = std::string(" · disk kaydı: ") + (disk ? "var" : "YOK");
          if (!disk) {
            sonuc.kod = 1;
            sonuc.ileti = "ekran=" + ekran + ek;
            return;
          }
        }
        sonuc.kod = kopru ? 0 : 1;
        sonuc.ileti = "ekran=" + ekran + " · köprü=" + (kopru ? "var" : "YOK") + ek;
      }();
    } catch (...) {
      sonuc.kod = 1;
      sonuc.ileti = "hata: " + ortak::hata_metni(std::current_exception());
    }
    api._kapatilabilir = true;
    api.pencere->yok_et();
  };
  arac.baslat(false, denetim);
  std::cout << (sonuc.kod == 0 ? "OK " : "HATA ") << sonuc.ileti << std::endl;
  return sonuc.kod;
}

}  // namespace uygulama
