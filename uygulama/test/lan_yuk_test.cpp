// Açık dosya sınırı 1024 olan bir süreçte LAN sunucusu: bir makinenin binlerce boşta bağlantısı
// başka cihazları ve programın kendi kayıtlarını engellemez, tanımlayıcı bitince kabul döngüsü
// işlemciyi boşa döndürmez.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "../../lan/test/lan_yardimci.hpp"
#include "ag.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

double cpu(test::Surec& s) {
  s.girdi("cpu");
  auto l = s.satir();
  if (!l || !l->starts_with("cpu ")) throw std::runtime_error("cpu okunamadı");
  return std::stod(l->substr(4));
}

// Boşta mı: sürecin işlemci payı (işlemci süresi / geçen süre) %5'in altına iner mi. Pay en az
// 0,3 sn'lik bir süre üzerinden ölçülür, en geç 2 sn'de karar verilir; boşa dönen bir döngü payı
// hep yüksek tutar, boştaki süreç ilk ölçümde geçer.
bool bosta(test::Surec& s, const char* ne) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu(s);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double gecen = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double pay = (cpu(s) - c0) / gecen;
    if (gecen >= 0.3 && pay < 0.05) return true;
    if (gecen >= 2) {
      std::printf("%s: işlemci payı %.0f%% (%.1f sn)\n", ne, pay * 100, gecen);
      return false;
    }
  }
}

bool hizmet(unsigned short port, const std::string& kaynak) {
  try {
    return test::istek(port, "GET", "/api/kullanicilar", "", {}, kaynak).kod == 200;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(LanTanimlayici, BostaBaglantilarVeTukenenTanimlayicilar) {
  // sınama süreci 1100 soket açar: oturum açan kullanıcının 1024'lük yumuşak sınırı program gibi yükseltilir
  ortak::tanimlayici_sinirini_yukselt();
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<head>");
  test::Surec s({"prlimit", "--nofile=1024:1024", std::string(TAVRO_TEST_DIZINI) + "/lan_sureci"},
                {{"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", (k / "arayuz").string()}}, -1, true);
  auto ilk = s.satir();
  ASSERT_TRUE(ilk && ilk->starts_with("port ")) << s.cikti();
  auto port = static_cast<unsigned short>(std::stoi(ilk->substr(5)));

  // bir makineden 1100 boşta bağlantı
  test::BostaSoketler bir;
  bir.ac(port, "127.0.0.1", 1100);
  // yeni açılan ve bir şey göndermemiş bağlantılar kovulunca baş süresince beklenir: kapanışlar o süreyi bulabilir
  ASSERT_TRUE(test::olana_dek([&] { return bir.kapatilan() > 900; }, std::chrono::seconds(60)));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(hizmet(port, "127.0.0.2"));
  std::printf("başka cihaz %.1f ms içinde yanıt aldı\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  s.girdi("yaz");
  EXPECT_EQ(s.satir(), R"({"ok": true})");
  EXPECT_TRUE(bosta(s, "bağlantılar tutulurken"));

  // tanımlayıcılar biterse kabul kısa aralarla denenir
  s.girdi("doldur");
  auto dolu = s.satir();
  ASSERT_TRUE(dolu && dolu->starts_with("dolu ")) << *dolu;
  test::BostaSoketler bekleyen;
  bekleyen.ac(port, "127.0.0.3", 5);
  EXPECT_TRUE(bosta(s, "tanımlayıcı yokken"));
  s.girdi("bosalt");
  EXPECT_EQ(s.satir(), "bos");
  EXPECT_TRUE(test::olana_dek([&] { return hizmet(port, "127.0.0.3"); }));

  // bağlantılar kapanınca o makine de yeniden hizmet alır
  bir.liste.clear();
  EXPECT_TRUE(test::olana_dek([&] { return hizmet(port, "127.0.0.1"); }));
  s.girdi("yaz");
  EXPECT_EQ(s.satir(), R"({"ok": true})");
  s.girdi("son");
  EXPECT_EQ(s.bekle(), 0);
}

// 5 telefon × 100 dokunuş, masaüstü programı akışın ortasında iki kez SIGKILL ile öldürülüp yeniden
// başlatılır: telefona onaylanan her dokunuş diskteki durumda tam bir kez var. Telefonlar sonucu
// bilinmeyen dokunuşu aynı kimlikle yeniden gönderir, sunucu yeniden başlayınca yeniden girer.
TEST(LanSureci, OnaylananDokunuslarOldurmeyeRagmenDiskteBirKez) {
  namespace json = boost::json;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<head>");
  std::map<std::string, std::string> ortam{{"TAVRO_VERI", (k / "veri").string()}, {"TAVRO_ARAYUZ", (k / "arayuz").string()}};
  constexpr int TELEFON = 5, DOKUNUS = 100;
  std::mutex m;
  std::optional<test::Surec> s;
  std::atomic<int> port{0}, surum{0};
  auto baslat = [&] {
    std::lock_guard<std::mutex> g(m);
    s.emplace(std::vector<std::string>{std::string(TAVRO_TEST_DIZINI) + "/lan_sureci"}, ortam, -1, true);
    auto ilk = s->satir();
    ASSERT_TRUE(ilk && ilk->starts_with("port ")) << s->cikti();
    s->girdi("kullanicilar " + std::to_string(TELEFON));
    ASSERT_TRUE(s->satir());
    port = std::stoi(ilk->substr(5));
    ++surum;
  };
  baslat();
  std::atomic<int> onaylanan{0};
  std::vector<std::set<std::string>> onay(TELEFON);
  std::vector<std::thread> t;
  for (int p = 0; p < TELEFON; ++p)
    t.emplace_back([&, p] {
      std::string jeton;
      int jeton_surumu = -1;
      for (int i = 0; i < DOKUNUS; ++i) {
        std::string id = "tel" + std::to_string(p) + "-dokunus-" + std::to_string(1000 + i);
        std::string govde = R"({"ad": "action", "args": ["is-1", "produce", 1], "kimlik": ")" + id + "\"}";
        for (;;) {
          try {
            auto pt = static_cast<unsigned short>(port.load());
            if (jeton_surumu != surum) {
              auto g = test::istek(pt, "POST", "/api/giris", R"({"id": "u)" + std::to_string(p) + R"(", "pin": "1234"})");
              if (g.kod != 200) throw std::runtime_error("giriş");
              jeton = std::string(json::parse(g.govde).at("token").as_string());
              jeton_surumu = surum;
            }
            auto y = test::istek(pt, "POST", "/api/islem", govde, {"Authorization: Bearer " + jeton});
            if (y.kod == 200) break;
            if (y.kod == 401) jeton_surumu = -1;
          } catch (const std::exception&) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        onay[p].insert(id);
        ++onaylanan;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // dokunuşlar arası
      }
    });
  // masaüstü kuyruğu sık sık alır; onaylananlar 150 ve 320'yi geçince program öldürülür (son 40'ı
  // kuyrukta beklerken)
  for (int olum : {150, 320, TELEFON * DOKUNUS + 1}) {
    while (onaylanan < olum - 40 && onaylanan < TELEFON * DOKUNUS) {
      std::lock_guard<std::mutex> g(m);
      s->girdi("masaustu");
      ASSERT_TRUE(s->satir());
    }
    if (olum > TELEFON * DOKUNUS) break;
    while (onaylanan < olum) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("öldürülüyor: %d onaylı\n", onaylanan.load());
    {
      std::lock_guard<std::mutex> g(m);
      s->sinyal(SIGKILL);
      s->bekle();
    }
    baslat();
  }
  for (auto& x : t) x.join();
  s->girdi("masaustu");
  ASSERT_TRUE(s->satir());
  s->girdi("olaylar");
  auto l = s->satir();
  ASSERT_TRUE(l);
  std::map<std::string, int> sayi;
  auto olaylar = json::parse(*l);
  for (auto& v : olaylar.as_array()) ++sayi[std::string(v.as_string())];
  std::size_t onayli = 0;
  for (auto& o : onay)
    for (auto& id : o) {
      EXPECT_EQ(sayi[id], 1) << id;
      ++onayli;
    }
  EXPECT_EQ(onayli, static_cast<std::size_t>(TELEFON * DOKUNUS));
  for (auto& [id, n] : sayi) EXPECT_EQ(n, 1) << id;
  s->girdi("son");
  EXPECT_EQ(s->bekle(), 0);
}

}  // namespace
