/*
 * Loads and stores the page's data through depo, turning exceptions into ok false answers.
 */
#include <stdexcept>

#include "depo/depo.hpp"
#include "lan_ilet.hpp"
#include "ortak/json.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"

namespace uygulama {

json::object Api::veri_yukle() {
  return korumali("Veri yüklenemedi", [] { return json::object{{"ok", true}, {"veri", depo::yukle()}}; });
}

json::object Api::veri_yaz(const json::value& parti) {
  return korumali("Veri yazılamadı", [&] {
    json::object d;
    if (ortak::dogru_mu(parti)) {
      if (!parti.is_object()) throw std::invalid_argument("Kayıt kümesi bir nesne olmalı");
      d = parti.get_object();
    }
    // Storing comes first: if it throws, the LAN server is not told about data that was not saved.
    depo::yaz(d);
    lan_ilet(*this, d);
    return json::object{{"ok", true}};
  });
}

}  // namespace uygulama
