/*
 * Turns names and ids arriving as JSON values into file paths, and keeps the attachment index
 * dizin.json. Each id or name is checked before it is joined to a folder, and a rejected one gives
 * nullopt, not an exception. A missing index reads as an empty list, while any other read error
 * throws. An index that was read but is not a valid JSON array is rebuilt from the .bin files and
 * written back through the same writer that callers use.
 */
#include "uygulama/klasorler.hpp"

#include "depo/depo.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/hata.hpp"
#include "ortak/saat.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"
#include "sonuc.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace uygulama {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr const char* KURTARMA_NOTU = "Dizin bozuk bulundu; bu ekin adı ve diğer bilgileri kayboldu.";

// Yol bileşeni olamayacak karakter
bool nul_var(const std::string& s) { return s.find('\0') != std::string::npos; }

// "pr" followed by 1 to 9 digits: "pr7" passes, "pr" and "pr1234567890" do not. With digits alone
// after the prefix, an id cannot hold a separator or a dot.
bool model_kimligi_mi(const std::string& s) {
  if (s.size() < 3 || s.size() > 11 || !s.starts_with("pr")) return false;
  for (std::size_t i = 2; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "f" followed by 1 to 80 ASCII letters, digits, "_" or "-". Because a dot is refused, the ".2" of
// a second content name can never be taken for part of an id.
bool dosya_kimligi_mi(const std::string& s) {
  if (s.size() < 2 || s.size() > 81 || s[0] != 'f') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    bool uygun = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!uygun) return false;
  }
  return true;
}

// Veri dizininin alt klasörü; veri dizini program açıkken taşındıysa arkadan yeniden oluşturulmaz
fs::path alt_klasor(const char* ad) {
  fs::path k = depo::veri_dizini() / ad;
  ortak::alt_klasor_olustur(k);
  return k;
}

// Paketli yapının kaynak dizini
fs::path paket_kaynaklari() {
  fs::path exe = ortak::calistirilabilir_yolu();
  // Outside macOS and Windows the path climbs from the program's folder to its sibling:
  // prefix/bin/program gives prefix/share/kelmor-tavro.
  if constexpr (ortak::SISTEM == ortak::Sistem::macos) return exe.parent_path().parent_path() / "Resources";
  else if constexpr (ortak::SISTEM == ortak::Sistem::windows) return exe.parent_path();
  else return exe.parent_path().parent_path() / "share" / "kelmor-tavro";
}

// Bozuk dizin tarihli adla kenara alınır; yerine klasördeki .bin dosyalarından (eski olandan
// yeniye) yenisi yazılır. Kimlik ve boyut dosyadan gelir, ad ve diğer bilgiler kayıptır.
json::array dizini_yeniden_kur(const fs::path& klasor, const fs::path& dizin) {
  fs::path kenar = klasor / ("dizin.bozuk-" + ortak::yerel_bicim(ortak::simdi(), "%Y%m%d-%H%M%S") + ".json");
  ortak::yanina_sakla(dizin, kenar);
  struct Ek {
    fs::file_time_type zaman;
    std::string id;
    std::uintmax_t boyut;
    std::string ikinci;  // içerik ikinci addaysa dosyanın adı
  };
  // bir ekin iki adı da varsa (değiştirilirken kesilmiş) yenisi
  std::map<std::string, Ek> ekler;
  for (const auto& g : fs::directory_iterator(klasor)) {
    std::string ad = ortak::yol_metni(g.path().filename());
    std::error_code ec;
    if (!ad.ends_with(".bin") || !g.is_regular_file(ec)) continue;
    bool ikinci = ad.ends_with(".2.bin");
    // Cuts 6 characters for ".2.bin" and 4 for ".bin", so "f12.2.bin" and "f12.bin" both give
    // "f12" and meet in the same map entry.
    std::string id = ad.substr(0, ad.size() - (ikinci ? 6 : 4));
    if (!dosya_kimligi_mi(id)) continue;
    Ek e{g.last_write_time(), id, g.file_size(), ikinci ? ad : std::string()};
    auto [it, yeni] = ekler.try_emplace(id, e);
    // With equal times the file met first in the directory walk stays.
    if (!yeni && e.zaman > it->second.zaman) it->second = e;
  }
  std::vector<Ek> sirali;
  for (auto& [id, e] : ekler) sirali.push_back(e);
  // The id breaks ties, so files with the same time still get a fixed order.
  std::sort(sirali.begin(), sirali.end(), [](const Ek& a, const Ek& b) { return std::tie(a.zaman, a.id) < std::tie(b.zaman, b.id); });
  json::array liste;
  for (const auto& e : sirali) {
    json::object k{{"id", e.id}, {"size", static_cast<std::int64_t>(e.boyut)}, {"kurtarildi", KURTARMA_NOTU}};
    // Without this key the content is under the plain name that _dosya_yolu builds, id plus
    // ".bin".
    if (!e.ikinci.empty()) k["_icerik"] = e.ikinci;
    liste.push_back(std::move(k));
  }
  _dosya_dizin_yaz(liste);
  log().warn("Ek dizini bozuktu; {} adıyla saklandı, {} ek dosyasından yeniden kuruldu", ortak::yol_metni(kenar.filename()), liste.size());
  return liste;
}

}  // namespace

// The folder is created on each call if needed, so callers get an existing directory; failure to
// create it throws.
fs::path gelen_dizini() {
  fs::path d;
  if (auto v = ortak::ortam_dolu("KELMOR_TAVRO_GELEN")) {
    d = ortak::utf8_yol(*v);
  } else {
    // Kardeş ürün aynı yolu hesaplar: değişmez
    d = ortak::uygulama_tabani(ortak::Taban::ayar) / "Kelmor" / "tavro-gelen";
  }
  fs::create_directories(d);
  return d;
}

// Accepts only a bare file name: "is.tavro" passes, while "a/is.tavro", "..\is.tavro" and ".tavro"
// give nullopt. Both slashes are refused on every platform.
std::optional<fs::path> _gelen_yolu(const json::value& ad) {
  std::string s = ortak::metin(ad);
  if (!s.ends_with(".tavro")) return std::nullopt;
  if (s.find('/') != std::string::npos || s.find('\\') != std::string::npos) return std::nullopt;
  if (s.starts_with(".")) return std::nullopt;
  // The name must survive the trip through a path unchanged. On Windows "C:is.tavro" has the file
  // name "is.tavro", so the comparison rejects it.
  if (nul_var(s) || ortak::yol_metni(ortak::utf8_yol(s).filename()) != s) return std::nullopt;
  return gelen_dizini() / ortak::utf8_yol(s);
}

std::optional<fs::path> _model_yolu(const json::value& pid) {
  std::string s = ortak::metin(pid);
  if (!model_kimligi_mi(s)) return std::nullopt;
  return alt_klasor("modeller") / (s + ".tavm");
}

// A returned path means the id is well formed, not that the file exists.
std::optional<fs::path> _dosya_yolu(const json::value& fid) {
  std::string s = ortak::metin(fid);
  if (!dosya_kimligi_mi(s)) return std::nullopt;
  return alt_klasor("dosyalar") / (s + ".bin");
}

json::array _dosya_dizin() {
  fs::path klasor = depo::veri_dizini() / "dosyalar", dizin = klasor / "dizin.json";
  std::string m;
  try {
    m = ortak::dosya_oku(dizin);
  } catch (const fs::filesystem_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return {};
    // Bir kez okunamayan dizin boş sayılırsa sonraki yazım bütün ekleri dizinden düşürür
    std::string neden = ortak::sistem_hatasi_adi(e.code());
    // The nested throw keeps the original filesystem error beneath the message shown to the user.
    std::throw_with_nested(std::runtime_error("Ek dizini okunamadı" + (neden.empty() ? std::string() : ": " + neden) + "."));
  }
  // Invalid UTF-8, a parse error and valid JSON that is not an array all fall through to the
  // rebuild.
  if (ortak::utf8_gecerli(m)) {
    try {
      json::value v = ortak::json_coz(m);
      if (v.is_array()) return std::move(v.get_array());
    } catch (const std::exception&) {
    }
  }
  return dizini_yeniden_kur(klasor, dizin);
}

// Replaces the whole index: an entry absent from liste is dropped, so callers must pass the full
// list.
void _dosya_dizin_yaz(const json::array& liste) {
  ortak::dosya_degistir(alt_klasor("dosyalar") / "dizin.json", ortak::json_metni(liste));
}

fs::path arayuz_dizini() {
  if (ortak::PAKETLI) return paket_kaynaklari() / "arayuz";
  if (auto v = ortak::ortam_dolu("TAVRO_ARAYUZ")) return ortak::utf8_yol(*v);
  // canonical throws if the path does not exist. Three parents up, /k/a/b/m leads to
  // /k/dist-masaustu.
  return fs::canonical(modul_dosyasi()).parent_path().parent_path().parent_path() / "dist-masaustu";
}

}  // namespace uygulama
