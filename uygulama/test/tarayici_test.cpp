// LAN sayfası gerçek tarayıcıda (headless Chromium, playwright-core)
#include <gtest/gtest.h>

#include "depo/depo.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;

TEST(Tarayici, GirisDurumVeUretimAdimi) {
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  json::array kullanicilar = {
      json::object{{"id", "u1"}, {"name", "Ayşe Usta"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("4321")}, {"operatorId", 3}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş kesimi", "adet": 24, "bitti": false}], "events": []})"},
             {"tavro_users", ortak::json_metni(kullanicilar)}});
  uygulama::Api api;
  auto r = api.lan_baslat(false);
  ASSERT_EQ(r.at("ok"), true) << r;
  std::string port = std::to_string(*api.lan()->port());
  test::Surec s({"node", std::string(TAVRO_KAYNAK_DIZINI) + "/test/lan_tarayici.mjs", "http://127.0.0.1:" + port + "/", "Ayşe Usta", "4321"});
  EXPECT_EQ(s.bekle(std::chrono::seconds(120)), 0);
  EXPECT_NE(s.cikti().find("isler [\"Flanş kesimi\"]"), std::string::npos) << s.cikti();
  EXPECT_NE(s.cikti().find("tamam"), std::string::npos) << s.cikti();
  auto k = api.lan_kuyruk().at("liste").as_array();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].at("ad"), "action");
  EXPECT_EQ(k[0].at("args"), json::parse(R"(["Flanş kesimi", "produce", 1])"));
  EXPECT_EQ(k[0].at("kullanici"), "Ayşe Usta");
  EXPECT_TRUE(api.lan_kuyruk().at("liste").as_array().empty());
  api.lan()->durdur();
}

}  // namespace
