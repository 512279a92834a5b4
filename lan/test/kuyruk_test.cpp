// Diskteki işlem kuyruğu: kabul edilen işlem yeniden başlatmadan sonra masaüstüne bir kez ulaşır,
// tekrarlanan kimlik akıbetiyle yanıtlanır.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "lan/lan.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "yardimci.hpp"
#ifndef _WIN32
#include "kucuk_disk.hpp"
#endif

namespace {

namespace json = boost::json;
using S = lan::IslemSonucu;

// Masaüstü sayfasının yaptığı: alır, kimliği görülmemişse uygular, uygulananların en yeni 500'ünü
// durumda yayımlar ("lanIslenen") ve durumu iter
struct Masaustu {
  std::map<std::string, int> uygulanan;  // kimlik → kaç kez
  json::array islenen;
  int al(lan::LanSunucu& s) {
    int n = 0;
    for (;;) {
      auto q = s.kuyruk_al();
      if (q.empty()) break;
      for (auto& k : q) {
        std::string id(k.at("kimlik").as_string());
        bool var = false;
        for (auto& x : islenen) var = var || x.at("id").as_string() == id;
        if (var) continue;
        ++uygulanan[id];
        ++n;
        islenen.push_back(json::object{{"id", id}, {"sonuc", id.starts_with("ret-") ? "is-yok" : "ok"}});
      }
      if (islenen.size() > 500) islenen.erase(islenen.begin(), islenen.end() - 500);
      s.sonuclari_isle(islenen);
    }
    return n;
  }
  std::string durum() const { return ortak::json_metni(json::object{{"isler", json::array{}}, {"lanIslenen", islenen}}); }
};

json::value kul(const char* id) { return json::object{{"id", id}, {"name", std::string("K-") + id}}; }
const json::value ARGS = json::parse(R"(["is-7", "produce", 1])");

TEST(DiskKuyrugu, YenidenBaslatmadaBekleyenVeSonucuGorulmeyenYenidenGelir) {
  test::GeciciKlasor k;
  auto dosya = k / "veri" / lan::KUYRUK_DOSYASI;
  ortak::klasor_olustur(k / "veri");
  {
    lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
    for (const char* id : {"bekleyen-1", "alinan-01", "islenen-1", "ret-islem-1"}) ASSERT_EQ(s.islem(kul("u1"), "action", ARGS, std::string(id)), S::kabul);
    EXPECT_EQ(s.islem(kul("u1"), "action", ARGS), S::kabul);  // kimliksiz eş: sunucu kimlik verir
    auto q = s.kuyruk_al();
    ASSERT_EQ(q.size(), 5u);
    // ilk dördü masaüstünde; ikisinin sonucu kayıtlı durumda, biri alındı ama kaydedilmeden program öldü
    json::array islenen{json::object{{"id", "islenen-1"}, {"sonuc", "ok"}}, json::object{{"id", "ret-islem-1"}, {"sonuc", "is-yok"}}};
    s.sonuclari_isle(islenen);
    lan::IslemAkibeti a;
    for (auto [id, durum, hata] : {std::tuple{"bekleyen-1", "alindi", ""}, {"islenen-1", "islendi", ""}, {"ret-islem-1", "ret", "is-yok"}}) {
      EXPECT_EQ(s.islem(kul("u1"), "action", ARGS, std::string(id), &a), S::tekrar);
      EXPECT_EQ(a.durum, durum) << id;
      EXPECT_EQ(a.hata, hata) << id;
    }
    EXPECT_EQ(s.islem(kul("u1"), "action", ARGS, std::string("yeni-bekleyen-1")), S::kabul);
  }
#ifndef _WIN32  // Windows'ta izin bitleri yok
  EXPECT_EQ(std::filesystem::status(dosya).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // yarım kalmış son satır (güç kesintisi) okunmaz, öncekiler kalır
  { std::ofstream(dosya, std::ios::app) << R"({"o":"i","u":"\"u1\"","k":"yarim-ka)"; }
  lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
  auto q = s.kuyruk_al();
  std::vector<std::string> ids;
  for (auto& r : q) ids.emplace_back(r.at("kimlik").as_string());
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], "bekleyen-1");
  EXPECT_EQ(ids[1], "alinan-01");
  EXPECT_TRUE(ids[2].starts_with("s-"));
  EXPECT_EQ(ids[3], "yeni-bekleyen-1");
  EXPECT_EQ(q[0].at("kullanici"), "K-u1");
  lan::IslemAkibeti a;
  EXPECT_EQ(s.islem(kul("u1"), "action", ARGS, std::string("islenen-1"), &a), S::tekrar);
  EXPECT_EQ(a.durum, "islendi");
  EXPECT_EQ(s.islem(kul("u1"), "action", ARGS, std::string("yarim-kayit"), &a), S::kabul);
}

// Yanıtı kaybolan işlem, arada 5000 işlem, programın yeniden başlaması ve 24 saat: tekrarı bir kez uygulanır
// (masaüstünün kendi listesi yalnız en yeni 500 kimliği tutar)
TEST(DiskKuyrugu, YanitiKaybolanIslem5000IslemVe24SaatSonraBirKez) {
  test::SabitSaat saat(ortak::Zaman(std::chrono::seconds(1700000000)));
  test::GeciciKlasor k;
  ortak::klasor_olustur(k / "veri");
  auto dosya = k / "veri" / lan::KUYRUK_DOSYASI;
  Masaustu m;
  const std::string kayip = "kayip-yanit-0001";
  std::string durum;
  {
    lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
    ASSERT_EQ(s.islem(kul("u1"), "action", ARGS, kayip), S::kabul);  // yanıt telefona ulaşmadı
    m.al(s);
    for (int i = 0; i < 5000; ++i) {
      const char* u = i % 3 == 0 ? "u1" : i % 3 == 1 ? "u2" : "u3";
      ASSERT_EQ(s.islem(kul(u), "action", ARGS, "ara-" + std::to_string(100000 + i)), S::kabul) << i;
      if (i % 97 == 0) m.al(s);
      test::SabitSaat::ilerlet(1);
    }
    m.al(s);
    durum = m.durum();
  }
  test::SabitSaat::ilerlet(lan::ISLEM_YENIDEN_UFKU - 5000);
  lan::LanSunucu s("/yok", durum, std::nullopt, dosya);
  lan::IslemAkibeti a;
  EXPECT_EQ(s.islem(kul("u1"), "action", ARGS, kayip, &a), S::tekrar);
  EXPECT_EQ(a.durum, "islendi");
  EXPECT_EQ(m.al(s), 0);
  EXPECT_EQ(m.uygulanan.size(), 5001u);
  for (auto& [id, n] : m.uygulanan) ASSERT_EQ(n, 1) << id;
}

// Sonuç satırları diske sonuç gelince yazılır, bir sonraki kabulü beklemez: 600 işlemlik bir
// yığın (telefonlar kapsama alanına dönünce) alınıp uygulandıktan sonra yeni kabul gelmeden program
// ölürse, yeniden başlatmada masaüstünün en yeni 500'lük listesinin dışında kalanlar yeniden
// verilmez. Ölüm anının diski: günce dosyasının o anki kopyası.
TEST(DiskKuyrugu, SonucSatirlariKabulBeklemedenDiskte) {
  test::GeciciKlasor k;
  ortak::klasor_olustur(k / "veri");
  ortak::klasor_olustur(k / "kopya");
  auto dosya = k / "veri" / lan::KUYRUK_DOSYASI, kopya = k / "kopya" / lan::KUYRUK_DOSYASI;
  Masaustu m;
  {
    lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
    // on iki telefonun her biri 50 işlem (kullanıcı payının altında)
    for (int i = 0; i < 600; ++i) {
      std::string u = "u" + std::to_string(i % 12);
      ASSERT_EQ(s.islem(kul(u.c_str()), "action", ARGS, "yigin-" + std::to_string(100000 + i)), S::kabul);
    }
    ASSERT_EQ(m.al(s), 600);
    std::filesystem::copy_file(dosya, kopya);
  }
  lan::LanSunucu s("/yok", m.durum(), std::nullopt, kopya);
  EXPECT_EQ(m.al(s), 0);
  EXPECT_EQ(m.uygulanan.size(), 600u);
  for (auto& [id, n] : m.uygulanan) ASSERT_EQ(n, 1) << id;
}

// Aynı anda gelen kabuller: hepsi diskte, her biri bir kez
TEST(DiskKuyrugu, EszamanliKabullerDiskteBirKez) {
  test::GeciciKlasor k;
  ortak::klasor_olustur(k / "veri");
  auto dosya = k / "veri" / lan::KUYRUK_DOSYASI;
  constexpr int IP = 8, N = 60;
  {
    lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
    std::vector<std::thread> t;
    for (int i = 0; i < IP; ++i)
      t.emplace_back([&, i] {
        std::string u = "u" + std::to_string(i);
        for (int j = 0; j < N; ++j) ASSERT_EQ(s.islem(kul(u.c_str()), "action", ARGS, "e-" + std::to_string(i) + "-" + std::to_string(10000 + j)), S::kabul);
      });
    for (auto& x : t) x.join();
  }
  lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
  Masaustu m;
  EXPECT_EQ(m.al(s), IP * N);
}

#ifndef _WIN32
// Dolu disk: kabul diske yazılamazsa telefon 200 almaz (503 "disk"); yer açılınca aynı kimliğin
// tekrarı yazılır ve yeniden başlatmadan sonra kayıt bir kez gelir. Root gerekir (küçük tmpfs).
TEST(DiskKuyrugu, DoluDiskteOnaylanmazYerAcilincaBirKez) {
  test::KucukDisk disk(256 * 1024);
  if (!disk.neden().empty()) GTEST_SKIP() << disk.neden();
  auto dosya = disk / lan::KUYRUK_DOSYASI;
  json::value buyuk = json::array{"is-7", "assign", std::string(15000, 'x')};
  {
    lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
    ASSERT_EQ(s.islem(kul("u1"), "action", ARGS, std::string("ilk-islem-1")), S::kabul);
    auto dolgu = disk.doldur();
    EXPECT_EQ(s.islem(kul("u1"), "action", buyuk, std::string("dolu-disk-1")), S::disk);
    std::filesystem::remove(dolgu);
    lan::IslemAkibeti a;
    EXPECT_EQ(s.islem(kul("u1"), "action", buyuk, std::string("dolu-disk-1"), &a), S::tekrar);
    EXPECT_EQ(a.durum, "bekliyor");
  }
  lan::LanSunucu s("/yok", std::nullopt, std::nullopt, dosya);
  Masaustu m;
  EXPECT_EQ(m.al(s), 2);
  EXPECT_EQ(m.uygulanan["dolu-disk-1"], 1);
}
#endif

}  // namespace
