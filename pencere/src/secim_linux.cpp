// Linux: WebKitGTK; istenirse ya da WebKitGTK başlatılamazsa tarayıcı arka ucu.
#include "arka_uclar.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"

namespace pencere {

std::unique_ptr<AracTakimi> arac_takimi_yukle(std::string_view istenen) {
  if (istenen == "tarayici") return tarayici_arac_yukle();
  if (!istenen.empty() && istenen != "gtk") throw std::invalid_argument("Bilinmeyen pencere türü: " + std::string(istenen) + " (gtk ya da tarayici)");
  try {
    return gtk_arac_yukle();
  } catch (...) {
    auto gtk_hatasi = std::current_exception();
    ortak::gunlukcu("tavro")->warn("WebKitGTK başlatılamadı ({}); tarayıcı penceresi deneniyor", ortak::hata_metni(gtk_hatasi));
    try {
      return tarayici_arac_yukle();
    } catch (...) {
      // ikisi de olmadı: kullanıcıya önce kendi penceremizin hatası
      ortak::hata_kaydet(*ortak::gunlukcu("tavro"), "Tarayıcı penceresi de açılamadı");
      std::rethrow_exception(gtk_hatasi);
    }
  }
}

}  // namespace pencere
