/*
 * Reads and replaces files, creates folders, takes process locks and looks up paths under a root,
 * leaving the system work to the ic:: helpers. A replacement opens a temporary file in the
 * GeciciDosya constructor, fills it through ekle and ends with one yerine_koy call; dosya_degistir
 * runs that sequence for data already in memory. The handle t_ and the flag bitti_ carry the state
 * between these steps: a negative t_ means nothing is left to close, and an unset bitti_ makes the
 * destructor delete the temporary file. Failures mostly surface as filesystem_error, while the
 * root lookup answers with an empty optional.
 */
#include "ortak/dosya.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "dosya_ic.hpp"
#include "ortak/metin.hpp"
#include "ortak/sistem.hpp"
#include "ortak/utf8.hpp"

namespace ortak {

namespace fs = std::filesystem;

std::string yol_metni(const fs::path& yol) {
  auto u = yol.u8string();
  return std::string(u.begin(), u.end());
}

std::optional<std::string> yol_metni_dene(const fs::path& yol) {
  try {
    std::string s = yol_metni(yol);
    // Where native paths are plain bytes, u8string() copies them unchecked, so invalid UTF-8 is
    // only noticed here; a conversion that fails throws and ends in the catch.
    if (!utf8_gecerli(s)) return std::nullopt;
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

fs::path utf8_yol(std::string_view metin) {
  // The cast only relabels the bytes as char8_t, which makes fs::path treat them as UTF-8 instead
  // of the local code page.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(metin.data()), metin.size()));
}

std::FILE* dosya_ac(const fs::path& yol, const char* kip) { return ic::dosya_ac(yol, kip); }

std::FILE* ekleme_icin_ac(const fs::path& yol) { return ic::ekleme_icin_ac(yol); }

std::string dosya_oku(const fs::path& yol) {
  OkunanDosya f(yol);
  std::string o;
  char b[1 << 16];
  // The size is not asked for beforehand, so a file that grows meanwhile is still read to its end.
  // With full reads, 150000 bytes arrive as 65536, 65536 and 18928.
  for (std::size_t n; (n = f.oku(b, sizeof b)) > 0;) o.append(b, n);
  return o;
}

std::vector<fs::path> klasor_icerigi(const fs::path& klasor) {
  std::vector<fs::path> v = ic::klasor_adlari(klasor);
  for (auto& ad : v) ad = klasor / ad;
  return v;
}

OkunanDosya::OkunanDosya(const fs::path& yol) : yol_(yol), t_(ic::okumaya_ac(yol)) {}

OkunanDosya::~OkunanDosya() { ic::kapat(t_); }

std::uintmax_t OkunanDosya::boyut() const { return ic::boyut(t_, yol_); }

std::size_t OkunanDosya::oku(char* hedef, std::size_t n) { return ic::oku(t_, hedef, n, yol_); }

void OkunanDosya::basa_don() { ic::basa_don(t_, yol_); }

namespace {

constexpr std::string_view GECICI_SONEK = ".gecici";
// Shared by all threads of the process, so two simultaneous replacements of one target get
// different temporary names.
std::atomic<unsigned long> sayac{0};

// ".AD~…gecici" adlı dosyalardan kimsenin yazmadıkları (başka süreç ad alanlarındaki yazarlar da
// kilitleriyle korunur; süreç kimliğine bakılmaz). Adlar sistemin kendi biçimiyle karşılaştırılır:
// metne çevrilemeyen bir ad (Windows'ta geçersiz UTF-16) kaydı durdurmaz.
void artiklari_sil(const fs::path& klasor) {
  using Ad = fs::path::string_type;
  static const Ad sonek = fs::path(GECICI_SONEK).native();
  static const Ad nokta = fs::path(".").native(), yay = fs::path("~").native();
  std::vector<fs::path> adlar;
  try {
    adlar = ic::klasor_adlari(klasor);
  } catch (const fs::filesystem_error&) {
    return;  // okunamayan klasörde yazım da başarısız olur ve nedenini söyler
  }
  for (const auto& a : adlar) {
    const Ad& ad = a.native();
    // The minimum length is 9 (dot, tilde and the 7 characters of the suffix), so a file named
    // just ".gecici" is left alone, as is ".not.gecici", which has no tilde.
    if (ad.size() < 2 + sonek.size() || !ad.starts_with(nokta) || !ad.ends_with(sonek) || ad.find(yay) == Ad::npos) continue;
    ic::artiksa_sil(klasor / a);
  }
}

// Sembolik bağ zinciri sonundaki yol: bağlı dosyanın yerine hedefi kendi klasöründe değiştirilir
fs::path bagi_coz(fs::path p) {
  // The limit ends circular links. Chains of up to 39 links resolve, because the last pass must
  // still find something that is not a link.
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    // A path that does not exist is not a link either and is returned as is, so new files can be
    // targets.
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path b = fs::read_symlink(p);
    // A relative link counts from the folder holding it: /a/l pointing to ../b/f becomes
    // /a/../b/f.
    p = b.is_absolute() ? b : p.parent_path() / b;
  }
  throw fs::filesystem_error("bağ çözülemedi", p, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace

GeciciDosya::GeciciDosya(fs::path hedef, DegistirmeSecenekleri s) : hedef_(bagi_coz(std::move(hedef))), s_(s) {
  fs::path klasor = hedef_.has_parent_path() ? hedef_.parent_path() : fs::path(".");
  // yeni dosya yalnız sahibine açık (belge: kullanıcının umask'ıyla); var olanın izinleri korunur
  std::optional<unsigned> eski = s_.sahip_yalniz ? std::nullopt : ic::izinler(hedef_);
  // The existing file's mode wins, then the document mode, then 0600. A 0644 target stays 0644
  // unless sahip_yalniz is set, which leaves eski empty.
  unsigned kip = eski ? *eski : s_.belge ? ic::belge_kipi() : 0600;
  if (s_.gecici) {
    gecici_ = *s_.gecici;
    t_ = ic::yeni_dosya(gecici_, kip, true, s_.devam);
    if (t_ < 0) throw fs::filesystem_error("açılamadı", gecici_, std::make_error_code(std::errc::device_or_resource_busy));
  } else {
    artiklari_sil(klasor);
    // Each pass takes a new counter value, so a name clash leads to a new name; after 100 clashes
    // the next one is rethrown, and other errors leave at once.
    for (int deneme = 0; t_ < 0; ++deneme) {
      fs::path ad = ".";
      ad += hedef_.filename();
      // For rapor.txt, process 812 and counter 3 this gives ".rapor.txt~812-3.gecici".
      // artiklari_sil recognises leftovers by this shape, so both must change together.
      ad += "~" + std::to_string(surec_kimligi()) + "-" + std::to_string(++sayac) + std::string(GECICI_SONEK);
      gecici_ = klasor / ad;
      try {
        t_ = ic::yeni_dosya(gecici_, kip);
      } catch (const fs::filesystem_error& e) {
        // başka bir süreç ad alanında aynı kimlikli bir yazar aynı adı almış olabilir
        if (e.code() != std::errc::file_exists || deneme >= 100) throw;
      }
    }
  }
  // açılış kipi umask'tan geçer ve kesilerek açılan dosyanınki değişmez: korunacak kip açıkça verilir
  if (!eski && !s_.gecici && !s_.belge) return;
  try {
    ic::izin_ver(t_, kip, gecici_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle and the file are released
    // here.
    ic::kapat(t_);
    fs::remove(gecici_);
    throw;
  }
}

GeciciDosya::~GeciciDosya() {
  if (t_ >= 0) ic::kapat(t_);
  std::error_code ec;
  if (!bitti_) fs::remove(gecici_, ec);
}

void GeciciDosya::ekle(std::string_view parca) { ic::tam_yaz(t_, parca, gecici_); }

void GeciciDosya::birak() {
  if (t_ >= 0) ic::kapat(t_);
  t_ = -1;
  bitti_ = true;
}

std::error_code GeciciDosya::yerine_koy() {
  std::intptr_t t = t_;
  // The handle passes to yerine_tasi, so the destructor must not close it again. If that call
  // throws, bitti_ stays false and the destructor deletes the temporary file.
  t_ = -1;
  std::error_code uyari = ic::yerine_tasi(t, gecici_, hedef_, s_.esitle, s_.zaman);
  bitti_ = true;
  return uyari;
}

void klasor_olustur(const fs::path& klasor) {
  std::vector<fs::path> eksik;
  std::error_code ec;
  // Collects missing folders from the bottom up; the next loop creates them in reverse. For /a/b/c
  // with only /a present, /a/b is made first, then /a/b/c.
  for (fs::path p = klasor; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    eksik.push_back(p);
    // A root is its own parent, so a missing one would otherwise loop forever.
    if (p == p.parent_path()) break;
  }
  for (auto it = eksik.rbegin(); it != eksik.rend(); ++it) {
    if (!ic::klasor_yap(*it)) continue;
    ic::klasor_esitle(it->has_parent_path() ? it->parent_path() : fs::path("."));
  }
  // A regular file at this path also passes the exists check above, so nothing is created and the
  // error comes from here.
  if (!fs::is_directory(klasor)) throw fs::filesystem_error("klasör değil", klasor, std::make_error_code(std::errc::not_a_directory));
}

void alt_klasor_olustur(const fs::path& klasor) {
  if (ic::klasor_yap(klasor)) ic::klasor_esitle(klasor.has_parent_path() ? klasor.parent_path() : fs::path("."));
}

SurecKilidi::SurecKilidi(const fs::path& yol) : yol_(yol), t_(ic::kilit_ac(yol, fs::is_directory(yol))) {}

SurecKilidi::~SurecKilidi() { ic::kilit_kapat(t_); }

// A held lock is not requested again; a failed try leaves tutuluyor_ false, so a later call tries
// afresh.
bool SurecKilidi::al() { return tutuluyor_ || (tutuluyor_ = ic::kilitle(t_, false, yol_)); }

void SurecKilidi::bekle() {
  if (!tutuluyor_ && !ic::kilitle(t_, true, yol_))
    throw std::filesystem::filesystem_error("kilitlenemedi", yol_, std::make_error_code(std::errc::resource_unavailable_try_again));
  tutuluyor_ = true;
}

bool SurecKilidi::yerinde(const fs::path& yol) const { return ic::ayni_nesne(t_, yol); }

std::error_code dosya_degistir(const fs::path& hedef, std::string_view veri, DegistirmeSecenekleri s) {
  GeciciDosya g(hedef, s);
  g.ekle(veri);
  return g.yerine_koy();
}

void yanina_sakla(const fs::path& kaynak, const fs::path& hedef) {
  // Bağın kendisine sert bağ, bağın gösterdiği dosya değişince yeni içeriği gösterirdi
  fs::path asil = bagi_coz(kaynak);
  if (ic::bag_kur(asil, hedef)) return;
  fs::copy_file(asil, hedef, fs::copy_options::skip_existing);
}

std::string ortam_turu(const std::filesystem::path& dosya) {
  static const std::map<std::string, std::string> turler = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"}, {".map", "application/json"},
      {".webmanifest", "application/manifest+json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".otf", "font/otf"}, {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"},
      {".pdf", "application/pdf"}, {".csv", "text/csv; charset=utf-8"}, {".wasm", "application/wasm"}};
  // Only the last extension counts, in lower case: FOTO.JPG gives image/jpeg, while a.tar.gz looks
  // up ".gz" and gets the default.
  auto it = turler.find(ascii_kucuk(yol_metni(dosya.extension())));
  return it == turler.end() ? "application/octet-stream" : it->second;
}

bool kok_icinde(const std::filesystem::path& kok, const std::filesystem::path& hedef) {
  // Compares whole path components, so /srv/web2/x is not inside /srv/web. Nothing is resolved
  // here: both paths must already be free of ".." and links, and the root must have no trailing
  // separator.
  auto [k, h] = std::mismatch(kok.begin(), kok.end(), hedef.begin(), hedef.end(), ic::ayni_ad);
  return k == kok.end() && h != hedef.end();
}

std::optional<fs::path> kok_icinde_dosya(const fs::path& kok, std::string_view yol) {
  std::vector<std::string_view> bolumler;
  while (!yol.empty()) {
    auto i = yol.find('/');
    std::string_view b = yol.substr(0, i);
    yol = i == std::string_view::npos ? std::string_view() : yol.substr(i + 1);
    if (b.empty() || b == ".") continue;
    if (b == "..") {
      // In "a/../../b" the first ".." removes a, and the second finds the list empty and rejects
      // the request.
      if (bolumler.empty()) return std::nullopt;
      bolumler.pop_back();
      continue;
    }
    // ters bölü bir sistemde ayırıcıdır, NUL hiçbir yerde ad olamaz
    if (b.find('\\') != std::string_view::npos || b.find('\0') != std::string_view::npos) return std::nullopt;
    bolumler.push_back(b);
  }
  if (bolumler.empty()) return std::nullopt;
  fs::path hedef = kok;
  for (auto b : bolumler) hedef /= utf8_yol(b);
  std::error_code ec;
  // Also fails for missing files. A link inside the root that leads outside yields its real
  // location, which the next check refuses; the resolved path is returned, so the caller gets the
  // one that was checked.
  fs::path gercek = fs::canonical(hedef, ec);
  if (ec || !kok_icinde(kok, gercek) || !fs::is_regular_file(gercek, ec)) return std::nullopt;
  return gercek;
}

}  // namespace ortak
