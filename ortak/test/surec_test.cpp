// Program başlatma: boş komut ve başlatılamayan program çökertmez, tanımlayıcı bırakmaz.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

// açık tanımlayıcı sayısı (Linux; başka yerde sayılmaz)
long tanimlayicilar() {
  if (ortak::SISTEM == ortak::Sistem::windows) return 0;  // Wine'da /proc bu sürecin değil
  // The error_code form of the iterator does not throw. Where the folder can't be opened every
  // call returns 0, and the before/after comparisons still hold.
  std::error_code ec;
  fs::directory_iterator it("/proc/self/fd", ec);
  // The iterator's own descriptor on the folder is part of the count. It is there on every call,
  // so it cancels out when two counts are compared.
  return ec ? 0 : std::distance(it, fs::directory_iterator{});
}

TEST(Surec, BosVeBaslatilamayanKomut) {
  // Baseline for the check after the failing starts: a pipe end left behind by any one of them
  // makes the second count larger.
  const long once = tanimlayicilar();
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
  // One bare name and one absolute path; both must be reported to the caller as an exception, not
  // only as a failed child.
  for (const char* yok : {"tavro-olmayan-program-xyz", "/yok/tavro-olmayan"}) {
    EXPECT_THROW(ortak::calistir({yok}, std::chrono::seconds(5)), std::system_error) << yok;
    EXPECT_THROW(ortak::ayrik_baslat({yok}), std::system_error) << yok;
  }
  EXPECT_EQ(tanimlayicilar(), once);
  TAVRO_WINDOWS_ATLA("echo bir program değil (cmd'nin iç komutu)");
  auto s = ortak::calistir({"echo", "çalıştı"}, std::chrono::seconds(20));
  EXPECT_EQ(s.durum, 0);
  EXPECT_EQ(s.cikti, "çalıştı\n");
}

#if defined(_WIN32)
// Verilen tutamaklar çocuğun C çalışma zamanında 3 ve 4 olur; başkası (5) geçmez. Çocuk kanal_yankisi.
TEST(Surec, EkTanimlayicilarUcVeDorttur) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE giden_oku, giden_yaz, gelen_oku, gelen_yaz;
  ASSERT_TRUE(CreatePipe(&giden_oku, &giden_yaz, &sa, 0));
  ASSERT_TRUE(CreatePipe(&gelen_oku, &gelen_yaz, &sa, 0));
  // The security attributes made all four handles inheritable. The two ends kept here lose that
  // again, otherwise a copy of giden_yaz in the child could hold the pipe open.
  SetHandleInformation(giden_yaz, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(gelen_oku, HANDLE_FLAG_INHERIT, 0);
  ortak::tanimlayicili_baslat({std::string(TAVRO_TEST_DIZINI) + "/kanal_yankisi.exe"},
                              {reinterpret_cast<std::intptr_t>(giden_oku), reinterpret_cast<std::intptr_t>(gelen_yaz)});
  // The child has its own copies now. While gelen_yaz stayed open here, the ReadFile loop below
  // would never see the end of the pipe.
  CloseHandle(giden_oku);
  CloseHandle(gelen_yaz);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(giden_yaz, "Şükrü\n", 9, &n, nullptr));
  CloseHandle(giden_yaz);
  std::string cikti;
  char b[256];
  while (ReadFile(gelen_oku, b, sizeof b, &n, nullptr) && n > 0) cikti.append(b, n);
  CloseHandle(gelen_oku);
  EXPECT_EQ(cikti, "Şükrü\n|5 kapalı");
  EXPECT_THROW(ortak::tanimlayicili_baslat({"Z:/yok/tavro-olmayan.exe"}, {}), std::system_error);
}
#else
// Verilen tanımlayıcılar çocukta 3 ve 4 olur; başka tanımlayıcı geçmez
TEST(Surec, EkTanimlayicilarUcVeDorttur) {
  int giden[2], gelen[2];
  ASSERT_EQ(::pipe2(giden, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(gelen, O_CLOEXEC), 0);
  // Counted after both pipes exist, so the comparison below covers only what the launcher itself
  // leaves open.
  const long once = tanimlayicilar();
  // The shell echoes one line from 3 to 4, then lists which of 0–2 and 5–12 are open. The final
  // true is needed because the last failed test would otherwise become the exit status.
  long pid = ortak::tanimlayicili_baslat(
      {"sh", "-c", "read x <&3; printf '%s|' \"$x\" >&4; for f in 0 1 2 5 6 7 8 9 10 11 12; do [ -e /proc/$$/fd/$f ] && printf '%s ' $f >&4; done; true"},
      {giden[0], gelen[1]});
  EXPECT_EQ(tanimlayicilar(), once);
  ::close(giden[0]);
  ::close(gelen[1]);
  // Nine bytes: Ş, ü and ü take two each in UTF-8, k, r and the newline one each.
  ASSERT_EQ(::write(giden[1], "Şükrü\n", 9), 9);
  ::close(giden[1]);
  std::string cikti;
  char b[256];
  for (ssize_t n; (n = ::read(gelen[0], b, sizeof b)) > 0;) cikti.append(b, static_cast<std::size_t>(n));
  ::close(gelen[0]);
  int st = 0;
  ::waitpid(static_cast<pid_t>(pid), &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // 0–2 boş aygıta açık, 5 ve ötesi kapalı
  EXPECT_EQ(cikti, "Şükrü|0 1 2 ");
  EXPECT_THROW(ortak::tanimlayicili_baslat({"/yok/tavro-olmayan"}, {}), std::system_error);
}
#endif

}  // namespace
