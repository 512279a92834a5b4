#include "uygulama/api.hpp"

#include "uygulama/pencere.hpp"

#include <functional>
#include <span>
#include <stdexcept>

#include "sonuc.hpp"

namespace uygulama {

spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro");
  return *g;
}

namespace {

using Argumanlar = std::span<const json::value>;

struct Yontem {
  std::string_view ad;
  std::size_t parametre;
  std::vector<json::value> varsayilanlar;  // son parametrelerin
  std::function<json::value(Api&, Argumanlar)> cagir;
};

const std::vector<Yontem>& tablo() {
  static const std::vector<Yontem> t = {
      {"veri_yukle", 0, {}, [](Api& a, Argumanlar) { return a.veri_yukle(); }},
      {"veri_yaz", 1, {}, [](Api& a, Argumanlar x) { return a.veri_yaz(x[0]); }},
      {"yedek_kaydet", 2, {}, [](Api& a, Argumanlar x) { return a.yedek_kaydet(x[0], x[1]); }},
      {"disari_kaydet", 2, {}, [](Api& a, Argumanlar x) { return a.disari_kaydet(x[0], x[1]); }},
      {"yedek_ac", 0, {}, [](Api& a, Argumanlar) { return a.yedek_ac(); }},
  };
  return t;
}

}  // namespace

Api::Api() = default;
Api::~Api() = default;

json::value Api::cagir(std::string_view ad, const json::array& argumanlar) {
  for (const auto& y : tablo()) {
    if (y.ad != ad) continue;
    std::size_t zorunlu = y.parametre - y.varsayilanlar.size();
    if (argumanlar.size() < zorunlu || argumanlar.size() > y.parametre)
      throw std::invalid_argument(std::string(ad) + "() " + std::to_string(y.parametre) + " argüman alır, " +
                                  std::to_string(argumanlar.size()) + " verildi");
    std::vector<json::value> x(argumanlar.begin(), argumanlar.end());
    for (std::size_t i = x.size(); i < y.parametre; ++i) x.push_back(y.varsayilanlar[i - zorunlu]);
    return y.cagir(*this, x);
  }
  throw std::invalid_argument("Bilinmeyen köprü yöntemi: " + std::string(ad));
}

std::vector<std::string> Api::yontem_adlari() {
  std::vector<std::string> v;
  for (const auto& y : tablo()) v.emplace_back(y.ad);
  return v;
}

}  // namespace uygulama
