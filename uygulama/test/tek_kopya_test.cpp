// Bir veri dizininde tek program: ikinci başlatma açık pencereye devreder, tanı kipleri pencerenin
// kayıtlarına dokunmaz, çöken programın dizini serbest kalır, başlatılamayan pencere hata gösterir.
#include <gtest/gtest.h>

#include "ortak/dosya.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";
const fs::path BEKLEYEN = fs::path(TAVRO_KAYNAK_DIZINI) / "uygulama" / "test" / "sayfalar" / "bekleyen";

bool bekle_ki(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 60s) {
  for (auto son = std::chrono::steady_clock::now() + sure; std::chrono::steady_clock::now() < son;) {
    if (kosul()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return kosul();
}

std::size_t say(const std::string& metin, const std::string& parca) {
  std::size_t n = 0;
  for (auto i = metin.find(parca); i != std::string::npos; i = metin.find(parca, i + 1)) ++n;
  return n;
}

std::string oku(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? test::dosya_oku(p) : std::string();
}

TEST(TekKopya, IkinciBaslatmaDevrederTaniKipleriYazmaz) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "Şükrü'nün verisi";
  const std::map<std::string, std::string> ortam = {
      {"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}};
  const fs::path log = veri / "log" / "tavro.log";
  auto a = std::make_unique<test::Surec>(std::vector<std::string>{TAVRO}, ortam);
  ASSERT_TRUE(bekle_ki([&] { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));

  // ikinci pencere: açık olanı öne getirir, kendisi 0 ile biter
  test::Surec b({TAVRO}, ortam);
  EXPECT_EQ(b.bekle(30s), 0);
  EXPECT_TRUE(bekle_ki([&] { return oku(log).find("açık pencere öne getirildi") != std::string::npos; }, 10s)) << oku(log);

  // pencere açıkken öz denetim ve güncelleme denemesi veri dizinine yazmaz
  const std::string once = oku(veri / "tavro_veri.json");
  test::Surec t({TAVRO, "--arayuz-test"}, ortam);
  EXPECT_EQ(t.bekle(30s), 1);
  EXPECT_EQ(t.cikti(), "HATA program zaten açık\n");
  test::Surec g({TAVRO, "--guncelleme-dene", "https://kelmor.com.tr/indir/a.exe", std::string(64, 'a')}, ortam);
  EXPECT_EQ(g.bekle(30s), 1);
  EXPECT_EQ(g.cikti(), "GUNCELLEME HATA: program zaten açık\n");
  EXPECT_EQ(oku(veri / "tavro_veri.json"), once);
  EXPECT_EQ(say(oku(log), "Sayfa yüklendi"), 1u);

  // çöken program dizini kilitli bırakmaz: sonraki başlatma sahiplenir
  a->sinyal(SIGKILL);
  a->bekle(30s);
  a.reset();
  test::Surec c({TAVRO}, ortam);
  ASSERT_TRUE(bekle_ki([&] { return say(oku(log), "Sayfa yüklendi") == 2; })) << oku(log);
  c.sinyal(SIGTERM);
  EXPECT_EQ(c.bekle(60s), 0);
  EXPECT_NE(oku(veri / "tavro_veri.json").find(R"("bekleyen": "kaydedildi")"), std::string::npos);
}

// Dizini kısa süren başka bir süreç tutuyorsa pencere onun bitmesini bekler, sonra açılır.
TEST(TekKopya, DiziniTutanKisaSurecBeklenir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  auto kilit = std::make_unique<ortak::SurecKilidi>(k.yol);
  ASSERT_TRUE(kilit->al());
  test::Surec s({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}});
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(k / "tavro_veri.json"));
  kilit.reset();
  EXPECT_TRUE(bekle_ki([&] { return oku(k / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  s.sinyal(SIGTERM);
  EXPECT_EQ(s.bekle(60s), 0);
}

// Veri klasörü oluşturulamayan pencere, menüden başlatan kullanıcıya Türkçe bir hata penceresi
// gösterir.
TEST(TekKopya, BaslatilamayanPencereHataGosterir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "dosya", "klasör değil");
  test::Surec s({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", (k / "dosya" / "veri").string()}});
  std::string agac;
  bool goruldu = bekle_ki([&] {
    test::Surec w({"xwininfo", "-root", "-tree"}, {{"DISPLAY", x.ekran()}});
    w.bekle(10s);
    agac = w.cikti();
    return agac.find("\"Kelmor Tavro başlatılamadı\"") != std::string::npos;
  });
  EXPECT_TRUE(goruldu) << agac;
  s.sinyal(SIGKILL);
  s.bekle(10s);
}

}  // namespace
