/*
 * Checks the fast reader against other ways of getting the same answer: the object a text was
 * written from, the simdjson parser in genel, and the reader itself on the whole text. The reader
 * may give up and return nothing, but a result it does return must match. Random inputs use fixed
 * seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ortak/json.hpp"
#include "veri_okuyucu.hpp"

namespace {

namespace json = boost::json;

std::optional<json::object> oku(const std::string& s) {
  // Copies the text into a buffer with spare bytes after its end; the view still covers only the
  // text.
  simdjson::padded_string p(s);
  return depo::ic::duz_nesne_oku(std::string_view(p.data(), p.size()));
}

// Genel ayrıştırıcının sonucu (nesne değilse ya da hata ise boş)
std::optional<json::object> genel(const std::string& s) {
  simdjson::dom::parser p;
  simdjson::dom::element e;
  if (p.parse(s).get(e) || !e.is_object()) return std::nullopt;
  json::object h;
  for (auto [k, v] : e.get_object()) {
    if (!v.is_string()) return std::nullopt;
    // Assignment lets the last of several equal keys win, the rule the fast reader must follow
    // too.
    h[k] = json::string(std::string_view(v.get_string().value()));
  }
  return h;
}

std::string rastgele_dize(std::mt19937& r) {
  static const std::vector<std::string> parcalar = {"a", "b", "ç", "ğ", "😀", "\"", "\\", "\\\\", "\n", "\t", "\x01",
                                                    "/", "\r", "\b", "\f", "\x1f", "\"\"", "\\\"", "xyzxyzxyz"};
  std::string s;
  // Zero pieces are possible, so empty strings occur both as keys and as values.
  int n = static_cast<int>(r() % 200);
  for (int i = 0; i < n; ++i) s += parcalar[r() % parcalar.size()];
  return s;
}

TEST(VeriOkuyucu, GecerliDuzNesnelerGenelAyristiriciylaAyni) {
  std::mt19937 r(7);
  for (int tur = 0; tur < 3000; ++tur) {
    json::object h;
    int n = static_cast<int>(r() % 6);
    for (int i = 0; i < n; ++i) h[rastgele_dize(r)] = rastgele_dize(r);
    // The two remainders combine to give all four mixes of spacing and ASCII escaping within six
    // rounds.
    std::string m = ortak::json_metni(h, {.bosluklu = (tur % 2) == 0, .ascii = (tur % 3) == 0});
    auto a = oku(m);
    ASSERT_TRUE(a.has_value()) << m;
    ASSERT_EQ(*a, h) << m;
  }
}

TEST(VeriOkuyucu, BozukGirdideAyniSonucVeyaGenelYola) {
  std::mt19937 r(11);
  const char bozucu[] = {'"', '\\', '{', '}', ',', ':', 'u', '\n', 'x', '\0', '\xff'};
  for (int tur = 0; tur < 5000; ++tur) {
    json::object h;
    for (int i = 0; i < 3; ++i) h[rastgele_dize(r)] = rastgele_dize(r);
    std::string m = ortak::json_metni(h);
    int degisiklik = 1 + static_cast<int>(r() % 3);
    // Bytes are overwritten, not inserted, so the length stays the same while quotes, escapes or
    // UTF-8 sequences may break.
    for (int k = 0; k < degisiklik; ++k) m[r() % m.size()] = bozucu[r() % sizeof bozucu];
    auto a = oku(m);
    // An empty result is accepted here, since it only hands the text to the general parser.
    if (a) {
      auto g = genel(m);
      ASSERT_TRUE(g.has_value()) << m;
      ASSERT_EQ(*a, *g) << m;
    }
  }
}

TEST(VeriOkuyucu, BuyukDegerlerDogrudanCozulur) {
  std::mt19937 r(5);
  std::string buyuk;
  while (buyuk.size() < 3'000'000) buyuk += rastgele_dize(r);
  json::object h{{"ilk", "1"}, {"tavro_state", buyuk}, {"son", rastgele_dize(r)}};
  auto a = oku(ortak::json_metni(h));
  ASSERT_TRUE(a.has_value());
  // EXPECT_EQ would print both multi-megabyte objects on failure.
  EXPECT_TRUE(*a == h);
  // atlanan anahtarın değeri çözülmez
  json::object atla{{"tavro_state", "yeni"}};
  simdjson::padded_string p(ortak::json_metni(h));
  // Only the keys of atla count: "yeni" does not appear, and the skipped key keeps its place with
  // an empty string.
  auto b = depo::ic::duz_nesne_oku(std::string_view(p.data(), p.size()), &atla);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, (json::object{{"ilk", "1"}, {"tavro_state", ""}, {"son", h["son"]}}));
}

// Parça sınırları: küçük okuma tamponu ve düzensiz boyda okumalarla sonuç bütün metninkiyle aynı
// (bölünen kaçışlar, UTF-8 karakterleri, 64 baytlık bloklar; bozuk girdiler, atlanan değerler)
TEST(VeriOkuyucu, ParcaParcaOkumaButunMetinleAyni) {
  std::mt19937 r(13);
  const char bozucu[] = {'"', '\\', '}', ',', 'u', '\n', '\xff', '\xc3'};
  for (int tur = 0; tur < 1500; ++tur) {
    json::object h;
    int n = 1 + static_cast<int>(r() % 4);
    for (int i = 0; i < n; ++i) {
      std::string d;
      for (int k = 0, t = 1 + static_cast<int>(r() % 8); k < t; ++k) d += rastgele_dize(r);
      h[rastgele_dize(r)] = d;
    }
    std::string m = ortak::json_metni(h, {.bosluklu = (tur % 2) == 0, .ascii = (tur % 5) == 0});
    if (tur % 3 == 0) m[r() % m.size()] = bozucu[r() % sizeof bozucu];
    json::object atla;
    // h has at least one key here, so begin() is valid. In the other rounds atla is empty and
    // nothing is skipped.
    if (tur % 4 == 1) atla[h.begin()->key()] = "x";
    simdjson::padded_string p(m);
    auto butun = depo::ic::duz_nesne_oku(std::string_view(p.data(), p.size()), &atla);
    std::size_t i = 0;
    depo::ic::Kaynak k = [&](char* hedef, std::size_t istek) {
      // Hands out 1 to 97 bytes, never more than asked for or left; at the end of the text the
      // minimum is 0, which signals the end.
      std::size_t a = std::min({istek, m.size() - i, static_cast<std::size_t>(1 + r() % 97)});
      std::memcpy(hedef, m.data() + i, a);
      i += a;
      return a;
    };
    auto parcali = depo::ic::duz_nesne_oku(k, m.size(), &atla, 1 + r() % 300);
    // Two empty results also compare equal, so chunked reading must reject exactly the texts that
    // whole reading rejects.
    ASSERT_EQ(parcali, butun) << m;
  }
}

TEST(VeriOkuyucu, UKacislariVeBicimDisiDegerler) {
  // The surrogate pair joins into one character: 0x10000 + 0x3D x 0x400 + 0x200 = 0x1F600, the
  // emoji.
  EXPECT_EQ(oku(R"({"a": "\u00e7\ud83d\ude00\u0041"})"), (json::object{{"a", "ç😀A"}}));
  EXPECT_EQ(oku(R"(  { "a" : "1" , "b":"2" }  )"), (json::object{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(oku(R"({"a": "1", "a": "2"})"), (json::object{{"a", "2"}}));
  EXPECT_EQ(oku("{}"), json::object{});
  for (const char* m : {R"({"a": 1})", R"({"a": "\ud800"})", R"({"a": "\x"})", "[]", R"({"a": "1"} x)", R"({"a": "1",})", "", "{"})
    EXPECT_FALSE(oku(m).has_value()) << m;
}

}  // namespace
