#include "depo/depo.hpp"

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <simdjson.h>
#include <system_error>
#include <utility>

#include "ortak/dosya.hpp"
#include "veri_okuyucu.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"
#include "ortak/json.hpp"
#include "ortak/saat.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"

namespace depo {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Held by yaz() from loading to replacement; otherwise two threads could merge into the same old
// map and one batch would be lost.
std::mutex _kilit;

constexpr std::string_view BASKA_SUREC = "Veri klasörü başka bir Kelmor Tavro penceresinde açık; kayıt yapılmadı.";
constexpr std::string_view TASINDI =
    "Veri klasörü program açıkken taşındı ya da silindi; kayıt yapılmadı. Klasörü eski yerine geri koyun ya da "
    "programı kapatıp yeniden açın.";

spdlog::logger& log();

// Veri dizinlerinin bu süreçteki kilitleri (dizin başına bir; süreç boyunca tutulur). Kilit
// klasörün kendisindedir: yol başka bir klasörü gösterirse artık bizim değildir.
struct Sahiplik {
  std::unique_ptr<ortak::SurecKilidi> kilit;
  bool bildirildi = false;  // taşınma günlüğe yazıldı (her kayıtta yeniden yazılmaz)
};
std::mutex sahiplik_kilidi;
std::map<fs::path, Sahiplik> kilitler;

void daralt(const fs::path& p, const fs::file_status& st) {
  std::error_code ec;
  if ((st.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    fs::permissions(p, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
}

// Başka bir kullanıcının klasörü kullanılmaz; bizimkinin izinleri kilitten önce daraltılır (okuyabilen
// başka bir kullanıcı kilidi bizden önce alamasın). Daraltılamayıp başkalarınca yazılabilen de reddedilir.
void sahipligi_denetle(const fs::path& d) {
  if constexpr (ortak::SISTEM == ortak::Sistem::windows) return;
  const std::string yol = ortak::yol_metni(d);
  if (!ortak::sahibi_ben(d))
    throw std::runtime_error("Veri klasörü başka bir kullanıcıya ait (" + yol +
                             "); güvenlik için kullanılmadı. Klasörün sahibini kendi kullanıcınız yapın ya da klasörü "
                             "kaldırın, sonra programı yeniden açın.");
  std::error_code ec;
  daralt(d, fs::status(d, ec));
  if (ortak::baskasina_acik(d))
    throw std::runtime_error("Veri klasörüne başka kullanıcılar da yazabiliyor ve izinleri daraltılamadı (" + yol +
                             "); güvenlik için kullanılmadı. Klasörü yalnız size açık yapın (chmod 700), sonra "
                             "programı yeniden açın.");
}

// Eski kurulumlar: veri dizini, alt klasörleri ve içlerindeki dosyalar yalnız sahibine açık olur
// (bağlar izlenmez)
void izinleri_daralt(const fs::path& d) {
  if constexpr (ortak::SISTEM == ortak::Sistem::windows) return;
  std::error_code ec;
  daralt(d, fs::symlink_status(d, ec));
  for (fs::directory_iterator it(d, ec), son; !ec && it != son; it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (ec || fs::is_symlink(st)) continue;
    daralt(it->path(), st);
    if (!fs::is_directory(st)) continue;
    std::error_code ec2;
    for (fs::directory_iterator alt(it->path(), ec2), bitis; !ec2 && alt != bitis; alt.increment(ec2)) {
      auto ast = alt->symlink_status(ec2);
      if (!ec2 && fs::is_regular_file(ast)) daralt(alt->path(), ast);
    }
  }
}

spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro.depo");
  return *g;
}

constexpr std::string_view YEDEK_ONEK = "tavro_veri-";
constexpr std::string_view YEDEK_SONEK = ".json";

bool yedek_adi_mi(const std::string& ad) {
  return ad.size() >= YEDEK_ONEK.size() + YEDEK_SONEK.size() && ad.starts_with(YEDEK_ONEK) && ad.ends_with(YEDEK_SONEK);
}

// "tavro_veri-*.json" kalıbına uyan dosyalar, yola göre artan sırada
std::vector<fs::path> yedekler(const fs::path& klasor) {
  std::vector<fs::path> v;
  std::error_code ec;
  if (!fs::is_directory(klasor, ec)) return v;
  for (auto& g : ortak::klasor_icerigi(klasor))
    if (yedek_adi_mi(ortak::yol_metni_dene(g.filename()).value_or(""))) v.push_back(std::move(g));
  std::sort(v.begin(), v.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return v;
}

// Dosyanın kalanı simdjson için dolgulu tampona
simdjson::padded_string oku(ortak::OkunanDosya& f, std::size_t boyut) {
  simdjson::padded_string b(boyut);
  std::size_t alinan = 0;
  for (std::size_t n; alinan < boyut && (n = f.oku(b.data() + alinan, boyut - alinan)) > 0;) alinan += n;
  if (alinan != boyut) return simdjson::padded_string(b.data(), alinan);
  return b;
}

[[noreturn]] void gecersiz(const char* ne) { throw std::runtime_error(std::string("Geçersiz JSON: ") + ne); }

bool json_boslugu(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// i'deki değerin bittiği yer: dizeler kaçışlarıyla, nesne ve diziler iç içe sayılarak atlanır
std::size_t deger_sonu(std::string_view m, std::size_t i) {
  auto dize_sonu = [&](std::size_t j) {
    for (++j; j < m.size(); ++j) {
      if (m[j] == '\\') ++j;
      else if (m[j] == '"') return j + 1;
    }
    gecersiz("kapanmamış dize");
  };
  if (i >= m.size()) gecersiz("değer yok");
  if (m[i] == '"') return dize_sonu(i);
  if (m[i] == '{' || m[i] == '[') {
    std::size_t derinlik = 0;
    // Strings are stepped over whole, so a brace inside one is not counted: {"a":"}"} ends at 9.
    // Brackets and braces share one counter; the slice is parsed later by deger_metni.
    for (std::size_t j = i; j < m.size();) {
      char c = m[j];
      if (c == '"') {
        j = dize_sonu(j);
        continue;
      }
      if (c == '{' || c == '[') ++derinlik;
      if ((c == '}' || c == ']') && --derinlik == 0) return j + 1;
      ++j;
    }
    gecersiz("kapanmamış nesne ya da dizi");
  }
  // Numbers and bare words end at a comma, a closing brace or whitespace. A closing bracket is no
  // stop, because this is reached for values that are direct members of the outer object.
  std::size_t j = i;
  while (j < m.size() && m[j] != ',' && m[j] != '}' && !json_boslugu(m[j])) ++j;
  return j;
}

bool rakamlar(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Bir üyenin değeri metin olarak: dize kendisi, tam sayı ondalık basamaklarıyla (64 biti aşanlar
// yazıldığı gibi), ondalıklı sayı en kısa biçimde, true/false/null adıyla, nesne ve dizi JSON metni.
std::string deger_metni(std::string_view d) {
  // A null found in the file becomes the text "null"; it is a null in the batch given to yaz()
  // that deletes a key.
  if (d == "true" || d == "false" || d == "null") return std::string(d);
  if (!d.empty() && (d[0] == '-' || (d[0] >= '0' && d[0] <= '9'))) {
    std::string_view r = d.substr(d[0] == '-' ? 1 : 0);
    // JSON allows no leading zeros, so 0 and 10 take this path while 007 falls through to the
    // general parse below.
    if (rakamlar(r) && (r.size() == 1 || r[0] != '0')) {
      json::value v = ortak::json_coz(d);
      if (v.is_int64()) return std::to_string(v.get_int64());
      if (v.is_uint64()) return std::to_string(v.get_uint64());
      // An integer such as 18446744073709551616 fits neither 64-bit type, so its source text is
      // returned and no digit is rounded away. Minus zero becomes 0.
      return d[0] == '-' && r == "0" ? "0" : std::string(d);
    }
  }
  json::value v = ortak::json_coz(d);
  if (v.is_string()) return std::string(v.get_string());
  return ortak::metin_bicimi(v);
}

// Düz nesne okuyucusunun biçimi dışındaki (elle düzenlenmiş) dosyalar. Nesne değilse boş;
// geçersiz metin hata fırlatır.
std::optional<json::object> genel_nesne_oku(std::string_view m) {
  // The outer object is walked by hand because deger_metni needs the source text of each value; a
  // parse of the whole text would already have rounded very large integers.
  std::size_t i = 0;
  auto bosluk = [&] {
    while (i < m.size() && json_boslugu(m[i])) ++i;
  };
  bosluk();
  if (i >= m.size() || m[i] != '{') {
    ortak::json_coz(m);  // geçersizse fırlatır
    return std::nullopt;
  }
  ++i;
  json::object h;
  bosluk();
  if (i < m.size() && m[i] == '}') {
    ++i;
  } else {
    for (;;) {
      bosluk();
      // Also reached after a comma, so a trailing comma as in {"a":1,} is an error.
      if (i >= m.size() || m[i] != '"') gecersiz("anahtar bekleniyordu");
      std::size_t son = deger_sonu(m, i);
      json::value anahtar = ortak::json_coz(m.substr(i, son - i));
      i = son;
      bosluk();
      if (i >= m.size() || m[i] != ':') gecersiz("':' bekleniyordu");
      ++i;
      bosluk();
      son = deger_sonu(m, i);
      // With a duplicate key the last value wins, at the position of the first.
      h[anahtar.get_string()] = json::string(deger_metni(m.substr(i, son - i)));
      i = son;
      bosluk();
      if (i < m.size() && m[i] == ',') {
        ++i;
        continue;
      }
      if (i < m.size() && m[i] == '}') {
        ++i;
        break;
      }
      gecersiz("',' ya da '}' bekleniyordu");
    }
  }
  bosluk();
  if (i != m.size()) gecersiz("nesneden sonra fazladan içerik");
  return h;
}

// Kendi biçimindeki dosya parça parça okunur; değilse bütün metin genel okuyucuya gider.
// Nesne değilse boş optional. Okuma hatası filesystem_error (dosya yoksa ENOENT kodlu),
// ayrıştırma hatası başka türde fırlar.
std::optional<json::object> dosya_haritasi(const fs::path& yol, const json::object* atla) {
  ortak::OkunanDosya f(yol);
  std::size_t boyut = static_cast<std::size_t>(f.boyut());
  ic::Kaynak k = [&](char* hedef, std::size_t n) { return f.oku(hedef, n); };
  if (auto h = ic::duz_nesne_oku(k, boyut, atla)) return h;
  f.basa_don();
  auto metin = oku(f, boyut);
  return genel_nesne_oku(std::string_view(metin.data(), metin.size()));
}

struct Yukleme {
  json::object harita;
  bool ana_bozuk = false;  // ana dosya var ama içeriği çözülemedi
};

// Okunamayan dosya (EIO, EACCES, EMFILE; Windows'ta onu tutan başka bir program) bozuk değildir:
// bu çağrının hatasıdır, kopyaya dönülmez. Bağın gösterdiği dosyanın yokluğu da (ör. bağlanmamış
// bir disk) okunamamaktır.
[[noreturn]] void okunamadi(const fs::path& yol, const std::error_code& ec, std::string_view sonu) {
  std::throw_with_nested(std::runtime_error("Veri dosyası okunamadı (" + ortak::yol_metni(yol.filename()) + "): " +
                                            ortak::sistem_metni(ec) + std::string(sonu)));
}

// atla: değerleri gerekmeyen anahtarlar (yazımda zaten değişecekler). sonu: okuma hatasının
// metninin sonu (yazımda kaydın yapılmadığı söylenir).
Yukleme yukle_ayrintili(const json::object* atla = nullptr, std::string_view sonu = ".") {
  fs::path ana = _dosya();
  Yukleme y;
  auto dene = [&](const fs::path& yol, bool ana_mi) -> bool {
    std::optional<json::object> h;
    try {
      h = dosya_haritasi(yol, atla);
    } catch (const fs::filesystem_error& e) {
      std::error_code ec;
      if (e.code() == std::errc::no_such_file_or_directory && !fs::is_symlink(fs::symlink_status(yol, ec))) return false;
      okunamadi(yol, e.code(), sonu);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      // yalnız çözülemeyen içerik bozukluktur
      if (ana_mi) y.ana_bozuk = true;
      log().error("Veri dosyası okunamadı ({}): {}", yol.filename().string(), e.what());
      return false;
    }
    if (!h) {
      if (ana_mi) y.ana_bozuk = true;
      return false;
    }
    if (!ana_mi) log().warn("Ana veri dosyası okunamadı; yedekten yüklendi: {}", yol.filename().string());
    y.harita = std::move(*h);
    return true;
  };
  if (dene(ana, true)) return y;
  auto kopyalar = yedekler(ana.parent_path() / "yedekler");
  for (auto it = kopyalar.rbegin(); it != kopyalar.rend(); ++it)
    if (dene(*it, false)) return y;
  return y;
}

// Dosyaya parça parça giden çıktı: kaçışlı metin tamponda birikir, dolunca yazılır. Büyük
// değerler dilim dilim kaçışlanır; bütün dosya bellekte hiç durmaz.
class Cikti {
 public:
  // Before an append the buffer holds less than 1 MiB, so the reserve covers one more 256 KiB
  // slice growing by a quarter through escapes. Heavier escaping still works but makes the string
  // reallocate.
  explicit Cikti(ortak::GeciciDosya& g) : g_(g) { b_.reserve(PARCA + DILIM + DILIM / 4 + 4096); }
  void ekle(std::string_view s) {
    b_.append(s);
    if (b_.size() >= PARCA) bosalt();
  }
  void dize(std::string_view s) {
    b_.push_back('"');
    // A 600 KiB value goes through as 256, 256 and 88 KiB, with a possible flush after each. An
    // empty value skips the loop and leaves just the two quotes.
    for (std::size_t i = 0; i < s.size(); i += DILIM) {
      ortak::json_dize_ici_ekle(b_, s.substr(i, DILIM));
      if (b_.size() >= PARCA) bosalt();
    }
    b_.push_back('"');
  }
  void bosalt() {
    g_.ekle(b_);
    b_.clear();
  }

 private:
  static constexpr std::size_t PARCA = 1 << 20, DILIM = 256 << 10;
  ortak::GeciciDosya& g_;
  std::string b_;
};

// Saklı harita ile partinin birleşimi, dosya biçiminde: var olan anahtarlar
// yerinde kalır, yeniler sona eklenir, null siler.
void veri_yaz(ortak::GeciciDosya& g, const json::object& h, const json::object& parti) {
  Cikti o(g);
  o.ekle("{");
  bool ilk = true;
  auto ekle = [&](json::string_view k, std::string_view v) {
    if (!ilk) o.ekle(", ");
    ilk = false;
    o.dize(std::string_view(k.data(), k.size()));
    o.ekle(": ");
    o.dize(v);
  };
  // For values that are not strings the returned view points into gecici, so it must be used
  // before the next call.
  auto deger = [](const json::value& v, std::string& gecici) -> std::string_view {
    if (v.is_string()) return std::string_view(v.get_string().data(), v.get_string().size());
    gecici = ortak::metin_bicimi(v);
    return gecici;
  };
  std::string gecici;
  // Stored {a:"1", b:"2"} with the batch {a:null, c:3} gives {"b": "2", "c": "3"}. Values in h can
  // be read as strings because both readers store nothing else.
  for (const auto& e : h) {
    auto it = parti.find(e.key());
    if (it == parti.end()) ekle(e.key(), std::string_view(e.value().get_string().data(), e.value().get_string().size()));
    else if (!it->value().is_null()) ekle(e.key(), deger(it->value(), gecici));
  }
  // A null for a key that was not stored has nothing to delete and is passed over.
  for (const auto& e : parti)
    if (!e.value().is_null() && !h.contains(e.key())) ekle(e.key(), deger(e.value(), gecici));
  o.ekle("}");
  // Cikti does not flush on destruction; without this call the last part, below 1 MiB, would be
  // lost.
  o.bosalt();
}

// Dosyanın baytları parça parça yerine konan yeni dosyaya (bütün dosya bellekte tutulmaz)
std::error_code dosya_kopyala(const fs::path& kaynak, const fs::path& hedef, ortak::DegistirmeSecenekleri s) {
  ortak::OkunanDosya f(kaynak);
  ortak::GeciciDosya g(hedef, s);
  constexpr std::size_t PARCA = 1 << 20;
  auto b = std::make_unique_for_overwrite<char[]>(PARCA);
  for (std::size_t n; (n = f.oku(b.get(), PARCA)) > 0;) g.ekle(std::string_view(b.get(), n));
  return g.yerine_koy();
}

// Ad yerindeyken klasör eşitlenemedi: kayıt yapıldı, kalıcılığı kuşkulu
void kalicilik_uyarisi(const fs::path& yol, const std::error_code& ec) {
  if (ec)
    log().warn("Kayıt yerine kondu ama diske kalıcılığı doğrulanamadı ({}): {}", ortak::yol_metni(yol.filename()),
               ortak::sistem_metni(ec));
}

}  // namespace

fs::path veri_dizini() {
  fs::path d;
  if (auto v = ortak::ortam_dolu("TAVRO_VERI")) {
    d = ortak::utf8_yol(*v);
  } else {
    // Linux'ta klasör adı küçük harfli ve tireli; macOS ve Windows'ta uygulamanın adı
    d = ortak::uygulama_tabani(ortak::Taban::veri) /
        (ortak::SISTEM == ortak::Sistem::linux ? fs::path("kelmor-tavro") : ortak::utf8_yol(ortak::UYGULAMA_ADI));
  }
  // Bu sürecin tuttuğu klasör yolunda değilse (taşındı, silindi, yerine başkası kondu) yeniden
  // oluşturulmaz: kilitsiz ikinci bir veri klasörü doğardı
  {
    std::unique_lock<std::mutex> g(sahiplik_kilidi);
    auto it = kilitler.find(d);
    if (it != kilitler.end() && it->second.kilit && it->second.kilit->tutuluyor()) {
      if (it->second.kilit->yerinde(d)) {
        it->second.bildirildi = false;
        return d;
      }
      bool ilk = !std::exchange(it->second.bildirildi, true);
      g.unlock();
      if (ilk)
        log().error("Veri klasörü program açıkken taşındı ya da silindi ({}); yeniden oluşturulmadı, kayıtlar reddediliyor",
                    ortak::yol_metni(d));
      throw std::runtime_error(std::string(TASINDI));
    }
  }
  ortak::klasor_olustur(d);
  return d;
}

bool dizini_ayir() {
  fs::path d = veri_dizini();
  std::lock_guard<std::mutex> g(sahiplik_kilidi);
  auto& k = kilitler[d];
  if (k.kilit && k.kilit->tutuluyor()) return true;
  sahipligi_denetle(d);
  // Açma ile kilit arasında klasör değiştiyse yoldaki klasör yeniden açılır
  for (int deneme = 0;; ++deneme) {
    if (!k.kilit || !k.kilit->yerinde(d)) k.kilit = std::make_unique<ortak::SurecKilidi>(d);
    bool alindi;
    try {
      alindi = k.kilit->al();
    } catch (const fs::filesystem_error& e) {
      std::string neden = ortak::sistem_hatasi_adi(e.code());
      if (neden.empty() && e.code() == std::errc::no_lock_available) neden = "sistem kilit desteği vermiyor";
      if (neden.empty()) neden = e.code().message();
      std::throw_with_nested(std::runtime_error(
          "Veri klasörü kilitlenemedi (" + neden + "): " + ortak::yol_metni(d) +
          ". Klasör kilitlemeyi desteklemeyen bir ağ sürücüsünde olabilir; programı bu bilgisayarın diskindeki bir veri "
          "klasörüyle açın."));
    }
    if (!alindi) return false;
    if (k.kilit->yerinde(d)) break;
    k.kilit.reset();
    if (deneme >= 3) throw std::runtime_error(std::string(TASINDI));
  }
  k.bildirildi = false;
  izinleri_daralt(d);
  return true;
}

fs::path _dosya() { return veri_dizini() / VERI_DOSYASI; }

// Takes neither lock. An empty object can mean an empty store, no store yet, or that no file was
// readable.
json::object yukle() { return yukle_ayrintili().harita; }

void yaz(const json::object& parti) {
  if (!dizini_ayir()) throw std::runtime_error(std::string(BASKA_SUREC));
  std::lock_guard<std::mutex> g(_kilit);
  // okunamayan ana dosyanın üstüne hiçbir şey yazılmaz: hata buradan çağırana gider
  Yukleme y = yukle_ayrintili(&parti, "; kayıt yapılmadı.");
  _gunluk_yedek();
  fs::path ana = _dosya();
  ortak::GeciciDosya gecici(ana);
  veri_yaz(gecici, y.harita, parti);
  if (y.ana_bozuk) {
    // Çözülemeyen ana dosya bir sonraki kayıtla yok olmasın
    std::string ad = "tavro_veri.bozuk-" + ortak::yerel_bicim(ortak::simdi(), "%Y%m%d-%H%M%S") + ".json";
    ortak::yanina_sakla(ana, ana.parent_path() / ad);
  }
  kalicilik_uyarisi(ana, gecici.yerine_koy());
}

void _gunluk_yedek() {
  fs::path ana = _dosya();
  std::error_code ec;
  auto durum = fs::status(ana, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("okunamadı", ana, ec);
  if (!fs::exists(durum)) return;
  fs::path klasor = ana.parent_path() / "yedekler";
  ortak::alt_klasor_olustur(klasor);
  std::string ad = std::string(YEDEK_ONEK) + ortak::yerel_bicim(ortak::simdi(), "%Y-%m-%d") + std::string(YEDEK_SONEK);
  fs::path hedef = klasor / ad;
  if (fs::exists(hedef)) return;
  // Yarım kopya gün adıyla görünmesin: geçici addan, eşitlenip yeniden adlandırılarak
  kalicilik_uyarisi(hedef, dosya_kopyala(ana, hedef, {.zaman = ortak::dosya_zamani(ana)}));
  auto liste = yedekler(klasor);
  if (liste.size() <= static_cast<std::size_t>(YEDEK_SAYISI)) return;
  // Az önce yazılan kopya hiç silinmez. Saat geri alınmışsa adı ondan sonra gelen kopyalar vardır:
  // yine en eskiler silinir ve günlüğe yazılır.
  std::size_t sonraki = 0;
  for (const auto& y : liste) sonraki += y.filename().native() > hedef.filename().native();
  if (sonraki > 0)
    log().warn("Bugünden ({}) sonraki tarihli {} günlük kopya var; saat geri alınmış olabilir. En eski kopyalar silindi.",
               ortak::yerel_bicim(ortak::simdi(), "%Y-%m-%d"), sonraki);
  std::size_t silinecek = liste.size() - YEDEK_SAYISI;
  for (std::size_t i = 0; i < liste.size() && silinecek > 0; ++i) {
    if (liste[i] == hedef) continue;
    fs::remove(liste[i], ec);
    --silinecek;
  }
}

fs::path gunluk_kur() { return ortak::dosya_gunlugu_kur(veri_dizini() / "log"); }

}  // namespace depo
