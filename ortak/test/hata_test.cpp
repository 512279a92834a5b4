#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "ortak/hata.hpp"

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
  EXPECT_NE(iz.find("\nNedeni: std::filesystem::__cxx11::filesystem_error: filesystem error: açılamadı"), std::string::npos) << iz;
}
