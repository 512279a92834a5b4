/*
 * Tests cloud backup, account login and the request layer against a fake account service reached
 * over real TLS. The fixture points the data folder, the server address and the certificate
 * authority at test values through environment variables, so the client code runs as it does in
 * the program. Tests then compare the returned JSON, the requests the service recorded, the files
 * on disk and the log. Handlers set with araya_gir or ham_araya_gir replace the service's own
 * answers where a test needs a particular reply.
 */
#include <gtest/gtest.h>

#include "bulut/bulut.hpp"
#include "ortak/base64.hpp"
#include "ortak/ozet.hpp"
#include "sahte_hesap.hpp"
#include "uygulama/api.hpp"
#include "hesap/hesap.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Member order matters: the data folder setting uses kok, the service needs the certificate
// authority, and the server address comes from the running service. Reordering the members would
// read objects that are not yet constructed.
class Bulut : public ::testing::Test {
 protected:
  static inline test::TestCA* ca = nullptr;
  // One certificate authority serves the whole suite. It is created before the first fixture
  // object, whose member initialisers dereference ca.
  static void SetUpTestSuite() { ca = new test::TestCA(); }
  static void TearDownTestSuite() { delete ca; }
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::SahteHesap hizmet{*ca};
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", hizmet.adres()};
  test::Ortam kok_ca{"TAVRO_HESAP_CA", ca->ca().string()};
  bulut::HesapIstemcisi h;  // programın kendi bağlantısı, sahte hizmete yönlendirilmiş
  // Each test starts logged in; those that need another state remove or overwrite this record.
  void SetUp() override { hesap::kaydet({{"eposta", "usta@atolye.com.tr"}, {"oturum", "gizli-jeton"}}); }
  // Gives the request paths in the order in which the service recorded them, so tests can compare
  // whole sequences.
  std::vector<std::string> yollar() {
    std::vector<std::string> v;
    for (auto& i : hizmet.istekler()) v.push_back(i.yol);
    return v;
  }
};

TEST_F(Bulut, ParcaSinirlariVeKimlikUyeleriSonda) {
  // The sizes sit on either side of the part limit: 1048576 bytes fit in one part, and one byte
  // more needs a second.
  for (std::size_t boyut : {std::size_t(1048576), std::size_t(1048577)}) {
    std::string veri = ortak::rastgele_bayt(boyut);
    auto r = bulut::yukle(h, veri, "açıklama");
    ASSERT_EQ(r.at("ok"), true) << r;
    EXPECT_EQ(r.at("boyut"), static_cast<std::int64_t>(boyut));
    std::string id(r.at("id").as_string());
    EXPECT_EQ(hizmet.yedek(id), veri);
  }
  auto ist = hizmet.istekler();
  // The one-part upload makes three requests (start, part, finish) and the two-part upload makes
  // four, so index 3 is the start of the second upload.
  ASSERT_EQ(ist.size(), 3u + 4u);
  const auto& baslat = ist[3].govde;
  std::vector<std::string> anahtarlar;
  for (auto& e : baslat) anahtarlar.emplace_back(e.key());
  // The key order is checked too: the session and device fields come after the request's own
  // fields.
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"boyut", "parca_sayisi", "ozet", "aciklama", "oturum", "cihaz_id"}));
  EXPECT_EQ(baslat.at("parca_sayisi"), 2);
  EXPECT_EQ(baslat.at("oturum"), "gizli-jeton");
  EXPECT_EQ(baslat.at("cihaz_id"), json::value(hesap::cihaz_kimligi()));
  EXPECT_EQ(ist[0].govde.at("parca_sayisi"), 1);
  EXPECT_EQ(yollar(), (std::vector<std::string>{"/api/yedek/baslat", "/api/yedek/parca", "/api/yedek/bitir", "/api/yedek/baslat",
                                               "/api/yedek/parca", "/api/yedek/parca", "/api/yedek/bitir"}));
  // cihaz kimliği bir kez üretilir ve yalnız sahibi okuyabilir
  EXPECT_EQ((fs::status(kok / "veri" / "hesap.json").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}

// A part gets three attempts. After two failures the third succeeds and the upload finishes; after
// three failures the upload stops, and no finish request is sent.
TEST_F(Bulut, ParcaDenemeleri) {
  struct D { int basarisiz; bool tamam; };
  for (auto [basarisiz, tamam] : {D{2, true}, D{3, false}}) {
    int kalan = basarisiz;
    hizmet.araya_gir([&](const test::SahteHesap::Istek& i) -> std::optional<json::object> {
      if (i.yol == "/api/yedek/parca" && kalan > 0) {
        // The counter drops before the message is built, so the last of three failures reads
        // "geçici hata 0", which is the text expected below.
        --kalan;
        return json::object{{"ok", false}, {"hata", "geçici hata " + std::to_string(kalan)}};
      }
      return std::nullopt;
    });
    std::size_t once = hizmet.istekler().size();
    auto r = bulut::yukle(h, "küçük yedek");
    auto y = yollar();
    // The service keeps its records across both rounds, so the requests of earlier rounds are cut
    // off first.
    y.erase(y.begin(), y.begin() + static_cast<long>(once));
    if (tamam) {
      EXPECT_EQ(r.at("ok"), true);
      EXPECT_EQ(y, (std::vector<std::string>{"/api/yedek/baslat", "/api/yedek/parca", "/api/yedek/parca", "/api/yedek/parca", "/api/yedek/bitir"}));
    } else {
      EXPECT_EQ(r, (json::object{{"ok", false}, {"hata", "geçici hata 0"}}));
      EXPECT_EQ(y, (std::vector<std::string>{"/api/yedek/baslat", "/api/yedek/parca", "/api/yedek/parca", "/api/yedek/parca"}));
    }
  }
}

TEST_F(Bulut, HesapYoksaIstekYapilmaz) {
  const json::object yok{{"ok", false}, {"hata", "Bulut yedek için programa Kelmor hesabınızla (e-posta + şifre) giriş yapın"}, {"hesap_yok", true}};
  // Covers both ways of being logged out: no record at all, and a record whose session is empty.
  for (bool kayit_var : {false, true}) {
    fs::remove(kok / "veri" / "hesap.json");
    if (kayit_var) hesap::kaydet({{"oturum", ""}});
    EXPECT_EQ(bulut::yukle(h, "x"), yok);
    EXPECT_EQ(bulut::liste(h), yok);
    EXPECT_EQ(bulut::indir(h, "y1"), yok);
    EXPECT_EQ(bulut::sil(h, "y1"), yok);
    uygulama::Api api;
    EXPECT_EQ(api.bulut_yedekle("eA==", ""), yok);
  }
  // The record still has an empty session here, yet the answer concerns the empty backup, so that
  // check comes before the account check.
  EXPECT_EQ(bulut::yukle(h, ""), (json::object{{"ok", false}, {"hata", "Boş yedek"}}));
  // None of the calls above may have reached the service, which shows that the refusals are made
  // locally.
  EXPECT_TRUE(hizmet.istekler().empty());
}

TEST_F(Bulut, IndirmeOzetVeParcaSayisi) {
  std::string veri = "iki parçalı değil";
  // An empty optional leaves the field out of the reply, which is a different case from sending an
  // empty string.
  struct D { std::optional<int> parca; std::optional<std::string> ozet; const char* sonuc; };
  const std::vector<D> durumlar = {
      {std::nullopt, std::nullopt, "ok"},
      {1, std::string(""), "ok"},
      {1, ortak::sha256_hex(veri), "ok"},
      {1, [&] { std::string s = ortak::sha256_hex(veri); for (auto& c : s) c = static_cast<char>(std::toupper(c)); return s; }(), "bozuk"},
      {1, ortak::sha256_hex("başka"), "bozuk"},
  };
  for (const auto& d : durumlar) {
    hizmet.araya_gir([&](const test::SahteHesap::Istek& i) -> std::optional<json::object> {
      json::object r{{"ok", true}, {"veri", ortak::b64_kodla(veri)}};
      // Fields are added just for the rows that set them, so the first row tests a reply with
      // neither part count nor digest. The table expects a missing or empty digest to be accepted,
      // and an uppercase one to be refused although it has the same value.
      if (d.parca) r["parca_sayisi"] = *d.parca;
      if (d.ozet) r["ozet"] = *d.ozet;
      return r;
    });
    auto r = bulut::indir(h, "y9");
    if (std::string(d.sonuc) == "ok") EXPECT_EQ(r, (json::object{{"ok", true}, {"veri", veri}}));
    else EXPECT_EQ(r, (json::object{{"ok", false}, {"hata", "İndirilen yedek bozuk (özet uyuşmuyor)"}}));
  }
  // parça sayısı yoksa tek parça okunur
  auto y = yollar();
  // Five rows with one part each make five download requests; a repeated or extra part request
  // would change the count.
  EXPECT_EQ(std::count(y.begin(), y.end(), "/api/yedek/indir"), 5);
}

TEST_F(Bulut, KopruKomutlari) {
  test::GunlukYakala g;
  uygulama::Api api;
  std::string aciklama;
  // The letter takes two bytes in UTF-8, so 250 of them make 500 bytes. The expected cut at 400
  // bytes keeps 200 whole letters.
  for (int i = 0; i < 250; ++i) aciklama += "ş";
  auto r = api.bulut_yedekle(json::value(ortak::b64_kodla("yedek")), json::value(aciklama));
  ASSERT_EQ(r.at("ok"), true) << r;
  EXPECT_EQ(hizmet.istekler()[0].govde.at("aciklama"), json::value(aciklama.substr(0, 400)));
  auto id = r.at("id");
  EXPECT_EQ(api.bulut_indir(id), (json::object{{"ok", true}, {"b64", ortak::b64_kodla("yedek")}}));
  // The size 5 is the byte length of "yedek" after base64 decoding, not the length of the encoded
  // text.
  EXPECT_EQ(api.bulut_liste(), (json::object{{"ok", true}, {"liste", json::array{json::object{{"id", id}, {"boyut", 5}}}}}));
  EXPECT_EQ(api.cagir("bulut_sil", {json::value(42)}), json::parse(R"({"ok": true})"));
  // The page may pass the id as a number; it must reach the service as the text "42".
  EXPECT_EQ(hizmet.istekler().back().govde.at("id"), "42");
  // Checked before the deliberate failure below, so the successful commands are shown to log
  // nothing.
  EXPECT_TRUE(g.ozet().empty());
  // varsayılan açıklama boş metin
  api.cagir("bulut_yedekle", {json::value(ortak::b64_kodla("a"))});
  auto ist = hizmet.istekler();
  // A one-part upload ends with start, part and finish, so the third request from the end is the
  // start that carries the description.
  EXPECT_EQ(ist[ist.size() - 3].govde.at("aciklama"), "");
  // The trailing newline makes the base64 text invalid; the command must answer with ok false and
  // log one error.
  auto k = api.bulut_yedekle("eA==\n", "");
  EXPECT_EQ(k.at("ok"), false);
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR Bulut yedeği yüklenemedi"});
  // oturum jetonu günlüğe sızmaz
  for (auto& [l, m] : g.kayitlar()) EXPECT_EQ(m.find("gizli-jeton"), std::string::npos);
}

TEST_F(Bulut, CokParcaliGidisDonus) {
  // Five full parts and a remainder of 17 bytes make six parts, hence six upload and six download
  // requests below.
  std::string veri = ortak::rastgele_bayt(5 * 1048576 + 17);
  auto r = bulut::yukle(h, veri);
  ASSERT_EQ(r.at("ok"), true);
  auto d = bulut::indir(h, std::string(r.at("id").as_string()));
  ASSERT_EQ(d.at("ok"), true);
  // Comparing inside EXPECT_TRUE keeps a failure from printing more than five megabytes of random
  // bytes.
  EXPECT_TRUE(d.at("veri").as_string() == veri);
  auto y = yollar();
  EXPECT_EQ(std::count(y.begin(), y.end(), "/api/yedek/parca"), 6);
  EXPECT_EQ(std::count(y.begin(), y.end(), "/api/yedek/indir"), 6);
}

// Hizmetin yanıtı yalnız 2xx durumla ve mantıksal "ok" ile geçer; başarısızlıkta hizmetin kendi iletisi
TEST_F(Bulut, HesapYanitKurallari) {
  // Each row pairs a raw HTTP status and body with the object expected from the request. The rows
  // include a redirect carrying ok true, an ok that is a string instead of a boolean, and an empty
  // error message that must be passed on unchanged.
  struct D { int durum; std::string govde; json::object beklenen; };
  const std::vector<D> durumlar = {
      {500, R"({"mesaj": "iç hata"})", {{"ok", false}, {"hata", "Hesap sunucusu isteği yerine getiremedi (HTTP 500)"}}},
      {503, R"({"ok": false, "hata": "Bakımdayız"})", {{"ok", false}, {"hata", "Bakımdayız"}}},
      {302, R"({"ok": true})", {{"ok", false}, {"hata", "Hesap sunucusu isteği yerine getiremedi (HTTP 302)"}}},
      {200, R"({"mesaj": "ok yok"})", {{"ok", false}, {"hata", "Hesap sunucusunun yanıtı okunamadı (HTTP 200)"}}},
      {200, "<html>vekil sunucu</html>", {{"ok", false}, {"hata", "Hesap sunucusunun yanıtı okunamadı (HTTP 200)"}}},
      {200, R"({"ok": "true"})", {{"ok", false}, {"hata", "Hesap sunucusunun yanıtı okunamadı (HTTP 200)"}}},
      {200, R"({"ok": false, "hata": ""})", {{"ok", false}, {"hata", ""}}},
      {201, R"({"ok": true, "surum": "2.0"})", {{"ok", true}, {"surum", "2.0"}}},
  };
  for (const auto& d : durumlar) {
    // The raw hook sets status and body directly, which allows replies that are not JSON at all.
    hizmet.ham_araya_gir([&](const test::SahteHesap::Istek&) { return std::make_optional(std::make_pair(d.durum, d.govde)); });
    EXPECT_EQ(hesap::_istek("/api/surum", {}), d.beklenen) << d.durum << " " << d.govde;
  }
  // sayfaya giden bulut yanıtları da hep "ok" taşır
  hizmet.ham_araya_gir([](const test::SahteHesap::Istek&) { return std::make_optional(std::make_pair(500, std::string(R"({"mesaj": "x"})"))); });
  uygulama::Api api;
  EXPECT_EQ(api.bulut_liste().at("ok"), false);
}

// Hizmetin yanıt gövdesi sınırlı: sınırı aşan yanıt belleğe alınmaz, açık bir hatayla biter.
TEST_F(Bulut, HesapYanitiBoyutSinirli) {
  // The filler alone is as long as the limit, so the JSON around it pushes the body past it.
  const std::string buyuk = R"({"ok": true, "x": ")" + std::string(hesap::YANIT_SINIRI, 'a') + R"("})";
  hizmet.ham_araya_gir([&](const test::SahteHesap::Istek&) { return std::make_optional(std::make_pair(200, buyuk)); });
  try {
    hesap::_istek("/api/yedek/liste", {});
    // Without this line the test would pass silently if no exception were thrown.
    ADD_FAILURE() << "sınır aşıldı ama hata yok";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Hesap sunucusunun yanıtı çok büyük (16 MB sınırı)");
  }
  // küçük yanıt yine alınır
  hizmet.ham_araya_gir([](const test::SahteHesap::Istek&) { return std::make_optional(std::make_pair(200, std::string(R"({"ok": true})"))); });
  EXPECT_EQ(hesap::_istek("/api/yedek/liste", {}), (json::object{{"ok", true}}));
}

// Kayıttaki oturum yalnız boş olmayan bir metinse giriş yapılmış sayılır
TEST_F(Bulut, OturumYalnizBosOlmayanMetin) {
  // None of these values is a non-empty string: a number, a boolean, an empty string, null, and an
  // array that merely contains a string. Each must count as logged out both for the cloud commands
  // and for the account status.
  for (json::value o : {json::value(5), json::value(true), json::value(""), json::value(nullptr), json::value(json::array{"x"})}) {
    hesap::kaydet({{"oturum", o}});
    EXPECT_EQ(bulut::liste(h).at("hesap_yok"), true) << o;
    EXPECT_EQ(hesap::durum().at("giris"), false) << o;
  }
  EXPECT_TRUE(hizmet.istekler().empty());
}

// Giriş, yedekleme, indirme ve çıkış sayfanın yöntemleriyle, gerçek TLS üzerinden
TEST_F(Bulut, GirisYedekIndirCikis) {
  // Removes the record written by SetUp, so the test begins logged out.
  fs::remove(kok / "veri" / "hesap.json");
  test::GunlukYakala g;
  uygulama::Api api;
  EXPECT_EQ(api.hesap_durum(), json::parse(R"({"ok": true, "giris": false, "eposta": null})"));
  EXPECT_EQ(api.bulut_liste().at("hesap_yok"), true);
  // yanlış parola: hizmetin iletisi, kayıt yazılmaz
  EXPECT_EQ(api.hesap_giris(test::SahteHesap::EPOSTA, "yanlış"), (json::object{{"ok", false}, {"hata", "E-posta ya da şifre yanlış"}}));
  // A refused login must not leave a record behind, or the next start could take the user for
  // logged in.
  EXPECT_FALSE(fs::exists(kok / "veri" / "hesap.json"));
  EXPECT_EQ(api.hesap_giris("", "x"), (json::object{{"ok", false}, {"hata", "E-posta ve şifre gerekli"}}));
  // doğru parola
  auto r = api.cagir("hesap_giris", {json::value(test::SahteHesap::EPOSTA), json::value(test::SahteHesap::PAROLA)});
  EXPECT_EQ(r, (json::object{{"ok", true}, {"eposta", test::SahteHesap::EPOSTA}}));
  EXPECT_EQ(api.hesap_durum(), (json::object{{"ok", true}, {"giris", true}, {"eposta", test::SahteHesap::EPOSTA}}));
  std::string kayit = test::dosya_oku(kok / "veri" / "hesap.json");
  // The stored record may hold the session but not the password.
  EXPECT_EQ(kayit.find(test::SahteHesap::PAROLA), std::string::npos);
  EXPECT_EQ((fs::status(kok / "veri" / "hesap.json").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  auto giris_istegi = hizmet.istekler().back().govde;
  EXPECT_EQ(giris_istegi.at("cihaz_id"), json::value(hesap::cihaz_kimligi()));
  // The token is kept here because logout removes the record, and the checks afterwards still need
  // it.
  std::string jeton = *hesap::oturum();
  EXPECT_TRUE(hizmet.oturum_gecerli(jeton));
  // yedek, liste, indirme
  std::string yedek = ortak::rastgele_bayt(1048576 + 5);
  auto y = api.bulut_yedekle(json::value(ortak::b64_kodla(yedek)), "atölye");
  ASSERT_EQ(y.at("ok"), true) << y;
  EXPECT_EQ(api.bulut_liste().at("liste").as_array().size(), 1u);
  EXPECT_EQ(api.bulut_indir(y.at("id")), (json::object{{"ok", true}, {"b64", ortak::b64_kodla(yedek)}}));
  // çıkış: hizmete bildirilir, kayıt gider, bulut yeniden hesap ister
  EXPECT_EQ(api.hesap_cikis(), (json::object{{"ok", true}}));
  EXPECT_EQ(hizmet.istekler().back().yol, "/api/cikis");
  // Logout has to end the session on the service as well as delete the local file.
  EXPECT_FALSE(hizmet.oturum_gecerli(jeton));
  EXPECT_FALSE(fs::exists(kok / "veri" / "hesap.json"));
  EXPECT_EQ(api.bulut_liste().at("hesap_yok"), true);
  // parola ve jeton günlüğe girmez
  for (auto& [l, m] : g.kayitlar()) {
    EXPECT_EQ(m.find(test::SahteHesap::PAROLA), std::string::npos) << m;
    EXPECT_EQ(m.find(jeton), std::string::npos) << m;
  }
}

// Runs without the fixture, because no service is wanted: the address points at a local port where
// nothing is expected to listen.
TEST(HesapIstemcisi, UlasilamayanSunucuHataFirlatir) {
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", kok.yol.string()};
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", "https://127.0.0.1:1"};
  try {
    hesap::_istek("/api/surum", {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // Just the prefix is compared, since the rest is curl's own wording and can differ between
    // builds.
    EXPECT_TRUE(std::string(e.what()).starts_with("Hesap sunucusuna ulaşılamadı: ")) << e.what();
  }
}

TEST_F(Bulut, GuvenilmeyenSertifikaReddedilir) {
  // Takes away the fixture's certificate authority setting, so the service's certificate no longer
  // leads to a known root.
  test::Ortam ca_yok{"TAVRO_HESAP_CA", std::nullopt};
  EXPECT_THROW(hesap::_istek("/api/surum", {}), std::runtime_error);
  // The TLS handshake fails before any HTTP request is sent, so the service must have recorded
  // nothing.
  EXPECT_TRUE(hizmet.istekler().empty());
}

// Runs the built program as a separate process and checks its exit code and exact output. A row
// without a reply lets the fake service answer by itself, and a reply without a version leaves the
// space after "AG OK" in place.
TEST_F(Bulut, AgTesti) {
  struct D { std::optional<json::object> yanit; int kod; std::string satir; };
  const std::vector<D> durumlar = {
      {std::nullopt, 0, "AG OK 9.9.9\n"},
      {json::object{{"ok", true}}, 0, "AG OK \n"},
      {json::object{{"ok", false}, {"hata", "bakımda"}, {"surum", "1.0"}}, 1, "AG HATA: bakımda 1.0\n"},
  };
  for (const auto& d : durumlar) {
    hizmet.araya_gir([&](const test::SahteHesap::Istek&) { return d.yanit; });
    // Both options are passed on purpose: main looks at --ag-test before --test, so the network
    // result must be the one printed.
    test::Surec s({std::string(TAVRO_BIN_DIZINI) + "/tavro", "--ag-test", "--test"},
                  {{"TAVRO_HESAP_SUNUCU", hizmet.adres()}, {"TAVRO_HESAP_CA", ca->ca().string()}, {"TAVRO_VERI", kok.yol.string()}});
    EXPECT_EQ(s.bekle(), d.kod);
    EXPECT_EQ(s.cikti(), d.satir);
  }
}

}  // namespace
