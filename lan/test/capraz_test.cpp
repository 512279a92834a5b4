// Başka bir sitenin sayfası gerçek Chromium'da: PIN denemesi sayılmaz, sayfa çerçevelenmez, başka ad
// altından (DNS yeniden bağlama) yanıt alınmaz.
#include <gtest/gtest.h>

#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;

TEST(CaprazKoken, ChromiumdaBaskaSiteGirisDeneyemez) {
  json::array k = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("4321")}}};
  lan::LanSunucu s(std::string(TAVRO_KAYNAK_DIZINI) + "/dist-masaustu", std::string(R"({"isler": []})"), ortak::json_metni(k));
  int port = s.baslat(0, "127.0.0.1");
  test::Surec n({"node", std::string(TAVRO_KAYNAK_DIZINI) + "/test/lan_capraz.mjs", "http://127.0.0.1:" + std::to_string(port) + "/"});
  EXPECT_EQ(n.bekle(std::chrono::seconds(120)), 0) << n.cikti();
  EXPECT_NE(n.cikti().find("tamam"), std::string::npos) << n.cikti();
  EXPECT_NE(n.cikti().find("yeniden-baglama 421"), std::string::npos) << n.cikti();
  // hiçbir deneme sayılmadı: ne hesap gecikmesi ne adres kilidi
  auto r = s.giris_raporu();
  EXPECT_EQ(r.at("giris_hatalari"), json::array{}) << r;
  EXPECT_EQ(r.at("kilitli_adres"), 0);
  EXPECT_TRUE(s.giris("127.0.0.1", "u1", "4321").as_object().contains("token"));
  s.durdur();
}

}  // namespace
