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

std::string deger_metni(simdjson::dom::element v) {
  using T = simdjson::dom::element_type;
  switch (v.type()) {
    case T::STRING: return std::string(v.get_string().value());
    case T::INT64: return std::to_string(v.get_int64().value());
    case T::UINT64: return std::to_string(v.get_uint64().value());
    case T::DOUBLE: return ortak::ondalik_metni(v.get_double().value());
    case T::BOOL: return v.get_bool().value() ? "true" : "false";
    case T::NULL_VALUE: return "null";
    case T::OBJECT:
    case T::ARRAY: return ortak::metin_bicimi(ortak::json_coz(simdjson::minify(v)));
  }
  return {};
}

// Nesne değilse boş optional; okuma ya da ayrıştırma hatası fırlatır.
std::optional<json::object> dosya_haritasi(const fs::path& yol, const json::object* atla) {
  auto metin = oku(yol);
  if (auto h = ic::duz_nesne_oku(std::string_view(metin.data(), metin.size()), atla)) return h;
  simdjson::dom::parser p;
  simdjson::dom::element kok = p.parse(metin);
  if (!kok.is_object()) return std::nullopt;
  json::object h;
  for (auto [k, v] : kok.get_object()) h[k] = json::string(deger_metni(v));
  return h;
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
    d = *v;
  } else if constexpr (ortak::SISTEM == ortak::Sistem::macos) {
    d = ortak::ev_dizini() / "Library" / "Application Support" / std::string(ortak::UYGULAMA_ADI);
  } else if constexpr (ortak::SISTEM == ortak::Sistem::windows) {
    auto a = ortak::ortam("APPDATA");
    d = (a ? fs::path(*a) : ortak::ev_dizini()) / std::string(ortak::UYGULAMA_ADI);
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
  ortak::dosya_degistir(hedef, ortak::dosya_oku(ana), {.zaman = fs::last_write_time(ana)});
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
