#include "veri_okuyucu.hpp"

#include "ortak/islemci.hpp"
#include "ortak/metin.hpp"

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace depo::ic {

namespace {

constexpr std::size_t BUYUK = 1 << 20;

// Kaçış harfinden çözülen bayt (7 bitlik dizin); 0 basit yola bırakılanlar
struct KacisTablosu {
  alignas(64) char t[128] = {};
  constexpr KacisTablosu() {
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
  }
};
constexpr KacisTablosu KACIS_TABLOSU_DEGERI;
const char* const KACIS_TABLOSU = KACIS_TABLOSU_DEGERI.t;

bool hex4(const char* p, unsigned& kod) {
  kod = 0;
  for (int i = 0; i < 4; ++i) {
    int h = ortak::hex_deger(p[i]);
    if (h < 0) return false;
    kod = (kod << 4) | static_cast<unsigned>(h);
  }
  return true;
}

char* utf8_yaz(char* o, unsigned kod) {
  if (kod < 0x80) {
    *o++ = static_cast<char>(kod);
  } else if (kod < 0x800) {
    *o++ = static_cast<char>(0xC0 | (kod >> 6));
    *o++ = static_cast<char>(0x80 | (kod & 0x3F));
  } else if (kod < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (kod >> 12));
    *o++ = static_cast<char>(0x80 | ((kod >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (kod & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (kod >> 18));
    *o++ = static_cast<char>(0x80 | ((kod >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((kod >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (kod & 0x3F));
  }
  return o;
}

// Açılış tırnağından sonrasını çözer; kapanış tırnağının ardını döndürür, olağandışı durumda nullptr.
const char* dize_coz_basit(const char* p, const char* son, char*& o) {
  while (p < son) {
    char c = *p;
    if (c == '"') return p + 1;
    if (static_cast<unsigned char>(c) < 0x20) return nullptr;
    if (c != '\\') {
      *o++ = c;
      ++p;
      continue;
    }
    if (p + 1 >= son) return nullptr;
    char e = p[1];
    p += 2;
    switch (e) {
      case '"': *o++ = '"'; break;
      case '\\': *o++ = '\\'; break;
      case '/': *o++ = '/'; break;
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'n': *o++ = '\n'; break;
      case 'r': *o++ = '\r'; break;
      case 't': *o++ = '\t'; break;
      case 'u': {
        unsigned kod;
        if (son - p < 4 || !hex4(p, kod)) return nullptr;
        p += 4;
        if (kod >= 0xDC00 && kod <= 0xDFFF) return nullptr;
        if (kod >= 0xD800 && kod <= 0xDBFF) {
          unsigned alt;
          if (son - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, alt) || alt < 0xDC00 || alt > 0xDFFF) return nullptr;
          p += 6;
          kod = 0x10000 + ((kod - 0xD800) << 10) + (alt - 0xDC00);
        }
        o = utf8_yaz(o, kod);
        break;
      }
      default: return nullptr;
    }
  }
  return nullptr;
}

#if defined(__x86_64__)
// 64 baytlık bloklarla: kaçış ters bölülerini bit işlemleriyle bulur, kaçan
// karakterleri çevirir ve ters bölüleri sıkıştırarak atar.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
const char* dize_coz_avx512(const char* p, const char* son, char*& o) {
  constexpr std::uint64_t TEK = 0xAAAAAAAAAAAAAAAAULL;
  const __m512i ters = _mm512_set1_epi8('\\');
  const __m512i tirnak = _mm512_set1_epi8('"');
  const __m512i sinir = _mm512_set1_epi8(0x20);
  std::uint64_t tasinan = 0;  // bir sonraki bloğun ilk baytı kaçışlı mı
  while (p < son) {
    __m512i v = _mm512_loadu_si512(p);
    std::size_t kalan = static_cast<std::size_t>(son - p);
    std::uint64_t gecerli = kalan >= 64 ? ~0ULL : ((1ULL << kalan) - 1);
    std::uint64_t bs = _mm512_cmpeq_epi8_mask(v, ters) & gecerli;
    std::uint64_t q = _mm512_cmpeq_epi8_mask(v, tirnak) & gecerli;
    std::uint64_t ctl = _mm512_cmplt_epu8_mask(v, sinir) & gecerli;
    std::uint64_t kacan, kacis;
    if (!bs) {
      kacan = tasinan;
      kacis = 0;
      tasinan = 0;
    } else {
      std::uint64_t aday = bs & ~tasinan;
      std::uint64_t seri = (((aday << 1) | TEK) - aday) ^ TEK;
      kacan = seri ^ (bs | tasinan);
      kacis = seri & bs;
      tasinan = kacis >> 63;
    }
    std::uint64_t kapanis = q & ~kacan;
    std::uint64_t icerik = kapanis ? (kapanis & (0 - kapanis)) - 1 : gecerli;
    if (ctl & icerik) return nullptr;
    std::uint64_t cev = kacan & icerik;
    if (cev) {
      // Kaçan harfin çözümü tablodan; tabloda 0 olanlar (u ve geçersizler) basit yola
      const __m512i alt = _mm512_loadu_si512(KACIS_TABLOSU);
      const __m512i ust = _mm512_loadu_si512(KACIS_TABLOSU + 64);
      __m512i cozum = _mm512_permutex2var_epi8(alt, v, ust);
      std::uint64_t gecersiz = cev & (_mm512_cmpeq_epi8_mask(cozum, _mm512_setzero_si512()) |
                                      _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0x80))));
      if (gecersiz) return nullptr;
      v = _mm512_mask_mov_epi8(v, cev, cozum);
    }
    std::uint64_t tut = icerik & ~kacis;
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(tut, v));
    o += __builtin_popcountll(tut);
    if (kapanis) return p + __builtin_ctzll(kapanis) + 1;
    p += 64;
  }
  return nullptr;
}

#endif

// Dizeyi çözer: hızlı yol \u gördüğünde dizenin başından basit yola geçer.
const char* dize_coz(const char* p, const char* son, char* tampon, std::size_t& uzunluk) {
  char* o = tampon;
#if defined(__x86_64__)
  if (ortak::avx512_var()) {
    const char* r = dize_coz_avx512(p, son, o);
    if (r) {
      uzunluk = static_cast<std::size_t>(o - tampon);
      return r;
    }
    o = tampon;
  }
#endif
  const char* r = dize_coz_basit(p, son, o);
  uzunluk = static_cast<std::size_t>(o - tampon);
  return r;
}

const char* bosluk_gec(const char* p, const char* son) {
  while (p < son && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

}  // namespace

std::optional<boost::json::object> duz_nesne_oku(std::string_view metin, const boost::json::object* atla) {
  if (simdjson::validate_utf8(metin.data(), metin.size()) == false) return std::nullopt;
  const char* p = metin.data();
  const char* son = p + metin.size();
  auto tampon_bellek = std::make_unique_for_overwrite<char[]>(metin.size() + 64);
  char* tampon = tampon_bellek.get();
  boost::json::object h;
  p = bosluk_gec(p, son);
  if (p >= son || *p != '{') return std::nullopt;
  p = bosluk_gec(p + 1, son);
  if (p < son && *p == '}') {
    p = bosluk_gec(p + 1, son);
    if (p != son) return std::nullopt;
    return h;
  }
  std::string anahtar;
  while (true) {
    if (p >= son || *p != '"') return std::nullopt;
    std::size_t n;
    p = dize_coz(p + 1, son, tampon, n);
    if (!p) return std::nullopt;
    anahtar.assign(tampon, n);
    bool atlanacak = atla && atla->contains(anahtar);
    p = bosluk_gec(p, son);
    if (p >= son || *p != ':') return std::nullopt;
    p = bosluk_gec(p + 1, son);
    if (p >= son || *p != '"') return std::nullopt;
    std::size_t kalan = static_cast<std::size_t>(son - p);
    if (!atlanacak && kalan >= BUYUK) {
      // Büyük değer doğrudan kendi dizesine çözülür (ara kopya yok)
      boost::json::string d;
      d.reserve(kalan + 64);
      p = dize_coz(p + 1, son, d.data(), n);
      if (!p) return std::nullopt;
      d.grow(n);
      // Ayrılan yerin çoğu boş kaldıysa sığan bir kopya tutulur
      if (d.capacity() > 2 * n + 64) h[anahtar] = boost::json::string(d.subview());
      else h[anahtar] = std::move(d);
    } else {
      p = dize_coz(p + 1, son, tampon, n);
      if (!p) return std::nullopt;
      if (atlanacak) h[anahtar] = boost::json::string();
      else h[anahtar] = boost::json::string(boost::json::string_view(tampon, n));
    }
    p = bosluk_gec(p, son);
    if (p >= son) return std::nullopt;
    if (*p == ',') {
      p = bosluk_gec(p + 1, son);
      continue;
    }
    if (*p != '}') return std::nullopt;
    p = bosluk_gec(p + 1, son);
    if (p != son) return std::nullopt;
    return h;
  }
}

}  // namespace depo::ic
