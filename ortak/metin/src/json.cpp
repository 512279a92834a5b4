/*
 * Writes boost::json values as text, with an optional ASCII-only form, and gives single values a
 * plain text form. Containers are walked with an explicit stack; leaves and keys go to the string
 * and number writers. Raw strings pass through up to three stages, AVX-512 blocks, SSE2 blocks and
 * a byte loop, each resuming where the previous one stopped, and all must give the same output.
 * Text is appended to a string owned by the caller.
 */
#include "ortak/json.hpp"

#include "ortak/islemci.hpp"
#include "ortak/metin.hpp"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ortak {

namespace {

void u_kacis(std::string& o, unsigned kod) {
  o += "\\u";
  hex_ekle(o, static_cast<unsigned char>(kod >> 8));
  hex_ekle(o, static_cast<unsigned char>(kod & 0xFF));
}

// Tek baytlık kaçış; kaçış gerekmiyorsa false.
inline bool kontrol_kacisi(std::string& o, unsigned char c) {
  switch (c) {
    case '"': o.append("\\\"", 2); return true;
    case '\\': o.append("\\\\", 2); return true;
    case '\n': o.append("\\n", 2); return true;
    case '\r': o.append("\\r", 2); return true;
    case '\t': o.append("\\t", 2); return true;
    case '\b': o.append("\\b", 2); return true;
    case '\f': o.append("\\f", 2); return true;
    default:
      if (c < 0x20) {
        u_kacis(o, c);
        return true;
      }
      return false;
  }
}

#if defined(__x86_64__)
// 32 baytlık bloklar: kaçacak her bayttan önce ters bölü genişletmeyle eklenir.
// Dönen değer işlenen bayt sayısıdır: \n \r \t \b \f dışında denetim karakteri olan blokta ya da
// 32 bayttan kısa kalan sonda durur, geri kalanı basit yol yazar.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))
std::size_t ham_dize_avx512(std::string& o, const char* p, std::size_t n) {
  const __m256i tirnak = _mm256_set1_epi8('"');
  const __m256i ters = _mm256_set1_epi8('\\');
  const __m256i sinir = _mm256_set1_epi8(0x20);
  std::size_t i = 0;
  while (i + 32 <= n) {
    // Çıktı parça parça büyütülür: en kötü durumda girdinin iki katı
    std::size_t parca = std::min<std::size_t>((n - i) & ~std::size_t(31), 4096);
    // The start pointer h is taken anew in each round, since resize may move the buffer.
    std::size_t eski = o.size();
    o.resize(eski + 2 * parca + 64);
    char* h = o.data() + eski;
    std::size_t bitis = i + parca;
    for (; i < bitis; i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      std::uint32_t ctl = _mm256_cmplt_epu8_mask(v, sinir);
      std::uint32_t e = _mm256_cmpeq_epi8_mask(v, tirnak) | _mm256_cmpeq_epi8_mask(v, ters) | ctl;
      // A block with nothing to escape is copied as it is and takes 32 bytes of output.
      if (!e) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), v);
        h += 32;
        continue;
      }
      if (ctl) {
        std::uint32_t nn = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\n'));
        std::uint32_t rr = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\r'));
        std::uint32_t tt = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\t'));
        std::uint32_t bb = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\b'));
        std::uint32_t ff = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\f'));
        // Other control characters need six output bytes, but this scheme has room for two per
        // input byte. The buffer is cut back to what was written and i still points at the start
        // of this block, so the caller rewrites the whole block.
        if (ctl & ~(nn | rr | tt | bb | ff)) {
          o.resize(static_cast<std::size_t>(h - o.data()));
          return i;
        }
        // Control bytes are swapped for their escape letters, so only the backslash in front is
        // still to be added. A quote or backslash stays itself.
        v = _mm256_mask_mov_epi8(v, nn, _mm256_set1_epi8('n'));
        v = _mm256_mask_mov_epi8(v, rr, _mm256_set1_epi8('r'));
        v = _mm256_mask_mov_epi8(v, tt, _mm256_set1_epi8('t'));
        v = _mm256_mask_mov_epi8(v, bb, _mm256_set1_epi8('b'));
        v = _mm256_mask_mov_epi8(v, ff, _mm256_set1_epi8('f'));
      }
      // Her girdi baytı için iki yuva: çift yuva ters bölü (varsa), tek yuva bayt.
      std::uint64_t yuvalar = 0xAAAAAAAAAAAAAAAAULL | _pdep_u64(e, 0x5555555555555555ULL);
      // Keeps the used slots and marks which hold data. For a block starting with a"b, e has bit 1
      // set, the used slots read data, backslash, data, data, and veri starts with bits 1, 0, 1,
      // 1: the output is a\"b.
      std::uint64_t veri = _pext_u64(0xAAAAAAAAAAAAAAAAULL, yuvalar);
      unsigned uz = 32 + static_cast<unsigned>(__builtin_popcount(e));
      __m512i g = _mm512_maskz_expand_epi8(veri, _mm512_castsi256_si512(v));
      // Picks the positions within the first uz bytes that hold no data. uz is 64 when all 32
      // bytes are escaped, and shifting a 64-bit value by 64 is undefined, hence the separate
      // case.
      std::uint64_t bos = ~veri & (uz == 64 ? ~0ULL : ((1ULL << uz) - 1));
      g = _mm512_mask_mov_epi8(g, bos, _mm512_set1_epi8('\\'));
      // Stores a full 64 bytes, though only uz count; the next block overwrites the rest or the
      // final resize drops it.
      _mm512_storeu_si512(h, g);
      h += uz;
    }
    o.resize(static_cast<std::size_t>(h - o.data()));
  }
  return i;
}

#endif

// Ham UTF-8 yazım: yalnız ", \ ve denetim karakterleri kaçışlı.
void ham_dize(std::string& o, const char* p, std::size_t n) {
  // bas is the start of the run not yet copied and i the next byte to examine. Runs without
  // escapes are appended in one piece: for ab"c, "ab" is copied at the quote, bas moves to 3, and
  // the last append adds "c".
  std::size_t i = 0, bas = 0;
#if defined(__x86_64__)
  if (n >= 256 && ortak::avx512_var()) {
    // Both must move together: the vector routine has already written everything before i, and a
    // bas left at 0 would write it twice.
    i = bas = ham_dize_avx512(o, p, n);
  }
#endif
#if defined(__SSE2__)
  if (vektor_yolu()) {
    const __m128i tirnak = _mm_set1_epi8('"');
    const __m128i ters = _mm_set1_epi8('\\');
    const __m128i sinir = _mm_set1_epi8(0x1f);
    while (i + 16 <= n) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // c <= 0x1f: min(c, 0x1f) == c (işaretsiz)
      __m128i k = _mm_cmpeq_epi8(_mm_min_epu8(x, sinir), x);
      k = _mm_or_si128(k, _mm_cmpeq_epi8(x, tirnak));
      k = _mm_or_si128(k, _mm_cmpeq_epi8(x, ters));
      unsigned maske = static_cast<unsigned>(_mm_movemask_epi8(k));
      // Each set bit is a byte to escape, visited from the lowest up so that output keeps its
      // order; maske & (maske - 1) clears the bit just handled.
      while (maske) {
        unsigned j = static_cast<unsigned>(__builtin_ctz(maske));
        std::size_t konum = i + j;
        o.append(p + bas, konum - bas);
        kontrol_kacisi(o, static_cast<unsigned char>(p[konum]));
        bas = konum + 1;
        maske &= maske - 1;
      }
      i += 16;
    }
  }
#endif
  // Takes the last bytes that don't fill a block, or the whole string when the vector paths are
  // off.
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) {
      o.append(p + bas, i - bas);
      kontrol_kacisi(o, c);
      bas = i + 1;
    }
  }
  o.append(p + bas, n - bas);
}

// ASCII yazım: ASCII dışı her karakter \uXXXX (BMP dışı vekil çift).
void ascii_dize(std::string& o, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      if (!kontrol_kacisi(o, c)) o.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    unsigned kod;
    std::size_t uz;
    // The lead byte gives the sequence length and the top bits of the code point. A byte that
    // can't lead a sequence becomes one U+FFFD and reading goes on at the next byte.
    if ((c & 0xE0) == 0xC0) { kod = c & 0x1F; uz = 2; }
    else if ((c & 0xF0) == 0xE0) { kod = c & 0x0F; uz = 3; }
    else if ((c & 0xF8) == 0xF0) { kod = c & 0x07; uz = 4; }
    else { u_kacis(o, 0xFFFD); ++i; continue; }
    // A sequence cut off by the end of the string gives a single U+FFFD and ends the loop, so no
    // byte past the end is read.
    if (i + uz > n) { u_kacis(o, 0xFFFD); break; }
    for (std::size_t k = 1; k < uz; ++k) kod = (kod << 6) | (p[i + k] & 0x3F);
    i += uz;
    if (kod >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give d83d and lower ten
      // bits 0x200 give de00.
      kod -= 0x10000;
      u_kacis(o, 0xD800 + (kod >> 10));
      u_kacis(o, 0xDC00 + (kod & 0x3FF));
    } else {
      u_kacis(o, kod);
    }
  }
}

// Dizi ve nesne dışındaki değerler
void yaprak_ekle(std::string& o, const json::value& v, const YazmaBicimi& b) {
  switch (v.kind()) {
    case json::kind::null: o += "null"; break;
    case json::kind::bool_: o += v.get_bool() ? "true" : "false"; break;
    case json::kind::int64: {
      // The longest 64-bit values take 20 characters, sign included, so to_chars can't run out of
      // room.
      char t[24];
      auto r = std::to_chars(t, t + sizeof t, v.get_int64());
      o.append(t, r.ptr);
      break;
    }
    case json::kind::uint64: {
      char t[24];
      auto r = std::to_chars(t, t + sizeof t, v.get_uint64());
      o.append(t, r.ptr);
      break;
    }
    case json::kind::double_: {
      double d = v.get_double();
      // Has to be tested before the call to ondalik_metni, which spells these values differently:
      // "nan", "inf" and "-inf".
      if (std::isnan(d)) o += "NaN";
      else if (std::isinf(d)) o += d > 0 ? "Infinity" : "-Infinity";
      else o += ondalik_metni(d);
      break;
    }
    case json::kind::string: {
      const auto& s = v.get_string();
      json_dize_ekle(o, std::string_view(s.data(), s.size()), b.ascii);
      break;
    }
    default: break;
  }
}

// Yığınla (özyinelemesiz): dışarıdan gelen derin iç içelik iş parçacığının yığınını tüketmesin
// (Windows'ta iş parçacığı yığını 1–2 MB; okuyucu JSON_DERINLIK düzeye dek kabul eder).
void ekle(std::string& o, const json::value& kok, const YazmaBicimi& b) {
  // An open container and the index of its next child. kap points into the tree being written,
  // which must stay unchanged during the walk.
  struct Kat {
    const json::value* kap;
    std::size_t i;
  };
  std::vector<Kat> yigin;
  const std::string_view ayirici = b.bosluklu ? ", " : ",";
  const json::value* v = &kok;
  for (;;) {
    // A non-null v is a value still to be written; null means carrying on with the innermost open
    // container. For [1,[2]] the inner array is pushed, written and popped, and the outer one then
    // resumes at i = 2 and closes.
    if (v) {
      if (v->is_array()) {
        o.push_back('[');
        yigin.push_back({v, 0});
      } else if (v->is_object()) {
        o.push_back('{');
        yigin.push_back({v, 0});
      } else {
        yaprak_ekle(o, *v, b);
      }
      v = nullptr;
    }
    if (yigin.empty()) return;
    // This reference is valid only until the next push_back. That is why k.i is advanced here,
    // before the child is opened in the following pass.
    Kat& k = yigin.back();
    if (const auto* a = k.kap->if_array()) {
      if (k.i == a->size()) {
        o.push_back(']');
        yigin.pop_back();
        continue;
      }
      if (k.i) o.append(ayirici);
      v = &(*a)[k.i++];
    } else {
      const auto& ob = k.kap->get_object();
      if (k.i == ob.size()) {
        o.push_back('}');
        yigin.pop_back();
        continue;
      }
      if (k.i) o.append(ayirici);
      // Members come out in the order the object holds them; nothing is sorted.
      const auto& e = *(ob.begin() + k.i++);
      json_dize_ekle(o, std::string_view(e.key().data(), e.key().size()), b.ascii);
      o.append(b.bosluklu ? ": " : ":");
      v = &e.value();
    }
  }
}

}  // namespace

void json_dize_ekle(std::string& o, std::string_view s, bool ascii) {
  // Büyük dizelerde yer baştan ayrılır; kaçışlar için pay bırakılır
  if (s.size() > 4096 && o.capacity() < o.size() + s.size() + 2) o.reserve(o.size() + s.size() + s.size() / 4 + 64);
  o.push_back('"');
  if (ascii) ascii_dize(o, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  else ham_dize(o, s.data(), s.size());
  o.push_back('"');
}

void json_dize_ici_ekle(std::string& o, std::string_view s) { ham_dize(o, s.data(), s.size()); }

void json_ekle(std::string& o, const json::value& v, YazmaBicimi b) { ekle(o, v, b); }

std::string json_metni(const json::value& v, YazmaBicimi b) {
  std::string o;
  ekle(o, v, b);
  return o;
}

std::string ondalik_metni(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // En kısa basamaklar bilimsel biçimde: "d.ddde+XX"
  char t[64];
  // Without a precision argument, to_chars gives the fewest digits that read back as the same
  // double. The rest only moves the point: digits go to basamak, the exponent to us.
  auto r = std::to_chars(t, t + sizeof t, d, std::chars_format::scientific);
  std::string_view s(t, static_cast<std::size_t>(r.ptr - t));
  bool eksi = false;
  if (!s.empty() && s[0] == '-') { eksi = true; s.remove_prefix(1); }
  auto e = s.find('e');
  std::string_view mantis = s.substr(0, e);
  int us = 0;
  // from_chars doesn't accept a leading plus sign, so it is skipped by hand; a minus is left in
  // place.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), us);
  std::string basamak;
  for (char c : mantis) if (c != '.') basamak.push_back(c);
  std::string o = eksi ? "-" : "";
  int n = static_cast<int>(basamak.size());
  // Exponents from -4 to 15 are written without an exponent. With us = -4, digits 15 give "0."
  // plus three zeros plus "15", that is 0.00015.
  if (us >= -4 && us < 16) {
    if (us < 0) {
      o += "0.";
      o.append(static_cast<std::size_t>(-us - 1), '0');
      o += basamak;
    } else if (us + 1 >= n) {
      // Whole numbers are filled up with zeros and keep ".0" to show they are floating point:
      // 1e+02 becomes 100.0, and zero becomes 0.0.
      o += basamak;
      o.append(static_cast<std::size_t>(us + 1 - n), '0');
      o += ".0";
    } else {
      // The point falls inside the digits: 1.25e+01 has us = 1, so "12", "." and "5".
      o += basamak.substr(0, static_cast<std::size_t>(us + 1));
      o += '.';
      o += basamak.substr(static_cast<std::size_t>(us + 1));
    }
    return o;
  }
  o += basamak.substr(0, 1);
  if (n > 1) {
    o += '.';
    o += basamak.substr(1);
  }
  o += 'e';
  o += us < 0 ? '-' : '+';
  int mu = us < 0 ? -us : us;
  // The exponent has at least two digits, as in 1e-05; three-digit ones are written in full.
  if (mu < 10) o += '0';
  o += std::to_string(mu);
  return o;
}

// Strings come out without quotes or escapes. Doubles skip the JSON writer, so NaN reads "nan"
// here but "NaN" inside an array.
std::string metin_bicimi(const json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (v.is_double()) return ondalik_metni(v.get_double());
  return json_metni(v);
}

bool dogru_mu(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: return false;
    case json::kind::bool_: return v.get_bool();
    case json::kind::int64: return v.get_int64() != 0;
    case json::kind::uint64: return v.get_uint64() != 0;
    // NaN differs from 0.0 and so counts as true, while -0.0 counts as false.
    case json::kind::double_: return v.get_double() != 0.0;
    case json::kind::string: return !v.get_string().empty();
    // Only emptiness matters, not the contents: [0] is true.
    case json::kind::array: return !v.get_array().empty();
    case json::kind::object: return !v.get_object().empty();
  }
  return false;
}

std::string metin(const json::value& v) { return dogru_mu(v) ? metin_bicimi(v) : std::string(); }

}  // namespace ortak

