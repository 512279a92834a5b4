#pragma once
// Üreticinin hesap hizmetinin istemcisi: oturum kaydı, cihaz kimliği ve istekler.
// Oturum jetonu hiçbir zaman günlüğe yazılmaz ve gösterilmez.
#include <boost/json.hpp>

#include <optional>
#include <string>

namespace uygulama::hesap {

// Hizmetin taban adresi (derleme ayarı; TAVRO_HESAP_SUNUCU ile değiştirilebilir).
std::string SUNUCU();
// Saklı hesap kaydı (veri dizini / "hesap.json"); kimse giriş yapmamışsa boş.
std::optional<boost::json::object> yukle();
// Kaydı yalnız sahibinin okuyabileceği biçimde yazar.
void kaydet(const boost::json::object& kayit);
// Bir kez üretilip saklanan rastgele cihaz kimliği.
std::string cihaz_kimligi();
// SUNUCU + yol adresine JSON gövdeli HTTPS POST; yanıt nesnesi. Ulaşılamazsa hata fırlatır.
boost::json::object _istek(const std::string& yol, const boost::json::object& govde);
boost::json::object yeni_surum(const std::string& surum);

}  // namespace uygulama::hesap
