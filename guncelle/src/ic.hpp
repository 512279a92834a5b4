#pragma once
// Güncelleyicinin platforma özgü küçük parçaları.
#include <filesystem>

namespace guncelle::ic {

// Klasörde yazma ve arama (çalıştırma) izni birlikte var mı (işletim sisteminin erişim denetimi)
bool yazma_arama_izni(const std::filesystem::path& klasor);
// Klasör bir bağlama noktası mı (macOS'ta disk görüntüsü hâlâ bağlı mı)
bool baglama_noktasi(const std::filesystem::path& klasor);
// Windows sistem klasörü (cmd.exe); başka sistemlerde boş
std::filesystem::path sistem_klasoru();

}  // namespace guncelle::ic
