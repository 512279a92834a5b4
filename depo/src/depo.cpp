#include "depo/depo.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <simdjson.h>
#include <system_error>

#include "doner_dosya.hpp"
#include "ortak/dosya.hpp"
#include "veri_okuyucu.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/json.hpp"
#include "ortak/saat.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"

namespace depo {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::mutex _kilit;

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
  for (const auto& g : fs::directory_iterator(klasor)) {
    if (yedek_adi_mi(g.path().filename().string())) v.push_back(g.path());
  }
  std::sort(v.begin(), v.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return v;
}

// Dosyayı simdjson için dolgulu tampona okur
simdjson::padded_string oku(const fs::path& yol) {
  std::size_t boyut = static_cast<std::size_t>(fs::file_size(yol));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(ortak::dosya_ac(yol, "rb"), std::fclose);
  if (!f) throw fs::filesystem_error("okunamadı", yol, std::error_code(errno, std::generic_category()));
  simdjson::padded_string b(boyut);
  std::size_t alinan = std::fread(b.data(), 1, boyut, f.get());
  if (std::ferror(f.get())) throw fs::filesystem_error("okunamadı", yol, std::error_code(errno, std::generic_category()));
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
  if (d == "true" || d == "false" || d == "null") return std::string(d);
  if (!d.empty() && (d[0] == '-' || (d[0] >= '0' && d[0] <= '9'))) {
    std::string_view r = d.substr(d[0] == '-' ? 1 : 0);
    if (rakamlar(r) && (r.size() == 1 || r[0] != '0')) {
      json::value v = ortak::json_coz(d);
      if (v.is_int64()) return std::to_string(v.get_int64());
      if (v.is_uint64()) return std::to_string(v.get_uint64());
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
      if (i >= m.size() || m[i] != '"') gecersiz("anahtar bekleniyordu");
      std::size_t son = deger_sonu(m, i);
      json::value anahtar = ortak::json_coz(m.substr(i, son - i));
      i = son;
      bosluk();
      if (i >= m.size() || m[i] != ':') gecersiz("':' bekleniyordu");
      ++i;
      bosluk();
      son = deger_sonu(m, i);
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

// Nesne değilse boş optional; okuma ya da ayrıştırma hatası fırlatır.
std::optional<json::object> dosya_haritasi(const fs::path& yol, const json::object* atla) {
  auto metin = oku(yol);
  std::string_view m(metin.data(), metin.size());
  if (auto h = ic::duz_nesne_oku(m, atla)) return h;
  return genel_nesne_oku(m);
}

struct Yukleme {
  json::object harita;
  bool ana_bozuk = false;  // ana dosya var ama kullanılamadı
};

// atla: değerleri gerekmeyen anahtarlar (yazımda zaten değişecekler)
Yukleme yukle_ayrintili(const json::object* atla = nullptr) {
  fs::path ana = _dosya();
  Yukleme y;
  auto dene = [&](const fs::path& yol, bool ana_mi) -> bool {
    std::error_code ec;
    if (!fs::exists(yol, ec)) return false;
    try {
      auto h = dosya_haritasi(yol, atla);
      if (!h) {
        if (ana_mi) y.ana_bozuk = true;
        return false;
      }
      if (!ana_mi) log().warn("Ana veri dosyası okunamadı; yedekten yüklendi: {}", yol.filename().string());
      y.harita = std::move(*h);
      return true;
    } catch (const std::exception& e) {
      if (ana_mi) y.ana_bozuk = true;
      log().error("Veri dosyası okunamadı ({}): {}", yol.filename().string(), e.what());
      return false;
    }
  };
  if (dene(ana, true)) return y;
  auto kopyalar = yedekler(ana.parent_path() / "yedekler");
  for (auto it = kopyalar.rbegin(); it != kopyalar.rend(); ++it)
    if (dene(*it, false)) return y;
  return y;
}

// Saklı harita ile partinin birleşimi, dosya biçiminde: var olan anahtarlar
// yerinde kalır, yeniler sona eklenir, null siler.
std::string veri_metni(const json::object& h, const json::object& parti) {
  std::size_t tahmin = 2;
  for (const auto& e : h) tahmin += e.key().size() + e.value().get_string().size() + 8;
  for (const auto& e : parti) tahmin += e.key().size() + (e.value().is_string() ? e.value().get_string().size() : 32) + 8;
  std::string o;
  o.reserve(tahmin + tahmin / 4);
  o.push_back('{');
  bool ilk = true;
  auto ekle = [&](json::string_view k, std::string_view v) {
    if (!ilk) o.append(", ");
    ilk = false;
    ortak::json_dize_ekle(o, std::string_view(k.data(), k.size()));
    o.append(": ");
    ortak::json_dize_ekle(o, v);
  };
  auto deger = [](const json::value& v, std::string& gecici) -> std::string_view {
    if (v.is_string()) return std::string_view(v.get_string().data(), v.get_string().size());
    gecici = ortak::metin_bicimi(v);
    return gecici;
  };
  std::string gecici;
  for (const auto& e : h) {
    auto it = parti.find(e.key());
    if (it == parti.end()) ekle(e.key(), std::string_view(e.value().get_string().data(), e.value().get_string().size()));
    else if (!it->value().is_null()) ekle(e.key(), deger(it->value(), gecici));
  }
  for (const auto& e : parti)
    if (!e.value().is_null() && !h.contains(e.key())) ekle(e.key(), deger(e.value(), gecici));
  o.push_back('}');
  return o;
}

}  // namespace

fs::path veri_dizini() {
  fs::path d;
  if (auto v = ortak::ortam_dolu("TAVRO_VERI")) {
    d = ortak::utf8_yol(*v);
  } else if constexpr (ortak::SISTEM == ortak::Sistem::macos) {
    d = ortak::ev_dizini() / "Library" / "Application Support" / std::string(ortak::UYGULAMA_ADI);
  } else if constexpr (ortak::SISTEM == ortak::Sistem::windows) {
    auto a = ortak::ortam("APPDATA");
    d = (a ? ortak::utf8_yol(*a) : ortak::ev_dizini()) / ortak::utf8_yol(ortak::UYGULAMA_ADI);
  } else {
    d = ortak::ev_dizini() / ".local" / "share" / "kelmor-tavro";
  }
  fs::create_directories(d);
  return d;
}

fs::path _dosya() { return veri_dizini() / VERI_DOSYASI; }

json::object yukle() { return yukle_ayrintili().harita; }

void yaz(const json::object& parti) {
  std::lock_guard<std::mutex> g(_kilit);
  Yukleme y = yukle_ayrintili(&parti);
  _gunluk_yedek();
  fs::path ana = _dosya();
  ortak::GeciciDosya gecici(ana);
  gecici.ekle(veri_metni(y.harita, parti));
  if (y.ana_bozuk) {
    // Okunamayan ana dosya bir sonraki kayıtla yok olmasın
    std::string ad = "tavro_veri.bozuk-" + ortak::yerel_bicim(ortak::simdi(), "%Y%m%d-%H%M%S") + ".json";
    ortak::yanina_sakla(ana, ana.parent_path() / ad);
  }
  gecici.yerine_koy();
}

void _gunluk_yedek() {
  fs::path ana = _dosya();
  std::error_code ec;
  if (!fs::exists(ana, ec)) return;
  fs::path klasor = ana.parent_path() / "yedekler";
  fs::create_directory(klasor);
  std::string ad = std::string(YEDEK_ONEK) + ortak::yerel_bicim(ortak::simdi(), "%Y-%m-%d") + std::string(YEDEK_SONEK);
  fs::path hedef = klasor / ad;
  if (fs::exists(hedef)) return;
  // Yarım kopya gün adıyla görünmesin: geçici addan, eşitlenip yeniden adlandırılarak
  ortak::dosya_degistir(hedef, ortak::dosya_oku(ana), {.zaman = ortak::dosya_zamani(ana)});
  auto liste = yedekler(klasor);
  if (liste.size() <= static_cast<std::size_t>(YEDEK_SAYISI)) return;
  for (std::size_t i = 0; i + YEDEK_SAYISI < liste.size(); ++i) fs::remove(liste[i], ec);
}

fs::path gunluk_kur() {
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  fs::path klasor = veri_dizini() / "log";
  fs::create_directory(klasor);
  fs::path dosya = klasor / "tavro.log";
  bool var = ortak::kok_cikis_var([](const spdlog::sink_ptr& s) { return dynamic_cast<DonerDosya*>(s.get()) != nullptr; });
  if (var) return dosya;
  ortak::kok_cikis_ekle(std::make_shared<DonerDosya>(dosya, 1000000, 3));
  ortak::kok_esik(spdlog::level::info);
  return dosya;
}

}  // namespace depo
