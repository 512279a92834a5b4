// Dosyaların yerine konması: geçici adlar, kalıntılar, izinler, başarısızlıkta hedefin korunması.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <thread>

#if !defined(_WIN32)
#include "ariza.hpp"
#endif
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "yardimci.hpp"
#include "yerel.hpp"

namespace {

namespace fs = std::filesystem;

// Directory order is unspecified, so the names are sorted. Comparing the complete list also
// exposes temporary files left behind.
std::vector<std::string> adlar(const fs::path& k) {
  std::vector<std::string> v;
  for (auto& g : fs::directory_iterator(k)) v.push_back(test::ym(g.path().filename()));
  std::sort(v.begin(), v.end());
  return v;
}

#if !defined(_WIN32)
// Kalıntı, kilidi boşta kalmış geçici dosyadır; adındaki süreç kimliğine bakılmaz: başka bir
// süreç ad alanındaki (ör. korumalı alanda çalışan bir kopya) canlı yazarın dosyası silinmez.
TEST(DosyaDegistir, YalnizKilidiBostaGecicilerSilinir) {
  test::GeciciKlasor k;
  // Of these files only .d.json gets a lock holder. .gizli.gecici lacks the ~number-number part of
  // the name and so must survive every call.
  test::dosya_yaz(k / ".a.json~999999999-3.gecici", "ölü süreçten yarım");
  test::dosya_yaz(k / ".c.json~1-1.gecici", "kimliği yaşayan bir sürecin ama yazarı yok");
  test::dosya_yaz(k / ".d.json~999999999-4.gecici", "başka ad alanındaki canlı yazar");
  test::dosya_yaz(k / ".gizli.gecici", "başka bir adlandırma");
  test::dosya_yaz(k / "a.json", "eski");
  // hazir tells the parent that the lock is held; bitir keeps the child alive until the parent
  // closes its end.
  int hazir[2], bitir[2];
  ASSERT_EQ(::pipe(hazir), 0);
  ASSERT_EQ(::pipe(bitir), 0);
  pid_t yazar = ::fork();
  if (yazar == 0) {
    ::close(bitir[1]);
    int fd = ::open((k / ".d.json~999999999-4.gecici").c_str(), O_WRONLY);
    // If locking fails the child exits without writing. The parent has closed its own hazir[1], so
    // its read returns 0 and the assertion fails instead of hanging.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(hazir[1], "k", 1);
    // This read returns when the parent closes bitir[1]. The child closed its own copy first,
    // since otherwise the end of the pipe would not arrive.
    char c;
    (void)!::read(bitir[0], &c, 1);
    // _exit leaves at once, so the forked copy does not go on to run the remaining tests.
    _exit(0);
  }
  ::close(hazir[1]);
  ::close(bitir[0]);
  char c;
  ASSERT_EQ(::read(hazir[0], &c, 1), 1);
  ortak::dosya_degistir(k / "a.json", "yeni");
  EXPECT_EQ(test::dosya_oku(k / "a.json"), "yeni");
  // The replacement of a.json also swept the folder: the unlocked .a.json and .c.json files are
  // gone, the locked one is still there.
  EXPECT_EQ(adlar(k.yol), (std::vector<std::string>{".d.json~999999999-4.gecici", ".gizli.gecici", "a.json"}));
  ::close(bitir[1]);
  ::waitpid(yazar, nullptr, 0);
  // yazarı bitince o da kalıntıdır
  ortak::dosya_degistir(k / "a.json", "son");
  EXPECT_EQ(adlar(k.yol), (std::vector<std::string>{".gizli.gecici", "a.json"}));
}

// Yeni dosya yalnız sahibine açık; değiştirilen dosya izinlerini korur; bağlı dosyada bağ kalır ve
// bağın gösterdiği dosya kendi klasöründe değişir.
TEST(DosyaDegistir, IzinlerVeBaglar) {
  test::GeciciKlasor k;
  ::umask(022);
  ortak::dosya_degistir(k / "yeni.json", "1");
  EXPECT_EQ(fs::status(k / "yeni.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(k / "yeni.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write,
                  fs::perm_options::replace);
  ortak::dosya_degistir(k / "yeni.json", "2");
  EXPECT_EQ(fs::status(k / "yeni.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  ortak::dosya_degistir(k / "yeni.json", "3", {.sahip_yalniz = true});
  EXPECT_EQ(fs::status(k / "yeni.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  fs::create_directories(k / "asil");
  test::dosya_yaz(k / "asil" / "veri.json", "eski");
  fs::create_symlink("asil/veri.json", k / "bag1.json");
  fs::create_symlink(k / "bag1.json", k / "bag2.json");
  ortak::dosya_degistir(k / "bag2.json", "yeni");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(k / "bag1.json")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(k / "bag2.json")));
  EXPECT_EQ(test::dosya_oku(k / "asil" / "veri.json"), "yeni");
  // askıdaki bağ: hedefi oluşturulur
  fs::create_symlink("asil/henuz.json", k / "aski.json");
  ortak::dosya_degistir(k / "aski.json", "ilk");
  EXPECT_EQ(test::dosya_oku(k / "asil" / "henuz.json"), "ilk");
  EXPECT_EQ(adlar(k / "asil"), (std::vector<std::string>{"henuz.json", "veri.json"}));
  // döngüdeki bağ hata verir
  fs::create_symlink("dongu2", k / "dongu1");
  fs::create_symlink("dongu1", k / "dongu2");
  EXPECT_THROW(ortak::dosya_degistir(k / "dongu1", "x"), fs::filesystem_error);
}

#if !defined(_WIN32)
// Süreç umask'ı 077'ye alındıktan sonra programın dosyaları, günlüğü (sona ekleme) ve klasörleri
// yalnız sahibine açıktır; kullanıcının diyalogla kaydettiği belge ise kullanıcının umask'ıyla
// (022: 0644, 000: 0666). Süreç umask'ı kalıcı değiştiği için ayrı bir alt süreçte.
TEST(DosyaDegistir, SahibineOzelKipteBelgelerOlaganKipte) {
  for (mode_t kullanici : {mode_t(022), mode_t(0)}) {
    test::GeciciKlasor k;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::umask(kullanici);
      ortak::sahibine_ozel_olustur();
      ortak::dosya_degistir(k / "program", "x");
      ortak::dosya_degistir(k / "belge", "x", {.belge = true});
      std::FILE* f = ortak::ekleme_icin_ac(k / "gunluk");
      if (f) std::fclose(f);
      ortak::klasor_olustur(k / "klasor");
      ::mkdir((k / "mkdir").c_str(), 0777);  // ortak olmayan kod (ör. web görünümü) da
      // başlatılan program kullanıcının umask'ıyla
      auto r = ortak::calistir({"cat", "/proc/self/status"}, std::chrono::seconds(30));
      char beklenen[32];
      std::snprintf(beklenen, sizeof beklenen, "Umask:\t%04o\n", static_cast<unsigned>(kullanici));
      if (r.cikti.find(beklenen) == std::string::npos) _exit(4);
      if ((::umask(077) & 0777) != 077) _exit(5);  // bu süreçte hâlâ 077
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const auto sahip = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(k / "program").permissions(), sahip);
    EXPECT_EQ(fs::status(k / "gunluk").permissions(), sahip);
    EXPECT_EQ(fs::status(k / "klasor").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(k / "mkdir").permissions(), fs::perms::owner_all);
    EXPECT_EQ(static_cast<mode_t>(fs::status(k / "belge").permissions()), 0666 & ~kullanici) << std::oct << kullanici;
  }
  // umask'a dokunulmamış süreçte de günlük 0600 açılır
  test::GeciciKlasor k;
  mode_t eski = ::umask(0);
  std::FILE* f = ortak::ekleme_icin_ac(k / "gunluk");
  ::umask(eski);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(fs::status(k / "gunluk").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(KlasorOlustur, YalnizSahibineAcikVeVarOlanaDokunmaz) {
  test::GeciciKlasor k;
  ::umask(022);
  ortak::klasor_olustur(k / "a" / "b" / "c");
  // Umask 022 alone would give 0755. Every level created on the way must be 0700, not just the
  // last one.
  for (auto p : {k / "a", k / "a" / "b", k / "a" / "b" / "c"})
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p;
  fs::create_directories(k / "var");
  fs::permissions(k / "var", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
  ortak::klasor_olustur(k / "var");
  EXPECT_EQ(fs::status(k / "var").permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  test::dosya_yaz(k / "dosya", "x");
  // An existing folder is accepted, but a regular file of that name is an error, both as the
  // target and as a parent.
  EXPECT_THROW(ortak::klasor_olustur(k / "dosya"), fs::filesystem_error);
  EXPECT_THROW(ortak::klasor_olustur(k / "dosya" / "alt"), fs::filesystem_error);
}

// Süreçler arası kilit: ikinci süreç alamaz; tutan ölünce (çökme dahil) alınır.
TEST(SurecKilidi, IkinciSurecAlamazOleninkiBirakilir) {
  test::GeciciKlasor k;
  int hazir[2];
  ASSERT_EQ(::pipe(hazir), 0);
  pid_t tutan = ::fork();
  if (tutan == 0) {
    // The lock is taken after the fork, so it belongs to the child alone and not to a descriptor
    // shared with the parent.
    ortak::SurecKilidi kilit(k.yol);
    if (!kilit.al()) _exit(1);
    (void)!::write(hazir[1], "k", 1);
    ::pause();
    _exit(0);
  }
  ::close(hazir[1]);
  char c;
  ASSERT_EQ(::read(hazir[0], &c, 1), 1);
  {
    ortak::SurecKilidi kilit(k.yol);
    // SIGKILL runs no destructor, so the lock taken below can only have been released by the
    // system. waitpid makes sure that the child is gone before the second attempt.
    EXPECT_FALSE(kilit.al());
    ::kill(tutan, SIGKILL);
    ::waitpid(tutan, nullptr, 0);
    EXPECT_TRUE(kilit.al());
    // aynı süreçte ikinci bir tutucu da alamaz
    ortak::SurecKilidi ikinci(k.yol);
    EXPECT_FALSE(ikinci.al());
  }
  // The block above has destroyed kilit, so the lock must be free again for a new holder.
  ortak::SurecKilidi sonra(k.yol);
  EXPECT_TRUE(sonra.al());
}
#endif

// Aynı süreçte de ikinci bir tutucu kilidi alamaz; ilk tutucu bırakınca alınır.
TEST(SurecKilidi, IkinciTutucuAlamaz) {
  test::GeciciKlasor k;
  // Held by pointer so that reset() can run the destructor while ikinci lives on. The same object
  // that was refused must then succeed.
  auto ilk = std::make_unique<ortak::SurecKilidi>(k.yol);
  ASSERT_TRUE(ilk->al());
  ortak::SurecKilidi ikinci(k.yol);
  EXPECT_FALSE(ikinci.al());
  ilk.reset();
  EXPECT_TRUE(ikinci.al());
}

#if defined(_WIN32)
// Yazılmakta olan (paylaşımsız açık) geçici dosya artık sayılmaz; kapanınca silinir.
TEST(DosyaDegistir, YazilanGeciciSilinmez) {
  test::GeciciKlasor k;
  const fs::path canli = k / ".d.json~999999999-4.gecici";
  test::dosya_yaz(canli, "canlı yazar");
  test::dosya_yaz(k / ".a.json~999999999-3.gecici", "ölü yazar");
  // Share mode 0 keeps others from opening or deleting the file while h is open; this is what
  // marks it as still being written.
  HANDLE h = CreateFileW(canli.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ortak::dosya_degistir(k / "a.json", "yeni");
  EXPECT_EQ(adlar(k.yol), (std::vector<std::string>{".d.json~999999999-4.gecici", "a.json"}));
  CloseHandle(h);
  ortak::dosya_degistir(k / "a.json", "son");
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"a.json"});
}
#endif

TEST(DosyaDegistir, BasarisizlikHedefiKorurGeciciBirakmaz) {
  test::GeciciKlasor k;
  // A folder with content cannot be replaced by a file, so the call fails although its parent
  // folder is writable. The temporary file must be gone afterwards.
  fs::create_directories(k / "hedef" / "dolu");
  EXPECT_THROW(ortak::dosya_degistir(k / "hedef", "x"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(k / "hedef" / "dolu"));
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"hedef"});
  EXPECT_THROW(ortak::dosya_degistir(k / "yok" / "a.json", "x"), fs::filesystem_error);
  // yerine konmadan bırakılan geçici silinir
  {
    // Without yerine_koy the destructor has to remove the file, which still exists inside the
    // block.
    ortak::GeciciDosya g(k / "b.json");
    g.ekle("yarım");
    EXPECT_TRUE(fs::exists(g.yol()));
  }
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"hedef"});
}

TEST(DosyaDegistir, SahipYalnizVeZaman) {
  test::GeciciKlasor k;
  // A time 30 hours back cannot be confused with the time of writing.
  auto zaman = fs::file_time_type::clock::now() - std::chrono::hours(30);
  ortak::dosya_degistir(k / "hesap.json", "{}", {.sahip_yalniz = true, .zaman = zaman});
  // Windows'ta kip yok (kullanıcı profili zaten yalnız sahibine açık); zaman orada 100 ns adımlı
  if (ortak::SISTEM != ortak::Sistem::windows) {
    EXPECT_EQ(fs::status(k / "hesap.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  auto adim = ortak::SISTEM == ortak::Sistem::windows ? std::chrono::nanoseconds(100) : std::chrono::nanoseconds(1);
  // The expected time is rounded down to the step of the file system: on Windows a remainder of
  // 150 ns would lose 50 ns.
  EXPECT_EQ(ortak::dosya_zamani(k / "hesap.json"), zaman - zaman.time_since_epoch() % adim);
  EXPECT_NE(ortak::dosya_zamani(k / "hesap.json").time_since_epoch() % std::chrono::seconds(1), std::chrono::seconds(0))
      << "saniyenin kesri korunur";
  // ardışık parçalar
  ortak::GeciciDosya g(k / "parca.bin");
  // 100 pieces of 70000 bytes make the 7000000 checked below, so no piece may be lost or
  // overwritten by the next.
  for (int i = 0; i < 100; ++i) g.ekle(std::string(70000, static_cast<char>('a' + i % 26)));
  g.yerine_koy();
  EXPECT_EQ(fs::file_size(k / "parca.bin"), 7000000u);
}

// UTF-8 metinden yol ve geri: Türkçe harfler her sistemde aynı kalır; dosya o adla kurulur
TEST(Yol, Utf8MetindenYolVeGeri) {
  test::GeciciKlasor k;
  for (const std::string ad : {"Gül Şahin", "Veri Şubesi", "İĞÜŞÖÇ ığüşöç", "a&b (c) 100%"}) {
    fs::path p = k / ortak::utf8_yol(ad);
    EXPECT_EQ(ortak::yol_metni(p.filename()), ad);
    ortak::dosya_degistir(p, "x");
    // The file of the previous round has been removed, so back() is the only entry in the folder.
    EXPECT_EQ(adlar(k.yol).back(), ad) << "klasörde o adla";
    EXPECT_EQ(ortak::dosya_oku(ortak::utf8_yol(ortak::yol_metni(p))), "x");
    fs::remove(p);
  }
}

// Kökün içinde mi: bölüm bölüm (kökün kendisi ve adı kökle başlayan komşu klasör dışarıda); Windows'ta
// adlar dosya sistemi gibi büyük/küçük harf ayırmaz ("Z:\TMP\…", "z:\" verilen sayfa klasörü)
TEST(Yol, KokIcindeDosyaSistemiGibi) {
  const bool win = ortak::SISTEM == ortak::Sistem::windows;
  const std::string s = win ? "Z:" : "", k = win ? "z:" : "";
  struct D { std::string kok, hedef; bool posix, windows; };
  const std::vector<D> durumlar = {
      {s + "/tmp/sayfa", s + "/tmp/sayfa/index.html", true, true},
      {s + "/tmp/sayfa", s + "/tmp/sayfa/assets/app.js", true, true},
      {s + "/tmp/sayfa", s + "/tmp/sayfa", false, false},
      {s + "/tmp/sayfa", s + "/tmp/sayfa-yedek/x.txt", false, false},
      {s + "/tmp/sayfa", s + "/tmp/x.txt", false, false},
      {s + "/TMP/Sayfa", s + "/tmp/sayfa/index.html", false, true},
      {k + "/tmp/sayfa", s + "/tmp/sayfa/index.html", true, true},
      {k + "/", s + "/index.html", true, true},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(ortak::kok_icinde(fs::path(d.kok), fs::path(d.hedef)), win ? d.windows : d.posix) << d.kok << " " << d.hedef;
}

// Klasörsüz program adı PATH'te aranır; bulunamayan ad başlatma hatasıdır
TEST(Surec, KlasorsuzAdPathteAranir) {
  std::vector<std::string> komut = ortak::SISTEM == ortak::Sistem::windows ? std::vector<std::string>{"cmd", "/c", "exit 3"}
                                                                          : std::vector<std::string>{"sh", "-c", "exit 3"};
  EXPECT_EQ(ortak::calistir(komut, std::chrono::seconds(30)).durum, 3);
  EXPECT_THROW(ortak::calistir({"boyle-bir-program-yok-7f3a"}, std::chrono::seconds(30)), std::system_error);
}

#if defined(_WIN32)
// Hedefte başka bir programın açık tutamağı varken (virüs tarayıcısı, dizinleyici) yerine koyma
// kısa bir süre yeniden dener; tutamak kapanınca kayıt başarılıdır. Hiç kapanmazsa hata, hedef eski.
TEST(DosyaDegistir, HedefBaskasindaAcikkenYenidenDener) {
  test::GeciciKlasor k;
  fs::path hedef = k / "tavro_veri.json";
  ortak::dosya_degistir(hedef, "eski");
  auto ac = [&] {
    return CreateFileW(hedef.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE h = ac();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread birak([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    CloseHandle(h);
  });
  EXPECT_NO_THROW(ortak::dosya_degistir(hedef, "yeni"));
  birak.join();
  EXPECT_EQ(test::dosya_oku(hedef), "yeni");
  h = ac();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_THROW(ortak::dosya_degistir(hedef, "daha yeni"), fs::filesystem_error);
  // MoveFileExW "erişim engellendi" der; kullanıcı dosyanın kullanıldığını okur
  try {
    ortak::dosya_degistir(hedef, "daha yeni");
  } catch (...) {
    EXPECT_EQ(ortak::kullanici_metni(std::current_exception(), "Veri yazılamadı"),
              "Dosya başka bir program tarafından kullanılıyor; veri yazılamadı.");
  }
  CloseHandle(h);
  EXPECT_EQ(test::dosya_oku(hedef), "yeni");
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"tavro_veri.json"}) << "geçici kalmaz";
}
#endif

// Okunan dosya: yokluk ENOENT kodlu filesystem_error (çağıran "yok" ile "okunamadı"yı ayırır);
// baştan yeniden okunabilir; Türkçe adlı klasörde de.
TEST(OkunanDosya, YoklukAyriVeBastanOkunur) {
  test::GeciciKlasor k;
  fs::path p = k / test::yu("Şükrü'nün işleri") / test::yu("ölçü.json");
  try {
    ortak::OkunanDosya f(p);
    ADD_FAILURE() << "yok dosya açıldı";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
  }
  fs::create_directories(p.parent_path());
  ortak::dosya_degistir(p, "ğüşiöç");
  ortak::OkunanDosya f(p);
  EXPECT_EQ(f.boyut(), 11u);
  char b[32];
  std::size_t n = f.oku(b, sizeof b);
  EXPECT_EQ(std::string(b, n), "ğüşiöç");
  EXPECT_EQ(f.oku(b, sizeof b), 0u);
  f.basa_don();
  EXPECT_EQ(f.oku(b, 2), 2u);
  EXPECT_EQ(ortak::dosya_oku(p), "ğüşiöç");
}

// Kaynak bağsa saklanan kopya bağın gösterdiği dosyanın o anki içeriğidir: hedef sonra değişse de
TEST(YaninaSakla, BagdaHedefinIcerigiKalir) {
  TAVRO_WINDOWS_ATLA("Wine CreateSymbolicLinkW bağlarını izleyemiyor");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "asil" / "veri.json", "eski");
  fs::create_symlink(k / "asil" / "veri.json", k / "bag.json");
  ortak::yanina_sakla(k / "bag.json", k / "saklanan.json");
  ortak::dosya_degistir(k / "bag.json", "yeni");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(k / "saklanan.json")));
  EXPECT_EQ(test::dosya_oku(k / "saklanan.json"), "eski");
  EXPECT_EQ(test::dosya_oku(k / "asil" / "veri.json"), "yeni");
}

#if !defined(_WIN32)
// Ad yerine konduktan sonra klasör eşitlenemez ya da dosya kapatılamazsa veri yerindedir: hata
// atılmaz, uyarı döner. Yerine koymadan önceki hata ise atılır ve hedef eski kalır.
TEST(DosyaDegistir, AdYerindeykenKaliciligiKusukluUyariDoner) {
  test::GeciciKlasor k;
  ortak::dosya_degistir(k / "a.json", "1");
  struct D {
    int yer;
    const char* ad_sonu;
  };
  for (auto [yer, ad_sonu] : {D{ARIZA_KLASOR_ESITLEME, ""}, D{ARIZA_KAPANIS, ".gecici"}}) {
    ariza_kur(yer, ad_sonu, EIO, 1, 0);
    std::error_code uyari;
    EXPECT_NO_THROW(uyari = ortak::dosya_degistir(k / "a.json", std::to_string(yer)));
    EXPECT_EQ(ariza_sayisi(), 1);
    ariza_kaldir();
    EXPECT_EQ(uyari, std::errc::io_error);
    EXPECT_EQ(test::dosya_oku(k / "a.json"), std::to_string(yer));
  }
  EXPECT_EQ(ortak::dosya_degistir(k / "a.json", "son"), std::error_code());
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"a.json"});
}
#endif

#if defined(_WIN32)
// Başka bir programın paylaşımsız açtığı dosya (virüs tarayıcısı, yedek aracı): okuma kısa süre
// yeniden dener; hiç bırakılmazsa hata "kullanılıyor" der, "izin yok" ya da "bozuk" değil.
TEST(OkunanDosya, PaylasimsizTutulanDosyaBeklenir) {
  test::GeciciKlasor k;
  fs::path p = k / test::yu("Gül veri.json");
  ortak::dosya_degistir(p, "içerik");
  auto tut = [&] { return CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); };
  HANDLE h = tut();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread birak([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CloseHandle(h);
  });
  EXPECT_EQ(ortak::dosya_oku(p), "içerik");
  birak.join();
  h = tut();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  try {
    ortak::dosya_oku(p);
    ADD_FAILURE() << "tutulan dosya okundu";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(ortak::kullanici_metni(std::current_exception(), "Veri yüklenemedi"),
              "Dosya başka bir program tarafından kullanılıyor; veri yüklenemedi.");
  }
  CloseHandle(h);
  // başka bir programın bölge kilidi (LockFileEx) okurken kilit ihlali verir: o da beklenir
  HANDLE kilitli = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(kilitli, INVALID_HANDLE_VALUE);
  OVERLAPPED o{};
  ASSERT_TRUE(LockFileEx(kilitli, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &o));
  std::thread coz([kilitli] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    OVERLAPPED o{};
    UnlockFileEx(kilitli, 0, 100, 0, &o);
  });
  EXPECT_EQ(ortak::dosya_oku(p), "içerik");
  coz.join();
  CloseHandle(kilitli);
}

// Eşsiz UTF-16 vekilli ad (metne çevrilemez) klasördeyken yerine koyma çalışır (kalıntı temizliği adı
// metne çevirmeden karşılaştırır)
TEST(DosyaDegistir, GecersizUtf16AdKaydiDurdurmaz) {
  test::GeciciKlasor k;
  std::wstring ad = L"a\xD800" L"b.json";
  HANDLE h = CreateFileW((k.yol.wstring() + L"\\" + ad).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  // Wine adları Unix dosya sisteminde UTF-8 tutar: eşsiz vekil orada ad olamaz
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "Windows: Wine eşsiz UTF-16 vekilli ad kuramıyor (hata " << GetLastError() << ")";
  CloseHandle(h);
  EXPECT_FALSE(ortak::yol_metni_dene(fs::path(ad)));
  ortak::dosya_degistir(k / "tavro_veri.json", "1");
  ortak::dosya_degistir(k / "tavro_veri.json", "2");
  EXPECT_EQ(ortak::dosya_oku(k / "tavro_veri.json"), "2");
}

// Ayrılmış aygıt adı ve boşlukla biten ad: sistemin karışık metni yerine kuralı söyleyen Türkçe metin
TEST(DosyaDegistir, WindowsAdKurallariAcikMetinle) {
  test::GeciciKlasor k;
  struct D {
    fs::path yol;
    const char* metin;
  };
  const D durumlar[] = {
      {k / "CON", "Windows'ta bu ad bir aygıta ayrılmıştır (CON, PRN, AUX, NUL, COM1-9, LPT1-9); başka bir ad seçin; belge kaydedilemedi."},
      {k / "nul.html", "Windows'ta bu ad bir aygıta ayrılmıştır (CON, PRN, AUX, NUL, COM1-9, LPT1-9); başka bir ad seçin; belge kaydedilemedi."},
      {k / "COM1" / "a.json", "Windows'ta bu ad bir aygıta ayrılmıştır (CON, PRN, AUX, NUL, COM1-9, LPT1-9); başka bir ad seçin; belge kaydedilemedi."},
      {k / "klasor " / "a.json", "Windows'ta dosya ve klasör adları boşluk ya da noktayla bitemez; belge kaydedilemedi."},
  };
  for (const auto& d : durumlar) {
    std::string metin = "(hata yok)";
    try {
      ortak::dosya_degistir(d.yol, "x");
    } catch (...) {
      metin = ortak::kullanici_metni(std::current_exception(), "Belge kaydedilemedi");
    }
    EXPECT_EQ(metin, d.metin) << test::ym(d.yol);
  }
}
#endif

}  // namespace

// Türkçe yerel ayarda da büyük harfli uzantılar ("I" içerenler dahil) tanınır
TEST(OrtamTuru, BuyukHarfliUzantiTurkceYerelde) {
  TAVRO_WINDOWS_ATLA("localedef yok: tr_TR yerel ayarı glibc'nin");
  test::TurkceYerel yerel;
  const std::pair<const char*, const char*> durumlar[] = {
      {"logo.GIF", "image/gif"}, {"simge.ICO", "image/vnd.microsoft.icon"}, {"BELGE.PDF", "application/pdf"},
      {"ÇİZİM.SVG", "image/svg+xml"}, {"uygulama.WEBMANIFEST", "application/manifest+json"}, {"x.bilinmez", "application/octet-stream"}};
  for (auto [ad, tur] : durumlar) EXPECT_EQ(ortak::ortam_turu(ad), tur) << ad;
}
