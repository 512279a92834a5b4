#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ortak/c_siniri.hpp"
#include "ortak/hata.hpp"
#include "yardimci.hpp"

using namespace ortak;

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
  std::string iz = hata_izi(e);
  auto satir1 = iz.substr(0, iz.find('\n'));
  EXPECT_NE(satir1.find("runtime_error: kayıt başarısız"), std::string::npos) << iz;
  // türün ad alanı standart kütüphaneye göre değişir (libstdc++'da __cxx11)
  auto neden = iz.find("\nNedeni: std::filesystem::");
  ASSERT_NE(neden, std::string::npos) << iz;
  EXPECT_NE(iz.find("filesystem_error: filesystem error: açılamadı", neden), std::string::npos) << iz;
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
  EXPECT_TRUE(g.kayitlar()[0].second.starts_with("Geri çağırmada hata (yazma geri çağırması)\nHata: std::system_error: iş parçacığı"))
      << g.kayitlar()[0].second;
  EXPECT_TRUE(g.kayitlar()[1].second.starts_with("Geri çağırmada hata (boş dönen)\nHata: int")) << g.kayitlar()[1].second;
}
