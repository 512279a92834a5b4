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

// The limit is inclusive: a backup of exactly 200000000 bytes is still opened.
constexpr std::uintmax_t EN_BUYUK_YEDEK = 200000000;

std::string masaustu() { return ortak::yol_metni(ortak::ev_dizini() / "Desktop"); }

::pencere::Pencere& pencere_gerek(const std::shared_ptr<::pencere::Pencere>& p) {
  if (!p) throw std::runtime_error("Pencere yok");
  return *p;
}

// Diyalog yanıtından seçilen yol; vazgeçildiyse boş.
std::optional<std::string> secilen(const json::value& y) {
  // A dialog may answer with a list; only its first entry counts, and an empty list or empty text
  // means cancelled.
  if (y.is_array()) {
    if (y.get_array().empty()) return std::nullopt;
    return secilen(y.get_array()[0]);
  }
  std::string s = ortak::metin(y);
  if (s.empty()) return std::nullopt;
  return s;
}

// The iptal field lets the page tell a cancelled dialog from a real failure.
json::object iptal() { return {{"ok", false}, {"iptal", true}}; }

// Diyalogdan gelen UTF-8 yol
fs::path u8yol(const std::string& s) { return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size())); }

// Platformun satır sonlarıyla metin (Windows'ta CRLF)
std::string platform_metni(std::string_view m) {
  if (ortak::SATIR_SONU == "\n") return std::string(m);
  std::string o;
  // Room for about one line break per 32 characters; text with more breaks only costs a
  // reallocation.
  o.reserve(m.size() + m.size() / 32);
  for (char c : m) {
    if (c == '\n') o.append(ortak::SATIR_SONU);
    else o.push_back(c);
  }
  return o;
}

// Dışa aktarım adından / \ : * ? " < > | atılır, 120 karaktere kesilir.
std::string ad_temizle(const json::value& ad) {
  std::string s;
  // Going byte by byte is fine for UTF-8, because the dropped characters are ASCII and never occur
  // inside a multi-byte sequence. "Plan 3/4: A" becomes "Plan 34 A".
  for (char c : ortak::metin(ad))
    if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos) s.push_back(c);
  s = ortak::utf8_kes(s, 120);
  return s.empty() ? "tavro" : s;
}

// Platform satır sonları satır besleme olarak okunur.
std::string satir_sonlarini_cevir(std::string s) {
  // Works in place: j never passes i, so only bytes already read are overwritten. "a\r\nb\rc"
  // becomes "a\nb\nc", with a CRLF pair counted as one break.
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
    // Checked before the file is touched, so a wrong argument leaves an existing backup as it was.
    if (!metin.is_string()) throw std::invalid_argument("Yedek metni bir dize olmalı");
    const auto& m = metin.get_string();
    // yarıda kalan yazım (dolu disk) önceki yedeği bozmasın: geçici dosyadan yerine konur
    ortak::dosya_degistir(u8yol(*yol), platform_metni(std::string_view(m.data(), m.size())), {.belge = true});
    return {{"ok", true}, {"yol", *yol}};
  });
}

json::object Api::disari_kaydet(const json::value& ad, const json::value& b64) {
  return korumali("Dışa aktarım kaydedilemedi", [&]() -> json::object {
    auto yol = secilen(pencere_gerek(pencere).kaydet_diyalogu(::pencere::DiyalogAyarlari{masaustu(), ad_temizle(ad), {}}));
    if (!yol) return iptal();
    // Decoded only after a path is chosen, so a cancelled dialog costs no decoding.
    std::string veri = ortak::b64_coz(ortak::metin(b64));
    ortak::dosya_degistir(u8yol(*yol), veri, {.belge = true});
    return {{"ok", true}, {"yol", *yol}};
  });
}

json::object Api::yedek_ac() {
  return korumali("Yedek açılamadı", [&]() -> json::object {
    auto yol = secilen(pencere_gerek(pencere).ac_diyalogu(::pencere::DiyalogAyarlari{masaustu(), {}, {"Kelmor Tavro yedeği (*.json)"}}));
    if (!yol) return iptal();
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (fs::file_size(*yol) > EN_BUYUK_YEDEK) return basarisiz("Dosya çok büyük");
    std::string m = ortak::dosya_oku(*yol);
    if (!ortak::utf8_gecerli(m)) throw std::runtime_error("Dosya geçerli bir UTF-8 metni değil: " + *yol);
    return {{"ok", true}, {"metin", satir_sonlarini_cevir(std::move(m))}};
  });
}

}  // namespace uygulama
