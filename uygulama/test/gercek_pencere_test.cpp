// Gerçek pencere: Xvfb altında WebKitGTK ve başvuru sayfası.
#include <gtest/gtest.h>

#include <regex>

#include <boost/asio.hpp>

#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";
const fs::path SAYFALAR = fs::path(TAVRO_KAYNAK_DIZINI) / "uygulama" / "test" / "sayfalar";

TEST(GercekPencere, OzDenetimBasvuruSayfasinda) {
  test::GeciciKlasor k;
  test::Surec s({"xvfb-run", "-a", TAVRO, "--arayuz-test"}, {{"TAVRO_VERI", k.yol.string()}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "OK ekran=uygulama · köprü=var · disk kaydı: var\n");
  EXPECT_NE(test::dosya_oku(k / "tavro_veri.json").find("\"tavro_kendi_testi\": "), std::string::npos);
}

TEST(GercekPencere, EkraniniBildirmeyenSayfaZamanAsimi) {
  test::GeciciKlasor k;
  test::Surec s({"xvfb-run", "-a", TAVRO, "--arayuz-test"},
                {{"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "ekransiz").string()}});
  EXPECT_EQ(s.bekle(), 1);
  EXPECT_EQ(s.cikti(), "HATA zaman aşımı\n");
}

// Kaydı bir saniyede gelmeyen ya da sözü hiç sonuçlanmayan kanca: "disk kaydı: YOK", beklemeden
TEST(GercekPencere, OzDenetimKancasininSozuBeklenmez) {
  for (const char* sayfa : {"gec_kayit", "asili_kayit"}) {
    test::GeciciKlasor k;
    test::Surec s({"xvfb-run", "-a", TAVRO, "--arayuz-test"},
                  {{"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", (SAYFALAR / sayfa).string()}});
    EXPECT_EQ(s.bekle(), 1) << sayfa;
    EXPECT_EQ(s.cikti(), "HATA ekran=uygulama · disk kaydı: YOK\n") << sayfa;
  }
}

// Derin iç içe ve yarım vekilli argümanlar, geçersiz UTF-8 adlı bir paket, bir anda 20 000 çağrı
// (sıra sınırını aşanlar hemen reddedilir): her çağrı sonuçlanır.
TEST(GercekPencere, HerKopruCagrisiSonuclanir) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "gelen" / "\xff\xfe.tavro", "{}");
  test::Surec s({"xvfb-run", "-a", TAVRO, "--arayuz-test"},
                {{"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "kopru_sinama").string()},
                 {"KELMOR_TAVRO_GELEN", (k / "gelen").string()}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "OK ekran=tamam · köprü=var\n");
  std::string veri = test::dosya_oku(k / "veri" / "tavro_veri.json");
  EXPECT_NE(veri.find(R"("sonuc": "sel:ok derin:ok vekil:ok gelen:ok bilinmeyen:ret")"), std::string::npos) << veri;
  EXPECT_NE(veri.find("\"vekil\": \"\xEF\xBF\xBD\""), std::string::npos) << veri;
}

TEST(ArayuzKlasoru, IndexVarYok) {
  test::GeciciKlasor k;
  struct D { fs::path klasor; int kod; std::string satir; };
  for (const auto& d : {D{SAYFALAR / "ekransiz", 0, "OK arayüz " + (SAYFALAR / "ekransiz" / "index.html").string() + "\n"},
                        D{k.yol, 1, "HATA arayüz yok: " + (k / "index.html").string() + "\n"}}) {
    test::Surec s({TAVRO, "--test"}, {{"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", d.klasor.string()}, {"DISPLAY", ""}});
    EXPECT_EQ(s.bekle(), d.kod);
    EXPECT_EQ(s.cikti(), d.satir);
  }
}

// Sistemin sonlandırma isteği sayfanın bekleyen kaydını kaybettirmez.
TEST(GercekPencere, SigtermBekleyenKaydiYazar) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()},
                          {"TAVRO_ARAYUZ", (SAYFALAR / "bekleyen").string()}});
  bool hazir = false;
  for (int i = 0; i < 600 && !hazir; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hazir = test::dosya_oku(k / "tavro_veri.json").find("\"hazir\"") != std::string::npos;
  }
  ASSERT_TRUE(hazir);
  s.sinyal(SIGTERM);
  EXPECT_EQ(s.bekle(std::chrono::seconds(60)), 0);
  EXPECT_EQ(test::dosya_oku(k / "tavro_veri.json"), R"({"hazir": "1", "bekleyen": "kaydedildi"})");
}

// "tavro_lan" "1" ise LAN sunucusu pencereyle birlikte açılır, pencere kapanınca durur.
TEST(GercekPencere, LanKendiligindenAcilirVeKapanir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "tavro_veri.json", R"({"tavro_lan": "1", "hazir": "0"})");
  test::Surec s({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()},
                          {"TAVRO_ARAYUZ", (SAYFALAR / "bekleyen").string()}});
  // program 8787'den ilk boş portu alır (8787'yi başka bir program dinliyor olabilir): port kayıttan
  std::smatch m;
  std::string kayit;
  for (int i = 0; i < 600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kayit = test::dosya_oku(k / "log" / "tavro.log");
    if (std::regex_search(kayit, m, std::regex(R"(LAN sunucusu açık: \['http://[^']*:(\d+)')"))) break;
  }
  ASSERT_FALSE(m.empty()) << kayit;
  const auto port = static_cast<unsigned short>(std::stoi(m[1].str()));
  EXPECT_GE(port, 8787);
  EXPECT_LE(port, 8791);
  auto baglan = [port] {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket so(io);
    boost::system::error_code ec;
    so.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
  };
  EXPECT_TRUE(baglan());
  s.sinyal(SIGTERM);
  EXPECT_EQ(s.bekle(std::chrono::seconds(60)), 0);
  EXPECT_FALSE(baglan());
  // başlangıçtaki açılış girdiyi yeniden yazmaz
  EXPECT_NE(test::dosya_oku(k / "tavro_veri.json").find(R"("tavro_lan": "1")"), std::string::npos);
}

}  // namespace
