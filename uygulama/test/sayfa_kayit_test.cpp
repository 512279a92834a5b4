// Başvuru sayfası gerçek pencerede (Xvfb altında iki arka uç: WebKitGTK ve Chromium): bilmediği durum üyelerini korur,
// kapanış kaydı bekleyen her şeyi diske yazmadan bitmez.
#include <gtest/gtest.h>

#include "../../lan/test/lan_yardimci.hpp"
#include "depo/depo.hpp"
#include "kayit_acici.hpp"
#include "sahte_hesap.hpp"
#include "uygulama/acici.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "pencere/pencere.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Folder holding the built desktop page. pencerede opens index.html from here, so the page has to
// be built before these tests run.
const fs::path SAYFA = fs::path(TAVRO_KAYNAK_DIZINI) / "dist-masaustu";

// Each test follows the same path: put a starting state on disk with depo::yaz, drive the page
// inside pencerede, then read the disk again after the window has closed. The string parameter
// selects the window backend, so every test body runs once per backend.
class SayfaKayit : public ::testing::TestWithParam<const char*> {
 protected:
  // One X server serves the whole suite. It is held by pointer so that it can be started and
  // stopped at suite level, and DISPLAY must be set before the first window is created.
  static inline test::Xvfb* x = nullptr;
  static void SetUpTestSuite() {
    x = new test::Xvfb();
    ::setenv("DISPLAY", x->ekran().c_str(), 1);
  }
  // Xvfb kapanmazsa çıktı borusunu tutar, ctest bekler durur
  static void TearDownTestSuite() {
    delete x;
    x = nullptr;
  }
  // A new folder for each test, so no state carries over. kok must stay declared before veri,
  // because members are initialised in declaration order and veri builds its path from it.
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  // The main data file, addressed directly. Tests use it to put an obstacle in its place or to
  // read its raw text without going through depo.
  fs::path ana() const { return kok / "veri" / "tavro_veri.json"; }

  // Sayfa gerçek pencerede açılır; f işçi iş parçacığında sayfayı sürer, sonunda pencere
  // normal kapanış yolundan kapanır (sayfanın kaydı, 0.3 sn, yok etme).
  void pencerede(const std::function<void(uygulama::Api&)>& f, std::shared_ptr<uygulama::Acici> acici = nullptr) {
    auto arac = pencere::arac_takimi_yukle(GetParam());
    uygulama::Api api;
    // With a null acici the Api keeps the opener it already has; only the test that opens a
    // drawing passes its own.
    if (acici) api.acici = acici;
    pencere::PencereAyarlari a;
    a.adres = (SAYFA / "index.html").string();
    a.genislik = 1200;
    a.yukseklik = 800;
    // The bridge ties the page to this Api, and the window is stored back in api.pencere because
    // bekle, is_ekle and the test bodies all reach the page through it.
    api.pencere = arac->pencere_olustur(a, api.kopru());
    arac->baslat(false, [&] {
      try {
        ASSERT_TRUE(api.pencere->yuklenmeyi_bekle(60));
        // A finished load is not enough: f may touch forms and buttons at once, so it starts only
        // after the page itself reports the 'uygulama' screen.
        ASSERT_TRUE(bekle(api, "window.__tavroEkran === 'uygulama'"));
        // A failed ASSERT inside f returns from f only, so control comes back here and the window
        // is still closed. The checks after pencerede then run as well, against whatever reached
        // the disk.
        f(api);
      } catch (const std::exception& e) {
        // A refused connection or a missing JSON member inside f throws. It is turned into a test
        // failure here, and the closing call below still runs.
        ADD_FAILURE() << e.what();
      }
      api._kaydet_ve_kapat();
    });
  }
  // Polls a JavaScript condition up to 600 times with 50 ms between tries, so it gives up after
  // about 30 seconds plus the time of the evaluations. A timeout only returns false; the caller
  // has to assert on the result.
  static bool bekle(uygulama::Api& api, const std::string& kosul) {
    for (int i = 0; i < 600; ++i) {
      if (ortak::dogru_mu(api.pencere->degerlendir(kosul))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Adds a job the way a user does. The name is written as a JSON string, so quotes or backslashes
  // in it cannot break the script, and requestSubmit fires the form's submit event, which submit()
  // would not. It does not wait for the save; callers watch the 'durum' text for that.
  static void is_ekle(uygulama::Api& api, const std::string& ad) {
    std::string m;
    ortak::json_dize_ekle(m, ad);
    api.pencere->degerlendir("(function () { document.getElementById('is-adi').value = " + m +
                             "; document.getElementById('is-formu').requestSubmit(); return true; })()");
  }
  // Reads the state from disk, not from the page. tavro_state is a JSON document stored as a
  // string inside the data, so it is parsed a second time here. A missing key throws.
  json::object durum() {
    return ortak::json_coz(std::string(depo::yukle().at("tavro_state").as_string())).as_object();
  }
  // Keeps the order of the jobs, so comparisons also check that new jobs come after the existing
  // ones.
  static std::vector<std::string> is_adlari(const json::object& d) {
    std::vector<std::string> v;
    for (auto& i : d.at("isler").as_array()) v.emplace_back(i.at("ad").as_string());
    return v;
  }
};

// Cihazlardan gelen ve sayfanın bilmediği üyeler bir düzenleme ve kayıttan sonra yerinde kalır
TEST_P(SayfaKayit, BilinmeyenUyelerKorunur) {
  // The last three members stand for data the page has no knowledge of. They mix arrays, nested
  // objects and plain numbers, so a copy that keeps only the top level would show up in the
  // comparison.
  json::object d{{"isler", json::array{json::object{{"ad", "Flanş"}, {"adet", 2}, {"bitti", false}}}},
                 {"events", json::array{}},
                 {"inspections", json::array{json::object{{"is", "Flanş"}, {"kayit", json::object{{"sonuc", "ret"}}}}}},
                 {"downtimeLog", json::array{json::object{{"neden", "arıza"}, {"dk", 40}}}},
                 {"ayarlar", json::object{{"vardiya", 3}}}};
  depo::yaz({{"tavro_state", ortak::json_metni(d)}});
  pencerede([&](uygulama::Api& api) {
    is_ekle(api, "Şaft");
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent === 'Kaydedildi'"));
  });
  auto s = durum();
  EXPECT_EQ(is_adlari(s), (std::vector<std::string>{"Flanş", "Şaft"}));
  // Compares whole values with the document written at the start; a lost, renamed or changed inner
  // field fails under the name of its member.
  for (const char* k : {"inspections", "downtimeLog", "ayarlar"}) EXPECT_EQ(s.at(k), d.at(k)) << k;
}

// Otomatik kayıt başarısız olur; disk düzelince kapanış kaydı işi yazar
TEST_P(SayfaKayit, BasarisizKayitBekleyenKalir) {
  depo::yaz({{"tavro_state", R"({"isler": [], "events": []})"}});
  pencerede([&](uygulama::Api& api) {
    // veri dosyasının yerinde bir klasör: yazım başarısız
    fs::rename(ana(), kok / "ana.yedek");
    // Creates both levels at once: the data file's path becomes a directory with a child in it. A
    // file can neither be opened for writing there nor renamed onto it.
    fs::create_directories(ana() / "engel");
    is_ekle(api, "Kaynak dikişi");
    // The failure must be visible before the disk is repaired. Otherwise the first save could
    // happen after the repair and succeed, and no failed save would have been tested.
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent.startsWith('Kaydedilemedi')"));
    fs::remove_all(ana());
    // The directory has to be gone before this, since a file cannot be renamed onto a directory.
    // No edit follows, so the job reaches the disk only if the page still counts it as unsaved.
    fs::rename(kok / "ana.yedek", ana());
  });
  EXPECT_EQ(is_adlari(durum()), std::vector<std::string>{"Kaynak dikişi"});
}

// 32 MB'lık durumun otomatik kaydı sürerken kapanış: son düzenleme pencere kapanmadan diskte
TEST_P(SayfaKayit, KayitSurerkenKapanisBekler) {
  // 32 << 20 is 33,554,432 characters of filler. The size stretches the save long enough for the
  // 50 ms polling below to catch it in progress.
  std::string buyuk = ortak::json_metni(json::object{{"isler", json::array{}}, {"events", json::array{}}, {"arsiv", std::string(32 << 20, 'a')}});
  depo::yaz({{"tavro_state", buyuk}});
  pencerede([&](uygulama::Api& api) {
    is_ekle(api, "Son düzenleme");
    // As soon as the saving text is seen, f returns and pencerede asks for the close, so the
    // request arrives while the write is still under way.
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent === 'Kaydediliyor…'"));
  });
  // pencere kapandı: süreç burada bitse de iş diskte olmalı
  std::string dosya = test::dosya_oku(ana());
  // The raw text is searched first, without depo. The parse on the next line then shows that the
  // large document is also complete, not cut off.
  EXPECT_NE(dosya.find("Son düzenleme"), std::string::npos);
  EXPECT_EQ(is_adlari(durum()), std::vector<std::string>{"Son düzenleme"});
}

// Sunucu sayfa açıldıktan sonra (örneğin kendiliğinden açılış gecikince) açılsa da cihazların
// işlemleri Atölye ağı ekranı açılmadan alınır, uygulanır ve kaydedilir
TEST_P(SayfaKayit, KuyrukSunucuSonradanAcilsaDaAlinir) {
  // The stored hash is made from the same PIN that the login request sends below. The user list,
  // like the state, is kept as a JSON string.
  json::array kul = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1")}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş", "adet": 5, "bitti": false}], "events": []})"}, {"tavro_users", ortak::json_metni(kul)}});
  pencerede([&](uygulama::Api& api) {
    lan::ilk_port_koy(0);  // sistemin seçtiği boş port (8787'yi başka bir program dinliyor olabilir)
    auto r = api.lan_baslat(false);
    // The first port is a setting shared by the process, so it is put back right after the start
    // and before the assertion; a failed start then cannot leave 0 behind for later tests.
    lan::ilk_port_koy(lan::VARSAYILAN_PORT);
    ASSERT_EQ(r.at("ok"), true);
    auto port = static_cast<unsigned short>(*api.lan()->port());
    auto g = test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})");
    std::string jeton(json::parse(g.govde).at("token").as_string());
    // iş kimliğini sayfa yüklerken verdi (kimliksiz eski durum)
    for (const char* adim : {R"(["pr1", "produce", 2], "kimlik": "uretim-0001")", R"(["pr1", "scrap", 1], "kimlik": "fire-0001")"})
      ASSERT_EQ(test::istek(port, "POST", "/api/islem", std::string(R"({"ad": "action", "args": )") + adim + "}", {"Authorization: Bearer " + jeton}).kod, 200);
    bool uygulandi = false;
    // Waits up to about 10 seconds and looks at the disk each time, so success means the
    // operations were saved and not merely shown on the page.
    for (int i = 0; i < 200 && !uygulandi; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto is = durum().at("isler").as_array()[0].as_object();
      // The scrap is sent after the produce, so the presence of 'fire' means both were applied.
      // Testing it first also keeps at() from throwing while the job has no 'uretilen' yet.
      uygulandi = is.contains("fire") && is.at("uretilen") == 2;
    }
    EXPECT_TRUE(uygulandi) << ortak::json_metni(durum());
    api.lan()->durdur();
  });
}

// İki iş aynı adı taşır; cihazın işlemi kapanıştan hemen önce kuyruğa girer (aynı kimlikle iki kez):
// kapanış kaydı önce kuyruğu alır, işlem diskte, kimliğinin işine ve bir kez
TEST_P(SayfaKayit, KapanisKaydiYeniGelenIslemiAlir) {
  json::array kul = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1")}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş kesimi", "adet": 5, "bitti": false, "pid": "pr1"}, {"ad": "Flanş kesimi", "adet": 7, "bitti": false, "pid": "pr2"}], "events": []})"},
             {"tavro_users", ortak::json_metni(kul)}});
  pencerede([&](uygulama::Api& api) {
    ASSERT_EQ(api.lan_baslat(false).at("ok"), true);
    // ilk kuyruk alımı bitsin (sayfa açılışta da alır)
    ASSERT_TRUE(bekle(api, "!!window.tavro.kuyrukAl && (window.tavro.kuyrukAl(), true)"));
    auto port = static_cast<unsigned short>(*api.lan()->port());
    auto g = test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})");
    std::string jeton(json::parse(g.govde).at("token").as_string());
    // Both posts must get 200: a device repeating an identifier is not told of an error. f ends
    // right after them, so the closing save follows immediately.
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(test::istek(port, "POST", "/api/islem", R"({"ad": "action", "args": ["pr2", "produce", 3], "kimlik": "kapanis-0001"})", {"Authorization: Bearer " + jeton}).kod, 200);
  });
  auto isler = durum().at("isler").as_array();
  EXPECT_FALSE(isler[0].as_object().contains("uretilen")) << isler;
  // The value is 3 and not 6, because the second post carried the same identifier. The first job,
  // which shares only the name, stays untouched.
  EXPECT_EQ(isler[1].at("uretilen"), 3) << isler;
  EXPECT_EQ(durum().at("lanIslenen"), (json::array{json::object{{"id", "kapanis-0001"}, {"sonuc", "ok"}}}));
}

// Telefonun üretimi sunucuya ulaşır, yanıtı düşer; telefon aynı kimlikle yeniden dener, gerçek
// masaüstü sayfası bir kez uygular, kaydeder, telefon "işlendi" görür (aynı adlı iki işten doğrusu)
TEST_P(SayfaKayit, DusenYanittaIslemBirKezUygulanirTelefonIslendiGorur) {
  json::array kul = {json::object{{"id", "u1"}, {"name", "Ayşe Usta"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("4321")}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş kesimi", "adet": 5, "bitti": false}, {"ad": "Flanş kesimi", "adet": 7, "bitti": false}], "events": []})"},
             {"tavro_users", ortak::json_metni(kul)}});
  pencerede([&](uygulama::Api& api) {
    ASSERT_EQ(api.lan_baslat(false).at("ok"), true);
    // kimliksiz işlere sayfa kimlik verip kaydeder
    ASSERT_TRUE(bekle(api, "window.tavro.durum().isler[1].pid === 'pr2'"));
    // The script plays the phone as a separate process and gets the port, user name, PIN and job
    // id, which must match the records above. Waiting for it blocks only the worker thread, so the
    // page can go on fetching and applying operations.
    test::Surec s({"node", std::string(TAVRO_KAYNAK_DIZINI) + "/test/telefon_masaustu.mjs", std::to_string(*api.lan()->port()), "Ayşe Usta", "4321", "pr2"});
    EXPECT_EQ(s.bekle(std::chrono::seconds(90)), 0) << s.cikti();
    EXPECT_EQ(s.cikti(), "tamam\n");
    api.lan()->durdur();
  });
  auto d = durum();
  const auto& isler = d.at("isler").as_array();
  EXPECT_FALSE(isler[0].as_object().contains("uretilen")) << isler;
  EXPECT_EQ(isler[1].at("uretilen"), 1) << isler;
  // Adding a comparison adds 1 for each match, so this counts the produce events. The quantity
  // alone would not reveal a second event logged for the same tap.
  int uretim = 0;
  for (auto& e : d.at("events").as_array()) uretim += e.at("adim") == "produce";
  EXPECT_EQ(uretim, 1);
  EXPECT_EQ(d.at("lanIslenen").as_array().size(), 1u);
}

// Masaüstünün her ekranı axe-core'dan (WCAG 2 A/AA, iyi uygulama) ihlalsiz geçer; Atölye ağı
// ekranında giriş hataları ve güvenilir cihazlar da dolu
TEST_P(SayfaKayit, MasaustuEkranlariErisilebilir) {
  // Two users are needed to fill both tables on the network screen: u1 logs in correctly and
  // becomes a device, u2 sends a wrong PIN and becomes an error row.
  json::array kul = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1")}},
                     json::object{{"id", "u2"}, {"name", "Mehmet"}, {"role", "quality"}, {"pinHash", lan::pin_ozeti("2")}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş", "adet": 5, "bitti": false, "pid": "pr1"}, {"ad": "Şaft", "adet": 2, "bitti": true, "pid": "pr2"}], "events": []})"},
             {"tavro_users", ortak::json_metni(kul)}});
  std::string axe = test::dosya_oku(fs::path(TAVRO_KAYNAK_DIZINI) / "node_modules" / "axe-core" / "axe.min.js");
  pencerede([&](uygulama::Api& api) {
    lan::ilk_port_koy(0);  // sistemin seçtiği boş port (8787'yi başka bir program dinliyor olabilir)
    auto r = api.lan_baslat(false);
    lan::ilk_port_koy(lan::VARSAYILAN_PORT);
    ASSERT_EQ(r.at("ok"), true);
    auto port = static_cast<unsigned short>(*api.lan()->port());
    ASSERT_EQ(test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").kod, 200);
    ASSERT_EQ(test::istek(port, "POST", "/api/giris", R"({"id": "u2", "pin": "9"})").kod, 403);
    // The line break and semicolon after the library text end any trailing comment or open
    // statement in it, so the return is still executed.
    api.pencere->degerlendir("(function () {\n" + axe + "\n; return !!window.axe; })()");
    for (const char* ekran : {"isler", "gelen", "dosyalar", "belgeler", "bulut", "lan", "yedek"}) {
      api.pencere->degerlendir(std::string("(document.querySelector('nav button[data-ekran=") + ekran + "]').click(), true)");
      if (std::string_view(ekran) == "lan") {
        ASSERT_TRUE(bekle(api, "document.querySelectorAll('#lan-cihazlar tr').length === 1 && document.querySelectorAll('#lan-hatalar tr').length === 1"));
      }
      // Most screens have no condition of their own to wait for, so a fixed pause gives them time
      // to draw before the scan.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Each violation is reduced to its rule name and the selectors of the elements concerned, so
      // a failure message says where to look. A screen without violations gives exactly "[]".
      auto v = api.pencere->degerlendir(
          "axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'best-practice'] } }).then(function (r) {"
          " return JSON.stringify(r.violations.map(function (v) { return v.id + ': ' + v.nodes.map(function (n) { return n.target.join(' '); }).join(', '); })); })");
      EXPECT_EQ(v, "[]") << ekran;
      // Gives the screen name only when exactly one navigation button is marked as current; with
      // none or several the result is false, which does not equal the name.
      EXPECT_EQ(api.pencere->degerlendir("document.querySelectorAll('nav button[aria-current=page]').length === 1 && document.querySelector('nav button[aria-current=page]').dataset.ekran"), ekran);
      if (std::string_view(ekran) != "lan") continue;
      EXPECT_EQ(api.pencere->degerlendir("document.getElementById('lan-saldiri').textContent"), "1 kullanıcıya hatalı PIN denendi.");
      // güvenilir cihaz masaüstünden kaldırılır
      api.pencere->degerlendir("(window.confirm = function () { return true; }, document.querySelector('#lan-cihazlar button').click(), true)");
      // The removal is checked on both sides: the row must leave the page's table, and the Api's
      // own device list must be empty too.
      EXPECT_TRUE(bekle(api, "document.querySelectorAll('#lan-cihazlar tr').length === 0"));
      EXPECT_EQ(api.lan_durum().at("cihazlar").as_array().size(), 0u);
    }
    api.lan()->durdur();
  });
}

// Masaüstü sayfası da denetler: geçersiz adet, bilinmeyen adım, olmayan iş uygulanmaz ve kodlarıyla
// yayımlanır; aynı kimlik ikinci kez uygulanmaz; "Cihazlardan gelenler" okunur ve sınırlı
TEST_P(SayfaKayit, CihazIslemleriDenetlenirBirKezUygulanir) {
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş", "adet": 5, "bitti": false, "pid": "pr1"}], "events": []})"}});
  pencerede([&](uygulama::Api& api) {
    struct D { const char* args; const char* sonuc; };
    // The position in this table becomes the identifier, k0 to k10, so adding a row before the
    // valid produce would shift the k8 that is repeated below. A job name is not accepted in place
    // of its id, and a scrap without a quantity counts as 1 while an explicit 0 is refused.
    const D durumlar[] = {
        {R"(["pr1", "produce", -1000])", "adet"}, {R"(["pr1", "produce", 0.5])", "adet"}, {R"(["pr1", "produce", 1e15])", "adet"},
        {R"(["pr1", "produce", "3"])", "adet"}, {R"(["pr1", "scrap", 0])", "adet"}, {R"(["pr1", "uçur"])", "gecersiz"},
        {R"(["Flanş", "produce", 1])", "is-yok"}, {R"(["pr9", "complete"])", "is-yok"},
        {R"(["pr1", "produce", 2])", "ok"}, {R"(["pr1", "pause"])", "ok"}, {R"(["pr1", "scrap"])", "ok"},
    };
    std::string kayitlar = "[";
    int n = 0;
    for (const auto& d : durumlar) {
      kayitlar += std::string(n ? ", " : "") + R"({"ad": "action", "args": )" + d.args + R"(, "kullanici": "Ayşe", "zaman": 1700000000, "kimlik": "k)" + std::to_string(n) + "\"}";
      ++n;
    }
    // aynı kimlik yeniden: uygulanmaz
    kayitlar += R"(, {"ad": "action", "args": ["pr1", "produce", 2], "kullanici": "Ayşe", "zaman": 1700000001, "kimlik": "k8"}])";
    // Applies the operations and reads the result in a single script. lanUygula is called
    // directly, so neither a server nor a login is needed here.
    auto v = api.pencere->degerlendir("(function () { window.tavro.lanUygula(" + kayitlar + "); return JSON.stringify({ is: window.tavro.durum().isler[0], islenen: window.tavro.durum().lanIslenen, gelen: [...document.querySelectorAll('#lan-gelenler li')].map(function (l) { return l.textContent; }) }); })()");
    auto o = ortak::json_coz(std::string(v.as_string())).as_object();
    // 2 and not 4: the repeated k8 was skipped. None of the rejected quantities left a trace
    // either.
    EXPECT_EQ(o.at("is").at("uretilen"), 2) << o;
    EXPECT_EQ(o.at("is").at("fire"), 1) << o;
    EXPECT_EQ(o.at("is").at("duraklatildi"), true) << o;
    const auto& islenen = o.at("islenen").as_array();
    // Eleven entries for twelve records: refused operations are recorded with their code, while
    // the repeated k8 adds nothing. The entries keep the order of arrival, so they can be compared
    // with the table by index.
    ASSERT_EQ(islenen.size(), std::size(durumlar)) << o;
    for (std::size_t i = 0; i < islenen.size(); ++i) EXPECT_EQ(islenen[i].at("sonuc"), durumlar[i].sonuc) << durumlar[i].args;
    const auto& gelen = o.at("gelen").as_array();
    ASSERT_EQ(gelen.size(), std::size(durumlar));
    // The list shows the newest first, so row 0 is the last table entry, the scrap, and the last
    // row is the first entry with -1000.
    EXPECT_NE(std::string(gelen[0].as_string()).find("Ayşe · Flanş · fire +1"), std::string::npos) << gelen[0];
    EXPECT_NE(std::string(gelen.back().as_string()).find("uygulanmadı: adet geçersiz"), std::string::npos) << gelen.back();
    // liste sınırlı: en yeni 50 satır
    std::string cok = "[";
    // The identifiers c0 to c69 are all new, so none of the 70 is dropped as a repeat and only the
    // limit can bring the list down to 50.
    for (int i = 0; i < 70; ++i) cok += std::string(i ? ", " : "") + R"({"ad": "action", "args": ["pr1", "start"], "kullanici": "Ayşe", "zaman": 1700000100, "kimlik": "c)" + std::to_string(i) + "\"}";
    EXPECT_EQ(api.pencere->degerlendir("(window.tavro.lanUygula(" + cok + "]), document.querySelectorAll('#lan-gelenler li').length)"), 50);
  });
}

// Kullanıcının gidiş-dönüşleri: gelen paketin parçalarından çizim açma ve iş olarak alma;
// hesaba giriş, şifreli bulut yedeği, değişiklikten sonra buluttan geri yükleme; hataların görünmesi
TEST_P(SayfaKayit, GelenPaketVeBulutGeriYukleme) {
  // The service is built from this certificate authority, and the variables below give its address
  // and CA file. All of it is in place before pencerede creates the Api.
  test::TestCA ca;
  test::SahteHesap hizmet{ca};
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", hizmet.adres()};
  test::Ortam kok_ca{"TAVRO_HESAP_CA", ca.ca().string()};
  test::Ortam gelen{"KELMOR_TAVRO_GELEN", (kok / "gelen").string()};
  test::dosya_yaz(kok / "cizimler" / "gövde.pdf", "%PDF-1.4");
  json::object paket{{"proje", json::object{{"kod", "P-7"}, {"ad", "Redüktör"}}},
                     {"parcalar", json::array{json::object{{"ad", "Gövde"}, {"adet", 2}, {"cizim", (kok / "cizimler" / "gövde.pdf").string()}}}}};
  test::dosya_yaz(kok / "gelen" / "p7.tavro", ortak::json_metni(paket));
  depo::yaz({{"tavro_state", R"({"isler": [], "events": []})"}});
  // Shared ownership lets the test read what was opened after the Api inside pencerede is gone.
  auto acici = std::make_shared<test::KayitAcici>();
  // Clicks at once without waiting, so the caller first waits for elements that appear later. A
  // selector that matches nothing makes the script return false, and the failure names that
  // selector.
  auto tikla = [](uygulama::Api& api, const std::string& secici) {
    std::string m;
    ortak::json_dize_ekle(m, secici);
    ASSERT_TRUE(ortak::dogru_mu(api.pencere->degerlendir("(function () { var b = document.querySelector(" + m + "); if (!b) return false; b.click(); return true; })()"))) << secici;
  };
  // Looks for a part of the text, which would match at once if an earlier message already
  // contained it. That is why the steps that share a result field each wait for a different
  // phrase.
  auto metin_var = [&](uygulama::Api& api, const std::string& id, const std::string& parca) {
    std::string a, b;
    ortak::json_dize_ekle(a, id);
    ortak::json_dize_ekle(b, parca);
    return bekle(api, "document.getElementById(" + a + ").textContent.includes(" + b + ")");
  };
  pencerede([&](uygulama::Api& api) {
    // A real confirmation dialog would hold the page until someone answered it, so every question
    // is answered with yes.
    api.pencere->degerlendir("(window.confirm = function () { return true; }, true)");
    // gelen paket: parçanın çizimi açılır, parçalar iş olur, paket arşive gider
    tikla(api, "nav button[data-ekran=gelen]");
    ASSERT_TRUE(bekle(api, "!!document.querySelector('#gelen-listesi button')"));
    tikla(api, "#gelen-listesi button");
    ASSERT_TRUE(bekle(api, "!!document.querySelector('#gelen-parcalar button.cizim-ac')"));
    tikla(api, "#gelen-parcalar button.cizim-ac");
    ASSERT_TRUE(metin_var(api, "gelen-sonuc", "Çizim açıldı"));
    tikla(api, "#gelen-aktar");
    ASSERT_TRUE(metin_var(api, "gelen-sonuc", "paket arşivlendi")) << api.pencere->degerlendir("document.getElementById('gelen-sonuc').textContent");
    // bulut: giriş, yedek
    tikla(api, "nav button[data-ekran=bulut]");
    ASSERT_TRUE(bekle(api, "!document.getElementById('hesap-giris').hidden"));
    api.pencere->degerlendir(std::string("(function () { document.getElementById('hesap-eposta').value = '") + test::SahteHesap::EPOSTA +
                             "'; document.getElementById('hesap-parola').value = '" + test::SahteHesap::PAROLA +
                             "'; document.getElementById('hesap-formu').requestSubmit(); return true; })()");
    ASSERT_TRUE(metin_var(api, "hesap-kim", "usta@atolye.com.tr"));
    api.pencere->degerlendir("document.getElementById('bulut-parola').value = 'yedek parolası'");
    tikla(api, "#bulut-yedekle");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "Yedeklendi"));
    // değişiklikten sonra buluttan geri yükleme
    is_ekle(api, "Sonradan");
    // The extra job must be saved before the restore, so that the restore has a real change on
    // disk to undo.
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent === 'Kaydedildi'"));
    ASSERT_TRUE(bekle(api, "!!document.querySelector('#bulut-listesi button')"));
    tikla(api, "#bulut-listesi button");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "Bulut yedeği geri yüklendi."));
    // yanlış parola söylenir
    api.pencere->degerlendir("document.getElementById('bulut-parola').value = 'yanlış'");
    tikla(api, "#bulut-listesi button");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "Parola yanlış"));
    // hizmet hatası gösterilir
    hizmet.ham_araya_gir([](const test::SahteHesap::Istek& i) -> std::optional<std::pair<int, std::string>> {
      if (i.yol == "/api/yedek/liste") return std::make_pair(500, std::string(R"({"ok": false, "hata": "Bakımdayız"})"));
      return std::nullopt;
    });
    tikla(api, "#bulut-liste");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "listelenemedi: Bakımdayız"));
  }, acici);
  ASSERT_EQ(acici->acilanlar.size(), 1u);
  EXPECT_EQ(acici->acilanlar[0], "dosya " + uygulama::dosya_adresi((kok / "cizimler" / "gövde.pdf").string()));
  EXPECT_TRUE(fs::exists(kok / "gelen" / "aktarilan" / "p7.tavro"));
  // The backup was taken after the package import and before "Sonradan" was added, so the restore
  // keeps the imported job and drops the later one.
  EXPECT_EQ(is_adlari(durum()), std::vector<std::string>{"P-7 · Gövde"});
}

// The values are passed to arac_takimi_yukle and also serve as the suffix of the test names, so a
// new one must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ArkaUclar, SayfaKayit, ::testing::Values("gtk", "tarayici"),
                         [](const auto& b) { return std::string(b.param); });

}  // namespace
