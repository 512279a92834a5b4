#pragma once
// Dosya okuma/yazma, uzantıya göre ortam türü ve bir yolun bir kökün içinde olup olmadığı.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ortak {

// Dosyanın bütün baytları; açılamaz ya da okunamazsa filesystem_error.
std::string dosya_oku(const std::filesystem::path& yol);
// Baytları dosyaya yazar (var olanın yerine); başarısızlıkta filesystem_error.
void dosyaya_yaz(const std::filesystem::path& yol, std::string_view veri);

// Uzantı tabloda yoksa "application/octet-stream".
std::string ortam_turu(const std::filesystem::path& dosya);
// hedef, kanonik kök'ün içinde mi (kökün kendisi sayılmaz)?
bool kok_icinde(const std::filesystem::path& kok, const std::filesystem::path& hedef);
// İstek yolunun ("/" ayırıcılı, UTF-8) kök içindeki dosyası. Önce "." ve ".." bölümleri köke göre
// çözülür (kökün üstüne çıkmak reddedilir), sonra kalan yolun bütün bağları; yalnız tümüyle
// çözülmüş yolu kanonik kökün içinde kalan düzenli dosya döner.
std::optional<std::filesystem::path> kok_icinde_dosya(const std::filesystem::path& kanonik_kok, std::string_view yol);

}  // namespace ortak
