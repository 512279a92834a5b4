#pragma once
// Dosya işlemlerinin platforma özgü parçaları.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace ortak::ic {

std::FILE* dosya_ac(const std::filesystem::path& yol, const char* kip);
// Dosyayı yazmak için açar: kes ise var olanı keserek, değilse yalnız yoksa; sahip_yalniz ise
// yalnız sahibin erişimiyle.
std::intptr_t yeni_dosya(const std::filesystem::path& yol, bool sahip_yalniz, bool kes = false);
void tam_yaz(std::intptr_t t, std::string_view veri, const std::filesystem::path& yol);
// Aygıta eşitler (esitle ise) ve kapatır
void esitle_kapat(std::intptr_t t, const std::filesystem::path& yol, bool esitle = true);
void kapat(std::intptr_t t);
// Geçiciyi hedefin üstüne tek adımda taşır; kalıcılık için klasörü de eşitler.
void yerine_tasi(const std::filesystem::path& gecici, const std::filesystem::path& hedef);
bool bag_kur(const std::filesystem::path& kaynak, const std::filesystem::path& hedef);
bool surec_yasiyor(long kimlik);
// Değişiklik zamanını tam çözünürlükle koyar
void zaman_koy(const std::filesystem::path& yol, std::filesystem::file_time_type zaman);

}  // namespace ortak::ic
