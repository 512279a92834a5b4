// Köprü çekirdeği: ileti ve yanıt biçimi, her çağrının yanıtlanması, iş havuzu.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

#include "kopru.hpp"
#include "ortak/json.hpp"
#include "yardimci.hpp"

namespace {

namespace json = boost::json;

// Gönderilen yanıt betiklerini toplar
struct Yanitlar {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> liste;
  std::vector<std::thread::id> gonderen;
  pencere::KopruCekirdegi::Gonder gonder() {
    return [this](std::string b) {
      std::lock_guard<std::mutex> g(m);
      liste.push_back(std::move(b));
      gonderen.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  }
  bool bekle(std::size_t n) {
    std::unique_lock<std::mutex> k(m);
    return cv.wait_for(k, std::chrono::seconds(60), [&] { return liste.size() >= n; });
  }
  // [kimlik, ok, değer]
  json::array coz(std::size_t i) {
    std::lock_guard<std::mutex> g(m);
    const std::string& b = liste.at(i);
    const std::string bas = "window.__kopruYanit(";
    EXPECT_TRUE(b.starts_with(bas) && b.ends_with(")")) << b;
    EXPECT_TRUE(ortak::utf8_gecerli(b));
    return ortak::json_coz(std::string_view(b).substr(bas.size(), b.size() - bas.size() - 1)).as_array();
  }
};

pencere::Kopru yankilayan() {
  return {{"yanki", "hata", "bozuk_utf8"}, [](std::string_view ad, const json::array& a) -> json::value {
            if (ad == "hata") throw std::runtime_error("Çizim bulunamadı: /tmp/\xff.pdf");
            if (ad == "bozuk_utf8") return json::object{{"ok", true}, {"yol", "/ev/\xc4 dosya"}};
            return json::object{{"ok", true}, {"args", a}};
          }};
}

TEST(KopruCekirdegi, HerCagriYanitlanir) {
  test::GunlukYakala g;
  Yanitlar y;
  pencere::KopruCekirdegi c(yankilayan(), y.gonder());
  const std::string derin = std::string(5000, '[') + std::string(5000, ']');
  struct D { std::string ileti; bool ok; std::string deger; };
  const std::vector<D> durumlar = {
      {"1 yanki [1, \"ç\"]", true, R"({"ok": true, "args": [1, "ç"]})"},
      {"2 yanki [" + std::string(40, '[') + std::string(40, ']') + "]", true, ""},  // 32'den derin
      {"3 yanki [" + derin + "]", true, ""},
      {"4 yanki [\"\\ud83d\"]", true, R"({"ok": true, "args": ["\ufffd"]})"},  // "😀".slice(0, 1)
      {"5 hata []", false, "\"Çizim bulunamadı: /tmp/\ufffd.pdf\""},                 // geçersiz UTF-8 hata metni
      {"6 bozuk_utf8 []", true, R"({"ok": true, "yol": "/ev/\ufffd dosya"})"},
      {"7 yanki [1,", false, "\"Köprü iletisi okunamadı: yanki argümanları geçerli bir JSON dizisi değil\""},
      {"8 yanki {}", false, "\"Köprü iletisi okunamadı: yanki argümanları geçerli bir JSON dizisi değil\""},
      {"9", false, "\"Köprü iletisi okunamadı: yöntem adı yok\""},
  };
  for (const auto& d : durumlar) c.ileti(d.ileti);
  ASSERT_TRUE(y.bekle(durumlar.size()));
  std::map<std::int64_t, json::array> gelen;
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    auto a = y.coz(i);
    gelen[a[0].as_int64()] = a;
  }
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    const auto& a = gelen.at(static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(a[1].as_bool(), durumlar[i].ok) << durumlar[i].ileti.substr(0, 40);
    if (!durumlar[i].deger.empty()) {
      EXPECT_EQ(a[2], json::parse(durumlar[i].deger)) << durumlar[i].ileti.substr(0, 40);
    }
  }
  EXPECT_EQ(ortak::json_metni(gelen.at(3)[2].at("args").as_array()[0]), derin);
  // okunamayan her ileti bir ERROR kaydı; yöntemin kendi hatası kaydedilmez
  auto kayitlar = g.ozet();
  std::sort(kayitlar.begin(), kayitlar.end());
  EXPECT_EQ(kayitlar, (std::vector<std::string>{
                          "ERROR Köprü iletisi okunamadı: yanki argümanları geçerli bir JSON dizisi değil",
                          "ERROR Köprü iletisi okunamadı: yanki argümanları geçerli bir JSON dizisi değil",
                          "ERROR Köprü iletisi okunamadı: yöntem adı yok"}));
  // kimliksiz ileti yanıtlanamaz ama kaydedilir
  c.ileti("yanki []");
  EXPECT_EQ(g.ozet().size(), 4u);
}

// Sayfanın gönderdiği yöntem adı satır sonu, sekme ve geçersiz bayt taşısa da günlükte sahte bir
// kayıt satırı açamaz: kayıt tek satır geçerli UTF-8 kalır.
TEST(KopruCekirdegi, YontemAdiGunlukteTekSatir) {
  test::GunlukYakala g;
  Yanitlar y;
  pencere::KopruCekirdegi c(yankilayan(), y.gonder());
  const std::string ad = "yanki\r\n2024-05-03\t14:07:09,123\tERROR\ttavro:\tsahte\xff\x1b[2K";
  c.ileti("1 " + ad + " {}");
  ASSERT_TRUE(y.bekle(1));
  EXPECT_FALSE(y.coz(0)[1].as_bool());
  ASSERT_EQ(g.satirlar().size(), 1u);
  const std::string& s = g.satirlar()[0];
  EXPECT_TRUE(ortak::utf8_gecerli(s));
  EXPECT_EQ(s.find_first_of("\r\t\x1b"), std::string::npos) << s;
  EXPECT_EQ(s.find('\n'), s.size() - 1) << s;
  EXPECT_TRUE(s.ends_with(" ERROR tavro: Köprü iletisi okunamadı: yanki\\r\\n2024-05-03\\t14:07:09,123\\tERROR\\ttavro:\\tsahte"
                          "\xEF\xBF\xBD\\x1b[2K argümanları geçerli bir JSON dizisi değil\n")) << s;
}

TEST(KopruCekirdegi, BinCagriSinirliIsParcacigi) {
  Yanitlar y;
  pencere::KopruCekirdegi c(yankilayan(), y.gonder());
  for (int i = 1; i <= 1000; ++i) c.ileti(std::to_string(i) + " yanki []");
  ASSERT_TRUE(y.bekle(1000));
  EXPECT_LE(c.havuz().tepe(), pencere::KOPRU_EN_COK);
  std::set<std::int64_t> kimlikler;
  for (std::size_t i = 0; i < 1000; ++i) kimlikler.insert(y.coz(i)[0].as_int64());
  EXPECT_EQ(kimlikler.size(), 1000u);
}

// "uzun" çağrılar bırakılana dek bekler, "kisa" hemen döner
struct Bekleten {
  std::latch birak{1};
  std::atomic<int> uzun_basladi{0};
  pencere::Kopru kopru() {
    return {{"uzun", "kisa"}, [this](std::string_view ad, const json::array&) -> json::value {
              if (ad == "uzun") {
                ++uzun_basladi;
                birak.wait();
              }
              return true;
            }};
  }
};

// Uzun süren çağrılar (diyalog, bulut aktarımı) havuzu doldursa da kısa çağrılar sırasını bekler
// ve sonunda hepsi yanıtlanır; uzunlar birbirini ya da kısaları beklemediğinden kilitlenme yok.
TEST(KopruCekirdegi, UzunCagrilarKilitlemez) {
  Yanitlar y;
  Bekleten b;
  auto& [birak, uzun_basladi] = b;
  pencere::KopruCekirdegi c(b.kopru(), y.gonder(), 2, 8);
  for (int i = 1; i <= 7; ++i) c.ileti(std::to_string(i) + " uzun []");
  for (int i = 8; i <= 50; ++i) c.ileti(std::to_string(i) + " kisa []");
  ASSERT_TRUE(y.bekle(43));  // yedi uzun çağrı beklerken boş kalan iş parçacığı kısaları bitirir
  // yedisi de kendi iş parçacığında başlar (yükte son başlayan kısalar bittikten sonra başlayabilir)
  for (int i = 0; i < 10000 && uzun_basladi < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(uzun_basladi, 7);
  for (int i = 51; i <= 60; ++i) c.ileti(std::to_string(i) + " uzun []");  // havuz artık dolu
  birak.count_down();
  ASSERT_TRUE(y.bekle(60));
  EXPECT_LE(c.havuz().tepe(), 8u);
}

// Sayfa bir anda sınırdan çok çağrı yaparsa sıradakiler bekler, fazlası beklemeden reddedilir;
// bellek sınırlı kalır ve iş parçacıkları boşalınca bekleyenlerin hepsi yanıtlanır.
TEST(KopruCekirdegi, SiraDoluncaHemenReddedilir) {
  test::GunlukYakala g;
  Yanitlar y;
  Bekleten b;
  auto& [birak, uzun_basladi] = b;
  pencere::KopruCekirdegi c(b.kopru(), y.gonder(), 1, 2);
  c.ileti("1 uzun []");
  c.ileti("2 uzun []");
  while (uzun_basladi < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::size_t N = pencere::KOPRU_BEKLEYEN_SINIRI;
  for (std::size_t i = 0; i < N + 100; ++i) c.ileti(std::to_string(100 + i) + " kisa []");
  // fazlası iş parçacıkları hâlâ meşgulken yanıtlandı
  ASSERT_TRUE(y.bekle(100));
  for (std::size_t i = 0; i < 100; ++i) {
    auto a = y.coz(i);
    EXPECT_GE(a[0].as_int64(), static_cast<std::int64_t>(100 + N));
    EXPECT_FALSE(a[1].as_bool());
    EXPECT_EQ(a[2], json::value(pencere::KOPRU_DOLU));
  }
  birak.count_down();
  ASSERT_TRUE(y.bekle(N + 102));
  std::size_t ok = 0;
  for (std::size_t i = 100; i < N + 102; ++i) ok += y.coz(i)[1].as_bool();
  EXPECT_EQ(ok, N + 2);
  EXPECT_EQ(g.ozet(), (std::vector<std::string>{"WARNING Köprü sırası dolu (" + std::to_string(N) +
                                                " çağrı bekliyor); yeni çağrılar reddediliyor"}));
  // sıra boşalınca yeni çağrılar yine koşar
  c.ileti("99999 kisa []");
  ASSERT_TRUE(y.bekle(N + 103));
  EXPECT_TRUE(y.coz(N + 102)[1].as_bool());
}

// Yeni iş parçacığı açılamayınca (sistem sınırı) çağrı beklemeden reddedilir ve başlamayan iş
// parçacığı sayılmaz: açılabildiği an çağrılar yine yanıtlanır.
TEST(KopruCekirdegi, IsParcacigiAcilamayincaCagriReddedilirSayilmaz) {
  test::GunlukYakala g;
  Yanitlar y;
  std::atomic<int> basarisiz{20};
  auto baslatici = [&](std::function<void()> f) {
    if (basarisiz.fetch_sub(1) > 0) throw std::system_error(EAGAIN, std::generic_category(), "iş parçacığı");
    std::thread(std::move(f)).detach();
  };
  pencere::KopruCekirdegi c(yankilayan(), y.gonder(), pencere::KOPRU_EN_AZ, pencere::KOPRU_EN_COK, baslatici);
  for (int i = 1; i <= 20; ++i) c.ileti(std::to_string(i) + " yanki []");
  ASSERT_TRUE(y.bekle(20));
  for (std::size_t i = 0; i < 20; ++i) {
    auto a = y.coz(i);
    EXPECT_FALSE(a[1].as_bool());
    EXPECT_TRUE(std::string(a[2].as_string()).starts_with("Köprü çağrısı başlatılamadı: ")) << a[2];
  }
  EXPECT_EQ(c.havuz().is_parcacigi(), 0u);
  c.ileti("21 yanki [1]");
  ASSERT_TRUE(y.bekle(21));
  auto a = y.coz(20);
  EXPECT_EQ(a[0].as_int64(), 21);
  EXPECT_TRUE(a[1].as_bool());
  EXPECT_EQ(g.ozet().size(), 20u);
  EXPECT_EQ(g.ozet()[0], "ERROR Köprü çağrısı başlatılamadı");
}

// Havuzda iş parçacığı varken yenisi açılamazsa iş sırada kalır ve koşar (çağırana geri dönmez);
// art arda başarısızlıklar günlüğe tek uyarı olarak yazılır.
TEST(IsHavuzu, YenisiAcilamazsaIsSiradaKalirUyariBirKez) {
  test::GunlukYakala g;
  std::atomic<bool> acilabilir{true};
  auto baslatici = [&](std::function<void()> f) {
    if (!acilabilir.exchange(false)) throw std::system_error(EAGAIN, std::generic_category(), "iş parçacığı");
    std::thread(std::move(f)).detach();
  };
  pencere::IsHavuzu h(0, 4, std::chrono::seconds(30), SIZE_MAX, baslatici);
  std::latch birak(1), hepsi(5);
  std::promise<void> ilk_basladi;
  std::atomic<int> biten{0};
  ASSERT_TRUE(h.ekle([&] {
    ilk_basladi.set_value();
    birak.wait();
    hepsi.count_down();
  }));
  ilk_basladi.get_future().wait();
  // tek iş parçacığı meşgul: her yeni iş yeni iş parçacığı ister, açılamaz, sırada bekler
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(h.ekle([&] {
      ++biten;
      hepsi.count_down();
    }));
  EXPECT_EQ(h.is_parcacigi(), 1u);
  birak.count_down();
  hepsi.wait();
  EXPECT_EQ(biten.load(), 4);
  ASSERT_EQ(g.ozet().size(), 1u);
  EXPECT_TRUE(g.ozet()[0].starts_with("WARNING Köprü havuzu yeni iş parçacığı başlatamadı (1 iş parçacığı sırayı yürütüyor): iş parçacığı")) << g.ozet()[0];
}

// Tek iş parçacıklı havuzda işini bitiren iş parçacığı uyumadan döner: sıradaki iş uyandırma
// olmadan alınır (dönme olmasa her iş bir uyandırma isterdi); hiçbir iş takılmaz; dönerken yıkılan
// havuzun iş parçacığı da takılmaz.
TEST(IsHavuzu, DonenIsParcacigiSiradakiIsiAlir) {
  std::promise<void> son;
  auto son_f = son.get_future();
  {
    pencere::IsHavuzu h(0, 1, std::chrono::seconds(30), SIZE_MAX, {}, std::chrono::seconds(60));
    auto donmeye_basladi = [&] {
      for (auto sinir = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < sinir;) {
        if (h.donen() == 1) return true;
        std::this_thread::yield();
      }
      return false;
    };
    for (int i = 0; i < 200; ++i) {
      // ilk işte iş parçacığı yeni açılır; sonrakilerde önceki işi bitirip dönmektedir
      if (i > 0) {
        ASSERT_TRUE(donmeye_basladi()) << i;
      }
      std::promise<void> s;
      auto f = s.get_future();
      ASSERT_TRUE(h.ekle([&s] { s.set_value(); }));
      ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << i;
    }
    EXPECT_EQ(h.tepe(), 1u);
    EXPECT_EQ(h.uyandirma(), 0u);
    // son iş bitince iş parçacığı dönmeye başlar; havuz o sırada yıkılır
    ASSERT_TRUE(h.ekle([&son] { son.set_value(); }));
    ASSERT_EQ(son_f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(donmeye_basladi());
  }
}

// Başka çağrı sürmezken gelen çağrının yanıtını iletiyi getiren iş parçacığı kendisi gönderir
// (ana döngüye ikinci bir uyandırma gerekmez); çağrılar üst üste binince bekleme yok.
TEST(KopruCekirdegi, TekCagrininYanitiniIletiyiGetirenGonderir) {
  Yanitlar y;
  Bekleten b;
  pencere::KopruCekirdegi c(b.kopru(), y.gonder(), pencere::KOPRU_EN_AZ, pencere::KOPRU_EN_COK, {}, std::chrono::seconds(600));
  for (int i = 1; i <= 3; ++i) {
    c.ileti(std::to_string(i) + " kisa []");
    std::lock_guard<std::mutex> g(y.m);
    ASSERT_EQ(y.liste.size(), static_cast<std::size_t>(i));
    EXPECT_EQ(y.gonderen.back(), std::this_thread::get_id());
  }
  // bir çağrı sürerken gelen ikincisi beklenmez (bekleseydi test takılırdı); yanıtı iş parçacığı gönderir
  std::thread::id uzunu_getiren;
  std::thread t([&] {
    uzunu_getiren = std::this_thread::get_id();
    c.ileti("4 uzun []");
  });
  while (b.uzun_basladi == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  c.ileti("5 kisa []");
  ASSERT_TRUE(y.bekle(4));
  {
    std::lock_guard<std::mutex> g(y.m);
    EXPECT_NE(y.gonderen.back(), std::this_thread::get_id());
  }
  EXPECT_EQ(y.coz(3)[0].as_int64(), 5);
  b.birak.count_down();
  t.join();
  ASSERT_TRUE(y.bekle(5));
  EXPECT_EQ(y.coz(4)[0].as_int64(), 4);
  std::lock_guard<std::mutex> g(y.m);
  EXPECT_EQ(y.gonderen.back(), uzunu_getiren);
}

// Bekleme süresi dolunca ileti döner; yanıt geç de gelse bir kez gönderilir. Süre, yanıtın geldiği
// ana denk gelse de (iki taraf aynı anda) hiçbir yanıt kaybolmaz ya da iki kez gitmez.
TEST(KopruCekirdegi, BeklemeBitinceYanitBirKezGider) {
  {
    Yanitlar y;
    Bekleten b;
    pencere::KopruCekirdegi c(b.kopru(), y.gonder(), pencere::KOPRU_EN_AZ, pencere::KOPRU_EN_COK, {}, std::chrono::milliseconds(1));
    c.ileti("1 uzun []");
    {
      std::lock_guard<std::mutex> g(y.m);
      EXPECT_TRUE(y.liste.empty());
    }
    b.birak.count_down();
    ASSERT_TRUE(y.bekle(1));
    std::lock_guard<std::mutex> g(y.m);
    EXPECT_NE(y.gonderen[0], std::this_thread::get_id());
  }
  // sayfa gibi: her çağrı yanıtlanınca sıradaki; çağrının süresi beklemeyle yarışır
  Yanitlar y;
  std::atomic<unsigned> n{0};
  pencere::Kopru k{{"oyala"}, [&](std::string_view, const json::array&) -> json::value {
                     for (unsigned i = 0, s = n++ % 64; i < s * 50; ++i) std::this_thread::yield();
                     return true;
                   }};
  pencere::KopruCekirdegi c(std::move(k), y.gonder(), pencere::KOPRU_EN_AZ, pencere::KOPRU_EN_COK, {}, std::chrono::microseconds(20));
  const std::size_t N = 3000;
  for (std::size_t i = 1; i <= N; ++i) {
    c.ileti(std::to_string(i) + " oyala []");
    ASSERT_TRUE(y.bekle(i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // geç gelen fazladan bir yanıt görünsün
  std::lock_guard<std::mutex> g(y.m);
  ASSERT_EQ(y.liste.size(), N);
  for (std::size_t i = 0; i < N; ++i)
    EXPECT_TRUE(y.liste[i].starts_with("window.__kopruYanit([" + std::to_string(i + 1) + ", true")) << y.liste[i];
}

TEST(KopruBetigi, YontemlerVeIletiBicimi) {
  std::string b = pencere::kopru_betigi({"veri_yukle", "veri_yaz"});
  EXPECT_NE(b.find(R"(["veri_yukle","veri_yaz"].forEach)"), std::string::npos);
  EXPECT_NE(b.find(R"(id + " " + ad + " " + JSON.stringify(args))"), std::string::npos);
  EXPECT_EQ(pencere::yanit_betigi("7", true, json::object{{"ok", true}}), R"(window.__kopruYanit([7, true, {"ok": true}]))");
}

}  // namespace
