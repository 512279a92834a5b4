#pragma once
// LAN'ın istek işleyicisi: yollar, oturum denetimi, sayfa ve dosyaları.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/yanitlayici.hpp"
#include "yanit.hpp"

namespace lan {

class LanSunucu;
using http::Istek;

// İstek işleyici: istekten tam yanıt baytları; boşsa bağlantı yanıtsız kapanır.
class Isleyici : public http::Yanitlayici {
 public:
  Isleyici(LanSunucu& s, std::filesystem::path kok);
  // govde_okundu false ise gövde yoktu ya da sınırı aştı ve okunmadı; yerel: istemcinin bağlandığı adres
  std::optional<Yanit> isle(const Istek& r, bool govde_okundu, const std::string& istemci, const std::string& yerel) override;
  std::optional<Yanit> katman_yaniti(int kod) override { return lan::katman_yaniti(kod); }

  LanSunucu& sunucu;
  const std::filesystem::path kok;

 private:
  bool bu_makine(std::string_view host, const std::string& yerel) const;
  std::vector<std::string> adlar_;  // küçük harfli: localhost, makine adı, adı.local, adresleri
};

// Sayfa klasöründeki index.html, ağ bayrağıyla
std::string index_html(const std::filesystem::path& kanonik_kok);

}  // namespace lan
