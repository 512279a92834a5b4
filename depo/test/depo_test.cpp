#include "depo/depo.hpp"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <algorithm>
#include <random>
#include <thread>

#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::dosya_oku;
using test::dosya_yaz;

class Depo : public ::testing::Test {
 protected:
  test::GeciciKlasor kok;
  fs::path veri = kok / "veri";
  test::Ortam ortam{"TAVRO_VERI", veri.string()};
  test::SabitSaat saat{test::yerel_an(2024, 5, 3, 14, 7, 9)};
  fs::path ana() const { return veri / "tavro_veri.json"; }
  fs::path yedek(const std::string& gun) const { return veri / "yedekler" / ("tavro_veri-" + gun + ".json"); }
  std::vector<std::string> yedek_adlari() const {
    std::vector<std::string> v;
    for (auto& g : fs::directory_iterator(veri / "yedekler")) v.push_back(g.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Depo, VeriDosyasininBaytlari) {
  EXPECT_EQ(depo::yukle(), json::object{});
  EXPECT_TRUE(fs::is_directory(veri));
  depo::yaz(json::parse(R"({"b": "1", "a": "ç \"x\"\n\\ 😀", "c": "silinecek"})").as_object());
  EXPECT_EQ(dosya_oku(ana()), R"({"b": "1", "a": "ç \"x\"\n\\ 😀", "c": "silinecek"})");
  // null siler (olmayan anahtar için hiçbir şey), yeniden eklenen sona gider, sayılar ondalık metin
  depo::yaz(json::parse(R"({"b": null, "yok": null})").as_object());
  depo::yaz(json::parse(R"({"b": "2", "n": 5, "f": 2.5, "t": true, "o": {"x": [1, "ş"]}})").as_object());
  EXPECT_EQ(dosya_oku(ana()),
            R"({"a": "ç \"x\"\n\\ 😀", "c": "silinecek", "b": "2", "n": "5", "f": "2.5", "t": "true", "o": "{\"x\": [1, \"ş\"]}"})");
  depo::yaz(json::parse(R"({"c": null})").as_object());
  EXPECT_EQ(depo::yukle(), json::parse(R"({"a": "ç \"x\"\n\\ 😀", "b": "2", "n": "5", "f": "2.5", "t": "true", "o": "{\"x\": [1, \"ş\"]}"})"));
  // ilk yazım yedek yapmaz; aynı gündeki sonraki yazımlar yapar
  EXPECT_FALSE(fs::exists(veri / "yedekler" / "tavro_veri-2024-05-02.json"));
  EXPECT_FALSE(fs::exists(veri / "tavro_veri.tmp"));
}

TEST_F(Depo, BuyukDegerlerinBaytlariYaziciylaAyni) {
  // Büyük değerler dosyaya dilim dilim kaçışlanarak gider: dilim sınırlarındaki kaçışlar da aynı
  std::string buyuk;
  for (std::size_t i = 0; buyuk.size() < 3'000'000; ++i) buyuk += i % 5 ? "ğ\"x\\" : "\n\x01" "abc";
  json::object h{{"k", "1"}, {"tavro_state", buyuk}, {"ş\"", buyuk.substr(7, 600'000)}};
  depo::yaz(h);
  EXPECT_EQ(dosya_oku(ana()), ortak::json_metni(h));
  EXPECT_EQ(depo::yukle(), h);
  depo::yaz({{"k", "2"}});
  h["k"] = "2";
  EXPECT_EQ(dosya_oku(ana()), ortak::json_metni(h));
}

TEST_F(Depo, DosyadakiSayiVeDigerDegerlerMetneDoner) {
  fs::create_directories(veri);
  dosya_yaz(ana(), R"({"a": 5, "b": 1.50, "c": -0, "d": true, "e": null, "f": [1, {"g": "ı"}], "g": 12345678901234567890, "a": "son",)"
                   R"( "h": 123456789012345678901234567890, "i": -98765432109876543210, "j": 1e2, "k": "ç\"}", "l": {"m": "}"}})");
  EXPECT_EQ(depo::yukle(),
            json::parse(R"({"a": "son", "b": "1.5", "c": "0", "d": "true", "e": "null", "f": "[1, {\"g\": \"ı\"}]", "g": "12345678901234567890",)"
                        R"( "h": "123456789012345678901234567890", "i": "-98765432109876543210", "j": "100.0", "k": "ç\"}", "l": "{\"m\": \"}\"}"})"));
  // 64 biti aşan sayı dosyayı bozuk saydırmaz: bir sonraki kayıt onu metin olarak korur
  depo::yaz({{"yeni", "1"}});
  EXPECT_EQ(depo::yukle().at("h"), "123456789012345678901234567890");
  EXPECT_TRUE(std::none_of(fs::directory_iterator(veri), fs::directory_iterator(), [](auto& g) { return g.path().filename().string().find("bozuk") != std::string::npos; }));
}

TEST_F(Depo, GununIlkYazimiOncekiDurumunKopyasiniYapar) {
  depo::yaz({{"k", "1"}});
  EXPECT_FALSE(fs::exists(veri / "yedekler"));
  std::string birinci = dosya_oku(ana());
  // kopya ana dosyanın zamanını sistemin tam çözünürlüğüyle tutar (Windows'ta 100 ns, saniye değil)
  auto zaman = fs::file_time_type(std::chrono::floor<std::chrono::seconds>(ortak::dosya_zamani(ana()).time_since_epoch())) +
               std::chrono::microseconds(123456) + std::chrono::nanoseconds(700);
  ortak::dosya_degistir(ana(), birinci, {.zaman = zaman});
  depo::yaz({{"k", "2"}});
  EXPECT_EQ(dosya_oku(yedek("2024-05-03")), birinci);
  EXPECT_EQ(ortak::dosya_zamani(yedek("2024-05-03")), zaman);
  depo::yaz({{"k", "3"}});
  EXPECT_EQ(dosya_oku(yedek("2024-05-03")), birinci);
  EXPECT_EQ(yedek_adlari(), std::vector<std::string>{"tavro_veri-2024-05-03.json"});
  // ertesi gün: o günün kopyası son durumu tutar
  test::SabitSaat::ayarla(test::yerel_an(2024, 5, 4, 0, 0, 1));
  depo::yaz({{"k", "4"}});
  EXPECT_EQ(dosya_oku(yedek("2024-05-04")), R"({"k": "3"})");
  EXPECT_EQ(depo::yukle(), (json::object{{"k", "4"}}));
}

// Ölen bir yazarın yarım geçici dosyaları o klasöre yapılan bir sonraki yazımda silinir
TEST_F(Depo, OlenYazarinGecicileriSonrakiYazimdaSilinir) {
  depo::yaz({{"k", "1"}});
  dosya_yaz(veri / ".tavro_veri.json~999999999-4.gecici", "yarım");
  dosya_yaz(veri / "yedekler" / ".tavro_veri-2024-05-03.json~999999999-5.gecici", "yarım kopya");
  test::SabitSaat::ayarla(test::yerel_an(2024, 5, 4, 9));
  depo::yaz({{"k", "2"}});
  std::vector<std::string> ust;
  for (auto& g : fs::directory_iterator(veri)) ust.push_back(g.path().filename().string());
  std::sort(ust.begin(), ust.end());
  EXPECT_EQ(ust, (std::vector<std::string>{"tavro_veri.json", "yedekler"}));
  EXPECT_EQ(yedek_adlari(), std::vector<std::string>{"tavro_veri-2024-05-04.json"});
  EXPECT_EQ(dosya_oku(yedek("2024-05-04")), R"({"k": "1"})");
}

// Silinecek kopyalar tabloda adlarıyla: en eskiler (ad sırasıyla) gider, bugünün kopyası ve
// kalıba uymayan dosya kalır
TEST_F(Depo, KopyalarAdSirasinaGoreOtuzaBudanir) {
  auto gunler = [](const char* ay, int ilk, int son) {
    std::vector<std::string> v;
    for (int g = ilk; g <= son; ++g) {
      char ad[40];
      std::snprintf(ad, sizeof ad, "tavro_veri-2024-%s-%02d.json", ay, g);
      v.push_back(ad);
    }
    return v;
  };
  struct D { int var_olan; bool ekstra; std::vector<std::string> silinen; };
  const std::vector<D> durumlar = {
      {30, false, gunler("01", 1, 1)},
      {35, false, gunler("01", 1, 6)},
      // tarihsiz ad tarihlilerin ardından sıralanır: en yenilerle kalır
      {35, true, gunler("01", 1, 7)},
  };
  for (const auto& [sayi, ekstra, silinen] : durumlar) {
    fs::remove_all(veri);
    fs::create_directories(veri / "yedekler");
    std::vector<std::string> adlar;
    for (int i = 0; i < sayi; ++i) {
      char ad[40];
      std::snprintf(ad, sizeof ad, "tavro_veri-2024-%02d-%02d.json", 1 + i / 28, 1 + i % 28);
      dosya_yaz(veri / "yedekler" / ad, "{}");
      adlar.push_back(ad);
    }
    if (ekstra) {
      dosya_yaz(veri / "yedekler" / "tavro_veri-extra.json", "{}");
      adlar.push_back("tavro_veri-extra.json");
    }
    dosya_yaz(veri / "yedekler" / "baska.json", "{}");
    dosya_yaz(ana(), "{}");
    depo::yaz({{"x", "1"}});
    auto kalan = yedek_adlari();
    for (const auto& ad : silinen) EXPECT_EQ(std::count(kalan.begin(), kalan.end(), ad), 0) << ad;
    std::vector<std::string> beklenen{"baska.json", "tavro_veri-2024-05-03.json"};
    for (const auto& ad : adlar)
      if (std::find(silinen.begin(), silinen.end(), ad) == silinen.end()) beklenen.push_back(ad);
    std::sort(beklenen.begin(), beklenen.end());
    EXPECT_EQ(kalan, beklenen) << sayi << " " << ekstra;
    EXPECT_EQ(kalan.size(), 31u);  // 30 kopya ve kalıba uymayan dosya
  }
}

TEST_F(Depo, BozukAnaDosyadaEnYeniOkunabilirKopyayaDoner) {
  struct D {
    const char* ana;
    bool ekstra;
    const char* beklenen;
    std::vector<std::string> gunluk;
  };
  const std::vector<D> durumlar = {
      {"{bozuk", false, R"({"gun": "3"})",
       {"ERROR Veri dosyası okunamadı (tavro_veri.json): ", "WARNING Ana veri dosyası okunamadı; yedekten yüklendi: tavro_veri-2024-05-03.json"}},
      {"[1, 2]", false, R"({"gun": "3"})", {"WARNING Ana veri dosyası okunamadı; yedekten yüklendi: tavro_veri-2024-05-03.json"}},
      {"\"metin\"", false, R"({"gun": "3"})", {"WARNING Ana veri dosyası okunamadı; yedekten yüklendi: tavro_veri-2024-05-03.json"}},
      {"{\"a\": \"\xff\"}", false, R"({"gun": "3"})",
       {"ERROR Veri dosyası okunamadı (tavro_veri.json): ", "WARNING Ana veri dosyası okunamadı; yedekten yüklendi: tavro_veri-2024-05-03.json"}},
      {"{} fazla", false, R"({"gun": "3"})",
       {"ERROR Veri dosyası okunamadı (tavro_veri.json): ", "WARNING Ana veri dosyası okunamadı; yedekten yüklendi: tavro_veri-2024-05-03.json"}},
      // tarihsiz ad tarihli adların ardından sıralanır: kopyalar içinde ilk o denenir
      {"[]", true, R"({"gun": "ekstra"})", {"WARNING Ana veri dosyası okunamadı; yedekten yüklendi: tavro_veri-extra.json"}},
  };
  for (const auto& d : durumlar) {
    fs::remove_all(veri);
    dosya_yaz(ana(), d.ana);
    dosya_yaz(yedek("2024-05-02"), R"({"gun": "2"})");
    dosya_yaz(yedek("2024-05-03"), R"({"gun": "3"})");
    if (d.ekstra) dosya_yaz(veri / "yedekler" / "tavro_veri-extra.json", R"({"gun": "ekstra"})");
    test::GunlukYakala g;
    EXPECT_EQ(depo::yukle(), json::parse(d.beklenen)) << d.ana;
    auto ozet = g.ozet();
    ASSERT_EQ(ozet.size(), d.gunluk.size()) << d.ana;
    for (std::size_t i = 0; i < ozet.size(); ++i) EXPECT_TRUE(ozet[i].starts_with(d.gunluk[i])) << ozet[i];
    if (d.gunluk.size() == 2) {
      EXPECT_GT(ozet[0].size(), d.gunluk[0].size());  // hatanın kendi metni
    }
  }
  // kopya yoksa boş harita
  fs::remove_all(veri);
  dosya_yaz(ana(), "[]");
  EXPECT_EQ(depo::yukle(), json::object{});
}

TEST_F(Depo, OkunamayanAnaDosyaYeniKayitlaYokOlmaz) {
  dosya_yaz(ana(), "{yarım");
  dosya_yaz(yedek("2024-05-02"), R"({"eski": "1"})");
  depo::yaz({{"yeni", "1"}});
  fs::path bozuk = veri / "tavro_veri.bozuk-20240503-140709.json";
  EXPECT_EQ(dosya_oku(bozuk), "{yarım");
  EXPECT_EQ(dosya_oku(ana()), R"({"eski": "1", "yeni": "1"})");
  // yükleme bu dosyaları hiç okumaz
  fs::remove(ana());
  fs::remove_all(veri / "yedekler");
  EXPECT_EQ(depo::yukle(), json::object{});
  // okunabilir ana dosyada böyle bir kopya yapılmaz
  depo::yaz({{"a", "1"}});
  depo::yaz({{"a", "2"}});
  int bozuklar = 0;
  for (auto& g : fs::directory_iterator(veri)) bozuklar += g.path().filename().string().starts_with("tavro_veri.bozuk-");
  EXPECT_EQ(bozuklar, 1);
}

TEST_F(Depo, SekizIsParcacigiAyniAndaFarkliAnahtarlarYazar) {
  std::vector<std::thread> t;
  for (int i = 0; i < 8; ++i)
    t.emplace_back([i] {
      for (int j = 0; j < 20; ++j) depo::yaz({{"t" + std::to_string(i) + "-" + std::to_string(j), std::to_string(j)}});
    });
  for (auto& x : t) x.join();
  auto h = depo::yukle();
  EXPECT_EQ(h.size(), 160u);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 20; ++j) EXPECT_TRUE(h.contains("t" + std::to_string(i) + "-" + std::to_string(j)));
}

TEST_F(Depo, VeriDizininKurallari) {
  struct D { std::optional<std::string> tavro_veri; fs::path beklenen; };
#if defined(_WIN32)
  // APPDATA ve TAVRO_VERI UTF-8'den yola: Türkçe harfler bozulmaz (her bayt bir karakter olmaz)
  fs::path appdata = kok / test::yu("Gül Şahin") / "AppData" / "Roaming";
  test::Ortam ad("APPDATA", test::ym(appdata));
  const fs::path sistemin = appdata / "Kelmor Tavro";
  const fs::path turkce = kok / test::yu("Veri Şubesi ğüİı");
#else
  test::Ortam ev("HOME", (kok / "ev").string());
  const fs::path sistemin = kok / "ev" / ".local" / "share" / "kelmor-tavro";
  const fs::path turkce = kok / "Veri Şubesi ğüİı";
#endif
  fs::create_directories(kok / "calisma");
  auto eski = fs::current_path();
  fs::current_path(kok / "calisma");
  for (const auto& [tv, beklenen] : {D{test::ym(kok / "a" / "b"), kok / "a" / "b"}, D{test::ym(turkce), turkce},
                                     D{std::string(""), sistemin}, D{std::nullopt, sistemin},
                                     D{std::string("goreli/veri"), fs::path("goreli/veri")}}) {
    test::Ortam o("TAVRO_VERI", tv);
    EXPECT_EQ(depo::veri_dizini(), beklenen);
    EXPECT_TRUE(fs::is_directory(beklenen));
    EXPECT_EQ(depo::_dosya(), beklenen / "tavro_veri.json");
  }
  EXPECT_TRUE(fs::is_directory(kok / "calisma" / "goreli" / "veri"));
  fs::current_path(eski);
}

// Çıktısı okunan, öldürülebilen yazıcı süreci (POSIX: posix_spawn ve SIGKILL; Windows:
// CreateProcessW ve TerminateProcess)
class Yazici {
 public:
  Yazici(const fs::path& yol, const std::string& boyut) {
#if defined(_WIN32)
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE yaz;
    if (!CreatePipe(&oku_, &yaz, &sa, 0)) throw std::runtime_error("pipe");
    SetHandleInformation(oku_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE bos = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    si.hStdOutput = yaz;
    si.hStdInput = si.hStdError = bos;
    std::wstring satir = ortak::genis(ortak::win_komut_satiri({ortak::yol_metni(yol), boyut}));
    BOOL r = CreateProcessW(yol.c_str(), satir.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    DWORD e = GetLastError();
    CloseHandle(yaz);
    CloseHandle(bos);
    if (!r) throw std::runtime_error("başlatılamadı: " + std::to_string(e));
#else
    int boru[2];
    if (::pipe(boru) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
    posix_spawn_file_actions_addclose(&fa, boru[0]);
    std::string b = boyut;
    char* argv[] = {const_cast<char*>(yol.c_str()), b.data(), nullptr};
    int r = posix_spawn(&pid_, yol.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(boru[1]);
    oku_ = boru[0];
    if (r != 0) throw std::runtime_error("başlatılamadı");
#endif
  }
  ~Yazici() {
    oldur();
    bekle();
  }
  // süreç bitene dek
  void bekle() {
    if (bitti_) return;
    bitti_ = true;
#if defined(_WIN32)
    CloseHandle(oku_);
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
#else
    ::close(oku_);
    int st;
    ::waitpid(pid_, &st, 0);
#endif
  }
  // okunan bayt sayısı; akış bitince 0
  long oku(char* b, std::size_t n) {
#if defined(_WIN32)
    DWORD alinan = 0;
    return ReadFile(oku_, b, static_cast<DWORD>(n), &alinan, nullptr) ? static_cast<long>(alinan) : 0;
#else
    return static_cast<long>(::read(oku_, b, n));
#endif
  }
  void oldur() {
    if (bitti_) return;
#if defined(_WIN32)
    TerminateProcess(pi_.hProcess, 137);
#else
    ::kill(pid_, SIGKILL);
#endif
  }

 private:
  bool bitti_ = false;
#if defined(_WIN32)
  HANDLE oku_ = nullptr;
  PROCESS_INFORMATION pi_{};
#else
  int oku_ = -1;
  pid_t pid_ = 0;
#endif
};

// Yazım döngüsündeki süreç rastgele anlarda öldürülür: dosya her zaman okunur ve
// son onaylanan durumu ya da bir sonrakini tutar.
TEST_F(Depo, OldurulenYazarDosyayiBozmaz) {
  fs::path yazici = test::yu(TAVRO_TEST_DIZINI) / (ortak::SISTEM == ortak::Sistem::windows ? "depo_yazici.exe" : "depo_yazici");
  std::mt19937 r(12345);
  // Wine'da süreç başlatmak yavaş: 40 tur
  const int turlar = ortak::SISTEM == ortak::Sistem::windows ? 40 : 150;
  for (int tur = 0; tur < turlar; ++tur) {
    Yazici y(yazici, std::to_string(20000 + r() % 200000));
    // birkaç onay bekle, sonra rastgele bir anda öldür
    long son = 0;
    std::string tampon;
    int hedef = 1 + static_cast<int>(r() % 4);
    int alinan = 0;
    char b[256];
    while (alinan < hedef) {
      long n = y.oku(b, sizeof b);
      if (n <= 0) break;
      tampon.append(b, static_cast<std::size_t>(n));
      for (std::size_t i; (i = tampon.find('\n')) != std::string::npos; tampon.erase(0, i + 1)) {
        son = std::stol(tampon.substr(0, i));
        ++alinan;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(r() % 3000));
    y.oldur();
    // öldürülene dek gelen onaylar
    while (true) {
      long n = y.oku(b, sizeof b);
      if (n <= 0) break;
      tampon.append(b, static_cast<std::size_t>(n));
      for (std::size_t i; (i = tampon.find('\n')) != std::string::npos; tampon.erase(0, i + 1)) son = std::stol(tampon.substr(0, i));
    }
    y.bekle();
    ASSERT_GE(son, 1);
    ASSERT_TRUE(fs::exists(ana()));
    json::value v;
    ASSERT_NO_THROW(v = json::parse(dosya_oku(ana()))) << "tur " << tur;
    ASSERT_TRUE(v.is_object());
    long n = std::stol(std::string(v.at("n").as_string()));
    // son onaylanan durum ya da ondan sonraki
    ASSERT_GE(n, son) << "tur " << tur;
    ASSERT_LE(n, son + 1) << "tur " << tur;
    fs::remove(ana());
  }
  // öldürülenlerin geçici dosyaları bir sonraki yazımla gider
  depo::yaz({{"son", "1"}});
  for (auto& g : fs::directory_iterator(veri)) EXPECT_NE(g.path().filename().string()[0], '.') << g.path();
}

// Saat geri alınmışken her günün yeni kopyası adça en eski olur: o kopya yine de kalır, en eski
// diğerleri silinir ve günlüğe yazılır.
TEST_F(Depo, SaatGeriAlinincaYeniKopyaKalir) {
  fs::create_directories(veri / "yedekler");
  for (int i = 0; i < 30; ++i) {
    char ad[40];
    std::snprintf(ad, sizeof ad, "tavro_veri-2026-%02d-%02d.json", 1 + i / 28, 1 + i % 28);
    dosya_yaz(veri / "yedekler" / ad, "{}");
  }
  test::GunlukYakala gunluk;
  for (int gun = 1; gun <= 3; ++gun) {
    test::SabitSaat::ayarla(test::yerel_an(2000, 1, gun, 9));
    depo::yaz({{"gun", std::to_string(gun)}});
  }
  // her gün o günün kopyası kalır; silinenler adça en eskilerdir
  auto adlar = yedek_adlari();
  ASSERT_EQ(adlar.size(), 30u);
  EXPECT_EQ(adlar[0], "tavro_veri-2000-01-03.json");
  EXPECT_EQ(adlar[1], "tavro_veri-2026-01-02.json");
  EXPECT_EQ(adlar.back(), "tavro_veri-2026-02-02.json");
  EXPECT_EQ(dosya_oku(yedek("2000-01-03")), R"({"gun": "2"})");
  std::vector<std::string> uyarilar;
  for (auto& o : gunluk.ozet())
    if (o.starts_with("WARNING Bugünden")) uyarilar.push_back(o);
  ASSERT_EQ(uyarilar.size(), 2u) << ::testing::PrintToString(gunluk.ozet());
  EXPECT_TRUE(uyarilar[0].starts_with("WARNING Bugünden (2000-01-02) sonraki tarihli 30 günlük kopya var")) << uyarilar[0];
}

// Yeni veri dizini ve dosyaları yalnız sahibine açık; kullanıcının değiştirdiği izin kayıtla
// bozulmaz; eski kurulum ilk sahiplenmede daraltılır.
TEST_F(Depo, IzinlerYalnizSahibe) {
  TAVRO_WINDOWS_ATLA("izin bitleri yok (veri dizini kullanıcı profilinde)");
  ::umask(022);
  depo::yaz({{"a", "1"}});
  test::SabitSaat::ayarla(test::yerel_an(2024, 5, 4, 9));
  depo::yaz({{"a", "2"}});
  const auto sahip = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(veri).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(veri / "yedekler").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(ana()).permissions(), sahip);
  EXPECT_EQ(fs::status(yedek("2024-05-04")).permissions(), sahip);
  fs::permissions(ana(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, fs::perm_options::replace);
  depo::yaz({{"a", "3"}});
  EXPECT_EQ(fs::status(ana()).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // eski kurulum (0755 klasörler, 0644 dosyalar) başka bir veri dizininde
  fs::path eski = kok / "eski";
  dosya_yaz(eski / "tavro_veri.json", "{}");
  dosya_yaz(eski / "yedekler" / "tavro_veri-2024-05-01.json", "{}");
  dosya_yaz(eski / "dosyalar" / "dizin.json", "[]");
  for (auto p : {eski, eski / "yedekler", eski / "dosyalar"}) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec, fs::perm_options::replace);
  for (auto p : {eski / "tavro_veri.json", eski / "yedekler" / "tavro_veri-2024-05-01.json", eski / "dosyalar" / "dizin.json"}) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, fs::perm_options::replace);
  test::Ortam o("TAVRO_VERI", test::ym(eski));
  ASSERT_TRUE(depo::dizini_ayir());
  for (auto p : {eski, eski / "yedekler", eski / "dosyalar"}) EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p;
  for (auto p : {eski / "tavro_veri.json", eski / "yedekler" / "tavro_veri-2024-05-01.json", eski / "dosyalar" / "dizin.json"}) EXPECT_EQ(fs::status(p).permissions(), sahip) << p;
}

// Bağlı veri dosyası: kayıt bağı düz dosyaya çevirmez, bağın gösterdiği dosyayı değiştirir.
TEST_F(Depo, BagliVeriDosyasiBagdanYazilir) {
  TAVRO_WINDOWS_ATLA("Wine CreateSymbolicLinkW bağlarını izleyemiyor");
  fs::path asil = kok / "baska" / "asil.json";
  dosya_yaz(asil, R"({"a": "1"})");
  fs::create_directories(veri);
  fs::create_symlink(asil, ana());
  depo::yaz({{"b", "2"}});
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ana())));
  EXPECT_EQ(dosya_oku(asil), R"({"a": "1", "b": "2"})");
  EXPECT_EQ(depo::yukle(), json::parse(R"({"a": "1", "b": "2"})").as_object());
}

// İki süreç bir veri dizinine yazamaz: dizini tutan süreç varken ikincisinin kaydı reddedilir
// (onaylanıp sonra kaybolmaz); tutan ölünce (öldürülse bile) dizin serbesttir.
TEST_F(Depo, IkinciSurecYazamaz) {
  fs::path yazici = test::yu(TAVRO_TEST_DIZINI) / (ortak::SISTEM == ortak::Sistem::windows ? "depo_yazici.exe" : "depo_yazici");
  {
    Yazici y(yazici, "100");
    char b[64];
    ASSERT_GT(y.oku(b, sizeof b), 0);
    EXPECT_FALSE(depo::dizini_ayir());
    try {
      depo::yaz({{"ikinci", "1"}});
      ADD_FAILURE() << "ikinci süreç yazabildi";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Veri klasörü başka bir Kelmor Tavro penceresinde açık; kayıt yapılmadı.");
    }
    y.oldur();
  }
  EXPECT_FALSE(depo::yukle().contains("ikinci"));
  EXPECT_TRUE(depo::dizini_ayir());
  depo::yaz({{"ikinci", "1"}});
  EXPECT_EQ(depo::yukle().at("ikinci"), "1");
}

}  // namespace
