/*
 * Drives the data API against a real folder on disk and checks three things after a call: the JSON
 * reply, the bytes left in the data file, and what was logged. A write merges its batch of keys
 * into the stored object, and a load returns that object under "veri". Failures inside a write or
 * load come back as "ok": false with a Turkish reason, while a wrong name or argument list throws.
 * The failure tests first store good data, then block access or inject a read error, and finally
 * confirm that the stored data survived.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "ariza.hpp"
#include "depo/depo.hpp"
#include "uygulama/api.hpp"
#include "kullanici.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Member order matters: the temporary folder must exist before its path goes into TAVRO_VERI, and
// the variable is set before api is constructed. Destruction runs in reverse, so api goes first
// and the folder last.
class Veri : public ::testing::Test {
 protected:
  test::GeciciKlasor kok;
  test::Ortam ortam{"TAVRO_VERI", (kok / "veri").string()};
  uygulama::Api api;
  fs::path ana() const { return kok / "veri" / "tavro_veri.json"; }
};

TEST_F(Veri, IlkKurulumdaBosHarita) {
  EXPECT_EQ(api.veri_yukle(), json::parse(R"({"ok": true, "veri": {}})"));
}

// The argument array is the parameter list, so the batch object is wrapped in one more array. The
// value of tavro_state is itself JSON text and must come back as the same string, not as a parsed
// object.
TEST_F(Veri, YazVeYukleAdiylaCagrilir) {
  EXPECT_EQ(api.cagir("veri_yaz", json::array{json::parse(R"({"tavro_state": "{\"a\": 1}", "x": "ç"})")}),
            json::parse(R"({"ok": true})"));
  EXPECT_EQ(api.cagir("veri_yukle", {}), json::parse(R"({"ok": true, "veri": {"tavro_state": "{\"a\": 1}", "x": "ç"}})"));
  // Too few arguments, too many, a name with a leading underscore and an unknown name all end in
  // the same exception type, not in an "ok": false reply.
  EXPECT_THROW(api.cagir("veri_yaz", {}), std::invalid_argument);
  EXPECT_THROW(api.cagir("veri_yukle", json::array{1}), std::invalid_argument);
  EXPECT_THROW(api.cagir("_kaydet_ve_kapat", {}), std::invalid_argument);
  EXPECT_THROW(api.cagir("yok_boyle", {}), std::invalid_argument);
}

TEST_F(Veri, BosPartiDosyayiDegistirmedenYenidenYazar) {
  api.veri_yaz(json::parse(R"({"a": "1"})"));
  // The clock is fixed only after the first write, so 2 January 2030 starts without a copy and the
  // empty batches below have to create it.
  test::SabitSaat s(test::yerel_an(2030, 1, 2));
  for (const char* p : {"null", "{}", "\"\"", "[]"}) {
    EXPECT_EQ(api.veri_yaz(json::parse(p)), json::parse(R"({"ok": true})")) << p;
    // The comparison is on bytes, so it also pins the layout, such as the space after the colon.
    EXPECT_EQ(test::dosya_oku(ana()), R"({"a": "1"})");
  }
  // günün ilk kopyası boş partiyle de yapılır
  EXPECT_TRUE(fs::exists(kok / "veri" / "yedekler" / "tavro_veri-2030-01-02.json"));
}

TEST_F(Veri, NesneOlmayanPartiHataVerir) {
  test::GunlukYakala g;
  // An empty string counts as an empty batch in the test above; a string with content is refused.
  auto r = api.veri_yaz(json::value("metin"));
  EXPECT_EQ(r.at("ok"), false);
  EXPECT_EQ(r.at("hata"), "Kayıt kümesi bir nesne olmalı");
  ASSERT_EQ(g.ozet(), std::vector<std::string>{"ERROR Veri yazılamadı"});
}

// Salt okunur veri klasörü: yazım reddedilir, tek ERROR kaydı izle birlikte.
// Kök kullanıcı izinleri aştığından deneme ayrı bir süreçte "nobody" olarak yapılır.
TEST_F(Veri, SaltOkunurKlasordeYazimBasarisiz) {
  fs::path veri = kok / "veri";
  api.veri_yaz(json::parse(R"({"a": "1"})"));
  depo::gunluk_kur();
  fs::path log = veri / "log";
  fs::permissions(kok.yol, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  // Without write permission on the folder no entry can be created or renamed in it, whatever the
  // mode of the data file.
  fs::permissions(veri, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  // dosya okunabilir kalır (okunamayan dosya ayrı bir hatadır: kayıt okumada durur)
  fs::permissions(veri, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(ana(), fs::perms::others_read, fs::perm_options::add);
  // The log stays writable for the other user, otherwise the failure could not be recorded.
  fs::permissions(log, fs::perms::all, fs::perm_options::add);
  fs::permissions(log / "tavro.log", fs::perms::all, fs::perm_options::add);
  std::string once = test::dosya_oku(log / "tavro.log");
  // The reply crosses the process boundary as text, hence serialize here and parse below.
  std::string cikti = test::nobody_olarak([&] { return json::serialize(api.veri_yaz(json::parse(R"({"a": "2"})"))); });
  fs::permissions(veri, fs::perms::owner_write, fs::perm_options::add);
  auto r = json::parse(cikti).as_object();
  EXPECT_EQ(r.at("ok"), false);
  // kullanıcıya Türkçe kısa neden; sistemin ayrıntısı günlükteki izde
  EXPECT_EQ(r.at("hata"), "Erişim izni yok; veri yazılamadı.") << cikti;
  EXPECT_EQ(test::dosya_oku(ana()), R"({"a": "1"})");
  std::string yeni = test::dosya_oku(log / "tavro.log").substr(once.size());
  // bir kayıt: ileti satırı ve izi
  auto satir1 = yeni.substr(0, yeni.find('\n'));
  EXPECT_TRUE(satir1.ends_with(" ERROR tavro: Veri yazılamadı")) << yeni;
  EXPECT_NE(yeni.find("\nHata: std::filesystem::"), std::string::npos) << yeni;
  EXPECT_NE(yeni.find("filesystem_error: "), std::string::npos) << yeni;
  EXPECT_NE(yeni.find("Permission denied"), std::string::npos) << yeni;
  // The search starts after the first line, so that line's own ERROR is not counted and a match
  // would mean a second record.
  EXPECT_EQ(yeni.find(" ERROR ", satir1.size()), std::string::npos) << yeni;
}

// Okunamayan veri dosyası (disk hatası; Windows'ta onu tutan başka bir program): yükleme ve kayıt
// Türkçe nedenle başarısız olur, kopyaya dönülmez ve dosyanın üstüne yazılmaz.
TEST_F(Veri, OkunamayanVeriDosyasiCagriyiBasarisizKilar) {
  api.veri_yaz(json::parse(R"({"a": "1"})"));
  api.veri_yaz(json::parse(R"({"b": "2"})"));  // günün kopyası yalnız a'yı tutar
  test::GunlukYakala g;
  ariza_kur(ARIZA_OKUMA, "/tavro_veri.json", EIO, 2, 0);
  EXPECT_EQ(api.veri_yukle(), json::parse(R"({"ok": false, "hata": "Veri dosyası okunamadı (tavro_veri.json): Disk okunurken ya da yazılırken hata oluştu."})"));
  // The write gives the same reason as the load plus "kayıt yapılmadı", so the user knows nothing
  // was stored.
  EXPECT_EQ(api.veri_yaz(json::parse(R"({"c": "3"})")),
            json::parse(R"({"ok": false, "hata": "Veri dosyası okunamadı (tavro_veri.json): Disk okunurken ya da yazılırken hata oluştu; kayıt yapılmadı."})"));
  ariza_kaldir();
  EXPECT_EQ(g.ozet(), (std::vector<std::string>{"ERROR Veri yüklenemedi", "ERROR Veri yazılamadı"}));
  // izde sistemin kendi nedeni
  EXPECT_NE(g.kayitlar()[1].second.find("Input/output error"), std::string::npos) << g.kayitlar()[1].second;
  // Had the write started from the day's copy {"a": "1"}, the file would now hold a and c, and b
  // would be lost.
  EXPECT_EQ(test::dosya_oku(ana()), R"({"a": "1", "b": "2"})");
  EXPECT_EQ(api.veri_yukle(), json::parse(R"({"ok": true, "veri": {"a": "1", "b": "2"}})"));
}

// Sistemin gerçek erişim reddi (okuyamayan kullanıcı "nobody", dosya 0600): yükleme ve kayıt
// okunamadı der; dosya olduğu gibi kalır, kopyaya dönülmez.
TEST_F(Veri, ErisimReddindeKayitOkumadaDurur) {
  if (::geteuid() != 0) GTEST_SKIP() << "ikinci bir kullanıcı (nobody) için root gerekir";
  fs::path veri = kok / "veri";
  api.veri_yaz(json::parse(R"({"a": "1"})"));
  api.veri_yaz(json::parse(R"({"b": "2"})"));
  fs::permissions(kok.yol, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  // Only the folders are opened up; the data file keeps its mode, so the refusal comes from
  // reading the file, not from reaching it.
  fs::permissions(veri, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  std::string cikti = test::nobody_olarak([&] {
    return json::serialize(json::array{api.veri_yukle(), api.veri_yaz(json::parse(R"({"c": "3"})"))});
  });
  EXPECT_EQ(json::parse(cikti), json::parse(R"([{"ok": false, "hata": "Veri dosyası okunamadı (tavro_veri.json): Erişim izni yok."},)"
                                             R"( {"ok": false, "hata": "Veri dosyası okunamadı (tavro_veri.json): Erişim izni yok; kayıt yapılmadı."}])"));
  EXPECT_EQ(test::dosya_oku(ana()), R"({"a": "1", "b": "2"})");
  // A file that cannot be read must not be treated as a corrupt one, so no tavro_veri.bozuk- entry
  // may appear.
  for (auto& g : fs::directory_iterator(veri)) EXPECT_FALSE(g.path().filename().string().starts_with("tavro_veri.bozuk-"));
}

}  // namespace
