#pragma once
// Programın platforma özgü küçük parçaları.
#include <filesystem>
#include <functional>
#include <string>

namespace uygulama {

// İlk SIGTERM/SIGINT/SIGHUP'ta f çağrılır; ikincisi süreci hemen bitirir.
void sonlandirma_isteginde(std::function<void()> f);
// Başlatma hatasını kullanıcıya gösterir (macOS'ta sistem uyarısı, Linux'ta araç takımının hata
// penceresi; ekran yoksa hiçbiri). Kullanıcı kapatana dek bekler.
void hata_uyarisi_goster(const std::string& metin);
// Aynı veri dizininde ikinci başlatma için dinler: gelen istekte one_getir çağrılır.
bool devir_dinle(const std::filesystem::path& veri, std::function<void()> one_getir);
// Veri dizinini tutan programa pencereyi öne getirmesini söyler; yanıt geldiyse true.
bool devret(const std::filesystem::path& veri);
// Bellek ayırıcısının ayarları; main'in başında, iş parçacıklarından önce çağrılır
void bellek_ayari();
// Bu kütüphanenin (uygulama modülünün) dosyası
std::filesystem::path modul_dosyasi();

}  // namespace uygulama
