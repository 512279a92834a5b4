#include <mutex>

#include "ortak/base64.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MODEL_SINIRI = 1500000000;
constexpr std::size_t EK_SINIRI = 200000000;

// Ek dizinini değiştiren çağrılar birbirini bekler: hiçbir kayıt kaybolmaz. Bir ekin içeriği de
// bu kilit altında yerine konur, böylece dizindeki kayıt her zaman kalan dosyanınkidir.
std::mutex dizin_kilidi;

// Yol yoksa ya da düzenli dosya değilse yokluk iletisi, varsa {"ok": true, "b64": …}
json::object b64_oku(const std::optional<fs::path>& y, std::string_view yok) {
  std::error_code ec;
  if (!y || !fs::is_regular_file(*y, ec)) return basarisiz(yok);
  return {{"ok", true}, {"b64", ortak::b64_kodla(ortak::dosya_oku(*y))}};
}

// Düzenli dosyaysa siler
void varsa_sil(const std::optional<fs::path>& y) {
  std::error_code ec;
  if (y && fs::is_regular_file(*y, ec)) fs::remove(*y);
}

bool kimligi_bu(const json::value& e, const std::string& fid) {
  if (!e.is_object()) return false;
  auto* id = e.get_object().if_contains("id");
  return id && id->is_string() && id->get_string() == fid;
}

// Dizinden fid'in kayıtlarını çıkarır, varsa yenisini sona ekler ve yazar (kilit altında).
void dizini_guncelle(json::array dizin, const std::string& fid, std::optional<json::object> yeni_kayit) {
  json::array yeni;
  for (auto& e : dizin)
    if (!kimligi_bu(e, fid)) yeni.push_back(std::move(e));
  if (yeni_kayit) yeni.push_back(std::move(*yeni_kayit));
  _dosya_dizin_yaz(yeni);
}

}  // namespace

json::object Api::model_yaz(const json::value& pid, const json::value& b64) {
  auto y = _model_yolu(pid);
  if (!y) return basarisiz("Geçersiz proje");
  return korumali("Model yazılamadı", [&]() -> json::object {
    std::string veri = ortak::b64_coz(ortak::metin(b64));
    if (veri.size() < 4 || veri.compare(0, 4, "TAVM") != 0 || veri.size() > MODEL_SINIRI) return basarisiz("Geçersiz model");
    ortak::dosya_degistir(*y, veri);
    return {{"ok", true}};
  });
}

json::object Api::model_oku(const json::value& pid) { return b64_oku(_model_yolu(pid), "Model yok"); }

json::object Api::model_sil(const json::value& pid) {
  varsa_sil(_model_yolu(pid));
  return {{"ok", true}};
}

json::object Api::dosya_liste() {
  return korumali("Ek dizini okunamadı", [] {
    std::lock_guard<std::mutex> g(dizin_kilidi);
    return json::object{{"ok", true}, {"liste", _dosya_dizin()}};
  });
}

json::object Api::dosya_yaz(const json::value& meta, const json::value& b64) {
  return korumali("Dosya yazılamadı", [&]() -> json::object {
    json::object m;
    if (ortak::dogru_mu(meta)) {
      if (!meta.is_object()) throw std::invalid_argument("Ek bilgisi bir nesne olmalı");
      m = meta.get_object();
    }
    auto* id = m.if_contains("id");
    std::string fid = id ? ortak::metin(*id) : std::string();
    auto y = _dosya_yolu(json::value(fid));
    if (!y) return basarisiz("Geçersiz kimlik");
    std::string veri = ortak::b64_coz(ortak::metin(b64));
    if (veri.size() > EK_SINIRI) return basarisiz("Dosya çok büyük");
    // içerik kilit dışında yazılır; yerine koyma ve dizin birlikte, kilit altında
    ortak::GeciciDosya gecici(*y);
    gecici.ekle(veri);
    m.stable_erase("blob");
    m["size"] = static_cast<std::int64_t>(veri.size());
    std::lock_guard<std::mutex> g(dizin_kilidi);
    gecici.yerine_koy();
    dizini_guncelle(_dosya_dizin(), fid, std::move(m));
    return {{"ok", true}};
  });
}

json::object Api::dosya_oku(const json::value& fid) { return b64_oku(_dosya_yolu(fid), "Dosya yok"); }

json::object Api::dosya_sil(const json::value& fid) {
  auto y = _dosya_yolu(fid);
  if (!y) return {{"ok", false}};
  std::lock_guard<std::mutex> g(dizin_kilidi);
  // okunamayan dizinde hiçbir şey değişmez
  auto dizin = _dosya_dizin();
  varsa_sil(y);
  dizini_guncelle(std::move(dizin), ortak::metin(fid), std::nullopt);
  return {{"ok", true}};
}

}  // namespace uygulama
