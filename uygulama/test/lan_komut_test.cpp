/*
 * Drives the LAN commands of one Api object inside the test process, some directly and some by
 * name through cagir. Each test compares the reply with two other views of the same state: the
 * entries in the store and the server object returned by api.lan(). Login tests call that object
 * directly with made-up addresses, so no phone or network client takes part. The fixture sets the
 * first port before a test, then stops the server and restores the default afterwards.
 */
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

// Boş bir port dizisinde (8787'yi başka bir program dinliyor olabilir): argümansız başlatma oradan başlar
class LanKomut : public ::testing::Test {
 protected:
  const int ilk = test::bos_portlar(5);
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam arayuz{"TAVRO_ARAYUZ", (kok / "arayuz").string()};
  // Declared after the overrides, so both environment variables are already in place when it is
  // constructed.
  uygulama::Api api;
  // Loads the store anew on each call, so it shows what was really written. A missing key gives
  // nullopt; a stored value that is not a string would throw.
  std::optional<std::string> girdi(const char* ad) {
    auto g = depo::yukle();
    auto* v = g.if_contains(ad);
    if (!v) return std::nullopt;
    return std::string(v->as_string());
  }
  void SetUp() override { lan::ilk_port_koy(ilk); }
  // No server object exists if the test never started one, hence the null check. The first port is
  // set through a free function and would otherwise carry over into the next test.
  void TearDown() override {
    if (auto l = api.lan()) l->durdur();
    lan::ilk_port_koy(lan::VARSAYILAN_PORT);
  }
};

// The commands must answer even before a server object exists. Stopping then still removes the
// stored tavro_lan entry, so a remembered start is forgotten.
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
  EXPECT_TRUE(std::string(r.at("adresler").as_array()[0].as_string()).ends_with(":" + std::to_string(ilk)));
  EXPECT_EQ(girdi("tavro_lan"), "1");
  auto nesne = api.lan();
  // Removes the entry so that the second start has to write it again; the check for "1" below
  // would otherwise pass on the old value.
  depo::yaz({{"tavro_lan", nullptr}});
  EXPECT_EQ(api.lan_baslat(true), r);  // ikinci başlatma bir şey başlatmaz
  EXPECT_EQ(r.at("giris_hatalari"), json::array{});
  EXPECT_EQ(r.at("cihazlar"), json::array{});
  EXPECT_EQ(girdi("tavro_lan"), "1");
  EXPECT_EQ(api.lan(), nesne);
  auto d = api.lan_durdur();
  EXPECT_EQ(d.at("acik"), false);
  EXPECT_EQ(d.at("adresler"), json::array{});
  EXPECT_FALSE(girdi("tavro_lan"));
  // durmuşken itilen durum yeniden başlatınca hemen sunulur
  api.veri_yaz(json::parse(R"({"tavro_state": "{\"events\": [2]}"})"));
  // With false the server starts but the choice is not stored, so tavro_lan stays absent after the
  // earlier stop removed it.
  EXPECT_EQ(api.lan_baslat(false).at("acik"), true);
  EXPECT_EQ(api.lan(), nesne);
  EXPECT_FALSE(girdi("tavro_lan"));
  EXPECT_EQ(nesne->surum(), 2);
}

// Follows the version number through each kind of write: users raise it to 1 and state to 2, while
// an unrelated key leaves it at 2. Null users delete the stored entry, yet the running server
// keeps its one-user list and its version.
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

// Occupies the whole range the start may try, ilk to ilk + 4. The failed start must return the
// system's error text, log a single error and leave tavro_lan unwritten despite the true argument,
// although the server object exists afterwards.
TEST_F(LanKomut, BesPortDoluysaHata) {
  test::PortTutucu tutucu;
  for (int p = ilk; p <= ilk + 4; ++p) tutucu.tut(p);
  test::GunlukYakala g;
  auto r = api.lan_baslat(true);
  EXPECT_EQ(r, (json::object{{"ok", false}, {"hata", "Address already in use"}})) << r;
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR LAN sunucusu açılamadı"});
  EXPECT_EQ(api.lan_durum().at("acik"), false);
  EXPECT_TRUE(api.lan() != nullptr);
  EXPECT_FALSE(girdi("tavro_lan"));
}

// Masaüstü saldırıyı görür ve kaybolan telefonu güvenilir cihazlardan çıkarır
TEST_F(LanKomut, GirisHatalariVeCihazSilme) {
  json::array u = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  depo::yaz({{"tavro_users", ortak::json_metni(u)}});
  ASSERT_EQ(api.lan_baslat(false).at("ok"), true);
  auto l = api.lan();
  auto g = l->giris("10.0.0.1", "u1", "1");
  std::string jeton(g.at("token").as_string());
  // Four wrong PINs from a second address: three are counted as errors and the fourth is turned
  // away, which gives the 3 and 1 expected below.
  for (int i = 0; i < 4; ++i) l->giris("10.0.0.2", "u1", "9");
  auto r = api.cagir("lan_durum", {});
  // Collected into a vector because the order of the keys is checked too, not just their presence.
  std::vector<std::string> anahtarlar;
  for (auto& e : r.as_object()) anahtarlar.emplace_back(e.key());
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"ok", "acik", "adresler", "giris_hatalari", "bilinmeyen_kimlik", "kilitli_adres", "cihazlar", "eslestirmeler"}));
  auto& h = r.at("giris_hatalari").as_array();
  ASSERT_EQ(h.size(), 1u) << r;
  EXPECT_EQ(h[0].at("kullanici"), "u1");
  EXPECT_EQ(h[0].at("ad"), "Ayşe");
  EXPECT_EQ(h[0].at("hata"), 3);  // dördüncüsü gecikmeye takıldı
  EXPECT_EQ(h[0].at("geri_cevrilen"), 1);
  auto& c = r.at("cihazlar").as_array();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].at("adres"), "10.0.0.1");
  // Removes the device by the number from the report. Its token, valid since the login above, must
  // then stop opening a session.
  auto s = api.cagir("lan_cihaz_sil", {c[0].at("no")});
  EXPECT_EQ(s.at("ok"), true);
  EXPECT_EQ(s.at("cihazlar"), json::array{});
  EXPECT_FALSE(l->oturum(jeton));
  EXPECT_EQ(api.cagir("lan_cihaz_sil", {}).at("ok"), true);  // hepsi
}

// Masaüstünden: eşleştirme kodu (adres, kod, QR) ve hesabın gecikmesinin kaldırılması; ikisi de raporda
TEST_F(LanKomut, EslestirmeVeGecikmeKaldirma) {
  // The id holds a space, a slash and a non-ASCII letter to exercise the link encoding: they
  // become %20, %2F and %C5%9F, the last being the two UTF-8 bytes of ş.
  json::array u = {json::object{{"id", "u 1/ş"}, {"name", "Ayşe"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  depo::yaz({{"tavro_users", ortak::json_metni(u)}});
  EXPECT_EQ(api.cagir("lan_eslestir", {"u 1/ş"}).at("ok"), false);  // sunucu kapalı
  ASSERT_EQ(api.lan_baslat(false).at("ok"), true);
  EXPECT_EQ(api.cagir("lan_eslestir", {"yok"}).at("ok"), false);
  auto e = api.cagir("lan_eslestir", {"u 1/ş"});
  ASSERT_EQ(e.at("ok"), true) << e;
  std::string kod(e.at("kod").as_string());
  ASSERT_EQ(kod.size(), 10u);
  auto& adresler = e.at("adresler").as_array();
  ASSERT_FALSE(adresler.empty());
  std::string adres(adresler[0].as_string());
  EXPECT_TRUE(adres.ends_with("/#eslestir=" + kod + "&k=u%201%2F%C5%9F")) << adres;
  std::string qr(e.at("qr").as_string());
  EXPECT_TRUE(qr.starts_with("<svg ")) << qr.substr(0, 60);
  // The drawing starts at 4,4 because a QR code needs an empty margin of four modules.
  EXPECT_NE(qr.find("<path fill=\"#000\" d=\"M4 4h1v1h-1z"), std::string::npos);  // sol üst konum işareti
  auto r = api.lan_durum();
  ASSERT_EQ(r.at("eslestirmeler").as_array().size(), 1u);
  EXPECT_EQ(r.at("eslestirmeler").as_array()[0].at("kod").as_string(), kod);
  auto l = api.lan();
  for (int i = 0; i < 4; ++i) l->giris("10.0.0.2", "u 1/ş", "9");
  ASSERT_TRUE(l->giris("10.0.0.3", "u 1/ş", "1").as_object().contains("gecikme"));
  auto k = api.cagir("lan_gecikme_kaldir", {"u 1/ş"});
  EXPECT_EQ(k.at("giris_hatalari"), json::array{});
  EXPECT_TRUE(l->giris("10.0.0.3", "u 1/ş", "1").as_object().contains("token"));
}

// Four threads race to make the first start, and all must end up with the same server object. Each
// writes only its own slot, so the vector needs no lock, and the slots are read after every thread
// has joined.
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
