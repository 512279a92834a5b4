// Bir veri dizininde tek program: ikinci başlatma açık pencereye devreder, tanı kipleri pencerenin
// kayıtlarına dokunmaz, çöken programın dizini serbest kalır, başlatılamayan pencere hata gösterir.
#include <gtest/gtest.h>

#include <sstream>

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

// Pencereli sınamalar iki arka uçla: "--pencere gtk" ve "--pencere tarayici"
class TekKopya : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<std::string> tavro(std::vector<std::string> a = {}) const {
    std::vector<std::string> v = {TAVRO, "--pencere", GetParam()};
    v.insert(v.end(), a.begin(), a.end());
    return v;
  }
};

TEST_P(TekKopya, IkinciBaslatmaDevrederTaniKipleriYazmaz) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "Şükrü'nün verisi";
  const std::map<std::string, std::string> ortam = {
      {"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}};
  const fs::path log = veri / "log" / "tavro.log";
  auto a = std::make_unique<test::Surec>(tavro(), ortam);
  ASSERT_TRUE(bekle_ki([&] { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));

  // ikinci pencere: açık olanı öne getirir, kendisi 0 ile biter
  test::Surec b(tavro(), ortam);
  EXPECT_EQ(b.bekle(30s), 0);
  EXPECT_TRUE(bekle_ki([&] { return oku(log).find("açık pencere öne getirildi") != std::string::npos; }, 10s)) << oku(log);

  // pencere açıkken öz denetim ve güncelleme denemesi veri dizinine yazmaz
  const std::string once = oku(veri / "tavro_veri.json");
  test::Surec t(tavro({"--arayuz-test"}), ortam);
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
  test::Surec c(tavro(), ortam);
  ASSERT_TRUE(bekle_ki([&] { return say(oku(log), "Sayfa yüklendi") == 2; })) << oku(log);
  c.sinyal(SIGTERM);
  EXPECT_EQ(c.bekle(60s), 0);
  EXPECT_NE(oku(veri / "tavro_veri.json").find(R"("bekleyen": "kaydedildi")"), std::string::npos);
}

// Dizini kısa süren başka bir süreç tutuyorsa pencere onun bitmesini bekler, sonra açılır.
TEST_P(TekKopya, DiziniTutanKisaSurecBeklenir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  auto kilit = std::make_unique<ortak::SurecKilidi>(k.yol);
  ASSERT_TRUE(kilit->al());
  test::Surec s(tavro(), {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}});
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(k / "tavro_veri.json"));
  kilit.reset();
  EXPECT_TRUE(bekle_ki([&] { return oku(k / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  s.sinyal(SIGTERM);
  EXPECT_EQ(s.bekle(60s), 0);
}

INSTANTIATE_TEST_SUITE_P(ArkaUclar, TekKopya, ::testing::Values("gtk", "tarayici"),
                         [](const auto& b) { return std::string(b.param); });

// Veri klasörü oluşturulamayan pencere, menüden başlatan kullanıcıya Türkçe bir hata penceresi
// gösterir.
TEST(TekKopyaHata, BaslatilamayanPencereHataGosterir) {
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

// Yeni oluşturulan her klasör üst klasörüne eşitlenir: elektrik kesilirse ilk kayıt klasörüyle
// birlikte kaybolmaz. Sistem çağrıları strace ile izlenir.
TEST(VeriKlasoru, YeniKlasorlerUstKlasoreEsitlenir) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace yok";
  test::GeciciKlasor k;
  const fs::path veri = k / "a" / "b" / "veri", iz = k / "iz";
  test::Surec s({"/usr/bin/strace", "-f", "-e", "trace=mkdir,openat,fsync,close", "-o", iz.string(), TAVRO, "--test"},
                {{"TAVRO_VERI", veri.string()}, {"DISPLAY", ""}});
  s.bekle(60s);
  ASSERT_TRUE(fs::is_directory(veri / "log"));
  // her "mkdir(X) = 0" satırından sonra üst klasör açılıp o tanımlayıcı eşitlenir
  std::vector<std::string> satirlar;
  {
    std::istringstream g(test::dosya_oku(iz));
    for (std::string l; std::getline(g, l);) satirlar.push_back(l);
  }
  std::vector<fs::path> olusan;
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    auto a = satirlar[i].find("mkdir(\"");
    if (a == std::string::npos || !satirlar[i].ends_with("= 0")) continue;
    fs::path x = satirlar[i].substr(a + 7, satirlar[i].find('"', a + 7) - a - 7);
    olusan.push_back(x);
    std::string acilis = "openat(AT_FDCWD, \"" + x.parent_path().string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = ";
    bool esitlendi = false;
    for (std::size_t j = i + 1; j < satirlar.size() && !esitlendi; ++j) {
      auto b = satirlar[j].find(acilis);
      if (b == std::string::npos) continue;
      std::string fd = satirlar[j].substr(b + acilis.size());
      for (std::size_t m = j + 1; m < satirlar.size() && !esitlendi; ++m) esitlendi = satirlar[m].find("fsync(" + fd + ")") != std::string::npos && satirlar[m].ends_with("= 0");
    }
    EXPECT_TRUE(esitlendi) << x;
  }
  EXPECT_EQ(olusan, (std::vector<fs::path>{k / "a", k / "a" / "b", veri, veri / "log"}));
}

}  // namespace
