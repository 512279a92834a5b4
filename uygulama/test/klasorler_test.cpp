/*
 * Checks which names and ids the folder functions accept, which paths they return, and which
 * folders they create along the way. The fixture points the environment variables at a temporary
 * root, the tests call the functions, and the results are compared with paths built from that same
 * root. Most tests run a table of cases in a loop, so a case must not inherit folders from the one
 * before it.
 */
#include "uygulama/klasorler.hpp"

#include <gtest/gtest.h>

#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class Klasorler : public ::testing::Test {
 protected:
  // Must stay first: members are built in declaration order and the two overrides below use this
  // path. They are also destroyed before it.
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam gelen{"KELMOR_TAVRO_GELEN", (kok / "gelen").string()};
};

// Only a plain file name with a lower-case .tavro ending and something before it passes;
// separators, a leading dot and non-strings give no path. The explicit length 9 keeps the zero
// byte inside the name; without it the literal would end after "a" and be refused for its missing
// ending instead.
TEST_F(Klasorler, GelenKutusuAdlari) {
  struct D { json::value ad; bool kabul; };
  const std::vector<D> durumlar = {
      {"proje.tavro", true},    {"Çelik parça 2.tavro", true}, {"x.TAVRO", false},  {"a/b.tavro", false},
      {"a\\b.tavro", false},    {"../x.tavro", false},         {".x.tavro", false}, {".tavro", false},
      {"x.json", false},        {"", false},                   {nullptr, false},    {"/etc/x.tavro", false},
      {json::value(5), false}, {json::value(json::string_view("a\0b.tavro", 9)), false},
  };
  for (const auto& d : durumlar) {
    auto y = uygulama::_gelen_yolu(d.ad);
    EXPECT_EQ(y.has_value(), d.kabul) << json::serialize(d.ad);
    if (y) {
      EXPECT_EQ(*y, kok / "gelen" / ortak::utf8_yol(std::string(d.ad.as_string())));
    }
  }
}

// The accepted form is "pr" plus one to nine ASCII digits: pr123456789 passes, pr1234567890 has
// ten and fails, and so do Arabic-Indic digits.
TEST_F(Klasorler, ModelKimlikleri) {
  struct D { json::value pid; bool kabul; };
  const std::vector<D> durumlar = {
      {"pr123", true}, {"pr1", true},     {"pr123456789", true}, {"pr", false},  {"pr1234567890", false},
      {"PR1", false},  {"pr1a", false},   {"pr1 ", false},       {"123", false}, {json::value(123), false},
      {nullptr, false}, {"pr١٢", false},
  };
  for (const auto& d : durumlar) {
    // Clears what the previous row created; otherwise the folder made for pr123 would still exist
    // when a refused id is checked.
    fs::remove_all(kok / "veri");
    auto y = uygulama::_model_yolu(d.pid);
    EXPECT_EQ(y.has_value(), d.kabul) << json::serialize(d.pid);
    EXPECT_EQ(fs::exists(kok / "veri" / "modeller"), d.kabul) << json::serialize(d.pid);
    if (y) {
      EXPECT_EQ(*y, kok / "veri" / "modeller" / (std::string(d.pid.as_string()) + ".tavm"));
    }
  }
}

// "f" must be followed by 1 to 80 characters, so 80 times x passes and 81 fails. Letters, digits,
// _ and - appear in accepted rows; ç, a space and a slash are refused.
TEST_F(Klasorler, EkKimlikleri) {
  struct D { json::value fid; bool kabul; };
  const std::vector<D> durumlar = {
      {"f_a-1", true},  {"fA", true},  {json::value("f" + std::string(80, 'x')), true}, {json::value("f" + std::string(81, 'x')), false},
      {"f", false},     {"fç", false}, {"gA1", false},                     {"f a", false},
      {"f/../x", false}, {nullptr, false},
  };
  for (const auto& d : durumlar) {
    fs::remove_all(kok / "veri");
    auto y = uygulama::_dosya_yolu(d.fid);
    EXPECT_EQ(y.has_value(), d.kabul) << json::serialize(d.fid);
    EXPECT_EQ(fs::exists(kok / "veri" / "dosyalar"), d.kabul);
    if (y) {
      EXPECT_EQ(*y, kok / "veri" / "dosyalar" / (std::string(d.fid.as_string()) + ".bin"));
    }
  }
}

TEST_F(Klasorler, GelenDizininKurallari) {
  // varsayılan: Linux'ta ~/.config, Windows'ta %APPDATA% altında
  const bool win = ortak::SISTEM == ortak::Sistem::windows;
  // Moves the default location under the temporary root, so the rows without a value do not touch
  // the real user's folders.
  test::Ortam ev(win ? "APPDATA" : "HOME", (kok / "ev").string());
  const fs::path varsayilan = win ? kok / "ev" / "Kelmor" / "tavro-gelen" : kok / "ev" / ".config" / "Kelmor" / "tavro-gelen";
  struct D { std::optional<std::string> deger; fs::path beklenen; };
  for (const auto& [deger, beklenen] : {D{(kok / "g" / "h").string(), kok / "g" / "h"}, D{std::string(""), varsayilan},
                                        D{std::nullopt, varsayilan}}) {
    // Overrides the fixture's value for this row only. An empty value must behave like an unset
    // one, and the call itself must create the folder.
    test::Ortam o("KELMOR_TAVRO_GELEN", deger);
    EXPECT_EQ(uygulama::gelen_dizini(), beklenen);
    EXPECT_TRUE(fs::is_directory(beklenen));
  }
}

// Anything but a readable JSON array counts as an empty index: an object, null, broken text, or an
// array holding the invalid UTF-8 byte 0xff.
TEST_F(Klasorler, EkDizini) {
  fs::path dizin = kok / "veri" / "dosyalar" / "dizin.json";
  struct D { const char* icerik; const char* beklenen; };
  for (auto [icerik, beklenen] : {D{R"([{"id": "fA", "ad": "ç"}])", R"([{"id": "fA", "ad": "ç"}])"}, D{"{}", "[]"},
                                  D{"null", "[]"}, D{"[bozuk", "[]"}, D{"[\"\xff\"]", "[]"}}) {
    test::dosya_yaz(dizin, icerik);
    EXPECT_EQ(uygulama::_dosya_dizin(), json::parse(beklenen)) << icerik;
  }
  // Reading a missing index must not create its folder; the write that follows has to create it,
  // and must leave no dizin.tmp behind.
  fs::remove_all(kok / "veri");
  EXPECT_EQ(uygulama::_dosya_dizin(), json::array{});
  EXPECT_FALSE(fs::exists(kok / "veri" / "dosyalar"));
  uygulama::_dosya_dizin_yaz(json::parse(R"([{"id": "fA", "ad": "ç", "size": 3}, {"id": "fB"}])").as_array());
  EXPECT_EQ(test::dosya_oku(dizin), R"([{"id": "fA", "ad": "ç", "size": 3}, {"id": "fB"}])");
  EXPECT_FALSE(fs::exists(kok / "veri" / "dosyalar" / "dizin.tmp"));
}

TEST_F(Klasorler, ArayuzDizini) {
  {
    test::Ortam o("TAVRO_ARAYUZ", (kok / "arayuz").string());
    EXPECT_EQ(uygulama::arayuz_dizini(), kok / "arayuz");
  }
  for (std::optional<std::string> d : {std::optional<std::string>(""), std::optional<std::string>()}) {
    test::Ortam o("TAVRO_ARAYUZ", d);
    // kaynak ağacında: build/lib'den üç düzey yukarı, depo kökündeki dist-masaustu
    EXPECT_EQ(uygulama::arayuz_dizini(), fs::canonical(TAVRO_KAYNAK_DIZINI) / "dist-masaustu");
  }
}

}  // namespace
