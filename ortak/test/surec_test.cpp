// Program başlatma: boş komut ve başlatılamayan program çökertmez, tanımlayıcı bırakmaz.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

// açık tanımlayıcı sayısı (Linux; başka yerde sayılmaz)
long tanimlayicilar() {
  if (ortak::SISTEM == ortak::Sistem::windows) return 0;  // Wine'da /proc bu sürecin değil
  std::error_code ec;
  fs::directory_iterator it("/proc/self/fd", ec);
  // The count includes the descriptor the iterator itself holds open. Both measurements contain
  // it, so it cancels out in the comparison.
  return ec ? 0 : std::distance(it, fs::directory_iterator{});
}

TEST(Surec, BosVeBaslatilamayanKomut) {
  const long once = tanimlayicilar();
  // Two kinds of empty command: no arguments at all, and an empty program name. Both must be
  // refused with EINVAL by both functions.
  for (const std::vector<std::string>& argv : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    try {
      ortak::calistir(argv, std::chrono::seconds(5));
      ADD_FAILURE() << "boş komut çalıştı";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EINVAL);
    }
    try {
      ortak::ayrik_baslat(argv);
      ADD_FAILURE() << "boş komut başlatıldı";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EINVAL);
    }
  }
  for (const char* yok : {"tavro-olmayan-program-xyz", "/yok/tavro-olmayan"}) {
    EXPECT_THROW(ortak::calistir({yok}, std::chrono::seconds(5)), std::system_error) << yok;
    EXPECT_THROW(ortak::ayrik_baslat({yok}), std::system_error) << yok;
  }
  // Eight failed starts lie behind this line, so a descriptor left by one of them shows up as a
  // difference. Where tanimlayicilar() returns 0, the check passes trivially.
  EXPECT_EQ(tanimlayicilar(), once);
  TAVRO_WINDOWS_ATLA("echo bir program değil (cmd'nin iç komutu)");
  // The output is captured raw, with the newline that echo adds.
  auto s = ortak::calistir({"echo", "çalıştı"}, std::chrono::seconds(20));
  EXPECT_EQ(s.durum, 0);
  EXPECT_EQ(s.cikti, "çalıştı\n");
}

}  // namespace
