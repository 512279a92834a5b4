// Kurulum önkoşulları: yerinde güncelleme yalnız yazılabilir bir yerde duran kurulu (paketli)
// yapıda olur; olmuyorsa neden kullanıcının okuyacağı bir cümledir. Ekip kimliği çalışan
// paketin imzasından okunur, programda saklanmaz.
#include <regex>

#include "guncelle/guncelle.hpp"
#include "ic.hpp"
#include "ortak/dosya.hpp"

namespace guncelle {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string platform_adi() { return sistem().platform; }

bool _frozen() { return sistem().paketli; }

std::optional<fs::path> mac_paket_yolu(const fs::path& yol) {
  std::optional<fs::path> bulunan;
  std::error_code ec;
  for (fs::path p = yol;; p = p.parent_path()) {
    if (p.extension() == ".app" && fs::is_directory(p, ec)) bulunan = p;  // en dıştaki kazanır
    if (!p.has_relative_path() || p.parent_path() == p) break;
  }
  return bulunan;
}

namespace {
// Paketin bütün klasörlerinde yazma ve arama izni var mı (içerik silinebilir mi); bağlar izlenmez
bool silinebilir(const fs::path& paket) {
  std::error_code ec;
  if (!ic::yazma_arama_izni(paket)) return false;
  for (fs::recursive_directory_iterator it(paket, ec), son; !ec && it != son; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec) && !ic::yazma_arama_izni(it->path())) return false;
  }
  return !ec;
}
}  // namespace

bool _yazilabilir(const fs::path& klasor) {
  std::error_code ec;
  return fs::is_directory(klasor, ec) && ic::yazma_arama_izni(klasor);
}

std::pair<bool, std::string> kurulabilir(const fs::path& uygulama_yolu) {
  Sistem s = sistem();
  if (!s.paketli) return {false, "Program içi güncelleme yalnız kurulu (paketli) uygulamada çalışır."};
  if (s.platform.empty()) return {false, "Bu işletim sistemi için program içi güncelleme yok."};
  fs::path p = uygulama_yolu.empty() ? s.calisan : uygulama_yolu;
  if (s.platform == "mac") {
    auto b = mac_paket_yolu(p);
    if (!b) return {false, "Uygulama paketi (.app) bulunamadı."};
    std::string t = ortak::yol_metni(*b);
    if (t.find("/AppTranslocation/") != std::string::npos)
      return {false, "Uygulama indirme klasöründen çalışıyor; önce Uygulamalar klasörüne taşıyın."};
    if (t.starts_with("/Volumes/"))
      return {false, "Uygulama bir disk görüntüsünden (DMG) çalışıyor; önce Uygulamalar klasörüne taşıyın."};
    if (!_yazilabilir(b->parent_path())) return {false, "Uygulamanın bulunduğu klasöre yazma izni yok."};
    // takas eski paketi silebilmeli: kullanıcının klasöründeki root'a ait bir paket, yarım silinmiş
    // gizli bir yedek bırakır ve sonraki her güncellemeyi sessizce durdururdu. Açılıştaki onarım
    // (mac_takas_onar) silinebilen yedeği zaten kaldırmıştır: kalan yedek silinemeyendir.
    const fs::path eski = b->parent_path() / ("." + ortak::yol_metni(b->stem()) + ".eski");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(eski, ec))) return {false, "Önceki güncellemenin yedeği silinemiyor; güncelleme yapılamaz."};
    if (!silinebilir(*b)) return {false, "Uygulama paketinin içeriğini silme izni yok; güncelleme yapılamaz."};
  } else if (!_yazilabilir(p.parent_path())) {
    return {false, "Uygulamanın kurulu olduğu klasöre yazma izni yok."};
  }
  return {true, ""};
}

std::optional<std::string> ekip_kimligi(const fs::path& uygulama_yolu) {
  if (sistem().platform != "mac") return std::nullopt;
  try {
    fs::path hedef = mac_paket_yolu(uygulama_yolu).value_or(uygulama_yolu);
    auto r = _calistir({"codesign", "-dv", "--verbose=2", ortak::yol_metni(hedef)}, 60s);
    std::string metin = r.hata_cikti + "\n" + r.cikti;
    static const std::regex satir_kalibi(R"(^TeamIdentifier=([A-Z0-9]{10})\s*$)");
    std::size_t bas = 0;
    while (bas <= metin.size()) {
      auto son = metin.find('\n', bas);
      std::string satir = metin.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
      std::smatch m;
      if (std::regex_match(satir, m, satir_kalibi)) return m[1].str();
      if (son == std::string::npos) break;
      bas = son + 1;
    }
  } catch (const std::exception&) {
    // araç yok, başlamadı ya da süresi doldu: kimlik yok
  }
  return std::nullopt;
}

}  // namespace guncelle
