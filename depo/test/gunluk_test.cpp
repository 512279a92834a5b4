#include <gtest/gtest.h>

#include "depo/depo.hpp"
#include "ortak/gunluk.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using test::dosya_oku;

TEST(Gunluk, KurulumBirKezEklerVeEsikInfo) {
  test::GeciciKlasor k;
  test::Ortam o("TAVRO_VERI", test::ym(k.yol));
  fs::path yol = depo::gunluk_kur();
  EXPECT_EQ(yol, k / "log" / "tavro.log");
  EXPECT_EQ(depo::gunluk_kur(), yol);
  EXPECT_EQ(ortak::kok_esik(), spdlog::level::info);
  for (const char* ad : {"tavro", "tavro.lan", "tavro.depo"}) {
    auto g = ortak::gunlukcu(ad);
    g->debug("görünmez {}", ad);
    g->warn("uyarı {}", ad);
    g->error("hata {}", ad);
  }
  std::string icerik = dosya_oku(yol);
  EXPECT_EQ(icerik.find("görünmez"), std::string::npos);
  for (const char* ad : {"tavro", "tavro.lan", "tavro.depo"}) {
    // tek çıkış: her kayıt bir kez
    std::string u = std::string(" WARNING ") + ad + ": uyarı " + ad + test::ss("\n");
    auto i = icerik.find(u);
    EXPECT_NE(i, std::string::npos) << icerik;
    EXPECT_EQ(icerik.find(u, i + 1), std::string::npos);
    EXPECT_NE(icerik.find(std::string(" ERROR ") + ad + ": hata " + ad + test::ss("\n")), std::string::npos);
  }
}

}  // namespace
