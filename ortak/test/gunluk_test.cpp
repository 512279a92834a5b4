/*
 * Tests for log line formatting, text escaping and a size-limited rotating log file. Records are
 * built with a fixed time and either rendered by ortak::kayit_satiri or pushed through
 * ortak::DonerDosya, after which the files on disk are compared with the expected text. Numbered
 * files start out with short known contents, so a shift, a loss or an extra rotation shows up as a
 * marker in the wrong place. Failure cases are staged from outside: an opener that returns null, a
 * full disk, a file whose name cannot change, a file removed between two records. Tests that need
 * privileges or a special disk skip themselves when the setup reports a reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <spdlog/pattern_formatter.h>

#include "ortak/doner_dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/utf8.hpp"
#if !defined(_WIN32)
#include <sys/mount.h>

#include <cstring>

#include "kucuk_disk.hpp"
#endif
#include "ortak/dosya.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::dosya_yaz;

// The log_msg keeps views of ad and ileti, not copies, so both must outlive the returned message.
// Temporaries passed by the callers last until the end of the full expression that logs or renders
// them.
spdlog::details::log_msg kayit(spdlog::level::level_enum l, const char* ad, std::string_view ileti) {
  spdlog::details::log_msg m(ad, l, ileti);
  // A fixed local time replaces the clock, so the expected lines can be written out literally; the
  // 123 ms becomes the ",123" part.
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
  // Milliseconds are padded to three digits: 7 must appear as ",007".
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
      std::throw_with_nested(std::runtime_error("dış"));
    }
  } catch (...) {
    // No exception is passed, so this has to run inside the catch block, while the exception is
    // still the current one. The nested logic_error comes from throw_with_nested and gives the
    // "Nedeni" line.
    ortak::hata_kaydet(*ortak::gunlukcu("tavro"), "Veri yazılamadı");
  }
  // Message and trace span three lines but count as one entry. ASSERT stops the test here because
  // the next line indexes element 0.
  ASSERT_EQ(g.satirlar().size(), 1u);
  const std::string& s = g.satirlar()[0];
  EXPECT_TRUE(s.ends_with(test::ss(" ERROR tavro: Veri yazılamadı\nHata: std::runtime_error: dış\nNedeni: std::logic_error: iç\\nneden\n"))) << s;
}

// Dışarıdan gelen metin (yöntem adı, yol, ileti) kaydı bölemez: her kayıt tek satır geçerli UTF-8.
TEST(Gunluk, DisaridanGelenMetinKacislanir) {
  struct D { std::string girdi, cikti; };
  // The explicit length 5 keeps the NUL inside the string, where a plain literal conversion would
  // stop at "nul". Bytes that are not valid UTF-8 become one U+FFFD each, so the three-byte
  // surrogate ED A0 80 gives three of them.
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
    // This holds because backslashes pass through untouched: an escaped "\\n" is already plain
    // text and is not escaped again.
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
  // Declared before d because the opener lambda holds a reference to it and must not outlive it.
  std::atomic<bool> acilir{true};
  // The fourth argument replaces how the file is opened. Returning nullptr simulates a failed open
  // while the folder itself stays usable, so renames still succeed.
  ortak::DonerDosya d(yol, 200, 3, [&](const fs::path& p) { return acilir ? ortak::dosya_ac(p, "ab") : nullptr; });
  auto yaz = [&](const char* ileti) { d.log(kayit(spdlog::level::info, "tavro", ileti)); };
  yaz("ilk kayıt, sınırın altında");
  acilir = false;
  testing::internal::CaptureStderr();
  // With a one-byte line end the first record takes 68 bytes and these take 82 each: 68 + 82 = 150
  // fits under 200, the next would reach 232 and triggers the rotation whose reopen fails. The
  // remaining records would push the old files out if each one rotated again.
  for (int i = 0; i < 20; ++i) yaz("açılamayan dosya döneminde bir kayıt daha");
  std::string hata = testing::internal::GetCapturedStderr();
  EXPECT_NE(hata.find("açılamayan dosya döneminde"), std::string::npos);
  // tek bir döndürme oldu: ilk dosya .1'e geçti, eski .1 ve .2 birer kaydı, en eskisi düştü
  EXPECT_NE(dosya_oku(k / "tavro.log.1").find("ilk kayıt"), std::string::npos);
  EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
  EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
  // The live file was renamed to .1 and could not be created again, so nothing may exist at this
  // path yet.
  EXPECT_FALSE(fs::exists(yol));
  acilir = true;
  yaz("yeniden açıldı");
  EXPECT_NE(dosya_oku(yol).find("yeniden açıldı"), std::string::npos);
  // Still "bir": reopening continues with a new file and does not shift the numbered ones a second
  // time.
  EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
}

#if !defined(_WIN32)
// Dolu diskte yazılamayan kayıt sayılmaz, döndürme olmaz: dört dosyanın işaretleri kalır, sorun
// standart hataya bir kez yazılır. Yer açılınca yeni kayıt kendi satırında başlar ve döndürme
// gerçek boyuta göre bir kez olur.
TEST(Gunluk, DoluDiskteGecmisKorunur) {
  test::KucukDisk disk(256 * 1024);
  if (!disk.neden().empty()) GTEST_SKIP() << disk.neden();
  const fs::path yol = disk / "tavro.log";
  // Index 0 is the live file and 1 to 3 are the numbered ones, each holding its own number, so any
  // later shift can be read from the contents.
  for (int i = 0; i <= 3; ++i) dosya_yaz(i ? fs::path(yol.string() + "." + std::to_string(i)) : yol, "İŞARET-" + std::to_string(i) + "\n");
  constexpr std::uintmax_t SINIR = 16384;
  ortak::DonerDosya d(yol, SINIR, 3);
  auto yaz = [&](const std::string& ileti) { d.log(kayit(spdlog::level::info, "tavro", ileti)); };
  const std::string dolgu(60, '.');
  fs::path dolgu_dosyasi = disk.doldur(4096);
  testing::internal::CaptureStderr();
  // Starting at 10000 keeps the numbers five digits wide and the records equally long. At 119
  // bytes each, 2000 records come to about 238000 bytes, over fourteen times the limit, so
  // counting unwritten bytes would cause rotations.
  for (int i = 0; i < 2000; ++i) yaz("dolu disk kaydı " + std::to_string(10000 + i) + dolgu);
  std::string hata = testing::internal::GetCapturedStderr();
  std::size_t bildirim = 0;
  // Stepping i past each match start lets find move on to the next one; without it the loop would
  // find the same match forever.
  for (std::size_t i = 0; (i = hata.find("günlük dosyası yazılamıyor", i)) != std::string::npos; ++i) ++bildirim;
  EXPECT_EQ(bildirim, 1u) << hata.substr(0, 400);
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
  // The newline before the record matters: a record cut short by the full disk must not share its
  // line with the first one written afterwards.
  EXPECT_TRUE(ana.ends_with("\n" + sonraki)) << ana.substr(ana.size() - 200);
  // sınıra kadar gerçekten yazılan baytlar: tek döndürme, işaretler bir kademe kayar
  for (int i = 0; i < 150; ++i) yaz("yer açıldıktan sonra " + std::to_string(10000 + i) + dolgu);
  // The 150 records take 126 bytes each, 18900 in total, which exceeds the limit of 16384 whatever
  // the file already held. The old live file with its marker must therefore now be .1.
  EXPECT_TRUE(dosya_oku(yol.string() + ".1").starts_with("İŞARET-0\n"));
  EXPECT_EQ(dosya_oku(yol.string() + ".2"), "İŞARET-1\n");
  EXPECT_EQ(dosya_oku(yol.string() + ".3"), "İŞARET-2\n");
  EXPECT_LT(fs::file_size(yol), SINIR);
  // A lower bound, not an exact size: sonraki is shorter than each of the 150 records. It checks
  // that the bytes from before and after the rotation are still spread over these two files.
  EXPECT_GE(fs::file_size(yol.string() + ".1") + fs::file_size(yol), ana.size() + 150 * sonraki.size());
}
#endif

// Canlı dosyanın adını değiştirmeyen tutucu: Windows'ta silme paylaşımı vermeden açan bir görüntüleyici,
// Linux'ta dosyanın kendi üstüne bağlanması (rename EBUSY verir; root gerekir)
class AdiTutulan {
 public:
  explicit AdiTutulan(const fs::path& yol) : yol_(yol) {
    // Both ways of holding the name need an existing file: OPEN_EXISTING fails without one, and a
    // bind mount needs a target.
    if (!fs::exists(yol)) dosya_yaz(yol, "");
#if defined(_WIN32)
    // FILE_SHARE_DELETE is left out, which blocks renaming and deleting while the handle is open.
    // Read and write sharing stay on so the log can still be written.
    h_ = ::CreateFileW(yol.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) neden_ = "dosya tutulamadı: " + std::to_string(::GetLastError());
#else
    // Mounting the file over itself makes its path a mount point, which cannot be renamed, while
    // reads and writes still reach the same file.
    if (::mount(yol.c_str(), yol.c_str(), nullptr, MS_BIND, nullptr) == 0) bagli_ = true;
    else neden_ = std::string("dosya kendi üstüne bağlanamadı (root ve CAP_SYS_ADMIN gerekir): ") + std::strerror(errno);
#endif
  }
  ~AdiTutulan() { birak(); }
  // A copy would release the same handle or mount twice, so copying is disabled.
  AdiTutulan(const AdiTutulan&) = delete;
  AdiTutulan& operator=(const AdiTutulan&) = delete;
  // Empty means the name is held; otherwise it tells why not, and the test uses it as its skip
  // message.
  const std::string& neden() const { return neden_; }
  // Can be called repeatedly: the state is reset after release, so the destructor does nothing
  // more when a test has already let go.
  void birak() {
#if defined(_WIN32)
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
#else
    // MNT_DETACH is needed because the log may still have the file open through this mount, and a
    // plain unmount would then fail as busy.
    if (bagli_) ::umount2(yol_.c_str(), MNT_DETACH);
    bagli_ = false;
#endif
  }

 private:
  fs::path yol_;
  std::string neden_;
#if defined(_WIN32)
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  // Set only after a successful mount, so a failed setup never unmounts anything.
  bool bagli_ = false;
#endif
};

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The search text must not be
// empty, since its length is the step that moves the loop forward.
std::size_t say(const std::string& metin, std::string_view aranan) {
  std::size_t n = 0;
  for (std::size_t i = 0; (i = metin.find(aranan, i)) != std::string::npos; i += aranan.size()) ++n;
  return n;
}

// Canlı dosyanın adı değişmezse döndürme olmaz: .1–.3 yerinde kalır, dosyaya tek bildirim yazılır,
// dosya dört dosyalık payda durur (ötesi standart hataya). Ad serbest kalınca ilk kayıtta döner.
TEST(Gunluk, AdiDegismeyenDosyaGecmisiSilmez) {
  test::GeciciKlasor k;
  const fs::path yol = k / "tavro.log";
  dosya_yaz(k / "tavro.log.1", "bir");
  dosya_yaz(k / "tavro.log.2", "iki");
  dosya_yaz(k / "tavro.log.3", "üç");
  // Holds the name before the log opens the file. Being declared after k, it is destroyed first,
  // so the hold is gone before the folder object's destructor runs.
  AdiTutulan tutucu(yol);
  if (!tutucu.neden().empty()) GTEST_SKIP() << tutucu.neden();
  constexpr std::uintmax_t SINIR = 2000;
  std::string son;
  {
    ortak::DonerDosya d(yol, SINIR, 3);
    testing::internal::CaptureStderr();
    // Each record takes 64 bytes, so 200 of them make 12800. That passes the four-file allowance
    // of 4 * 2000 = 8000, and the rest has to show up on standard error.
    for (int i = 0; i < 200; ++i) d.log(kayit(spdlog::level::info, "tavro", "tutulan dosyaya kayıt " + std::to_string(1000 + i)));
    std::string hata = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dosya_oku(k / "tavro.log.1"), "bir");
    EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "iki");
    EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "üç");
    std::string ana = dosya_oku(yol);
    EXPECT_EQ(say(ana, "WARNING tavro: Günlük dosyası döndürülemiyor"), 1u) << ana.substr(0, 600);
    EXPECT_NE(ana.find("tutulan dosyaya kayıt 1000"), std::string::npos);
    EXPECT_GT(ana.size(), 3 * SINIR);
    EXPECT_LE(ana.size(), 4 * SINIR);
    EXPECT_EQ(say(hata, "payı doldu"), 1u) << hata.substr(0, 400);
    EXPECT_NE(hata.find("tutulan dosyaya kayıt 1199"), std::string::npos);  // paydan öte kaybolmaz

    // Released while d is still alive, so the next record tests recovery in the same object rather
    // than after a restart.
    tutucu.birak();
    son = ortak::kayit_satiri(kayit(spdlog::level::info, "tavro", "ad serbest"));
    d.log(kayit(spdlog::level::info, "tavro", "ad serbest"));
    EXPECT_EQ(dosya_oku(yol), son);
    // The oversized file moves to .1 as a whole, warning included; it is not split to fit the
    // limit.
    EXPECT_EQ(dosya_oku(k / "tavro.log.1"), ana);
    EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
    EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
    // yeni dönemde sorun yine bir kez bildirilir
    for (int i = 0; i < 40; ++i) d.log(kayit(spdlog::level::info, "tavro", "yeni dönemde kayıt " + std::to_string(1000 + i)));
  }
  // The 47-byte record plus 40 of 62 bytes make 2527, so one ordinary rotation happens. The new
  // period is then spread over these two files, and the earlier warning has moved on to .2,
  // outside this count.
  EXPECT_EQ(say(dosya_oku(yol) + dosya_oku(k / "tavro.log.1"), "döndürülemiyor"), 0u);
  for (const char* ek : {".0", ".4"}) EXPECT_FALSE(fs::exists(fs::path(yol) += ek)) << ek;
}

#if !defined(_WIN32)
// Program çalışırken silinen ya da taşınan günlük: sonraki kayıt yoldaki yeni dosyaya gider
TEST(Gunluk, SilinenDosyaYenidenAcilir) {
  struct D { const char* ad; std::function<void(const fs::path&)> yap; };
  // The third case leaves a different file at the same path, so checking only that the path exists
  // would not notice the change.
  const std::vector<D> durumlar = {
      {"silinen", [](const fs::path& p) { fs::remove(p); }},
      {"taşınan", [](const fs::path& p) { fs::rename(p, fs::path(p) += ".eski"); }},
      {"yerine başkası", [](const fs::path& p) { fs::remove(p); dosya_yaz(p, "başka\n"); }},
  };
  for (const auto& durum : durumlar) {
    test::GeciciKlasor k;
    const fs::path yol = k / "tavro.log";
    ortak::DonerDosya d(yol, 1000000, 3);
    d.log(kayit(spdlog::level::info, "tavro", "önce"));
    durum.yap(yol);
    d.log(kayit(spdlog::level::info, "tavro", "sonra"));
    d.log(kayit(spdlog::level::info, "tavro", "daha sonra"));
    std::string ana = dosya_oku(yol);
    // The "INFO tavro: " prefix is part of the search because "sonra\n" alone would also match the
    // end of "daha sonra".
    EXPECT_NE(ana.find("INFO tavro: sonra\n"), std::string::npos) << durum.ad;
    EXPECT_NE(ana.find("INFO tavro: daha sonra\n"), std::string::npos) << durum.ad;
    EXPECT_EQ(ana.find("önce"), std::string::npos) << durum.ad;
    if (fs::exists(fs::path(yol) += ".eski")) {
      // A single line in the moved file shows that later records stopped following the old
      // descriptor.
      EXPECT_EQ(say(dosya_oku(fs::path(yol) += ".eski"), "\n"), 1u);
    }
  }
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
    // The pattern gives its own "\n" ending and the lower-case level name, so the second line
    // differs from the first in every part the formatter controls.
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
    // Records are 78 bytes, so two fit (156) and a third would reach 234. Twelve records fill six
    // files in turn, of which the last four remain, each under 200.
    for (int i = 0; i < 12; ++i) d.log(kayit(spdlog::level::info, "tavro", "Türkçe harfli klasörde bir kayıt daha"));
  }
  for (const char* ek : {"", ".1", ".2", ".3"}) {
    fs::path p = yol;
    // += appends the suffix to the file name itself, where / would add a new path component.
    p += ek;
    // ASSERT rather than EXPECT, because file_size throws on a missing file.
    ASSERT_TRUE(fs::exists(p)) << ek;
    EXPECT_LT(fs::file_size(p), 200u) << ek;
  }
}

TEST(Gunluk, SiniraTamUlasanKayitOnceDondurur) {
  const std::string satir = ortak::kayit_satiri(kayit(spdlog::level::info, "tavro", "kayıt"));
  struct D { std::size_t onceki; bool doner; };
  // The limit is exclusive. With a 43-byte record, 999956 + 43 = 999999 stays in the file, while
  // 999957 + 43 = 1000000 rotates first. The last case starts just below the limit, so the new
  // record has to cross it.
  for (auto [onceki, doner] : {D{1000000 - satir.size() - 1, false}, D{1000000 - satir.size(), true}, D{999999, true}}) {
    test::GeciciKlasor k;
    fs::path yol = k / "tavro.log";
    dosya_yaz(yol, std::string(onceki, 'a'));
    dosya_yaz(k / "tavro.log.1", "bir");
    dosya_yaz(k / "tavro.log.2", "iki");
    dosya_yaz(k / "tavro.log.3", "üç");
    {
      // The file was filled before this object existed, so its starting size must be counted for
      // the rotation to happen at the right point.
      ortak::DonerDosya d(yol, 1000000, 3);
      d.log(kayit(spdlog::level::info, "tavro", "kayıt"));
    }
    if (doner) {
      // The record that would reach the limit goes whole into the new file, and the old contents
      // move to .1 unchanged.
      EXPECT_EQ(dosya_oku(yol), satir);
      EXPECT_EQ(dosya_oku(k / "tavro.log.1"), std::string(onceki, 'a'));
      EXPECT_EQ(dosya_oku(k / "tavro.log.2"), "bir");
      EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "iki");
    } else {
      EXPECT_EQ(dosya_oku(yol).size(), 999999u);
      EXPECT_EQ(dosya_oku(k / "tavro.log.3"), "üç");
    }
    EXPECT_FALSE(fs::exists(k / "tavro.log.4"));
  }
}

}  // namespace
