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

#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "yardimci.hpp"
#include "yerel.hpp"

namespace {

namespace fs = std::filesystem;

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
  test::dosya_yaz(k / ".a.json~999999999-3.gecici", "ölü süreçten yarım");
  test::dosya_yaz(k / ".c.json~1-1.gecici", "kimliği yaşayan bir sürecin ama yazarı yok");
  test::dosya_yaz(k / ".d.json~999999999-4.gecici", "başka ad alanındaki canlı yazar");
  test::dosya_yaz(k / ".gizli.gecici", "başka bir adlandırma");
  test::dosya_yaz(k / "a.json", "eski");
  int hazir[2], bitir[2];
  ASSERT_EQ(::pipe(hazir), 0);
  ASSERT_EQ(::pipe(bitir), 0);
  pid_t yazar = ::fork();
  if (yazar == 0) {
    ::close(bitir[1]);
    int fd = ::open((k / ".d.json~999999999-4.gecici").c_str(), O_WRONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(hazir[1], "k", 1);
    char c;
    (void)!::read(bitir[0], &c, 1);
    _exit(0);
  }
  ::close(hazir[1]);
  ::close(bitir[0]);
  char c;
  ASSERT_EQ(::read(hazir[0], &c, 1), 1);
  ortak::dosya_degistir(k / "a.json", "yeni");
  EXPECT_EQ(test::dosya_oku(k / "a.json"), "yeni");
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

TEST(KlasorOlustur, YalnizSahibineAcikVeVarOlanaDokunmaz) {
  test::GeciciKlasor k;
  ::umask(022);
  ortak::klasor_olustur(k / "a" / "b" / "c");
  for (auto p : {k / "a", k / "a" / "b", k / "a" / "b" / "c"})
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p;
  fs::create_directories(k / "var");
  fs::permissions(k / "var", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
  ortak::klasor_olustur(k / "var");
  EXPECT_EQ(fs::status(k / "var").permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  test::dosya_yaz(k / "dosya", "x");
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
    EXPECT_FALSE(kilit.al());
    ::kill(tutan, SIGKILL);
    ::waitpid(tutan, nullptr, 0);
    EXPECT_TRUE(kilit.al());
    // aynı süreçte ikinci bir tutucu da alamaz
    ortak::SurecKilidi ikinci(k.yol);
    EXPECT_FALSE(ikinci.al());
  }
  ortak::SurecKilidi sonra(k.yol);
  EXPECT_TRUE(sonra.al());
}
#endif

// Aynı süreçte de ikinci bir tutucu kilidi alamaz; ilk tutucu bırakınca alınır.
TEST(SurecKilidi, IkinciTutucuAlamaz) {
  test::GeciciKlasor k;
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
  fs::create_directories(k / "hedef" / "dolu");
  EXPECT_THROW(ortak::dosya_degistir(k / "hedef", "x"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(k / "hedef" / "dolu"));
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"hedef"});
  EXPECT_THROW(ortak::dosya_degistir(k / "yok" / "a.json", "x"), fs::filesystem_error);
  // yerine konmadan bırakılan geçici silinir
  {
    ortak::GeciciDosya g(k / "b.json");
    g.ekle("yarım");
    EXPECT_TRUE(fs::exists(g.yol()));
  }
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"hedef"});
}

TEST(DosyaDegistir, SahipYalnizVeZaman) {
  test::GeciciKlasor k;
  auto zaman = fs::file_time_type::clock::now() - std::chrono::hours(30);
  ortak::dosya_degistir(k / "hesap.json", "{}", {.sahip_yalniz = true, .zaman = zaman});
  // Windows'ta kip yok (kullanıcı profili zaten yalnız sahibine açık); zaman orada 100 ns adımlı
  if (ortak::SISTEM != ortak::Sistem::windows) {
    EXPECT_EQ(fs::status(k / "hesap.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  auto adim = ortak::SISTEM == ortak::Sistem::windows ? std::chrono::nanoseconds(100) : std::chrono::nanoseconds(1);
  EXPECT_EQ(ortak::dosya_zamani(k / "hesap.json"), zaman - zaman.time_since_epoch() % adim);
  EXPECT_NE(ortak::dosya_zamani(k / "hesap.json").time_since_epoch() % std::chrono::seconds(1), std::chrono::seconds(0))
      << "saniyenin kesri korunur";
  // ardışık parçalar
  ortak::GeciciDosya g(k / "parca.bin");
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
  CloseHandle(h);
  EXPECT_EQ(test::dosya_oku(hedef), "yeni");
  EXPECT_EQ(adlar(k.yol), std::vector<std::string>{"tavro_veri.json"}) << "geçici kalmaz";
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
