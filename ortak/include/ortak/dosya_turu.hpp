#pragma once
// Dosya uzantısına göre ortam türü ve bir yolun bir kökün içinde olup olmadığı.
#include <filesystem>
#include <optional>
#include <string>

namespace ortak {

// Uzantı tabloda yoksa boş.
std::optional<std::string> ortam_turu(const std::filesystem::path& dosya);
// hedef, kanonik kök'ün içinde mi (kökün kendisi sayılmaz)?
bool kok_icinde(const std::filesystem::path& kok, const std::filesystem::path& hedef);

}  // namespace ortak
