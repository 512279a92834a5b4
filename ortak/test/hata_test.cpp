#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <stdexcept>
#include <system_error>

#include "ortak/c_siniri.hpp"
#include "ortak/hata.hpp"
#include "ortak/utf8.hpp"
#include "yardimci.hpp"

using namespace ortak;

namespace {

// Türün adı, izin yazdığı gibi (derleyicinin çözdüğü ad): standart kütüphanenin iç ad alanları
// (libstdc++'da __cxx11, libc++'da __1) ne olursa olsun beklenti aynı yoldan gelir
std::string tur_adi(const std::type_info& t) {
  int durum = 0;
  std::unique_ptr<char, void (*)(void*)> ad(abi::__cxa_demangle(t.name(), nullptr, nullptr, &durum), std::free);
  return durum == 0 && ad ? std::string(ad.get()) : std::string(t.name());
}

}  // namespace

TEST(HataIzi, IcIceNedenlerSirayla) {
  std::exception_ptr e;
  try {
    try {
      throw std::filesystem::filesystem_error("açılamadı", std::make_error_code(std::errc::permission_denied));
    } catch (...) {
      std::throw_with_nested(std::runtime_error("kayıt başarısız"));
    }
  } catch (...) {
    e = std::current_exception();
  }
  EXPECT_EQ(hata_metni(e), "kayıt başarısız");
  // iç nedenin metni standart kütüphaneye göre değişir ("filesystem error: " öneki, hata adı)
  std::string ic_metin;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    try {
      std::rethrow_if_nested(x);
    } catch (const std::exception& ic) {
      ic_metin = ic.what();
    }
  }
  ASSERT_NE(ic_metin.find("açılamadı"), std::string::npos);
  EXPECT_EQ(hata_izi_satirlari(e),
            (std::vector<std::string>{"Hata: " + tur_adi(typeid(std::runtime_error)) + ": kayıt başarısız",
                                      "Nedeni: " + tur_adi(typeid(std::filesystem::filesystem_error)) + ": " + ic_metin}));
  EXPECT_EQ(hata_izi(e), hata_izi_satirlari(e)[0] + "\n" + hata_izi_satirlari(e)[1]);
}

// C çerçevesinin çağırdığı geri çağırma: hata dışarı çıkmaz, iziyle bir kez kaydedilir ve verilen
// yanıt döner; hatasız çağrı kendi sonucunu verir.
TEST(CSiniri, YakalarKaydederYanitlar) {
  test::GunlukYakala g;
  EXPECT_EQ(c_siniri("deneme", 0, [] { return 7; }), 7);
  EXPECT_EQ(c_siniri("yazma geri çağırması", std::size_t{0},
                     []() -> std::size_t { throw std::system_error(EAGAIN, std::generic_category(), "iş parçacığı"); }),
            0u);
  c_siniri("boş dönen", [] { throw 42; });
  ASSERT_EQ(g.kayitlar().size(), 2u);
  EXPECT_EQ(g.kayitlar()[0].first, spdlog::level::err);
  EXPECT_TRUE(g.kayitlar()[0].second.starts_with("Geri çağırmada hata (yazma geri çağırması)\nHata: " + tur_adi(typeid(std::system_error)) + ": iş parçacığı"))
      << g.kayitlar()[0].second;
  EXPECT_TRUE(g.kayitlar()[1].second.starts_with("Geri çağırmada hata (boş dönen)\nHata: int")) << g.kayitlar()[1].second;
}

#if defined(_WIN32)
// Windows'un sistem hata metni FormatMessageW ile alınıp UTF-8'e çevrilir: Türkçe Windows'ta
// FormatMessageA'nın CP1254 baytları metne ve günlüğe karışmaz
TEST(HataMetni, WindowsSistemMetniUtf16dan) {
  for (int kod : {2, 5, 32, 1392}) {
    wchar_t b[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(kod), 0, b, 512, nullptr);
    std::string beklenen(4 * n, '\0');
    beklenen.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, b, static_cast<int>(n), beklenen.data(), static_cast<int>(beklenen.size()), nullptr, nullptr)));
    while (!beklenen.empty() && (beklenen.back() == '\n' || beklenen.back() == '\r' || beklenen.back() == ' ' || beklenen.back() == '.')) beklenen.pop_back();
    auto e = std::make_exception_ptr(std::filesystem::filesystem_error("açılamadı", std::error_code(kod, std::system_category())));
    std::string m = hata_metni(e);
    EXPECT_TRUE(utf8_gecerli(m)) << kod;
    if (!beklenen.empty()) EXPECT_NE(m.find(beklenen), std::string::npos) << m << " | " << beklenen;
    for (const auto& satir : hata_izi_satirlari(e)) EXPECT_TRUE(utf8_gecerli(satir)) << kod;
    EXPECT_TRUE(utf8_gecerli(sistem_metni(std::error_code(kod, std::system_category()))));
  }
}
#endif
