/*
 * Exercises the LAN server mostly through real loopback sockets: routes, headers, files, logins,
 * strict parsing, kept-open connections, port choice and error handling. Most tests use the Http
 * fixture, which starts a server on a temporary page folder and logs in once; the rest build their
 * own LanSunucu, or an HttpSunucu with a stub responder when only the connection layer matters.
 * Server state carries over between requests within a test, so login failures add up and kuyruk_al
 * empties the queue it reports. That makes the order of requests part of many tests.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "http/sunucu.hpp"
#include "isleyici.hpp"
#include "lan/lan.hpp"
#include "lan_yardimci.hpp"
#include "ortak/json.hpp"
#include "ortak/saat.hpp"
#include "ag.hpp"
#include "ortak/sistem.hpp"
#include "yardimci.hpp"
#include "yerel.hpp"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::istek;

// Gives each test its own folder, server, port and session. kok is declared before s, so the
// server is destroyed first and the folder it reads from is removed afterwards.
class Http : public ::testing::Test {
 protected:
  test::GeciciKlasor kok;
  fs::path sayfa = kok / "arayuz";
  std::unique_ptr<lan::LanSunucu> s;
  unsigned short port = 0;
  std::string jeton, cihaz;

  void SetUp() override {
    test::dosya_yaz(sayfa / "index.html", "<!doctype html><html><head><title>t</title></head><body>ç</body></html>");
    test::dosya_yaz(sayfa / "assets" / "app.js", "console.log(1)");
    test::dosya_yaz(sayfa / "modul.wasm", "\0asm");
    test::dosya_yaz(sayfa / "veri.xyz", "?");
    test::dosya_yaz(sayfa / "a b.txt", "boşluk");
    // A folder whose name looks like a file: it has an extension, so it takes the file route and
    // must end in 404.
    fs::create_directories(sayfa / "klasor.js");
    // Lies next to the page folder, not in it. No response may ever contain this text.
    test::dosya_yaz(kok / "gizli.txt", "sır");
    // The name begins with the page folder's own name, so a check that only compared path text as
    // a prefix would let it through.
    test::dosya_yaz(kok / "arayuz-yedek" / "x.txt", "komşu");
    // Wine CreateSymbolicLinkW bağlarını izleyemez: bağlı fikstür yalnız POSIX'te
    if (ortak::SISTEM != ortak::Sistem::windows) {
      // Links to the parent of the page folder, so everything outside becomes reachable by a path
      // that looks internal.
      fs::create_directory_symlink(kok.yol, sayfa / "dis");
      fs::create_symlink(kok / "gizli.txt", sayfa / "bag.txt");
      fs::create_symlink(sayfa / "bag.txt", sayfa / "bagin-bagi.txt");
      fs::create_symlink(sayfa / "assets" / "app.js", sayfa / "ic.js");
      // dışarıdaki bir klasörden sayfaya geri dönen bağ
      fs::create_directories(kok / "disari");
      fs::create_symlink(sayfa / "assets" / "app.js", kok / "disari" / "geri.js");
      fs::create_directory_symlink(kok / "disari", sayfa / "disari");
    }
    json::array k = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1234")}}};
    // The state starts as version 1 with two events, few enough that the snapshot isn't trimmed;
    // later tests compare against exactly this content.
    s = std::make_unique<lan::LanSunucu>(sayfa, std::string(R"({"events": [1, 2]})"), ortak::json_metni(k));
    port = static_cast<unsigned short>(s->baslat(0, "127.0.0.1"));
    // One successful login supplies both the session token and the device token that the delay
    // test uses.
    auto g = istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1234"})");
    jeton = std::string(json::parse(g.govde).at("token").as_string());
    cihaz = std::string(json::parse(g.govde).at("cihaz").as_string());
  }
  std::string yetki() const { return "Authorization: Bearer " + jeton; }
};

// Runs the rows in order against one server. Of all the rows only one is a valid operation with a
// session, which is why the queue holds exactly one entry afterwards.
TEST_F(Http, YolTablosu) {
  // An empty govde_beklenen means the body isn't compared, as for the compressed state.
  struct D { std::string yontem, yol, govde; bool jetonlu; int kod; std::string govde_beklenen; };
  const std::vector<D> durumlar = {
      {"GET", "/api/kullanicilar", "", false, 200, R"({"ok": true, "liste": [{"id": "u1", "ad": "Ayşe", "rol": "operator"}]})"},
      {"GET", "/api/durum", "", false, 401, R"({"ok": false})"},
      {"GET", "/api/durum", "", true, 200, ""},
      {"POST", "/api/giris", R"({"id": "u1", "pin": "0000"})", false, 403, R"({"ok": false, "hata": "pin"})"},
      {"POST", "/api/islem", R"({"ad": "action", "args": ["P-1", "produce"]})", false, 401, R"({"ok": false})"},
      {"POST", "/api/islem", R"({"ad": "action", "args": ["P-1", "produce"]})", true, 200, R"({"ok": true})"},
      {"POST", "/api/islem", R"({"ad": "action", "args": ["P-1", "uc"]})", true, 400, R"({"ok": false, "hata": "adim"})"},
      {"POST", "/api/islem", R"({"ad": "action", "args": ["P-1", "produce", 0.5]})", true, 400, R"({"ok": false, "hata": "adet"})"},
      {"POST", "/api/islem", R"({"ad": "action", "args": ["P-1", "produce"], "kimlik": 12345678})", true, 400, R"({"ok": false, "hata": "kimlik"})"},
      {"POST", "/api/islem", R"({"ad": "sil", "args": ["P-1", "produce"]})", true, 400, R"({"ok": false, "hata": "tur"})"},
      {"POST", "/api/yok", "{}", false, 401, R"({"ok": false})"},
      {"POST", "/api/yok", "{}", true, 404, R"({"ok": false})"},
      {"POST", "/api/islem", "[1, 2]", true, 400, R"({"ok": false, "hata": "tur"})"},
  };
  for (const auto& d : durumlar) {
    auto y = istek(port, d.yontem, d.yol, d.govde, d.jetonlu ? std::vector<std::string>{yetki()} : std::vector<std::string>{});
    EXPECT_EQ(y.kod, d.kod) << d.yontem << " " << d.yol;
    if (!d.govde_beklenen.empty()) {
      EXPECT_EQ(y.govde, d.govde_beklenen) << d.yol;
    }
  }
  // The scheme is matched exactly: lower case "bearer" or a second space before a valid token
  // counts as no token.
  EXPECT_EQ(istek(port, "GET", "/api/durum", "", {"Authorization: bearer " + jeton}).kod, 401);
  EXPECT_EQ(istek(port, "GET", "/api/durum", "", {"Authorization: Bearer  " + jeton}).kod, 401);
  auto q = s->kuyruk_al();
  ASSERT_EQ(q.size(), 1u);
  // The request body carries no user name, so this one can only come from the session behind the
  // token.
  EXPECT_EQ(q[0].at("kullanici"), "Ayşe");
  // çıkış: jeton artık geçmez
  EXPECT_EQ(istek(port, "POST", "/api/cikis", "", {yetki()}).govde, R"({"ok": true})");
  EXPECT_EQ(istek(port, "GET", "/api/durum", "", {yetki()}).kod, 401);
}

// Yanıtı kaybolan işlemin yeniden denemesi aynı başarıyı alır ve kuyruğa ikinci kez girmez;
// dolu kuyruğun kendi kodu ve durumu var.
TEST_F(Http, IslemKimligiVeDoluKuyruk) {
  // The same body is sent five times below. Its kimlik is what makes the server recognise the
  // repeats, and the reply follows the operation through its states.
  const std::string govde = R"({"ad": "action", "args": ["is-7", "produce", 1], "kimlik": "6f1c2a9e-1111-4e7a-9c5b-1d2e3f4a5b6c"})";
  // yeni kimlik {"ok": true}; tekrarı da başarı, akıbetiyle
  EXPECT_EQ(istek(port, "POST", "/api/islem", govde, {yetki()}).govde, R"({"ok": true})");
  EXPECT_EQ(istek(port, "POST", "/api/islem", govde, {yetki()}).govde, R"({"ok": true, "tekrar": true, "durum": "bekliyor"})");
  // Taking the queue is what turns the reported state from "bekliyor" into "alindi"; the single
  // entry shows that the repeat wasn't queued.
  auto q = s->kuyruk_al();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].at("kimlik"), "6f1c2a9e-1111-4e7a-9c5b-1d2e3f4a5b6c");
  EXPECT_EQ(istek(port, "POST", "/api/islem", govde, {yetki()}).govde, R"({"ok": true, "tekrar": true, "durum": "alindi"})");
  // Reports the outcome under the same id. From here on a repeat answers "ret" with the reason,
  // yet still as ok with status 200, since delivery itself succeeded.
  s->sonuclari_isle(json::parse(R"([{"id": "6f1c2a9e-1111-4e7a-9c5b-1d2e3f4a5b6c", "sonuc": "is-yok"}])"));
  EXPECT_EQ(istek(port, "POST", "/api/islem", govde, {yetki()}).govde, R"({"ok": true, "tekrar": true, "durum": "ret", "hata": "is-yok"})");
  // These carry no kimlik, so each one is a new entry and together they use up the user's whole
  // share of the queue.
  for (std::size_t i = 0; i < lan::KUYRUK_KULLANICI_PAYI; ++i)
    ASSERT_EQ(istek(port, "POST", "/api/islem", R"({"ad": "action", "args": ["is-7", "start"]})", {yetki()}).kod, 200);
  // The refused id must not be remembered: once the queue has been emptied, the same id is sent
  // again below and has to be accepted and queued as new.
  auto dolu = istek(port, "POST", "/api/islem", R"({"ad": "action", "args": ["is-7", "start"], "kimlik": "yeni-kimlik-1"})", {yetki()});
  EXPECT_EQ(dolu.kod, 503);
  EXPECT_EQ(dolu.govde, R"({"ok": false, "hata": "kuyruk_dolu"})");
  EXPECT_EQ(dolu.baslik("Retry-After"), "5");
  EXPECT_EQ(istek(port, "POST", "/api/islem", govde, {yetki()}).kod, 200);  // önceki kimliğin tekrarı
  EXPECT_EQ(s->kuyruk_al().size(), lan::KUYRUK_KULLANICI_PAYI);
  EXPECT_EQ(istek(port, "POST", "/api/islem", R"({"ad": "action", "args": ["is-7", "start"], "kimlik": "yeni-kimlik-1"})", {yetki()}).kod, 200);
  EXPECT_EQ(s->kuyruk_al().size(), 1u);
}

// Hesap gecikmesi 429 ve Retry-After ile söylenir; güvenilir cihaz jetonu muaftır
TEST_F(Http, GirisGecikmesiVeGuvenilirCihaz) {
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "0000"})", {}, "127.0.0." + std::to_string(20 + i)).kod, 403);
  // The PIN is right and the address is fresh, so the 429 can come only from the account's three
  // failures.
  auto y = istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1234"})", {}, "127.0.0.30");
  EXPECT_EQ(y.kod, 429);
  EXPECT_EQ(y.govde, R"({"ok": false, "hata": "gecikme", "bekle": 30})");
  EXPECT_EQ(y.baslik("Retry-After"), "30");
  // Same account and same PIN during the same delay; only the device token makes the difference.
  auto g = istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1234", "cihaz": ")" + cihaz + "\"}");
  EXPECT_EQ(g.kod, 200);
  auto o = json::parse(g.govde).as_object();
  // Collects the keys in the order they arrive, so the comparison fixes their order as well as
  // their names.
  std::vector<std::string> anahtarlar;
  for (auto& e : o) anahtarlar.emplace_back(e.key());
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"ok", "token", "kullanici", "cihaz"}));
  EXPECT_EQ(o.at("cihaz"), json::value(cihaz));
  // adres kilidi de bekleme süresini söyler
  for (int i = 0; i < 5; ++i) istek(port, "POST", "/api/giris", R"({"id": "yok", "pin": "0"})", {}, "127.0.0.40");
  // The five failures before this one lock the address. The id doesn't exist, so no account delay
  // is involved.
  auto k = istek(port, "POST", "/api/giris", R"({"id": "yok", "pin": "0"})", {}, "127.0.0.40");
  EXPECT_EQ(k.kod, 429);
  EXPECT_EQ(json::parse(k.govde).at("hata"), "kilitli");
  EXPECT_FALSE(k.baslik("Retry-After").empty());
  // An overlong id is rejected for its form, with "bicim" instead of "pin".
  EXPECT_EQ(istek(port, "POST", "/api/giris", R"({"id": ")" + std::string(200, 'x') + R"(", "pin": "0"})").govde, R"({"ok": false, "hata": "bicim"})");
}

// Fixes names and order of the headers for 200, 304 and 404. The extra headers, ETag and
// Content-Encoding, come after Cache-Control because _yanit appends them last.
TEST_F(Http, DurumSatiriVeBaslikSirasi) {
  auto y200 = istek(port, "GET", "/api/durum", "", {yetki()});
  EXPECT_EQ(y200.durum_satiri, "HTTP/1.0 200 OK");
  std::vector<std::string> adlar;
  for (auto& [k, v] : y200.basliklar) adlar.push_back(k);
  EXPECT_EQ(adlar, (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length", "X-Content-Type-Options",
                                             "Referrer-Policy", "X-Frame-Options", "Content-Security-Policy", "Cache-Control", "ETag",
                                             "Content-Encoding"}));
  EXPECT_TRUE(y200.baslik("Server").starts_with("KelmorTavro"));
  EXPECT_TRUE(y200.baslik("Date").ends_with(" GMT"));
  EXPECT_EQ(y200.baslik("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(y200.baslik("Content-Length"), std::to_string(y200.govde.size()));
  EXPECT_EQ(y200.baslik("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(y200.baslik("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(y200.baslik("Cache-Control"), "no-store");
  EXPECT_EQ(y200.baslik("ETag"), "\"1\"");
  EXPECT_EQ(y200.baslik("Content-Encoding"), "gzip");
  // The snapshot puts "surum" before "durum", and its number must agree with the ETag checked
  // above.
  EXPECT_EQ(test::gzip_coz(y200.govde), R"({"surum": 1, "durum": {"events": [1, 2]}})");

  auto y304 = istek(port, "GET", "/api/durum", "", {yetki(), "If-None-Match: \"1\""});
  EXPECT_EQ(y304.durum_satiri, "HTTP/1.0 304 Not Modified");
  adlar.clear();
  for (auto& [k, v] : y304.basliklar) adlar.push_back(k);
  // 304'te Content-Length yok
  EXPECT_EQ(adlar, (std::vector<std::string>{"Server", "Date", "Content-Type", "X-Content-Type-Options", "Referrer-Policy",
                                             "X-Frame-Options", "Content-Security-Policy", "Cache-Control", "ETag"}));
  EXPECT_EQ(y304.govde, "");
  // The tag is compared together with its quotes, so a bare 1 doesn't match and the full body is
  // sent.
  EXPECT_EQ(istek(port, "GET", "/api/durum", "", {yetki(), "If-None-Match: 1"}).kod, 200);
  // Raises the version to 2. Without the wait for durum_kirpik the old snapshot could still be
  // served and the tag "1" would rightly get 304.
  s->durum_guncelle(std::string("{}"), std::nullopt);
  s->durum_kirpik();  // yeni sürüm kuruldu
  EXPECT_EQ(istek(port, "GET", "/api/durum", "", {yetki(), "If-None-Match: \"1\""}).kod, 200);

  auto y404 = istek(port, "GET", "/yok.js");
  EXPECT_EQ(y404.durum_satiri, "HTTP/1.0 404 Not Found");
  adlar.clear();
  for (auto& [k, v] : y404.basliklar) adlar.push_back(k);
  EXPECT_EQ(adlar, (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length", "X-Content-Type-Options",
                                             "Referrer-Policy", "X-Frame-Options", "Content-Security-Policy", "Cache-Control"}));
  EXPECT_EQ(y404.govde, "");
  EXPECT_EQ(y404.baslik("X-Frame-Options"), "DENY");
  EXPECT_TRUE(y404.baslik("Content-Security-Policy").ends_with("frame-ancestors 'none'"));
}

// Büyük durum kurulurken yoklayan beklemez: eski sürüm sunulur (eski etikete 304, etiketsize eski
// gövde), etiket ile gövde hep aynı sürümden; kurma bitince yenisi.
TEST_F(Http, KurmaSurerkenEskiSurumSunulur) {
  // Kept as the reference: while version 2 is being built, a request without a tag must return
  // these same bytes.
  auto eski = istek(port, "GET", "/api/durum", "", {yetki()});
  ASSERT_EQ(eski.baslik("ETag"), "\"1\"");
  json::array a;
  // Builds a text large enough for the two requests below to arrive while it is still being
  // compressed. The product applies to the remainder, so entry 1001 is named "Şaft 7919".
  for (int i = 0; i < 300000; ++i) a.push_back(json::object{{"kod", "P-" + std::to_string(i)}, {"ad", "Şaft " + std::to_string(i % 1000 * 7919)}});
  std::string buyuk = ortak::json_metni(json::object{{"projects", a}});
  s->durum_guncelle(buyuk, std::nullopt);
  // The version rises as soon as the push returns, although the snapshot for it doesn't exist yet;
  // the requests below rely on this gap.
  EXPECT_EQ(s->surum(), 2);
  // kurma sürerken (yüz milisaniyeler) yanıtlar eski yayımdan
  auto y304 = istek(port, "GET", "/api/durum", "", {yetki(), "If-None-Match: \"1\""});
  auto y200 = istek(port, "GET", "/api/durum", "", {yetki()});
  // Blocks until version 2 is published, so every request after this line must see the new state.
  auto kurulan = s->durum_kirpik();
  // Whatever was served in the gap must be consistent in itself: the number inside a body has to
  // equal the number in its tag.
  for (auto* y : {&y304, &y200}) {
    if (y->kod == 304) {
      EXPECT_EQ(y->baslik("ETag"), "\"1\"");
      continue;
    }
    ASSERT_EQ(y->kod, 200);
    auto g = json::parse(test::gzip_coz(y->govde));
    EXPECT_EQ("\"" + std::to_string(g.at("surum").as_int64()) + "\"", y->baslik("ETag"));
  }
  EXPECT_EQ(y304.kod, 304) << "kurma bitmeden önce sorulmuştu";
  EXPECT_EQ(y200.govde, eski.govde);
  auto yeni = istek(port, "GET", "/api/durum", "", {yetki(), "If-None-Match: \"1\""});
  EXPECT_EQ(yeni.kod, 200);
  EXPECT_EQ(yeni.baslik("ETag"), "\"2\"");
  EXPECT_EQ(yeni.govde, *kurulan);
}

// Paths without a file extension all return the page, so that the page can handle its own routes.
// A leading dot, a trailing dot and a dot in the query don't count as an extension, and a GET on a
// POST route gets the page too.
TEST_F(Http, SayfaVeDosyalar) {
  // The flag script stands directly after the opening head tag, so it runs before the page's own
  // scripts.
  const std::string bayrakli = "<!doctype html><html><head><script>window.__TAVRO_UZAK__=true</script><title>t</title></head><body>ç</body></html>";
  for (const char* yol : {"/", "/index.html", "/orders/42", "/api/giris", "/api/durum/", "/a/.gizli", "/a/b.", "/x?y=1.js"}) {
    auto y = istek(port, "GET", yol);
    EXPECT_EQ(y.kod, 200) << yol;
    EXPECT_EQ(y.govde, bayrakli) << yol;
    EXPECT_EQ(y.baslik("Content-Type"), "text/html; charset=utf-8");
  }
  auto js = istek(port, "GET", "/assets/app.js");
  EXPECT_EQ(js.govde, "console.log(1)");
  EXPECT_EQ(js.baslik("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(js.baslik("Cache-Control"), "max-age=3600");
  EXPECT_EQ(istek(port, "GET", "/modul.wasm").baslik("Content-Type"), "application/wasm");
  EXPECT_EQ(istek(port, "GET", "/veri.xyz").baslik("Content-Type"), "application/octet-stream");
  EXPECT_EQ(istek(port, "GET", "/klasor.js").kod, 404);
  // sayfa her istekte yeniden okunur
  test::dosya_yaz(sayfa / "index.html", "<head>yeni");
  EXPECT_EQ(istek(port, "GET", "/").govde, "<head><script>window.__TAVRO_UZAK__=true</script>yeni");
  // The flag is inserted only after a literal "<head>". With an attribute in the tag the page goes
  // out unchanged.
  test::dosya_yaz(sayfa / "index.html", "<head lang=tr>öznitelikli");
  EXPECT_EQ(istek(port, "GET", "/").govde, "<head lang=tr>öznitelikli");
}

// Tries to leave the page folder by dot segments, backslashes, single and double percent codes,
// absolute paths, links and null bytes. Each attempt must end in the same empty 404, which doesn't
// reveal whether the target exists.
TEST_F(Http, KlasorDisinaCikilamaz) {
  const std::vector<std::string> yollar = {
      "/../gizli.txt", "/../../etc/ssl/openssl.cnf", "/assets/../../gizli.txt", "/./../gizli.txt", "/assets/./../../gizli.txt",
      "//../gizli.txt", "/%2e%2e/gizli.txt", "/%2E%2E/gizli.txt", "/..%2fgizli.txt", "/..%2Fgizli.txt",
      "/%2e%2e%2fgizli.txt", "/%252e%252e/gizli.txt", "/%252e%252e%252fgizli.txt", "/..%252fgizli.txt",
      "/..\\gizli.txt", "/..%5cgizli.txt", "/assets\\..\\..\\gizli.txt", "/%5c..%5cgizli.txt", "/etc/ssl/openssl.cnf",
      "//etc/ssl/openssl.cnf", "///etc/ssl/openssl.cnf", "/dis/gizli.txt", "/dis/arayuz-yedek/x.txt", "/bag.txt", "/../arayuz-yedek/x.txt",
      "/assets/../../arayuz-yedek/x.txt", "/.../gizli.txt", "/..;/gizli.txt", "/%00../gizli.txt", "/..%00/gizli.txt",
      "/%2e%2e%5cgizli.txt", "/....//gizli.txt", "/assets/%2e%2e/%2e%2e/gizli.txt", "/%c0%ae%c0%ae/gizli.txt",
  };
  // Guards the table itself, so that the test can't quietly shrink to a few cases.
  ASSERT_GE(yollar.size(), 30u);
  for (const auto& y : yollar) {
    auto r = istek(port, "GET", y);
    EXPECT_EQ(r.kod, 404) << y;
    EXPECT_EQ(r.govde, "") << y;
  }
  EXPECT_EQ(istek(port, "GET", "/a%20b.txt").kod, 404);  // yüzde kodu çözülmez
  // uzantısız yollar dosya okumaz, sayfanın kendisini verir
  EXPECT_EQ(istek(port, "GET", "/../../etc/passwd").govde.find("root:"), std::string::npos);
}

// Nokta bölümleri önce sayfa klasörüne göre çözülür, sonra bütün bağlar; hangi bölümlerin var
// olduğu sonucu değiştirmez.
TEST_F(Http, BaglarVeNoktaBolumleri) {
  TAVRO_WINDOWS_ATLA("Wine CreateSymbolicLinkW ile kurulan bağları izleyemez");
  // Each target is paired with the status it must have under every prefix; the 200 targets all
  // lead to the same app.js.
  struct Hedef { std::string yol; int kod; };
  const std::vector<Hedef> hedefler = {
      {"bag.txt", 404},            // dışarıya dosya bağı
      {"bagin-bagi.txt", 404},     // bağın bağı
      {"dis/gizli.txt", 404},      // dışarıya klasör bağı
      {"dis/arayuz-yedek/x.txt", 404},
      {"ic.js", 200},              // içeride kalan bağ
      {"disari/geri.js", 200},     // dışarıdan içeriye dönen bağ
      {"assets/app.js", 200},
  };
  // Every prefix resolves to the page folder itself: in "/yok/./x/../../" the two steps back
  // cancel yok and x, neither of which exists. Seven prefixes and seven targets make 49 requests.
  const std::vector<std::string> onekler = {"/", "//", "/./", "/yok/../", "/assets/../", "/yok/./x/../../", "/yok/../yok2/../"};
  for (const auto& o : onekler)
    for (const auto& h : hedefler) {
      auto r = istek(port, "GET", o + h.yol);
      EXPECT_EQ(r.kod, h.kod) << o + h.yol;
      if (h.kod == 200) {
        EXPECT_EQ(r.govde, "console.log(1)") << o + h.yol;
      } else {
        EXPECT_EQ(r.govde, "") << o + h.yol;
      }
    }
  // yüzde kodlu nokta çözülmez (öyle bir klasör yok); kökün üstüne çıkıp geri dönmek de reddedilir
  for (const std::string o : {"/yok/%2e%2e/", "/yok/%2E%2E/", "/yok/.%2e/", "/../arayuz/", "/assets/../../arayuz/"})
    for (const auto& h : hedefler) EXPECT_EQ(istek(port, "GET", o + h.yol).kod, 404) << o + h.yol;
}

TEST_F(Http, ProtokolAyrintilari) {
  // boş Content-Length 0 sayılır: gövdesiz giriş
  for (const char* cl : {"Content-Length:", "Content-Length:   ", "content-length:\t"}) {
    // Sent as raw bytes, because the value of Content-Length has to reach the server exactly as
    // written, including blanks and a tab.
    auto y = test::ayristir(test::ham(port, std::string("POST /api/giris HTTP/1.0\r\nContent-Type: application/json\r\n") + cl + "\r\n\r\n"));
    // Reaching the PIN check shows that the request was accepted with an empty body; a malformed
    // length would have given 400.
    EXPECT_EQ(y.kod, 403) << cl;
    EXPECT_EQ(y.govde, R"({"ok": false, "hata": "pin"})");
  }
  // HEAD yanıtında gövde yok
  std::string head = test::ham(port, "HEAD / HTTP/1.0\r\n\r\n");
  auto y = test::ayristir(head);
  EXPECT_EQ(y.kod, 501);
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  // The length still describes the body that was left out: {"ok": false} is 13 bytes.
  EXPECT_EQ(y.baslik("Content-Length"), "13");
  // mutlak biçimli hedef yol kısmıyla yönlenir; sunucusu bu sunucu olmalı (Host'tan önce o sayılır)
  std::string p = std::to_string(port);
  auto m = test::ayristir(test::ham(port, "GET http://127.0.0.1:" + p + "/api/kullanicilar?x=1 HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(m.kod, 200);
  EXPECT_EQ(m.govde, R"({"ok": true, "liste": [{"id": "u1", "ad": "Ayşe", "rol": "operator"}]})");
  // The scheme is recognised in any case. The 401 shows that the path behind the host reached the
  // state route.
  EXPECT_EQ(test::ayristir(test::ham(port, "GET HTTP://127.0.0.1:" + p + "/api/durum HTTP/1.0\r\n\r\n")).kod, 401);
  EXPECT_EQ(test::ayristir(test::ham(port, "GET http://localhost:" + p + "/assets/app.js HTTP/1.0\r\n\r\n")).govde, "console.log(1)");
  // Neither a port nor a path is given: the host alone is accepted and the empty path leads to the
  // page.
  EXPECT_EQ(test::ayristir(test::ham(port, "GET http://127.0.0.1 HTTP/1.0\r\n\r\n")).baslik("Content-Type"), "text/html; charset=utf-8");
  // Foreign names, the https scheme and a wrong port are all refused. In the third request the
  // Host header is right, but the name in the target decides.
  for (const std::string& h : std::vector<std::string>{std::string("GET http://ornek:1/api/durum HTTP/1.0\r\n\r\n"), std::string("GET http://ornek:1 HTTP/1.0\r\n\r\n"),
                               "GET http://saldirgan.example/assets/app.js HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n",
                               "GET https://127.0.0.1:" + p + "/ HTTP/1.0\r\n\r\n", "GET http://127.0.0.1:1/ HTTP/1.0\r\n\r\n",
                               "POST http://saldirgan.example/api/giris HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"}) {
    auto y = test::ayristir(test::ham(port, h));
    EXPECT_EQ(y.kod, 421) << h;
    EXPECT_EQ(y.govde, R"({"ok": false, "hata": "ana_makine"})") << h;
  }
}

// Başka bir sitenin sayfası (no-cors, text/plain) giriş deneyemez; DNS yeniden bağlamayla gelen
// yabancı ad sunulmaz; sayfa başka sitenin çerçevesine giremez.
TEST_F(Http, KokenAnaMakineVeIcerikTuru) {
  const std::string p = std::to_string(port);
  // The id doesn't exist, so these attempts count only against the address and never delay a real
  // account.
  const std::string giris = R"({"id": "yok", "pin": "0000"})";
  struct D { std::vector<std::string> ek; int kod; std::string govde; };
  // Several rows share status 403, so the body tells them apart: "koken" means stopped before the
  // PIN check, "pin" means the login was really tried. The media type is compared without regard
  // to case, but "application/jsonx" is another type.
  const std::vector<D> durumlar = {
      {{"Content-Type: text/plain;charset=UTF-8"}, 415, R"({"ok": false, "hata": "icerik_turu"})"},
      {{"Content-Type: application/x-www-form-urlencoded"}, 415, ""},
      {{"Content-Type: multipart/form-data; boundary=x"}, 415, ""},
      {{"Content-Type: application/jsonx"}, 415, ""},
      {{"Content-Type: Application/JSON; charset=utf-8"}, 403, R"({"ok": false, "hata": "pin"})"},
      {{"Content-Type: application/json", "Origin: http://saldirgan.example"}, 403, R"({"ok": false, "hata": "koken"})"},
      {{"Content-Type: application/json", "Origin: null"}, 403, R"({"ok": false, "hata": "koken"})"},
      {{"Content-Type: application/json", "Origin: http://127.0.0.1:1"}, 403, R"({"ok": false, "hata": "koken"})"},
      {{"Content-Type: application/json", "Origin: https://127.0.0.1:" + p}, 403, R"({"ok": false, "hata": "koken"})"},
      {{"Content-Type: application/json", "Origin: http://localhost:" + p}, 403, R"({"ok": false, "hata": "koken"})"},  // Host 127.0.0.1
      {{"Content-Type: application/json", "Origin: http://127.0.0.1:" + p}, 403, R"({"ok": false, "hata": "pin"})"},
  };
  for (const auto& d : durumlar) {
    auto y = istek(port, "POST", "/api/giris", giris, d.ek);
    EXPECT_EQ(y.kod, d.kod) << d.ek.back();
    if (!d.govde.empty()) {
      EXPECT_EQ(y.govde, d.govde) << d.ek.back();
    }
  }
  // sayılan hatalar yalnız gerçekten denenenler: iki "pin" yanıtı, üç hata daha kilitler
  for (int i = 0; i < 3; ++i) EXPECT_EQ(istek(port, "POST", "/api/giris", giris).kod, 403);
  // Two "pin" rows and three more attempts make five failures; this sixth one finds the address
  // locked. Had a refused row been counted too, the lock would have come earlier and the loop
  // above would have failed.
  EXPECT_EQ(istek(port, "POST", "/api/giris", giris).kod, 429);  // beşinci hata adresi kilitledi

  // Host: bu makinenin adresleri ve adları, portlu ya da portsuz; başkası 421
  auto host = [&](const std::string& h, const std::string& yol = "/api/kullanicilar") {
    // Uses HTTP/1.1 and raw bytes, so the Host value arrives untouched, even when it is empty.
    return test::ayristir(test::ham(port, "GET " + yol + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n"));
  };
  for (const std::string& h : std::vector<std::string>{"127.0.0.1", "127.0.0.1:" + p, "localhost", "LOCALHOST:" + p, "localhost.", boost::asio::ip::host_name(),
                        boost::asio::ip::host_name() + ".local:" + p})
    EXPECT_EQ(host(h).kod, 200) << h;
  for (const auto& ip : lan::yerel_ipler()) EXPECT_EQ(host(ip + ":" + p).kod, 200) << ip;
  // Includes near misses: a right address with a wrong or empty port, another loopback address, a
  // known name used as the start of a longer one, and a port followed by a letter.
  for (const std::string& h : std::vector<std::string>{"saldirgan.example", "saldirgan.example:" + p, "127.0.0.1:1", "127.0.0.2", "localhost.saldirgan.example",
                        "127.0.0.1:" + p + "x", "[::1]:" + p, ":" + p, "", "127.0.0.1:", "1.2.3.4"}) {
    auto y = host(h);
    EXPECT_EQ(y.kod, 421) << h;
    EXPECT_EQ(y.govde, R"({"ok": false, "hata": "ana_makine"})") << h;
  }
  EXPECT_EQ(host("saldirgan.example", "/").kod, 421);  // sayfa da
  // yabancı kökenli GET de
  EXPECT_EQ(istek(port, "GET", "/api/kullanicilar", "", {"Origin: http://saldirgan.example"}).kod, 403);
  EXPECT_EQ(istek(port, "GET", "/", "", {"Origin: http://127.0.0.1:" + p}).kod, 200);
  // sayfa ve API çerçevelenemez; CSP ağ bayrağının betiğine özetiyle izin verir
  for (const char* yol : {"/", "/api/kullanicilar", "/assets/app.js"}) {
    auto y = istek(port, "GET", yol);
    EXPECT_EQ(y.baslik("X-Frame-Options"), "DENY") << yol;
    EXPECT_EQ(y.baslik("Content-Security-Policy"), lan::icerik_politikasi_metni()) << yol;
  }
  // The hash is fixed here on purpose: changing the flag script changes it, and this line has to
  // be updated together with the script.
  EXPECT_NE(lan::icerik_politikasi_metni().find("'sha256-gX+W33Yiu430diHzhRO3fHVgj80+D8MPyy5RLoB8IR8='"), std::string::npos);
  EXPECT_NE(lan::icerik_politikasi_metni().find("frame-ancestors 'none'"), std::string::npos);
}

// Date needs English day and month names in any locale. The first part checks fixed times, the
// second runs a server while the process locale is Turkish.
TEST(HttpTarihi, YerelAyardanBagimsiz) {
  EXPECT_EQ(http::http_tarihi(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http::http_tarihi(1797809350), "Sun, 20 Dec 2026 23:29:10 GMT");
  TAVRO_WINDOWS_ATLA("localedef yok: tr_TR yerel ayarı glibc'nin");
  test::TurkceYerel tr;
  char b[32];
  std::time_t t = 1797809350;
  std::tm tm = ortak::utc_tm(t);
  std::strftime(b, sizeof b, "%a %b", &tm);
  // Without this check the test would also pass on a system where the locale was never switched.
  ASSERT_STREQ(b, "Paz Ara");  // yerel ayar gerçekten Türkçe
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  lan::LanSunucu s(k.yol);
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  std::string tarih = istek(port, "GET", "/").baslik("Date");
  // Only the form and the English names are matched, because the server uses the real clock here.
  EXPECT_TRUE(std::regex_match(tarih, std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)")))
      << tarih;
}

// Sayfanın JSON.stringify'ının yazabildiği gövdeler: derin iç içelik ve yarım vekil çiftleri
TEST_F(Http, DerinVeYalnizVekilliGovdeler) {
  // Builds n opening and n closing brackets: derin(2) is "[[]]".
  auto derin = [](int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); };
  // 33 lies just above the default depth limit of Boost.JSON, 32, so the server must be parsing
  // with a higher one; 9990 approaches the extreme.
  for (int n : {33, 1000, 9990}) {
    auto y = istek(port, "POST", "/api/islem", R"({"ad": "action", "args": ["P-1", "assign", )" + derin(n) + "]}", {yetki()});
    EXPECT_EQ(y.kod, 200) << n;
  }
  auto q = s->kuyruk_al();
  ASSERT_EQ(q.size(), 3u);
  // The nested value is the third argument, after "P-1" and "assign", and must come back from the
  // queue unchanged.
  EXPECT_EQ(ortak::json_metni(q[0].at("args").as_array()[2]), derin(33));
  // Each string holds one half of a surrogate pair, which has no valid UTF-8 form. The operation
  // is accepted and each half becomes U+FFFD.
  EXPECT_EQ(istek(port, "POST", "/api/islem", R"({"ad": "muayeneKaydet", "args": ["yar\ud83d", {"not": "\ude00son"}]})", {yetki()}).kod, 200);
  q = s->kuyruk_al();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].at("args"), json::parse(R"(["yar\ufffd", {"not": "\ufffdson"}])"));
  // girişten önce gelen derin "pin" yazılırken sunucunun yığını tükenmez (Windows'ta 1-2 MB)
  EXPECT_EQ(istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": )" + derin(9990) + "}").kod, 403);
  // giriş: yarım vekil, yanlış PIN sayılır ve yanıt alır
  EXPECT_EQ(istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "12\ud83d"})").kod, 403);
  // At most two failures have been counted so far, below the three that delay the account, so the
  // right PIN must still work.
  EXPECT_EQ(istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1234"})").kod, 200);
}

TEST_F(Http, YontemlerGovdeVeHataliIstekler) {
  for (const char* y : {"HEAD", "PUT", "DELETE", "OPTIONS"}) EXPECT_EQ(istek(port, y, "/").kod, 501) << y;
  // sınırı aşan gövde okunmaz: 413 ve hiçbir şey sayılmaz (kilitlemeye yetecek kadar denense de
  // doğru PIN girer)
  std::string buyuk = R"({"id": "u1", "pin": "0000", "x": ")" + std::string(100000, 'a') + "\"}";
  // The body is 100036 bytes long, 36 over the limit. Eight tries would be enough to lock both the
  // address and the account if the PIN inside were ever looked at.
  for (int i = 0; i < 8; ++i) {
    auto y = istek(port, "POST", "/api/giris", buyuk);
    EXPECT_EQ(y.kod, 413);
    EXPECT_EQ(y.durum_satiri, "HTTP/1.0 413 Content Too Large");
    EXPECT_EQ(y.govde, R"({"ok": false, "hata": "istek"})");
  }
  EXPECT_EQ(istek(port, "POST", "/api/islem", buyuk, {yetki()}).kod, 413);
  std::string tam = R"({"id": "u1", "pin": "1234", "x": ")";
  // Fills up to exactly the limit: 34 bytes of opening, 99964 letters and 2 closing characters. A
  // body of 100000 bytes is still accepted.
  tam += std::string(100000 - tam.size() - 2, 'a') + "\"}";
  ASSERT_EQ(tam.size(), 100000u);
  // Also proves that none of the eight oversized attempts was counted, since the correct PIN is
  // accepted without delay.
  EXPECT_EQ(istek(port, "POST", "/api/giris", tam).kod, 200);
  // A byte that isn't valid UTF-8 is answered like a wrong PIN and doesn't end in a server error.
  EXPECT_EQ(istek(port, "POST", "/api/giris", "{\"id\": \"u1\", \"pin\": \"1234\xff\"}").kod, 403);
  // bozuk Content-Length: 400
  for (const char* cl : {"-5", "abc", "10x"}) {
    auto y = test::ayristir(test::ham(port, std::string("POST /api/giris HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ") + cl + "\r\n\r\n{}"));
    EXPECT_EQ(y.kod, 400) << cl;
    EXPECT_EQ(y.govde, R"({"ok": false, "hata": "istek"})");
  }
  // Chunked bodies aren't supported and get a clear 501, so the chunk lines are never taken for a
  // body or a next request.
  EXPECT_EQ(test::ayristir(test::ham(port, "POST /api/giris HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")).kod, 501);
  EXPECT_EQ(test::ayristir(test::ham(port, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n")).kod, 414);
  EXPECT_EQ(test::ayristir(test::ham(port, "SAÇMA\r\n\r\n")).kod, 400);
}

// Katı bir eşin beklediği yanıtlar: bozuk baş 400, uzun başlık 431, başka sürüm 505; yalnız LF ve
// öndeki boş satır kabul edilir
TEST_F(Http, KatiIstekBasi) {
  const std::string h = "Host: 127.0.0.1\r\n";
  struct D { std::string istek; int kod; };
  // The rows come in groups: body length, folded or malformed header lines, size, version, Host,
  // line ends. 18446744073709551616 is one more than 64 bits can hold and must not wrap to 0. Host
  // is required once in 1.1 and may be missing in 1.0, but two are refused in both; 1.2 is treated
  // like 1.1.
  const std::vector<D> durumlar = {
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "\r\n", 200},
      {"POST /api/giris HTTP/1.1\r\n" + h + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
      {"POST /api/giris HTTP/1.1\r\n" + h + "Content-Length: +2\r\n\r\n{}", 400},
      {"POST /api/giris HTTP/1.1\r\n" + h + "Content-Length: 0x2\r\n\r\n{}", 400},
      {"POST /api/giris HTTP/1.1\r\n" + h + "Content-Length: 18446744073709551616\r\n\r\n{}", 400},
      {"POST /api/giris HTTP/1.1\r\n" + h + "Content-Length: 99999999999999999999999\r\n\r\n{}", 400},
      {"POST /api/giris HTTP/1.1\r\n" + h + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "X-A: b\r\n c\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "X-A: b\r\n\tc\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "X-A: b" + std::string(1, '\0') + "c\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + ": x\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "X-A: b\rc\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "X-A: " + std::string(9000, 'a') + "\r\n\r\n", 431},
      {"GET /api/kullanicilar HTTP/2.0\r\n" + h + "\r\n", 505},
      {"GET /api/kullanicilar HTTP/9.9\r\n" + h + "\r\n", 505},
      {"GET /api/kullanicilar HTTP/0.9\r\n\r\n", 505},
      {"GET /api/kullanicilar http/1.1\r\n" + h + "\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + h + "\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.0\r\n" + h + h + "\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.0\r\n\r\n", 200},
      {"GET /api/kullanicilar HTTP/1.2\r\n" + h + "\r\n", 200},
      {"GET  /api/kullanicilar HTTP/1.1\r\n" + h + "\r\n", 400},
      {"GET /api/kullanicilar HTTP/1.1\nHost: 127.0.0.1\n\n", 200},
      {"GET /api/kullanicilar HTTP/1.1\r\nHost: 127.0.0.1\n\r\n", 200},
      {"\r\nGET /api/kullanicilar HTTP/1.1\r\n" + h + "\r\n", 200},
      {"\n\r\n\nGET /api/kullanicilar HTTP/1.1\r\n" + h + "\r\n", 200},
  };
  for (const auto& d : durumlar) {
    auto y = test::ayristir(test::ham(port, d.istek));
    EXPECT_EQ(y.kod, d.kod) << d.istek.substr(0, 120);
    if (d.kod >= 400) {
      // An error body must be complete too, so its declared length has to match what arrived.
      EXPECT_EQ(y.baslik("Content-Length"), std::to_string(y.govde.size()));
    }
  }
  // yalnız LF ile giriş, gövdeyle
  std::string lf = "POST /api/giris HTTP/1.1\nHost: 127.0.0.1\nContent-Type: application/json\nContent-Length: 27\n\n{\"id\": \"u1\", \"pin\": \"1234\"}";
  // The declared 27 bytes are exactly the JSON body, so the body must begin right after the bare
  // line feed that ends the head.
  EXPECT_EQ(test::ayristir(test::ham(port, lf)).kod, 200);
  // ham işleyici de aynı kuralları uygular
  lan::IstekIsleyici is(*s, fs::canonical(sayfa));
  // Runs the same table without a socket, so that the two ways into the parser can't drift apart.
  for (const auto& d : durumlar) {
    auto y = http::ham_istek_isle(is, d.istek, "127.0.0.1");
    // An empty result would mean an unfinished head; all the rows contain a complete one.
    ASSERT_TRUE(y) << d.istek.substr(0, 60);
    EXPECT_EQ(test::ayristir(*y).kod, d.kod) << d.istek.substr(0, 120);
  }
}

#if !defined(_WIN32)
// FIFO, bağlar ve /proc POSIX'in; Windows'ta aynı açılış kuralı http_win.cpp'de
// Sayfa dosyası bir kez açılır: bağa dönüşen dosya dışarıyı vermez, FIFO beklemez, büyük dosya
// sınırlı bellekle akar
TEST_F(Http, DosyaTekAcilisVeAkis) {
  // Opening a FIFO that has no writer normally blocks. Three requests could tie up several server
  // threads, which the ordinary request after them would reveal.
  ASSERT_EQ(::mkfifo((sayfa / "boru.js").c_str(), 0600), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(istek(port, "GET", "/boru.js").kod, 404);
  EXPECT_EQ(istek(port, "GET", "/api/kullanicilar").kod, 200);  // iş parçacıkları asılı kalmadı

  // dosya ile dışarıya bağ arasında gidip gelen ad: hiçbir yanıt dışarıdaki sırrı vermez
  test::dosya_yaz(sayfa / "degisen.txt", "iç");
  std::atomic<bool> dur{false};
  // Prepares each variant under another name and renames it over the target, so the name always
  // exists and switches in one step between a real file and a link to the outside.
  std::thread t([&] {
    for (int i = 0; !dur; ++i) {
      std::error_code ec;
      fs::remove(sayfa / "gecici", ec);
      if (i % 2) fs::create_symlink(kok / "gizli.txt", sayfa / "gecici", ec);
      else test::dosya_yaz(sayfa / "gecici", "iç");
      fs::rename(sayfa / "gecici", sayfa / "degisen.txt", ec);
    }
  });
  int ic = 0;
  for (int i = 0; i < 1500; ++i) {
    auto y = istek(port, "GET", "/degisen.txt");
    // Checked for every answer: while the name is a link a 404 is fine, but the outside content
    // must never appear, even if the switch falls between check and open.
    EXPECT_NE(y.govde, "sır");
    if (y.kod == 200) {
      EXPECT_EQ(y.govde, "iç");
      ++ic;
    }
  }
  dur = true;
  t.join();
  // If every request had met the link, the loop would have proved nothing about the file being
  // served.
  EXPECT_GT(ic, 0);

  // 1 GiB seyrek dosya: yanıt akar, sunucunun belleği dosya kadar büyümez
  {
    std::ofstream f(sayfa / "buyuk.bin", std::ios::binary);
    // Seeking to one byte before 1 GiB and writing a single byte gives a file of exactly
    // 1073741824 bytes that takes almost no disk space.
    f.seekp((1LL << 30) - 1);
    f.put('x');
  }
  // Reads the resident memory of this process, which also contains the server. The file gives kB,
  // so "VmRSS: 51200 kB" returns 50; without such a line the result is 0.
  auto rss = [] {
    std::ifstream f("/proc/self/status");
    for (std::string l; std::getline(f, l);)
      if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6)) / 1024;
    return 0L;
  };
  long once = rss();
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket so(io);
  test::kaynaktan_bagla(so, port);
  boost::asio::write(so, boost::asio::buffer(std::string("GET /buyuk.bin HTTP/1.0\r\n\r\n")));
  std::uint64_t toplam = 0;
  long en = once;
  std::vector<char> b(1 << 20);
  boost::system::error_code ec;
  for (int i = 0;; ++i) {
    std::size_t n = so.read_some(boost::asio::buffer(b), ec);
    toplam += n;
    if (ec) break;
    // Memory is sampled only every 64 reads, since reading the status file each time would slow
    // the transfer.
    if (i % 64 == 0) en = std::max(en, rss());
  }
  // Strictly greater, because the total includes the response head as well as the whole file.
  EXPECT_GT(toplam, 1ULL << 30);
  EXPECT_LT(en - once, 100) << "MB";
}
#endif

TEST_F(Http, YavasIstemciDigerleriniBekletmez) {
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> bekleyenler;
  for (int i = 0; i < 20; ++i) {
    bekleyenler.emplace_back(io);
    bekleyenler.back().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // The head lacks its closing empty line, so the server has to keep waiting on all twenty
    // connections. The vector holds the sockets open until the test ends.
    boost::asio::write(bekleyenler.back(), boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n")));
  }
  EXPECT_EQ(istek(port, "GET", "/api/kullanicilar").kod, 200);
}

// İsteğin ardından gelmiş baytlar (ikinci istek, gövdeden sonra CRLF) yanıtı yok etmez: sunucu kapanırken
// okunmamış bayt varsa bağlantı RST ile kapanır ve istemci yanıtın kalanını kaybederdi
TEST_F(Http, IstektenSonraGelenBaytlarYanitiBozmaz) {
  // Large enough that the response is unlikely to leave in one write, so a reset would cut it off
  // visibly.
  const std::string buyuk(300000, 'b');
  test::dosya_yaz(sayfa / "buyuk.js", buyuk);
  const std::string h = "Host: 127.0.0.1\r\n";
  const std::string giris = R"({"id": "u1", "pin": "1234"})";
  struct D { const char* ad; std::string istek; int kod; };
  // bağlantıyı açık tutmayan istemci: sonra gelenler okunmadan yanıt gider, bağlantı kapanır
  const std::string k = "Connection: close\r\n";
  const D durumlar[] = {
      {"baştan sonra ikinci istek", "GET /buyuk.js HTTP/1.1\r\n" + h + k + "\r\nGET / HTTP/1.1\r\n" + h + "\r\n", 200},
      {"baştan sonra artık", "GET /buyuk.js HTTP/1.1\r\n" + h + k + "\r\n" + std::string(5000, 'z'), 200},
      {"gövdeden sonra CRLF", "POST /api/giris HTTP/1.1\r\n" + h + k + "Content-Type: application/json\r\nContent-Length: " +
                                  std::to_string(giris.size()) + "\r\n\r\n" + giris + "\r\n", 200},
  };
  for (const auto& d : durumlar) {
    // Whether a reset overtakes the data depends on timing, so each case is repeated.
    for (int i = 0; i < 20; ++i) {
      auto y = test::ayristir(test::ham(port, d.istek));
      ASSERT_EQ(y.kod, d.kod) << d.ad;
      // The status alone would also pass for a truncated response; only the full length shows that
      // nothing was lost.
      ASSERT_EQ(y.govde.size(), std::stoul(y.baslik("Content-Length"))) << d.ad;
    }
  }
  EXPECT_EQ(test::ayristir(test::ham(port, durumlar[0].istek)).govde, buyuk);
}

// Port kuralları boş bir port dizisinde sınanır (8787'yi başka bir program dinliyor olabilir); argümansız
// başlatma ilk portu lan::ilk_port'tan alır, o da VARSAYILAN_PORT'tur
struct IlkPort {
  explicit IlkPort(int p) { lan::ilk_port_koy(p); }
  // Puts the default back even when an assertion leaves the test early; PortlarSiraylaDenenir
  // begins by expecting it.
  ~IlkPort() { lan::ilk_port_koy(lan::VARSAYILAN_PORT); }
};

// Art arda yanıtlar: her biri Content-Length'iyle (304 gövdesiz) ayrılır
std::vector<test::Yanit> yanitlara_bol(std::string m) {
  // Splits off one response per turn and stops at an unfinished head. With a head of 120 bytes and
  // a Content-Length of 13 it removes 133 bytes. A body that hasn't fully arrived is returned
  // short, so callers reading from an open socket must check the length themselves.
  std::vector<test::Yanit> v;
  while (!m.empty()) {
    auto son = m.find("\r\n\r\n");
    if (son == std::string::npos) break;
    auto y = test::ayristir(m.substr(0, son + 4));
    std::size_t n = y.kod == 304 ? 0 : std::stoul(y.baslik("Content-Length"));
    y.govde = m.substr(son + 4, n);
    m.erase(0, son + 4 + n);
    v.push_back(std::move(y));
  }
  return v;
}

// İzin veren istemcinin bağlantısı açık kalır: art arda gönderilen istekler sırayla yanıtlanır; her
// yanıt, bağlantıyı kapatan istemcinin aldığıyla "Connection: keep-alive" dışında bayt bayt aynıdır.
TEST_F(Http, AcikBaglantidaSiraylaYanit) {
  const std::string h = "Host: 127.0.0.1\r\n", y = yetki() + "\r\n";
  std::string etiket = "\"" + std::to_string(s->surum()) + "\"";
  const std::string giris = R"({"id": "u1", "pin": "1234"})";
  // Mixes a bodiless 304, JSON, a request with a body, a file and compressed data, so an error in
  // finding the end of any one of them would shift all that follow.
  const std::string istekler[] = {
      "GET /api/durum HTTP/1.1\r\n" + h + y + "If-None-Match: " + etiket + "\r\n\r\n",
      "GET /api/kullanicilar HTTP/1.1\r\n" + h + "\r\n",
      "POST /api/giris HTTP/1.1\r\n" + h + "Content-Type: application/json\r\nContent-Length: " + std::to_string(giris.size()) + "\r\n\r\n" + giris,
      "GET /assets/app.js HTTP/1.1\r\n" + h + "\r\n",
      "GET /api/durum HTTP/1.1\r\n" + h + y + "\r\n",
  };
  std::string hepsi;
  for (auto& i : istekler) hepsi += i;
  // All five requests are sent as one block, so the server must take each from the bytes left over
  // by the one before.
  auto v = yanitlara_bol(test::ham(port, hepsi));
  ASSERT_EQ(v.size(), 5u);
  const int kodlar[] = {304, 200, 200, 200, 200};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(v[i].kod, kodlar[i]) << i;
    EXPECT_EQ(v[i].basliklar.back(), (std::pair<std::string, std::string>("Connection", "keep-alive"))) << i;
    // kapatan istemcinin yanıtı: aynı baytlar, Connection başlığı yok
    std::string kapali = istekler[i];
    // Inserted directly after the request line, so the rest of the request stays the same.
    kapali.insert(kapali.find("\r\n") + 2, "Connection: close\r\n");
    std::string tek = test::ham(port, kapali);
    EXPECT_EQ(tek.find("Connection:"), std::string::npos) << i;
    std::string ayni = tek;
    // Adds the missing header at the end of the head, between the last header's line end and the
    // empty line. After that the two responses should match.
    ayni.insert(ayni.find("\r\n\r\n") + 2, "Connection: keep-alive\r\n");
    auto tv = yanitlara_bol(ayni);
    ASSERT_EQ(tv.size(), 1u);
    if (i == 2) continue;  // girişin jetonu her seferinde yeni
    EXPECT_EQ(v[i].durum_satiri, tv[0].durum_satiri);
    EXPECT_EQ(v[i].basliklar.size(), tv[0].basliklar.size()) << i;
    // Date is left out because the second request may fall into the next second.
    for (std::size_t j = 0; j < v[i].basliklar.size(); ++j)
      if (v[i].basliklar[j].first != "Date") {
        EXPECT_EQ(v[i].basliklar[j], tv[0].basliklar[j]) << i;
      }
    EXPECT_EQ(v[i].govde, tv[0].govde) << i;
  }
  // HTTP/1.0 yalnız keep-alive isterse; 1.1 "close" derse ya da 1.0 istemezse bağlantı yanıtla kapanır
  struct D { std::string istek; bool acik; };
  // In 1.0 the client has to ask for an open connection; in 1.1 it is the default, and "close"
  // wins even when it stands beside keep-alive.
  const D durumlar[] = {
      {"GET /api/kullanicilar HTTP/1.0\r\n\r\n", false},
      {"GET /api/kullanicilar HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "Connection: keep-alive, close\r\n\r\n", false},
      {"GET /api/kullanicilar HTTP/1.1\r\n" + h + "Connection: keep-alive\r\n\r\n", true},
  };
  for (const auto& d : durumlar) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket so(io);
    so.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // A connection that should stay open is used three times on the same socket; one that should
    // close is used once and then checked for its end.
    for (int tur = 0; tur < (d.acik ? 3 : 1); ++tur) {
      boost::asio::write(so, boost::asio::buffer(d.istek));
      std::string m;
      char b[4096];
      // Reads until head and body are complete. The empty check comes first, because the length
      // can't be looked up before the head has arrived.
      while (yanitlara_bol(m).empty() || m.size() < m.find("\r\n\r\n") + 4 + std::stoul(yanitlara_bol(m)[0].baslik("Content-Length")))
        m.append(b, so.read_some(boost::asio::buffer(b)));
      auto yv = yanitlara_bol(m);
      EXPECT_EQ(yv[0].kod, 200) << d.istek;
      EXPECT_EQ(yv[0].baslik("Connection"), d.acik ? "keep-alive" : "") << d.istek;
    }
    if (!d.acik) {
      boost::system::error_code ec;
      char c;
      so.read_some(boost::asio::buffer(&c, 1), ec);
      EXPECT_EQ(ec, boost::asio::error::eof) << d.istek;
    }
  }
}

// Açık tutulan bağlantı sıradaki isteği baş süresince bekler; yuvalar azalınca önce o kapanır
// (yeni açılmış olsa da), sonra başkası.
TEST(Surdurme, BostaAcikBaglantiOnceKovulur) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  lan::LanSunucu kisa(k.yol), s(k.yol);
  // Has to be set before baslat, which passes the limits on to the HTTP server. Only kisa gets the
  // short time; s keeps its own, so there a connection isn't closed for waiting 200 ms.
  kisa.sinirlar.bas_suresi = std::chrono::milliseconds(200);
  auto port = static_cast<unsigned short>(kisa.baslat(0, "127.0.0.1"));
  boost::asio::io_context io;
  // Binds a chosen source address, since limits are also counted by address. port is captured by
  // reference, so after the second baslat the same helper connects to the other server.
  auto ac = [&](const std::string& kaynak) {
    auto so = std::make_unique<boost::asio::ip::tcp::socket>(io);
    so->open(boost::asio::ip::tcp::v4());
    so->bind({boost::asio::ip::make_address(kaynak), 0});
    so->connect({boost::asio::ip::make_address("127.0.0.1"), port});
    return so;
  };
  auto yanit_al = [](boost::asio::ip::tcp::socket& so) {
    boost::asio::write(so, boost::asio::buffer(std::string("GET /api/kullanicilar HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    std::string m;
    char b[4096];
    while (m.find("\r\n\r\n") == std::string::npos || yanitlara_bol(m).empty() ||
           m.size() < m.find("\r\n\r\n") + 4 + std::stoul(yanitlara_bol(m)[0].baslik("Content-Length")))
      m.append(b, so.read_some(boost::asio::buffer(b)));
    return yanitlara_bol(m)[0].kod;
  };
  // Reads without blocking: an open idle connection reports that nothing is there, while end of
  // stream or a reset means the server closed it. The socket stays non-blocking afterwards.
  auto kapandi = [](boost::asio::ip::tcp::socket& so) {
    so.non_blocking(true);
    char c;
    boost::system::error_code ec;
    so.read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  };
  // baş süresi bekleme süresidir
  auto a = ac("127.0.0.2");
  EXPECT_EQ(yanit_al(*a), 200);
  // After its answer the connection sends nothing more, so the 200 ms allowed for the next head
  // run out and the server closes it.
  EXPECT_TRUE(test::olana_dek([&] { return kapandi(*a); }));
  // iki yeni boşta bağlantı ve bir açık tutulan: yeni gelen için açık tutulan kapanır
  s.sinirlar.toplam = 3;
  s.sinirlar.adres_basina = 3;
  port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  auto b = ac("127.0.0.3");
  EXPECT_EQ(yanit_al(*b), 200);
  // These two never send a byte. Together with b they fill all three places.
  auto c1 = ac("127.0.0.4"), c2 = ac("127.0.0.4");
  // The fourth connection needs a place. b has already had its answer and is merely being kept
  // open, so it must give way before the two that are still expected to send their first request.
  EXPECT_TRUE(test::olana_dek([&] { return test::istek(port, "GET", "/api/kullanicilar", "", {}, "127.0.0.5").kod == 200 && kapandi(*b); }));
  EXPECT_FALSE(kapandi(*c1));
  EXPECT_FALSE(kapandi(*c2));
}

// Aynı porttaki ikinci sunucu birincinin dinleyicilerine katılmaz: port kullanımdadır, sıradakini alır
TEST(LanBaslat, IkinciSunucuKullanilanPortaKatilmaz) {
  test::GeciciKlasor k1, k2;
  test::dosya_yaz(k1 / "index.html", "<head>birinci");
  test::dosya_yaz(k2 / "index.html", "<head>ikinci");
  // Two neighbouring free ports are needed, because the second server is expected to move on by
  // exactly one.
  const int bas = test::bos_portlar(2);
  IlkPort ilk(bas);
  lan::LanSunucu a(k1.yol), b(k2.yol);
  // Without an argument the search starts at the port set through IlkPort.
  ASSERT_EQ(a.baslat(), bas);
  ASSERT_EQ(b.baslat(), bas + 1);
  // birincinin portuna gelen her bağlantı birincinindir
  for (int i = 0; i < 50; ++i) ASSERT_NE(istek(static_cast<unsigned short>(bas), "GET", "/").govde.find("birinci"), std::string::npos);
  b.durdur();
  a.durdur();
}

TEST(LanBaslat, PortlarSiraylaDenenir) {
  EXPECT_EQ(lan::VARSAYILAN_PORT, 8787);
  EXPECT_EQ(lan::ilk_port(), 8787);
  test::GeciciKlasor k;
  const int bas = test::bos_portlar(5);
  IlkPort ilk(bas);
  test::PortTutucu tutucu;
  auto tut = [&](int p) { tutucu.tut(p); };
  // Occupies the first four of the five candidates: with bas at 40000, ports 40000 to 40003 are
  // taken and the server must end up on 40004.
  for (int p = bas; p <= bas + 3; ++p) tut(p);
  lan::LanSunucu s(k.yol);
  EXPECT_EQ(s.baslat(), bas + 4);
  EXPECT_EQ(s.baslat(), bas + 4);  // çalışırken bir şey başlatmaz
  // Compares from the last colon on, so the machine's address doesn't matter.
  EXPECT_EQ(s.adresler().front().substr(s.adresler().front().rfind(':')), ":" + std::to_string(bas + 4));
  s.durdur();
  EXPECT_FALSE(s.calisiyor());
  // The port remains readable after stopping, because durdur doesn't reset it.
  EXPECT_EQ(s.port(), bas + 4);
  // Now all five candidates are taken, so baslat must give up with the error of the last attempt.
  tut(bas + 4);
  try {
    s.baslat();
    ADD_FAILURE();
  } catch (const std::system_error& e) {
#if defined(_WIN32)
    // dışlayıcı kullanımlı dinleyici, başkasının tuttuğu portta WSAEACCES ya da WSAEADDRINUSE alır
    // (Wine Winsock hata metinlerini bilmez: metin denetlenmez)
    EXPECT_TRUE(e.code().value() == WSAEACCES || e.code().value() == WSAEADDRINUSE) << e.code().value();
#else
    EXPECT_EQ(e.code().value(), EADDRINUSE);
    // The text must be the system's own message, without a prefix naming the failed call.
    EXPECT_STREQ(e.what(), "Address already in use");
#endif
  }
  // A failed start must leave the server counted as stopped.
  EXPECT_FALSE(s.calisiyor());
}

TEST(LanBaslat, DurdurupBaslatmaKuyruguTutarJetonlariDusurur) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  json::array u = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  lan::LanSunucu s(k.yol, std::nullopt, ortak::json_metni(u));
  auto p = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  // The PIN is sent as a number here and as a string further down; both forms must be accepted.
  std::string j(json::parse(istek(p, "POST", "/api/giris", R"({"id": "u1", "pin": 1})").govde).at("token").as_string());
  EXPECT_EQ(istek(p, "POST", "/api/islem", R"({"ad": "action", "args": ["a", "start"]})", {"Authorization: Bearer " + j}).kod, 200);
  s.durdur();
  // The state is changed while no HTTP server runs. The builder thread belongs to the LanSunucu
  // object and keeps working between durdur and baslat.
  s.durum_guncelle(std::string("{\"yeni\": 1}"), std::nullopt);
  s.durum_kirpik();
  p = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  // The old token fails because durdur dropped the sessions, while the queued operation from
  // before the stop is still there.
  EXPECT_EQ(istek(p, "GET", "/api/durum", "", {"Authorization: Bearer " + j}).kod, 401);
  EXPECT_EQ(s.kuyruk_al().size(), 1u);
  std::string j2(json::parse(istek(p, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").govde).at("token").as_string());
  // Version 2 shows that numbering went on across the restart and that the state pushed in between
  // is what gets served.
  EXPECT_EQ(test::gzip_coz(istek(p, "GET", "/api/durum", "", {"Authorization: Bearer " + j2}).govde), R"({"surum": 2, "durum": {"yeni": 1}})");
}

// İsteği işlerken çıkan hata (burada okunamayan index.html) bağlantıyı yanıtsız kapatmaz: 500 ve
// JSON hata; günlüğe en çok dakikada bir kayıt, arada yazılmayanlar sonrakinde sayılır
TEST(IstekHatasi, YanitVeSeyrekKayit) {
  test::GeciciKlasor k;
  // The stray byte makes the page invalid UTF-8, so every request for it fails while routes that
  // don't need the page still work.
  test::dosya_yaz(k / "index.html", "<head>\xff");
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  test::GunlukYakala g;
  lan::LanSunucu s(k.yol);
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  auto kayitlar = [&] {
    // kayıt G/Ç iş parçacığında yanıttan önce yazılır; okumadan önce çıkışın kilidinden geçilir
    ortak::gunlukcu("tavro.lan")->flush();
    std::vector<std::string> o;
    // Only the first line of each record is kept, since the details of the error follow on the
    // next ones.
    for (auto& [d, m] : g.kayitlar())
      if (m.starts_with("HTTP isteği işlenemedi")) o.push_back(m.substr(0, m.find('\n')));
    return o;
  };
  // The requests fall at 0, 10 and 20 on the fixed clock. The first one is logged and the other
  // two are only counted.
  for (int i = 0; i < 3; ++i) {
    auto y = istek(port, "GET", "/");
    EXPECT_EQ(y.kod, 500);
    EXPECT_EQ(y.govde, R"({"ok": false, "hata": "sunucu"})");
    EXPECT_EQ(y.baslik("Content-Type"), "application/json; charset=utf-8");
    test::SabitSaat::ilerlet(10);
  }
  EXPECT_EQ(istek(port, "GET", "/api/kullanicilar").kod, 200);  // sunucu sürüyor
  EXPECT_EQ(kayitlar(), std::vector<std::string>{"HTTP isteği işlenemedi"});
  // The clock stood at 30 and now reaches 61, just past a minute after the first record. The next
  // error is logged again and reports the two that were held back.
  test::SabitSaat::ilerlet(31);
  EXPECT_EQ(istek(port, "GET", "/orders/1").kod, 500);
  EXPECT_EQ(kayitlar(), (std::vector<std::string>{"HTTP isteği işlenemedi", "HTTP isteği işlenemedi (öncesinde yazılmayan 2 hata)"}));
  // kaydın izinde hatanın kendisi
  EXPECT_NE(g.kayitlar().back().second.find("index.html geçerli UTF-8 değil"), std::string::npos);
}

// Bağlantı katmanında kullanıcının yanıtından kaçan hata (burada katmanın 400'ü) süreci bitirmez:
// C sınırında iş parçacığının adıyla kaydedilir, bağlantı kapanır, aynı bağlam hizmeti sürdürür
TEST(IstekHatasi, KatmandaKacanHataBaglamiDurdurmaz) {
  // Answers every well-formed request itself but throws when the connection layer asks for an
  // error response, which places the exception outside normal request handling.
  struct Yanitlayan : http::Yanitlayici {
    std::optional<http::Yanit> isle(const http::Istek&, bool, const std::string&, const std::string&) override {
      http::Yanit y;
      y.ust = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n";
      y.govde = std::make_shared<const std::string>("ok");
      return y;
    }
    std::optional<http::Yanit> katman_yaniti(int kod) override { throw std::runtime_error("katman " + std::to_string(kod)); }
  };
  test::GunlukYakala g;
  // Only one thread serves this server, so if the exception ended it, the request that follows
  // could not be answered.
  http::HttpSunucu h(std::make_shared<Yanitlayan>(), "127.0.0.1", 0, {}, http::SunucuAyari{"tavro-deneme", "tavro.lan", 1});
  h.calistir();
  auto port = static_cast<unsigned short>(h.port());
  for (int i = 0; i < 3; ++i) {
    // The malformed line makes the layer ask for its 400, which throws; the client gets no bytes,
    // only a closed connection.
    EXPECT_EQ(test::ham(port, "BOZUK\r\n\r\n"), "");
    EXPECT_EQ(test::ayristir(test::ham(port, "GET / HTTP/1.0\r\n\r\n")).govde, "ok");
  }
  h.durdur();
  std::size_t n = 0;
  for (auto& [d, m] : g.kayitlar())
    if (d == spdlog::level::err && m.starts_with("Geri çağırmada hata (tavro-deneme)") && m.find("katman 400") != std::string::npos) ++n;
  // One record for each malformed request: each exception must be logged, not just the first.
  EXPECT_EQ(n, 3u);
}

// "/bekle" isteği bırakılana dek işlenir (girdiğini bildirir); öteki her istek hemen "ok"
struct BekleyenYanitlayici : http::Yanitlayici {
  // Can be fulfilled only once, so a test may send "/bekle" a single time per responder.
  std::promise<void> girdi;
  std::shared_future<void> birak;
  std::optional<http::Yanit> isle(const http::Istek& r, bool, const std::string&, const std::string&) override {
    if (r.hedef == "/bekle") {
      girdi.set_value();
      birak.wait();
    }
    http::Yanit y;
    y.ust = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    y.govde = std::make_shared<const std::string>("ok");
    return y;
  }
  // Leaves errors of the connection layer without a response, as these tests send none that are
  // malformed.
  std::optional<http::Yanit> katman_yaniti(int) override { return std::nullopt; }
};

// Yanıtı uzun süren istek (diske eşitlenen dokunuş gibi) yalnız kendi iş parçacığını tutar: o sürerken
// gelen yeni bağlantıları boştaki iş parçacığı alır ve yanıtlar (meşgul olanın kuyruğunda beklemezler)
TEST(Baglamlar, MesgulIsParcacigiYeniBaglantilariBekletmez) {
#if !defined(__linux__)
  GTEST_SKIP() << "yalnız Linux'ta bağlantıyı boştaki iş parçacığı alır; başka yerde sırayla dağıtılır";
#endif
  auto y = std::make_shared<BekleyenYanitlayici>();
  std::promise<void> birak;
  y->birak = birak.get_future().share();
  // Two threads: one is held by "/bekle", the other has to take all the new connections.
  http::HttpSunucu h(y, "127.0.0.1", 0, {}, http::SunucuAyari{"tavro-deneme", "tavro.lan", 2});
  h.calistir();
  auto port = static_cast<unsigned short>(h.port());
  std::string uzun;
  std::thread a([&] { uzun = test::ham(port, "GET /bekle HTTP/1.0\r\n\r\n"); });
  // Waits until the slow request is really being handled; otherwise the quick ones might run
  // before a thread is blocked.
  y->girdi.get_future().wait();
  auto hizli = std::async(std::launch::async, [&] {
    int n = 0;
    for (int i = 0; i < 20; ++i) n += test::ayristir(test::ham(port, "GET / HTTP/1.0\r\n\r\n")).govde == "ok";
    return n;
  });
  // yanıt beklenmiyor sayılacak kadar uzun bir sınır (kalan bağlantılar meşgul iş parçacığında kalmış olur)
  bool bitti = hizli.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Released before the result is judged, so that on failure too the blocked threads finish and
  // the test can end.
  birak.set_value();
  a.join();
  EXPECT_TRUE(bitti) << "yeni bağlantı meşgul iş parçacığının yanıtını bekledi";
  EXPECT_EQ(hizli.get(), 20);
  EXPECT_EQ(test::ayristir(uzun).govde, "ok");
  h.durdur();
}

// Açık tutulan bağlantının istemcisi isteğini gönderip gönderimini kapattı ve ikisi, iş parçacığı
// başka bir isteği işlerken birlikte geldi: yanıtını alır ve bağlantı hemen kapanır, baş süresini
// beklemez (saat durmuş: süre hiç dolmaz)
TEST(Baglamlar, GonderiminiKapatanIstemcininBaglantisiHemenKapanir) {
  auto y = std::make_shared<BekleyenYanitlayici>();
  std::promise<void> birak;
  y->birak = birak.get_future().share();
  http::BaglantiSinirlari sinir;
  // A clock that stands still means no time limit ever expires, so a closed connection can't be
  // the work of a timeout.
  sinir.saat = [] { return std::chrono::steady_clock::time_point{}; };
  // tek iş parçacığı: bekleyen istek onu tutarken öteki bağlantının baytları birikir
  http::HttpSunucu h(y, "127.0.0.1", 0, sinir, http::SunucuAyari{"tavro-deneme", "tavro.lan", 1, true, true});
  h.calistir();
  auto port = static_cast<unsigned short>(h.port());
  const std::string istek = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket so(io);
  so.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  std::string m;
  char b[512];
  boost::asio::write(so, boost::asio::buffer(istek));
  while (m.find("ok") == std::string::npos) m.append(b, so.read_some(boost::asio::buffer(b)));
  // bağlantı sıradaki isteği bekliyor; iş parçacığı başka bir isteği işlerken ikinci istek ve kapatma gelir
  std::thread uzun([&] { test::ham(port, "GET /bekle HTTP/1.0\r\n\r\n"); });
  // The only server thread is now busy, so the second request and the end of sending pile up and
  // are found together when it returns.
  y->girdi.get_future().wait();
  boost::asio::write(so, boost::asio::buffer(istek));
  so.shutdown(boost::asio::ip::tcp::socket::shutdown_send);  // yerel döngüde çağrı dönmeden karşıdadır
  birak.set_value();
  // Collects everything up to the end of the stream. m is used by this thread until get() returns,
  // so the responses are split only after that.
  auto sonu = std::async(std::launch::async, [&] {
    boost::system::error_code ec;
    for (;;) {
      std::size_t n = so.read_some(boost::asio::buffer(b), ec);
      m.append(b, n);
      if (ec) return ec;
    }
  });
  // yanıt beklenmiyor sayılacak kadar uzun bir sınır (bağlantı sıradaki isteği beklemekte kalmış olur)
  bool bitti = sonu.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  h.durdur();  // kapanmamış bağlantı da kapanır: okuma biter
  uzun.join();
  EXPECT_TRUE(bitti) << "bağlantı kapanmadı";
  // A clean end of stream is required; a reset would mean that the connection was torn down.
  EXPECT_EQ(sonu.get(), boost::asio::error::eof);
  auto v = yanitlara_bol(m);
  // One response was read before the pause and one after it: the request sent just before closing
  // must be answered too.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].govde, "ok");
}

// Sayfa klasörü başka harf büyüklüğüyle verildi ("Z:\TMP\…", "z:\…"): Windows'un dosya sistemi
// harf ayırmaz, sunucu da ayırmaz (sayfa 500, her dosya 404 oluyordu)
TEST(SayfaKlasoru, HarfBuyukluguDosyaSistemiGibi) {
  TAVRO_POSIX_ATLA("dosya sistemi büyük/küçük harf ayırır");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "Sayfa" / "index.html", "<head>sayfa");
  test::dosya_yaz(k / "Sayfa" / "assets" / "app.js", "1");
  // native() uses wide characters on Windows, so the loops below cast back to the string's own
  // character type.
  auto buyuk = (k / "Sayfa").native(), kucuk_surucu = buyuk;
  for (auto& c : buyuk)
    if (c >= 'a' && c <= 'z') c = static_cast<std::decay_t<decltype(c)>>(c - 'a' + 'A');
  if (kucuk_surucu.size() > 1 && kucuk_surucu[0] >= 'A' && kucuk_surucu[0] <= 'Z')
    kucuk_surucu[0] = static_cast<std::decay_t<decltype(kucuk_surucu[0])>>(kucuk_surucu[0] - 'A' + 'a');
  // Tries the path entirely in capitals and then with only the drive letter in lower case. A
  // missing file must still give 404, so ignoring case doesn't loosen the check for existence.
  for (const auto& kok : {buyuk, kucuk_surucu}) {
    lan::LanSunucu s{fs::path(kok)};
    auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
    auto y = istek(port, "GET", "/");
    EXPECT_EQ(y.kod, 200) << fs::path(kok).string();
    EXPECT_NE(y.govde.find("sayfa"), std::string::npos);
    EXPECT_EQ(istek(port, "GET", "/assets/app.js").govde, "1") << fs::path(kok).string();
    EXPECT_EQ(istek(port, "GET", "/yok.js").kod, 404);
    s.durdur();
  }
}

// Feeds bytes straight to the handler without a socket. A complete head gives a response, a
// malformed one gives a 400, and an unfinished one gives no value, so the caller can tell that
// more bytes are needed.
TEST(HamIstek, IsleyiciBaytlardan) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  lan::LanSunucu s(k.yol);
  lan::IstekIsleyici is(s, fs::canonical(k.yol));
  auto y = http::ham_istek_isle(is, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.1");
  ASSERT_TRUE(y);
  EXPECT_TRUE(y->starts_with("HTTP/1.0 200 OK\r\n"));
  auto bozuk = http::ham_istek_isle(is, "POST / HTTP/1.0\r\nContent-Length: x\r\n\r\n", "127.0.0.1");
  ASSERT_TRUE(bozuk);
  EXPECT_TRUE(bozuk->starts_with("HTTP/1.0 400 Bad Request\r\n"));
  EXPECT_FALSE(http::ham_istek_isle(is, "GET / HTTP/1.0\r\n", "127.0.0.1"));  // baş bitmedi
}

}  // namespace
