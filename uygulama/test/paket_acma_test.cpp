// Dosya yöneticisinden açılan ".tavro" paketleri: gelen kutusuna kopyalanır (var olan ad ezilmez,
// numaralı ad alır), sayfa onları gelen_listele'de görür; açık pencere varsa ona devredilir, yoksa
// program açılır; okunamayan paket Türkçe bir hata penceresiyle reddedilir.
#include <gtest/gtest.h>

#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";
const fs::path BEKLEYEN = fs::path(TAVRO_KAYNAK_DIZINI) / "uygulama" / "test" / "sayfalar" / "bekleyen";

using test::bekle_ki;

std::string oku(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? test::dosya_oku(p) : std::string();
}

class PaketAcma : public ::testing::Test {
 protected:
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "veri", gelen = k / test::yu("Şükrü'nün gelen kutusu"), usb = k / test::yu("USB bellek");
  test::Ortam gelen_ortami{"KELMOR_TAVRO_GELEN", gelen.string()};
  std::map<std::string, std::string> ortam = {
      {"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}, {"KELMOR_TAVRO_GELEN", gelen.string()}};
  const std::string paket = R"({"proje": {"kod": "P-7", "rev": "B", "ad": "Şase", "musteri": "Öztürk"}, "parcalar": []})";

  fs::path usb_dosyasi(const std::string& ad, const std::string& icerik) {
    fs::path p = usb / test::yu(ad);
    test::dosya_yaz(p, icerik);
    return p;
  }
  // sayfanın gördüğü liste: ad → proje kodu
  std::map<std::string, std::string> liste() {
    uygulama::Api api;
    auto r = api.gelen_listele();
    std::map<std::string, std::string> m;
    for (const auto& g : r.at("liste").as_array()) {
      const auto& o = g.as_object();
      m[ortak::metin(o.at("ad"))] = o.contains("kod") ? ortak::metin(o.at("kod")) : "(bozuk)";
    }
    return m;
  }
  bool pencere_hazir() { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }
};

// Açık pencere varken: paketler kutuya alınır, pencere öne gelir, süreç 0 ile biter. Aynı ad ikinci
// kez "(2)" alır, kutuda bekleyen paket ezilmez; ".TAVRO" ve baştaki nokta kutunun ad kuralına uyar.
TEST_F(PaketAcma, AcikPencereyeDevreder) {
  test::Surec a({TAVRO}, ortam);
  ASSERT_TRUE(bekle_ki([&] { return pencere_hazir(); }));
  test::dosya_yaz(gelen / test::yu("Şase işi.tavro"), R"({"proje": {"kod": "ESKI"}})");
  fs::path p = usb_dosyasi("Şase işi.tavro", paket);
  fs::path gizli = usb_dosyasi(".gizli.TAVRO", R"({"proje": {"kod": "G-1"}})");
  test::Surec b({TAVRO, p.string(), gizli.string()}, ortam);
  EXPECT_EQ(b.bekle(30s), 0) << b.cikti();
  test::Surec c({TAVRO, p.string()}, ortam);
  EXPECT_EQ(c.bekle(30s), 0) << c.cikti();
  EXPECT_EQ(liste(), (std::map<std::string, std::string>{
                         {test::ym(test::yu("Şase işi.tavro")), "ESKI"}, {test::ym(test::yu("Şase işi (2).tavro")), "P-7"},
                         {test::ym(test::yu("Şase işi (3).tavro")), "P-7"}, {"gizli.tavro", "G-1"}}));
  EXPECT_EQ(test::dosya_oku(gelen / test::yu("Şase işi (2).tavro")), paket);
  EXPECT_EQ(test::dosya_oku(p), paket);  // kaynak yerinde kalır
  // geçici kopya kalmaz
  for (const auto& g : fs::directory_iterator(gelen)) EXPECT_TRUE(g.path().extension() == ".tavro") << g.path();
  std::string log = oku(veri / "log" / "tavro.log");
  EXPECT_TRUE(bekle_ki([&] { return (log = oku(veri / "log" / "tavro.log")).find("açık pencere öne getirildi") != std::string::npos; }, 10s))
      << log;
  a.sinyal(SIGTERM);
  EXPECT_EQ(a.bekle(60s), 0);
}

// Açık pencere yokken: paket kutuya alınır ve program açılır
TEST_F(PaketAcma, PencereYoksaProgramAcilir) {
  fs::path p = usb_dosyasi("yeni proje.tavro", paket);
  test::Surec a({TAVRO, p.string()}, ortam);
  ASSERT_TRUE(bekle_ki([&] { return pencere_hazir(); }));
  EXPECT_EQ(liste(), (std::map<std::string, std::string>{{"yeni proje.tavro", "P-7"}}));
  EXPECT_NE(oku(veri / "log" / "tavro.log").find("Açılan paket gelen kutusuna alındı: yeni proje.tavro"), std::string::npos);
  a.sinyal(SIGTERM);
  EXPECT_EQ(a.bekle(60s), 0);
}

// Okunabilir paket olmayan dosya (JSON değil, UTF-8 değil, nesne değil, yok) kutuya girmez; adıyla
// Türkçe bir hata penceresi çıkar (kullanıcı kapatana dek bekler)
TEST_F(PaketAcma, OkunamayanPaketReddedilir) {
  std::vector<std::string> yollar = {usb_dosyasi("bozuk.tavro", "{bozuk").string(), usb_dosyasi("ikili.tavro", "\xff\xfe").string(),
                                     usb_dosyasi("dizi.tavro", "[1, 2]").string(), (usb / "yok.tavro").string()};
  std::vector<std::string> komut = {TAVRO};
  komut.insert(komut.end(), yollar.begin(), yollar.end());
  test::Surec s(komut, ortam);
  std::string agac;
  bool goruldu = bekle_ki([&] {
    test::Surec w({"xwininfo", "-root", "-tree"}, {{"DISPLAY", x.ekran()}});
    w.bekle(10s);
    agac = w.cikti();
    return agac.find("\"Kelmor Tavro: paket alınamadı\"") != std::string::npos;
  });
  EXPECT_TRUE(goruldu) << agac;
  EXPECT_TRUE(liste().empty());
  s.sinyal(SIGKILL);
  s.bekle(10s);
  std::string log = oku(veri / "log" / "tavro.log");
  for (const char* ad : {"bozuk.tavro", "ikili.tavro", "dizi.tavro", "yok.tavro"})
    EXPECT_NE(log.find(std::string("“") + ad + "” okunabilir bir proje paketi değil; gelen kutusuna alınmadı."), std::string::npos) << ad << log;
}

}  // namespace
