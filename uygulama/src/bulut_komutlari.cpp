/*
 * Cloud backup and account commands called by the page. Each converts its JSON arguments and
 * passes them on to bulut or hesap; the cloud calls create a fresh HesapIstemcisi each time, so no
 * client is shared between commands. Backup content crosses the page boundary as base64 and is raw
 * bytes on the bulut side.
 */
#include "bulut/bulut.hpp"
#include "ortak/base64.hpp"
#include "ortak/json.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "hesap/hesap.hpp"

namespace uygulama {

json::object Api::bulut_yedekle(const json::value& b64, const json::value& aciklama) {
  return korumali("Bulut yedeği yüklenemedi", [&] {
    std::string veri = ortak::b64_coz(ortak::metin(b64));
    bulut::HesapIstemcisi h;
    return bulut::yukle(h, veri, ortak::utf8_kes(ortak::metin(aciklama), 200));
  });
}

json::object Api::bulut_liste() {
  bulut::HesapIstemcisi h;
  return bulut::liste(h);
}

json::object Api::bulut_indir(const json::value& yid) {
  bulut::HesapIstemcisi h;
  json::object r = bulut::indir(h, ortak::metin(yid));
  auto* ok = r.if_contains("ok");
  // Anything but a boolean true is returned unchanged, so the page sees the answer of bulut::indir
  // itself. On success veri must be a string.
  if (!ok || !ok->is_bool() || !ok->get_bool()) return r;
  const auto& v = r.at("veri").get_string();
  return {{"ok", true}, {"b64", ortak::b64_kodla(std::string_view(v.data(), v.size()))}};
}

json::object Api::bulut_sil(const json::value& yid) {
  bulut::HesapIstemcisi h;
  return bulut::sil(h, ortak::metin(yid));
}

json::object Api::hesap_giris(const json::value& eposta, const json::value& parola) {
  // The password is taken only from a JSON string; a number or null becomes empty and is refused
  // below, before hesap::giris is called.
  std::string e = ortak::metin(eposta), p = parola.is_string() ? std::string(parola.get_string()) : std::string();
  if (e.empty() || p.empty()) return basarisiz("E-posta ve şifre gerekli");
  // hata izi parolayı taşımaz: yalnız ulaşılamama ve yanıt hataları
  return korumali("Hesaba giriş yapılamadı", [&] { return hesap::giris(e, p); });
}

json::object Api::hesap_durum() {
  return korumali("Hesap durumu okunamadı", [] { return hesap::durum(); });
}

json::object Api::hesap_cikis() {
  return korumali("Hesaptan çıkılamadı", [] { return hesap::cikis(); });
}

}  // namespace uygulama
