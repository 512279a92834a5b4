// Devir: Windows betiğinin satırları ve başlatılması; macOS kurulumu sahte araçlarla, takas betiği
// /bin/sh altında gerçekten çalışarak.
#include <gtest/gtest.h>
#include <signal.h>
#if defined(_WIN32)
#include <windows.h>
#endif
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "guncelle/guncelle.hpp"
#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

// Returns the pieces before each terminator, without the terminator. Text after the last
// terminator is not returned but fails the check: "a\nb\n" gives a and b with b at 4, the full
// size, while "a\nb" gives only a and stops at 2 of 3. Empty text gives an empty list and passes.
std::vector<std::string> satirlar(const std::string& m, const std::string& son) {
  std::vector<std::string> v;
  std::size_t b = 0;
  for (std::size_t i; (i = m.find(son, b)) != std::string::npos; b = i + son.size()) v.push_back(m.substr(b, i - b));
  EXPECT_EQ(b, m.size()) << "son satır da satır sonuyla bitmeli";
  return v;
}

// Başlatılan komutları kaydeden sistem
struct KayitliSistem {
  // One entry per launch: the argument list with its working folder here, and the extra
  // environment at the same index in ortamlar.
  std::vector<std::pair<std::vector<std::string>, fs::path>> baslatilan;
  std::vector<ortak::EkOrtam> ortamlar;
  guncelle::Sistem s;
  KayitliSistem(const fs::path& gecici) {
    s = guncelle::gercek_sistem();
    s.gecici_klasor = gecici;
    s.sistem_klasoru = "C:\\Windows\\System32";
    s.pid = 4242;
    // The lambda holds this, so the recorder must stay at its address for as long as the installed
    // system can launch something. MacKurulum builds it inside its optional with emplace, which
    // keeps that address.
    s.ayrik_baslat = [this](const std::vector<std::string>& a, const fs::path& k, const ortak::EkOrtam& o) {
      baslatilan.emplace_back(a, k);
      ortamlar.push_back(o);
    };
    guncelle::sistem_ayarla(s);
  }
  // Puts the real system back, so that later tests do not launch through a recorder that no longer
  // exists.
  ~KayitliSistem() { guncelle::sistem_ayarla(guncelle::gercek_sistem()); }
};

TEST(WinBetik, SatirlarAynen) {
  auto m = guncelle::win_betik_metni(4242, "C:\\Program Files\\Kelmor Tavro\\kurulum 1.2.exe", "C:\\Users\\usta%1\\Tavro\\tavro.exe");
  EXPECT_EQ(m.substr(0, 3), "@ec");  // bayt sırası işareti yok
  // yalnız ASCII: yollar metne girmez, hiçbir kod sayfası gerekmez
  EXPECT_EQ(m, guncelle::win_betik_metni(4242, "C:\\Users\\Gül Şahin\\İ ğ ı.exe", "C:\\Ş\\t.exe"));
  // The unsigned type matters: where plain char is signed, a byte of 0x80 or above would be
  // negative and pass this comparison.
  for (unsigned char c : m) EXPECT_LT(c, 0x80);
  EXPECT_EQ(satirlar(m, "\r\n"), (std::vector<std::string>{
      "@echo off",
      "set \"GLOG=%TEMP%\\kelmor-guncelleme.log\"",
      "echo [%date% %time%] basladi, beklenen surec 4242 > \"%GLOG%\"",
      "set /a n=0",
      ":bekle",
      "echo [%time%] tur %n% >> \"%GLOG%\"",
      "tasklist /FI \"PID eq 4242\" /NH 2>nul | findstr /R /C:\" 4242 \" >nul",
      "if errorlevel 1 goto hazir",
      "set /a n+=1",
      "if %n% GEQ 60 goto hazir",
      "ping -n 2 127.0.0.1 >nul",
      "goto bekle",
      ":hazir",
      "echo [%date% %time%] bekleme bitti, tur %n% >> \"%GLOG%\"",
      "start \"\" /wait \"%KELMOR_KURULUM%\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /LOG=\"%TEMP%\\kelmor-kurulum.log\"",
      "echo [%date% %time%] kurulum cikis kodu %errorlevel% >> \"%GLOG%\"",
      "start \"\" \"%KELMOR_UYGULAMA%\"",
      "(goto) 2>nul & del \"%~f0\"",
  }));
  // Without reopening, the 18 lines become 17: the start line at index 16 drops out and the
  // self-deleting line moves up from 17 to 16.
  auto kapali = satirlar(guncelle::win_betik_metni(7, "C:\\k.exe", "C:\\t.exe", false), "\r\n");
  EXPECT_EQ(kapali.size(), 17u);
  EXPECT_EQ(kapali[15], "echo [%date% %time%] kurulum cikis kodu %errorlevel% >> \"%GLOG%\"");
  EXPECT_EQ(kapali[16], "(goto) 2>nul & del \"%~f0\"");
  // tırnak taşıyan yol metne girmese de reddedilir
  EXPECT_THROW(guncelle::win_betik_metni(7, "C:\\k\".exe", "C:\\t.exe"), guncelle::GuncellemeHatasi);
}

TEST(WinBetik, TirnaklamaVeKomutSatiri) {
  // Each pair is a path and its expected quoted form. Only the percent sign is changed, by
  // doubling: C:\%TEMP%\x becomes "C:\%%TEMP%%\x". The characters &, (, ) and ^ stay as they are
  // inside the quotes.
  struct D { std::string yol, tirnakli; };
  for (const auto& d : {D{"C:\\a b\\k.exe", "\"C:\\a b\\k.exe\""}, D{"C:\\%TEMP%\\x", "\"C:\\%%TEMP%%\\x\""},
                        D{"C:\\A&B (x) ^y\\ş.exe", "\"C:\\A&B (x) ^y\\ş.exe\""}})
    EXPECT_EQ(guncelle::_cmd_tirnak(test::yu(d.yol)), d.tirnakli);
  // One path for each character that _cmd_tirnak refuses: quote, line feed and carriage return. If
  // a call does not throw, ADD_FAILURE reports which path got through.
  for (const char* kotu : {"C:\\a\"b", "C:\\a\nb", "C:\\a\rb"}) {
    try {
      guncelle::_cmd_tirnak(kotu);
      ADD_FAILURE() << kotu;
    } catch (const guncelle::GuncellemeHatasi& e) {
      EXPECT_STREQ(e.what(), "Yolda desteklenmeyen karakter var.");
    }
  }
  // cmd.exe sistem klasöründen; betik yolu komut satırına hiç girmez
  EXPECT_EQ(guncelle::win_baslatma_komutu("C:\\Windows\\System32"),
            (std::vector<std::string>{test::ym(fs::path("C:\\Windows\\System32") / "cmd.exe"), "/d", "/v:off", "/c", ".\\kur.cmd"}));
  // CommandLineToArgvW'nin geri çözdüğü biçim
  struct K { std::vector<std::string> argv; std::string satir; };
  // Backslashes are doubled only in front of a quote. The two before the inner quote in the third
  // row become five, four for themselves and one for the quote; the two at the end of the last
  // argument become four, so that the closing quote still closes. An empty argument must appear as
  // a pair of quotes, or it would vanish from the line.
  for (const auto& k : {K{{"C:\\W\\cmd.exe", "/d", "/c", ".\\kur.cmd"}, "C:\\W\\cmd.exe /d /c .\\kur.cmd"},
                        K{{"C:\\Program Files\\x.exe", "a b", ""}, "\"C:\\Program Files\\x.exe\" \"a b\" \"\""},
                        K{{"x", "a\"b", "c\\\\\"d", "e f\\\\"}, "x \"a\\\"b\" \"c\\\\\\\\\\\"d\" \"e f\\\\\\\\\""},
                        K{{"x", "a\\b", "&()^%"}, "x a\\b &()^%"}})
    EXPECT_EQ(ortak::win_komut_satiri(k.argv), k.satir);
}

TEST(WinDevir, BetikYazilirVeBaslatilir) {
  test::GeciciKlasor k;
  // The folder name is full of characters that cmd.exe would interpret. It may only turn up as the
  // working folder, never in the command itself, which the comparison of argv below confirms.
  fs::path gecici = k / "Temp & (ş) ^ %x%";
  fs::create_directories(gecici);
  KayitliSistem ks(gecici);
  test::dosya_yaz(k / "kurulum.exe", "MZ");
  // No process id is given, so kur_win falls back to the 4242 of the recorder, which the script
  // text below must contain.
  guncelle::kur_win(k / "kurulum.exe", "C:\\Tavro\\tavro.exe");
  ASSERT_EQ(ks.baslatilan.size(), 1u);
  auto& [argv, klasor] = ks.baslatilan[0];
  EXPECT_EQ(argv, guncelle::win_baslatma_komutu("C:\\Windows\\System32"));
  // The script gets its own new folder directly under the temporary folder, and that same folder
  // is the working folder of the launch, so .\kur.cmd resolves to the file just written.
  EXPECT_EQ(klasor.parent_path(), gecici);
  EXPECT_TRUE(klasor.filename().string().starts_with("kelmor-guncelle-"));
  EXPECT_EQ(test::dosya_oku(klasor / "kur.cmd"), guncelle::win_betik_metni(4242, k / "kurulum.exe", "C:\\Tavro\\tavro.exe"));
  // yollar ortamla, UTF-8 metin olarak
  EXPECT_EQ(ks.ortamlar[0], (ortak::EkOrtam{{"KELMOR_KURULUM", ortak::yol_metni(k / "kurulum.exe")},
                                            {"KELMOR_UYGULAMA", "C:\\Tavro\\tavro.exe"}}));
  // açık kimlik: o süreç beklenir
  guncelle::kur_win(k / "kurulum.exe", "C:\\t.exe", false, 99);
  // The second launch is at index 1; its script must wait for the given 99 instead of the
  // recorder's 4242.
  EXPECT_NE(test::dosya_oku(ks.baslatilan[1].second / "kur.cmd").find("PID eq 99"), std::string::npos);
  // kurulum dosyası yoksa klasör bile kurulmaz
  auto once = std::distance(fs::directory_iterator(gecici), fs::directory_iterator());
  try {
    guncelle::kur_win(k / "yok.exe", "C:\\t.exe");
    ADD_FAILURE();
  } catch (const guncelle::GuncellemeHatasi& e) {
    EXPECT_STREQ(e.what(), "Kurulum dosyası bulunamadı.");
  }
  // An unchanged entry count shows that the check for the setup file comes before the new folder
  // is made.
  EXPECT_EQ(std::distance(fs::directory_iterator(gecici), fs::directory_iterator()), once);
  // başlatılamazsa güncelleme hatası
  auto s = guncelle::sistem();
  // This launcher throws a plain runtime_error. kur_win must turn it into a GuncellemeHatasi that
  // carries the original text behind its own prefix, so callers have only one type to catch.
  s.ayrik_baslat = [](const std::vector<std::string>&, const fs::path&, const ortak::EkOrtam&) {
    throw std::runtime_error("Erişim engellendi");
  };
  guncelle::sistem_ayarla(s);
  try {
    guncelle::kur_win(k / "kurulum.exe", "C:\\t.exe");
    ADD_FAILURE();
  } catch (const guncelle::GuncellemeHatasi& e) {
    EXPECT_STREQ(e.what(), "Kurulum betiği başlatılamadı: Erişim engellendi");
  }
}

// ---- macOS: takas betiği /bin/sh altında

#if defined(_WIN32)
// Betik Wine'ın cmd.exe'siyle gerçekten koşar: Türkçe harfli, boşluklu, "&", "()" ve "!" taşıyan
// bir profil klasöründe taklit kurulum tam olarak devrin anahtarlarını ve günlük yolunu alır, sonra
// uygulama yeniden açılır. Süreç bekleme döngüsü taklit edilir (Wine'ın tasklist'i hiçbir şey
// basmaz): taklit findstr süreci bitmiş bulur. Yolda "%" burada yok: Wine'ın cmd'si genişletilmiş
// değişkenin içindeki "%"yi yeniden genişletir (Windows'unki genişletmez).
// Taklit araçlarla devrin yolları; kur() betiği başlatır
struct TaklitDevir {
  // The order of declaration matters: gecici, kurulum and uygulama are built from profil, so
  // profil has to be initialised first. The constructor only computes paths. The folders and files
  // come from hazirla, so a second process can build the same object over a tree that already
  // exists.
  fs::path profil, gecici, kurulum, uygulama, araclar;
  explicit TaklitDevir(const fs::path& k)
      : profil(k / test::yu("Gül Şahin & Oğuz (Atölye) !x!")),
        gecici(profil / "AppData" / "Local" / "Temp"),
        kurulum(profil / "AppData" / "Roaming" / "Kelmor Tavro" / "guncelleme" / "Kurulum Tavro 1.2.exe"),
        uygulama(profil / "AppData" / "Local" / "Programs" / test::yu("Kelmor Tavro (İş)") / "tavro.exe"),
        araclar(k / "araclar") {}
  void hazirla() {
    // One executable plays all four parts: installer, application, tasklist and findstr. The tests
    // recognise a run by the .cagri file that appears beside the copy.
    const fs::path taklit = test::yu(TAVRO_TEST_DIZINI) / "win_taklit.exe";
    for (const auto& d : {gecici, kurulum.parent_path(), uygulama.parent_path(), araclar}) fs::create_directories(d);
    fs::copy_file(taklit, kurulum);
    fs::copy_file(taklit, uygulama);
    fs::copy_file(taklit, araclar / "tasklist.exe");
    fs::copy_file(taklit, araclar / "findstr.exe");
  }
  void kur(long pid) {
    auto s = guncelle::gercek_sistem();
    s.gecici_klasor = gecici;
    // Passes the launch on to the real detached start, with three additions to the environment.
    // The tool folder goes to the front of PATH, so the script finds the copied tasklist and
    // findstr before the system's own; TEMP and TMP point to gecici, so both log files land where
    // the tests read them.
    s.ayrik_baslat = [&](const std::vector<std::string>& argv, const fs::path& klasor, const ortak::EkOrtam& ortam) {
      ortak::EkOrtam o = ortam;
      o.emplace_back("PATH", test::ym(araclar) + ";" + ortak::ortam("PATH").value_or(""));
      o.emplace_back("TEMP", test::ym(gecici));
      o.emplace_back("TMP", test::ym(gecici));
      ortak::ayrik_baslat(argv, klasor, o);
    };
    guncelle::sistem_ayarla(s);
    guncelle::kur_win(kurulum, uygulama, true, pid);
    // The lambda above refers to locals of this method, so the system holding it must be replaced
    // before returning.
    guncelle::sistem_ayarla(guncelle::gercek_sistem());
  }
  // uygulama yeniden açıldı mı (en çok 60 sn beklenir)
  bool acildi() {
    fs::path a = uygulama;
    // Appends to the file name itself, giving tavro.exe.cagri; the / operator would name a child
    // of the executable instead.
    a += ".cagri";
    for (int i = 0; i < 600 && !fs::exists(a); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(a);
  }
};

TEST(WinDevir, BetikCmdIleKosarKurulumAnahtarlariAlir) {
  test::GeciciKlasor k;
  TaklitDevir t(k.yol);
  t.hazirla();
  const fs::path &gecici = t.gecici, &kurulum = t.kurulum, &uygulama = t.uygulama;
  t.kur(4242);

  fs::path acildi = uygulama;
  acildi += ".cagri";
  // Reopening the application comes after the installer and the log lines in the script, so once
  // its call file exists the other files can be read without a further wait.
  ASSERT_TRUE(t.acildi()) << "uygulama yeniden açılmadı; adım günlüğü:\n" << test::dosya_oku(gecici / "kelmor-guncelleme.log");
  fs::path cagri = kurulum;
  cagri += ".cagri";
  auto satir = satirlar(test::dosya_oku(cagri), "\n");
  // The first line is left out of the comparison below. The other six are the path of the
  // installer, its four switches and the log option. The path must arrive whole although the
  // script names it only through an environment variable.
  ASSERT_EQ(satir.size(), 7u) << test::dosya_oku(cagri);
  EXPECT_EQ(std::vector<std::string>(satir.begin() + 1, satir.end()),
            (std::vector<std::string>{test::ym(kurulum), "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                      "/LOG=" + test::ym(gecici / "kelmor-kurulum.log")}));
  EXPECT_EQ(satirlar(test::dosya_oku(acildi), "\n").at(1), test::ym(uygulama));
  std::string g = test::dosya_oku(gecici / "kelmor-guncelleme.log");
  EXPECT_NE(g.find("basladi, beklenen surec 4242"), std::string::npos) << g;
  // Round 0 means that the first search already failed to find the process, so the loop was left
  // before the counter was raised.
  EXPECT_NE(g.find("bekleme bitti, tur 0"), std::string::npos) << g;
  // The 7 has to be the exit status of the fake installer: start with /wait holds the script until
  // the installer ends and passes its code on in errorlevel.
  EXPECT_NE(g.find("kurulum cikis kodu 7"), std::string::npos) << g;
}

// Betik programdan sonra yaşamalı: programı kapanınca her şeyini öldüren bir iş nesnesinin
// (KILL_ON_JOB_CLOSE) içinde başlatılmış olsa da. Çocuk süreç (bu sınama, kendi kipinde) işin içinde
// devri başlatır; iş hemen kapanır, çocuk ölür; betik işten çıkmış olarak yine kurar ve uygulamayı
// açar. İşten çıkmaya izin vermeyen işte de devir başlar (betik işin içinde kalır).
TEST(WinDevir, BetikProgramiOldurenIsKapansaDaSurer) {
  // The same test runs in two roles. If the variable is set, this is the child: it hands over with
  // its own process id and then stays alive until the job ends it. Otherwise it is the parent,
  // which sets up the job.
  if (auto kok = ortak::ortam("KELMOR_IS_COCUGU")) {
    TaklitDevir t(ortak::utf8_yol(*kok));
    t.kur(static_cast<long>(GetCurrentProcessId()));
    // Written only after kur has returned, so the parent does not close the job before the script
    // has been launched.
    test::dosya_yaz(ortak::utf8_yol(*kok) / "devredildi", "1");
    Sleep(INFINITE);  // iş kapanınca öldürülür
  }
  for (bool cikabilir : {true, false}) {
    SCOPED_TRACE(cikabilir ? "işten çıkılabilir" : "işten çıkılamaz");
    test::GeciciKlasor k;
    TaklitDevir t(k.yol);
    t.hazirla();
    HANDLE is = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(is, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION sinir{};
    // Both passes kill the members when the job closes; only the first also allows a process to
    // leave the job.
    sinir.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (cikabilir ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0);
    ASSERT_TRUE(SetInformationJobObject(is, JobObjectExtendedLimitInformation, &sinir, sizeof sinir));
    wchar_t kendi[32768];
    GetModuleFileNameW(nullptr, kendi, 32768);
    // The filter makes the child run just this test. The program path is quoted because it may
    // contain spaces, and the line is kept in a wide string because CreateProcessW needs a buffer
    // it can write to.
    std::wstring satir = L"\"" + std::wstring(kendi) + L"\" --gtest_filter=WinDevir.BetikProgramiOldurenIsKapansaDaSurer";
    // The child receives a copy of the environment when it is created, so the variable is set only
    // around that call. Removing it straight afterwards keeps the parent, and whatever it starts
    // later, out of the child role.
    SetEnvironmentVariableW(L"KELMOR_IS_COCUGU", k.yol.c_str());
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    // The child starts suspended so that it can be put into the job before it runs any code. If it
    // ran first, it could launch the script from outside the job and the test would prove nothing.
    // Handles are not inherited, so the parent's job handle stays the only one.
    BOOL r = CreateProcessW(kendi, satir.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"KELMOR_IS_COCUGU", nullptr);
    ASSERT_TRUE(r);
    ASSERT_TRUE(AssignProcessToJobObject(is, pi.hProcess));
    ResumeThread(pi.hThread);
    // Waits at most 60 seconds, 600 steps of 100 ms, and stops early when the marker appears.
    for (int i = 0; i < 600 && !fs::exists(k / "devredildi"); ++i) Sleep(100);
    EXPECT_TRUE(fs::exists(k / "devredildi")) << "devir başlamadı";
    // Closing the last handle to the job is what triggers the kill, so this must come after the
    // marker has been seen.
    CloseHandle(is);  // programın işi kapanır: içindeki her süreç ölür
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << "çocuk işle ölmedi";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // In the second pass the script stays in the job and ends with it, so there only the launch
    // itself is checked, by the marker.
    if (cikabilir)
      EXPECT_TRUE(t.acildi()) << "betik işle birlikte öldü; adım günlüğü:\n" << test::dosya_oku(t.gecici / "kelmor-guncelleme.log");
  }
}
#endif

class Takas : public ::testing::Test {
 protected:
  test::GeciciKlasor k;
  // Spaces, apostrophes and non-ASCII letters in the folder and package names make each path in
  // the script depend on correct quoting.
  fs::path klasor = k / "Uygulamalar ve 'araçlar'";
  fs::path B = klasor / "Kelmor Tavro'nun.app", Y = klasor / ".Kelmor Tavro'nun.yeni", E = klasor / ".Kelmor Tavro'nun.eski";
  fs::path araclar = k / "araclar", kayit = k / "kayit.txt";
  void SetUp() override {
    TAVRO_WINDOWS_ATLA("macOS takas betiği /bin/sh altında koşar");
    test::dosya_yaz(B / "Contents" / "surum", "eski");
    test::dosya_yaz(Y / "Contents" / "surum", "yeni");
    // sleep beklemeden döner; open ve rm kayıt tutar (rm, SILME_YOK dosyasındaki yolu silemez)
    arac("sleep", "exit 0");
    arac("open", "echo \"open $*\" >> '" + kayit.string() + "'");
    // If one of the arguments is the protected path, the tool fails before deleting anything.
    // Otherwise it runs /bin/rm by its full path; a plain rm would find this script again through
    // PATH.
    arac("rm", "for a; do [ -n \"$SILME_YOK\" ] && [ \"$a\" = \"$SILME_YOK\" ] && exit 1; done; exec /bin/rm \"$@\"");
  }
  void arac(const std::string& ad, const std::string& govde) {
    test::dosya_yaz(araclar / ad, "#!/bin/sh\n" + govde + "\n");
    // The shell finds the tools through PATH and runs them directly, so they need the execute bit.
    fs::permissions(araclar / ad, fs::perms::owner_all);
  }
  // Runs the script once and returns its exit code, or -1 if it has not finished within 60
  // seconds. The script also gets its own path, and each run checks that it has deleted itself,
  // whether the swap worked or not.
  int calistir(long pid, bool yeniden_ac = true, const std::string& silme_yok = "") {
    fs::path betik = k / "takas.sh";
    test::dosya_yaz(betik, guncelle::mac_betik_metni(pid, B, Y, E, yeniden_ac, betik));
    std::map<std::string, std::string> o = {{"PATH", araclar.string() + ":/usr/bin:/bin"}};
    if (!silme_yok.empty()) o["SILME_YOK"] = silme_yok;
    test::Surec s({"/bin/sh", betik.string()}, o);
    auto kod = s.bekle(std::chrono::seconds(60)).value_or(-1);
    EXPECT_FALSE(fs::exists(betik)) << "betik kendini silmeli";
    return kod;
  }
  std::string surum(const fs::path& p) { return test::dosya_oku(p / "Contents" / "surum"); }
  std::string acilan() { return test::dosya_oku(kayit); }
  // betiğin bıraktığı sonuç, programın açılışındaki gibi okunur
  std::optional<std::string> sonuc() { return guncelle::mac_takas_onar(B); }
};

TEST_F(Takas, Basari) {
  // No process has an id this high, so kill -0 fails at once and the script goes straight on to
  // the swap.
  EXPECT_EQ(calistir(999999999), 0);
  EXPECT_EQ(surum(B), "yeni");
  EXPECT_FALSE(fs::exists(Y));
  EXPECT_FALSE(fs::exists(E));
  EXPECT_EQ(acilan(), "open " + B.string() + "\n");
  EXPECT_EQ(sonuc(), std::nullopt);
}

TEST_F(Takas, SurecHalaCalisiyor) {
  // A real process that outlives the script's wait. It is started by full path, so it really
  // sleeps, while the sleep inside the script returns at once and lets the 60 rounds pass quickly.
  test::Surec canli({"/bin/sleep", "600"});
  EXPECT_EQ(calistir(canli.pid()), 1);
  EXPECT_EQ(surum(B), "eski");
  // The prepared copy is removed when the swap is given up too, so it does not stay beside the
  // application.
  EXPECT_FALSE(fs::exists(Y));
  EXPECT_EQ(acilan(), "");  // hiçbir şey açılmaz
  EXPECT_EQ(sonuc(), "Program kapanmadığı için güncelleme kurulmadı.");
  EXPECT_EQ(sonuc(), std::nullopt) << "bir kez söylenir";
}

TEST_F(Takas, IlkAdDegistirmeBasarisiz) {
  fs::remove_all(B);  // mv B E başarısız olur
  EXPECT_EQ(calistir(999999999), 1);
  EXPECT_FALSE(fs::exists(Y));
  // The application is opened again after a failed swap as well; only the case of the still
  // running process skips that.
  EXPECT_EQ(acilan(), "open " + B.string() + "\n");
  EXPECT_EQ(sonuc(), "Uygulama yerinden taşınamadığı için güncelleme kurulmadı.");
}

TEST_F(Takas, IkinciAdDegistirmeBasarisizEskiGeriKonur) {
  fs::remove_all(Y);  // mv Y B başarısız olur
  EXPECT_EQ(calistir(999999999), 1);
  EXPECT_EQ(surum(B), "eski");
  // B was already moved to E when the second move failed. Both checks together show that it was
  // moved back and not copied.
  EXPECT_FALSE(fs::exists(E));
  EXPECT_EQ(acilan(), "open " + B.string() + "\n");
  EXPECT_EQ(sonuc(), "Yeni sürüm yerine konamadı; önceki sürüm geri kondu.");
}

TEST_F(Takas, EskiYedekSilinirYaDaSilinemezseVazgecilir) {
  // A backup folder left from before must go first, because mv would otherwise put B inside the
  // existing folder instead of giving it that name.
  test::dosya_yaz(E / "bayat", "x");
  EXPECT_EQ(calistir(999999999, false), 0);
  EXPECT_EQ(surum(B), "yeni");
  EXPECT_FALSE(fs::exists(E));
  EXPECT_EQ(acilan(), "");  // yeniden açma kapalı
  // silinemeyen bayat yedek: B onun içine taşınmaz, hiçbir şey değişmez
  test::dosya_yaz(Y / "Contents" / "surum", "daha yeni");
  test::dosya_yaz(E / "bayat", "x");
  EXPECT_EQ(calistir(999999999, true, E.string()), 1);
  EXPECT_EQ(surum(B), "yeni");
  EXPECT_EQ(sonuc(), "Önceki güncellemenin yedeği silinemediği için güncelleme kurulmadı.");
  EXPECT_FALSE(fs::exists(B / fs::path(E).filename()));
  EXPECT_FALSE(fs::exists(Y));
  // The record holds a single line although the script ran twice, since the first run had
  // reopening switched off.
  EXPECT_EQ(acilan(), "open " + B.string() + "\n");
}

TEST(MacBetik, TirnaklamaVeBosSatirlar) {
  EXPECT_EQ(guncelle::_sh_tirnak("/Applications/Tavro.app"), "/Applications/Tavro.app");
  // Inside single quotes an apostrophe cannot be escaped, so the quoting is closed, the apostrophe
  // is written in double quotes, and the quoting is opened again.
  EXPECT_EQ(guncelle::_sh_tirnak("/A b/x'y.app"), "'/A b/x'\"'\"'y.app'");
  EXPECT_EQ(guncelle::_sh_tirnak(""), "''");
  EXPECT_EQ(guncelle::_sh_tirnak("/Uygulamalar/Tavro.app"), "/Uygulamalar/Tavro.app");
  // A letter outside ASCII is enough to get the path quoted, although the shell gives it no
  // special meaning.
  EXPECT_EQ(guncelle::_sh_tirnak("/Programlar/Çelik.app"), "'/Programlar/Çelik.app'");
  auto s = satirlar(guncelle::mac_betik_metni(12, "/A/T.app", "/A/.T.yeni", "/A/.T.eski", false), "\n");
  EXPECT_EQ(s[0], "#!/bin/sh");
  EXPECT_EQ(s[1], "PID=12");
  // sonucu bir sonraki açılış okur (paketin yanında)
  EXPECT_EQ(s[5], "SONUC=" + guncelle::_sh_tirnak(test::ym(fs::path("/A") / ".T.sonuc")));
  EXPECT_EQ(s[7], "while kill -0 \"$PID\" 2>/dev/null && [ \"$i\" -lt 60 ]; do");
  EXPECT_EQ(s[14], "  ");  // betik yolu yok: yalnız girinti
  // With reopening off and no script path, the two lines before the exit are empty instead of left
  // out.
  EXPECT_EQ(s[s.size() - 3], "");
  EXPECT_EQ(s[s.size() - 2], "");
  EXPECT_EQ(s.back(), "exit 0");
}

// ---- macOS: kur_mac sahte araçlarla (hdiutil, codesign, ditto araç klasöründe)

class MacKurulum : public ::testing::Test {
 public:
  test::GeciciKlasor k;
  fs::path araclar = k / "araclar", kayit = k / "arac-kayit.txt", dmg = k / "goruntu";
  fs::path B = k / "Uygulamalar" / "Tavro.app";
  // Optional because the recorder can only be built in SetUp, once the test folder is laid out. It
  // is declared after k and so destroyed before it, which restores the real system while the
  // folder still exists.
  std::optional<KayitliSistem> ks;
  void SetUp() override {
    TAVRO_WINDOWS_ATLA("macOS araç taklitleri (hdiutil, codesign, ditto) /bin/sh betikleri");
    fs::create_directories(k / "gecici");
    ks.emplace(k / "gecici");
    auto s = guncelle::sistem();
    s.arac_klasoru = araclar;
    s.platform = "mac";
    guncelle::sistem_ayarla(s);
    // Keeps the recorder's own copy equal to the installed system. The launcher in it still points
    // to this recorder, so launches go on being recorded.
    ks->s = s;
    test::dosya_yaz(B / "Contents" / "surum", "eski");
    const std::string log = "echo \"$(basename \"$0\") $*\" >> '" + kayit.string() + "'\n";
    // hdiutil: attach görüntü klasörünü bağlama noktasına kopyalar; detach DETACH_KOD ile biter
    arac("hdiutil", log + "case \"$1\" in attach) for a; do m=$p; p=$a; done; cp -a \"$a/.\" \"$m/\"; exit ${ATTACH_KOD:-0};;\n"
                         "detach) [ \"$2\" = -force ] && exit 0; [ -f '" + (k / "detach-bozuk").string() + "' ] && exit 1; exit 0;; esac");
    // codesign: --verify kodu bundle/Contents/imza dosyasından; -dv ekip kimliğini Contents/ekip'ten yazar
    arac("codesign", log + "for a; do p=$a; done\n"
                          "case \"$1\" in --verify) [ \"$(cat \"$p/Contents/imza\" 2>/dev/null)\" = gecerli ] || exit 1;"
                          " if [ \"$5\" = -R ]; then case \"$6\" in *\"\\\"$(cat \"$p/Contents/ekip\")\\\"\"*) exit 0;; *) exit 1;; esac; fi; exit 0;;\n"
                          "-dv) [ -f \"$p/Contents/ekip\" ] && echo \"TeamIdentifier=$(cat \"$p/Contents/ekip\")\" >&2; exit 0;; esac");
    // The failure text goes to the error output, because the tests expect it at the end of the
    // message that kur_mac reports.
    arac("ditto", log + "[ -f '" + (k / "ditto-bozuk").string() + "' ] && { echo 'ditto: disk dolu' >&2; exit 1; }; cp -a \"$1\" \"$2\"");
  }
  void arac(const std::string& ad, const std::string& govde) {
    test::dosya_yaz(araclar / ad, "#!/bin/sh\n" + govde + "\n");
    fs::permissions(araclar / ad, fs::perms::owner_all);
  }
  // Puts a package into the image. Without a team no ekip file is written, so codesign -dv prints
  // no team line; without a signature the imza file is missing and codesign --verify fails.
  void uygulama(const std::string& ad, const std::string& ekip = "", bool imzali = true) {
    test::dosya_yaz(dmg / ad / "Contents" / "surum", "yeni");
    if (!ekip.empty()) test::dosya_yaz(dmg / ad / "Contents" / "ekip", ekip);
    if (imzali) test::dosya_yaz(dmg / ad / "Contents" / "imza", "gecerli");
  }
  // Returns the message of the update error, or an empty string if kur_mac succeeded. An exception
  // of another type is not caught and fails the test.
  std::string hata(const std::optional<std::string>& ekip) {
    try {
      guncelle::kur_mac(dmg, B, ekip);
    } catch (const guncelle::GuncellemeHatasi& e) {
      return e.what();
    }
    return "";
  }
  std::vector<std::string> araclar_calisan() {
    std::vector<std::string> v;
    std::istringstream is(test::dosya_oku(kayit));
    for (std::string s; std::getline(is, s);) {
      // araç ve (yol değilse) ilk argümanı
      auto a = s.find(' ');
      // When no second space follows, the length computed from npos is still far longer than the
      // line, so substr takes the rest. "hdiutil attach -x" becomes "hdiutil attach", and "ditto
      // /a /b" becomes "ditto" because its first argument holds a slash.
      std::string ilk = a == std::string::npos ? std::string() : s.substr(a + 1, s.find(' ', a + 1) - a - 1);
      v.push_back(ilk.find('/') == std::string::npos ? s.substr(0, a) + " " + ilk : s.substr(0, a));
    }
    return v;
  }
  // A mount folder left in the temporary folder means that the clean-up after the image did not
  // happen.
  bool baglama_kaldi() {
    for (auto& g : fs::directory_iterator(k / "gecici"))
      if (g.path().filename().string().starts_with("kelmor-dmg-")) return true;
    return false;
  }
  // The copy is prepared beside the installed package under a hidden name, so the swap script has
  // only to rename it.
  fs::path Y() const { return B.parent_path() / ".Tavro.yeni"; }
};

TEST_F(MacKurulum, ImzaliTekUygulamaKopyalanirBetikBaslar) {
  uygulama("Tavro.app", "ABCDE12345");
  fs::create_directory_symlink("/Applications", dmg / "Applications.app");  // bağ sayılmaz
  uygulama(".Gizli.app", "ABCDE12345");
  EXPECT_EQ(hata(std::string("ABCDE12345")), "");
  EXPECT_EQ(test::dosya_oku(Y() / "Contents" / "surum"), "yeni");
  // The package in the image is verified and its team read before the copy; afterwards the copy is
  // verified again, since that is what gets installed. The image is released last.
  EXPECT_EQ(araclar_calisan(), (std::vector<std::string>{"hdiutil attach", "codesign --verify", "codesign -dv", "ditto",
                                                         "codesign --verify", "hdiutil detach"}));
  // kopya, ekibi adıyla anan kod koşuluna karşı da doğrulandı
  EXPECT_NE(test::dosya_oku(kayit).find("-R =anchor apple generic and certificate leaf[subject.OU] = \"ABCDE12345\" " + Y().string()),
            std::string::npos);
  EXPECT_FALSE(baglama_kaldi());
  ASSERT_EQ(ks->baslatilan.size(), 1u);
  const auto& argv = ks->baslatilan[0].first;
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(test::dosya_oku(argv[1]), guncelle::mac_betik_metni(4242, B, Y(), B.parent_path() / ".Tavro.eski", true, fs::path(argv[1])));
  // The script must be readable, writable and executable by its owner and closed to everyone else.
  EXPECT_EQ(fs::status(argv[1]).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(MacKurulum, ImzasizCalisanPaketteImzaDenetlenmez) {
  uygulama("Tavro.app", "", false);
  EXPECT_EQ(hata(std::nullopt), "");
  auto c = araclar_calisan();
  // Without an expected team not even one codesign call is made, so an unsigned package passes.
  EXPECT_EQ(std::count_if(c.begin(), c.end(), [](auto& s) { return s.starts_with("codesign"); }), 0);
  EXPECT_TRUE(fs::exists(Y()));
}

TEST_F(MacKurulum, Reddedilenler) {
  // Each case prepares an image and names the expected team and message. The fourth row has the
  // right team without a valid signature, the third a valid signature of the wrong team, so the
  // two refusals are told apart.
  struct D { std::function<void(MacKurulum&)> hazirla; std::optional<std::string> ekip; std::string ileti; };
  const std::vector<D> durumlar = {
      {[](MacKurulum& m) { m.uygulama("A.app"); m.uygulama("B.app"); }, std::nullopt, "Disk görüntüsünde tek bir uygulama bulunmalı."},
      {[](MacKurulum& m) { fs::create_directories(m.dmg / "belge"); }, std::nullopt, "Disk görüntüsünde tek bir uygulama bulunmalı."},
      {[](MacKurulum& m) { m.uygulama("T.app", "ZZZZZ99999"); }, "ABCDE12345", "Yeni sürüm beklenen yayıncı tarafından imzalanmamış; kurulum yapılmadı."},
      {[](MacKurulum& m) { m.uygulama("T.app", "ABCDE12345", false); }, "ABCDE12345", "Yeni sürümün imzası geçersiz; kurulum yapılmadı."},
      {[](MacKurulum& m) { m.uygulama("T.app"); test::dosya_yaz(m.k / "ditto-bozuk", ""); }, std::nullopt, "Yeni sürüm kopyalanamadı: ditto: disk dolu"},
  };
  for (const auto& d : durumlar) {
    fs::remove_all(dmg);
    fs::remove(k / "ditto-bozuk");
    // The record is cleared for each case, so that the last call looked at below belongs to this
    // case and not to an earlier one.
    fs::remove(kayit);
    fs::create_directories(dmg);
    d.hazirla(*this);
    EXPECT_EQ(hata(d.ekip), d.ileti);
    EXPECT_FALSE(fs::exists(Y())) << d.ileti;
    EXPECT_FALSE(baglama_kaldi()) << d.ileti;
    auto c = araclar_calisan();
    // Whatever the reason for refusal, the image has to be released, and that must be the last
    // tool call.
    EXPECT_EQ(c.back(), "hdiutil detach") << d.ileti;
    // The recorder is not cleared between the cases, so this also shows that no earlier case
    // launched a script.
    EXPECT_TRUE(ks->baslatilan.empty());
  }
}

TEST_F(MacKurulum, CozulemeyenGoruntuZorlaCozulur) {
  uygulama("Tavro.app");
  // While this file exists, the plain detach fails and only the one with -force succeeds.
  test::dosya_yaz(k / "detach-bozuk", "");
  EXPECT_EQ(hata(std::nullopt), "");
  auto c = araclar_calisan();
  // Both attempts look alike here because only the first argument is kept; the -force of the
  // second is therefore looked up in the raw record.
  EXPECT_EQ(std::vector<std::string>(c.end() - 2, c.end()), (std::vector<std::string>{"hdiutil detach", "hdiutil detach"}));
  EXPECT_NE(test::dosya_oku(kayit).find("hdiutil detach -force"), std::string::npos);
  EXPECT_FALSE(baglama_kaldi());
}

TEST_F(MacKurulum, PaketYoksaVeAracZamanAsimi) {
  try {
    guncelle::kur_mac(dmg, k / "Yok.app");
    ADD_FAILURE();
  } catch (const guncelle::GuncellemeHatasi& e) {
    EXPECT_STREQ(e.what(), "Hedef uygulama paketi (.app) bulunamadı.");
  }
  // The tool runs for 5 seconds against a limit of 200 ms, so the time limit must end the call. A
  // tool that cannot be found, below, gives an error with the same form of prefix.
  arac("yavas", "/bin/sleep 5");
  try {
    guncelle::_calistir({"yavas"}, std::chrono::milliseconds(200));
    ADD_FAILURE();
  } catch (const guncelle::GuncellemeHatasi& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("yavas çalıştırılamadı: ")) << e.what();
  }
  try {
    guncelle::_calistir({"olmayan-arac"});
    ADD_FAILURE();
  } catch (const guncelle::GuncellemeHatasi& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("olmayan-arac çalıştırılamadı: ")) << e.what();
  }
  auto r = guncelle::_calistir({"ditto", "/yok", "/yok2"});
  EXPECT_NE(r.durum, 0);  // sıfır olmayan durum hata değil, çağırana döner
}

}  // namespace
