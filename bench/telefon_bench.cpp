// Telefon sayfasının ölçümü için sunucu: büyük bir atölyenin durumuyla (2000 iş, 200 kullanıcı) LAN
// sunucusu açılır, tarayıcı tarafı (bench/telefon.mjs) sürülür. Betik standart çıktısına
// "DURUM <json>" yazınca yeni durum itilir (yeni sürüm), "KUYRUK" yazınca kuyruk boşaltılır.
#include <iostream>

#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"

namespace json = boost::json;

namespace {

// Büyük bir atölyenin kullanıcıları: 200 kişi, her onuncusu kalite, hepsinin PIN'i "4321"
std::string kullanicilar_metni() {
  json::array kullanicilar;
  for (int i = 0; i < 200; ++i)
    kullanicilar.push_back(json::object{{"id", "u" + std::to_string(i)}, {"name", "Operatör " + std::to_string(i) + " Çalışkan"},
                                        {"role", i % 10 ? "operator" : "quality"}, {"pinHash", lan::pin_ozeti("4321")}, {"operatorId", i}});
  return ortak::json_metni(kullanicilar);
}

// Betiğin isteklerini yanıtlar, öbür satırlarını aktarır; sonuç ya da hata satırında biter
void betigi_sur(test::Surec& s, lan::LanSunucu& sunucu) {
  while (auto satir = s.satir(std::chrono::seconds(300))) {
    if (satir->starts_with("DURUM ")) {
      sunucu.durum_guncelle(satir->substr(6), std::nullopt);
      s.girdi(std::to_string(sunucu.surum()));
    } else if (*satir == "KUYRUK") {
      s.girdi(std::to_string(sunucu.kuyruk_al().size()));
    } else {
      std::cout << *satir << std::endl;
      if (satir->starts_with("telefon: ") || satir->starts_with("HATA")) break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  lan::LanSunucu sunucu(std::string(TAVRO_KAYNAK_DIZINI) + "/dist-masaustu", std::nullopt, kullanicilar_metni());
  int port = sunucu.baslat(0, "127.0.0.1");
  std::vector<std::string> a = {"node", std::string(TAVRO_KAYNAK_DIZINI) + "/bench/telefon.mjs", std::to_string(port)};
  for (int i = 1; i < argc; ++i) a.emplace_back(argv[i]);
  test::Surec s(a, {}, -1, true);
  betigi_sur(s, sunucu);
  int kod = s.bekle(std::chrono::seconds(60)).value_or(1);
  sunucu.durdur();
  return kod;
}
