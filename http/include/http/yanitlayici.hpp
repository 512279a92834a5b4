#pragma once
// HTTP çekirdeğinin kullanıcısı: istekten yanıt, katmanın kendi yanıtları.
#include <optional>
#include <string>

#include "http/istek.hpp"
#include "http/yanit.hpp"

namespace http {

class Yanitlayici {
 public:
  virtual ~Yanitlayici() = default;
  // Tam yanıt baytları; boşsa bağlantı yanıtsız kapanır. govde_okundu false ise gövde yoktu ya da
  // sınırı aştı ve okunmadı; yerel: istemcinin bağlandığı adres. İstisna 500 olur.
  virtual std::optional<Yanit> isle(const Istek& r, bool govde_okundu, const std::string& istemci, const std::string& yerel) = 0;
  // Bağlantı katmanının kendi yanıtları (400, 413, 414, 431, 500, 501, 503, 505); boşsa yanıtsız kapanır
  virtual std::optional<Yanit> katman_yaniti(int kod) = 0;
};

}  // namespace http
