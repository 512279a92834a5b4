#pragma once
// Sayfanın tek köprü nesnesi. Her yöntem JSON uyumlu bir sonuç haritası döndürür.
#include <boost/json.hpp>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace uygulama {

namespace json = boost::json;

class Api {
 public:
  Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  ~Api();

  // Açık yöntemi adıyla ve konumsal argümanlarla çağırır; eksik sondaki
  // argümanlar varsayılanlarını alır. Bilinmeyen yöntem ya da eksik zorunlu
  // argüman hata fırlatır (sayfada söz reddedilir).
  json::value cagir(std::string_view ad, const json::array& argumanlar);
  static std::vector<std::string> yontem_adlari();

  json::object veri_yukle();
  json::object veri_yaz(const json::value& parti);

  std::atomic<bool> _kapatilabilir{false};
};

}  // namespace uygulama
