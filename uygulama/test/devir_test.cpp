// İkinci başlatmanın devri: aynı veri klasörünü tutan programın dinleyicisi bulunur, başka bir
// klasörünki bulunmaz; taşınan klasörün yeni adıyla da bulunur. Windows'ta aynı adlı bir pencere
// (Gezgin'de veri klasörü, tarayıcıda üreticinin sitesi) program sanılmaz.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <thread>

#include "../src/platform.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// Başlığı programın adı olan, başka bir sürecinki gibi duran sıradan bir pencere
struct AyniAdliPencere {
  HWND w = nullptr;
  AyniAdliPencere() {
    w = CreateWindowExW(0, L"STATIC", ortak::genis(ortak::UYGULAMA_ADI).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~AyniAdliPencere() {
    if (w) DestroyWindow(w);
  }
};
#endif

TEST(Devir, AyniKlasoruTutanDinleyiciBulunur) {
  test::GeciciKlasor k;
  const fs::path veri = k / test::yu("Şükrü'nün verisi"), baska = k / "baska", tasinan = k / test::yu("taşınan");
  fs::create_directories(veri);
  fs::create_directories(baska);
#if defined(_WIN32)
  // ekransız Wine'da pencere kurulamaz; devir pencereye bakmadığından sınama yine geçerlidir
  AyniAdliPencere p;
  if (!p.w) std::cout << "aynı adlı pencere kurulamadı (ekran yok)" << std::endl;
#endif
  // dinleyen yokken devir olmaz (aynı adlı pencere varken de)
  EXPECT_FALSE(uygulama::devret(veri));
  std::atomic<int> cagri{0};
  ASSERT_TRUE(uygulama::devir_dinle(veri, [&] { ++cagri; }));
  EXPECT_TRUE(uygulama::devret(veri));
  EXPECT_EQ(cagri.load(), 1);
  EXPECT_FALSE(uygulama::devret(baska));
  EXPECT_EQ(cagri.load(), 1);
  // klasör taşınınca kimliği aynı kalır
  fs::rename(veri, tasinan);
  EXPECT_TRUE(uygulama::devret(tasinan));
  EXPECT_EQ(cagri.load(), 2);
}

}  // namespace
