#pragma once
// Güncelleyicinin platforma özgü küçük parçaları.
#include <cstdint>
#include <filesystem>
#include <string>

namespace guncelle::ic {

// Klasörde yazma ve arama (çalıştırma) izni birlikte var mı (işletim sisteminin erişim denetimi)
bool yazma_arama_izni(const std::filesystem::path& klasor);
// Klasör bir bağlama noktası mı (macOS'ta disk görüntüsü hâlâ bağlı mı)
bool baglama_noktasi(const std::filesystem::path& klasor);
// Dosya işleminin hatası dosyanın başka bir programda açık olmasından mı (Windows: paylaşım ve
// kilit ihlali, erişim engeli; POSIX: meşgul)
bool kullanimda(const std::error_code& ec);
// Windows sistem klasörü (cmd.exe); başka sistemlerde boş
std::filesystem::path sistem_klasoru();

// Üst klasörde benzersiz, önekli, yalnız sahibine açık yeni bir klasör
std::filesystem::path yeni_klasor(const std::filesystem::path& ust, const std::string& onek);

}  // namespace guncelle::ic
