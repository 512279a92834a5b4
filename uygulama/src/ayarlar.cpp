/*
 * Supplies the two allow-lists checked elsewhere before something is opened: web hosts for url_ac
 * and drawing file extensions for cizim_ac.
 */
#include "uygulama/ayarlar.hpp"

#include "uygulama/acici.hpp"

#include "hesap/hesap.hpp"

namespace uygulama {

std::vector<std::string> IZINLI_HOSTLAR() {
  std::vector<std::string> v = {TAVRO_WEB_ALANI, std::string("www.") + TAVRO_WEB_ALANI};
  try {
    std::string h = adres_parcala(hesap::SUNUCU()).host;
    if (!h.empty()) v.push_back(std::move(h));
  } catch (const std::invalid_argument&) {
    // bölünemeyen hizmet adresinin ana makinesi yok
  }
  return v;
}

const std::vector<std::string>& CIZIM_UZANTILARI() {
  // Lower case with the dot, because cizim_ac lowercases the extension before an exact comparison.
  static const std::vector<std::string> u = {".pdf", ".dxf", ".dwg", ".stp", ".step", ".png", ".jpg", ".jpeg", ".tif", ".tiff"};
  return u;
}

}  // namespace uygulama
