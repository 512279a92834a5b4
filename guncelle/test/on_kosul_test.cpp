// Kurulum önkoşulları: tablonun sırası ve cümleleri, paket yolu, yazma izni, ekip kimliği
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "guncelle/guncelle.hpp"
#include "ortak/sistem.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

// Installs a changed copy of the real system settings for one scope. The destructor puts a fresh
// gercek_sistem() back, not whatever was set before, so when two guards overlap, the end of the
// inner one also undoes the outer one.
struct SistemAyari {
  explicit SistemAyari(std::function<void(guncelle::Sistem&)> f) {
    auto s = guncelle::gercek_sistem();
    f(s);
    guncelle::sistem_ayarla(s);
  }
  ~SistemAyari() { guncelle::sistem_ayarla(guncelle::gercek_sistem()); }
};

#if !defined(_WIN32)
// Ayrıcalıksız bir kullanıcı olarak (sınamalar root çalışır) çocukta denenir
bool nobody_olarak(const std::function<bool()>& f) {
  // Giving up root cannot be undone in this process, and the later steps still need it, so the
  // drop happens in a child. What f changes in memory is lost with the child; only its verdict
  // comes back, as an exit code.
  pid_t p = ::fork();
  if (p == 0) {
    const passwd* pw = ::getpwnam("nobody");
    // The group goes first: once setuid has dropped root, setgid would be refused. Code 2 is kept
    // for a failed switch, and _exit ends the child without running the destructors or exit
    // handlers inherited from the test process.
    if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(2);
    ::_exit(f() ? 0 : 1);
  }
  int st;
  ::waitpid(p, &st, 0);
  // Without this check a failed switch would look like f returning false, and the EXPECT_FALSE
  // callers would pass for the wrong reason. A child killed by a signal is caught here too.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 2) << "nobody olunamadı";
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}
#endif

bool ym_icerir(const fs::path& p, const char* s) { return test::ym(p).find(s) != std::string::npos; }

// Runs kurulabilir over a table of platform, packaging and path, and compares both the verdict and
// the exact sentence, so rewording a message in the code means changing it here as well.
TEST(OnKosul, SiraVeCumleler) {
  test::GeciciKlasor k;
  fs::create_directories(k / "Uygulamalar" / "Tavro.app" / "Contents" / "MacOS");
  fs::path exe = k / "Uygulamalar" / "Tavro.app" / "Contents" / "MacOS" / "tavro";
  test::dosya_yaz(exe, "");
  fs::create_directories(k / "d" / "AppTranslocation" / "X" / "d" / "Tavro.app");
  test::dosya_yaz(k / "win" / "tavro.exe", "");
  struct D { std::string platform; bool paketli; fs::path yol; bool ok; std::string neden; };
  // The third row fixes the order of the checks: platform "" and paketli false are both grounds
  // for refusal, and the packaging sentence must win. With paketli true, as in the second row, the
  // same empty platform gives the operating system sentence.
  const std::vector<D> durumlar = {
      {"mac", false, exe, false, "Program içi güncelleme yalnız kurulu (paketli) uygulamada çalışır."},
      {"", true, exe, false, "Bu işletim sistemi için program içi güncelleme yok."},
      {"", false, exe, false, "Program içi güncelleme yalnız kurulu (paketli) uygulamada çalışır."},
      {"mac", true, exe, true, ""},
      {"mac", true, k / "tavro-tek", false, "Uygulama paketi (.app) bulunamadı."},
      {"mac", true, k / "d" / "AppTranslocation" / "X" / "d" / "Tavro.app", false, "Uygulama indirme klasöründen çalışıyor; önce Uygulamalar klasörüne taşıyın."},
      {"win", true, k / "win" / "tavro.exe", true, ""},
  };
  for (const auto& d : durumlar) {
    // macOS'un metin denetimi "/" ayırıcılı yol ister: Windows'ta bu satır anlamsız
    if (ortak::SISTEM == ortak::Sistem::windows && ym_icerir(d.yol, "AppTranslocation")) continue;
    // The guard lives for one turn of the loop, so no row inherits settings from the row before
    // it.
    SistemAyari a([&](guncelle::Sistem& s) {
      s.platform = d.platform;
      s.paketli = d.paketli;
      s.calisan = d.yol;
    });
    EXPECT_EQ(guncelle::kurulabilir(), std::make_pair(d.ok, d.neden)) << d.platform << " " << d.yol;
    EXPECT_EQ(guncelle::kurulabilir(""), guncelle::kurulabilir()) << "boş metin argümansız gibi";
  }
  // /Volumes altındaki paket: disk görüntüsü cümlesi (root olarak gerçek bir klasörle)
#if !defined(_WIN32)
  if (::geteuid() == 0) {
    // The process id keeps two runs on the same machine from sharing, and then deleting, one
    // folder.
    fs::path v = "/Volumes/tavro-sinama-" + std::to_string(::getpid());
    fs::create_directories(v / "Tavro.app");
    SistemAyari a([&](guncelle::Sistem& s) { s.platform = "mac"; s.paketli = true; s.calisan = v / "Tavro.app"; });
    EXPECT_EQ(guncelle::kurulabilir().second, "Uygulama bir disk görüntüsünden (DMG) çalışıyor; önce Uygulamalar klasörüne taşıyın.");
    fs::remove_all(v);
    std::error_code ec;
    // Removing a folder that still has entries fails; passing ec keeps that from throwing and
    // failing the test.
    fs::remove("/Volumes", ec);  // yalnız boşsa
  }
#endif
}

TEST(OnKosul, YazmaIzniIsletimSistemindenSorulur) {
  test::GeciciKlasor k;
#if defined(_WIN32)
  // Wine'da erişim denetimi: var olan klasör yazılır, olmayan yazılmaz
  EXPECT_TRUE(guncelle::_yazilabilir(k.yol));
  EXPECT_FALSE(guncelle::_yazilabilir(k / "yok"));
  TAVRO_WINDOWS_ATLA("Wine DACL'leri uygulamaz: yazma izni olmayan klasör kurulamıyor");
#else
  if (::geteuid() != 0) GTEST_SKIP() << "root gerekli: izinler nobody kullanıcısına geçilerek sınanır";
  fs::create_directories(k / "acik");
  fs::create_directories(k / "kapali");
  fs::create_directories(k / "aranamaz");
  // Others need read and search rights on the temporary root itself. Without them nobody could not
  // reach the folders below, and the "kapali" and "aranamaz" cases would come out false whatever
  // their own modes were.
  fs::permissions(k.yol, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  fs::permissions(k / "acik", fs::perms::all);
  fs::permissions(k / "kapali", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Creating an entry in a folder takes both write and search permission, so a check that looked
  // at the write bit alone would wrongly accept this one.
  fs::permissions(k / "aranamaz", fs::perms::owner_all | fs::perms::others_write | fs::perms::others_read);  // yazılır ama aranmaz
  EXPECT_TRUE(nobody_olarak([&] { return guncelle::_yazilabilir(k / "acik"); }));
  EXPECT_FALSE(nobody_olarak([&] { return guncelle::_yazilabilir(k / "kapali"); }));
  EXPECT_FALSE(nobody_olarak([&] { return guncelle::_yazilabilir(k / "aranamaz"); }));
  // Asked as root in the parent, so the false answer comes from the folder's absence and not from
  // a permission.
  EXPECT_FALSE(guncelle::_yazilabilir(k / "yok"));
  // macOS ve Windows cümleleri
  fs::create_directories(k / "kapali" / "Tavro.app");
  test::dosya_yaz(k / "kapali" / "tavro.exe", "");
  // The child calls sistem_ayarla directly, without a guard: the setting lives in its own copy of
  // memory and ends with it. Both platforms are tried in one child, and the result is true only if
  // both sentences match.
  EXPECT_TRUE(nobody_olarak([&] {
    guncelle::Sistem s = guncelle::gercek_sistem();
    s.paketli = true;
    s.platform = "mac";
    s.calisan = k / "kapali" / "Tavro.app";
    guncelle::sistem_ayarla(s);
    bool mac = guncelle::kurulabilir().second == "Uygulamanın bulunduğu klasöre yazma izni yok.";
    s.platform = "win";
    s.calisan = k / "kapali" / "tavro.exe";
    guncelle::sistem_ayarla(s);
    return mac && guncelle::kurulabilir().second == "Uygulamanın kurulu olduğu klasöre yazma izni yok.";
  }));
  // kullanıcının klasöründe root'a ait paket: takas eski paketi silemezdi, güncelleme başlamaz
  fs::create_directories(k / "acik" / "Kok.app" / "Contents" / "MacOS");
  // The outer folder and the bundle folder are open to everyone, so the plain write check passes.
  // Contents below keeps root's ownership and the mode it was created with, and that is what must
  // trigger the separate sentence about deleting the contents.
  fs::permissions(k / "acik" / "Kok.app", fs::perms::all);
  EXPECT_TRUE(nobody_olarak([&] {
    guncelle::Sistem s = guncelle::gercek_sistem();
    s.paketli = true;
    s.platform = "mac";
    s.calisan = k / "acik" / "Kok.app" / "Contents" / "MacOS";
    guncelle::sistem_ayarla(s);
    return guncelle::kurulabilir().second == "Uygulama paketinin içeriğini silme izni yok; güncelleme yapılamaz.";
  }));
#endif
}

// Silinemeyen eski yedek sessizce her güncellemeyi durdurmaz: önkoşul cümlesiyle söylenir
TEST(OnKosul, SilinemeyenEskiYedekSoylenir) {
  test::GeciciKlasor k;
  fs::create_directories(k / "Uygulamalar" / "Tavro.app" / "Contents" / "MacOS");
  fs::create_directories(k / "Uygulamalar" / ".Tavro.eski" / "Contents");
  SistemAyari a([&](guncelle::Sistem& s) {
    s.platform = "mac";
    s.paketli = true;
    s.calisan = k / "Uygulamalar" / "Tavro.app" / "Contents" / "MacOS" / "tavro";
  });
  // A leftover .Tavro.eski beside the bundle is enough to block the update, even though the bundle
  // itself is in place. mac_takas_onar has to run before kurulabilir turns true.
  EXPECT_EQ(guncelle::kurulabilir().second, "Önceki güncellemenin yedeği silinemiyor; güncelleme yapılamaz.");
  // açılıştaki onarım silinebilen yedeği kaldırır; sonra güncelleme olanaklı
  EXPECT_EQ(guncelle::mac_takas_onar(k / "Uygulamalar" / "Tavro.app"), std::nullopt);
  EXPECT_EQ(guncelle::kurulabilir(), std::make_pair(true, std::string()));
}

// Yarım kalmış takas: hedef yoksa yeni kopya tamamlanır, o da yoksa eski geri konur; hedef
// yerindeyken gizli kopyalar silinir
TEST(OnKosul, YarimKalanTakasOnarilir) {
  // The three stages below share this folder and run in order; the last one relies on the bundle
  // that the second one restored.
  test::GeciciKlasor k;
  const fs::path B = k / "Tavro.app", Y = k / ".Tavro.yeni", E = k / ".Tavro.eski";
  // Each copy is just one file, Contents/surum, whose text says where it came from, so reading it
  // from B afterwards shows which copy was moved there.
  auto kur = [&](std::initializer_list<std::pair<fs::path, const char*>> l) {
    for (auto& [p, m] : l) test::dosya_yaz(p / "Contents" / "surum", m);
  };
  // B is missing and both hidden copies exist: the new one must win and the old one must be gone
  // afterwards.
  kur({{Y, "yeni"}, {E, "eski"}});
  EXPECT_EQ(guncelle::mac_takas_onar(B), "Yarım kalan güncelleme tamamlandı.");
  EXPECT_EQ(test::dosya_oku(B / "Contents" / "surum"), "yeni");
  EXPECT_FALSE(fs::exists(Y) || fs::exists(E));
  fs::remove_all(B);
  kur({{E, "eski"}});
  EXPECT_EQ(guncelle::mac_takas_onar(B), "Yarım kalan güncelleme geri alındı; önceki sürüm yerinde.");
  EXPECT_EQ(test::dosya_oku(B / "Contents" / "surum"), "eski");
  // B still holds "eski" from the stage before. Had Y been moved over it, the read below would
  // give "yeni"; nullopt means there was nothing to report, though both hidden copies are still
  // cleared away.
  kur({{Y, "yeni"}, {E, "eski"}});
  EXPECT_EQ(guncelle::mac_takas_onar(B), std::nullopt);
  EXPECT_EQ(test::dosya_oku(B / "Contents" / "surum"), "eski");
  EXPECT_FALSE(fs::exists(Y) || fs::exists(E));
}

TEST(OnKosul, PaketYoluEnDistaki) {
  test::GeciciKlasor k;
  fs::path a = k / "Applications" / "A.app";
  fs::create_directories(a / "Contents" / "Frameworks" / "B.app" / "Contents" / "MacOS");
  test::dosya_yaz(a / "Contents" / "Frameworks" / "B.app" / "Contents" / "MacOS" / "B", "");
  // The path runs through two bundles, A.app and the B.app nested in its Frameworks. The search
  // must not stop at the nearest one, B.app, because the update replaces the whole outer
  // application.
  EXPECT_EQ(guncelle::mac_paket_yolu(a / "Contents" / "Frameworks" / "B.app" / "Contents" / "MacOS" / "B"), a);
  // The name alone is not enough: a plain file ending in .app is no bundle, and neither is a path
  // that does not exist.
  test::dosya_yaz(k / "X.app", "dosya");
  EXPECT_EQ(guncelle::mac_paket_yolu(k / "X.app"), std::nullopt);
  EXPECT_EQ(guncelle::mac_paket_yolu(k / "yok" / "Y.app"), std::nullopt);
}

TEST(OnKosul, EkipKimligiImzaAracindan) {
  TAVRO_WINDOWS_ATLA("macOS araç taklitleri /bin/sh betiği");
  test::GeciciKlasor k;
  fs::path araclar = k / "araclar";
  test::dosya_yaz(k / "Tavro.app" / "Contents" / "MacOS" / "tavro", "");
  // Writes a shell script that stands in for codesign: it appends its arguments to "kayit", prints
  // hata to stderr and cikti to stdout, then exits with 1. The identity must therefore be read
  // despite a failing exit code. The doubled backslashes in the table reach the script as \n,
  // which its printf turns into line ends.
  auto codesign = [&](const std::string& hata, const std::string& cikti) {
    test::dosya_yaz(araclar / "codesign", "#!/bin/sh\necho \"$*\" >> '" + (k / "kayit").string() + "'\nprintf '" + hata + "' >&2\nprintf '" +
                                              cikti + "'\nexit 1\n");
    fs::permissions(araclar / "codesign", fs::perms::owner_all);
  };
  SistemAyari a([&](guncelle::Sistem& s) { s.platform = "mac"; s.arac_klasoru = araclar; });
  struct D { std::string hata, cikti; std::optional<std::string> ekip; };
  // An accepted identity has exactly ten characters, here capitals and digits: ABCDE12345 passes
  // even with trailing spaces, while nine or eleven characters, lower case and "not set" give
  // nullopt. With an identity in both streams, stderr wins; stdout counts when stderr is empty.
  for (const auto& d : {D{"Executable=x\\nTeamIdentifier=ABCDE12345   \\n", "", "ABCDE12345"},
                        D{"TeamIdentifier=ABCDE1234\\n", "", std::nullopt}, D{"TeamIdentifier=ABCDE123456\\n", "", std::nullopt},
                        D{"TeamIdentifier=abcde12345\\n", "", std::nullopt}, D{"TeamIdentifier=not set\\n", "", std::nullopt},
                        D{"TeamIdentifier=HATA000001\\n", "TeamIdentifier=CIKTI00001\\n", "HATA000001"},
                        D{"", "TeamIdentifier=CIKTI00001\\n", "CIKTI00001"}}) {
    codesign(d.hata, d.cikti);
    EXPECT_EQ(guncelle::ekip_kimligi(k / "Tavro.app" / "Contents" / "MacOS" / "tavro"), d.ekip) << d.hata << "|" << d.cikti;
  }
  // The tool must be asked about the bundle, although the call passed the executable inside it.
  EXPECT_NE(test::dosya_oku(k / "kayit").find("-dv --verbose=2 " + (k / "Tavro.app").string()), std::string::npos);
  // macOS dışında araç hiç çalışmaz
  fs::remove(k / "kayit");
  // The script left by the last table row would still print CIKTI00001, so running it would show
  // up both as an identity and as a new "kayit" file.
  SistemAyari w([&](guncelle::Sistem& s) { s.platform = "win"; s.arac_klasoru = araclar; });
  EXPECT_EQ(guncelle::ekip_kimligi(k / "Tavro.app"), std::nullopt);
  EXPECT_FALSE(fs::exists(k / "kayit"));
}

}  // namespace
