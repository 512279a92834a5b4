#include <algorithm>

#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"
#include "ortak/saat.hpp"
#include "sonuc.hpp"
#include "uygulama/acici.hpp"
#include "uygulama/api.hpp"
#include "uygulama/ayarlar.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t PAKET_SINIRI = 50000000;

std::string metin_oku(const fs::path& p) {
  std::string m = ortak::dosya_oku(p);
  if (!ortak::utf8_gecerli(m)) throw std::runtime_error("Paket geçerli bir UTF-8 metni değil: " + ortak::yol_metni(p.filename()));
  return m;
}

std::string yerel_zaman(fs::file_time_type t) {
  auto s = std::chrono::file_clock::to_sys(t);
  return ortak::yerel_bicim(std::chrono::time_point_cast<std::chrono::system_clock::duration>(s), "%Y-%m-%d %H:%M");
}

// Paketin proje alanları; biçim dışı paket hata verir (liste onu bozuk işaretler).
void proje_alanlari(json::object& g, const std::string& metin) {
  json::value v = ortak::json_coz(metin);
  if (!v.is_object()) throw std::runtime_error("Paket bir JSON nesnesi değil");
  const json::value* p = v.get_object().if_contains("proje");
  json::object bos;
  const json::object* proje = &bos;
  if (p && ortak::dogru_mu(*p)) {
    if (!p->is_object()) throw std::runtime_error("Paketin proje alanı bir nesne değil");
    proje = &p->get_object();
  }
  auto al = [&](const char* k) -> json::value {
    auto* x = proje->if_contains(k);
    return x ? *x : json::value("");
  };
  g["kod"] = al("kod");
  g["rev"] = al("rev");
  g["proje_ad"] = al("ad");
  g["musteri"] = al("musteri");
}

std::optional<fs::path> paket(const json::value& ad) {
  auto y = _gelen_yolu(ad);
  std::error_code ec;
  if (!y || !fs::is_regular_file(*y, ec)) return std::nullopt;
  return y;
}

}  // namespace

json::object Api::gelen_listele() {
  return korumali("Gelen projeler listelenemedi", [&]() -> json::object {
    fs::path klasor = gelen_dizini();
    struct Paket {
      fs::path yol;
      fs::file_time_type zaman;
      std::uintmax_t boyut;
    };
    std::vector<Paket> paketler;
    static const auto uzanti = fs::path(".tavro").native();
    for (const auto& g : fs::directory_iterator(klasor)) {
      // Metne çevrilemeyen ad (Windows'ta geçersiz UTF-16, Linux'ta geçersiz UTF-8) sayfaya
      // gösterilemez ve geri istenemez: atlanır. Listelenirken silinen dosya da atlanır.
      const auto ad = g.path().filename().native();
      if (!ad.ends_with(uzanti) || !ortak::yol_metni_dene(g.path().filename())) continue;
      std::error_code ec;
      if (!g.is_regular_file(ec)) continue;
      auto zaman = fs::last_write_time(g.path(), ec);
      auto boyut = ec ? 0 : fs::file_size(g.path(), ec);
      if (!ec) paketler.push_back({g.path(), zaman, boyut});
    }
    std::stable_sort(paketler.begin(), paketler.end(), [](const Paket& a, const Paket& b) { return a.zaman > b.zaman; });
    json::array liste;
    for (const auto& p : paketler) {
      json::object g{{"ad", ortak::yol_metni(p.yol.filename())},
                     {"boyut", static_cast<std::int64_t>(p.boyut)},
                     {"tarih", yerel_zaman(p.zaman)}};
      if (p.boyut < PAKET_SINIRI) {
        try {
          json::object alanlar;
          proje_alanlari(alanlar, metin_oku(p.yol));
          for (auto& e : alanlar) g[e.key()] = e.value();
        } catch (const std::exception&) {
          g["bozuk"] = true;
        }
      }
      liste.push_back(std::move(g));
    }
    return {{"ok", true}, {"liste", std::move(liste)}, {"klasor", ortak::yol_metni(klasor)}};
  });
}

json::object Api::gelen_oku(const json::value& ad) {
  auto y = paket(ad);
  if (!y) return basarisiz("Paket bulunamadı");
  if (fs::file_size(*y) > PAKET_SINIRI) return basarisiz("Paket çok büyük");
  return {{"ok", true}, {"metin", metin_oku(*y)}};
}

json::object Api::gelen_arsivle(const json::value& ad) {
  auto y = paket(ad);
  if (!y) return basarisiz("Paket bulunamadı");
  fs::path arsiv = y->parent_path() / "aktarilan";
  fs::create_directory(arsiv);
  fs::rename(*y, arsiv / y->filename());
  return {{"ok", true}};
}

json::object Api::cizim_ac(const json::value& yol) {
  try {
    fs::path p = ortak::utf8_yol(ortak::metin(yol));
    std::string uzanti = ortak::ascii_kucuk(ortak::yol_metni(p.extension()));
    const auto& izinli = CIZIM_UZANTILARI();
    std::error_code ec;
    if (!p.is_absolute() || std::find(izinli.begin(), izinli.end(), uzanti) == izinli.end() || !fs::is_regular_file(p, ec))
      return basarisiz("Çizim bulunamadı");
    acici->dosya_ac(dosya_adresi(ortak::yol_metni(p)));
    return {{"ok", true}};
  } catch (...) {
    return basarisiz(ortak::hata_metni(std::current_exception()));
  }
}

}  // namespace uygulama
