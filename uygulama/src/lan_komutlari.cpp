/*
 * Connects the page's LAN commands to a single shared server object. The first start builds it
 * from the stored state and users; after that, commands take a shared_ptr copy under lan_kilit_
 * and use the server outside that lock. Stopping does not discard the object, so reports, queue
 * reads and state updates still reach it. Starting permanently and stopping also write the
 * tavro_lan setting, which decides whether the next program start opens the server.
 */
#include <qrencode.h>

#include <boost/system/system_error.hpp>

#include "depo/depo.hpp"
#include "lan/lan.hpp"
#include "lan_ilet.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

namespace {
// A missing key and a JSON null both give nullopt; other values give their text form.
std::optional<std::string> girdi(const json::object& g, const char* ad) {
  auto* v = g.if_contains(ad);
  if (!v || v->is_null()) return std::nullopt;
  return ortak::metin_bicimi(*v);
}

// Adres parçası: harf, rakam ve "-._~" dışı her bayt %XX
std::string yuzde_kodla(std::string_view s) {
  std::string o;
  // Bytes are taken as unsigned, so those of multi-byte UTF-8 characters stay in 0-255. "a b"
  // becomes "a%20b".
  for (unsigned char c : s) {
    if (ortak::ascii_harf(static_cast<char>(c)) || ortak::ascii_rakam(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      o.push_back(static_cast<char>(c));
    } else {
      o.push_back('%');
      ortak::hex_ekle(o, c, true);
    }
  }
  return o;
}

// Metnin QR kodu, SVG olarak (her koyu modül bir kare, çevresinde 4 modül boşluk)
std::string qr_svg(const std::string& metin) {
  // Version 0 lets the library pick the smallest size that fits, and the last argument keeps
  // letter case. QRcode_free as the deleter releases the code on every exit.
  std::unique_ptr<QRcode, void (*)(QRcode*)> q(QRcode_encodeString(metin.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
  if (!q) throw std::runtime_error("QR kodu üretilemedi");
  // The 4-module margin on both sides adds 8: a 21-module code gets a 29-unit view box, and its
  // top left module is drawn from "M4 4".
  int n = q->width, b = n + 8;
  std::string yol;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (q->data[y * n + x] & 1) yol += "M" + std::to_string(x + 4) + " " + std::to_string(y + 4) + "h1v1h-1z";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(b) + " " + std::to_string(b) +
         "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + yol + "\"/></svg>";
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
      // A stopped server is reused without reading the store again; lan_ilet has kept passing it
      // changes in the meantime.
      if (!lan_) {
        auto girdiler = depo::yukle();
        // kabul edilen işlemler veri klasöründe: program ölse de masaüstüne ulaşır
        lan_ = std::make_shared<lan::LanSunucu>(arayuz_dizini(), girdi(girdiler, "tavro_state"), girdi(girdiler, "tavro_users"),
                                                depo::veri_dizini() / lan::KUYRUK_DOSYASI);
      }
      l = lan_;
    }
    // Runs after lan_kilit_ is released, so other commands calling lan() do not wait for the
    // start.
    l->baslat();
    // Reached only if the start did not throw, so a failed start is not remembered.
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
  // Program exit calls durdur directly and skips this write, so a permanent setting survives
  // closing the window.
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

// Telefon adresi açınca kullanıcı seçili ve kod girilmiş gelir; kod adresin "#" kısmında (sunucuya gitmez)
json::object Api::lan_eslestir(const json::value& kullanici) {
  auto l = lan();
  if (!l || !l->calisiyor()) return basarisiz("Atölye ağı kapalı.");
  if (!kullanici.is_string()) return basarisiz("Kullanıcı seçilmedi.");
  std::string kid(kullanici.get_string());
  auto k = l->eslestirme_ver(kid);
  if (!k) return basarisiz("Bu kullanıcı ağdan giremez (PIN'i ya da rolü yok).");
  json::array adresler;
  // Only the user id is encoded: for id "u 1" and code K the fragment is "#eslestir=K&k=u%201".
  for (auto& a : l->adresler()) adresler.push_back(json::value(a + "/#eslestir=" + k->kod + "&k=" + yuzde_kodla(kid)));
  // Copied out before adresler is moved into the reply; the QR code carries just this first
  // address, or is null when there is none.
  std::string ilk(adresler.empty() ? "" : adresler[0].as_string());
  return {{"ok", true}, {"kullanici", kid}, {"kod", k->kod}, {"bitis", k->bitis}, {"adresler", std::move(adresler)},
          {"qr", ilk.empty() ? json::value(nullptr) : json::value(qr_svg(ilk))}};
}

json::object Api::lan_gecikme_kaldir(const json::value& kullanici) {
  if (auto l = lan(); l && kullanici.is_string()) l->gecikme_kaldir(std::string(kullanici.get_string()));
  return lan_durum();
}

// veri_yaz'ın adımı: durum ya da kullanıcılar değiştiyse LAN sunucusuna iletilir
void lan_ilet(Api& api, const json::object& d) {
  auto l = api.lan();
  // One changed key is enough to go on; the other is then passed as nullopt.
  if (!l || (!d.contains("tavro_state") && !d.contains("tavro_users"))) return;
  l->durum_guncelle(girdi(d, "tavro_state"), girdi(d, "tavro_users"));
}

}  // namespace uygulama
