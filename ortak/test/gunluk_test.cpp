/*
 * Checks how log records become text and how the log file is written and rotated. The helper kayit
 * builds records with a fixed time, so whole lines can be compared. The first tests cover line
 * layout, error traces and escaping; the rest pass records straight to a DonerDosya in a temporary
 * folder and then read the main file and its numbered copies. Older copies carry distinct
 * contents, so each test can tell how many rotations took place.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <spdlog/pattern_formatter.h>

#include "ortak/doner_dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/utf8.hpp"
#if !defined(_WIN32)
#include "kucuk_disk.hpp"
#endif
#include "ortak/dosya.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::dosya_yaz;

// An spdlog log_msg only refers to the name and the text and does not own them, so both must
// outlive the record.
spdlog::details::log_msg kayit(spdlog::level::level_enum l, const char* ad, std::string_view ileti) {
  spdlog::details::log_msg m(ad, l, ileti);
  m.time = test::yerel_an(2024, 5, 3, 14, 7, 9) + std::chrono::milliseconds(123);
  return m;
}

TEST(Gunluk, KayitDuzeni) {
  EXPECT_EQ(ortak::kayit_satiri(kayit(spdlog::level::warn, "tavro.depo", "Ana veri dosyası okunamadı; yedekten yüklendi: x.json")),
            test::ss("2024-05-03 14:07:09,123 WARNING tavro.depo: Ana veri dosyası okunamadı; yedekten yüklendi: x.json\n"));
  // satır sonu yalnız iz satırlarını ayırır: iletideki satır sonu kaçışlanır
  EXPECT_EQ(ortak::kayit_satiri(kayit(spdlog::level::err, "tavro", "Veri yazılamadı\nHata: x: y\nNedeni: z: w")),
            test::ss("2024-05-03 14:07:09,123 ERROR tavro: Veri yazılamadı\\nHata: x: y\\nNedeni: z: w\n"));
  auto m = kayit(spdlog::level::info, "tavro.lan", "a");
  // 7 ms must be written as 007; without padding it would read as 700 ms.
  m.time = test::yerel_an(2024, 5, 3, 14, 7, 9) + std::chrono::milliseconds(7);
  EXPECT_EQ(ortak::kayit_satiri(m), test::ss("2024-05-03 14:07:09,007 INFO tavro.lan: a\n"));
}

// Hatanın izi iletinin ardından kendi satırlarında; iz satırındaki satır sonu kaçışlanır.
TEST(Gunluk, HataIziKendiSatirlarinda) {
  test::GunlukYakala g;
  try {
    try {
      throw std::logic_error("iç\nneden");
    } catch (...) {
      // Keeps the inner exception attached to the outer one; hata_kaydet follows that chain and
      // writes one line for each level.
      std::throw_with_nested(std::runtime_error("dış"));
    }
  } catch (...) {
    ortak::hata_kaydet(*ortak::gunlukcu("tavro"), "Veri yazılamadı");
  }
  // The trace lines belong to a single record, so nothing can come between them and the message.
  ASSERT_EQ(g.satirlar().size(), 1u);
  const std::string& s = g.satirlar()[0];
  // Only the end is compared, because this record carries the real time.
  EXPECT_TRUE(s.ends_with(test::ss(" ERROR tavro: Veri yazılamadı\nHata: std::runtime_error: dış\nNedeni: std::logic_error: iç\\nneden\n"))) << s;
}

// Dışarıdan gelen metin (yöntem adı, yol, ileti) kaydı bölemez: her kayıt tek satır geçerli UTF-8.
TEST(Gunluk, DisaridanGelenMetinKacislanir) {
  struct D { std::string girdi, cikti; };
  // Control characters and line separators become visible escapes. Invalid UTF-8 becomes one
  // U+FFFD per byte here, so the three bytes of the encoded surrogate give three. A backslash
  // stays as it is, which is why escaping a second time changes nothing. The length 5 keeps the
  // null byte inside its string.
  const std::vector<D> durumlar = {
      {"düz metin: çğıöşü İ · …", "düz metin: çğıöşü İ · …"},
      {"a\r\n2024-05-03 14:07:09,123 ERROR tavro: sahte", "a\\r\\n2024-05-03 14:07:09,123 ERROR tavro: sahte"},
      {"sekme\there", "sekme\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mrenk\x7f", "\\x1b[31mrenk\\x7f"},
      {"bozuk \xff\xfe \xc4", "bozuk \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"vekil \xed\xa0\x80 son", "vekil \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD son"},
      {"nel\xc2\x85 ayirici\xe2\x80\xa8", "nel\\u0085 ayirici\\u2028"},
      {"C:\\Users\\Ayşe\\x.json", "C:\\Users\\Ayşe\\x.json"},  // ters bölü olduğu gibi
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(ortak::gunluk_kacis(d.girdi), d.cikti) << d.girdi;
    EXPECT_EQ(ortak::gunluk_kacis(d.cikti), d.cikti) << d.cikti;  // iki kez kaçışlamak bir şey değiştirmez
    std::string satir = ortak::kayit_satiri(kayit(spdlog::level::info, "tavro", d.girdi));
    EXPECT_EQ(satir, "2024-05-03 14:07:09,123 INFO tavro: " + d.cikti + std::string(ortak::SATIR_SONU));
    EXPECT_TRUE(ortak::utf8_gecerli(satir));
  }
}

// Döndürmeden sonra dosya açılamazsa (tanımlayıcı kalmadı) geçmiş silinmez: kayıtlar standart
// hataya gider, açılabilince dosyaya döner ve döndürme sürer.
TEST(Gunluk, AcilamayanDosyaGecmisiSilmez) {
  test::GeciciKlasor k;
  fs::path yol = k / "tavro.log";
  dosya_yaz(k / "tavro.log.1", "bir");
  dosya_yaz(k / "tavro.log.2", "iki");
  dosya_yaz(k / "tavro.log.3", "üç");
  std::atomic<bool> acilir{true};
  // The limit is 200 bytes with three older copies. The opener reads acilir by reference at each
  // call, so the test can make opening fail and work again while d lives.
  ortak::DonerDosya d(yol, 200, 3, [&](const fs::path& p) { return acilir ? ortak::dosya_ac(p, "ab") : nullptr; });
  auto yaz = [&](const char* ileti) { d.log(kayit(spdlog::level::info, "tavro", ileti)); };
  yaz("ilk kayıt, sınırın altında");
  acilir = false;
  testing::internal::CaptureStderr();
  // Twenty records far exceed 200 bytes. If each one tried to rotate again, "bir" and "iki" would
  // be pushed out of the numbered files.
  for (int i = 0; i < 20; ++i) yaz("açılamayan dosya döneminde bir kayıt daha");
  std::string hata = testing::internal::GetCapturedStderr();
  EXPECT_NE(hata.find("açılamayan dosya döneminde"), std::string::npos);
  // tek bir döndürme oldu: ilk dosya .1'e geçti, eski .1 ve .2 birer kaydı, en eskisi düştü
  EXPECT_NE(dosya_oku(k / "tavro.log.1").find("ilk kayıt"), std::string::npos);
  EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
  EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
  EXPECT_FALSE(fs::exists(yol));
  acilir = true;
  yaz("yeniden açıldı");
  EXPECT_NE(dosya_oku(yol).find("yeniden açıldı"), std::string::npos);
  // Reopening must not rotate either, so "bir" is still in .2.
  EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
}

#if !defined(_WIN32)
// Dolu diskte yazılamayan kayıt sayılmaz, döndürme olmaz: dört dosyanın işaretleri kalır, sorun
// standart hataya bir kez yazılır. Yer açılınca yeni kayıt kendi satırında başlar ve döndürme
// gerçek boyuta göre bir kez olur.
TEST(Gunluk, DoluDiskteGecmisKorunur) {
  // A small file system of its own lets the disk really fill up; where it cannot be set up, the
  // test is skipped with the reason.
  test::KucukDisk disk(256 * 1024);
  if (!disk.neden().empty()) GTEST_SKIP() << disk.neden();
  const fs::path yol = disk / "tavro.log";
  // The main file gets mark 0 and the copies 1 to 3, so each file can be recognised after a shift.
  for (int i = 0; i <= 3; ++i) dosya_yaz(i ? fs::path(yol.string() + "." + std::to_string(i)) : yol, "İŞARET-" + std::to_string(i) + "\n");
  constexpr std::uintmax_t SINIR = 16384;
  ortak::DonerDosya d(yol, SINIR, 3);
  auto yaz = [&](const std::string& ileti) { d.log(kayit(spdlog::level::info, "tavro", ileti)); };
  const std::string dolgu(60, '.');
  fs::path dolgu_dosyasi = disk.doldur(4096);
  testing::internal::CaptureStderr();
  // These records come to more than 200000 bytes, many times SINIR. If failed writes were counted,
  // the marks would be rotated away.
  for (int i = 0; i < 2000; ++i) yaz("dolu disk kaydı " + std::to_string(10000 + i) + dolgu);
  std::string hata = testing::internal::GetCapturedStderr();
  std::size_t bildirim = 0;
  // The ++i steps past each hit, so the same notice is not found twice.
  for (std::size_t i = 0; (i = hata.find("günlük dosyası yazılamıyor", i)) != std::string::npos; ++i) ++bildirim;
  EXPECT_EQ(bildirim, 1u) << hata.substr(0, 400);
  // 11999 is the last record, 10000 + 1999.
  EXPECT_NE(hata.find("dolu disk kaydı 11999"), std::string::npos);  // dosyaya ulaşmayan kayıt kaybolmaz
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(dosya_oku(yol.string() + "." + std::to_string(i)), "İŞARET-" + std::to_string(i) + "\n") << i;
  EXPECT_FALSE(fs::exists(yol.string() + ".4"));
  std::string ana = dosya_oku(yol);
  EXPECT_TRUE(ana.starts_with("İŞARET-0\n"));
  EXPECT_GT(ana.size(), 4096u);  // kalan yer doldu
  EXPECT_LT(ana.size(), SINIR);

  fs::remove(dolgu_dosyasi);
  const std::string sonraki = ortak::kayit_satiri(kayit(spdlog::level::info, "tavro", "yer açıldı"));
  yaz("yer açıldı");
  ana = dosya_oku(yol);
  // The newline in front shows that no half-written record is joined to the first one after space
  // is freed.
  EXPECT_TRUE(ana.ends_with("\n" + sonraki)) << ana.substr(ana.size() - 200);
  // sınıra kadar gerçekten yazılan baytlar: tek döndürme, işaretler bir kademe kayar
  for (int i = 0; i < 150; ++i) yaz("yer açıldıktan sonra " + std::to_string(10000 + i) + dolgu);
  EXPECT_TRUE(dosya_oku(yol.string() + ".1").starts_with("İŞARET-0\n"));
  EXPECT_EQ(dosya_oku(yol.string() + ".2"), "İŞARET-1\n");
  EXPECT_EQ(dosya_oku(yol.string() + ".3"), "İŞARET-2\n");
  EXPECT_LT(fs::file_size(yol), SINIR);
  // A lower bound for lost records: each of the 150 lines is longer than sonraki, so together the
  // two files must hold at least this much beyond the earlier content.
  EXPECT_GE(fs::file_size(yol.string() + ".1") + fs::file_size(yol), ana.size() + 150 * sonraki.size());
}
#endif

// Türkçe harfli klasörde de döndürülür (adlar yolun kendi karakterleriyle kurulur)
// Kaydın metnini çıkışın biçimleyicisi yazar: başlangıçta programın kayıt düzeni, set_formatter'la
// verilen başkası (spdlog çıkışlarındaki gibi)
TEST(Gunluk, DonerDosyaBicimleyicisiyleYazar) {
  test::GeciciKlasor k;
  fs::path yol = k / "tavro.log";
  {
    ortak::DonerDosya d(yol, 1000000, 3);
    d.log(kayit(spdlog::level::info, "tavro", "ilk"));
    // The formatter is exchanged while the file is in use, so one file holds both layouts. The
    // level appears as "warning" here, not as the WARNING of the program's own layout.
    d.set_formatter(std::make_unique<spdlog::pattern_formatter>("%n|%l|%v", spdlog::pattern_time_type::local, "\n"));
    d.log(kayit(spdlog::level::warn, "tavro.lan", "ikinci"));
  }
  EXPECT_EQ(dosya_oku(yol), test::ss("2024-05-03 14:07:09,123 INFO tavro: ilk\n") + "tavro.lan|warning|ikinci\n");
}

TEST(Gunluk, TurkceHarfliKlasordeDondurulur) {
  test::GeciciKlasor k;
  fs::path klasor = k / test::yu("Günlük şğıİŞĞ");
  fs::create_directories(klasor);
  fs::path yol = klasor / "tavro.log";
  {
    ortak::DonerDosya d(yol, 200, 3);
    // A record takes about 78 bytes, so two fit below 200 and a third rotates. Twelve records fill
    // six files, enough to produce all three copies and drop the oldest.
    for (int i = 0; i < 12; ++i) d.log(kayit(spdlog::level::info, "tavro", "Türkçe harfli klasörde bir kayıt daha"));
  }
  for (const char* ek : {"", ".1", ".2", ".3"}) {
    fs::path p = yol;
    p += ek;
    ASSERT_TRUE(fs::exists(p)) << ek;
    EXPECT_LT(fs::file_size(p), 200u) << ek;
  }
}

TEST(Gunluk, SiniraTamUlasanKayitOnceDondurur) {
  // The size comes from a real line, so the cases also hold where the line ending is longer.
  const std::string satir = ortak::kayit_satiri(kayit(spdlog::level::info, "tavro", "kayıt"));
  struct D { std::size_t onceki; bool doner; };
  // With the limit at 1000000, a total of 999999 stays in the file, while exactly 1000000 already
  // rotates. In the last case one byte is left, so the record must go to a new file.
  for (auto [onceki, doner] : {D{1000000 - satir.size() - 1, false}, D{1000000 - satir.size(), true}, D{999999, true}}) {
    test::GeciciKlasor k;
    fs::path yol = k / "tavro.log";
    // The file exists before DonerDosya opens it, so its present size has to count towards the
    // limit.
    dosya_yaz(yol, std::string(onceki, 'a'));
    dosya_yaz(k / "tavro.log.1", "bir");
    dosya_yaz(k / "tavro.log.2", "iki");
    dosya_yaz(k / "tavro.log.3", "üç");
    {
      ortak::DonerDosya d(yol, 1000000, 3);
      d.log(kayit(spdlog::level::info, "tavro", "kayıt"));
    }
    if (doner) {
      // The rotation comes before the write: the new file holds just this record, and .1 has the
      // old content without it.
      EXPECT_EQ(dosya_oku(yol), satir);
      EXPECT_EQ(dosya_oku(k / "tavro.log.1"), std::string(onceki, 'a'));
      EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
      EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
    } else {
      EXPECT_EQ(dosya_oku(yol).size(), 999999u);
      EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "üç");
    }
    // Only three copies are kept, so the oldest is dropped and not moved to .4.
    EXPECT_FALSE(fs::exists(k / "tavro.log.4"));
  }
}

}  // namespace
