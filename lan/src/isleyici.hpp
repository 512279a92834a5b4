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
class IstekIsleyici : public http::Yanitlayici {
 public:
  IstekIsleyici(LanSunucu& s, std::filesystem::path kok);
  // govde_okundu false ise gövde yoktu ya da sınırı aştı ve okunmadı; yerel: istemcinin bağlandığı adres
  std::optional<Yanit> isle(const Istek& r, bool govde_okundu, const std::string& istemci, const std::string& yerel) override;
  std::optional<Yanit> katman_yaniti(int kod) override { return lan::katman_yaniti(kod); }

  LanSunucu& sunucu;
  const std::filesystem::path kok;

 private:
  bool bu_makine(std::string_view host, const std::string& yerel) const;
  std::optional<Yanit> kaynak_denetimi(const Istek& r, const std::string& yerel) const;
  std::optional<Yanit> icerik_turu_denetimi(const Istek& r) const;
  std::shared_ptr<const boost::json::value> oturum_kullanicisi(const Istek& r) const;
  Yanit get_yaniti(const Istek& r, const std::string& yol) const;
  Yanit durum_yaniti(const Istek& r) const;
  Yanit dosya_yaniti(const std::string& yol) const;
  static boost::json::object govde_oku(const Istek& r, bool govde_okundu);
  Yanit post_yaniti(const Istek& r, const std::string& yol, const boost::json::object& govde, const std::string& istemci);
  Yanit giris_yaniti(const boost::json::object& govde, const std::string& istemci);
  Yanit islem_yaniti(const boost::json::object& govde, const boost::json::value& kul);
  std::vector<std::string> adlar_;  // küçük harfli: localhost, makine adı, adı.local, adresleri
};

// Sayfa klasöründeki index.html, ağ bayrağıyla
std::string index_html(const std::filesystem::path& kanonik_kok);

}  // namespace lan
