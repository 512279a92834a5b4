#pragma once
// Tarayıcı arka ucunun macOS parçaları, platformdan bağımsız yazılmış (Linux'ta sınanır): uygulama
// paketlerindeki tarayıcı, osascript ile diyaloglar ve uyarı.
#include <boost/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "pencere/pencere.hpp"

namespace pencere::tarayici::mac {

inline constexpr const char* OSASCRIPT = "/usr/bin/osascript";

// Uygulama paketlerinin klasörleri: /Applications, ~/Applications
std::vector<std::filesystem::path> uygulama_klasorleri();

// Geliştirme yapısında TAVRO_TARAYICI; yoksa klasörlerde sırayla Microsoft Edge, Google Chrome,
// Chromium paketinin (X.app/Contents/MacOS/X) çalıştırılabilir programı; yoksa boş
std::filesystem::path tarayici_bul(const std::vector<std::filesystem::path>& klasorler);

// osascript ile kaydetme ya da açma diyaloğu: null (vazgeçildi) ya da seçilen yolun metni. Betik
// sabittir; kullanıcının metinleri (ad, klasör, türler) yalnız argüman olarak geçer. osascript
// başlatılamaz ya da hata verirse fırlatır.
boost::json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet, const std::string& osascript = OSASCRIPT);

// Kullanıcı kapatana dek bekleyen uyarı; gösterilemediyse false
bool uyari(const std::string& baslik, const std::string& metin, const std::string& osascript = OSASCRIPT);

}  // namespace pencere::tarayici::mac
