#pragma once
// Üreticinin hesap hizmetinin istemcisi: oturum kaydı, cihaz kimliği ve istekler.
// Oturum jetonu hiçbir zaman günlüğe yazılmaz ve gösterilmez.
#include <boost/json.hpp>

#include <optional>
#include <string>

namespace hesap {

// Hizmetin taban adresi (derleme ayarı; TAVRO_HESAP_SUNUCU ile değiştirilebilir).
std::string SUNUCU();
// Saklı hesap kaydı (veri dizini / "hesap.json"); kimse giriş yapmamışsa boş.
std::optional<boost::json::object> yukle();
// Kaydı yalnız sahibinin okuyabileceği biçimde yazar.
void kaydet(const boost::json::object& kayit);
// Bir kez üretilip saklanan rastgele cihaz kimliği.
std::string cihaz_kimligi();
// Oturum jetonu: kayıttaki "oturum" boş olmayan bir metinse; yoksa kimse giriş yapmamıştır.
std::optional<std::string> oturum();
// Hizmetin bir yanıtının en büyük gövdesi (bulut parçası Base64 ile 1,4 MB); ötesi hata
inline constexpr std::size_t YANIT_SINIRI = std::size_t{16} << 20;
// SUNUCU() + yol adresine JSON gövdeli HTTPS POST. Yanıt her zaman "ok" (mantıksal) taşır:
// 2xx dışı durum ya da "ok"suz yanıt başarısızlıktır ("hata": hizmetin iletisi, yoksa bizimki).
// Hizmete ulaşılamazsa hata fırlatır.
boost::json::object _istek(const std::string& yol, const boost::json::object& govde);
// HTTP durumu ve gövdeden _istek'in yanıtı (yukarıdaki kuralla)
boost::json::object _yanit_coz(long http_kodu, std::string_view govde);
// Sürüm sorusu ("/api/surum"): yayında daha yeni sürüm var mı
boost::json::object yeni_surum(const std::string& surum);

// Giriş: "/api/giris" e-posta, parola ve cihaz kimliğiyle; başarıda e-posta ve oturum jetonu
// yalnız sahibin okuyabileceği kayda yazılır (parola hiçbir yerde tutulmaz).
boost::json::object giris(const std::string& eposta, const std::string& parola);
// Çıkış: hizmete "/api/cikis" bildirilir (ulaşılamasa da) ve kayıt silinir.
boost::json::object cikis();
// {"ok": true, "giris": bool, "eposta": metin ya da null}
boost::json::object durum();

}  // namespace hesap
