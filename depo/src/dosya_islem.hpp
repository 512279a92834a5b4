#pragma once
// Platforma özgü dosya işlemleri.
#include <filesystem>
#include <string_view>

namespace depo::ic {

// Dosyaya yazar, tamponları boşaltır, aygıta eşitler ve kapatır (var olanın üstüne).
void yaz_ve_esitle(const std::filesystem::path& yol, std::string_view veri);
// Geçici dosyayı hedefin üstüne tek adımda taşır; kalıcılık için klasörü de eşitler.
void degistir(const std::filesystem::path& gecici, const std::filesystem::path& hedef);
// Hedefin bir kopyasını ayrı adla saklar (sert bağ, olmazsa kopya).
void yanina_sakla(const std::filesystem::path& kaynak, const std::filesystem::path& hedef);

}  // namespace depo::ic
