#pragma once
// Programın paket düzeyi sabitleri.
#include <string_view>

namespace ortak {

inline constexpr std::string_view UYGULAMA_ADI = "Kelmor Tavro";
// Sürüm metni derlemeden gelir (CMake proje sürümü).
inline constexpr std::string_view SURUM = TAVRO_SURUM;

}  // namespace ortak
