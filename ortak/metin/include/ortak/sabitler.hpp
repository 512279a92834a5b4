#pragma once
// Programın paket düzeyi sabitleri.
#include <string_view>

namespace ortak {

inline constexpr std::string_view UYGULAMA_ADI = "Kelmor Tavro";
// Uygulama kimliği (ters alan adı): program adı, pencere sınıfı, masaüstü girdisi, simge ve
// AppStream kaydı bu adı taşır.
inline constexpr std::string_view UYGULAMA_KIMLIGI = "tr.com.kelmor.Tavro";
// Sürüm metni derlemeden gelir (CMake proje sürümü).
inline constexpr std::string_view SURUM = TAVRO_SURUM;
// Paketli (kurulu) yapı mı? Derleme ayarı. Geliştirme yapısında sınamalar için ortam değişkenleri
// (hesap hizmeti ve indirme adresleri, CA dosyaları) geçerlidir; paketli yapıda hiçbiri.
inline constexpr bool PAKETLI = TAVRO_PAKETLI;

}  // namespace ortak
