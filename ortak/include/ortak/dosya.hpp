#pragma once
// Dosya okuma/yazma, uzantıya göre ortam türü ve bir yolun bir kökün içinde olup olmadığı.
#include <filesystem>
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

}  // namespace ortak
