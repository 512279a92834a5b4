#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <thread>

#include "depo/depo.hpp"
#include "ortak/json.hpp"
#include "lan/lan.hpp"
#include "uygulama/api.hpp"
#include "ag.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;

class LanKomut : public ::testing::Test {
 protected:
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam arayuz{"TAVRO_ARAYUZ", (kok / "arayuz").string()};
  uygulama::Api api;
  std::optional<std::string> girdi(const char* ad) {
    auto g = depo::yukle();
    auto* v = g.if_contains(ad);
    if (!v) return std::nullopt;
    return std::string(v->as_string());
  }
  void TearDown() override {
    if (auto l = api.lan()) l->durdur();
  }
};

TEST_F(LanKomut, BaslatmadanOnce) {
  EXPECT_EQ(api.lan_kuyruk(), json::parse(R"({"ok": true, "liste": []})"));
  EXPECT_EQ(api.lan_durum(), json::parse(R"({"ok": true, "acik": false, "adresler": []})"));
  depo::yaz({{"tavro_lan", "1"}});
  EXPECT_EQ(api.lan_durdur(), json::parse(R"({"ok": true, "acik": false, "adresler": []})"));
  EXPECT_FALSE(girdi("tavro_lan"));
}

TEST_F(LanKomut, BaslatDurdurVeKalicilik) {
  depo::yaz({{"tavro_state", R"({"events": [1]})"}});
  auto r = api.cagir("lan_baslat", {});
  ASSERT_EQ(r.at("ok"), true) << r;
  EXPECT_EQ(r.at("acik"), true);
  ASSERT_FALSE(r.at("adresler").as_array().empty());
  EXPECT_TRUE(std::string(r.at("adresler").as_array()[0].as_string()).ends_with(":8787"));
  EXPECT_EQ(girdi("tavro_lan"), "1");
  auto nesne = api.lan();
  depo::yaz({{"tavro_lan", nullptr}});
  EXPECT_EQ(api.lan_baslat(true), r);  // ikinci başlatma bir şey başlatmaz
  EXPECT_EQ(girdi("tavro_lan"), "1");
  EXPECT_EQ(api.lan(), nesne);
  EXPECT_EQ(api.lan_durdur(), json::parse(R"({"ok": true, "acik": false, "adresler": []})"));
  EXPECT_FALSE(girdi("tavro_lan"));
  // durmuşken itilen durum yeniden başlatınca hemen sunulur
  api.veri_yaz(json::parse(R"({"tavro_state": "{\"events\": [2]}"})"));
  EXPECT_EQ(api.lan_baslat(false).at("acik"), true);
  EXPECT_EQ(api.lan(), nesne);
  EXPECT_FALSE(girdi("tavro_lan"));
  EXPECT_EQ(nesne->surum(), 2);
}

TEST_F(LanKomut, VeriYazIletir) {
  ASSERT_EQ(api.lan_baslat(false).at("ok"), true);
  auto l = api.lan();
  json::array u = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  api.veri_yaz(json::object{{"tavro_users", ortak::json_metni(u)}});
  EXPECT_EQ(l->surum(), 1);
  EXPECT_EQ(l->kullanici_listesi().size(), 1u);
  api.veri_yaz(json::object{{"tavro_state", "{\"a\": 1}"}});
  EXPECT_EQ(l->surum(), 2);
  EXPECT_EQ(l->kullanici_listesi().size(), 1u);  // null kullanıcılar değiştirmez
  api.veri_yaz(json::object{{"baska", "x"}});
  EXPECT_EQ(l->surum(), 2);
  api.veri_yaz(json::object{{"tavro_users", nullptr}});
  EXPECT_FALSE(girdi("tavro_users"));
  EXPECT_EQ(l->kullanici_listesi().size(), 1u);
  EXPECT_EQ(l->surum(), 2);
}

TEST_F(LanKomut, BesPortDoluysaHata) {
  test::PortTutucu tutucu;
  for (int p = 8787; p <= 8791; ++p) tutucu.tut(p);
  test::GunlukYakala g;
  auto r = api.lan_baslat(true);
  EXPECT_EQ(r, (json::object{{"ok", false}, {"hata", "Address already in use"}})) << r;
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR LAN sunucusu açılamadı"});
  EXPECT_EQ(api.lan_durum().at("acik"), false);
  EXPECT_TRUE(api.lan() != nullptr);
  EXPECT_FALSE(girdi("tavro_lan"));
}

TEST_F(LanKomut, AyniAndaIlkBaslatmalarTekNesne) {
  std::vector<std::thread> t;
  std::vector<std::shared_ptr<lan::LanSunucu>> nesneler(4);
  for (int i = 0; i < 4; ++i)
    t.emplace_back([&, i] {
      api.lan_baslat(false);
      nesneler[i] = api.lan();
    });
  for (auto& x : t) x.join();
  for (auto& n : nesneler) EXPECT_EQ(n, nesneler[0]);
  EXPECT_TRUE(nesneler[0]->calisiyor());
}

}  // namespace
