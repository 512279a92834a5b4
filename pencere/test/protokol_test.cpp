// Tarayıcının hata ayıklama protokolü: NUL ile biten iletiler nasıl bölünürse bölünsün yanıtlar
// sahibine, olaylar sırasıyla gelir; hata ve kapanan kanal bekleyeni takılı bırakmaz.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "../tarayici/protokol.hpp"
#include "ortak/json.hpp"

namespace {

namespace json = boost::json;
using pencere::Protokol;
using pencere::ProtokolHatasi;

// Sahte tarayıcı: yazılan komutları toplar, olayları kaydeder
struct Sahte {
  std::mutex m;
  std::condition_variable cv;
  std::deque<json::object> komutlar;
  std::size_t yazilan = 0;
  std::vector<std::string> olaylar;
  bool yazilir = true;
  Protokol p{[this](std::string_view b) {
               std::lock_guard<std::mutex> g(m);
               if (!yazilir) return false;
               EXPECT_EQ(b.find('\0'), b.size() - 1);
               komutlar.push_back(ortak::json_coz(b.substr(0, b.size() - 1)).as_object());
               ++yazilan;
               cv.notify_all();
               return true;
             },
             [this](const std::string& y, const json::object& p, const std::string& o) {
               std::lock_guard<std::mutex> g(m);
               olaylar.push_back(y + " " + ortak::json_metni(p) + " " + o);
             }};
  json::object al() {
    std::unique_lock<std::mutex> k(m);
    cv.wait(k, [&] { return !komutlar.empty(); });
    auto o = std::move(komutlar.front());
    komutlar.pop_front();
    return o;
  }
};

// Aynı bayt akışı her bölünüşte aynı yanıtları ve olayları verir (UTF-8 karakterinin ortasından da)
TEST(Protokol, BolunenIletilerSahibineGider) {
  for (std::size_t parca : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(100000)}) {
    Sahte s;
    std::thread t([&] {
      auto a = s.al(), b = s.al();
      EXPECT_EQ(a.at("method"), "Runtime.evaluate");
      EXPECT_EQ(a.at("sessionId"), "S1");
      EXPECT_EQ(a.at("params").at("expression"), "1+1");
      EXPECT_FALSE(b.contains("sessionId"));
      std::string akis = R"({"method":"Page.lifecycleEvent","params":{"name":"load"},"sessionId":"S1"})" + std::string(1, '\0') +
                         R"({"id":)" + std::to_string(b.at("id").as_int64()) + R"(,"result":{"ad":"Şükrü"}})" + std::string(1, '\0') +
                         R"({"id":)" + std::to_string(a.at("id").as_int64()) + R"(,"result":{"n":2}})" + std::string(1, '\0') +
                         R"({"method":"Target.targetDestroyed","params":{"targetId":"T"}})" + std::string(1, '\0');
      for (std::size_t i = 0; i < akis.size(); i += parca) s.p.veri(std::string_view(akis).substr(i, parca));
    });
    auto fa = std::async(std::launch::async, [&] { return s.p.komut("Runtime.evaluate", {{"expression", "1+1"}}, "S1"); });
    // ikinci komut birinciden sonra yazılsın
    {
      std::unique_lock<std::mutex> k(s.m);
      s.cv.wait(k, [&] { return s.yazilan > 0; });
    }
    auto b = s.p.komut("Target.getTargets");
    EXPECT_EQ(b.at("ad"), "Şükrü") << parca;
    EXPECT_EQ(fa.get().at("n"), 2) << parca;
    t.join();
    EXPECT_EQ(s.olaylar, (std::vector<std::string>{R"(Page.lifecycleEvent {"name": "load"} S1)", R"(Target.targetDestroyed {"targetId": "T"} )"}));
  }
}

// Tarayıcının hatası, okunamayan ileti, yazılamayan ve kapanan kanal: bekleyen ve yeni komutlar hata alır
TEST(Protokol, HataVeKapananKanal) {
  Sahte s;
  std::thread t([&] {
    auto a = s.al();
    s.p.veri(std::string_view("çöp\0", 6));
    s.p.veri(R"({"id":)" + std::to_string(a.at("id").as_int64()) + R"(,"error":{"code":-32000,"message":"Cannot find context"}})" + std::string(1, '\0'));
  });
  try {
    s.p.komut("Runtime.evaluate", {}, "S");
    ADD_FAILURE() << "hata fırlatılmadı";
  } catch (const ProtokolHatasi& e) {
    // hatayı veren iş parçacığı sözü bırakmış olsun: hatanın son sahibi bu iş parçacığıdır (sayacı
    // libstdc++'ta TSan'ın görmediği atomiklerle; yoksa yüklü makinede yanlış yarış raporu)
    t.join();
    EXPECT_STREQ(e.what(), "Cannot find context");
  }
  if (t.joinable()) t.join();
  // yanıtı beklenmeyen komutun yanıtı atılır
  s.p.gonder("Page.bringToFront", {}, "S");
  s.p.veri(R"({"id":)" + std::to_string(s.al().at("id").as_int64()) + R"(,"result":{}})" + std::string(1, '\0'));
  {
    std::lock_guard<std::mutex> g(s.m);
    s.yazilir = false;
  }
  EXPECT_THROW(s.p.komut("Browser.close"), ProtokolHatasi);
  {
    std::lock_guard<std::mutex> g(s.m);
    s.yazilir = true;
  }
  auto bekleyen = std::async(std::launch::async, [&] { return s.p.komut("Runtime.evaluate"); });
  s.al();
  s.p.kapandi();
  EXPECT_THROW(bekleyen.get(), ProtokolHatasi);
  EXPECT_THROW(s.p.komut("Runtime.evaluate"), ProtokolHatasi);
  EXPECT_THROW(s.p.gonder("Runtime.evaluate"), ProtokolHatasi);
  EXPECT_TRUE(s.p.kapali());
  // yanıtlanmayan komut süresi dolunca hata alır
  Sahte s2;
  EXPECT_THROW(s2.p.komut("Runtime.evaluate", {}, {}, std::chrono::milliseconds(50)), ProtokolHatasi);
}

// Birçok iş parçacığından eşzamanlı komutlar: her biri kendi yanıtını alır
TEST(Protokol, EszamanliKomutlar) {
  Sahte s;
  constexpr int N = 8, K = 200;
  std::thread yanitlayan([&] {
    for (int i = 0; i < N * K; ++i) {
      auto a = s.al();
      s.p.veri(R"({"id":)" + std::to_string(a.at("id").as_int64()) + R"(,"result":{"x":)" +
               ortak::json_metni(a.at("params").at("x")) + "}}" + std::string(1, '\0'));
    }
  });
  std::vector<std::thread> v;
  std::atomic<int> dogru{0};
  for (int t = 0; t < N; ++t)
    v.emplace_back([&, t] {
      for (int i = 0; i < K; ++i)
        if (s.p.komut("Runtime.evaluate", {{"x", t * K + i}}).at("x") == t * K + i) ++dogru;
    });
  for (auto& x : v) x.join();
  yanitlayan.join();
  EXPECT_EQ(dogru, N * K);
}

// Köprü yanıtlarının değerlendirmesi: ifade iletinin metnine kaçışlarıyla yazılır (NUL iletiyi bölmez),
// yanıtı çözümlenmeden atılır; aynı parçadaki beklenen yanıt, kimliği hangi biçimde yazılırsa yazılsın, sahibine
TEST(Protokol, IfadeGonderilirYanitiAtilir) {
  const std::vector<std::string> ifadeler = {"window.__kopruYanit([1, true, {\"ad\": \"Şükrü'nün işleri\"}])",
                                             std::string("a\0b\"c\\d\n\u2028e", 12), ""};
  for (const auto& ifade : ifadeler) {
    for (bool bosluklu : {false, true}) {
      Sahte s;
      s.p.ifade_gonder(ifade, "S1");
      auto a = s.al();
      EXPECT_EQ(a.at("method"), "Runtime.evaluate");
      EXPECT_EQ(a.at("sessionId"), "S1");
      EXPECT_EQ(a.at("params").at("expression").as_string(), ifade);
      auto bekleyen = std::async(std::launch::async, [&] { return s.p.komut("Runtime.evaluate", {{"expression", "1"}}, "S1"); });
      auto b = s.al();
      std::string akis = R"({"id":)" + std::to_string(a.at("id").as_int64()) + R"(,"result":{"result":{"type":"undefined"}},"sessionId":"S1"})" +
                         std::string(1, '\0') +
                         (bosluklu ? R"({ "id" : )" + std::to_string(b.at("id").as_int64()) + R"(, "result": {"n": 1}})"
                                   : R"({"result":{"n":1},"id":)" + std::to_string(b.at("id").as_int64()) + "}") +
                         std::string(1, '\0');
      s.p.veri(akis);
      EXPECT_EQ(bekleyen.get().at("n"), 1);
      EXPECT_TRUE(s.olaylar.empty());
    }
  }
}

}  // namespace
