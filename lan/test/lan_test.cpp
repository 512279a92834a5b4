/*
 * Drives lan::LanSunucu directly in process, with no network between test and server. State and
 * user lists go in through the constructor or durum_guncelle. They come back as gzip snapshots
 * from durum_kirpik, as login answers and sessions from giris and oturum, and as records that
 * kuyruk_al hands to the desktop. Tests whose result depends on time hold the clock with
 * test::SabitSaat and move it by hand, so the order of clock steps and calls is part of their
 * arithmetic. Waits, failure counts and queue shares build up inside one server object, so a call
 * added in the middle of a test can shift the later expectations.
 */
#include <gtest/gtest.h>

#include "lan/lan.hpp"
#include "lan_yardimci.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"
#include "sikistirma.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

#include <set>
#include <sstream>
#include <thread>

namespace {

namespace json = boost::json;

// Unpacks the snapshot as a phone would and returns the whole wrapper, so callers read "surum" and
// "durum" from it. durum_kirpik's result is dereferenced unchecked, so it must not be null.
json::value anlik(lan::LanSunucu& s) { return ortak::json_coz(test::gzip_coz(*s.durum_kirpik())); }

// Each value equals its 1-based position, so after trimming the first and last elements show which
// end was cut: from 450 entries, a front of 151 means the newest 300 stayed.
json::array sayilar(int n) {
  json::array a;
  for (int i = 1; i <= n; ++i) a.push_back(i);
  return a;
}

// Covers the trimming rule per key. "events" keeps its first 300 entries (1 to 300), "history" its
// last 300 (151 to 450), "daily" its last two, and "_rng" is dropped. A trimmed key that does not
// hold an array passes through unchanged, and an array of exactly 300 loses nothing.
TEST(Durum, AnlikGoruntuKirpilir) {
  lan::LanSunucu bos("/yok");
  EXPECT_EQ(test::gzip_coz(*bos.durum_kirpik()), R"({"surum": 1, "durum": null})");

  json::object d{{"events", sayilar(450)}, {"history", sayilar(450)}, {"daily", sayilar(5)}, {"_rng", 42},
                 {"stockLog", "dizi değil"}, {"qualityLog", sayilar(300)}, {"ad", "Atölye ç"}};
  std::string ham = ortak::json_metni(d);
  lan::LanSunucu s("/yok", ham);
  auto a = anlik(s).as_object();
  EXPECT_EQ(a.at("surum"), 1);
  auto& k = a.at("durum").as_object();
  EXPECT_EQ(k.at("events").as_array().size(), 300u);
  EXPECT_EQ(k.at("events").as_array().front(), 1);
  EXPECT_EQ(k.at("events").as_array().back(), 300);
  EXPECT_EQ(k.at("history").as_array().front(), 151);
  EXPECT_EQ(k.at("history").as_array().back(), 450);
  EXPECT_EQ(k.at("daily"), (json::array{4, 5}));
  EXPECT_FALSE(k.contains("_rng"));
  EXPECT_EQ(k.at("stockLog"), "dizi değil");
  EXPECT_EQ(k.at("qualityLog").as_array().size(), 300u);
  // ayırıcılar ve ham UTF-8
  EXPECT_NE(test::gzip_coz(*s.durum_kirpik()).find(R"("ad": "Atölye ç")"), std::string::npos);

  // Shapes the trimming must tolerate: "daily" as an object is left alone, a top-level array is
  // served as it is, and text that does not parse is served as null instead of failing the server.
  struct D { const char* durum; const char* beklenen; };
  for (auto [durum, beklenen] : {D{R"({"daily": {"a": [1, 2, 3]}})", R"({"daily": {"a": [1, 2, 3]}})"},
                                 D{"[1, 2]", "[1, 2]"}, D{"{bozuk", "null"}, D{"", "null"}}) {
    lan::LanSunucu x("/yok", std::string(durum));
    EXPECT_EQ(anlik(x).at("durum"), json::parse(beklenen)) << durum;
  }
}

TEST(Durum, BuyukAnlikGoruntuTekGzipUyesi) {
  TAVRO_WINDOWS_ATLA("gzip programı yok (standart okuyucuyla karşılaştırma POSIX'te)");
  // parçalar halinde sıkıştırılan büyük durum, standart bir gzip okuyucusuyla aynen açılır
  json::array projeler;
  // Varying the names keeps the text from being one repeated record. The product stays inside int:
  // 89999 * 7919 is 712702081.
  for (int i = 0; i < 90000; ++i) projeler.push_back(json::object{{"kod", "P-" + std::to_string(i)}, {"ad", "Şaft " + std::to_string(i * 7919 % 1000)}});
  std::string ham = ortak::json_metni(json::object{{"projects", projeler}});
  // 3u << 20 is 3145728 bytes. The test is about large input, so it stops here if the generated
  // text ever gets smaller than that.
  ASSERT_GT(ham.size(), 3u << 20);
  lan::LanSunucu s("/yok", ham);
  std::string g = *s.durum_kirpik();
  // The comparison is byte for byte. It holds because "projects" is not trimmed and the server
  // writes with the same spacing as json_metni, which produced ham.
  EXPECT_EQ(test::gzip_coz(g), R"({"surum": 1, "durum": )" + ham + "}");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "a.gz", g);
  // gzip -t unpacks the file without writing output and checks the stored checksum and length, so
  // exit code 0 confirms the trailer as well as the data.
  test::Surec gz({"gzip", "-t", (k / "a.gz").string()});
  EXPECT_EQ(gz.bekle(), 0);
}

// Büyük durumun sıkıştırması hangi iş parçacığında bozulursa bozulsun program sürer: hata iziyle
// "LAN durumu hazırlanamadı" diye kaydedilir, o sürümde boş durum sunulur; sonraki itme yine kurulur.
TEST(Durum, SikistirmaHatasiBosDurumVerir) {
  // Must exist before the failing push, because the error entry is looked up in what it has
  // collected.
  test::GunlukYakala g;
  lan::LanSunucu s("/yok");
  // yalnız büyük parçalar bozulur (boş durumun küçük sıkıştırması geçer)
  lan::deflate_cagrisi_koy([](z_stream* z, int f) { return z->avail_in > 4096 ? Z_STREAM_ERROR : ::deflate(z, f); });
  // The replaced deflate call outlives this test's scope, so it is put back by a destructor that
  // also runs when the test is left early; otherwise later tests would compress through the
  // failing hook. Being declared last, it runs before the server and the log capture are
  // destroyed.
  struct Geri {
    ~Geri() { lan::deflate_cagrisi_koy(nullptr); }
  } geri;
  // 6 << 20 is 6291456 characters, far above the 4096 bytes at which the hook starts to fail. The
  // short null document that replaces it stays below that limit and still compresses.
  std::string buyuk = ortak::json_metni(json::object{{"notlar", std::string(6 << 20, 'a')}});
  s.durum_guncelle(buyuk, std::nullopt);
  // The version moves from 1 to 2 even though building failed, so the failure shows as a null
  // state under the new number, not as the old snapshot under the old one.
  EXPECT_EQ(anlik(s), json::parse(R"({"surum": 2, "durum": null})"));
  std::string kayit;
  // Keeps the last matching error entry. With no match kayit stays blank, the search below finds
  // nothing and the test fails.
  for (auto& [duzey, ileti] : g.kayitlar())
    if (duzey == spdlog::level::err && ileti.starts_with("LAN durumu hazırlanamadı")) kayit = ileti;
  EXPECT_NE(kayit.find("\nHata: std::runtime_error: gzip sıkıştırılamadı"), std::string::npos) << kayit;

  // Restores the real deflate before the next push, so version 3 is built the normal way. The
  // destructor later sets nullptr a second time, which changes nothing.
  lan::deflate_cagrisi_koy(nullptr);
  s.durum_guncelle(std::string(R"({"yeni": 1})"), std::nullopt);
  EXPECT_EQ(anlik(s), json::parse(R"({"surum": 3, "durum": {"yeni": 1}})"));
}

// Boost.JSON's parser stops at 32 levels by default, so 40 nested arrays inside an object need a
// raised limit both in the server and in the json_coz call that reads the snapshot. The lone half
// of a surrogate pair cannot be written as UTF-8 and comes back as U+FFFD, bytes EF BF BD.
TEST(Durum, DerinVeYalnizVekilliDurumOkunur) {
  // JSON.stringify'ın yazabildiği: 40 düzey iç içe ve bir emojinin yarısı
  std::string derin = std::string(40, '[') + "1" + std::string(40, ']');
  lan::LanSunucu s("/yok", R"({"a": )" + derin + R"(, "b": "yar\ud83d"})");
  auto d = anlik(s).at("durum");
  ASSERT_TRUE(d.is_object()) << d;
  EXPECT_EQ(d.at("b"), "yar\xEF\xBF\xBD");
  EXPECT_EQ(ortak::json_metni(d.at("a")), derin);
}

// Aynı sürümü aynı anda isteyenler tek kurmanın sonucunu alır.
TEST(Durum, AyniSurumTekKurma) {
  // Comparing shared_ptr values compares addresses, so equality here proves that the eight callers
  // got the very same built string; two builds with equal content would fail.
  lan::LanSunucu s("/yok");
  std::string buyuk = ortak::json_metni(json::object{{"events", sayilar(200000)}});
  for (int tur = 0; tur < 3; ++tur) {
    // Trailing spaces change the text but not the JSON, so each round counts as a new state. The
    // versions are tur + 2: 2, 3 and 4, since the server starts at 1.
    s.durum_guncelle(buyuk + std::string(static_cast<std::size_t>(tur), ' '), std::nullopt);
    // One slot per thread, sized beforehand. Each thread writes its own index, captured by value,
    // and the slots are read after the joins, so no lock is needed.
    std::vector<std::shared_ptr<const std::string>> sonuc(8);
    std::vector<std::thread> t;
    for (int i = 0; i < 8; ++i) t.emplace_back([&, i] { sonuc[i] = s.durum_kirpik(); });
    for (auto& x : t) x.join();
    for (auto& p : sonuc) EXPECT_EQ(p, sonuc[0]);
    EXPECT_EQ(s.durum_kirpik(), sonuc[0]);
    EXPECT_EQ(anlik(s).at("surum"), tur + 2);
  }
}

// Kurma sürerken gelen itmeler birleşir: en yenisi kurulur, aradakiler hiç kurulmayabilir
TEST(Durum, ItmelerBirlesir) {
  // Twenty differing pushes on top of version 1 give 21. surum() counts each push even if its
  // build was skipped. The durum_kirpik call inside anlik(s) comes before s.anlik() is read, so by
  // then version 21 has been built and both accessors must share one gzip string.
  lan::LanSunucu s("/yok");
  std::string buyuk = ortak::json_metni(json::object{{"events", sayilar(200000)}});
  for (int i = 0; i < 20; ++i) s.durum_guncelle(buyuk + std::string(static_cast<std::size_t>(i), ' '), std::nullopt);
  EXPECT_EQ(s.surum(), 21);
  EXPECT_EQ(anlik(s).at("surum"), 21);
  EXPECT_EQ(s.anlik()->surum, 21);
  EXPECT_EQ(s.anlik()->gzip, s.durum_kirpik());
}

// The version follows the state text alone. Pushing identical text keeps both the number and the
// built pointer, and a push that carries only users does not touch it. Passing nullopt for one
// argument leaves that half as it was.
TEST(Durum, SurumYalnizDegisiklikteArtar) {
  lan::LanSunucu s("/yok", std::string("{\"a\": 1}"));
  auto ilk = s.durum_kirpik();
  s.durum_guncelle(std::string("{\"a\": 1}"), std::nullopt);
  EXPECT_EQ(s.surum(), 1);
  EXPECT_EQ(s.durum_kirpik(), ilk);
  s.durum_guncelle(std::nullopt, std::string("[]"));
  EXPECT_EQ(s.surum(), 1);
  s.durum_guncelle(std::string("{\"a\": 2}"), std::nullopt);
  EXPECT_EQ(s.surum(), 2);
  s.durum_guncelle(std::string("{\"a\": 2}"), std::nullopt);
  EXPECT_EQ(s.surum(), 2);
  EXPECT_EQ(anlik(s), json::parse(R"({"surum": 2, "durum": {"a": 2}})"));
}

// User list with one special case per record. Usable are both u1 records, the numeric id 5 and the
// nameless u6; the role "misafir", the record with no pinHash and the element that is not an
// object must be left out. The second u1 has a different PIN, so a test can tell which duplicate a
// login was checked against.
std::string kullanicilar() {
  json::array k = {
      json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1234")}, {"operatorId", 7}},
      json::object{{"id", "u2"}, {"name", "Hasan"}, {"role", "misafir"}, {"pinHash", lan::pin_ozeti("1111")}},
      json::object{{"id", "u3"}, {"name", "Pinsiz"}, {"role", "admin"}, {"pinHash", ""}},
      json::object{{"id", "u4"}, {"name", "Yok"}, {"role", "admin"}},
      json::object{{"id", 5}, {"name", "Sayı"}, {"role", "quality"}, {"pinHash", lan::pin_ozeti("5555")}},
      json::object{{"id", "u1"}, {"name", "İkinci"}, {"role", "planner"}, {"pinHash", lan::pin_ozeti("9999")}},
      json::object{{"id", "u6"}, {"role", "planner"}, {"pinHash", lan::pin_ozeti("6666")}},
      json::value("nesne değil"),
  };
  return ortak::json_metni(k);
}

TEST(Giris, KullanicilarVeKimlikKarsilastirma) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  // The public list keeps the record order, keeps the duplicate id, gives null for a missing name
  // and carries neither pinHash nor operatorId.
  EXPECT_EQ(json::value(s.kullanici_listesi()),
            json::parse(R"([{"id": "u1", "ad": "Ayşe", "rol": "operator"}, {"id": 5, "ad": "Sayı", "rol": "quality"},
                            {"id": "u1", "ad": "İkinci", "rol": "planner"}, {"id": "u6", "ad": null, "rol": "planner"}])"));
  EXPECT_EQ(lan::pin_ozeti(" 1234\t"), lan::pin_ozeti("1234"));
  // Pins the exact hash input. The hashes arrive ready-made in the user records, so changing the
  // prefix or the trimming would make the PINs already stored there stop matching.
  EXPECT_EQ(lan::pin_ozeti("1234"), ortak::sha256_hex("pirem|1234"));
  auto r = s.giris("10.0.0.1", "u1", "  1234 ");
  ASSERT_TRUE(r.is_object());
  auto& o = r.as_object();
  EXPECT_EQ(o.begin()->key(), "token");
  EXPECT_EQ(o.at("token").as_string().size(), 32u);
  EXPECT_EQ(o.at("kullanici"), json::parse(R"({"id": "u1", "name": "Ayşe", "role": "operator", "operatorId": 7})"));
  EXPECT_TRUE(s.giris("10.0.0.1", "u1", "9999").is_null());  // aynı kimliğin ilk kullanılabilir kaydı
  EXPECT_TRUE(s.giris("10.0.0.1", "5", "5555").is_null());   // sayı kimlik metinle eşleşmez
  EXPECT_TRUE(s.giris("10.0.0.1", "u2", "1111").is_null());  // rol dışı
  EXPECT_TRUE(s.giris("10.0.0.1", "u3", "").is_null());
  EXPECT_TRUE(s.giris("10.0.0.2", "u6", "6666").is_object());
  lan::LanSunucu bos("/yok", std::nullopt, std::string("{bozuk"));
  EXPECT_TRUE(bos.kullanici_listesi().empty());
  EXPECT_TRUE(bos.giris("1.1.1.1", "u1", "1234").is_null());
}

// True just for an answer that carries "kilitli". A wrong PIN (null) and a successful login (an
// object with a token) both give false, so this does not tell those two apart.
json::value kilitli_mi(const json::value& r) { return r.is_object() && r.as_object().contains("kilitli") ? json::value(true) : json::value(false); }

// Adres kilidi (hesabı olmayan kimliklerle denenir: hesap gecikmesi devreye girmez)
TEST(Giris, KilitKayanPencere) {
  // An address locks at five failures within 300 seconds, and the wait runs until the oldest of
  // them leaves the window. Failures at 0, 10, 20, 30 and 40 give 300 - 50 = 250 at second 50. At
  // 300 the first one drops out and the new wrong try makes five again, the oldest now from 10, so
  // at 305 the wait is 5 and at 310 the login passes. Tries refused during the lock are not
  // counted, or the window would still be full at 310.
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  // Sets an absolute time, sn seconds after the base, converted to milliseconds so that fractions
  // work. Calls do not add up: t(50) after t(40) moves the clock by ten seconds.
  auto t = [](double sn) { test::SabitSaat::ayarla(ortak::Zaman(std::chrono::milliseconds(static_cast<std::int64_t>((1000000 + sn) * 1000)))); };
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  for (double a : {0, 10, 20, 30, 40}) {
    t(a);
    EXPECT_TRUE(s.giris("10.0.0.9", "yok", "0000").is_null()) << a;
  }
  t(50);
  EXPECT_EQ(s.giris("10.0.0.9", "u1", "1234"), (json::object{{"kilitli", true}, {"bekle", 250}}));
  EXPECT_TRUE(s.giris("10.0.0.8", "u1", "1234").is_object());  // başka adres etkilenmez
  t(299);
  EXPECT_EQ(s.giris("10.0.0.9", "u1", "1234"), (json::object{{"kilitli", true}, {"bekle", 1}}));
  t(300);
  EXPECT_TRUE(s.giris("10.0.0.9", "yok", "0000").is_null());  // 0. saniyedeki sayılmaz, PIN karşılaştırılır
  t(305);
  EXPECT_EQ(s.giris("10.0.0.9", "u1", "1234"), (json::object{{"kilitli", true}, {"bekle", 5}}));
  t(310);
  EXPECT_TRUE(s.giris("10.0.0.9", "u1", "1234").is_object());
  // başarı bu kimliğin hatalarını siler
  for (int i = 0; i < 2; ++i) s.giris("10.0.0.7", "u1", "0");
  for (int i = 0; i < 2; ++i) s.giris("10.0.0.7", "yok", "0");
  EXPECT_TRUE(s.giris("10.0.0.7", "u1", "1234").is_object());
  // The login above removed the two u1 failures and left the two for "yok". Two more here make
  // four and the next line makes five. Had success wiped the whole address, the count would end at
  // three and the lock checked below would not come.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(s.giris("10.0.0.7", "yok", "0").is_null());
  EXPECT_TRUE(s.giris("10.0.0.7", "yok", "0").is_null());  // beşinci
  EXPECT_EQ(kilitli_mi(s.giris("10.0.0.7", "u1", "1234")), true);
}

// Kendi PIN'ini bilen biri başka kimlikleri deneyip arada kendi adıyla girerek adres kilidini sıfırlayamaz.
TEST(Giris, BasariYalnizAyniKimligeAitHatalariSiler) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(s.giris("10.0.0.5", "yok" + std::to_string(i), "0").is_null());
  EXPECT_TRUE(s.giris("10.0.0.5", "u1", "1234").is_object());  // kendi adıyla giriş
  EXPECT_TRUE(s.giris("10.0.0.5", "u6", "9").is_null());       // beşinci hata
  EXPECT_EQ(kilitli_mi(s.giris("10.0.0.5", "u1", "1234")), true);  // adres kilitli, kendi PIN'iyle de
  EXPECT_EQ(kilitli_mi(s.giris("10.0.0.5", "u6", "6666")), true);
  // uzun kimlik reddedilir, sayılmaz
  EXPECT_EQ(s.giris("10.0.0.6", std::string(129, 'x'), "1"), (json::object{{"bicim", true}}));
  // Four tries with an accepted length of 128 leave the address one short of the lock. If the
  // 129-character try above had been counted, this would make five and the login on the next line
  // would be refused.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(s.giris("10.0.0.6", std::string(128, 'x'), "1").is_null());
  EXPECT_TRUE(s.giris("10.0.0.6", "u1", "1234").is_object());
}

// Kilitleme saldırısı: bir yabancı üç adresten sahibinin kimliğine PIN dener. Hatalar büyüyen bir
// bekleme getirir (saatte yaklaşık 20'den az sayılır), sahibinin güvenilir telefonu her denemede girer.
TEST(Giris, HesapGecikmesiVeGuvenilirCihaz) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  auto t = [](double sn) { test::SabitSaat::ayarla(ortak::Zaman(std::chrono::milliseconds(static_cast<std::int64_t>((1000000 + sn) * 1000)))); };
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  auto ilk = s.giris("10.5.0.1", "u1", "1234");  // sahibinin telefonu bir kez girmiş
  ASSERT_TRUE(ilk.is_object());
  std::string cihaz(ilk.at("cihaz").as_string());
  EXPECT_EQ(cihaz.size(), 44u);

  // ilk üç hata serbest, sonra 30, 60, 120, 240, 300 … sn
  t(1);
  // Three different addresses, so the wait that follows belongs to the account and not to an
  // address lock.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.giris("10.6.0." + std::to_string(i), "u1", "0").is_null());
  EXPECT_EQ(s.giris("10.6.0.9", "u1", "1234"), (json::object{{"gecikme", true}, {"bekle", 30}}));  // doğru PIN de beklenir
  t(30.5);
  // Half a second is left and is rounded up to 1, so a caller is not told to wait zero seconds.
  // The PIN here is wrong, yet the answer is the delay and not null: during the wait the PIN is
  // not judged and the try is not counted. That is why the next counted failure, at 31, is the
  // fourth and doubles the wait to 60.
  EXPECT_EQ(s.giris("10.6.0.9", "u1", "0"), (json::object{{"gecikme", true}, {"bekle", 1}}));
  t(31);
  EXPECT_TRUE(s.giris("10.6.0.9", "u1", "0").is_null());
  EXPECT_EQ(s.giris("10.6.0.9", "u1", "0").at("bekle"), 60);
  EXPECT_TRUE(s.giris("10.7.0.1", "u6", "6666").is_object());  // başka kullanıcı etkilenmez
  // sahibinin güvenilir telefonu beklemeden girer; aynı jeton geri döner
  auto g = s.giris("10.5.0.1", "u1", "1234", cihaz);
  ASSERT_TRUE(g.is_object() && g.as_object().contains("token")) << g;
  EXPECT_EQ(g.at("cihaz"), json::value(cihaz));
  // başka kullanıcının jetonu ya da uydurma jeton muafiyet getirmez
  EXPECT_EQ(s.giris("10.6.0.9", "u1", "1234", std::string("uydurma")).as_object().contains("gecikme"), true);
  // Logging in without a device token registers a further device. Together with the earlier u6
  // login and the owner's phone this makes the three devices expected in the report below.
  std::string baskasi(s.giris("10.7.0.1", "u6", "6666").at("cihaz").as_string());
  EXPECT_EQ(s.giris("10.6.0.9", "u1", "1234", baskasi).as_object().contains("gecikme"), true);

  // bir saat boyunca her saniye üç adresten sırayla deneyen saldırgan; sahibinin telefonu dakikada bir girer
  int sayilan = 0, sahibi_girdi = 0, sahibi_denedi = 0;
  // By the schedule 30, 60, 120, 240, 300 the counted tries fall at 100, 220, 460, 760 and then
  // every 300 seconds up to 3460, 13 in total, which lies inside the 10 to 20 checked below. At
  // second 1234 the guess equals the real PIN and must still be refused; the wait begun at 1060
  // lasts until 1360. The owner's logins in between must not reset the wait, or far more tries
  // would count.
  for (int sn = 100; sn < 100 + 3600; ++sn) {
    t(sn);
    auto r = s.giris("10.6.1." + std::to_string(sn % 3), "u1", std::to_string(sn % 10000));
    if (r.is_null()) ++sayilan;
    else EXPECT_TRUE(r.as_object().contains("gecikme") || r.as_object().contains("kilitli")) << r;
    if (sn % 60 == 0) {
      ++sahibi_denedi;
      auto o = s.giris("10.5.0.1", "u1", "1234", cihaz);
      if (o.is_object() && o.as_object().contains("token")) ++sahibi_girdi;
    }
  }
  std::printf("bir saatte sayılan hata: %d\n", sayilan);
  EXPECT_LE(sayilan, 20);
  EXPECT_GE(sayilan, 10);
  EXPECT_EQ(sahibi_girdi, sahibi_denedi);
  // güvenilir olmayan yeni bir telefon en çok 300 sn bekler
  auto r = s.giris("10.8.0.1", "u1", "1234");
  ASSERT_TRUE(r.as_object().contains("gecikme"));
  EXPECT_LE(r.at("bekle").to_number<std::int64_t>(), 300);

  // masaüstü saldırıyı görür
  auto rapor = s.giris_raporu();
  // One entry, because just u1 has failed logins. Of the 3600 tries about 13 were counted as
  // failures and the rest turned away, hence more than 3000 under "geri_cevrilen".
  auto& h = rapor.at("giris_hatalari").as_array();
  ASSERT_EQ(h.size(), 1u) << rapor;
  EXPECT_EQ(h[0].at("kullanici"), "u1");
  EXPECT_EQ(h[0].at("ad"), "Ayşe");
  EXPECT_GE(h[0].at("hata").to_number<std::int64_t>(), 10);
  EXPECT_GT(h[0].at("geri_cevrilen").to_number<std::int64_t>(), 3000);
  EXPECT_GE(h[0].at("adres").to_number<std::int64_t>(), 3);
  EXPECT_GT(h[0].at("bekle").to_number<std::int64_t>(), 0);
  EXPECT_EQ(rapor.at("cihazlar").as_array().size(), 3u);  // u1'in telefonu ve u6'nın iki girişi

  // çalınmış cihaz jetonuyla PIN denemek: beş yanlışta jeton kalkar
  t(10000);
  auto yeni = s.giris("10.9.0.1", "u6", "6666");
  std::string j6(yeni.at("cihaz").as_string());
  // A fresh address for each try keeps the address lock out of it. Every answer is null and not a
  // delay, because the device token exempts the caller until the limit is reached. The failures
  // still count against the account, which is why the same token with the right PIN runs into the
  // delay afterwards.
  for (int i = 0; i < lan::CIHAZ_HATA_SINIRI; ++i) EXPECT_TRUE(s.giris("10.9.0." + std::to_string(2 + i), "u6", "0", j6).is_null()) << i;
  // jeton kalktı: hesap gecikmesinden artık muaf değil
  EXPECT_TRUE(s.giris("10.9.1.1", "u6", "6666", j6).as_object().contains("gecikme"));
  // 30 gün kullanılmayan jeton geçmez
  t(10000 + lan::CIHAZ_SURE + 1);
  auto eski = s.giris("10.5.0.1", "u1", "1234", cihaz);
  // The login itself works, since the account's wait has long run out too. What shows the token's
  // expiry is that a different one is issued, whereas a valid token came back unchanged earlier in
  // this test.
  ASSERT_TRUE(eski.as_object().contains("token")) << eski;
  EXPECT_NE(eski.at("cihaz"), json::value(cihaz));
}

// Masaüstü güvenilir cihazı kaldırır: muafiyet ve o cihazdan açılan oturumlar biter
TEST(Giris, CihazKaldirma) {
  // The report names a device by a 12-character "no" and not by the token that giris returned, and
  // that number is what cihaz_kaldir takes. An unknown number removes nothing and returns 0;
  // nullopt removes the devices that are left.
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  auto a = s.giris("10.5.0.1", "u1", "1234");
  auto b = s.giris("10.5.0.2", "u6", "6666");
  std::string ja(a.at("cihaz").as_string()), ta(a.at("token").as_string()), tb(b.at("token").as_string());
  auto cihazlar = s.giris_raporu().at("cihazlar").as_array();
  ASSERT_EQ(cihazlar.size(), 2u);
  std::string no;
  for (auto& c : cihazlar)
    if (c.at("kullanici") == "u1") no = std::string(c.at("no").as_string());
  ASSERT_EQ(no.size(), 12u);
  EXPECT_EQ(s.cihaz_kaldir(std::string("yok")), 0u);
  EXPECT_EQ(s.cihaz_kaldir(no), 1u);
  EXPECT_FALSE(s.oturum(ta));
  EXPECT_TRUE(s.oturum(tb));
  // Three failures put u1 into the delay. Without them the removed token would log in like a phone
  // without one, and the loss of its exemption would not show.
  for (int i = 0; i < 3; ++i) s.giris("10.6.0.1", "u1", "0");
  EXPECT_TRUE(s.giris("10.5.0.1", "u1", "1234", ja).as_object().contains("gecikme"));
  EXPECT_EQ(s.cihaz_kaldir(std::nullopt), 1u);
  EXPECT_FALSE(s.oturum(tb));
  EXPECT_TRUE(s.giris_raporu().at("cihazlar").as_array().empty());
}

// Silinen ya da PIN'i değişen kullanıcının oturumları ve cihazları biter; diğerleri sürer
TEST(Oturum, KullanicilarDegisinceBiter) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  auto liste = [](const std::string& pin1, bool u6_var) {
    json::array k = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti(pin1)}}};
    if (u6_var) k.push_back(json::object{{"id", "u6"}, {"name", "Can"}, {"role", "planner"}, {"pinHash", lan::pin_ozeti("6666")}});
    k.push_back(json::object{{"id", "u7"}, {"name", "Ece"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("7777")}});
    return ortak::json_metni(k);
  };
  lan::LanSunucu s("/yok", std::nullopt, liste("1234", true));
  auto a = s.giris("1.1.1.1", "u1", "1234"), b = s.giris("1.1.1.2", "u6", "6666"), c = s.giris("1.1.1.3", "u7", "7777");
  std::string ta(a.at("token").as_string()), tb(b.at("token").as_string()), tc(c.at("token").as_string());
  // Sessions are ended by comparing users, not by the mere arrival of a list: the identical list
  // leaves them open, and the next one ends the sessions of the changed u1 and the missing u6
  // while u7 stays logged in.
  s.durum_guncelle(std::nullopt, liste("1234", true));  // aynı liste: hepsi sürer
  EXPECT_TRUE(s.oturum(ta));
  s.durum_guncelle(std::nullopt, liste("4321", false));  // u1'in PIN'i değişti, u6 silindi
  EXPECT_FALSE(s.oturum(ta));
  EXPECT_FALSE(s.oturum(tb));
  EXPECT_TRUE(s.oturum(tc));
  auto cihazlar = s.giris_raporu().at("cihazlar").as_array();
  ASSERT_EQ(cihazlar.size(), 1u);
  EXPECT_EQ(cihazlar[0].at("kullanici"), "u7");
  EXPECT_TRUE(s.giris("1.1.1.1", "u1", "4321").is_object());
}

// Yetki değişikliği (ad, rol, operatör bağı) oturumları bitirir, PIN değişikliği gibi; güvenilir cihaz kalır
TEST(Oturum, YetkiDegisinceBiter) {
  auto liste = [](const char* ad, const char* rol, json::value op) {
    return ortak::json_metni(json::array{json::object{{"id", "u1"}, {"name", ad}, {"role", rol}, {"operatorId", op}, {"pinHash", lan::pin_ozeti("1234")}},
                                         json::object{{"id", "u7"}, {"name", "Ece"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("7777")}}});
  };
  // Each row changes one of name, role and operator link against the list the session was opened
  // with; the first row changes none and must keep the session. A new server per row keeps the
  // cases independent.
  struct D { const char* ad; const char* rol; json::value op; bool surer; };
  for (const auto& d : {D{"Ayşe", "operator", "op-1", true}, D{"Ayşe Kaya", "operator", "op-1", false},
                        D{"Ayşe", "quality", "op-1", false}, D{"Ayşe", "operator", "op-2", false}}) {
    lan::LanSunucu s("/yok", std::nullopt, liste("Ayşe", "operator", "op-1"));
    std::string ta(s.giris("1.1.1.1", "u1", "1234").at("token").as_string());
    std::string tc(s.giris("1.1.1.3", "u7", "7777").at("token").as_string());
    s.durum_guncelle(std::nullopt, liste(d.ad, d.rol, d.op));
    EXPECT_EQ(static_cast<bool>(s.oturum(ta)), d.surer) << d.ad << " " << d.rol;
    EXPECT_TRUE(s.oturum(tc));
    // Unlike a PIN change, which also drops the device, a change of rights leaves both devices
    // registered and ends just the session.
    EXPECT_EQ(s.giris_raporu().at("cihazlar").as_array().size(), 2u);
    auto yeni = s.giris("1.1.1.1", "u1", "1234");
    EXPECT_EQ(yeni.at("kullanici").at("name"), d.ad);
  }
}

// Yabancı hesabı saatte 16 yanlış PIN'le gecikmede tutarken: masaüstünün eşleştirme koduyla sahibin yeni
// telefonu (başka adres, cihaz jetonu yok) girer ve güvenilir cihaz olur; kod tek kullanımlık ve birkaç
// dakikalık; masaüstü hesabın gecikmesini de kaldırabilir.
TEST(Giris, EslestirmeKoduVeGecikmeKaldirma) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  auto k = ortak::json_metni(json::array{json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1234")}},
                                         json::object{{"id", "u2"}, {"name", "Can"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("5555")}}});
  lan::LanSunucu s("/yok", std::nullopt, k);
  // yabancı iki adresten, adres kilidine takılmadan hesabı gecikmede tutar
  auto saldiri = [&] {
    // Two tries per address and round. The first three put the account into its delay, and tries
    // refused by the delay are not counted, so neither address comes near five failures.
    for (int i = 0; i < 4; ++i) s.giris(i % 2 ? "10.0.0.66" : "10.0.0.67", "u1", "0000");
  };
  saldiri();
  ASSERT_TRUE(s.giris("10.0.0.5", "u1", "1234").as_object().contains("gecikme"));
  EXPECT_FALSE(s.eslestirme_ver("yok"));
  auto kod = s.eslestirme_ver("u1");
  ASSERT_TRUE(kod);
  EXPECT_EQ(kod->kod.size(), 10u);
  // The expiry is given in seconds since the epoch: the held clock's 1000000 plus the code's
  // lifetime.
  EXPECT_DOUBLE_EQ(kod->bitis, 1000000 + lan::ESLESTIRME_SURE);
  auto rapor = s.giris_raporu().at("eslestirmeler").as_array();
  ASSERT_EQ(rapor.size(), 1u);
  EXPECT_EQ(rapor[0].at("kod").as_string(), kod->kod);
  EXPECT_EQ(rapor[0].at("ad"), "Ayşe");
  // başka kullanıcının kodu da, yanlış PIN de geçmez; PIN yine sorulur
  auto kod2 = s.eslestirme_ver("u2");
  // A code issued for u2 is treated as no code at all for u1, so the account's delay still
  // applies. With u1's own code the next line gets past the delay but is judged on its PIN, and a
  // single wrong PIN does not use the code up: the same code logs in two steps later.
  EXPECT_TRUE(s.giris("10.0.0.5", "u1", "1234", std::nullopt, kod2->kod).as_object().contains("gecikme"));
  EXPECT_TRUE(s.giris("10.0.0.5", "u1", "9999", std::nullopt, kod->kod).is_null());
  saldiri();
  auto g = s.giris("10.0.0.5", "u1", "1234", std::nullopt, kod->kod);
  ASSERT_TRUE(g.as_object().contains("token")) << ortak::json_metni(g);
  std::string cihaz(g.at("cihaz").as_string());
  // kod tek kullanımlık; telefon artık güvenilir cihaz: saldırı sürerken de girer
  saldiri();
  EXPECT_TRUE(s.giris("10.0.0.6", "u1", "1234", std::nullopt, kod->kod).as_object().contains("gecikme"));
  EXPECT_TRUE(s.giris("10.0.0.5", "u1", "1234", cihaz).as_object().contains("token"));
  // süresi dolan kod geçmez
  auto kod3 = s.eslestirme_ver("u1");
  // Half a second past the expiry. The tries are then repeated to put the account back into its
  // delay; if it had run out meanwhile, the login below would pass without any code and the expiry
  // would go untested.
  test::SabitSaat::ilerlet(lan::ESLESTIRME_SURE + 0.5);
  saldiri();
  EXPECT_TRUE(s.giris("10.0.0.7", "u1", "1234", std::nullopt, kod3->kod).as_object().contains("gecikme"));
  EXPECT_TRUE(s.giris_raporu().at("eslestirmeler").as_array().empty());
  // masaüstü gecikmeyi kaldırır: sahibin cihaz jetonsuz telefonu girer
  EXPECT_TRUE(s.gecikme_kaldir("u1"));
  EXPECT_FALSE(s.gecikme_kaldir("u1"));
  EXPECT_TRUE(s.giris("10.0.0.8", "u1", "1234").as_object().contains("token"));
  // tek kodla PIN denenemez: beş yanlışta kod düşer
  auto kod4 = s.eslestirme_ver("u2");
  // The wrong PINs do two things at once: they reach the limit for the code and start the delay
  // for u2. So the right PIN with the same code is refused afterwards, although the address is
  // new.
  for (int i = 0; i < lan::CIHAZ_HATA_SINIRI; ++i) s.giris("10.0.1." + std::to_string(i), "u2", "0000", std::nullopt, kod4->kod);
  EXPECT_TRUE(s.giris("10.0.2.1", "u2", "5555", std::nullopt, kod4->kod).as_object().contains("gecikme"));
}

// Oturumlar sınırlı: kullanıcı başına en yeni 16, toplamda 4096
TEST(Oturum, KullaniciBasinaVeToplamSinir) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  json::array k;
  for (int i = 0; i < 300; ++i)
    k.push_back(json::object{{"id", "k" + std::to_string(i)}, {"name", "K"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1")}});
  lan::LanSunucu s("/yok", std::nullopt, ortak::json_metni(k));
  std::vector<std::string> j;
  // Twenty logins for one user with a limit of 16. The clock moves before each, so their age order
  // is clear and exactly the first four must be gone.
  for (std::size_t i = 0; i < lan::OTURUM_KULLANICI_SINIRI + 4; ++i) {
    test::SabitSaat::ilerlet(1);
    j.emplace_back(s.giris("1.1.1.1", "k0", "1").at("token").as_string());
  }
  for (std::size_t i = 0; i < j.size(); ++i) EXPECT_EQ(static_cast<bool>(s.oturum(j[i])), i >= 4) << i;
  // 300 kullanıcı × 16 oturum > 4096: en eskiler düşer, en yeniler geçerli
  std::vector<std::string> son;
  for (int tur = 0; tur < 16; ++tur)
    for (int u = 1; u < 300; ++u) {
      test::SabitSaat::ilerlet(0.001);
      son.emplace_back(s.giris("1.1.1.1", "k" + std::to_string(u), "1").at("token").as_string());
    }
  // Users 1 to 299 open 16 sessions each, 4784 in all, which passes the total of 4096. The count
  // may fall up to 16 below the limit but not exceed it.
  std::size_t gecerli = 0;
  for (auto& x : son) gecerli += static_cast<bool>(s.oturum(x));
  EXPECT_LE(gecerli, lan::OTURUM_TOPLAM_SINIRI);
  EXPECT_GE(gecerli, lan::OTURUM_TOPLAM_SINIRI - lan::OTURUM_KULLANICI_SINIRI);
  EXPECT_TRUE(s.oturum(son.back()));
  EXPECT_FALSE(s.oturum(son.front()));
  // süresi dolanlar süpürülür: yeni giriş sırasında
  test::SabitSaat::ilerlet(lan::OTURUM_SURE + 61);
  EXPECT_TRUE(s.giris("1.1.1.1", "k0", "1").is_object());
  EXPECT_FALSE(s.oturum(son.back()));
}

// Binlerce adresten uzun kimliklerle hatalar: tablo sınırlı kalır, kilitler yine çalışır
TEST(Giris, HataTablosuSinirli) {
  // Each address fails once, so none of them locks; i = 9999 gives 10.0.39.15. The counter for
  // unknown ids must reach the full 10000 even if the table behind it is kept small, and
  // afterwards a new address must still lock after five failures and be the one locked address in
  // the report.
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  for (int i = 0; i < 10000; ++i) {
    std::string ip = "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." + std::to_string(i % 256);
    EXPECT_TRUE(s.giris(ip, std::string(128, 'a' + i % 26), "0").is_null());
  }
  EXPECT_EQ(s.giris_raporu().at("bilinmeyen_kimlik"), 10000);
  for (int i = 0; i < 5; ++i) s.giris("10.200.0.1", "yok", "0");
  EXPECT_EQ(kilitli_mi(s.giris("10.200.0.1", "u1", "1234")), true);
  EXPECT_EQ(s.giris_raporu().at("kilitli_adres"), 1);
}

// Sayfa PIN'i JavaScript'in trim()'iyle kırpar; sunucu aynı kod noktalarını kırpmalı.
TEST(Giris, PinKirpmaJavaScriptIleAyni) {
  TAVRO_WINDOWS_ATLA("node programı yok (JavaScript ile karşılaştırma POSIX'te)");
  // Lets JavaScript itself list the code points that trim() removes. Each is put before an 'x',
  // and if just the 'x' remains the character was trimmed. Surrogates are skipped because they
  // have no UTF-8 form to compare with.
  test::Surec node({"node", "-e",
                    "const o=[];for(let c=0;c<0x110000;c++){if(c>=0xD800&&c<=0xDFFF)continue;"
                    "if((String.fromCodePoint(c)+'x').trim()==='x')o.push(c)}console.log(o.join(' '))"});
  ASSERT_EQ(node.bekle(), 0);
  std::set<std::uint32_t> bosluk;
  std::istringstream is(node.cikti());
  for (std::uint32_t c; is >> c;) bosluk.insert(c);
  // Checks four known members first, so a failed or unreadable node output cannot leave a short
  // set that makes the comparison below meaningless.
  ASSERT_TRUE(bosluk.count(0xA0) && bosluk.count(0x3000) && bosluk.count(0xFEFF) && bosluk.count(0x2028));
  // Encodes one code point as UTF-8 with one to four bytes. For U+3000 the third branch gives 0xE0
  // | 3, 0x80 and 0x80, the bytes E3 80 80 used in the last check of this test.
  auto utf8 = [](std::uint32_t c) {
    std::string o;
    if (c < 0x80) o += static_cast<char>(c);
    else if (c < 0x800) o += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000) o += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    else o += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    return o;
  };
  const std::string dogru = lan::pin_ozeti("1234");
  // trim()'in kırptıkları ve çevresindeki bütün kod noktaları, birkaç BMP dışı örnekle
  std::set<std::uint32_t> denenen = {0x1C, 0x1D, 0x1E, 0x1F, 0x85, 0x180E, 0x200B, 0x1F600};
  for (std::uint32_t c = 0; c < 0x3100; ++c)
    if (c < 0xD800 || c > 0xDFFF) denenen.insert(c);
  for (auto c : bosluk) denenen.insert(c);
  for (auto c : denenen) {
    // The character stands on both sides, so leading and trailing trimming are both checked. The
    // comparison works in both directions: trimming too little fails for the listed characters,
    // and trimming too much fails for near misses such as U+0085 and U+200B, which JavaScript
    // leaves in place.
    std::string p = utf8(c) + "1234" + utf8(c);
    EXPECT_EQ(lan::pin_ozeti(p) == dogru, bosluk.count(c) == 1) << std::hex << "U+" << c;
  }
  EXPECT_EQ(lan::pin_ozeti("\xc2\xa0 1234\xe3\x80\x80\xef\xbb\xbf"), dogru);
}

TEST(Oturum, BitisAniGecerliSonrasiYok) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(2000000)));
  lan::LanSunucu s("/yok", std::nullopt, kullanicilar());
  std::string a(s.giris("1.1.1.1", "u1", "1234").at("token").as_string());
  std::string b(s.giris("1.1.1.2", "u1", "1234").at("token").as_string());
  EXPECT_NE(a, b);
  for (std::string_view t : {"", "uydurma"}) EXPECT_FALSE(s.oturum(t));
  // 43200 seconds is twelve hours. At exactly that age the session is still valid, and one
  // millisecond later it is not.
  test::SabitSaat::ilerlet(43200);
  ASSERT_TRUE(s.oturum(a));
  EXPECT_EQ(s.oturum(a)->at("name"), "Ayşe");
  // b is ended while still inside its lifetime, so the refusal comes from oturum_bitir and not
  // from expiry. Sessions of one user are independent: a was valid at this same moment.
  s.oturum_bitir(b);
  EXPECT_FALSE(s.oturum(b));
  test::SabitSaat::ilerlet(0.001);
  EXPECT_FALSE(s.oturum(a));
}

TEST(Kuyruk, IslemBicimleriVeSinirlar) {
  lan::LanSunucu s("/yok");
  json::value kul = json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}};
  using S = lan::IslemSonucu;
  struct D { const char* ad; const char* args; S sonuc; };
  // One row per rule. Step names are case sensitive, and a missing or non-text step counts as a
  // wrong step, not a wrong shape. The quantity is checked for "produce" and "scrap" alone, so
  // "pause" with -3 passes. 2.0 counts as a whole number, and 18446744073709551615, which does not
  // fit a signed 64-bit integer, must be refused without wrapping round to a negative value.
  for (auto [ad, args, sonuc] : {D{"action", R"(["P-1/3", "produce", 5])", S::kabul}, D{"action", R"(["P-1", "Produce"])", S::adim},
                                 D{"action", R"([5, "produce"])", S::bicim}, D{"action", R"(["P-1"])", S::adim},
                                 D{"action", R"(["P-1", 3])", S::adim}, D{"muayeneKaydet", R"(["P-1", {"sonuc": "uygun"}])", S::kabul},
                                 D{"muayeneKaydet", R"(["P-1", {}, 1])", S::bicim}, D{"muayeneKaydet", R"(["P-1", []])", S::bicim},
                                 D{"action", "null", S::bicim}, D{"action", "{}", S::bicim}, D{"sil", R"(["a", "start"])", S::tur},
                                 D{"action", R"(["", "start"])", S::bicim}, D{"action", "[]", S::bicim},
                                 // adet: 1..10000 arası tam sayı; yoksa masaüstü 1 sayar
                                 D{"action", R"(["P-1", "produce", -1000])", S::adet}, D{"action", R"(["P-1", "produce", 0])", S::adet},
                                 D{"action", R"(["P-1", "scrap", 0.5])", S::adet}, D{"action", R"(["P-1", "produce", 1e15])", S::adet},
                                 D{"action", R"(["P-1", "produce", "3"])", S::adet}, D{"action", R"(["P-1", "scrap", null])", S::adet},
                                 D{"action", R"(["P-1", "produce", 10001])", S::adet}, D{"action", R"(["P-1", "produce", 18446744073709551615])", S::adet},
                                 D{"action", R"(["P-1", "produce", 10000])", S::kabul}, D{"action", R"(["P-1", "scrap", 2.0])", S::kabul},
                                 D{"action", R"(["P-1", "produce"])", S::kabul}, D{"action", R"(["P-1", "assign", "op-7"])", S::kabul},
                                 D{"action", R"(["P-1", "pause", -3])", S::kabul}}) {
    EXPECT_EQ(s.islem(kul, ad, json::parse(args)), sonuc) << ad << " " << args;
  }
  EXPECT_STREQ(lan::islem_kodu(S::kuyruk_dolu), "kuyruk_dolu");
  EXPECT_STREQ(lan::islem_kodu(S::adet), "adet");
  auto k = s.kuyruk_al();
  // Seven rows of the table end in kabul; refused operations leave nothing in the queue.
  ASSERT_EQ(k.size(), 7u);
  auto& r = k[0].as_object();
  // Compared as a list, so the order of the keys is checked along with their names.
  std::vector<std::string> anahtarlar;
  for (auto& e : r) anahtarlar.emplace_back(e.key());
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"ad", "args", "kullanici", "zaman", "kimlik", "kullanici_id"}));
  EXPECT_EQ(r.at("kullanici"), "Ayşe");
  EXPECT_EQ(r.at("kullanici_id"), "u1");
  // kimlik vermeyen eşin kaydına sunucu kimlik verir: masaüstü onu da bir kez uygular
  EXPECT_TRUE(lan::islem_kimligi_gecerli(std::string(r.at("kimlik").as_string())));
  EXPECT_EQ(r.at("args"), json::parse(R"(["P-1/3", "produce", 5])"));
  EXPECT_TRUE(s.kuyruk_al().empty());

  // 20000 karakter sınırı: ["x…", "start"] = uzunluk + 13
  auto args = [](std::size_t n, const std::string& harf) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i) m += harf;
    return json::array{json::value(m), json::value("start")};
  };
  EXPECT_EQ(s.islem(kul, "action", args(20000 - 13, "a")), S::kabul);
  EXPECT_EQ(s.islem(kul, "action", args(20000 - 12, "a")), S::boyut);
  EXPECT_EQ(s.islem(kul, "action", args((20000 - 13) / 6, "ş")), S::kabul);
  EXPECT_EQ(s.islem(kul, "action", args((20000 - 13) / 6 + 1, "ş")), S::boyut);
  // Clears the two accepted long operations, which would otherwise take up part of the user's
  // share and make the filling loop below fail early.
  s.kuyruk_al();
  // kullanıcının payı dolunca yalnız o reddedilir; masaüstü bir alışta en çok KUYRUK_PARTI alır
  for (std::size_t i = 0; i < lan::KUYRUK_KULLANICI_PAYI; ++i) ASSERT_EQ(s.islem(kul, "action", args(1, "a")), S::kabul);
  EXPECT_EQ(s.islem(kul, "action", args(1, "a")), S::kuyruk_dolu);
  // An operation without a user is not charged to the share that is full. Its record carries null
  // as the name.
  EXPECT_EQ(s.islem(nullptr, "action", args(1, "a")), S::kabul);
  auto q = s.kuyruk_al();
  EXPECT_EQ(q.size(), lan::KUYRUK_KULLANICI_PAYI + 1);
  EXPECT_EQ(q.back().at("kullanici"), nullptr);
  EXPECT_EQ(s.islem(kul, "action", args(1, "a")), S::kabul);
}

// Yanıtı kaybolan işlem aynı kimlikle yeniden gelir: kuyruğa bir kez girer, tekrarı da başarıdır.
TEST(Kuyruk, AyniKimlikBirKez) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1000000)));
  lan::LanSunucu s("/yok");
  json::value ayse = json::object{{"id", "u1"}, {"name", "Ayşe"}}, hasan = json::object{{"id", "u2"}, {"name", "Hasan"}};
  json::value a = json::parse(R"(["is-7", "produce", 1])");
  using S = lan::IslemSonucu;
  const std::string k1 = "0b8e2c1a-6f3d-4e7a-9c5b-1d2e3f4a5b6c";
  EXPECT_EQ(s.islem(ayse, "action", a, k1), S::kabul);
  EXPECT_EQ(s.islem(ayse, "action", a, k1), S::tekrar);
  // Ids are remembered per user, so the same id from another user is a new operation and the queue
  // holds two records.
  EXPECT_EQ(s.islem(hasan, "action", a, k1), S::kabul);  // kimlikler kullanıcı başına
  auto q = s.kuyruk_al();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].at("kimlik"), json::value(k1));
  // masaüstü kuyruğu aldıktan sonra da tekrar kuyruğa girmez
  EXPECT_EQ(s.islem(ayse, "action", a, k1), S::tekrar);
  EXPECT_TRUE(s.kuyruk_al().empty());
  // An id that is too short, has characters outside the accepted set or has 65 characters is
  // refused with its own result code. The next check shows that 64 is still allowed.
  for (const std::string& kotu : std::vector<std::string>{"kisa", "", "boşluk var ama uzun", "a/b/c/d/e/f", std::string(65, 'x')})
    EXPECT_EQ(s.islem(ayse, "action", a, kotu), S::kimlik) << kotu;
  EXPECT_EQ(s.islem(ayse, "action", a, std::string(64, 'x')), S::kabul);
  // dolu payda kimlik hatırlanmaz; pay boşalınca aynı kimlik kabul edilir, önceki kimliğin tekrarı dolu payda da başarı
  s.kuyruk_al();
  for (std::size_t i = 0; i < lan::KUYRUK_KULLANICI_PAYI; ++i) ASSERT_EQ(s.islem(ayse, "action", a), S::kabul);
  // A refusal must not remember the id. If it did, the phone's later retry would be answered as a
  // repeat although the operation never entered the queue.
  EXPECT_EQ(s.islem(ayse, "action", a, std::string("dolu-kuyruk-1")), S::kuyruk_dolu);
  EXPECT_EQ(s.islem(ayse, "action", a, k1), S::tekrar);
  s.kuyruk_al();
  EXPECT_EQ(s.islem(ayse, "action", a, std::string("dolu-kuyruk-1")), S::kabul);
  // telefonun yeniden deneme ufkunun iki katı hatırlanır (sonucu masaüstünde görüldükten sonra da)
  s.sonuclari_isle(json::array{json::object{{"id", k1}, {"sonuc", "ok"}}});
  // The clock has stood still since k1 was accepted, so its age here is the full term minus one
  // second and it is still a repeat. At exactly KIMLIK_SURE it is forgotten and accepted as new;
  // unlike a session, the last moment no longer counts.
  test::SabitSaat::ilerlet(lan::KIMLIK_SURE - 1);
  EXPECT_EQ(s.islem(ayse, "action", a, k1), S::tekrar);
  test::SabitSaat::ilerlet(1);
  EXPECT_EQ(s.islem(ayse, "action", a, k1), S::kabul);
  s.kuyruk_al();
}

// Bir kullanıcının hatırlanan kimlikleri dolunca yeni işlemi reddedilir; eski kimlikler unutulmaz,
// başka kullanıcı etkilenmez
TEST(Kuyruk, KimlikSiniriUnutmazReddeder) {
  lan::LanSunucu s("/yok");
  json::value hasan = json::object{{"id", "u2"}, {"name", "Hasan"}}, ayse = json::object{{"id", "u1"}, {"name", "Ayşe"}};
  json::value a = json::parse(R"(["is-7", "produce", 1])");
  using S = lan::IslemSonucu;
  // The queue is emptied every 50 operations so that the share of waiting operations does not run
  // out first. The refusal afterwards then comes from the number of remembered ids, although it
  // uses the same result kuyruk_dolu. The very first id is still answered as a repeat, which shows
  // that nothing was dropped to make room.
  for (std::size_t i = 0; i < lan::KIMLIK_KULLANICI_SINIRI; ++i) {
    ASSERT_EQ(s.islem(hasan, "action", a, "hasan-" + std::to_string(100000 + i)), S::kabul);
    if (i % 50 == 0) s.kuyruk_al();
  }
  s.kuyruk_al();
  EXPECT_EQ(s.islem(hasan, "action", a, std::string("hasan-yeni-1")), S::kuyruk_dolu);
  EXPECT_EQ(s.islem(hasan, "action", a, std::string("hasan-100000")), S::tekrar);
  EXPECT_EQ(s.islem(ayse, "action", a, std::string("ayse-yeni-1")), S::kabul);
}

// Bir kullanıcının dört iş parçacığıyla seli ötekilerin işlemini reddettirmez
TEST(Kuyruk, SelOtekileriDurdurmaz) {
  // Nobody empties the queue during this test, so the four threads together can get exactly one
  // user's share accepted, however they interleave.
  lan::LanSunucu s("/yok");
  json::value sel = json::object{{"id", "sel"}, {"name", "Sel"}};
  json::value a = json::parse(R"(["is-7", "produce", 1])");
  std::atomic<bool> dur{false};
  std::atomic<int> kabul{0}, dolu{0};
  std::vector<std::thread> t;
  for (int i = 0; i < 4; ++i)
    t.emplace_back([&] {
      while (!dur) (s.islem(sel, "action", a) == lan::IslemSonucu::kabul ? kabul : dolu)++;
    });
  while (dolu == 0) std::this_thread::yield();
  int verildi = 0;
  for (int u = 0; u < 20; ++u) {
    json::value k = json::object{{"id", "u" + std::to_string(u)}, {"name", "K" + std::to_string(u)}};
    for (int i = 0; i < 10; ++i) verildi += s.islem(k, "action", a, "kisi" + std::to_string(u) + "-" + std::to_string(1000 + i)) == lan::IslemSonucu::kabul;
  }
  // The flag has to be set before the joins, or the loops would not end. The checks come after the
  // joins because leaving the function with running threads would terminate the program.
  dur = true;
  for (auto& x : t) x.join();
  EXPECT_EQ(verildi, 200);
  EXPECT_EQ(kabul.load(), static_cast<int>(lan::KUYRUK_KULLANICI_PAYI));
}

TEST(Adresler, YerelIplerHicBosDegil) {
  auto v = lan::yerel_ipler();
  // Indicates that at least one address is offered even on a machine without a network. The
  // server's own list is a different thing: it is empty here, where the server has just been
  // constructed.
  ASSERT_FALSE(v.empty());
  lan::LanSunucu s("/yok");
  EXPECT_TRUE(s.adresler().empty());
}

}  // namespace
