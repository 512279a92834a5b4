#pragma once
// Programın platforma özgü küçük parçaları.
#include <filesystem>
#include <functional>

namespace uygulama {

// İlk SIGTERM/SIGINT/SIGHUP'ta f çağrılır; ikincisi süreci hemen bitirir.
void sonlandirma_isteginde(std::function<void()> f);
// Başlatma hatasını kullanıcıya gösterir (macOS'ta sistem uyarısı; başka yerde yok).
void hata_uyarisi_goster();
// Bu kütüphanenin (uygulama modülünün) dosyası
std::filesystem::path modul_dosyasi();

}  // namespace uygulama
