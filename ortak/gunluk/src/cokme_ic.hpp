#pragma once
// Çökme izinin platforma özgü parçası.
#include <filesystem>
#include <string>

namespace ortak::cokme {

long surec_no();
// Tanımlayıcıları açar (günlük klasörü, işaret, yedek), işarete ilk satırı yazar, yakalayıcıları kurar
bool kur(const std::filesystem::path& klasor, const std::filesystem::path& isaret, const std::string& ilk);
// Olağan çıkış: işaretin tanımlayıcısı kapanır (ardından silinir)
void isareti_kapat();

}  // namespace ortak::cokme
