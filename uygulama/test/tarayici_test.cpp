// LAN sayfası gerçek tarayıcıda (headless Chromium, playwright-core), telefon görünümünde. Test
// masaüstünün yerini tutar: kuyruğu verir, betiğin uyguladığı durumu kaydeder (sunucuya itilir).
#include <gtest/gtest.h>

#include "depo/depo.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;

// The script and the test talk in lines: the script prints a request such as KUYRUK or ESLESTIR,
// the test carries it out on api and answers with one line, which the script can wait for. Lines
// starting with "tamam " report a finished stage and get no answer.
TEST(Tarayici, TelefondaIslemlerBirKezVeGorunurSonuclarla) {
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  json::array kullanicilar = {
      json::object{{"id", "u1"}, {"name", "Ayşe Usta"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("4321")}, {"operatorId", 3}},
      json::object{{"id", "u2"}, {"name", "Mehmet Kalite"}, {"role", "quality"}, {"pinHash", lan::pin_ozeti("9999")}}};
  // State and users must be stored before the server starts, so the page finds an empty job list
  // and both people.
  depo::yaz({{"tavro_state", R"({"isler": [], "events": []})"}, {"tavro_users", ortak::json_metni(kullanicilar)}});
  uygulama::Api api;
  lan::ilk_port_koy(0);  // sistemin seçtiği boş port (8787'yi başka bir program dinliyor olabilir)
  auto r = api.lan_baslat(false);
  // The starting port is set outside the api object, so it is put back at once for whatever starts
  // a server later.
  lan::ilk_port_koy(lan::VARSAYILAN_PORT);
  ASSERT_EQ(r.at("ok"), true) << r;
  int port = *api.lan()->port();
  std::vector<std::string> argv = {"node", std::string(TAVRO_KAYNAK_DIZINI) + "/test/lan_tarayici.mjs", std::to_string(port), "Ayşe Usta", "4321"};
  if (auto g = std::getenv("TAVRO_EKRAN_GORUNTUSU")) argv.emplace_back(g);
  test::Surec s(argv, {}, -1, true);
  std::vector<std::string> tamamlanan;
  // The wait of 120 seconds applies to each line, not the whole run. If no line comes, the loop
  // ends and the checks below fail with the script's output.
  while (auto satir = s.satir(std::chrono::seconds(120))) {
    if (*satir == "SUNUCU_YENIDEN") {
      // bütün oturumlar biter (sunucu yeniden başlamış gibi)
      api.lan()->durdur();
      // The same port is required, because the open page keeps calling its old address.
      ASSERT_EQ(api.lan()->baslat(port), port);
      s.girdi("açıldı");
    } else if (*satir == "SALDIRI") {
      // iki yabancı adresten, adres kilidine takılmadan: hesap gecikmesi
      for (int i = 0; i < 4; ++i) api.lan()->giris(i % 2 ? "10.0.0.66" : "10.0.0.67", "u1", "0000");
      s.girdi("saldırı");
    } else if (*satir == "ESLESTIR") {
      auto e = api.cagir("lan_eslestir", {"u1"});
      ASSERT_EQ(e.at("ok"), true) << e;
      s.girdi(std::string(e.at("kod").as_string()));
    } else if (*satir == "KULLANICI_SIL") {
      // Writes the list with only the second user, which removes u1 while that person's page is
      // open.
      auto y = api.veri_yaz(json::object{{"tavro_users", ortak::json_metni(json::array{kullanicilar[1]})}});
      ASSERT_EQ(y.at("ok"), true) << y;
      s.girdi("silindi");
    } else if (*satir == "KUYRUK") {
      s.girdi(ortak::json_metni(api.lan_kuyruk().at("liste")));
    } else if (satir->starts_with("DURUM ")) {
      auto y = api.veri_yaz(json::object{{"tavro_state", satir->substr(6)}});
      ASSERT_EQ(y.at("ok"), true) << y;
      s.girdi("kaydedildi");
    } else if (satir->starts_with("tamam ")) {
      tamamlanan.push_back(satir->substr(6));
      // The fifth stage is the last, so the loop stops and waits for the script's exit code.
      if (tamamlanan.size() == 5) break;
    }
  }
  EXPECT_EQ(s.bekle(std::chrono::seconds(60)), 0) << s.cikti();
  EXPECT_EQ(tamamlanan, (std::vector<std::string>{"360x740", "390x844", "yakinlastirma", "yokluk", "eslestirme"})) << s.cikti();
  EXPECT_NE(s.cikti().find(R"(isler ["Flanş kesimi","Flanş kesimi","Şaft tornalama"])"), std::string::npos) << s.cikti();
  // güvenilir cihaz jetonu her görünümde saklandı
  EXPECT_NE(s.cikti().find("cihaz var\n"), std::string::npos) << s.cikti();
  EXPECT_EQ(s.cikti().find("cihaz yok"), std::string::npos) << s.cikti();
  // An empty queue shows that the operations sent from the page were all taken over into the saved
  // state.
  EXPECT_TRUE(api.lan_kuyruk().at("liste").as_array().empty());
  api.lan()->durdur();
}

}  // namespace
