// Gerçek pencere: Xvfb altında iki arka uç (WebKitGTK ve Debian'ın Chromium'u) ve başvuru sayfası.
#include <gtest/gtest.h>

#include <regex>

#include <boost/asio.hpp>

#include "surec.hpp"
#include "x_pencere.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";
const fs::path SAYFALAR = fs::path(TAVRO_KAYNAK_DIZINI) / "uygulama" / "test" / "sayfalar";

std::string oku(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? test::dosya_oku(p) : std::string();
}

using test::bekle_ki;

// Her pencere sınaması iki arka uçla: "--pencere gtk" ve "--pencere tarayici"
class GercekPencere : public ::testing::TestWithParam<const char*> {
 protected:
  // tavro ve argümanları, seçilen arka uçla
  std::vector<std::string> tavro(std::vector<std::string> a = {}) const {
    std::vector<std::string> v = {TAVRO, "--pencere", GetParam()};
    v.insert(v.end(), a.begin(), a.end());
    return v;
  }
};

TEST_P(GercekPencere, OzDenetimBasvuruSayfasinda) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s(tavro({"--arayuz-test"}), {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "OK ekran=uygulama · köprü=var · disk kaydı: var\n");
  EXPECT_NE(test::dosya_oku(k / "tavro_veri.json").find("\"tavro_kendi_testi\": "), std::string::npos);
}

TEST_P(GercekPencere, EkraniniBildirmeyenSayfaZamanAsimi) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s(tavro({"--arayuz-test"}),
                {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "ekransiz").string()}});
  EXPECT_EQ(s.bekle(), 1);
  EXPECT_EQ(s.cikti(), "HATA zaman aşımı\n");
}

// Kaydı bir saniyede gelmeyen ya da sözü hiç sonuçlanmayan kanca: "disk kaydı: YOK", beklemeden
TEST_P(GercekPencere, OzDenetimKancasininSozuBeklenmez) {
  test::Xvfb x;
  for (const char* sayfa : {"gec_kayit", "asili_kayit"}) {
    test::GeciciKlasor k;
    test::Surec s(tavro({"--arayuz-test"}),
                  {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", (SAYFALAR / sayfa).string()}});
    EXPECT_EQ(s.bekle(), 1) << sayfa;
    EXPECT_EQ(s.cikti(), "HATA ekran=uygulama · disk kaydı: YOK\n") << sayfa;
  }
}

// Derin iç içe ve yarım vekilli argümanlar, geçersiz UTF-8 adlı bir paket, bir anda 20 000 çağrı
// (sıra sınırını aşanlar hemen reddedilir): her çağrı sonuçlanır.
TEST_P(GercekPencere, HerKopruCagrisiSonuclanir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "gelen" / "\xff\xfe.tavro", "{}");
  test::Surec s(tavro({"--arayuz-test"}),
                {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "kopru_sinama").string()},
                 {"KELMOR_TAVRO_GELEN", (k / "gelen").string()}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "OK ekran=tamam · köprü=var\n");
  std::string veri = test::dosya_oku(k / "veri" / "tavro_veri.json");
  EXPECT_NE(veri.find(R"("sonuc": "sel:ok derin:ok vekil:ok gelen:ok bilinmeyen:ret buyuk:ok")"), std::string::npos) << veri;
  EXPECT_NE(veri.find("\"vekil\": \"\xEF\xBF\xBD\""), std::string::npos) << veri;
}

// Tarayıcı penceresinde çağrılar soket açılınca sayfa sunucusunun soketinden gider. Sayfanın ilk
// çağrısı soket açılmadan (bağdan) ya da açıldıktan sonra gidebilir (yerel soket çoğu kez sayfanın
// betiğinden önce açılır): hangisinden gittiyse bir kez yanıtlanır, sonrakilerin hiçbiri bağdan gitmez.
TEST(TarayiciKopruSoketi, AcilincaCagrilarSokettenGider) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s({TAVRO, "--pencere", "tarayici", "--arayuz-test"},
                {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "soket_sinama").string()}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "OK ekran=tamam · köprü=var\n");
  std::string veri = test::dosya_oku(k / "veri" / "tavro_veri.json");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(veri, m, std::regex(R"("sonuc": "ilk:(bag|soket) 1 kucuk:ok bilinmeyen:ret buyuk:ok son:soket")"))) << veri;
  // ilk çağrı, 100 küçük, hatalı, büyük yazma ve okuma, sonuç yazma: 105 çağrı, her biri bir kanaldan
  const std::string bag = m[1] == "bag" ? "1" : "0", soket = m[1] == "bag" ? "104" : "105";
  std::string kayit = oku(k / "veri" / "log" / "tavro.log");
  EXPECT_NE(kayit.find("Köprü çağrıları: bağla " + bag + ", soketle " + soket + "\n"), std::string::npos) << kayit;
}

TEST(ArayuzKlasoru, IndexVarYok) {
  test::GeciciKlasor k;
  struct D { fs::path klasor; int kod; std::string satir; };
  for (const auto& d : {D{SAYFALAR / "ekransiz", 0, "OK arayüz " + (SAYFALAR / "ekransiz" / "index.html").string() + "\n"},
                        D{k.yol, 1, "HATA arayüz yok: " + (k / "index.html").string() + "\n"}}) {
    // DISPLAY is empty because --test has to check the interface folder without opening a window.
    test::Surec s({TAVRO, "--test"}, {{"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", d.klasor.string()}, {"DISPLAY", ""}});
    EXPECT_EQ(s.bekle(), d.kod);
    EXPECT_EQ(s.cikti(), d.satir);
  }
}

// Sistemin sonlandırma isteği sayfanın bekleyen kaydını kaybettirmez.
TEST_P(GercekPencere, SigtermBekleyenKaydiYazar) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s(tavro(), {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()},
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
TEST_P(GercekPencere, LanKendiligindenAcilirVeKapanir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "tavro_veri.json", R"({"tavro_lan": "1", "hazir": "0"})");
  test::Surec s(tavro(), {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()},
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

// Kapatma düğmesi (pencere yöneticisinin isteği): ilk istek reddedilir, sayfanın bekleyen kaydı
// yazılır, sonra pencere kapanır. Sayfaya hiçbir kullanıcı hareketi gelmez: tarayıcı dokunulmamış
// sayfada kapanma sorusunu atlayabilirdi.
TEST_P(GercekPencere, KapatmaDugmesiBekleyenKaydiYazar) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s(tavro(), {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "bekleyen").string()}});
  ASSERT_TRUE(bekle_ki([&] { return oku(k / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  ASSERT_TRUE(bekle_ki([&] { return test::pencereyi_kapat(x.ekran(), "Kelmor Tavro") > 0; }, 10s));
  EXPECT_EQ(s.bekle(std::chrono::seconds(60)), 0);
  EXPECT_EQ(test::dosya_oku(k / "tavro_veri.json"), R"({"hazir": "1", "bekleyen": "kaydedildi"})");
}

INSTANTIATE_TEST_SUITE_P(ArkaUclar, GercekPencere, ::testing::Values("gtk", "tarayici"),
                         [](const auto& b) { return std::string(b.param); });

// Tarayıcı süreci öldürülünce (çökme) program bunu kanaldan anlar, kaydeder ve kapanış gibi biter;
// veri dosyası son kaydedildiği gibi kalır.
TEST(TarayiciPenceresi, OldurulenTarayiciProgramiKapatir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::Surec s({TAVRO, "--pencere", "tarayici"},
                {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", (SAYFALAR / "bekleyen").string()}});
  ASSERT_TRUE(bekle_ki([&] { return oku(k / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  // tarayıcının ana süreci: bu veri klasörünün profiliyle, alt süreç türü olmadan
  long pid = 0;
  for (const auto& g : fs::directory_iterator("/proc")) {
    std::string komut = oku(g.path() / "cmdline");
    if (komut.find("--user-data-dir=" + (k / "tarayici").string()) != std::string::npos &&
        komut.find("--remote-debugging-pipe") != std::string::npos && komut.find("--type=") == std::string::npos)
      pid = std::stol(g.path().filename().string());
  }
  ASSERT_GT(pid, 0);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_EQ(s.bekle(std::chrono::seconds(60)), 0);
  EXPECT_EQ(test::dosya_oku(k / "tavro_veri.json"), R"({"hazir": "1"})");
  EXPECT_NE(oku(k / "log" / "tavro.log").find("Tarayıcı penceresi beklenmedik biçimde kapandı"), std::string::npos)
      << oku(k / "log" / "tavro.log");
}

// Tarayıcı yok: başlatma hatası penceresi ne kurulacağını söyler, kaydedilir, program 1 ile biter.
TEST(TarayiciPenceresi, TarayiciYoksaNeKurulacagiSoylenir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  fs::create_directories(k / "bos");
  test::Surec s({TAVRO, "--pencere", "tarayici"}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", (k / "veri").string()}, {"PATH", (k / "bos").string()}});
  ASSERT_TRUE(bekle_ki([&] { return test::pencereyi_kapat(x.ekran(), "Kelmor Tavro başlatılamadı") > 0; }));
  EXPECT_EQ(s.bekle(std::chrono::seconds(30)), 1);
  EXPECT_NE(oku(k / "veri" / "log" / "tavro.log").find("Pencereyi gösterecek tarayıcı bulunamadı. Chromium'u kurun"), std::string::npos)
      << oku(k / "veri" / "log" / "tavro.log");
}

// Ekran yokken WebKitGTK başlatılamaz; öz denetim gizli tarayıcı penceresiyle yine yapılır.
TEST(TarayiciPenceresi, WebKitGtkBaslatilamazsaTarayiciDenenir) {
  test::GeciciKlasor k;
  test::Surec s({TAVRO, "--arayuz-test"}, {{"TAVRO_VERI", k.yol.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "OK ekran=uygulama · köprü=var · disk kaydı: var\n");
  EXPECT_NE(oku(k / "log" / "tavro.log").find("WebKitGTK başlatılamadı"), std::string::npos) << oku(k / "log" / "tavro.log");
}

}  // namespace
