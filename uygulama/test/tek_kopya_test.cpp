// Bir veri dizininde tek program: ikinci başlatma açık pencereye devreder, tanı kipleri pencerenin
// kayıtlarına dokunmaz, çöken programın dizini serbest kalır, başlatılamayan pencere hata gösterir.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <set>

#include "ortak/dosya.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program is run as a real process from the build directory, so these tests see only its exit
// code, output, files and windows.
const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";
const fs::path BEKLEYEN = fs::path(TAVRO_KAYNAK_DIZINI) / "uygulama" / "test" / "sayfalar" / "bekleyen";

using test::bekle_ki;

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t say(const std::string& metin, const std::string& parca) {
  std::size_t n = 0;
  for (auto i = metin.find(parca); i != std::string::npos; i = metin.find(parca, i + 1)) ++n;
  return n;
}

// A missing file reads as empty text, which lets the polls start before the program has created
// its data file or log.
std::string oku(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? test::dosya_oku(p) : std::string();
}

// Hata penceresi (başlığıyla) ekranda mı?
bool hata_penceresi_var(const test::Xvfb& x) {
  test::Surec w({"xwininfo", "-root", "-tree"}, {{"DISPLAY", x.ekran()}});
  w.bekle(std::chrono::seconds(10));
  return w.cikti().find("\"Kelmor Tavro başlatılamadı\"") != std::string::npos;
}

// Sürecin dinlediği devir soketinin soyut adı (/proc'tan: sürecin soketleri arasında "@kelmor-tavro-")
std::string devir_adi(pid_t pid) {
  std::set<std::string> soketler;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), son; !ec && it != son; it.increment(ec)) {
    std::string h = fs::read_symlink(it->path(), ec).string();
    if (h.starts_with("socket:[")) soketler.insert(h.substr(8, h.size() - 9));
  }
  std::ifstream g("/proc/net/unix");
  for (std::string l; std::getline(g, l);) {
    std::istringstream a(l);
    std::string alan, inode, ad;
    for (int i = 0; i < 6; ++i) a >> alan;
    a >> inode >> ad;
    if (ad.starts_with("@kelmor-tavro-") && soketler.count(inode)) return ad.substr(1);
  }
  return {};
}

int baglan(const std::string& ad) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, ad.data(), ad.size());
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + ad.size())) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Pencereli sınamalar iki arka uçla: "--pencere gtk" ve "--pencere tarayici"
class TekKopya : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<std::string> tavro(std::vector<std::string> a = {}) const {
    std::vector<std::string> v = {TAVRO, "--pencere", GetParam()};
    v.insert(v.end(), a.begin(), a.end());
    return v;
  }
};

TEST_P(TekKopya, IkinciBaslatmaDevrederTaniKipleriYazmaz) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "Şükrü'nün verisi";
  const std::map<std::string, std::string> ortam = {
      {"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}};
  const fs::path log = veri / "log" / "tavro.log";
  auto a = std::make_unique<test::Surec>(tavro(), ortam);
  ASSERT_TRUE(bekle_ki([&] { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));

  // ikinci pencere: açık olanı öne getirir, kendisi 0 ile biter
  test::Surec b(tavro(), ortam);
  EXPECT_EQ(b.bekle(30s), 0);
  EXPECT_TRUE(bekle_ki([&] { return oku(log).find("açık pencere öne getirildi") != std::string::npos; }, 10s)) << oku(log);

  // pencere açıkken öz denetim ve güncelleme denemesi veri dizinine yazmaz
  const std::string once = oku(veri / "tavro_veri.json");
  test::Surec t(tavro({"--arayuz-test"}), ortam);
  EXPECT_EQ(t.bekle(30s), 1);
  EXPECT_EQ(t.cikti(), "HATA program zaten açık\n");
  test::Surec g({TAVRO, "--guncelleme-dene", "https://kelmor.com.tr/indir/a.exe", std::string(64, 'a')}, ortam);
  EXPECT_EQ(g.bekle(30s), 1);
  EXPECT_EQ(g.cikti(), "GUNCELLEME HATA: program zaten açık\n");
  EXPECT_EQ(oku(veri / "tavro_veri.json"), once);
  EXPECT_EQ(say(oku(log), "Sayfa yüklendi"), 1u);

  // çöken program dizini kilitli bırakmaz: sonraki başlatma sahiplenir
  a->sinyal(SIGKILL);
  a->bekle(30s);
  a.reset();
  test::Surec c(tavro(), ortam);
  ASSERT_TRUE(bekle_ki([&] { return say(oku(log), "Sayfa yüklendi") == 2; })) << oku(log);
  c.sinyal(SIGTERM);
  EXPECT_EQ(c.bekle(60s), 0);
  EXPECT_NE(oku(veri / "tavro_veri.json").find(R"("bekleyen": "kaydedildi")"), std::string::npos);
}

// Dizini kısa süren başka bir süreç tutuyorsa pencere onun bitmesini bekler, sonra açılır.
TEST_P(TekKopya, DiziniTutanKisaSurecBeklenir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  auto kilit = std::make_unique<ortak::SurecKilidi>(k.yol);
  ASSERT_TRUE(kilit->al());
  test::Surec s(tavro(), {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}});
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(k / "tavro_veri.json"));
  kilit.reset();
  EXPECT_TRUE(bekle_ki([&] { return oku(k / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  s.sinyal(SIGTERM);
  EXPECT_EQ(s.bekle(60s), 0);
}

INSTANTIATE_TEST_SUITE_P(ArkaUclar, TekKopya, ::testing::Values("gtk", "tarayici"),
                         [](const auto& b) { return std::string(b.param); });

// Veri klasörü oluşturulamayan pencere, menüden başlatan kullanıcıya Türkçe bir hata penceresi
// gösterir.
TEST(TekKopyaHata, BaslatilamayanPencereHataGosterir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "dosya", "klasör değil");
  test::Surec s({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", (k / "dosya" / "veri").string()}});
  std::string agac;
  bool goruldu = bekle_ki([&] {
    test::Surec w({"xwininfo", "-root", "-tree"}, {{"DISPLAY", x.ekran()}});
    w.bekle(10s);
    agac = w.cikti();
    return agac.find("\"Kelmor Tavro başlatılamadı\"") != std::string::npos;
  });
  EXPECT_TRUE(goruldu) << agac;
  s.sinyal(SIGKILL);
  s.bekle(10s);
}

// Devir soketi hiçbir istemciyi beklemez: bağlanıp susan yerel istemciler ikinci başlatmayı
// engellemez; isteğini yazıp yanıtı beklemeden kapanan istemci pencereyi (SIGPIPE ile) öldürmez.
TEST(TekKopyaDevir, SessizIstemcilerDevriEngellemez) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "veri", log = veri / "log" / "tavro.log";
  const std::map<std::string, std::string> ortam = {
      {"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}};
  test::Surec a({TAVRO}, ortam);
  ASSERT_TRUE(bekle_ki([&] { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  std::string ad;
  ASSERT_TRUE(bekle_ki([&] { return !(ad = devir_adi(a.pid())).empty(); }));
  // eskiden istemciler sırayla, her biri 2 sn'ye dek beklenirdi: susan istemci sunucudan kapatılmadan
  // önce hiçbir istek yanıtlanmazdı. Şimdi istek, susanlar daha açıkken yanıtlanır.
  std::vector<int> sessiz;
  for (int i = 0; i < 20; ++i) {
    int s = baglan(ad);
    ASSERT_GE(s, 0);
    sessiz.push_back(s);
  }
  {
    int c = baglan(ad);
    ASSERT_GE(c, 0);
    ASSERT_EQ(::send(c, "goster\n", 7, MSG_NOSIGNAL), 7);
    pollfd p{c, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char b[16];
    EXPECT_EQ(std::string(b, std::max<ssize_t>(0, ::recv(c, b, sizeof b, 0))), "tamam\n");
    ::close(c);
    pollfd ilk{sessiz[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ilk, 1, 0), 0) << "susan istemci yanıttan önce kapatıldı";
  }
  // isteğini yazıp yanıtı beklemeden kapanan istemciler
  for (int i = 0; i < 5; ++i) {
    int s = baglan(ad);
    ASSERT_GE(s, 0);
    ASSERT_EQ(::send(s, "goster\n", 7, MSG_NOSIGNAL), 7);
    ::close(s);
  }
  test::Surec b({TAVRO}, ortam);
  EXPECT_EQ(b.bekle(60s), 0);
  EXPECT_EQ(a.bekle(1s), std::nullopt) << "pencere öldü";
  EXPECT_GE(say(oku(log), "açık pencere öne getirildi"), 2u) << oku(log);
  for (int s : sessiz) ::close(s);
  a.sinyal(SIGTERM);
  EXPECT_EQ(a.bekle(60s), 0);
}

// Kilit klasörle gider: açık pencerenin veri klasörü taşınınca yeni adıyla başlatma açık pencereyi
// öne getirir (ikinci bir pencere açmaz, eski yolu yeniden oluşturmaz).
TEST(TekKopyaDevir, TasinanKlasorleBaslatmaAcikPencereyeDevreder) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "veri", tasinan = k / "Şükrü'nün taşınan verisi";
  test::Surec a({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}});
  ASSERT_TRUE(bekle_ki([&] { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  ASSERT_TRUE(bekle_ki([&] { return !devir_adi(a.pid()).empty(); }));
  fs::rename(veri, tasinan);
  test::Surec b({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", tasinan.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}});
  EXPECT_EQ(b.bekle(60s), 0);
  const fs::path log = tasinan / "log" / "tavro.log";
  EXPECT_TRUE(bekle_ki([&] { return oku(log).find("açık pencere öne getirildi") != std::string::npos; }, 10s)) << oku(log);
  EXPECT_EQ(say(oku(log), "Sayfa yüklendi"), 1u);
  EXPECT_FALSE(fs::exists(veri));
}

// Kilidin kendi hatası (ağ sürücüsünde ENOLCK) "zaten açık" sayılmaz: kendi adıyla söylenir ve
// hata penceresi hemen gösterilir.
TEST(TekKopyaDevir, KilitHatasiKendiAdiylaGosterilir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  // LD_PRELOAD listesi boşlukta da bölünür: kaynak klasörünün adında boşluk olabilir, kütüphane
  // geçici klasördeki bir bağla verilir
  const fs::path on_yukle = k / "kilit_hatasi.so";
  fs::create_symlink(fs::path(TAVRO_TEST_DIZINI) / "kilit_hatasi.so", on_yukle);
  const char* e = std::getenv("ASAN_OPTIONS");
  std::string asan = e ? e : "";
  test::Surec s({TAVRO},
                {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()},
                 {"LD_PRELOAD", on_yukle.string()},
                 {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}},
                -1, false, true);
  EXPECT_TRUE(bekle_ki([&] { return hata_penceresi_var(x); }));
  s.cikti_oku();
  EXPECT_NE(s.cikti().find("Veri klasörü kilitlenemedi ("), std::string::npos) << s.cikti();
  EXPECT_EQ(s.cikti().find("zaten açık"), std::string::npos) << s.cikti();
  EXPECT_FALSE(fs::exists(k / "veri" / "tavro_veri.json"));
  s.sinyal(SIGKILL);
  s.bekle(10s);
}

// Dizini bırakmayan ve pencere göstermeyen bir tutucu: başlatma vazgeçince kullanıcıya hata
// penceresiyle söyler (yalnız standart hataya değil).
TEST(TekKopyaDevir, VazgecenBaslatmaHataGosterir) {
  test::Xvfb x;
  test::GeciciKlasor k;
  ortak::SurecKilidi kilit(k.yol);
  ASSERT_TRUE(kilit.al());
  test::Surec s({TAVRO}, {{"DISPLAY", x.ekran()}, {"TAVRO_VERI", k.yol.string()}, {"TAVRO_ARAYUZ", BEKLEYEN.string()}}, -1,
                false, true);
  EXPECT_TRUE(bekle_ki([&] { return hata_penceresi_var(x); }, 90s));
  s.cikti_oku();
  EXPECT_NE(s.cikti().find("açık pencere öne getirilemedi"), std::string::npos) << s.cikti();
  EXPECT_FALSE(fs::exists(k / "tavro_veri.json"));
  s.sinyal(SIGKILL);
  s.bekle(10s);
}

// umask 000 ile başlatılan program da veri klasöründe yalnız sahibine açık oluşturur: günlük 0600,
// web görünümünün klasörü ve onun (ve süreçlerinin) yaptığı her şey grup ve başkalarına kapalı.
TEST(VeriKlasoru, UmaskNeOlursaOlsunYalnizSahibine) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / "veri";
  mode_t eski = ::umask(0);
  auto a = std::make_unique<test::Surec>(std::vector<std::string>{TAVRO},
                                         std::map<std::string, std::string>{{"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()},
                                                                            {"TAVRO_ARAYUZ", BEKLEYEN.string()}});
  ::umask(eski);
  ASSERT_TRUE(bekle_ki([&] { return oku(veri / "tavro_veri.json").find("\"hazir\"") != std::string::npos; }));
  a->sinyal(SIGTERM);
  EXPECT_EQ(a->bekle(60s), 0);
  EXPECT_EQ(fs::status(veri / "log" / "tavro.log").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(fs::is_directory(veri / "webkit"));
  std::size_t webkit = 0;
  for (auto it = fs::recursive_directory_iterator(veri); it != fs::recursive_directory_iterator(); ++it) {
    auto st = it->symlink_status();
    if (fs::is_symlink(st)) continue;
    webkit += it->path().string().find("/webkit") != std::string::npos;
    EXPECT_EQ(st.permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << it->path();
  }
  EXPECT_GE(webkit, 2u);
}

// Yeni oluşturulan her klasör üst klasörüne eşitlenir: elektrik kesilirse ilk kayıt klasörüyle
// birlikte kaybolmaz. Sistem çağrıları strace ile izlenir.
TEST(VeriKlasoru, YeniKlasorlerUstKlasoreEsitlenir) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace yok";
  test::GeciciKlasor k;
  const fs::path veri = k / "a" / "b" / "veri", iz = k / "iz";
  // With -f strace also follows child processes and threads and may put a process id before each
  // call, so the lines below are searched with find, not matched from their start.
  test::Surec s({"/usr/bin/strace", "-f", "-e", "trace=mkdir,openat,fsync,close", "-o", iz.string(), TAVRO, "--test"},
                {{"TAVRO_VERI", veri.string()}, {"DISPLAY", ""}});
  s.bekle(60s);
  ASSERT_TRUE(fs::is_directory(veri / "log"));
  // her "mkdir(X) = 0" satırından sonra üst klasör açılıp o tanımlayıcı eşitlenir
  std::vector<std::string> satirlar;
  {
    std::istringstream g(test::dosya_oku(iz));
    for (std::string l; std::getline(g, l);) satirlar.push_back(l);
  }
  std::vector<fs::path> olusan;
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    auto a = satirlar[i].find("mkdir(\"");
    // A mkdir on an existing folder ends with an error text instead of "= 0"; it created nothing
    // and needs no sync.
    if (a == std::string::npos || !satirlar[i].ends_with("= 0")) continue;
    // mkdir(" is 7 characters long. For mkdir("/t/a", 0777) = 0 with a = 0, the closing quote is
    // at 11, so 11 - 0 - 7 = 4 characters are taken: /t/a.
    fs::path x = satirlar[i].substr(a + 7, satirlar[i].find('"', a + 7) - a - 7);
    olusan.push_back(x);
    std::string acilis = "openat(AT_FDCWD, \"" + x.parent_path().string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = ";
    bool esitlendi = false;
    // Starts after the mkdir line, since a sync of the parent made earlier would not cover the new
    // entry.
    for (std::size_t j = i + 1; j < satirlar.size() && !esitlendi; ++j) {
      auto b = satirlar[j].find(acilis);
      if (b == std::string::npos) continue;
      // The rest of the line is the descriptor: "= 5" leads to a search for fsync(5), where the
      // closing bracket keeps 55 from matching. A failed open leaves "-1 ..." and matches no sync.
      std::string fd = satirlar[j].substr(b + acilis.size());
      for (std::size_t m = j + 1; m < satirlar.size() && !esitlendi; ++m) esitlendi = satirlar[m].find("fsync(" + fd + ")") != std::string::npos && satirlar[m].ends_with("= 0");
    }
    EXPECT_TRUE(esitlendi) << x;
  }
  // Compares order as well as content: folders appear from the top down, each once, with no others
  // created.
  EXPECT_EQ(olusan, (std::vector<fs::path>{k / "a", k / "a" / "b", veri, veri / "log"}));
}

}  // namespace
