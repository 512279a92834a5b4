#include <gtest/gtest.h>

#include <atomic>

#include "depo/depo.hpp"
#include "doner_dosya.hpp"
#include "ortak/dosya.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::dosya_yaz;

spdlog::details::log_msg kayit(spdlog::level::level_enum l, const char* ad, std::string_view ileti) {
  spdlog::details::log_msg m(ad, l, ileti);
  m.time = test::yerel_an(2024, 5, 3, 14, 7, 9) + std::chrono::milliseconds(123);
  return m;
}

TEST(Gunluk, KayitDuzeni) {
  EXPECT_EQ(ortak::kayit_satiri(kayit(spdlog::level::warn, "tavro.depo", "Ana veri dosyası okunamadı; yedekten yüklendi: x.json")),
            test::ss("2024-05-03 14:07:09,123 WARNING tavro.depo: Ana veri dosyası okunamadı; yedekten yüklendi: x.json\n"));
  EXPECT_EQ(ortak::kayit_satiri(kayit(spdlog::level::err, "tavro", "Veri yazılamadı\nHata: x: y\nNedeni: z: w")),
            test::ss("2024-05-03 14:07:09,123 ERROR tavro: Veri yazılamadı\nHata: x: y\nNedeni: z: w\n"));
  auto m = kayit(spdlog::level::info, "tavro.lan", "a");
  m.time = test::yerel_an(2024, 5, 3, 14, 7, 9) + std::chrono::milliseconds(7);
  EXPECT_EQ(ortak::kayit_satiri(m), test::ss("2024-05-03 14:07:09,007 INFO tavro.lan: a\n"));
}

// Döndürmeden sonra dosya açılamazsa (tanımlayıcı kalmadı) geçmiş silinmez: kayıtlar standart
// hataya gider, açılabilince dosyaya döner ve döndürme sürer.
TEST(Gunluk, AcilamayanDosyaGecmisiSilmez) {
  test::GeciciKlasor k;
  fs::path yol = k / "tavro.log";
  dosya_yaz(k / "tavro.log.1", "bir");
  dosya_yaz(k / "tavro.log.2", "iki");
  dosya_yaz(k / "tavro.log.3", "üç");
  std::atomic<bool> acilir{true};
  depo::DonerDosya d(yol, 200, 3, [&](const fs::path& p) { return acilir ? ortak::dosya_ac(p, "ab") : nullptr; });
  auto yaz = [&](const char* ileti) { d.log(kayit(spdlog::level::info, "tavro", ileti)); };
  yaz("ilk kayıt, sınırın altında");
  acilir = false;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) yaz("açılamayan dosya döneminde bir kayıt daha");
  std::string hata = testing::internal::GetCapturedStderr();
  EXPECT_NE(hata.find("açılamayan dosya döneminde"), std::string::npos);
  // tek bir döndürme oldu: ilk dosya .1'e geçti, eski .1 ve .2 birer kaydı, en eskisi düştü
  EXPECT_NE(dosya_oku(k / "tavro.log.1").find("ilk kayıt"), std::string::npos);
  EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
  EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
  EXPECT_FALSE(fs::exists(yol));
  acilir = true;
  yaz("yeniden açıldı");
  EXPECT_NE(dosya_oku(yol).find("yeniden açıldı"), std::string::npos);
  EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
}

// Türkçe harfli klasörde de döndürülür (adlar yolun kendi karakterleriyle kurulur)
TEST(Gunluk, TurkceHarfliKlasordeDondurulur) {
  test::GeciciKlasor k;
  fs::path klasor = k / test::yu("Günlük şğıİŞĞ");
  fs::create_directories(klasor);
  fs::path yol = klasor / "tavro.log";
  {
    depo::DonerDosya d(yol, 200, 3);
    for (int i = 0; i < 12; ++i) d.log(kayit(spdlog::level::info, "tavro", "Türkçe harfli klasörde bir kayıt daha"));
  }
  for (const char* ek : {"", ".1", ".2", ".3"}) {
    fs::path p = yol;
    p += ek;
    ASSERT_TRUE(fs::exists(p)) << ek;
    EXPECT_LT(fs::file_size(p), 200u) << ek;
  }
}

TEST(Gunluk, SiniraTamUlasanKayitOnceDondurur) {
  const std::string satir = ortak::kayit_satiri(kayit(spdlog::level::info, "tavro", "kayıt"));
  struct D { std::size_t onceki; bool doner; };
  for (auto [onceki, doner] : {D{1000000 - satir.size() - 1, false}, D{1000000 - satir.size(), true}, D{999999, true}}) {
    test::GeciciKlasor k;
    fs::path yol = k / "tavro.log";
    dosya_yaz(yol, std::string(onceki, 'a'));
    dosya_yaz(k / "tavro.log.1", "bir");
    dosya_yaz(k / "tavro.log.2", "iki");
    dosya_yaz(k / "tavro.log.3", "üç");
    {
      depo::DonerDosya d(yol, 1000000, 3);
      d.log(kayit(spdlog::level::info, "tavro", "kayıt"));
    }
    if (doner) {
      EXPECT_EQ(dosya_oku(yol), satir);
      EXPECT_EQ(dosya_oku(k / "tavro.log.1"), std::string(onceki, 'a'));
      EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
      EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
    } else {
      EXPECT_EQ(dosya_oku(yol).size(), 999999u);
      EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "üç");
    }
    EXPECT_FALSE(fs::exists(k / "tavro.log.4"));
  }
}

TEST(Gunluk, KurulumBirKezEklerVeEsikInfo) {
  test::GeciciKlasor k;
  test::Ortam o("TAVRO_VERI", k.yol.string());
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
