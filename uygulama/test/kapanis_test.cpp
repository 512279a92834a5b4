#include <gtest/gtest.h>

#include "depo/depo.hpp"
#include "pencere/test_arac.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;
using test::olaylar;

// Member order matters: the folder exists before its path goes into TAVRO_VERI, and the variable
// is set before Api is constructed.
class Kapanis : public ::testing::Test {
 protected:
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::UykuKaydi uyku;
  uygulama::Api api;
  std::shared_ptr<test::TestPencere> p = std::make_shared<test::TestPencere>();
  void SetUp() override {
    olaylar().liste.clear();
    api.pencere = p;
    p->kapanirken([this] { return api._kapaniyor(); });
  }
};

// Log entry for evaluating the save expression. DENEME_IFADESI is logged under "yurut " instead,
// so the two ways of running a script can be told apart.
const std::string KAYDET = std::string("degerlendir ") + uygulama::KAYDET_IFADESI;

TEST_F(Kapanis, IlkIstekReddedilirKayittanSonraKapanir) {
  struct D { bool firlatir; std::vector<std::string> gunluk; };
  // A save that throws yields the same event order as a good one and adds one error entry, so a
  // failing page cannot keep the window open.
  for (const auto& d : {D{false, {}}, D{true, {"ERROR Kapanışta kayıt"}}}) {
    olaylar().liste.clear();
    uygulama::Api a;
    auto pp = std::make_shared<test::TestPencere>();
    a.pencere = pp;
    pp->kapanirken([&] { return a._kapaniyor(); });
    // Starts as true so that the check below also fails when the page callback is not run.
    bool kapanabilir_miydi = true;
    pp->sayfa = [&](const std::string&) -> json::value {
      // Sampled in the middle of the save: permission to close must not be given before the save
      // has ended.
      kapanabilir_miydi = a._kapatilabilir;
      if (d.firlatir) throw std::runtime_error("TypeError: kayıt başarısız");
      return true;
    };
    test::GunlukYakala g;
    pp->kapat_iste();
    ASSERT_TRUE(pp->yok_edilmeyi_bekle());
    EXPECT_FALSE(kapanabilir_miydi);
    EXPECT_EQ(olaylar().al(), (std::vector<std::string>{KAYDET, "uyu 0.3", "yok_et"}));
    EXPECT_TRUE(a._kapatilabilir);
    EXPECT_EQ(g.ozet(), d.gunluk);
    if (d.firlatir) {
      EXPECT_NE(g.kayitlar()[0].second.find("TypeError: kayıt başarısız"), std::string::npos);
    }
    // artık kapanmaya izin verilir
    EXPECT_TRUE(a._kapaniyor());
  }
}

TEST_F(Kapanis, TekrarlananIsteklerHerBiriKayitBaslatir) {
  std::mutex m;
  std::condition_variable cv;
  bool birak = false;
  int cagri = 0;
  p->sayfa = [&](const std::string&) -> json::value {
    std::unique_lock<std::mutex> k(m);
    ++cagri;
    cv.notify_all();
    cv.wait(k, [&] { return birak; });
    return true;
  };
  // Returns at once although the saves are blocked; if _kapaniyor() waited for its save, this loop
  // would hang, because birak is set further down.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(api._kapaniyor());
  {
    std::unique_lock<std::mutex> k(m);
    // Waiting for the third call before releasing proves that three saves are under way together.
    cv.wait(k, [&] { return cagri == 3; });
    birak = true;
  }
  cv.notify_all();
  ASSERT_TRUE(p->yok_edilmeyi_bekle());
  EXPECT_TRUE(api._kapaniyor());
  // üç kayıt iş parçacığının hepsi biter
  auto o = olaylar().al();
  // The wait above may already be met by the first destruction, so the log is polled for up to 500
  // × 10 ms = 5 s until three are there.
  for (int i = 0; i < 500 && std::count(o.begin(), o.end(), "yok_et") < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    o = olaylar().al();
  }
  EXPECT_EQ(std::count(o.begin(), o.end(), "yok_et"), 3);
}

// Öz denetimin sonuç tablosu
TEST(ArayuzTesti, SonucTablosu) {
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam arayuz{"TAVRO_ARAYUZ", (kok / "arayuz").string()};
  test::UykuKaydi uyku;
  struct D {
    const char* ad;
    bool yuklenir;
    std::function<json::value(const std::string&)> sayfa;
    int kod;
    std::string satir;
    int ekran_yoklama;
    bool deneme_beklemesi;
  };
  // Builds a page that answers by expression. Arguments are captured by value because the returned
  // function outlives this call; with yazar set, the trial expression writes to disk as a working
  // page would.
  auto ekran = [](const char* e, bool kopru, bool yazar, bool firlat = false) {
    return [=](const std::string& i) -> json::value {
      if (i == uygulama::EKRAN_IFADESI) return json::value(e);
      if (i == uygulama::KOPRU_IFADESI) {
        if (firlat) throw std::runtime_error("ReferenceError: x");
        return kopru;
      }
      if (i == uygulama::DENEME_IFADESI && yazar) depo::yaz({{"tavro_kendi_testi", "1"}});
      return nullptr;
    };
  };
  // The time-out row expects 60 sleeps of 0.5 s, so 30 s of polling. A page that fails to load is
  // not polled, and the trial write is reached just on the "uygulama" screen with a working
  // bridge.
  const std::vector<D> durumlar = {
      {"zaman aşımı", true, ekran("", true, true), 1, "HATA zaman aşımı\n", 60, false},
      {"yüklenmedi", false, ekran("uygulama", true, true), 1, "HATA hata: pencere 120 sn içinde yüklenmedi\n", 0, false},
      {"köprü yok", true, ekran("giris", false, false), 1, "HATA ekran=giris · köprü=YOK\n", 1, false},
      {"başka ekran", true, ekran("giris", true, false), 0, "OK ekran=giris · köprü=var\n", 1, false},
      {"disk kaydı yok", true, ekran("uygulama", true, false), 1, "HATA ekran=uygulama · disk kaydı: YOK\n", 1, true},
      {"başarılı", true, ekran("uygulama", true, true), 0, "OK ekran=uygulama · köprü=var · disk kaydı: var\n", 1, true},
      {"sayfa hatası", true, ekran("uygulama", true, true, true), 1, "HATA hata: ReferenceError: x\n", 1, false},
  };
  for (const auto& d : durumlar) {
    // Otherwise a record left by the previous row would make the disk check pass.
    std::filesystem::remove_all(kok / "veri");
    olaylar().liste.clear();
    test::TestArac arac;
    arac.hazirla = [&](test::TestPencere& p) {
      p.yuklenir = d.yuklenir;
      p.sayfa = d.sayfa;
    };
    testing::internal::CaptureStdout();
    int kod = uygulama::_arayuz_testi(arac);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), d.satir) << d.ad;
    EXPECT_EQ(kod, d.kod) << d.ad;
    auto o = olaylar().al();
    EXPECT_EQ(o.front(), "yukleme 120") << d.ad;
    // The window is destroyed on the failing paths too.
    EXPECT_EQ(o.back(), "yok_et") << d.ad;
    EXPECT_EQ(std::count(o.begin(), o.end(), "uyu 0.5"), d.ekran_yoklama) << d.ad;
    EXPECT_EQ(std::count(o.begin(), o.end(), "uyu 1.0"), d.deneme_beklemesi ? 1 : 0) << d.ad;
    // kancanın sözü beklenmez: değerlendirmenin hemen ardından bir saniyelik bekleme
    auto deneme = std::find(o.begin(), o.end(), std::string("yurut ") + uygulama::DENEME_IFADESI);
    EXPECT_EQ(deneme != o.end(), d.deneme_beklemesi) << d.ad;
    if (deneme != o.end()) {
      EXPECT_EQ(*std::next(deneme), "uyu 1.0") << d.ad;
    }
    EXPECT_TRUE(arac.son->ayarlar.gizli);
    EXPECT_EQ(arac.son->ayarlar.genislik, 1200);
    EXPECT_EQ(arac.son->ayarlar.adres, (kok / "arayuz" / "index.html").string());
  }
}

}  // namespace
