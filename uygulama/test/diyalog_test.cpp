/*
 * Drives the backup, export and open-backup calls of uygulama::Api against a fake window, then
 * compares the returned JSON, the files on disk and the captured log. A test puts the dialog's
 * answer in kaydet_yaniti or ac_yaniti before the call and reads diyaloglar afterwards to see what
 * the window was asked. The fixture points the data folder and HOME into a temporary folder, so
 * paths can be checked exactly. The last test moves the data folder to a small disk and fills it,
 * to see that failed writes leave the earlier files intact.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ortak/base64.hpp"
#include "pencere/test_arac.hpp"
#include "uygulama/api.hpp"
#include "kucuk_disk.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class Diyalog : public ::testing::Test {
 protected:
  // Members are built top down, so kok must stay first: the two environment entries take their
  // paths from it, and both are in place before api is constructed.
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam ev{"HOME", (kok / "ev").string()};
  uygulama::Api api;
  std::shared_ptr<test::TestPencere> p = std::make_shared<test::TestPencere>();
  void SetUp() override { api.pencere = p; }
  std::string yol(const char* ad) const { return (kok / ad).string(); }
};

TEST_F(Diyalog, VazgecmekHicbirSeyYazmaz) {
  // Null, an empty string and an empty list all count as a cancelled dialog and must give the same
  // reply.
  for (json::value yanit : {json::value(nullptr), json::value(""), json::value(json::array{})}) {
    p->kaydet_yaniti = p->ac_yaniti = yanit;
    test::GunlukYakala g;
    const json::value iptal = json::parse(R"({"ok": false, "iptal": true})");
    EXPECT_EQ(api.yedek_kaydet("a.json", "{}"), iptal);
    // The content is valid Base64, so this reply can come only from the cancel and not from a
    // decoding error.
    EXPECT_EQ(api.disari_kaydet("a.csv", "Zm9v"), iptal);
    EXPECT_EQ(api.yedek_ac(), iptal);
    EXPECT_TRUE(g.ozet().empty());
  }
  EXPECT_FALSE(fs::exists(kok.yol / "veri"));
  EXPECT_FALSE(fs::exists(kok.yol / "ev"));
}

TEST_F(Diyalog, YedekKaydetVeAcGidisDonus) {
  p->kaydet_yaniti = json::array{json::value(yol("yedek.json"))};  // tek yollu liste
  auto r = api.yedek_kaydet("tavro-yedek.json", "{\"ç\": \"ş\"}\n");
  EXPECT_EQ(r, (json::object{{"ok", true}, {"yol", yol("yedek.json")}}));
  EXPECT_EQ(test::dosya_oku(kok / "yedek.json"), "{\"ç\": \"ş\"}\n");
  ASSERT_EQ(p->diyaloglar.size(), 1u);
  // Nothing here creates ev/Desktop; the start folder is derived from HOME alone.
  EXPECT_EQ(p->diyaloglar[0].baslangic_klasoru, (kok / "ev" / "Desktop").string());
  EXPECT_EQ(p->diyaloglar[0].onerilen_ad, "tavro-yedek.json");

  // CRLF, a lone CR and LF each become one \n on opening, so four lines stay four lines.
  test::dosya_yaz(kok / "satirlar.json", "a\r\nb\rc\nd");
  p->ac_yaniti = yol("satirlar.json");
  EXPECT_EQ(api.yedek_ac(), (json::object{{"ok", true}, {"metin", "a\nb\nc\nd"}}));
  EXPECT_EQ(p->diyaloglar[1].turler, std::vector<std::string>{"Kelmor Tavro yedeği (*.json)"});
}

TEST_F(Diyalog, DisaAktarimAdiTemizlenir) {
  struct D { std::string ad; std::string beklenen; };
  // Forbidden characters are dropped, not replaced: "2024/05 ne?" becomes "202405 ne". A name with
  // nothing left falls back to "tavro". The limit is 120 characters, not bytes: ş takes two bytes
  // in UTF-8, so the last case keeps 240 bytes.
  const std::vector<D> durumlar = {
      {"Rapor: 2024/05 ne? v2.csv", "Rapor 202405 ne v2.csv"},
      {"/\\:*?\"<>|", "tavro"},
      {"", "tavro"},
      {std::string(200, 'a'), std::string(120, 'a')},
      {[] { std::string s; for (int i = 0; i < 130; ++i) s += "ş"; return s; }(),
       [] { std::string s; for (int i = 0; i < 120; ++i) s += "ş"; return s; }()},
  };
  // A null answer cancels each export, but the proposed name has been recorded by then.
  p->kaydet_yaniti = nullptr;
  for (const auto& d : durumlar) {
    api.disari_kaydet(json::value(d.ad), "");
    EXPECT_EQ(p->diyaloglar.back().onerilen_ad, d.beklenen) << d.ad;
  }
}

TEST_F(Diyalog, DisaAktarimKatiBase64) {
  p->kaydet_yaniti = yol("cikti.bin");
  // The explicit length keeps the leading zero byte; without it the string would end there and be
  // empty.
  std::string veri("\0\x01\xff binary", 10);
  EXPECT_EQ(api.disari_kaydet("x.bin", json::value(ortak::b64_kodla(veri))), (json::object{{"ok", true}, {"yol", yol("cikti.bin")}}));
  EXPECT_EQ(test::dosya_oku(kok / "cikti.bin"), veri);
  // Removed so that the exists check below proves that rejected input wrote nothing.
  fs::remove(kok / "cikti.bin");
  for (const char* bozuk : {"Zm9v\nYmFy", "Zm9v YmFy", "Zm9v!"}) {
    test::GunlukYakala g;
    auto r = api.disari_kaydet("x.bin", bozuk);
    EXPECT_EQ(r.at("ok"), false);
    EXPECT_NE(std::string(r.at("hata").as_string()).find("Geçersiz Base64"), std::string::npos);
    EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR Dışa aktarım kaydedilemedi"});
    EXPECT_FALSE(fs::exists(kok / "cikti.bin"));
  }
}

TEST_F(Diyalog, YedekAcBoyutSiniriVeUtf8) {
  fs::path f = kok / "buyuk.json";
  {
    std::ofstream o(f);
  }
  // The limit is inclusive: 200000000 bytes open, and one byte more is refused below.
  fs::resize_file(f, 200000000);  // sıfırlar geçerli UTF-8
  p->ac_yaniti = f.string();
  {
    test::GunlukYakala g;
    auto r = api.yedek_ac();
    EXPECT_EQ(r.at("ok"), true);
    EXPECT_EQ(r.at("metin").as_string().size(), 200000000u);
  }
  fs::resize_file(f, 200000001);
  {
    test::GunlukYakala g;
    EXPECT_EQ(api.yedek_ac(), (json::object{{"ok", false}, {"hata", "Dosya çok büyük"}}));
    // An oversized file is an expected refusal and stays out of the log, unlike the invalid UTF-8
    // below, which is logged as an error.
    EXPECT_TRUE(g.ozet().empty());
  }
  fs::remove(f);
  test::dosya_yaz(kok / "bozuk.json", "{\"a\": \"\xff\"}");
  p->ac_yaniti = yol("bozuk.json");
  test::GunlukYakala g;
  EXPECT_EQ(api.yedek_ac().at("ok"), false);
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR Yedek açılamadı"});
}

TEST_F(Diyalog, PencereYoksaHata) {
  api.pencere = nullptr;
  test::GunlukYakala g;
  EXPECT_EQ(api.yedek_ac(), (json::object{{"ok", false}, {"hata", "Pencere yok"}}));
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR Yedek açılamadı"});
}

// Dolu diskte yedek ve veri kaydı: kullanıcıya Türkçe kısa neden, önceki dosyalar bozulmaz.
TEST_F(Diyalog, DoluDiskOncekiDosyalariKorur) {
  test::KucukDisk disk(1 << 20);
  if (!disk.neden().empty()) GTEST_SKIP() << disk.neden();
  test::Ortam burada{"TAVRO_VERI", (disk / "veri").string()};
  // Written while there is still room, so that there is an earlier version to protect.
  ASSERT_EQ(api.veri_yaz(json::object{{"a", "önceki"}}).at("ok"), true);
  const std::string yedek = (disk / "yedek.json").string();
  test::dosya_yaz(yedek, "önceki yedek");
  disk.doldur(2048);
  test::GunlukYakala g;
  p->kaydet_yaniti = yedek;
  // The 65536 bytes must not fit in what doldur leaves free, otherwise the save would succeed.
  EXPECT_EQ(api.yedek_kaydet("yedek.json", json::value(std::string(64 * 1024, 'y'))),
            (json::object{{"ok", false}, {"hata", "Diskte yer kalmadı; yedek kaydedilemedi."}}));
  EXPECT_EQ(test::dosya_oku(yedek), "önceki yedek");
  EXPECT_EQ(api.veri_yaz(json::object{{"b", std::string(64 * 1024, 'v')}}),
            (json::object{{"ok", false}, {"hata", "Diskte yer kalmadı; veri yazılamadı."}}));
  EXPECT_EQ(test::dosya_oku(disk / "veri" / "tavro_veri.json"), R"({"a": "önceki"})");
  // sistemin ayrıntısı günlükte
  ASSERT_EQ(g.ozet(), (std::vector<std::string>{"ERROR Yedek kaydedilemedi", "ERROR Veri yazılamadı"}));
  // The second entry belongs to veri_yaz; the system's own text appears here while the reply
  // carries only the short Turkish reason.
  EXPECT_NE(g.kayitlar()[1].second.find("No space left on device"), std::string::npos) << g.kayitlar()[1].second;
  // geçici dosya kalmaz
  for (auto& e : fs::directory_iterator(disk / "veri")) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

}  // namespace
