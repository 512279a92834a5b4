/*
 * Checks the text and byte helpers against fixed values: Base64 in both alphabets, SHA-256,
 * comparison, random bytes, and hex and percent decoding. The tests share no state. Most are
 * tables whose rows pair an input with the expected result, and a failing row prints its input.
 * Strict decoders are checked for refusal as much as for results.
 */
#include <gtest/gtest.h>

#include "ortak/base64.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"

using namespace ortak;

TEST(Base64, GidisDonus) {
  // Lengths 0 to 4 cover each remainder modulo 3, and so each padding form. The explicit length 3
  // keeps the leading null byte in the string.
  for (std::string v : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"), std::string("foob"),
                        std::string("\0\xff\xfe", 3), rastgele_bayt(1000)}) {
    EXPECT_EQ(b64_coz(b64_kodla(v)), v);
  }
  EXPECT_EQ(b64_kodla("foobar"), "Zm9vYmFy");
  EXPECT_EQ(b64_kodla("fo"), "Zm8=");
  // The bits split into 62, 63, 63, 62, exactly the two values where the URL alphabet differs.
  EXPECT_EQ(b64_url_kodla("\xfb\xff\xfe"), "-__-");
  EXPECT_EQ(b64_url_kodla(std::string(24, '\xff')).size(), 32u);
}

TEST(Base64, KatiCozumHatalari) {
  struct D { const char* girdi; const char* parca; };
  // Each row has one defect, and the error text must name it.
  for (auto [g, p] : {D{"Zm9v\nYmFy", "satır sonu"}, D{"Zm9v YmFy", "boşluk"}, D{"Zm9v\r\n", "satır başı"},
                      D{"Zm9-", "'-'"}, D{"Zm9v_mFy", "'_'"}, D{"Zm8", "dolgu"}, D{"Zm8===", "dolgu"},
                      D{"Z===", "dolgu"}, D{"Zm=v", "dolgu"}, D{"=Zm9", "dolgu"}, D{"Zm9vYg", "dolgu"}}) {
    try {
      b64_coz(g);
      ADD_FAILURE() << g;
    } catch (const Base64Hatasi& e) {
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << g << " → " << e.what();
    }
  }
}

TEST(Ozet, Sha256VeSabitSureliKarsilastirma) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 h;
  // Feeding "a" and then "bc" must equal hashing "abc" at once.
  h.ekle("a");
  h.ekle("bc");
  EXPECT_EQ(h.hex(), sha256_hex("abc"));
  EXPECT_TRUE(esit_sabit_sure("abc", "abc"));
  EXPECT_FALSE(esit_sabit_sure("abc", "abd"));
  EXPECT_FALSE(esit_sabit_sure("abc", "abcd"));
  EXPECT_NE(rastgele_bayt(24), rastgele_bayt(24));
}

// Onaltılık ve yüzde çözümü: katı biçim her eksik ya da geçersiz diziyi reddeder, gevşek biçim
// onları olduğu gibi bırakır.
TEST(Metin, OnaltilikVeYuzdeCozumu) {
  EXPECT_EQ(hex_kodla(std::string("\0\x0f\xab\xff", 4)), "000fabff");
  EXPECT_EQ(hex_coz("000FabfF"), std::string("\0\x0f\xab\xff", 4));
  for (const char* kotu : {"0", "0g", "abc", "  "}) EXPECT_FALSE(hex_coz(kotu).has_value()) << kotu;
  EXPECT_EQ(hex4_deger("00e7"), 0xe7);
  EXPECT_EQ(hex4_deger("00e"), -1);
  struct D { const char* girdi; std::optional<std::string> kati; std::string gevsek; };
  // In "%%41" the first percent sign starts no valid sequence and stays, then %41 becomes A.
  for (const auto& [g, kati, gevsek] : {D{"a%20b", "a b", "a b"}, D{"%C3%A7", "\xC3\xA7", "\xC3\xA7"}, D{"%", std::nullopt, "%"},
                                       D{"a%2", std::nullopt, "a%2"}, D{"%zz%41", std::nullopt, "%zzA"}, D{"%%41", std::nullopt, "%A"},
                                       D{"yok", "yok", "yok"}}) {
    EXPECT_EQ(yuzde_coz(g), kati) << g;
    EXPECT_EQ(yuzde_coz_gevsek(g), gevsek) << g;
  }
}
