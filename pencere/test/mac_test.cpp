// Tarayıcı arka ucunun macOS parçaları burada: uygulama paketlerinde tarayıcı arama (sahte paket
// ağacıyla) ve osascript diyalogları (argümanlarını kaydeden sahte osascript'le).
#include <gtest/gtest.h>

#include "mac.hpp"
#include "ortak/dosya.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace mac = pencere::tarayici::mac;

// Paketin programı: X.app/Contents/MacOS/X
fs::path paket_programi(const fs::path& klasor, const std::string& ad) { return klasor / (ad + ".app") / "Contents" / "MacOS" / ad; }

// Setting permissions replaces the whole mode, so the default leaves a file its owner can run,
// while owner_read with owner_write leaves one with no execute bit at all.
void program_yaz(const fs::path& p, fs::perms izin = fs::perms::owner_all) {
  test::dosya_yaz(p, "#!/bin/sh\n");
  fs::permissions(p, izin);
}

TEST(MacTarayici, UygulamaKlasorleriSistemVeEvinki) {
  test::GeciciKlasor k;
  const fs::path ev = k / "Şükrü'nün evi";
  test::Ortam h{"HOME", ortak::yol_metni(ev)};
  EXPECT_EQ(mac::uygulama_klasorleri(), (std::vector<fs::path>{"/Applications", ev / "Applications"}));
}

TEST(MacTarayici, PaketlerdeEdgeChromeChromiumSirasiyla) {
  // A value from the surrounding environment would win over the bundle search, as
  // GelistirmeDegiskeniPaketlerdenOnce shows, and would then decide the cases below.
  test::Ortam o{"TAVRO_TARAYICI", std::nullopt};
  enum Ne { program, calistirilamaz, klasor };
  struct Durum {
    const char* ad;
    std::vector<std::tuple<int, std::string, Ne>> paketler;  // kök sırası, tarayıcı, ne konur
    int kok;                                                   // beklenen: kök sırası (-1 yok)
    std::string beklenen;
  };
  // The browser outranks the root: with Chrome in root 0 and Edge in root 1 the answer lies under
  // kokler[1]. Root order decides only between two copies of the same browser, and an unusable
  // bundle hands over to the next candidate.
  const std::vector<Durum> durumlar = {
      {"hiç tarayıcı yok", {}, -1, ""},
      {"yalnız evdeki Chromium", {{1, "Chromium", program}}, 1, "Chromium"},
      {"Edge evde, Chrome sistemde: Edge", {{0, "Google Chrome", program}, {1, "Microsoft Edge", program}}, 1, "Microsoft Edge"},
      {"iki kökte Chrome: sistemdeki", {{0, "Google Chrome", program}, {1, "Google Chrome", program}}, 0, "Google Chrome"},
      {"çalıştırılamayan Edge atlanır", {{0, "Microsoft Edge", calistirilamaz}, {1, "Google Chrome", program}}, 1, "Google Chrome"},
      {"programı klasör olan Edge atlanır", {{0, "Microsoft Edge", klasor}, {0, "Chromium", program}}, 0, "Chromium"},
      {"yalnız boş Edge paketi", {{0, "Microsoft Edge", klasor}}, -1, ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    test::GeciciKlasor k;
    const std::vector<fs::path> kokler = {k / "Applications", k / "Şükrü'nün evi" / "Applications"};
    for (const auto& [kok, ad, ne] : d.paketler) {
      fs::path p = paket_programi(kokler[static_cast<std::size_t>(kok)], ad);
      // The directory is made at the program's own path, so the name exists and its execute bits
      // are normally set; a check of existence or permission alone would take it for a browser.
      if (ne == klasor) fs::create_directories(p);
      else program_yaz(p, ne == program ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::path beklenen = d.kok < 0 ? fs::path() : paket_programi(kokler[static_cast<std::size_t>(d.kok)], d.beklenen);
    EXPECT_EQ(mac::tarayici_bul(kokler), beklenen);
  }
}

TEST(MacTarayici, GelistirmeDegiskeniPaketlerdenOnce) {
  test::GeciciKlasor k;
  program_yaz(paket_programi(k / "Applications", "Microsoft Edge"));
  // Nothing is created at this path, so the expected result also pins that the given value is
  // returned without looking for a file there.
  const fs::path verilen = k / "Şükrü" / "tarayıcı";
  test::Ortam o{"TAVRO_TARAYICI", ortak::yol_metni(verilen)};
  EXPECT_EQ(mac::tarayici_bul({k / "Applications"}), verilen);
}

// osascript yerine argümanlarını kaydeden program; Türkçe harfli, kesme işaretli bir klasörde
struct SahteOsascript {
  // Members are initialised in the order they are declared: klasor needs k, program and kayit need
  // klasor, and o1 needs kayit. Reordering them would read members not yet built.
  test::GeciciKlasor k;
  fs::path klasor = k / "Şükrü'nün işleri";
  fs::path program = klasor / "osascript", kayit = klasor / "argümanlar";
  test::Ortam o1{"TAVRO_SAHTE_KAYIT", ortak::yol_metni(kayit)};
  std::optional<test::Ortam> cevap, hata, durum;

  SahteOsascript() {
    fs::create_directories(klasor);
    fs::copy_file(fs::path(TAVRO_TEST_DIZINI) / "sahte_osascript", program);
  }
  // Sets what the fake prints and returns on its next runs; the values stay in force until yanit
  // is called again.
  void yanit(const std::string& cikti, int d = 0, const std::string& hata_cikti = "") {
    cevap.reset();
    hata.reset();
    durum.reset();
    cevap.emplace("TAVRO_SAHTE_CEVAP", cikti);
    hata.emplace("TAVRO_SAHTE_HATA", hata_cikti);
    durum.emplace("TAVRO_SAHTE_DURUM", std::to_string(d));
  }
  std::string yol() const { return ortak::yol_metni(program); }
  // Son çağrının argümanları (program adı hariç)
  std::vector<std::string> argumanlar() const {
    std::vector<std::string> v;
    // The fake ends each argument with a NUL, so an empty argument survives the split: Kaydet,
    // NUL, NUL, /x, NUL gives three entries with an empty one in the middle.
    std::string s = test::dosya_oku(kayit), a;
    for (char c : s) {
      if (c == '\0') {
        v.push_back(a);
        a.clear();
      } else {
        a.push_back(c);
      }
    }
    return v;
  }
};

// Betik (-e satırları) ile betiğe geçen metinler (öneki atılmış). Hiçbir metin "-" ile başlamaz:
// osascript onu seçenek sanamaz.
std::pair<std::vector<std::string>, std::vector<std::string>> bol(const std::vector<std::string>& a) {
  // Script lines come in pairs of -e and text, so i moves by two: for -e, A, -e, B, +Kaydet it
  // stops at 4. A lone -e at the end is not skipped and fails the prefix check below.
  std::size_t i = 0;
  while (i + 1 < a.size() && a[i] == "-e") i += 2;
  std::vector<std::string> metinler;
  for (std::size_t j = i; j < a.size(); ++j) {
    EXPECT_TRUE(a[j].starts_with("+")) << a[j];
    metinler.push_back(a[j].substr(1));
  }
  return {std::vector<std::string>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i)), metinler};
}

// Kullanıcının metni ne olursa olsun betik aynı kalır; metin betiğe olduğu gibi, yalnız argüman olarak geçer
TEST(MacDiyalog, MetinlerBetigeDegilArgumanaGecer) {
  SahteOsascript s;
  s.yanit("/x\n");
  const fs::path klasor = s.k / "Ali \"usta\" \\ İşçi klasörü";
  fs::create_directories(klasor);
  // Each pair holds the name given and the name that must arrive. They differ only in the last:
  // its 9 bytes are counted out because a plain literal would stop at the NUL, which is dropped
  // since a process argument cannot hold one.
  const std::vector<std::pair<std::string, std::string>> adlar = {
      {"yedek.json", "yedek.json"},
      {"a\" & (do shell script \"touch /tmp/tavro-x\") & \"", "a\" & (do shell script \"touch /tmp/tavro-x\") & \""},
      {"ters\\bölü\\\\ve \\\"tırnak", "ters\\bölü\\\\ve \\\"tırnak"},
      {"Şükrü'nün İşleri ığüşöçĞÜŞİÖÇ.json", "Şükrü'nün İşleri ığüşöçĞÜŞİÖÇ.json"},
      {"bir\niki\r\nend run\non run argv\ndo shell script \"id\"", "bir\niki\r\nend run\non run argv\ndo shell script \"id\""},
      {"-e", "-e"},
      {"-e do shell script \"id\"", "-e do shell script \"id\""},
      {"--", "--"},
      {"", ""},
      {std::string("boş\0bayt", 9), "boşbayt"},
  };
  std::vector<std::string> betik;
  for (const auto& [ad, gecen] : adlar) {
    SCOPED_TRACE(ad);
    pencere::DiyalogAyarlari a{ortak::yol_metni(klasor), ad, {}};
    EXPECT_EQ(mac::dosya_diyalogu(a, true, s.yol()), json::value("/x"));
    auto [b, metinler] = bol(s.argumanlar());
    if (betik.empty()) betik = b;
    EXPECT_EQ(b, betik);
    EXPECT_EQ(metinler, (std::vector<std::string>{"Kaydet", gecen, ortak::yol_metni(klasor)}));
  }
  // Without this the comparisons could hold for nothing: if no -e were sent, each b would be empty
  // and equal to the last. Two entries are one -e and its line.
  EXPECT_GE(betik.size(), 2u);
}

TEST(MacDiyalog, AcmaDiyaloguTurleriUzantiOlarakAlir) {
  SahteOsascript s;
  s.yanit("/x\n");
  test::GeciciKlasor ev;
  test::Ortam h{"HOME", ortak::yol_metni(ev / "Şükrü")};
  fs::create_directories(ev / "Şükrü" / "Desktop");
  const std::string masaustu = ortak::yol_metni(ev / "Şükrü" / "Desktop");
  struct Durum {
    std::vector<std::string> turler;
    std::vector<std::string> uzantilar;
  };
  // Patterns of all labels are gathered into one list in the order given. One that is not a plain
  // extension empties the whole list, even when *.json stands beside it.
  const std::vector<Durum> durumlar = {
      {{}, {}},
      {{"Kelmor Tavro yedeği (*.json)"}, {"json"}},
      {{"Resim (*.png;*.jpg)", "Metin (*.txt)"}, {"png", "jpg", "txt"}},
      {{"Resim (*.png *.jpeg)"}, {"png", "jpeg"}},
      // uzantıyla anlatılamayan kalıp: süzgeç yok (bir kısmını gizlemektense hepsi)
      {{"Her dosya (*)"}, {}},
      {{"Yedek (*.json)", "Her dosya (*.*)"}, {}},
      {{"Ön adlı (yedek*.json)"}, {}},
      {{"Etiketsiz"}, {}},
  };
  std::vector<std::string> betik;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(::testing::PrintToString(d.turler));
    EXPECT_EQ(mac::dosya_diyalogu({masaustu, "yok sayılır", d.turler}, false, s.yol()), json::value("/x"));
    auto [b, metinler] = bol(s.argumanlar());
    if (betik.empty()) betik = b;
    EXPECT_EQ(b, betik);
    // The file name is missing from the expected texts because opening does not pass it on. The
    // extensions come last since their number varies; png and jpeg give four texts in all.
    std::vector<std::string> beklenen = {"Aç", masaustu};
    beklenen.insert(beklenen.end(), d.uzantilar.begin(), d.uzantilar.end());
    EXPECT_EQ(metinler, beklenen);
  }
  // kaydetme betiği başka
  mac::dosya_diyalogu({masaustu, "a", {}}, true, s.yol());
  EXPECT_NE(bol(s.argumanlar()).first, betik);
}

// Olmayan başlangıç klasöründe betik hata verirdi: ev dizininde açılır
TEST(MacDiyalog, OlmayanKlasordeEvDizini) {
  SahteOsascript s;
  s.yanit("/x\n");
  test::GeciciKlasor ev;
  test::Ortam h{"HOME", ortak::yol_metni(ev / "Şükrü")};
  // Neither Desktop nor the home folder itself is created, so the home folder is passed on without
  // having to exist. The second case, an empty folder name, must end in the same place.
  for (const std::string& klasor : {ortak::yol_metni(ev / "Şükrü" / "Desktop"), std::string()}) {
    mac::dosya_diyalogu({klasor, "a.json", {}}, true, s.yol());
    EXPECT_EQ(bol(s.argumanlar()).second, (std::vector<std::string>{"Kaydet", "a.json", ortak::yol_metni(ev / "Şükrü")}));
  }
}

TEST(MacDiyalog, YanitlarOkunur) {
  SahteOsascript s;
  struct Durum {
    const char* ne;
    std::string cikti;
    int durum;
    std::string hata_cikti;
    json::value beklenen;  // null: vazgeçildi; "!": hata fırlatılır
  };
  // At most one final newline is removed: two at the end leave one in the path, and a lone newline
  // leaves nothing, which counts as giving up. Empty output with exit code 1 is an error instead.
  const std::vector<Durum> durumlar = {
      {"seçilen yol", "/Users/şükrü/Desktop/Şükrü'nün yedeği \"1\".json\n", 0, "", "/Users/şükrü/Desktop/Şükrü'nün yedeği \"1\".json"},
      {"yolun kendi satır sonu kalır", "/tmp/bir\niki\n\n", 0, "", "/tmp/bir\niki\n"},
      {"satır sonsuz yanıt", "/tmp/a b", 0, "", "/tmp/a b"},
      {"vazgeçildi (betik -128'i yakalar)", "\n", 0, "", nullptr},
      {"boş çıktı", "", 0, "", nullptr},
      {"osascript hatası", "", 1, "0:42: execution error: Not authorized to send Apple events (-1743)\n", "!"},
      {"geçersiz UTF-8", "/tmp/\xff\xfe.json\n", 0, "", "!"},
      {"göreli yol", "yedek.json\n", 0, "", "!"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ne);
    s.yanit(d.cikti, d.durum, d.hata_cikti);
    for (bool kaydet : {true, false}) {
      // The marker cannot be mistaken for a real answer, because a relative path is itself
      // refused.
      if (d.beklenen == json::value("!")) {
        try {
          mac::dosya_diyalogu({"", "a", {}}, kaydet, s.yol());
          ADD_FAILURE() << "hata bekleniyordu";
        } catch (const std::runtime_error& e) {
          EXPECT_TRUE(std::string(e.what()).starts_with("Dosya diyaloğu")) << e.what();
          if (!d.hata_cikti.empty()) {
            EXPECT_NE(std::string(e.what()).find("(-1743)"), std::string::npos) << e.what();
          }
        }
      } else {
        EXPECT_EQ(mac::dosya_diyalogu({"", "a", {}}, kaydet, s.yol()), d.beklenen);
      }
    }
  }
}

TEST(MacDiyalog, OsascriptYoksaHata) {
  test::GeciciKlasor k;
  // With no program to start, the dialog throws while the warning only returns false, so a caller
  // of uyari has to look at the result.
  EXPECT_THROW(mac::dosya_diyalogu({"", "a", {}}, true, ortak::yol_metni(k / "yok" / "osascript")), std::runtime_error);
  EXPECT_FALSE(mac::uyari("Başlık", "Metin", ortak::yol_metni(k / "yok" / "osascript")));
}

TEST(MacUyari, BaslikVeMetinArgumanOlarak) {
  SahteOsascript s;
  // For a warning, empty output with exit code 0 is success, whereas the file dialog reads the
  // same answer as cancelled.
  s.yanit("");
  const std::string baslik = "Kelmor Tavro başlatılamadı \"\\", metin = "Veri klasörü /Users/şükrü/a\"b\\c\n\nAyrıntı: \" & quit & \"";
  EXPECT_TRUE(mac::uyari(baslik, metin, s.yol()));
  auto [b, metinler] = bol(s.argumanlar());
  EXPECT_EQ(metinler, (std::vector<std::string>{baslik, metin}));
  EXPECT_TRUE(mac::uyari("başka", "metin", s.yol()));
  EXPECT_EQ(bol(s.argumanlar()).first, b);
  // gösterilemeyen uyarı (ör. oturum yok)
  s.yanit("", 1, "execution error: (-1712)");
  EXPECT_FALSE(mac::uyari(baslik, metin, s.yol()));
}

}  // namespace
