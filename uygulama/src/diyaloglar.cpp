#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "ortak/base64.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sistem.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t EN_BUYUK_YEDEK = 200000000;

std::string masaustu() { return (ortak::ev_dizini() / "Desktop").string(); }

::pencere::Pencere& pencere_gerek(const std::shared_ptr<::pencere::Pencere>& p) {
  if (!p) throw std::runtime_error("Pencere yok");
  return *p;
}

// Diyalog yanıtından seçilen yol; vazgeçildiyse boş.
std::optional<std::string> secilen(const json::value& y) {
  if (y.is_array()) {
    if (y.get_array().empty()) return std::nullopt;
    return secilen(y.get_array()[0]);
  }
  std::string s = ortak::metin(y);
  if (s.empty()) return std::nullopt;
  return s;
}

json::object iptal() { return {{"ok", false}, {"iptal", true}}; }

// Platformun metin kipinde yazar
void metin_yaz(const std::string& yol, std::string_view veri) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(yol.c_str(), "w"), std::fclose);
  if (!f) throw fs::filesystem_error("yazılamadı", yol, std::error_code(errno, std::generic_category()));
  if (std::fwrite(veri.data(), 1, veri.size(), f.get()) != veri.size() || std::fflush(f.get()) != 0)
    throw fs::filesystem_error("yazılamadı", yol, std::error_code(errno, std::generic_category()));
  FILE* h = f.release();
  if (std::fclose(h) != 0) throw fs::filesystem_error("yazılamadı", yol, std::error_code(errno, std::generic_category()));
}

// Dışa aktarım adından / \ : * ? " < > | atılır, 120 karaktere kesilir.
std::string ad_temizle(const json::value& ad) {
  std::string s;
  for (char c : ortak::metin(ad))
    if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos) s.push_back(c);
  s = ortak::utf8_kes(s, 120);
  return s.empty() ? "tavro" : s;
}

// Platform satır sonları satır besleme olarak okunur.
std::string satir_sonlarini_cevir(std::string s) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      s[j++] = '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      s[j++] = s[i];
    }
  }
  s.resize(j);
  return s;
}

}  // namespace

json::object Api::yedek_kaydet(const json::value& ad, const json::value& metin) {
  return korumali("Yedek kaydedilemedi", [&]() -> json::object {
    auto yol = secilen(pencere_gerek(pencere).kaydet_diyalogu(::pencere::DiyalogAyarlari{masaustu(), ortak::metin(ad), {}}));
    if (!yol) return iptal();
    if (!metin.is_string()) throw std::invalid_argument("Yedek metni bir dize olmalı");
    const auto& m = metin.get_string();
    metin_yaz(*yol, std::string_view(m.data(), m.size()));
    return {{"ok", true}, {"yol", *yol}};
  });
}

json::object Api::disari_kaydet(const json::value& ad, const json::value& b64) {
  return korumali("Dışa aktarım kaydedilemedi", [&]() -> json::object {
    auto yol = secilen(pencere_gerek(pencere).kaydet_diyalogu(::pencere::DiyalogAyarlari{masaustu(), ad_temizle(ad), {}}));
    if (!yol) return iptal();
    std::string veri = ortak::b64_coz(ortak::metin(b64));
    ortak::dosyaya_yaz(*yol, veri);
    return {{"ok", true}, {"yol", *yol}};
  });
}

json::object Api::yedek_ac() {
  return korumali("Yedek açılamadı", [&]() -> json::object {
    auto yol = secilen(pencere_gerek(pencere).ac_diyalogu(::pencere::DiyalogAyarlari{masaustu(), {}, {"Kelmor Tavro yedeği (*.json)"}}));
    if (!yol) return iptal();
    if (fs::file_size(*yol) > EN_BUYUK_YEDEK) return basarisiz("Dosya çok büyük");
    std::string m = ortak::dosya_oku(*yol);
    if (!ortak::utf8_gecerli(m)) throw std::runtime_error("Dosya geçerli bir UTF-8 metni değil: " + *yol);
    return {{"ok", true}, {"metin", satir_sonlarini_cevir(std::move(m))}};
  });
}

}  // namespace uygulama
