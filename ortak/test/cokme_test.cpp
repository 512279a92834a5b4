#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "ortak/surec.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

const std::string COCUK = std::string(TAVRO_TEST_DIZINI) + (ortak::SISTEM == ortak::Sistem::windows ? "/cokme_cocugu.exe" : "/cokme_cocugu");

int cocuk(const fs::path& k, const char* tur) {
  return ortak::calistir({COCUK, ortak::yol_metni(k), tur}, std::chrono::seconds(120)).durum;
}

std::size_t say(const std::string& metin, std::string_view aranan) {
  std::size_t n = 0;
  for (std::size_t i = 0; (i = metin.find(aranan, i)) != std::string::npos; i += aranan.size()) ++n;
  return n;
}

// Çocuğun çöktüğü işlevin modül içi konumu izde "cokme_cocugu+0xKONUM" olarak, nm'nin verdiği
// işlev aralığında (addr2line aynı konumu çözer)
bool iz_islevde(const std::string& iz, const std::string& islev) {
  if (ortak::SISTEM == ortak::Sistem::windows) return true;  // Wine'da nm yok
  test::Surec nm({"nm", "-S", "--defined-only", COCUK});
  nm.bekle();
  std::smatch m;
  std::regex sembol("([0-9a-f]+) ([0-9a-f]+) [Tt] " + islev + "\n");
  std::string cikti = nm.cikti();
  if (!std::regex_search(cikti, m, sembol)) return false;
  unsigned long bas = std::stoul(m[1].str(), nullptr, 16), boy = std::stoul(m[2].str(), nullptr, 16);
  std::regex satir("/cokme_cocugu\\+0x([0-9a-f]+)\n");
  for (auto it = std::sregex_iterator(iz.begin(), iz.end(), satir); it != std::sregex_iterator(); ++it) {
    // hatanın kendi adresi ya da dönüş adresi (dönmeyen çağrıda işlevin bir sonrasına düşer)
    unsigned long k = std::stoul((*it)[1].str(), nullptr, 16);
    if ((k >= bas && k < bas + boy) || (k - 1 >= bas && k - 1 < bas + boy)) return true;
  }
  return false;
}

// Her ölümcül sinyal günlüğe tek kayıt bırakır (sinyal, süreç, geri izin adresleri ve modül içi
// konumları); süreç sinyalle biter. Sonraki başlangıç önceki çalışmanın çöktüğünü kaydı anarak yazar;
// olağan kapanış iz bırakmaz.
TEST(Cokme, HerSinyalKayitBirakirSonrakiBaslangicAnar) {
  struct D { const char* tur; int durum; const char* ad; const char* islev; };
#if defined(_WIN32)
  // Windows: yakalanmamış istisna (çıkış durumu istisnanın kodu) ve abort; yanında küçük döküm
  const std::vector<D> durumlar = {
      {"segv", static_cast<int>(0xC0000005), "EXCEPTION_ACCESS_VIOLATION", ""},
      {"fpe", static_cast<int>(0xC0000094), "EXCEPTION_INT_DIVIDE_BY_ZERO", ""},
      {"ill", static_cast<int>(0xC000001D), "EXCEPTION_ILLEGAL_INSTRUCTION", ""},
      {"abort", 3, "SIGABRT", ""},
  };
#else
  const std::vector<D> durumlar = {
      {"segv", 128 + SIGSEGV, "SIGSEGV", "cokme_segv"}, {"bus", 128 + SIGBUS, "SIGBUS", "cokme_bus"},
      {"fpe", 128 + SIGFPE, "SIGFPE", "cokme_fpe"},     {"ill", 128 + SIGILL, "SIGILL", "cokme_ill"},
      {"abort", 128 + SIGABRT, "SIGABRT", "cokme_abort"}, {"yigin", 128 + SIGSEGV, "SIGSEGV", "cokme_yigin"},
  };
#endif
  for (const auto& d : durumlar) {
    test::GeciciKlasor k;
    EXPECT_EQ(cocuk(k.yol, d.tur), d.durum) << d.tur;
    std::string gunluk = test::dosya_oku(k / "tavro.log");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(gunluk, m, std::regex(std::string("\n([0-9-]+ [0-9:,]+ CRITICAL tavro: Program çöktü: ") + d.ad +
                                                        " \\([^\r\n]*, süreç ([0-9]+)\\)[^\r\n]*)\r?\n")))
        << d.tur << "\n" << gunluk;
    const std::string kayit = m[1].str(), pid = m[2].str();
    EXPECT_EQ(say(gunluk, "Program çöktü"), 1u) << d.tur;
    const std::string iz = m.suffix().str();
    EXPECT_TRUE(std::regex_search(iz, std::regex("^  #0 0x[0-9a-f]+ [^\n]+\\+0x[0-9a-f]+\r?\n"))) << d.tur << "\n" << iz;
    if (*d.islev) {
      EXPECT_TRUE(iz_islevde(iz, d.islev)) << d.tur << " " << d.islev << "\n" << iz;
    }
    EXPECT_TRUE(fs::exists(k / "tavro.calisiyor"));
#if defined(_WIN32)
    if (std::string_view(d.ad) != "SIGABRT") {
      EXPECT_NE(kayit.find(", döküm tavro-" + pid + ".dmp"), std::string::npos) << kayit;
      EXPECT_GT(fs::file_size(k / ("tavro-" + pid + ".dmp")), 0u);
    }
#endif

    EXPECT_EQ(cocuk(k.yol, "olagan"), 0);
    gunluk = test::dosya_oku(k / "tavro.log");
    EXPECT_NE(gunluk.find("WARNING tavro: Önceki çalışma beklenmedik biçimde sona erdi (başlangıç "), std::string::npos) << gunluk;
    EXPECT_NE(gunluk.find(", süreç " + pid + "); çökme kaydı günlükte: " + kayit + test::ss("\n")), std::string::npos)
        << d.tur << "\n" << gunluk;
    EXPECT_FALSE(fs::exists(k / "tavro.calisiyor")) << d.tur;
  }
}

// Olağan kapanış iz bırakmaz; dışarıdan öldürülen süreçten sonra "kayıt yok" denir
TEST(Cokme, OlaganKapanisIzBirakmazOldurulenKayitsizAnilir) {
  test::GeciciKlasor k;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cocuk(k.yol, "olagan"), 0);
  std::string gunluk = test::dosya_oku(k / "tavro.log");
  EXPECT_EQ(say(gunluk, "çocuk başladı: olagan"), 2u);
  EXPECT_EQ(say(gunluk, "Önceki çalışma"), 0u) << gunluk;
  EXPECT_EQ(say(gunluk, "Program çöktü"), 0u);
  EXPECT_FALSE(fs::exists(k / "tavro.calisiyor"));

  // dışarıdan öldürülen (SIGKILL) çalışmanın işareti: kayıt yazılamadı; sonraki başlangıç bunu söyler
  test::dosya_yaz(k / "tavro.calisiyor", "başlangıç 2027-01-02 06:00:00, süreç 42\n");
  EXPECT_EQ(cocuk(k.yol, "olagan"), 0);
  gunluk = test::dosya_oku(k / "tavro.log");
  EXPECT_NE(gunluk.find("Önceki çalışma beklenmedik biçimde sona erdi (başlangıç 2027-01-02 06:00:00, süreç 42); çökme kaydı yok"),
            std::string::npos)
      << gunluk;
}

}  // namespace
