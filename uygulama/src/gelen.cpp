#include "gelen.hpp"

#include <algorithm>
#include <atomic>

#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"
#include "ortak/hata.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/saat.hpp"
#include "ortak/sistem.hpp"
#include "pencere/pencere.hpp"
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

// The file clock may have its own epoch and tick length, so the time is converted to the system
// clock and cast to its duration before formatting.
std::string yerel_zaman(fs::file_time_type t) {
  auto s = std::chrono::file_clock::to_sys(t);
  return ortak::yerel_bicim(std::chrono::time_point_cast<std::chrono::system_clock::duration>(s), "%Y-%m-%d %H:%M");
}

// Paketin proje alanları; biçim dışı paket hata verir (liste onu bozuk işaretler).
void proje_alanlari(json::object& g, const std::string& metin) {
  json::value v = ortak::json_coz(metin);
  if (!v.is_object()) throw std::runtime_error("Paket bir JSON nesnesi değil");
  const json::value* p = v.get_object().if_contains("proje");
  // Stands in when proje is absent or counts as false, so the four fields become empty text
  // instead of an error.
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

// A refused name, a missing file and a failed file query all give nullopt, so callers need only
// one "not found" answer.
std::optional<fs::path> paket(const json::value& ad) {
  auto y = _gelen_yolu(ad);
  std::error_code ec;
  if (!y || !fs::is_regular_file(*y, ec)) return std::nullopt;
  return y;
}

// Kutudaki adın gövdesi: baştaki noktalar ve sonek atılır (dosya yöneticisi ".TAVRO"yu da açar)
std::string ad_govdesi(const fs::path& dosya) {
  std::string ad = ortak::yol_metni(dosya.filename());
  if (ortak::ascii_kucuk(ad).ends_with(".tavro")) ad.resize(ad.size() - 6);
  ad.erase(0, ad.find_first_not_of('.') == std::string::npos ? ad.size() : ad.find_first_not_of('.'));
  return ad.empty() ? "paket" : ad;
}

std::atomic<unsigned> kopya_sayaci{0};

}  // namespace

fs::path paketi_gelene_al(const fs::path& dosya) {
  const std::string gorunen = ortak::yol_metni(dosya.filename());
  std::string metin;
  try {
    std::error_code ec;
    if (!fs::is_regular_file(dosya, ec)) throw std::runtime_error("düzenli dosya değil");
    if (fs::file_size(dosya) > PAKET_SINIRI) throw std::runtime_error("çok büyük");
    metin = metin_oku(dosya);
    json::object alanlar;
    proje_alanlari(alanlar, metin);
  } catch (const std::exception&) {
    throw std::runtime_error("“" + gorunen + "” okunabilir bir proje paketi değil; gelen kutusuna alınmadı.");
  }
  const std::string govde = ad_govdesi(dosya);
  fs::path gecici, sonuc;
  try {
    fs::path klasor = gelen_dizini();
    // önce gizli geçici ad (listeye girmez), sonra boş bulunan ilk ada sert bağ: var olan ad ezilmez
    gecici = klasor / ortak::utf8_yol("." + govde + "~" + std::to_string(ortak::surec_kimligi()) + "-" +
                                      std::to_string(++kopya_sayaci) + ".gelen");
    ortak::dosya_degistir(gecici, metin, {.sahip_yalniz = true});
    for (int n = 1; sonuc.empty(); ++n) {
      std::string ad = govde + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".tavro";
      auto hedef = _gelen_yolu(json::value(ad));
      if (!hedef) throw std::runtime_error("geçerli bir ad yok");
      std::error_code ec;
      fs::create_hard_link(gecici, *hedef, ec);
      if (!ec) sonuc = *hedef;
      else if (fs::exists(*hedef)) continue;
      // sert bağı tanımayan (ağ) klasör: yalnız yoksa kopyalanır
      else if (fs::copy_file(gecici, *hedef, fs::copy_options::none, ec); !ec) sonuc = *hedef;
      else if (!fs::exists(*hedef)) throw fs::filesystem_error("kopyalanamadı", gecici, *hedef, ec);
    }
  } catch (...) {
    std::error_code ec;
    if (!gecici.empty()) fs::remove(gecici, ec);
    std::throw_with_nested(std::runtime_error("“" + gorunen + "” gelen kutusuna kopyalanamadı."));
  }
  std::error_code ec;
  fs::remove(gecici, ec);
  return sonuc;
}

std::size_t acilan_paketleri_al(const std::vector<std::string>& argumanlar) {
  std::size_t alinan = 0;
  std::string hatalar;
  for (const auto& a : argumanlar) {
    if (a.empty()) continue;
    try {
      fs::path yol = paketi_gelene_al(ortak::utf8_yol(a));
      log().info("Açılan paket gelen kutusuna alındı: {}", ortak::yol_metni(yol.filename()));
      ++alinan;
    } catch (...) {
      auto e = std::current_exception();
      ortak::hata_kaydet(log(), "Açılan paket alınamadı", e);
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& h) {
        hatalar += std::string(hatalar.empty() ? "" : "\n") + h.what();
      }
    }
  }
  if (!hatalar.empty()) pencere::hata_penceresi(std::string(ortak::UYGULAMA_ADI) + ": paket alınamadı", hatalar);
  return alinan;
}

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
  // Checked before metin_oku, which loads the whole file.
  if (fs::file_size(*y) > PAKET_SINIRI) return basarisiz("Paket çok büyük");
  return {{"ok", true}, {"metin", metin_oku(*y)}};
}

json::object Api::gelen_arsivle(const json::value& ad) {
  auto y = paket(ad);
  if (!y) return basarisiz("Paket bulunamadı");
  fs::path arsiv = y->parent_path() / "aktarilan";
  // An existing folder is not an error here. gelen_listele doesn't descend into subfolders, so a
  // moved package drops out of the list.
  fs::create_directory(arsiv);
  // An archived file with the same name is replaced.
  fs::rename(*y, arsiv / y->filename());
  return {{"ok", true}};
}

json::object Api::cizim_ac(const json::value& yol) {
  try {
    fs::path p = ortak::utf8_yol(ortak::metin(yol));
    // Lowercased to match the list: "Plan.PDF" gives ".pdf".
    std::string uzanti = ortak::ascii_kucuk(ortak::yol_metni(p.extension()));
    const auto& izinli = CIZIM_UZANTILARI();
    std::error_code ec;
    // A relative path, an unlisted extension and a missing file share one message, and the disk is
    // asked only after the first two tests pass.
    if (!p.is_absolute() || std::find(izinli.begin(), izinli.end(), uzanti) == izinli.end() || !fs::is_regular_file(p, ec))
      return basarisiz("Çizim bulunamadı");
    acici->dosya_ac(dosya_adresi(ortak::yol_metni(p)));
    return {{"ok", true}};
  } catch (...) {
    return basarisiz(ortak::hata_metni(std::current_exception()));
  }
}

}  // namespace uygulama
