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
#include <functional>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include "ariza.hpp"
#endif
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "yardimci.hpp"
#if !defined(_WIN32)
#include "kullanici.hpp"
#endif

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::dosya_oku;
using test::dosya_yaz;

// Members are initialised in declaration order, and veri is built from kok and ortam from veri, so
// the order of these lines must not change.
class Depo : public ::testing::Test {
 protected:
  test::GeciciKlasor kok;
  fs::path veri = kok / "veri";
  test::Ortam ortam{"TAVRO_VERI", veri.string()};
  // This instant shows up in expected names: 2024-05-03 in daily copies and 20240503-140709 in the
  // name of a main file set aside as unreadable.
  test::SabitSaat saat{test::yerel_an(2024, 5, 3, 14, 7, 9)};
  fs::path ana() const { return veri / "tavro_veri.json"; }
  fs::path yedek(const std::string& gun) const { return veri / "yedekler" / ("tavro_veri-" + gun + ".json"); }
  // Directory iteration has no defined order, so the names are sorted before they are compared. A
  // missing folder makes the iterator throw, so call this only once yedekler exists.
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
  // Raw bytes are compared because they also fix the key order, the spaces after colons and
  // commas, and that non-ASCII text is written unescaped.
  EXPECT_EQ(dosya_oku(ana()), R"({"b": "1", "a": "ç \"x\"\n\\ 😀", "c": "silinecek"})");
  // null siler (olmayan anahtar için hiçbir şey), yeniden eklenen sona gider, sayılar ondalık metin
  depo::yaz(json::parse(R"({"b": null, "yok": null})").as_object());
  depo::yaz(json::parse(R"({"b": "2", "n": 5, "f": 2.5, "t": true, "o": {"x": [1, "ş"]}})").as_object());
  // Deleting "b" from b, a, c must leave a, c. Boost's plain erase moves the last element into the
  // gap and would give c, a. The nested object is stored as its own JSON text, hence the escaped
  // quotes.
  EXPECT_EQ(dosya_oku(ana()),
            R"({"a": "ç \"x\"\n\\ 😀", "c": "silinecek", "b": "2", "n": "5", "f": "2.5", "t": "true", "o": "{\"x\": [1, \"ş\"]}"})");
  depo::yaz(json::parse(R"({"c": null})").as_object());
  // Equality of json::object ignores key order, so this checks only keys and values; order is
  // covered by the byte comparisons above.
  EXPECT_EQ(depo::yukle(), json::parse(R"({"a": "ç \"x\"\n\\ 😀", "b": "2", "n": "5", "f": "2.5", "t": "true", "o": "{\"x\": [1, \"ş\"]}"})"));
  // ilk yazım yedek yapmaz; aynı gündeki sonraki yazımlar yapar
  EXPECT_FALSE(fs::exists(veri / "yedekler" / "tavro_veri-2024-05-02.json"));
  EXPECT_FALSE(fs::exists(veri / "tavro_veri.tmp"));
}

TEST_F(Depo, BuyukDegerlerinBaytlariYaziciylaAyni) {
  // Büyük değerler dosyaya dilim dilim kaçışlanarak gider: dilim sınırlarındaki kaçışlar da aynı
  std::string buyuk;
  // The second literal is split because "\x01abc" would be read as one long hex escape. Both
  // pieces are 5 bytes long, so escapes fall at many different offsets of the 3,000,000 bytes.
  for (std::size_t i = 0; buyuk.size() < 3'000'000; ++i) buyuk += i % 5 ? "ğ\"x\\" : "\n\x01" "abc";
  // The cut keeps the UTF-8 whole: byte 7 is just after the first "ğ", and the end, byte 600,007,
  // lies 2 bytes into piece 120,001, again just after a "ğ".
  json::object h{{"k", "1"}, {"tavro_state", buyuk}, {"ş\"", buyuk.substr(7, 600'000)}};
  depo::yaz(h);
  EXPECT_EQ(dosya_oku(ana()), ortak::json_metni(h));
  EXPECT_EQ(depo::yukle(), h);
  // Only "k" is passed, so the two large values must come through the read and the merge
  // unchanged.
  depo::yaz({{"k", "2"}});
  h["k"] = "2";
  EXPECT_EQ(dosya_oku(ana()), ortak::json_metni(h));
}

TEST_F(Depo, DosyadakiSayiVeDigerDegerlerMetneDoner) {
  fs::create_directories(veri);
  dosya_yaz(ana(), R"({"a": 5, "b": 1.50, "c": -0, "d": true, "e": null, "f": [1, {"g": "ı"}], "g": 12345678901234567890, "a": "son",)"
                   R"( "h": 123456789012345678901234567890, "i": -98765432109876543210, "j": 1e2, "k": "ç\"}", "l": {"m": "}"}})");
  // The repeated "a" keeps its last value. 1e2 is a floating-point number and becomes "100.0",
  // while -0 becomes plain "0". The value of "g" still fits in an unsigned 64-bit integer; those
  // of "h" and "i" do not, and must keep all their digits.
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
  // The first save finds no main file, so there is nothing to copy and even the folder is not
  // created.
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
  // The day's copy is made once: the main file has moved on to "2" and "3", but the copy still
  // holds the state before the first save that found a main file.
  EXPECT_EQ(dosya_oku(yedek("2024-05-03")), birinci);
  EXPECT_EQ(yedek_adlari(), std::vector<std::string>{"tavro_veri-2024-05-03.json"});
  // ertesi gün: o günün kopyası son durumu tutar
  test::SabitSaat::ayarla(test::yerel_an(2024, 5, 4, 0, 0, 1));
  depo::yaz({{"k", "4"}});
  // The copy is taken before the new value is written, so it holds "3", the last state of the
  // previous day.
  EXPECT_EQ(dosya_oku(yedek("2024-05-04")), R"({"k": "3"})");
  EXPECT_EQ(depo::yukle(), (json::object{{"k", "4"}}));
}

// Ölen bir yazarın yarım geçici dosyaları o klasöre yapılan bir sonraki yazımda silinir
TEST_F(Depo, OlenYazarinGecicileriSonrakiYazimdaSilinir) {
  depo::yaz({{"k", "1"}});
  dosya_yaz(veri / ".tavro_veri.json~999999999-4.gecici", "yarım");
  dosya_yaz(veri / "yedekler" / ".tavro_veri-2024-05-03.json~999999999-5.gecici", "yarım kopya");
  // A new day makes the save write to both folders, the main file and a fresh copy, so both
  // leftovers come up for removal.
  test::SabitSaat::ayarla(test::yerel_an(2024, 5, 4, 9));
  depo::yaz({{"k", "2"}});
  std::vector<std::string> ust;
  for (auto& g : fs::directory_iterator(veri)) ust.push_back(g.path().filename().string());
  std::sort(ust.begin(), ust.end());
  EXPECT_EQ(ust, (std::vector<std::string>{"tavro_veri.json", "yedekler"}));
  // The listing includes names that start with a dot, so this exact match also proves that the
  // leftover in yedekler is gone.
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
    // klasörün kendisi kalır: kilitli veri klasörü silinip yeniden kurulursa kayıt reddedilir
    fs::create_directories(veri);
    for (const auto& g : fs::directory_iterator(veri)) fs::remove_all(g.path());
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
  // gunluk holds the expected log lines in order, each only as a prefix, because the text of a
  // parse error follows it.
  struct D {
    const char* ana;
    bool ekstra;
    const char* beklenen;
    std::vector<std::string> gunluk;
  };
  // Two kinds of failure are told apart. Text that cannot be parsed, including invalid UTF-8 and
  // trailing characters, logs an ERROR and then the WARNING; valid JSON that is not an object logs
  // only the WARNING.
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
    // A new capture for each case keeps lines of earlier cases out, so index 0 is the first line
    // of this load.
    test::GunlukYakala g;
    EXPECT_EQ(depo::yukle(), json::parse(d.beklenen)) << d.ana;
    auto ozet = g.ozet();
    // This must stop the test on a mismatch, because the loop below indexes d.gunluk by the size
    // of ozet.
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
  // The save starts from the newest readable copy, not from an empty state: "eski" comes from the
  // copy and "yeni" is added to it, while the unreadable bytes move to a file named after the
  // current time.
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
  // The one file counted is the one set aside earlier; the two ordinary saves added none.
  EXPECT_EQ(bozuklar, 1);
}

TEST_F(Depo, SekizIsParcacigiAyniAndaFarkliAnahtarlarYazar) {
  std::vector<std::thread> t;
  for (int i = 0; i < 8; ++i)
    t.emplace_back([i] {
      // Each save reads, merges and rewrites the whole file. If two overlapped, one would drop the
      // other's key, and fewer than 8 x 20 = 160 keys would remain.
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
#if defined(_WIN32)
  // APPDATA yoksa sistemin dolaşan uygulama verisi klasörü (profilin kökü değil)
  test::Ortam yok("APPDATA", std::nullopt);
  EXPECT_EQ(ortak::uygulama_tabani(ortak::Taban::veri), ortak::ev_dizini() / "AppData" / "Roaming");
#endif
}

// Çıktısı okunan, öldürülebilen yazıcı süreci (POSIX: posix_spawn ve SIGKILL; Windows:
// CreateProcessW ve TerminateProcess)
class Yazici {
 public:
  // The child's stdout becomes the write end of a pipe and boyut its only argument. The parent
  // must close its own copy of the write end, or reading would never reach the end of the stream
  // after the child dies.
  Yazici(const fs::path& yol, const std::string& boyut) {
#if defined(_WIN32)
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE yaz;
    if (!CreatePipe(&oku_, &yaz, &sa, 0)) throw std::runtime_error("pipe");
    // Both pipe ends were created inheritable; the read end belongs to the parent alone, so the
    // child must not receive it.
    SetHandleInformation(oku_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE bos = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    si.hStdOutput = yaz;
    si.hStdInput = si.hStdError = bos;
    // CreateProcessW may modify the command line in place, so it needs a writable buffer.
    std::wstring satir = ortak::genis(ortak::win_komut_satiri({ortak::yol_metni(yol), boyut}));
    BOOL r = CreateProcessW(yol.c_str(), satir.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    // Read before the CloseHandle calls, which may overwrite the last error.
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
    // argv needs writable char pointers, so the constant argument is copied into a local string
    // that outlives the call.
    std::string b = boyut;
    char* argv[] = {const_cast<char*>(yol.c_str()), b.data(), nullptr};
    int r = posix_spawn(&pid_, yol.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(boru[1]);
    oku_ = boru[0];
    if (r != 0) throw std::runtime_error("başlatılamadı");
#endif
  }
  // The kill has to come first: depo_yazici loops without end, and waiting for a live one could
  // hang the test. This also covers tests that leave early through a failed ASSERT.
  ~Yazici() {
    oldur();
    bekle();
  }
  // süreç bitene dek
  void bekle() {
    // A second call does nothing, because the handles or the process id are already released and
    // may since belong to something else.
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
    // ReadFile fails once the write end is gone and the pipe is empty; that is mapped to 0, the
    // same result as end of stream on POSIX.
    DWORD alinan = 0;
    return ReadFile(oku_, b, static_cast<DWORD>(n), &alinan, nullptr) ? static_cast<long>(alinan) : 0;
#else
    return static_cast<long>(::read(oku_, b, n));
#endif
  }
  void oldur() {
    // After the wait the process id may be reused, so no signal may be sent. Before the wait a
    // second kill is harmless, because the id stays reserved until the child is collected.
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
  // Day 1 finds no main file and makes no copy. Day 2 brings the count to 31 and 2026-01-01 goes;
  // day 3 does so again and 2000-01-02 goes, now the oldest apart from today's.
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
  // One warning for each day that made a copy, days 2 and 3.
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

#if defined(_WIN32)
// Başka bir program (virüs tarayıcısı, yedek aracı, düzenleyici) veri dosyasını paylaşımsız tutarken
// kayıt: kısa tutuş beklenir ve kayıt her şeyi korur; bırakılmazsa kayıt "kullanılıyor" diye
// reddedilir, kopyaya dönülmez, .bozuk kopyası yapılmaz.
TEST_F(Depo, BaskaProgramTutarkenKayitGeriGitmez) {
  depo::yaz({{"a", "1"}});
  depo::yaz({{"b", "1"}});  // günün kopyası: yalnız a
  depo::yaz({{"c", "1"}});
  auto tut = [&] { return CreateFileW(ana().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); };
  HANDLE h = tut();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread birak([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CloseHandle(h);
  });
  depo::yaz({{"d", "1"}});
  birak.join();
  EXPECT_EQ(dosya_oku(ana()), R"({"a": "1", "b": "1", "c": "1", "d": "1"})");
  h = tut();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string metin = "(hata yok)";
  try {
    depo::yaz({{"e", "1"}});
  } catch (const std::exception& e) {
    metin = e.what();
  }
  CloseHandle(h);
  EXPECT_EQ(metin, "Veri dosyası okunamadı (tavro_veri.json): Dosya başka bir program tarafından kullanılıyor; kayıt yapılmadı.");
  EXPECT_EQ(dosya_oku(ana()), R"({"a": "1", "b": "1", "c": "1", "d": "1"})");
  for (auto& g : fs::directory_iterator(veri)) EXPECT_FALSE(g.path().filename().string().starts_with("tavro_veri.bozuk-"));
}
#endif

// 260 karakteri aşan veri dizini (Windows'un eski MAX_PATH sınırı): kayıtlar, günün kopyası ve
// yükleme çalışır
TEST_F(Depo, UzunYolluVeriDizini) {
  fs::path uzun = kok / test::yu("Şükrü'nün işleri");
  while (test::ym(uzun).size() < 300) uzun /= std::string(60, 'u');
  test::Ortam o("TAVRO_VERI", test::ym(uzun));
  for (int i = 1; i <= 3; ++i) {
    depo::yaz({{"n", std::to_string(i)}});
    if (i == 2) test::SabitSaat::ilerlet(86400);
  }
  EXPECT_EQ(depo::yukle(), (json::object{{"n", "3"}}));
  EXPECT_EQ(ortak::dosya_oku(uzun / "yedekler" / "tavro_veri-2024-05-04.json"), R"({"n": "2"})");
  EXPECT_EQ(ortak::dosya_oku(uzun / "yedekler" / "tavro_veri-2024-05-03.json"), R"({"n": "1"})");
}

// Kilit klasörle gider: program açıkken taşınan, silinen ya da yerine başkası konan veri klasörü
// arkadan yeniden oluşturulmaz; kayıt Türkçe bir cümleyle reddedilir (onaylanıp kaybolmaz) ve bir
// kez günlüğe yazılır; taşınan klasörü ikinci bir kilit alamaz; klasör yerine dönünce kayıt sürer.
TEST_F(Depo, TasinanVeriKlasoruYenidenOlusturulmaz) {
  const std::string RED =
      "Veri klasörü program açıkken taşındı ya da silindi; kayıt yapılmadı. Klasörü eski yerine geri koyun ya da "
      "programı kapatıp yeniden açın.";
  const fs::path tasinan = kok / "taşınan veri";
  depo::yaz({{"a", "1"}});
  struct D {
    const char* ne;
    bool bos_klasor;  // eski yola yeni, boş bir klasör kondu
  };
  for (const auto& d : {D{"taşındı", false}, D{"yerine boş klasör kondu", true}}) {
    fs::rename(veri, tasinan);
    if (d.bos_klasor) fs::create_directory(veri);
    test::GunlukYakala g;
    for (int i = 0; i < 3; ++i) {
      try {
        depo::yaz({{"b", d.ne}});
        ADD_FAILURE() << d.ne << ": kayıt onaylandı";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), RED) << d.ne;
      }
    }
    EXPECT_THROW(depo::veri_dizini(), std::runtime_error);
    EXPECT_EQ(fs::exists(veri), d.bos_klasor) << d.ne;
    if (d.bos_klasor) {
      EXPECT_TRUE(fs::is_empty(veri));
    }
    auto ozet = g.ozet();
    ASSERT_EQ(ozet.size(), 1u) << d.ne;
    EXPECT_TRUE(ozet[0].starts_with("ERROR Veri klasörü program açıkken taşındı ya da silindi (")) << ozet[0];
    // taşınan klasör hâlâ bu sürecindir: ikinci bir kilit (ikinci başlatma) onu alamaz
    ortak::SurecKilidi ikinci(tasinan);
    EXPECT_FALSE(ikinci.al()) << d.ne;
    if (d.bos_klasor) fs::remove(veri);
    fs::rename(tasinan, veri);
    depo::yaz({{"b", d.ne}});
    EXPECT_EQ(depo::yukle().at("b"), d.ne);
  }
  // silinen klasör de geri doğmaz. Windows'ta tutamağı açık klasör silinince adı "silinmeyi bekliyor"
  // olarak tutamak kapanana dek yerinde kalır (Wine onu kullanılabilir de bırakır): orada sınanmaz.
  if constexpr (ortak::SISTEM == ortak::Sistem::windows) return;
  fs::remove_all(veri);
  EXPECT_THROW(depo::yaz({{"c", "1"}}), std::runtime_error);
  EXPECT_THROW(depo::yukle(), std::runtime_error);
  EXPECT_FALSE(fs::exists(veri));
}

#if !defined(_WIN32)
// Başka bir kullanıcının ya da başkalarınca yazılabilen veri klasörü kullanılmaz (Türkçe, ne
// yapılacağını söyleyen cümleyle); bizim eski (0755) klasörümüz kilitten önce daraltılır: başka bir
// kullanıcı onu açıp kilidi bizden önce alamaz. İkinci kullanıcı "nobody" (root gerekir).
TEST_F(Depo, BaskaKullanicininKlasoruReddedilir) {
  if (::geteuid() != 0) GTEST_SKIP() << "ikinci bir kullanıcı (nobody) için root gerekir";
  fs::permissions(kok.yol, fs::perms::others_exec, fs::perm_options::add);
  auto dene = [](const fs::path& d) -> std::string {
    test::Ortam o("TAVRO_VERI", d.string());
    try {
      return depo::dizini_ayir() ? "alındı" : "başkasında";
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  // nobody'nin klasörü, root'un programı
  const fs::path el = kok / "nobody'nin";
  fs::create_directories(el);
  ASSERT_EQ(::chown(el.c_str(), 65534, 65534), 0);
  EXPECT_EQ(dene(el), "Veri klasörü başka bir kullanıcıya ait (" + el.string() +
                          "); güvenlik için kullanılmadı. Klasörün sahibini kendi kullanıcınız yapın ya da klasörü "
                          "kaldırın, sonra programı yeniden açın.");
  {
    test::Ortam o("TAVRO_VERI", el.string());
    EXPECT_THROW(depo::yaz({{"a", "1"}}), std::runtime_error);
  }
  EXPECT_TRUE(fs::is_empty(el));

  // herkesin yazabildiği (0777) root klasörü, nobody'nin programı
  const fs::path herkesin = kok / "herkesin";
  fs::create_directories(herkesin);
  dosya_yaz(herkesin / "tavro_veri.json", R"({"a": "1"})");
  fs::permissions(herkesin, fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(test::nobody_olarak([&] { return dene(herkesin); }),
            "Veri klasörü başka bir kullanıcıya ait (" + herkesin.string() +
                "); güvenlik için kullanılmadı. Klasörün sahibini kendi kullanıcınız yapın ya da klasörü kaldırın, "
                "sonra programı yeniden açın.");

  // kendi eski klasörümüz: başkası okuyabiliyordu (kilidi alabilirdi); sahiplenince daralır
  const fs::path eski = kok / "eski";
  fs::create_directories(eski);
  fs::permissions(eski, fs::perms::all, fs::perm_options::replace);
  auto baskasi_kilitler = [&] {
    return test::nobody_olarak([&]() -> std::string {
      try {
        ortak::SurecKilidi k(eski);
        return k.al() ? "aldı" : "alamadı";
      } catch (const fs::filesystem_error& e) {
        return e.code() == std::errc::permission_denied ? "açamadı" : e.what();
      }
    });
  };
  EXPECT_EQ(baskasi_kilitler(), "aldı");  // ölçü: önceden başkası alabiliyordu
  EXPECT_EQ(dene(eski), "alındı");
  EXPECT_EQ(fs::status(eski).permissions(), fs::perms::owner_all);
  EXPECT_EQ(baskasi_kilitler(), "açamadı");
}
#endif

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

#if !defined(_WIN32)
// Sınamanın kurduğu disk arızası sınama bitince kalkar
struct Ariza {
  Ariza(int yer, const char* ad_sonu, int hata, int kez = 1, long once = 0) { ariza_kur(yer, ad_sonu, hata, kez, once); }
  ~Ariza() { ariza_kaldir(); }
};

std::vector<std::string> bozuklar(const fs::path& veri) {
  std::vector<std::string> v;
  for (auto& g : fs::directory_iterator(veri))
    if (g.path().filename().string().starts_with("tavro_veri.bozuk-")) v.push_back(g.path().filename().string());
  return v;
}

ino_t dugum(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string hata_metni(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(hata yok)";
}

// Okunamayan ana dosya (EACCES, EIO, EMFILE, açılışta ya da okurken) bozuk değildir: yükleme ve
// kayıt Türkçe bir hatayla başarısız olur, günün kopyasına dönülmez, ana dosyanın üstüne yazılmaz,
// .bozuk kopyası yapılmaz. Arıza geçince sonraki kayıt her şeyi korur.
TEST_F(Depo, OkunamayanAnaDosyaBozukSayilmaz) {
  struct D {
    int yer, hata;
    long once;
    const char* neden;
  };
  const D durumlar[] = {
      {ARIZA_ACILIS, EACCES, 0, "Erişim izni yok"},
      {ARIZA_ACILIS, EMFILE, 0, "Açık dosya sınırına ulaşıldı"},
      {ARIZA_ACILIS, EIO, 0, "Disk okunurken ya da yazılırken hata oluştu"},
      {ARIZA_OKUMA, EIO, 0, "Disk okunurken ya da yazılırken hata oluştu"},
      // dosyanın ortasında (okuyucu 256 kB'lık parçalarla okur)
      {ARIZA_OKUMA, EIO, 700'000, "Disk okunurken ya da yazılırken hata oluştu"},
      // Türkçe adı olmayan hata sistemin metniyle
      {ARIZA_ACILIS, ENXIO, 0, "No such device or address"},
  };
  const std::string dolgu(1'500'000, 'd');
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.neden + std::string(" ") + std::to_string(d.once));
    // kilitli veri klasörü silinmez (silineni program geri doğurmaz): içi boşaltılır
    if (fs::exists(veri))
      for (const auto& g : fs::directory_iterator(veri)) fs::remove_all(g.path());
    depo::yaz({{"a", "1"}, {"dolgu", dolgu}});
    depo::yaz({{"b", "1"}});  // günün kopyası: yalnız a
    depo::yaz({{"c", "1"}});
    const std::string once = dosya_oku(ana());
    const ino_t once_dugum = dugum(ana());
    test::GunlukYakala g;
    {
      Ariza a(d.yer, "/tavro_veri.json", d.hata, 1, d.once);
      EXPECT_EQ(hata_metni([] { depo::yukle(); }), std::string("Veri dosyası okunamadı (tavro_veri.json): ") + d.neden + ".");
      EXPECT_EQ(ariza_sayisi(), 1);
    }
    {
      Ariza a(d.yer, "/tavro_veri.json", d.hata, 1, d.once);
      EXPECT_EQ(hata_metni([] { depo::yaz({{"d", "1"}}); }),
                std::string("Veri dosyası okunamadı (tavro_veri.json): ") + d.neden + "; kayıt yapılmadı.");
      EXPECT_EQ(ariza_sayisi(), 1);
    }
    EXPECT_TRUE(dosya_oku(ana()) == once) << "okunamayan dosya değişti";
    EXPECT_EQ(dugum(ana()), once_dugum) << "okunamayan dosyanın üstüne yazıldı";
    EXPECT_EQ(bozuklar(veri), std::vector<std::string>{});
    for (auto& o : g.ozet()) EXPECT_FALSE(o.starts_with("WARNING Ana veri dosyası okunamadı")) << o;
    depo::yaz({{"d", "1"}});
    auto h = depo::yukle();
    for (const char* k : {"a", "b", "c", "d"}) EXPECT_TRUE(h.contains(k)) << k;
  }
}

// Bozuk ana dosyada kopyalardan en yenisi okunamıyorsa daha eskisine dönülmez (geri gidiş
// büyür); bağın gösterdiği dosyanın yokluğu (bağlanmamış disk) da okunamamaktır.
TEST_F(Depo, OkunamayanKopyaVeAskidakiBagEskiyeDondurmez) {
  dosya_yaz(ana(), "{bozuk");
  dosya_yaz(yedek("2024-05-02"), R"({"gun": "2"})");
  dosya_yaz(yedek("2024-05-03"), R"({"gun": "3"})");
  {
    Ariza a(ARIZA_ACILIS, "tavro_veri-2024-05-03.json", EIO);
    EXPECT_EQ(hata_metni([] { depo::yukle(); }),
              "Veri dosyası okunamadı (tavro_veri-2024-05-03.json): Disk okunurken ya da yazılırken hata oluştu.");
  }
  EXPECT_EQ(depo::yukle(), json::parse(R"({"gun": "3"})"));
  fs::remove(ana());
  fs::create_symlink(kok / "takili-olmayan-disk" / "tavro_veri.json", ana());
  EXPECT_EQ(hata_metni([] { depo::yukle(); }), "Veri dosyası okunamadı (tavro_veri.json): Klasör ya da dosya bulunamadı.");
  EXPECT_EQ(hata_metni([] { depo::yaz({{"x", "1"}}); }),
            "Veri dosyası okunamadı (tavro_veri.json): Klasör ya da dosya bulunamadı; kayıt yapılmadı.");
  EXPECT_FALSE(fs::exists(kok / "takili-olmayan-disk"));
}

// 200 kayıt, rastgele anlarda okuma arızası (açılışta ya da okurken; günün ilk kopyası da arızaya
// denk gelebilir): onaylanan her kayıt dosyadadır, başarısız sayılan hiçbir kayıt dosyada değildir,
// başarısız kayıt dosyayı değiştirmez; .bozuk kopyası ve kopyaya dönüş hiç olmaz.
TEST_F(Depo, RastgeleOkumaArizasindaKayitKaybolmaz) {
  test::Ortam o("TAVRO_VERI", (kok / "Şükrü'nün işleri" / "veri").string());
  const fs::path ana = kok / "Şükrü'nün işleri" / "veri" / "tavro_veri.json";
  std::mt19937 r(2701);
  json::object beklenen;
  int onaylanan = 0, reddedilen = 0, arizalar = 0;
  const int hatalar[] = {EACCES, EIO, EMFILE};
  test::GunlukYakala g;
  for (int i = 0; i < 200; ++i) {
    if (r() % 10 == 0) test::SabitSaat::ilerlet(86400);  // yeni gün: kayıt önce ana dosyanın kopyasını okur
    std::string anahtar = "k" + std::to_string(r() % 12), deger = std::to_string(i) + std::string(r() % 150'000, 'v');
    const std::string once = fs::exists(ana) ? dosya_oku(ana) : "";
    const ino_t once_dugum = dugum(ana);
    bool arizali = i > 0 && r() % 3 == 0;
    if (arizali) {
      bool okuma = r() % 2;
      ariza_kur(okuma ? ARIZA_OKUMA : ARIZA_ACILIS, "/tavro_veri.json", hatalar[r() % 3], 1 + static_cast<int>(r() % 2),
                okuma ? static_cast<long>(r() % (once.size() + 1)) : 0);
    }
    bool ok = true;
    std::string neden;
    try {
      depo::yaz({{anahtar, deger}});
    } catch (const std::exception& e) {
      ok = false;
      neden = e.what();
    }
    int olan = ariza_sayisi();
    ariza_kaldir();
    arizalar += olan;
    if (ok) {
      ++onaylanan;
      beklenen[anahtar] = deger;
    } else {
      ++reddedilen;
      ASSERT_GT(olan, 0) << "arıza yokken başarısız: " << neden;
      ASSERT_TRUE(dosya_oku(ana) == once) << "başarısız kayıt dosyayı değiştirdi (" << i << ")";
      ASSERT_EQ(dugum(ana), once_dugum) << i;
    }
    ASSERT_TRUE(depo::yukle() == beklenen) << "kayıt " << i << (ok ? " onaylandı" : " reddedildi: " + neden);
  }
  std::printf("200 kayıt: %d onaylandı, %d reddedildi, %d arıza oldu\n", onaylanan, reddedilen, arizalar);
  EXPECT_GT(reddedilen, 20);
  EXPECT_GT(onaylanan, 100);
  EXPECT_EQ(bozuklar(ana.parent_path()), std::vector<std::string>{});
  for (auto& s : g.ozet()) EXPECT_FALSE(s.starts_with("WARNING Ana veri dosyası okunamadı")) << s;
}

// Bağlı veri dosyasının içeriği çözülemiyorsa .bozuk kopyası bağın gösterdiği dosyanın eski
// içeriğini tutar (bağın kendisine sert bağ kayıttan sonra yeni veriyi gösterirdi).
TEST_F(Depo, BagliBozukDosyaninKopyasiHedefinIcerigi) {
  fs::path asil = kok / "baska" / "asil.json";
  dosya_yaz(asil, "{yarım");
  dosya_yaz(yedek("2024-05-02"), R"({"eski": "1"})");
  fs::create_symlink(asil, ana());
  depo::yaz({{"yeni", "1"}});
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ana())));
  EXPECT_EQ(dosya_oku(asil), R"({"eski": "1", "yeni": "1"})");
  auto b = bozuklar(veri);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(veri / b[0])));
  EXPECT_EQ(dosya_oku(veri / b[0]), "{yarım");
}

// Yeni ad yerine konduktan sonra klasör eşitlenemez ya da dosya kapatılamazsa kayıt yapılmıştır:
// başarı döner, kalıcılık uyarısı günlüğe yazılır.
TEST_F(Depo, AdYerindeykenEsitlemeHatasiKaydiGeriAlmaz) {
  depo::yaz({{"a", "1"}});
  depo::yaz({{"a", "2"}});  // günün kopyası artık var: sonraki kayıtta tek eşitleme ana dosyanınki
  struct D {
    int yer;
    const char* ad_sonu;
  };
  int n = 3;
  for (auto [yer, ad_sonu] : {D{ARIZA_KLASOR_ESITLEME, ""}, D{ARIZA_KAPANIS, ".gecici"}}) {
    test::GunlukYakala g;
    {
      Ariza a(yer, ad_sonu, EIO);
      EXPECT_NO_THROW(depo::yaz({{"a", std::to_string(n)}}));
      EXPECT_EQ(ariza_sayisi(), 1);
    }
    EXPECT_EQ(dosya_oku(ana()), R"({"a": ")" + std::to_string(n) + R"("})");
    EXPECT_EQ(g.ozet(), std::vector<std::string>{
                            "WARNING Kayıt yerine kondu ama diske kalıcılığı doğrulanamadı (tavro_veri.json): Disk okunurken ya da yazılırken hata oluştu"});
    ++n;
  }
}
#endif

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
