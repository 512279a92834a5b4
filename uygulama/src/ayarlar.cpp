#include "uygulama/ayarlar.hpp"

#include <boost/url/parse.hpp>

#include "uygulama/hesap.hpp"

namespace uygulama {

const std::vector<std::string>& IZINLI_HOSTLAR() {
  static const std::vector<std::string> h = [] {
    std::vector<std::string> v = {TAVRO_WEB_ALANI, std::string("www.") + TAVRO_WEB_ALANI};
    if (auto u = boost::urls::parse_uri(std::string(TAVRO_HESAP_SUNUCU))) v.push_back(std::string(u->host_address()));
    return v;
  }();
  return h;
}

const std::vector<std::string>& CIZIM_UZANTILARI() {
  static const std::vector<std::string> u = {".pdf", ".dxf", ".dwg", ".stp", ".step", ".png", ".jpg", ".jpeg", ".tif", ".tiff"};
  return u;
}

}  // namespace uygulama
