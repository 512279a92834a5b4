/*
 * Carries out the page's commands for the LAN server and passes data changes on to it. The server
 * object is created by the first lan_baslat and kept after a stop, so a later start reuses it.
 * Methods work on a shared pointer copied under lan_kilit_, which keeps the object alive while
 * they use it.
 */
#include <boost/system/system_error.hpp>

#include "depo/depo.hpp"
#include "lan/lan.hpp"
#include "lan_ilet.hpp"
#include "ortak/json.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

namespace {
// A missing key and a null value both give nullopt, so the server cannot tell them apart.
std::optional<std::string> girdi(const json::object& g, const char* ad) {
  auto* v = g.if_contains(ad);
  if (!v || v->is_null()) return std::nullopt;
  return ortak::metin_bicimi(*v);
}
}  // namespace

std::shared_ptr<lan::LanSunucu> Api::lan() const {
  std::lock_guard<std::mutex> g(lan_kilit_);
  return lan_;
}

json::object Api::lan_durum() {
  auto l = lan();
  bool acik = l && l->calisiyor();
  json::array adresler;
  if (acik)
    for (auto& a : l->adresler()) adresler.push_back(json::value(a));
  json::object r{{"ok", true}, {"acik", acik}, {"adresler", std::move(adresler)}};
  // saldırı belirtileri ve güvenilir cihazlar, sunucu nesnesi varken
  if (l)
    for (auto& e : l->giris_raporu()) r[e.key()] = e.value();
  return r;
}

json::object Api::lan_baslat(const json::value& kalici) {
  try {
    std::shared_ptr<lan::LanSunucu> l;
    {
      // iki başlatma aynı anda gelse de tek sunucu nesnesi kurulur
      std::lock_guard<std::mutex> g(lan_kilit_);
      if (!lan_) {
        auto girdiler = depo::yukle();
        lan_ = std::make_shared<lan::LanSunucu>(arayuz_dizini(), girdi(girdiler, "tavro_state"), girdi(girdiler, "tavro_users"));
      }
      l = lan_;
    }
    // Starting happens outside the lock, so a status query need not wait for it.
    l->baslat();
    // The setting is stored after a successful start, so a failed one does not switch on automatic
    // starting.
    if (ortak::dogru_mu(kalici)) depo::yaz({{"tavro_lan", "1"}});
    return lan_durum();
  } catch (...) {
    auto e = std::current_exception();
    ortak::hata_kaydet(log(), "LAN sunucusu açılamadı", e);
    return basarisiz(ortak::hata_metni(e));
  }
}

json::object Api::lan_durdur() {
  if (auto l = lan()) l->durdur();
  // The program starts the server at launch when this value is the string "1", so null turns that
  // off.
  depo::yaz({{"tavro_lan", nullptr}});
  return lan_durum();
}

json::object Api::lan_kuyruk() {
  auto l = lan();
  return {{"ok", true}, {"liste", l ? l->kuyruk_al() : json::array{}}};
}

json::object Api::lan_cihaz_sil(const json::value& no) {
  if (auto l = lan()) l->cihaz_kaldir(no.is_string() ? std::optional<std::string>(std::string(no.get_string())) : std::nullopt);
  return lan_durum();
}

// veri_yaz'ın adımı: durum ya da kullanıcılar değiştiyse LAN sunucusuna iletilir
void lan_ilet(Api& api, const json::object& d) {
  auto l = api.lan();
  // One of the two keys is enough to trigger an update; the absent one is passed as nullopt.
  if (!l || (!d.contains("tavro_state") && !d.contains("tavro_users"))) return;
  l->durum_guncelle(girdi(d, "tavro_state"), girdi(d, "tavro_users"));
}

}  // namespace uygulama
