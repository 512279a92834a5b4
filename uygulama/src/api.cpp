/*
 * Dispatches calls coming from the page to the methods of Api by name. A single static table pairs
 * a method name with its parameter count, its default values and a function that makes the call.
 * The bridge object handed to the window carries the names from that table and a callback into the
 * dispatcher, which looks up the row, checks the argument count, fills in defaults and calls. A
 * method without a row cannot be reached from the page.
 */
#include "uygulama/api.hpp"

#include "lan/lan.hpp"
#include "uygulama/acici.hpp"

#include <functional>
#include <span>
#include <stdexcept>

#include "sonuc.hpp"

namespace uygulama {

// The logger is fetched on first use and kept in a local static, whose initialisation is
// thread-safe.
spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro");
  return *g;
}

namespace {

using Argumanlar = std::span<const json::value>;

struct Yontem {
  // A view without its own storage; the rows use string literals, which live as long as the
  // program.
  std::string_view ad;
  // Counts the defaulted parameters too. It must not be smaller than varsayilanlar.size(), or the
  // unsigned subtraction in cagir wraps around.
  std::size_t parametre;
  std::vector<json::value> varsayilanlar;  // son parametrelerin
  // Receives exactly parametre values, so the functions index x without checking; a row's count
  // must cover the highest index it uses.
  std::function<json::value(Api&, Argumanlar)> cagir;
};

const std::vector<Yontem>& tablo() {
  // Built once, on first call, and const afterwards, so concurrent calls can read it without a
  // lock.
  static const std::vector<Yontem> t = {
      {"veri_yukle", 0, {}, [](Api& a, Argumanlar) { return a.veri_yukle(); }},
      {"veri_yaz", 1, {}, [](Api& a, Argumanlar x) { return a.veri_yaz(x[0]); }},
      {"yedek_kaydet", 2, {}, [](Api& a, Argumanlar x) { return a.yedek_kaydet(x[0], x[1]); }},
      {"disari_kaydet", 2, {}, [](Api& a, Argumanlar x) { return a.disari_kaydet(x[0], x[1]); }},
      {"yedek_ac", 0, {}, [](Api& a, Argumanlar) { return a.yedek_ac(); }},
      {"belge_ac", 2, {}, [](Api& a, Argumanlar x) { return a.belge_ac(x[0], x[1]); }},
      {"url_ac", 1, {}, [](Api& a, Argumanlar x) { return a.url_ac(x[0]); }},
      {"cizim_ac", 1, {}, [](Api& a, Argumanlar x) { return a.cizim_ac(x[0]); }},
      {"gelen_listele", 0, {}, [](Api& a, Argumanlar) { return a.gelen_listele(); }},
      {"gelen_oku", 1, {}, [](Api& a, Argumanlar x) { return a.gelen_oku(x[0]); }},
      {"gelen_arsivle", 1, {}, [](Api& a, Argumanlar x) { return a.gelen_arsivle(x[0]); }},
      {"model_yaz", 2, {}, [](Api& a, Argumanlar x) { return a.model_yaz(x[0], x[1]); }},
      {"model_oku", 1, {}, [](Api& a, Argumanlar x) { return a.model_oku(x[0]); }},
      {"model_sil", 1, {}, [](Api& a, Argumanlar x) { return a.model_sil(x[0]); }},
      {"dosya_liste", 0, {}, [](Api& a, Argumanlar) { return a.dosya_liste(); }},
      {"dosya_yaz", 2, {}, [](Api& a, Argumanlar x) { return a.dosya_yaz(x[0], x[1]); }},
      {"dosya_oku", 1, {}, [](Api& a, Argumanlar x) { return a.dosya_oku(x[0]); }},
      {"dosya_sil", 1, {}, [](Api& a, Argumanlar x) { return a.dosya_sil(x[0]); }},
      {"bulut_yedekle", 2, {""}, [](Api& a, Argumanlar x) { return a.bulut_yedekle(x[0], x[1]); }},
      {"bulut_liste", 0, {}, [](Api& a, Argumanlar) { return a.bulut_liste(); }},
      {"bulut_indir", 1, {}, [](Api& a, Argumanlar x) { return a.bulut_indir(x[0]); }},
      {"bulut_sil", 1, {}, [](Api& a, Argumanlar x) { return a.bulut_sil(x[0]); }},
      {"hesap_giris", 2, {}, [](Api& a, Argumanlar x) { return a.hesap_giris(x[0], x[1]); }},
      {"hesap_durum", 0, {}, [](Api& a, Argumanlar) { return a.hesap_durum(); }},
      {"hesap_cikis", 0, {}, [](Api& a, Argumanlar) { return a.hesap_cikis(); }},
      {"lan_durum", 0, {}, [](Api& a, Argumanlar) { return a.lan_durum(); }},
      {"lan_baslat", 1, {true}, [](Api& a, Argumanlar x) { return a.lan_baslat(x[0]); }},
      {"lan_durdur", 0, {}, [](Api& a, Argumanlar) { return a.lan_durdur(); }},
      {"lan_kuyruk", 0, {}, [](Api& a, Argumanlar) { return a.lan_kuyruk(); }},
      {"lan_cihaz_sil", 1, {nullptr}, [](Api& a, Argumanlar x) { return a.lan_cihaz_sil(x[0]); }},
      {"lan_eslestir", 1, {}, [](Api& a, Argumanlar x) { return a.lan_eslestir(x[0]); }},
      {"lan_gecikme_kaldir", 1, {}, [](Api& a, Argumanlar x) { return a.lan_gecikme_kaldir(x[0]); }},
      {"surum", 0, {}, [](Api& a, Argumanlar) { return a.surum(); }},
      {"surum_denetle", 0, {}, [](Api& a, Argumanlar) { return a.surum_denetle(); }},
      {"guncelleme_baslat", 0, {}, [](Api& a, Argumanlar) { return a.guncelleme_baslat(); }},
      {"guncelleme_durum", 0, {}, [](Api& a, Argumanlar) { return a.guncelleme_durum(); }},
      {"guncelleme_kur", 0, {}, [](Api& a, Argumanlar) { return a.guncelleme_kur(); }},
  };
  return t;
}

}  // namespace

// pencere and lan_ start out null; just the opener is ready after construction.
Api::Api() : acici(sistem_acicisi()) {}
Api::~Api() = default;

json::value Api::cagir(std::string_view ad, const json::array& argumanlar) {
  for (const auto& y : tablo()) {
    if (y.ad != ad) continue;
    // For bulut_yedekle this is 2 - 1 = 1: one or two arguments pass, none or three throw.
    std::size_t zorunlu = y.parametre - y.varsayilanlar.size();
    if (argumanlar.size() < zorunlu || argumanlar.size() > y.parametre)
      throw std::invalid_argument(std::string(ad) + "() " + std::to_string(y.parametre) + " argüman alır, " +
                                  std::to_string(argumanlar.size()) + " verildi");
    std::vector<json::value> x(argumanlar.begin(), argumanlar.end());
    // The defaults belong to the last parameters, hence the shift by zorunlu. bulut_yedekle with
    // one argument takes varsayilanlar[1 - 1], the empty string; lan_baslat with none takes
    // varsayilanlar[0 - 0], true. An explicit null counts as given and is not replaced.
    for (std::size_t i = x.size(); i < y.parametre; ++i) x.push_back(y.varsayilanlar[i - zorunlu]);
    return y.cagir(*this, x);
  }
  throw std::invalid_argument("Bilinmeyen köprü yöntemi: " + std::string(ad));
}

::pencere::Kopru Api::kopru() {
  // The callback holds a bare this, so the Api must outlive the returned bridge. Since Api cannot
  // be copied or moved, the pointer stays valid for its whole life.
  return {yontem_adlari(), [this](std::string_view ad, const json::array& x) { return cagir(ad, x); }};
}

std::vector<std::string> Api::yontem_adlari() {
  std::vector<std::string> v;
  // Reading the same table as cagir keeps the announced names and the accepted ones identical.
  for (const auto& y : tablo()) v.emplace_back(y.ad);
  return v;
}

}  // namespace uygulama
