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
// bu kilit altında yazılır ve okunur, böylece dizindeki kayıt her zaman kalan dosyanınkidir.
std::mutex dizin_kilidi;

// Değiştirilen ekin içeriği iki ad arasında gidip gelir (fA.bin, fA.2.bin): yenisi öbür ada
// yazılır, sonra dizin onu gösterir, en son eskisi silinir. Her çökme anında dizindeki kayıt,
// anlattığı içeriğin dosyasını gösterir. İkinci addaki içerik kayıtta ICERIK üyesiyle anılır;
// sayfaya giden listede bu üye yoktur.
constexpr const char* ICERIK = "_icerik";

fs::path ikinci_ad(const fs::path& birinci) {
  fs::path p = birinci;
  p.replace_extension(".2.bin");
  return p;
}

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

const json::object* kaydi(const json::array& dizin, const std::string& fid) {
  for (const auto& e : dizin)
    if (kimligi_bu(e, fid)) return &e.get_object();
  return nullptr;
}

// Dizinin gösterdiği içerik dosyası (kaydı olmayan ekte birinci ad)
fs::path icerik_dosyasi(const json::array& dizin, const std::string& fid, const fs::path& birinci) {
  const json::object* k = kaydi(dizin, fid);
  const json::value* ad = k ? k->if_contains(ICERIK) : nullptr;
  return ad && ad->is_string() && ad->get_string() == ortak::yol_metni(ikinci_ad(birinci).filename()) ? ikinci_ad(birinci) : birinci;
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
    json::array liste = _dosya_dizin();
    for (auto& e : liste)
      if (e.is_object()) e.get_object().erase(ICERIK);
    return json::object{{"ok", true}, {"liste", std::move(liste)}};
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
    m.stable_erase("blob");
    m.erase(ICERIK);
    m["size"] = static_cast<std::int64_t>(veri.size());
    std::lock_guard<std::mutex> g(dizin_kilidi);
    json::array dizin = _dosya_dizin();
    const fs::path eski = icerik_dosyasi(dizin, fid, *y);
    const bool eski_var = kaydi(dizin, fid) != nullptr;
    const fs::path yeni = eski_var && eski == *y ? ikinci_ad(*y) : *y;
    ortak::dosya_degistir(yeni, veri);
    if (yeni != *y) m[ICERIK] = ortak::yol_metni(yeni.filename());
    dizini_guncelle(std::move(dizin), fid, std::move(m));
    std::error_code ec;
    if (eski_var && eski != yeni) fs::remove(eski, ec);
    return {{"ok", true}};
  });
}

json::object Api::dosya_oku(const json::value& fid) {
  auto y = _dosya_yolu(fid);
  if (!y) return basarisiz("Dosya yok");
  std::lock_guard<std::mutex> g(dizin_kilidi);
  return b64_oku(icerik_dosyasi(_dosya_dizin(), ortak::metin(fid), *y), "Dosya yok");
}

json::object Api::dosya_sil(const json::value& fid) {
  auto y = _dosya_yolu(fid);
  if (!y) return {{"ok", false}};
  std::lock_guard<std::mutex> g(dizin_kilidi);
  // okunamayan dizinde hiçbir şey değişmez
  auto dizin = _dosya_dizin();
  varsa_sil(y);
  varsa_sil(ikinci_ad(*y));
  dizini_guncelle(std::move(dizin), ortak::metin(fid), std::nullopt);
  return {{"ok", true}};
}

}  // namespace uygulama
