// LAN sayfası gerçek tarayıcıda (headless Chromium, playwright-core), telefon görünümünde
#include <gtest/gtest.h>

#include "depo/depo.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;

TEST(Tarayici, TelefondaGirisUretimFireMuayeneBitis) {
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  json::array kullanicilar = {
      json::object{{"id", "u1"}, {"name", "Ayşe Usta"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("4321")}, {"operatorId", 3}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş kesimi ve kenar kırma, 24 parça", "adet": 24, "bitti": false},)"
                             R"( {"ad": "Şaft tornalama", "adet": 8, "bitti": false}], "events": []})"},
             {"tavro_users", ortak::json_metni(kullanicilar)}});
  uygulama::Api api;
  auto r = api.lan_baslat(false);
  ASSERT_EQ(r.at("ok"), true) << r;
  int port = *api.lan()->port();
  std::vector<std::string> argv = {"node", std::string(TAVRO_KAYNAK_DIZINI) + "/test/lan_tarayici.mjs",
                                   "http://127.0.0.1:" + std::to_string(port) + "/", "Ayşe Usta", "4321"};
  if (auto g = std::getenv("TAVRO_EKRAN_GORUNTUSU")) argv.emplace_back(g);
  test::Surec s(argv, {}, -1, true);
  std::vector<std::string> tamamlanan;
  while (auto satir = s.satir(std::chrono::seconds(120))) {
    if (*satir == "SUNUCU_KAPAT") {
      api.lan()->durdur();
      s.girdi("kapandı");
    } else if (*satir == "SUNUCU_AC") {
      ASSERT_EQ(api.lan()->baslat(port), port);
      s.girdi("açıldı");
    } else if (satir->starts_with("tamam ")) {
      tamamlanan.push_back(satir->substr(6));
    }
    if (tamamlanan.size() == 2) break;
  }
  EXPECT_EQ(s.bekle(std::chrono::seconds(60)), 0) << s.cikti();
  EXPECT_EQ(tamamlanan, (std::vector<std::string>{"360x740", "390x844"})) << s.cikti();
  EXPECT_NE(s.cikti().find(R"(isler ["Flanş kesimi ve kenar kırma, 24 parça","Şaft tornalama"])"), std::string::npos) << s.cikti();
  // her görünümde her işlem tam bir kez
  auto k = api.lan_kuyruk().at("liste").as_array();
  std::map<std::string, int> sayi;
  for (auto& x : k) {
    EXPECT_EQ(x.at("kullanici"), "Ayşe Usta");
    const auto& a = x.at("args").as_array();
    EXPECT_EQ(a[0], "Flanş kesimi ve kenar kırma, 24 parça");
    if (x.at("ad") == "action") ++sayi[std::string(a[1].as_string())];
    else {
      ++sayi["muayene"];
      EXPECT_EQ(a[1].at("sonuc"), "ret");
      EXPECT_EQ(a[1].at("not"), "Çap 0,2 mm büyük");
    }
  }
  EXPECT_EQ(sayi, (std::map<std::string, int>{{"complete", 2}, {"muayene", 2}, {"produce", 2}, {"scrap", 2}}));
  api.lan()->durdur();
}

}  // namespace
