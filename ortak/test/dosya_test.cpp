// Dosyaların yerine konması: geçici adlar, kalıntılar, izinler, başarısızlıkta hedefin korunması.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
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

// Yaşayan başka bir süreç: POSIX'te init (1), Windows'ta askıda başlatılmış bir cmd.exe
struct YasayanSurec {
#if defined(_WIN32)
  PROCESS_INFORMATION pi{};
  YasayanSurec() {
    STARTUPINFOW si{sizeof si};
    wchar_t satir[] = L"cmd.exe /c exit";
    if (!CreateProcessW(nullptr, satir, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
      throw std::runtime_error("cmd.exe başlatılamadı");
  }
  ~YasayanSurec() {
    TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  long kimlik() const { return static_cast<long>(pi.dwProcessId); }
#else
  long kimlik() const { return 1; }
#endif
};

TEST(DosyaDegistir, OlmusSureclerinKalintilariSilinir) {
  test::GeciciKlasor k;
  YasayanSurec canli;
  std::string ben = std::to_string(ortak::surec_kimligi());
  const std::string yasayan = ".c.json~" + std::to_string(canli.kimlik()) + "-1.gecici";
  test::dosya_yaz(k / ".a.json~999999999-3.gecici", "ölü süreçten yarım");
  test::dosya_yaz(k / (".b.json~" + ben + "-8.gecici"), "aynı kimlikli eski süreçten");
  test::dosya_yaz(k / yasayan, "yaşayan süreçten");
  test::dosya_yaz(k / ".gizli.gecici", "başka bir adlandırma");
  test::dosya_yaz(k / "a.json", "eski");
  ortak::dosya_degistir(k / "a.json", "yeni");
  EXPECT_EQ(test::dosya_oku(k / "a.json"), "yeni");
  EXPECT_EQ(adlar(k.yol), (std::vector<std::string>{yasayan, ".gizli.gecici", "a.json"}));
}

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
  if (ortak::SISTEM != ortak::Sistem::windows)
    EXPECT_EQ(fs::status(k / "hesap.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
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
