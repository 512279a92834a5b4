// Açık dosya sınırı 1024 olan bir süreçte LAN sunucusu: bir makinenin binlerce boşta bağlantısı
// başka cihazları ve programın kendi kayıtlarını engellemez, tanımlayıcı bitince kabul döngüsü
// işlemciyi boşa döndürmez.
#include <gtest/gtest.h>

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

bool hizmet(unsigned short port, const std::string& kaynak) {
  try {
    return test::istek(port, "GET", "/api/kullanicilar", "", {}, kaynak).kod == 200;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(LanTanimlayici, BostaBaglantilarVeTukenenTanimlayicilar) {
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
  ASSERT_TRUE(test::olana_dek([&] { return bir.kapatilan() > 900; }));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(hizmet(port, "127.0.0.2"));
  std::printf("başka cihaz %.1f ms içinde yanıt aldı\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  s.girdi("yaz");
  EXPECT_EQ(s.satir(), R"({"ok": true})");
  double c0 = cpu(s);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(cpu(s) - c0, 0.1) << "bağlantılar tutulurken";

  // tanımlayıcılar biterse kabul kısa aralarla denenir
  s.girdi("doldur");
  auto dolu = s.satir();
  ASSERT_TRUE(dolu && dolu->starts_with("dolu ")) << *dolu;
  test::BostaSoketler bekleyen;
  bekleyen.ac(port, "127.0.0.3", 5);
  c0 = cpu(s);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(cpu(s) - c0, 0.1) << "tanımlayıcı yokken";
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

}  // namespace
