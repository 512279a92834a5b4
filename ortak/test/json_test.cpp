/*
 * Checks the JSON writer, the JSON reader and the UTF-8 helpers, mostly by running small tables of
 * input and expected text through them. Long strings are compared with a plain byte-by-byte
 * escaper written out in the test, so a block-wise implementation has something independent to
 * agree with. The nesting tests tie both directions to JSON_DERINLIK: what the reader accepts at
 * that depth must also be written on a thread with a small stack. The last test checks that the
 * build macro or the environment variable really decides which code path is chosen.
 */
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <functional>
#include <random>

#include "ortak/islemci.hpp"
#include "ortak/json.hpp"

using namespace ortak;

TEST(JsonYazici, SaklananBicimlerinIkiSecenegi) {
  auto v = json::parse(R"({"a": [1, "ş\"\\/\n\t\u0001"], "ğ": {"x": null, "y": true}, "e": "😀"})");
  EXPECT_EQ(json_metni(v), "{\"a\": [1, \"ş\\\"\\\\/\\n\\t\\u0001\"], \"ğ\": {\"x\": null, \"y\": true}, \"e\": \"😀\"}");
  EXPECT_EQ(json_metni(v, {.bosluklu = false, .ascii = true}),
            "{\"a\":[1,\"\\u015f\\\"\\\\/\\n\\t\\u0001\"],\"\\u011f\":{\"x\":null,\"y\":true},\"e\":\"\\ud83d\\ude00\"}");
}

TEST(JsonYazici, UzunDizelerdeKacisKonumlari) {
  // 16 baytlık blok sınırlarının iki yanında kaçışlar
  std::string s;
  // The quote is tested first, so it wins where both rules match: i = 77 gives a quote, i = 11 a
  // newline. Steps of 7 and 11 share no factor with 16, so the escapes land on shifting offsets
  // within the blocks.
  for (int i = 0; i < 100; ++i) s += (i % 7 == 0) ? '"' : (i % 11 == 0 ? '\n' : static_cast<char>('a' + i % 26));
  std::string beklenen = "\"";
  for (char c : s) beklenen += c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
  beklenen += "\"";
  std::string o;
  json_dize_ekle(o, s);
  EXPECT_EQ(o, beklenen);
}

TEST(JsonYazici, BuyukDizelerBasitYazimlaAyni) {
  // Vektörlü yol: 32 baytlık bloklar, parça sınırları ve nadir denetim karakterleri
  std::mt19937 r(3);
  // The order matters: even rounds draw from the first nine entries, up to \f, so they hold only
  // plain text and short escapes. Odd rounds add \x01, \x1f, the emoji, the slash and the long
  // plain run.
  const std::vector<std::string> parcalar = {"a", "ç", "\"", "\\", "\n", "\t", "\r", "\b", "\f", "\x01", "\x1f", "😀", "/", "xyzxyzxyzxyz"};
  // The constant seed and the plain % reduction give the same strings on every run, so the round
  // number printed on failure is enough to find the input again.
  for (int tur = 0; tur < 200; ++tur) {
    std::string s;
    // The target is 256 to 20255 bytes; the last piece may overshoot it by up to 11.
    std::size_t hedef = 256 + r() % 20000;
    while (s.size() < hedef) s += parcalar[r() % (tur % 2 ? parcalar.size() : 9)];
    std::string beklenen = "\"";
    // Unsigned matters here: as signed char, the bytes of ç would be negative and fall under c <
    // 0x20.
    for (unsigned char c : s) {
      switch (c) {
        case '"': beklenen += "\\\""; break;
        case '\\': beklenen += "\\\\"; break;
        case '\n': beklenen += "\\n"; break;
        case '\t': beklenen += "\\t"; break;
        case '\r': beklenen += "\\r"; break;
        case '\b': beklenen += "\\b"; break;
        case '\f': beklenen += "\\f"; break;
        default:
          if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            beklenen += b;
          } else {
            beklenen += static_cast<char>(c);
          }
      }
    }
    beklenen += "\"";
    std::string o;
    json_dize_ekle(o, s);
    ASSERT_EQ(o, beklenen) << tur;
  }
}

TEST(JsonYazici, OndalikSayilar) {
  struct D { double d; const char* m; };
  // The table pins the switch to exponents: 1e15 is written out in full and 1e16 is not, 0.0001
  // stays plain and 1e-05 does not. Whole numbers keep ".0", so they read back as floating point,
  // and negative zero keeps its sign.
  for (auto [d, m] : {D{1.0, "1.0"}, D{1.5, "1.5"}, D{-0.0, "-0.0"}, D{1e16, "1e+16"}, D{1e15, "1000000000000000.0"},
                      D{1e-05, "1e-05"}, D{0.0001, "0.0001"}, D{123.456, "123.456"}, D{0.1, "0.1"},
                      D{1.5e300, "1.5e+300"}, D{2.5e-10, "2.5e-10"}, D{100000.0, "100000.0"}}) {
    EXPECT_EQ(ondalik_metni(d), m) << m;
  }
}

TEST(JsonYazici, DegerlerinMetinBicimi) {
  // bos_ise is what metin() must return: empty for 0, false, null, "" and [], otherwise the same
  // text as metin_bicimi().
  struct D { const char* json; const char* bicim; const char* bos_ise; };
  for (auto [j, b, m] : {D{R"("abc")", "abc", "abc"}, D{"5", "5", "5"}, D{"0", "0", ""}, D{"-7", "-7", "-7"},
                         D{"2.5", "2.5", "2.5"}, D{"true", "true", "true"}, D{"false", "false", ""},
                         D{"null", "null", ""}, D{R"("")", "", ""}, D{"[]", "[]", ""},
                         D{R"({"a": [1, "ç"]})", R"({"a": [1, "ç"]})", R"({"a": [1, "ç"]})"}}) {
    auto v = json::parse(j);
    EXPECT_EQ(metin_bicimi(v), b) << j;
    EXPECT_EQ(metin(v), m) << j;
  }
}

TEST(Utf8, GecerliVeGecersiz) {
  EXPECT_TRUE(utf8_gecerli("düz ASCII ve Türkçe: çğıİöşü 😀"));
  // In order: a byte that cannot occur, a cut two-byte sequence, an overlong form, a surrogate, a
  // value above U+10FFFF, and a stray continuation byte right after eight ASCII bytes.
  for (std::string k : {std::string("\xff"), std::string("a\xc3"), std::string("\xc0\xaf"), std::string("\xed\xa0\x80"),
                        std::string("\xf4\x90\x80\x80"), std::string("12345678\x80")})
    EXPECT_FALSE(utf8_gecerli(k));
}

// Sayfanın JSON.stringify'ının yazabildiği her metin okunur
// İşi küçük yığınlı bir iş parçacığında yapar (Windows'ta iş parçacığı yığını 1-2 MB; burada 256 KB)
void kucuk_yiginda(const std::function<void()>& f) {
  constexpr std::size_t YIGIN = 256 * 1024;
#if defined(_WIN32)
  // Without the reservation flag the size would set just the initially committed part, and the
  // thread would keep the default, larger stack.
  HANDLE h = CreateThread(
      nullptr, YIGIN, [](void* p) -> DWORD { (*static_cast<const std::function<void()>*>(p))(); return 0; },
      const_cast<std::function<void()>*>(&f), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(h, nullptr);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
#else
  pthread_attr_t a;
  pthread_attr_init(&a);
  pthread_attr_setstacksize(&a, YIGIN);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &a, [](void* p) -> void* { (*static_cast<const std::function<void()>*>(p))(); return nullptr; },
                           const_cast<std::function<void()>*>(&f)), 0);
  pthread_attr_destroy(&a);
  // f and the variables it refers to belong to the caller, so the thread must finish before this
  // returns.
  pthread_join(t, nullptr);
#endif
}

// Okuyucunun kabul ettiği en derin iç içelik yazılırken yığın tükenmez (LAN'da girişten önce gelen
// derin bir "pin" bütün programı düşürmesin)
TEST(JsonYazici, DerinIcIcelikKucukYigindaYazilir) {
  const std::size_t n = JSON_DERINLIK;
  // n - 2 arrays, the object and its inner array make exactly n levels. For n = 5 the text starts
  // with [[[{"a": [1.
  std::string dizi = std::string(n - 2, '[') + "{\"a\": [1, \"ş\"]}" + std::string(n - 2, ']');
  std::string nesne;
  for (std::size_t i = 0; i < n - 1; ++i) nesne += "{\"k\": ";
  nesne += "null" + std::string(n - 1, '}');
  // Parsing stays on the normal stack; the small one is kept for the writer alone.
  auto v = json_oku(dizi), o = json_oku(nesne);
  ASSERT_TRUE(v && o);
  std::string yazilan, yazilan_o, metin_o;
  kucuk_yiginda([&] {
    yazilan = json_metni(*v);
    yazilan_o = json_metni(*o, {.bosluklu = false});
    metin_o = metin(*o);
  });
  EXPECT_EQ(yazilan, dizi);
  EXPECT_EQ(yazilan_o.size(), nesne.size() - (n - 1));  // ": " yerine ":"
  EXPECT_EQ(metin_o, nesne);
}

TEST(JsonOku, DerinlikVeYarimVekiller) {
  auto derin = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // The limit is inclusive. One level more makes json_oku return empty and json_coz throw.
  EXPECT_TRUE(json_oku(derin(JSON_DERINLIK)));
  EXPECT_FALSE(json_oku(derin(JSON_DERINLIK + 1)));
  EXPECT_THROW(json_coz(derin(JSON_DERINLIK + 1)), std::invalid_argument);
  struct D { const char* metin; const char* beklenen; };
  // A lone half becomes U+FFFD (EF BF BD), also in a key. With two first halves before a second
  // one, the first is replaced and the other two join into 😀. The literals are split before b and
  // A because a \x escape would swallow those letters as hex digits.
  for (auto [m, b] : {D{R"(["a\ud83d"])", "[\"a\xEF\xBF\xBD\"]"},        // "😀".slice(0, 1)
                      D{R"(["\ude00b"])", "[\"\xEF\xBF\xBD" "b\"]"},      // yalnız ikinci yarı
                      D{R"(["\ud83d\ud83d\ude00"])", "[\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"]"},
                      D{R"(["\ud83d\u0041"])", "[\"\xEF\xBF\xBD" "A\"]"},
                      D{R"({"\udbff": 1})", "{\"\xEF\xBF\xBD\": 1}"},
                      D{R"(["\\ud83d"])", R"(["\\ud83d"])"},              // kaçışlı ters bölü: vekil değil
                      D{R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"}}) {
    auto v = json_oku(m);
    ASSERT_TRUE(v) << m;
    EXPECT_EQ(json_metni(*v), b) << m;
  }
  for (const char* bozuk : {"", "[1,]", "{\"a\": \"\\ud83d", "[\"\\u12\"]", "[\"a\"] x"}) EXPECT_FALSE(json_oku(bozuk)) << bozuk;
}

TEST(Utf8, GecerlilikVeOnarim) {
  struct D { std::string metin; bool gecerli; std::string onarilmis; };
  // Repair puts one U+FFFD in place of each bad byte, not of each bad sequence: the cut \xe2\x82
  // gives two and \xf4\x90\x80\x80 gives four. Valid text comes back unchanged.
  for (const auto& d : {D{"ç😀a", true, "ç😀a"}, D{"\xed\xa0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        D{"a\xc0\xaf", false, "a\xEF\xBF\xBD\xEF\xBF\xBD"}, D{"\xf4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        D{"x\xe2\x82", false, "x\xEF\xBF\xBD\xEF\xBF\xBD"}, D{std::string(100, 'a') + "\xff", false, std::string(100, 'a') + "\xEF\xBF\xBD"}}) {
    EXPECT_EQ(utf8_gecerli(d.metin), d.gecerli) << d.metin;
    EXPECT_EQ(utf8_onar(d.metin), d.onarilmis) << d.metin;
  }
}

// Vektörsüz koşu (CTest'in Vektorsuz.* koşuları ya da derleme ayarı) gerçekten yalın yolları seçer
TEST(Islemci, OrtamDegiskeniVektorYollariniKapatir) {
#if defined(TAVRO_VEKTORSUZ)
  const bool kapali = true;
#else
  // Presence alone counts; the value is not read.
  const bool kapali = std::getenv("TAVRO_TEST_YALIN") != nullptr;
#endif
  EXPECT_EQ(ortak::vektor_yolu(), !kapali);
  // The AVX-512 answer is checked just in the switched-off case, since otherwise it depends on the
  // processor.
  if (kapali) {
    EXPECT_FALSE(ortak::avx512_var());
  }
}
