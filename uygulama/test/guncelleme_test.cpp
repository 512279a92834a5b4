// Sürüm ve güncelleme komutları: sahte hesap hizmeti ("/api/surum") ve sahte indirme sunucusu
// gerçek TLS ile; işletim sisteminin yanıtları (paketli yapı, platform, başlatma) sınamadan.
#include <gtest/gtest.h>

#include <thread>

#include "guncelle/guncelle.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sabitler.hpp"
#include "sahte_indirme.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::SahteIndirme;

const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";

// Members are initialized in the order they are declared: the Ortam values are built from kok, the
// two servers and ca, so they must stay below them. SetUp then writes a stand-alone program file
// and installs a packaged system, which is the starting point of each test here.
class Guncelleme : public ::testing::Test {
 protected:
  // One certificate authority serves the whole suite. Both servers of each test are built from it,
  // so it must exist before the first fixture and be deleted only after the last.
  static inline test::TestCA* ca = nullptr;
  static void SetUpTestSuite() { ca = new test::TestCA(); }
  static void TearDownTestSuite() { delete ca; }
  test::GeciciKlasor kok;
  test::SahteHesap hesap{*ca};
  SahteIndirme indirme{*ca};
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", hesap.adres()};
  test::Ortam hesap_ca{"TAVRO_HESAP_CA", ca->ca().string()};
  test::Ortam onek{"TAVRO_INDIRME_ONEKI", indirme.adres() + "/indir/"};
  test::Ortam indirme_ca{"TAVRO_INDIRME_CA", ca->ca().string()};
  // Filled by the ayrik_baslat set in sistem(). Both vectors grow under the same lock, so
  // baslatilan[i] and ortamlar[i] describe the same launch.
  std::vector<std::pair<std::vector<std::string>, fs::path>> baslatilan;
  std::vector<ortak::EkOrtam> ortamlar;
  std::mutex m;
  // Exactly 1000 bytes, so byte counts turn into percentages easily; the 995-byte pause and the
  // 400-byte cut in the tests below depend on this length.
  const std::string kurulum = std::string(1000, 'K');

  // Starts from the real system and replaces the parts the tests depend on, so the Windows update
  // path runs on other hosts too. Launches are recorded instead of carried out. With paketli false
  // the same setup stands for an unpackaged build.
  void sistem(bool paketli) {
    auto s = guncelle::gercek_sistem();
    s.platform = "win";
    s.paketli = paketli;
    s.calisan = kok / "Program" / "tavro.exe";
    s.gecici_klasor = kok.yol;
    s.sistem_klasoru = "C:\\Windows\\System32";
    s.ayrik_baslat = [this](const std::vector<std::string>& a, const fs::path& k, const ortak::EkOrtam& o) {
      std::lock_guard<std::mutex> g(m);
      baslatilan.emplace_back(a, k);
      ortamlar.push_back(o);
    };
    guncelle::sistem_ayarla(s);
  }
  void SetUp() override {
    test::dosya_yaz(kok / "Program" / "tavro.exe", "MZ");
    sistem(true);
  }
  // The installed ayrik_baslat captures this fixture, so the real system must be put back before
  // the fixture is destroyed.
  void TearDown() override { guncelle::sistem_ayarla(guncelle::gercek_sistem()); }
  // Answers only the version path and returns nullopt for other requests. The object is copied
  // into the lambda, so callers may pass a temporary or change their own copy afterwards.
  void surum_yaniti(json::object y) {
    hesap.araya_gir([y](const test::SahteHesap::Istek& i) -> std::optional<json::object> {
      if (i.yol == "/api/surum") return y;
      return std::nullopt;
    });
  }
  // A reply that can be installed: the digest is computed from the same bytes the download server
  // sends, and the file address starts with the prefix given in TAVRO_INDIRME_ONEKI. Tests change
  // single fields of it to reach the refusals.
  json::object yeni_surum() {
    return {{"ok", true}, {"yeni", true}, {"surum", "9.0.0"}, {"dosya", indirme.adres() + "/indir/tavro-kurulum-9.0.0.exe"},
            {"sha256", ortak::sha256_hex(kurulum)}, {"indir", "https://kelmor.com.tr/indir"}, {"notlar", "Yenilikler"}};
  }
  template <class F>
  bool olana_dek(F f) {
    // Polls for at least ten seconds (1000 times 10 ms) and then returns false instead of failing,
    // so the caller has to assert the result.
    for (int i = 0; i < 1000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Counts requests, not successful downloads: one answered with 404 is included.
  std::size_t indirme_sayisi() {
    auto y = indirme.yollar();
    return static_cast<std::size_t>(std::count(y.begin(), y.end(), "/indir/tavro-kurulum-9.0.0.exe"));
  }
};

TEST_F(Guncelleme, SurumVeDenetim) {
  uygulama::Api api;
  EXPECT_EQ(api.surum(), (json::object{{"surum", ortak::SURUM}, {"veri_dizini", (kok / "veri").string()}}));
  test::GunlukYakala g;
  {
    // The unreachable address applies only inside this block. A failed check must look like "no
    // new version" and leave the log empty.
    test::Ortam ulasilamaz{"TAVRO_HESAP_SUNUCU", "https://127.0.0.1:1"};
    EXPECT_EQ(api.surum_denetle(), (json::object{{"yeni", false}}));
  }
  EXPECT_TRUE(g.ozet().empty());
  // yanıt aynen geçer, kurulabilirlik eklenir
  surum_yaniti(yeni_surum());
  auto r = api.surum_denetle();
  // The whole object is compared, so a field that is lost, changed or added on the way also fails
  // the test.
  json::object beklenen = yeni_surum();
  beklenen["kurulabilir"] = true;
  EXPECT_EQ(r, beklenen);
  EXPECT_EQ(hesap.istekler().back().govde.at("surum"), json::value(std::string(ortak::SURUM)));
  // A new version without a file address is still reported, but cannot be installed from within
  // the program.
  auto dosyasiz = yeni_surum();
  dosyasiz["dosya"] = "";
  surum_yaniti(dosyasiz);
  EXPECT_EQ(api.surum_denetle().at("kurulabilir"), false);
  // Without a new version the reply passes through without the kurulabilir key.
  surum_yaniti({{"ok", true}, {"yeni", false}});
  EXPECT_EQ(api.surum_denetle(), (json::object{{"ok", true}, {"yeni", false}}));
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", false}, {"hata", "Yeni sürüm yok."}}));
  // kurulum sunulmayan sürüm ve paketsiz yapı: elle indirme sayfası, nedeniyle
  auto indirsiz = yeni_surum();
  // The file address is still there; the empty digest alone rules out installing. The erased indir
  // must come back as an empty string, not as a missing key.
  indirsiz.erase("indir");
  indirsiz["sha256"] = "";
  surum_yaniti(indirsiz);
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", false}, {"elle", true}, {"indir", ""}, {"hata", "Bu sürüm için program içi kurulum sunulmuyor."}}));
  sistem(false);
  // The full reply is back, so the unpackaged build is the only reason left for the refusal.
  surum_yaniti(yeni_surum());
  uygulama::Api paketsiz;
  EXPECT_EQ(paketsiz.guncelleme_baslat(), (json::object{{"ok", false}, {"elle", true}, {"indir", "https://kelmor.com.tr/indir"},
                                                         {"hata", "Program içi güncelleme yalnız kurulu (paketli) uygulamada çalışır."}}));
  EXPECT_EQ(paketsiz.guncelleme_kur(), (json::object{{"ok", false}, {"hata", "Geliştirme kipinde (paketsiz) program içi kurulum yapılmaz."}}));
  // None of the refusals above may have requested the installer.
  EXPECT_EQ(indirme_sayisi(), 0u);
}

// Süreç boyu durum tek sınamada baştan sona: başarısız indirme, yeniden başlatma, aynı anda iki
// başlatma, indirme sürerken kurulum, bozulan dosya, devir ve ikinci kurulum çağrısı.
TEST_F(Guncelleme, IndirmeVeDevirYasami) {
  uygulama::Api api;
  surum_yaniti(yeni_surum());
  ASSERT_EQ(api.surum_denetle().at("kurulabilir"), true);
  EXPECT_EQ(api.guncelleme_durum(), (json::object{{"asama", "yok"}, {"yuzde", 0}, {"hata", ""}}));
  EXPECT_EQ(api.guncelleme_kur(), (json::object{{"ok", false}, {"hata", "İndirme henüz tamamlanmadı."}}));
  // sunucu hatası
  indirme.yanit = [](const std::string&) { return SahteIndirme::Cevap{.durum = 404}; };
  test::GunlukYakala g;
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", true}}));
  // guncelleme_baslat returns ok before the download has a result, so the failure can only be seen
  // by polling the state.
  ASSERT_TRUE(olana_dek([&] { return api.guncelleme_durum().at("asama") == "hata"; }));
  EXPECT_EQ(api.guncelleme_durum().at("hata"), "Sunucu hatası 404: güncelleme indirilemedi.");
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"WARNING Güncelleme indirilemedi: Sunucu hatası 404: güncelleme indirilemedi."});
  // yeniden: 995 bayt, duraklama, son 5 bayt; iki başlatma tek indirme
  indirme.yanit = [&](const std::string&) {
    // The 1500 ms pause after the first piece leaves time to observe the unfinished state: 995 of
    // 1000 bytes is 99.5 percent, shown as 99.
    return SahteIndirme::Cevap{.govde = kurulum, .parca = 995, .ara = std::chrono::milliseconds(1500)};
  };
  // Both callers get ok although only one download starts; the request count checked further down
  // proves it.
  json::object r1, r2;
  std::thread t1([&] { r1 = api.guncelleme_baslat(); }), t2([&] { r2 = api.guncelleme_baslat(); });
  t1.join();
  t2.join();
  EXPECT_EQ(r1, (json::object{{"ok", true}}));
  EXPECT_EQ(r2, (json::object{{"ok", true}}));
  auto d = api.guncelleme_durum();
  EXPECT_EQ(d.at("asama"), "indiriliyor");
  // The new start has cleared the error text left by the 404.
  EXPECT_EQ(d.at("hata"), "");
  ASSERT_TRUE(olana_dek([&] { return api.guncelleme_durum().at("yuzde") == 99; }));
  EXPECT_EQ(api.guncelleme_durum().at("asama"), "indiriliyor");  // 995/1000 → 99; 100 yalnız hazırla
  EXPECT_EQ(api.guncelleme_kur(), (json::object{{"ok", false}, {"hata", "İndirme henüz tamamlanmadı."}}));
  ASSERT_TRUE(olana_dek([&] { return api.guncelleme_durum().at("asama") == "hazir"; }));
  EXPECT_EQ(api.guncelleme_durum(), (json::object{{"asama", "hazir"}, {"yuzde", 100}, {"hata", ""}}));
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", true}}));  // hazırken ikinci indirme yok
  EXPECT_EQ(indirme_sayisi(), 2u);  // 404 ve tek başarılı
  // doğrulanmış dosya sonradan değişti: kurulmaz
  fs::path dosya = kok / "veri" / "guncelleme" / "tavro-kurulum-9.0.0.exe";
  // The replacement has the same length, so a size check would not notice it; the digest has to be
  // computed again at install time.
  test::dosya_yaz(dosya, std::string(1000, 'X'));
  EXPECT_EQ(api.guncelleme_kur(), (json::object{{"ok", false}, {"hata", "İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı."}}));
  // The refusal also leaves the hazir stage. Otherwise the next guncelleme_baslat would return ok
  // without downloading anything.
  EXPECT_EQ(api.guncelleme_durum().at("asama"), "hata");
  EXPECT_TRUE(baslatilan.empty());
  // hatadan sonra yeniden indirilir ve devredilir; ikinci kurulum çağrısı bir şey başlatmaz
  indirme.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = kurulum}; };
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", true}}));
  ASSERT_TRUE(olana_dek([&] { return api.guncelleme_durum().at("asama") == "hazir"; }));
  EXPECT_EQ(api.guncelleme_kur(), (json::object{{"ok", true}}));
  EXPECT_EQ(api.guncelleme_kur(), (json::object{{"ok", true}}));
  // The second call also reported ok, so only the number of recorded launches shows that the
  // installer was handed over once.
  ASSERT_EQ(baslatilan.size(), 1u);
  EXPECT_EQ(baslatilan[0].first, guncelle::win_baslatma_komutu("C:\\Windows\\System32"));
  // betik yalnız ASCII; doğrulanmış dosya ve program yolu ortamla gider
  EXPECT_TRUE(fs::exists(baslatilan[0].second / "kur.cmd"));
  EXPECT_EQ(ortamlar[0], guncelle::win_betik_ortami(dosya, kok / "Program" / "tavro.exe"));
}

// Kesilen indirme sonraki başlatmada kaldığı yerden sürer: klasörün temizliği bu sürümün yarım
// dosyasını bırakır, başka her şeyi siler
TEST_F(Guncelleme, KesilenIndirmeSonrakiBaslatmadaSurer) {
  uygulama::Api api;
  surum_yaniti(yeni_surum());
  std::vector<std::string> araliklar;
  bool kes = true;
  // Plays a server that supports resuming: a request without a range gets the whole body, and one
  // whose If-Range matches the ETag gets 206 with the rest. Each requested range is recorded for
  // the checks at the end.
  indirme.istekli_yanit = [&](const std::string&, const std::string& istek) {
    auto i = istek.find("Range: bytes=");
    SahteIndirme::Cevap c{.basliklar = {{"ETag", "\"k9\""}}, .govde = kurulum, .parca = 100};
    // "Range: bytes=" is 13 characters long, so this keeps the text from there to the end of the
    // header line, for example "400-". A request without the header is stored as an empty string.
    araliklar.push_back(i == std::string::npos ? "" : istek.substr(i + 13, istek.find("\r\n", i) - i - 13));
    if (i != std::string::npos && istek.find("If-Range: \"k9\"") != std::string::npos) {
      // stoull stops at the dash, so "400-" gives 400; the answer is then "bytes 400-999/1000"
      // with the last 600 bytes.
      std::uint64_t bas = std::stoull(araliklar.back());
      c.durum = 206;
      c.basliklar.emplace_back("Content-Range", "bytes " + std::to_string(bas) + "-999/1000");
      c.govde = kurulum.substr(bas);
    }
    // Only the first answer is cut, after 400 of the 1000 bytes; clearing the flag lets the second
    // one finish.
    if (kes) c.kes = 400;
    kes = false;
    return c;
  };
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", true}}));
  ASSERT_TRUE(olana_dek([&] { return api.guncelleme_durum().at("asama") == "hata"; }));
  std::string h = ortak::metin(api.guncelleme_durum().at("hata"));
  // The broken connection can surface in two ways, so either message is accepted.
  EXPECT_TRUE(h == "İndirme yarıda kesildi." || h.starts_with("Güncelleme indirilemedi: ")) << h;
  fs::path klasor = kok / "veri" / "guncelleme";
  EXPECT_TRUE(fs::exists(klasor / "tavro-kurulum-9.0.0.exe.parca"));
  // A file unrelated to this version, planted to show that the next start clears it away while
  // keeping the partial download.
  test::dosya_yaz(klasor / "eski-surum.exe", "eski");
  EXPECT_EQ(api.guncelleme_baslat(), (json::object{{"ok", true}}));
  // Waits for the stage to leave indiriliyor rather than to reach hazir, so a failed download ends
  // the wait at once and the next comparison shows its error.
  ASSERT_TRUE(olana_dek([&] { return api.guncelleme_durum().at("asama") != "indiriliyor"; }));
  EXPECT_EQ(api.guncelleme_durum(), (json::object{{"asama", "hazir"}, {"yuzde", 100}, {"hata", ""}}));
  ASSERT_EQ(araliklar.size(), 2u);
  EXPECT_EQ(araliklar[0], "");
  EXPECT_EQ(araliklar[1], "400-");
  // The 400 bytes kept from the first attempt and the 600 from the second must join without a gap
  // or overlap.
  EXPECT_EQ(test::dosya_oku(klasor / "tavro-kurulum-9.0.0.exe"), kurulum);
  EXPECT_FALSE(fs::exists(klasor / "eski-surum.exe"));
  EXPECT_FALSE(fs::exists(klasor / "tavro-kurulum-9.0.0.exe.parca"));
}

// Açılışta okunan önceki kurulum sonucu (macOS'ta yarım kalan ya da geri alınan takas) sayfaya
// guncelleme_durum ile ulaşır; yoksa anahtar da yoktur.
TEST_F(Guncelleme, OncekiKurulumunSonucuSayfayaUlasir) {
  uygulama::Api api;
  EXPECT_FALSE(api.guncelleme_durum().contains("son_kurulum"));
  // Set through the class after api was created, yet api reports it: the result is shared, not
  // held per object.
  uygulama::Api::_son_kurulum("Önceki güncelleme tamamlanamadı; eski sürüm geri kondu.");
  EXPECT_EQ(api.guncelleme_durum().at("son_kurulum"), "Önceki güncelleme tamamlanamadı; eski sürüm geri kondu.");
  // An empty text removes the key again and keeps the message from reaching later tests in the
  // same process.
  uygulama::Api::_son_kurulum("");
  EXPECT_FALSE(api.guncelleme_durum().contains("son_kurulum"));
}

TEST(GuncellemeDenemesi, KomutSatiri) {
  test::GeciciKlasor k;
  // The option needs both an address and a digest: with neither, or with only one value, the
  // program exits with 2 and prints nothing to standard output.
  for (std::vector<std::string> a : {std::vector<std::string>{TAVRO, "--guncelleme-dene"}, {TAVRO, "--test", "--guncelleme-dene", "x"}}) {
    test::Surec s(a, {{"TAVRO_VERI", k.yol.string()}});
    EXPECT_EQ(s.bekle(), 2);
    EXPECT_EQ(s.cikti(), "");
  }
  // The arguments are complete this time, so parsing succeeds and the run stops at the packaging
  // check instead, with exit code 1.
  test::Surec s({TAVRO, "--guncelleme-dene", "https://kelmor.com.tr/indir/a.exe", std::string(64, 'a'), "--acma", "--ag-test"},
                {{"TAVRO_VERI", k.yol.string()}});
  EXPECT_EQ(s.bekle(), 1);
  EXPECT_EQ(s.cikti(), "GUNCELLEME HATA: Program içi güncelleme yalnız kurulu (paketli) uygulamada çalışır.\n");
}

// Komut satırı gelenekleri: yardım ve sürüm pencere açmadan 0 ile biter, veri dizinine dokunmaz
TEST(KomutSatiri, YardimVeSurum) {
  test::GeciciKlasor k;
  // This subfolder is never created by the test, so finding it at the end would mean the program
  // had touched its data directory.
  const auto veri = k.yol / "veri";
  for (const char* b : {"--help", "-h"}) {
    // Help must win even after another mode option, and the empty display variables leave no
    // screen to open a window on.
    test::Surec s({TAVRO, "--test", b}, {{"TAVRO_VERI", veri.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(s.bekle(), 0);
    EXPECT_TRUE(s.cikti().starts_with("Kullanım: kelmor-tavro [--debug] [--pencere tarayici] [PAKET.tavro…]\n")) << s.cikti();
    // A new command line option belongs in this list as well, so that the help text cannot omit
    // it.
    for (const char* kip : {"--debug", "--pencere", "--test", "--arayuz-test", "--ag-test", "--guncelleme-dene", "--acma", "--version"})
      EXPECT_NE(s.cikti().find(kip), std::string::npos) << kip;
  }
  test::Surec s({TAVRO, "--version"}, {{"TAVRO_VERI", veri.string()}});
  EXPECT_EQ(s.bekle(), 0);
  EXPECT_EQ(s.cikti(), "Kelmor Tavro " + std::string(ortak::SURUM) + "\n");
  EXPECT_FALSE(std::filesystem::exists(veri));
}

// Bilinmeyen seçenek pencere açmaz: kullanım standart hataya, çıkış 2. Sistemin verdiği macOS süreç
// numarası ve dosya argümanları seçenek değildir.
TEST(KomutSatiri, BilinmeyenSecenek) {
  test::GeciciKlasor k;
  const auto veri = k.yol / "veri";
  const std::map<std::string, std::string> ortam = {{"TAVRO_VERI", veri.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  // Covers a misspelling, an unknown option after a valid one, and a value attached to an option
  // that takes none.
  for (std::vector<std::string> a : {std::vector<std::string>{"--bogus"}, {"--verison"}, {"-v"}, {"--debug", "-x"}, {"--test", "--help=1"}}) {
    a.insert(a.begin(), TAVRO);
    test::Surec s(a, ortam);
    // The program path was inserted at the front, so a[1] is the first real argument and names the
    // failing case.
    EXPECT_EQ(s.bekle(), 2) << a[1];
    EXPECT_EQ(s.cikti(), "") << a[1];
  }
  EXPECT_FALSE(std::filesystem::exists(veri));
  // Each case must get as far as --version. In the last one "--" ends the options, so the name
  // starting with a dash counts as a file.
  for (std::vector<std::string> a : {std::vector<std::string>{"-psn_0_12345", "--version"}, {"is.tavro", "--version"}, {"--version", "--", "-dosya.tavro"}}) {
    a.insert(a.begin(), TAVRO);
    test::Surec s(a, ortam);
    EXPECT_EQ(s.bekle(), 0) << a[1];
    EXPECT_EQ(s.cikti(), "Kelmor Tavro " + std::string(ortak::SURUM) + "\n") << a[1];
  }
}

}  // namespace
