// Tarayıcı arka ucu sınamaların tarayıcısıyla: bulunan program doğru argümanlarla ve kanalıyla
// başlar, sayfa protokolle açılır, köprü ve kapanış protokolü koşar (Windows'ta Wine altında da).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"
#include "pencere/pencere.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Rereads the whole file on every call, so a caller that polls sees lines the browser process has
// added since. The newline is dropped from each entry, which lets the checks compare whole lines.
std::vector<std::string> satirlar(const fs::path& p) {
  std::vector<std::string> v;
  std::string s = ortak::dosya_oku(p), l;
  std::istringstream g(s);
  while (std::getline(g, l)) v.push_back(l);
  return v;
}

bool var(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// kendi kökenimizden gelen köprü çağrısının yanıtı
const std::string YANIT = R"(yanit window.__kopruYanit([1, true, {"ad": "surum", "ilk": "Şükrü"}]))";

TEST(SahteTarayici, BaslatmaKopruVeKapanis) {
  test::GeciciKlasor k;
  // The folder name mixes non-ASCII letters, an apostrophe and a space, so the --user-data-dir
  // check further down fails if quoting or encoding damages the argument on its way to the
  // process.
  const fs::path veri = k / "Şükrü'nün verisi", kayit = k / "kayit.txt";
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  test::Ortam o1{"TAVRO_VERI", ortak::yol_metni(veri)};
  test::Ortam o2{"TAVRO_TARAYICI", std::string(TAVRO_TEST_DIZINI) + (ortak::SISTEM == ortak::Sistem::windows ? "/sahte_tarayici.exe" : "/sahte_tarayici")};
  test::Ortam o3{"TAVRO_SAHTE_KAYIT", ortak::yol_metni(kayit)};
  auto arac = pencere::arac_takimi_yukle("tarayici");
  pencere::Kopru kopru;
  kopru.yontemler = {"surum"};
  // Echoes the method name and first argument, so YANIT can only match if both crossed the bridge
  // intact. An empty argument list gives null instead of reading a[0].
  kopru.cagir = [](std::string_view ad, const json::array& a) -> json::value {
    return json::object{{"ad", ad}, {"ilk", a.empty() ? json::value() : a[0]}};
  };
  pencere::PencereAyarlari a;
  a.adres = ortak::yol_metni(k / "arayuz" / "index.html");
  a.genislik = 1200;
  a.yukseklik = 800;
  a.buyutulmus = true;
  auto p = arac->pencere_olustur(a, kopru);
  int kapanma = 0;
  // The first question gives 1 > 1, false, and refuses to close; a second would give 2 > 1 and
  // agree. The later check that kapanma is 1 therefore also shows that yok_et does not ask again.
  p->kapanirken([&] { return ++kapanma > 1; });
  bool yuklendi = false;
  json::value iki;
  std::string hata;
  // Results are stored in the outer locals and checked only after baslat returns.
  arac->baslat(false, [&] {
    yuklendi = p->yuklenmeyi_bekle(30);
    iki = p->degerlendir("1+1");
    try {
      p->degerlendir("hata()");
    } catch (const std::exception& e) {
      hata = e.what();
    }
    auto bekle = [&](const std::string& l) {
      // Waits at most 400 × 25 ms, about 10 seconds. Running out is not a failure here; the checks
      // on the log report the missing line.
      for (int i = 0; i < 400 && !var(satirlar(kayit), l); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    };
    // sayfanın köprü çağrısının yanıtı iş parçacığından gelir
    bekle(YANIT);
    // kapanma sorusu: işleyici reddeder (ilk istek), yanıt tarayıcıya gider
    p->yurut("'kapat'");
    // Without this wait yok_et could end the browser before it has logged the refusal.
    bekle("soru ret");
    p->yok_et();
  });
  EXPECT_TRUE(yuklendi);
  EXPECT_EQ(iki, 2);
  EXPECT_EQ(hata, "Error: olmadı");
  EXPECT_EQ(kapanma, 1);
  auto s = satirlar(kayit);
  for (const char* b : {"arg --remote-debugging-pipe", "arg --no-first-run", "arg --no-default-browser-check", "arg --disable-extensions",
                        "arg --disable-sync", "arg --disable-background-networking", "arg --window-size=1200,800", "arg --start-maximized"})
    EXPECT_TRUE(var(s, b)) << b;
  EXPECT_TRUE(var(s, "arg --user-data-dir=" + ortak::yol_metni(veri / "tarayici")));
  EXPECT_FALSE(var(s, "arg --headless=new"));
  // sayfa hem argümanla hem protokolle açılır; köprü betiği gezinmeden önce eklenir
  auto app = std::find_if(s.begin(), s.end(), [](const std::string& l) { return l.starts_with("arg --app=http://127.0.0.1:"); });
  // Must be an ASSERT, since app is dereferenced next.
  ASSERT_NE(app, s.end());
  // "arg --app=" is 10 characters, so substr(10) leaves the bare address.
  EXPECT_TRUE(var(s, "adres " + app->substr(10)));
  // A missing line yields s.size(), so a setup command that was never sent cannot pass as earlier
  // than the navigation.
  auto sira = [&](const std::string& l) { return std::find(s.begin(), s.end(), l) - s.begin(); };
  EXPECT_LT(sira("komut Runtime.addBinding"), sira("komut Page.navigate"));
  EXPECT_LT(sira("komut Page.addScriptToEvaluateOnNewDocument"), sira("komut Page.navigate"));
  // yalnız kendi kökenimizden gelen çağrı yanıtlanır
  EXPECT_TRUE(var(s, YANIT)) << ortak::dosya_oku(kayit);
  // A reply to any other call would add a second "yanit " line.
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& l) { return l.starts_with("yanit "); }), 1);
  EXPECT_TRUE(var(s, "soru ret"));
  EXPECT_TRUE(var(s, "komut Browser.close"));
  EXPECT_TRUE(fs::is_directory(veri / "tarayici"));
}

}  // namespace
