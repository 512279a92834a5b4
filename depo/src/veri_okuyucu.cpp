#include "veri_okuyucu.hpp"

#include "ortak/islemci.hpp"
#include "ortak/metin.hpp"

#include <simdjson.h>

#include <algorithm>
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
  long k = ortak::hex4_deger(std::string_view(p, 4));
  if (k < 0) return false;
  kod = static_cast<unsigned>(k);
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

// Okunmuş ama henüz işlenmeyen bayt payı: bir kaçış dizisi ve 64 baytlık blok sınırın ötesine
// taşsa da okunmuş veride kalır.
constexpr std::size_t PAY = 128;

enum class Sonuc { kapandi, devam, basit, hata };

struct Konum {
  const char* p;
  Sonuc s;
};

// Açılış tırnağından sonrasını çözer (YAZ değilse yalnız denetler). sinir'den sonra başlayan
// karakterler işlenmez (devam: veri bekleniyor); son verinin gerçek sonudur.
template <bool YAZ>
Konum dize_coz_basit(const char* p, const char* sinir, const char* son, char*& o) {
  while (p < sinir) {
    char c = *p;
    if (c == '"') return {p + 1, Sonuc::kapandi};
    if (static_cast<unsigned char>(c) < 0x20) return {p, Sonuc::hata};
    if (c != '\\') {
      if constexpr (YAZ) *o++ = c;
      ++p;
      continue;
    }
    if (p + 1 >= son) return {p, Sonuc::hata};
    char e = p[1];
    p += 2;
    char cozum;
    switch (e) {
      case '"': cozum = '"'; break;
      case '\\': cozum = '\\'; break;
      case '/': cozum = '/'; break;
      case 'b': cozum = '\b'; break;
      case 'f': cozum = '\f'; break;
      case 'n': cozum = '\n'; break;
      case 'r': cozum = '\r'; break;
      case 't': cozum = '\t'; break;
      case 'u': {
        unsigned kod;
        if (son - p < 4 || !hex4(p, kod)) return {p, Sonuc::hata};
        p += 4;
        if (kod >= 0xDC00 && kod <= 0xDFFF) return {p, Sonuc::hata};
        if (kod >= 0xD800 && kod <= 0xDBFF) {
          unsigned alt;
          if (son - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, alt) || alt < 0xDC00 || alt > 0xDFFF)
            return {p, Sonuc::hata};
          p += 6;
          kod = 0x10000 + ((kod - 0xD800) << 10) + (alt - 0xDC00);
        }
        if constexpr (YAZ) o = utf8_yaz(o, kod);
        continue;
      }
      default: return {p, Sonuc::hata};
    }
    if constexpr (YAZ) *o++ = cozum;
  }
  return {p, Sonuc::devam};
}

#if defined(__x86_64__)
// 64 baytlık bloklarla: kaçış ters bölülerini bit işlemleriyle bulur, kaçan karakterleri çevirir
// ve ters bölüleri sıkıştırarak atar. \u ve olağandışı her şeyde o bloğun başından basit yola
// bırakır (basit). Blok p'den 64 bayt okur: son'un ardında dolgu olmalı.
template <bool YAZ>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
Konum dize_coz_avx512(const char* p, const char* sinir, const char* son, char*& o) {
  constexpr std::uint64_t TEK = 0xAAAAAAAAAAAAAAAAULL;
  const __m512i ters = _mm512_set1_epi8('\\');
  const __m512i tirnak = _mm512_set1_epi8('"');
  const __m512i sinir_bayti = _mm512_set1_epi8(0x20);
  std::uint64_t tasinan = 0;  // bu bloğun ilk baytı kaçışlı mı (ters bölüsü önceki blokta)
  while (p < sinir) {
    __m512i v = _mm512_loadu_si512(p);
    std::size_t kalan = static_cast<std::size_t>(son - p);
    std::uint64_t gecerli = kalan >= 64 ? ~0ULL : ((1ULL << kalan) - 1);
    std::uint64_t bs = _mm512_cmpeq_epi8_mask(v, ters) & gecerli;
    std::uint64_t q = _mm512_cmpeq_epi8_mask(v, tirnak) & gecerli;
    std::uint64_t ctl = _mm512_cmplt_epu8_mask(v, sinir_bayti) & gecerli;
    std::uint64_t kacan, kacis, sonraki;
    if (!bs) {
      kacan = tasinan;
      kacis = 0;
      sonraki = 0;
    } else {
      std::uint64_t aday = bs & ~tasinan;
      std::uint64_t seri = (((aday << 1) | TEK) - aday) ^ TEK;
      kacan = seri ^ (bs | tasinan);
      kacis = seri & bs;
      sonraki = kacis >> 63;
    }
    std::uint64_t kapanis = q & ~kacan;
    std::uint64_t icerik = kapanis ? (kapanis & (0 - kapanis)) - 1 : gecerli;
    if (ctl & icerik) return {p - tasinan, Sonuc::basit};
    std::uint64_t cev = kacan & icerik;
    if (cev) {
      // Kaçan harfin çözümü tablodan; tabloda 0 olanlar (u ve geçersizler) basit yola
      const __m512i alt = _mm512_loadu_si512(KACIS_TABLOSU);
      const __m512i ust = _mm512_loadu_si512(KACIS_TABLOSU + 64);
      __m512i cozum = _mm512_permutex2var_epi8(alt, v, ust);
      std::uint64_t gecersiz = cev & (_mm512_cmpeq_epi8_mask(cozum, _mm512_setzero_si512()) |
                                      _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0x80))));
      if (gecersiz) return {p - tasinan, Sonuc::basit};
      v = _mm512_mask_mov_epi8(v, cev, cozum);
    }
    if constexpr (YAZ) {
      std::uint64_t tut = icerik & ~kacis;
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(tut, v));
      o += __builtin_popcountll(tut);
    }
    if (kapanis) return {p + __builtin_ctzll(kapanis) + 1, Sonuc::kapandi};
    tasinan = sonraki;
    p += 64;
  }
  // Ters bölüsü geride kalan kaçış sonraki turda baştan okunur
  return {p - tasinan, Sonuc::devam};
}

#endif

template <bool YAZ>
Konum dize_coz(const char* p, const char* sinir, const char* son, char*& o) {
#if defined(__x86_64__)
  if (ortak::avx512_var()) {
    Konum r = dize_coz_avx512<YAZ>(p, sinir, son, o);
    if (r.s != Sonuc::basit) return r;
    p = r.p;
  }
#endif
  return dize_coz_basit<YAZ>(p, sinir, son, o);
}

bool bosluk_mu(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Kaynaktan okunan kayan pencere. p'den önceki baytlar atılabilir; son'un ardında 64 bayt dolgu
// vardır. UTF-8 denetimi okundukça yapılır (parçalara bölünen karakterler bir sonrakine kalır).
class Akis {
 public:
  Akis(const Kaynak& k, std::size_t toplam, std::size_t parca)
      : kaynak_(k), toplam_(toplam), kap_(parca + 2 * PAY), tampon_(std::make_unique<char[]>(kap_ + 64)) {
    p = son_ = denetlenen_ = tampon_.get();
    bitti_ = toplam_ == 0;
  }

  const char* p;
  const char* son() const { return son_; }
  bool bitti() const { return bitti_; }
  // Bitmemiş akışta sınırın ötesinde PAY bayt okunmuş kalır
  const char* sinir() const { return bitti_ ? son_ : son_ - PAY; }
  bool gecersiz() const { return gecersiz_; }
  // p'den metnin sonuna kalan bayt sayısı
  std::size_t kalan() const { return toplam_ - (atilan_ + static_cast<std::size_t>(p - tampon_.get())); }

  // p'den sonra en az n bayt (ya da akışın sonu)
  bool hazir(std::size_t n) {
    while (static_cast<std::size_t>(son_ - p) < n && !bitti_) doldur();
    return static_cast<std::size_t>(son_ - p) >= n;
  }
  // Kayan pencereyi ileri alır: işlenmemişler başa taşınır, kalan yer kaynaktan doldurulur
  void doldur() {
    char* t = tampon_.get();
    const char* bas = std::min(p, denetlenen_);
    std::size_t kalan = static_cast<std::size_t>(son_ - bas);
    std::memmove(t, bas, kalan);
    atilan_ += static_cast<std::size_t>(bas - t);
    p = t + (p - bas);
    denetlenen_ = t + (denetlenen_ - bas);
    char* s = t + kalan;
    while (!bitti_ && static_cast<std::size_t>(s - t) < kap_) {
      std::size_t istek = std::min(kap_ - static_cast<std::size_t>(s - t), toplam_ - okunan_);
      std::size_t n = kaynak_(s, istek);
      s += n;
      okunan_ += n;
      if (n == 0 || okunan_ >= toplam_) bitti_ = true;
    }
    son_ = s;
    std::memset(s, 0, 64);
    denetle();
  }
  // Akışın sonu: boşluklardan sonra bayt yok ve bütün metin geçerli UTF-8
  bool sonda() {
    bosluk_gec();
    return !hazir(1) && !gecersiz_;
  }
  void bosluk_gec() {
    for (;;) {
      while (p < son_ && bosluk_mu(*p)) ++p;
      if (p < son_ || bitti_) return;
      doldur();
    }
  }

 private:
  void denetle() {
    const char* kes = son_;
    if (!bitti_) {
      // sondaki yarım karakter bir sonraki parçayla denetlenir
      for (const char* q = son_; q > denetlenen_ && son_ - q < 4;) {
        --q;
        auto c = static_cast<unsigned char>(*q);
        if ((c & 0xC0) == 0x80) continue;
        std::size_t uz = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (q + uz > son_) kes = q;
        break;
      }
    }
    if (!simdjson::validate_utf8(denetlenen_, static_cast<std::size_t>(kes - denetlenen_))) gecersiz_ = true;
    denetlenen_ = kes;
  }

  const Kaynak& kaynak_;
  std::size_t toplam_, kap_;
  std::unique_ptr<char[]> tampon_;
  const char* son_;
  const char* denetlenen_;  // buraya dek UTF-8 denetlendi
  std::size_t atilan_ = 0, okunan_ = 0;
  bool bitti_ = false, gecersiz_ = false;
};

// Dizeyi (açılış tırnağından sonrası) çözer; o: en az kalan() + 64 baytlık yer
template <bool YAZ>
bool dize(Akis& a, char*& o) {
  for (;;) {
    a.hazir(PAY + 64);
    Konum r = dize_coz<YAZ>(a.p, a.sinir(), a.son(), o);
    a.p = r.p;
    if (r.s == Sonuc::kapandi) return true;
    if (r.s == Sonuc::hata || a.bitti()) return false;
    a.doldur();
  }
}

}  // namespace

std::optional<boost::json::object> duz_nesne_oku(const Kaynak& kaynak, std::size_t toplam, const boost::json::object* atla,
                                                 std::size_t parca) {
  Akis a(kaynak, toplam, parca);
  // Anahtarlar ve küçük değerler için (dokunulmayan sayfalar bellekte yer tutmaz)
  auto tampon_bellek = std::make_unique_for_overwrite<char[]>(toplam + 64);
  char* tampon = tampon_bellek.get();
  boost::json::object h;
  a.bosluk_gec();
  if (!a.hazir(1) || *a.p != '{') return std::nullopt;
  ++a.p;
  a.bosluk_gec();
  if (a.hazir(1) && *a.p == '}') {
    ++a.p;
    if (!a.sonda()) return std::nullopt;
    return h;
  }
  std::string anahtar;
  while (true) {
    if (!a.hazir(1) || *a.p != '"') return std::nullopt;
    ++a.p;
    char* o = tampon;
    if (!dize<true>(a, o)) return std::nullopt;
    anahtar.assign(tampon, static_cast<std::size_t>(o - tampon));
    bool atlanacak = atla && atla->contains(anahtar);
    a.bosluk_gec();
    if (!a.hazir(1) || *a.p != ':') return std::nullopt;
    ++a.p;
    a.bosluk_gec();
    if (!a.hazir(1) || *a.p != '"') return std::nullopt;
    std::size_t kalan = a.kalan();
    ++a.p;
    if (atlanacak) {
      if (!dize<false>(a, o)) return std::nullopt;
      h[anahtar] = boost::json::string();
    } else if (kalan >= BUYUK) {
      // Büyük değer doğrudan kendi dizesine çözülür (ara kopya yok)
      boost::json::string d;
      d.reserve(kalan + 64);
      o = d.data();
      if (!dize<true>(a, o)) return std::nullopt;
      std::size_t n = static_cast<std::size_t>(o - d.data());
      d.grow(n);
      // Ayrılan yerin çoğu boş kaldıysa sığan bir kopya tutulur
      if (d.capacity() > 2 * n + 64) h[anahtar] = boost::json::string(d.subview());
      else h[anahtar] = std::move(d);
    } else {
      o = tampon;
      if (!dize<true>(a, o)) return std::nullopt;
      h[anahtar] = boost::json::string(boost::json::string_view(tampon, static_cast<std::size_t>(o - tampon)));
    }
    a.bosluk_gec();
    if (!a.hazir(1)) return std::nullopt;
    if (*a.p == ',') {
      ++a.p;
      a.bosluk_gec();
      continue;
    }
    if (*a.p != '}') return std::nullopt;
    ++a.p;
    if (!a.sonda()) return std::nullopt;
    return h;
  }
}

std::optional<boost::json::object> duz_nesne_oku(std::string_view metin, const boost::json::object* atla) {
  std::size_t i = 0;
  Kaynak k = [&](char* hedef, std::size_t n) {
    n = std::min(n, metin.size() - i);
    std::memcpy(hedef, metin.data() + i, n);
    i += n;
    return n;
  };
  return duz_nesne_oku(k, metin.size(), atla);
}

}  // namespace depo::ic
