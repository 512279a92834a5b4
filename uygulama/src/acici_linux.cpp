// Linux: GIO'nun varsayılan uygulama başlatması (kabuk yok).
#include <gio/gio.h>

#include <stdexcept>

#include "uygulama/acici.hpp"

namespace uygulama {

namespace {

// On failure GIO fills hata and the caller owns it. The message is copied into m before
// g_error_free, since the exception still needs the text afterwards.
void ac(const std::string& adres) {
  GError* hata = nullptr;
  if (!g_app_info_launch_default_for_uri(adres.c_str(), nullptr, &hata)) {
    std::string m = hata ? hata->message : "açılamadı";
    if (hata) g_error_free(hata);
    throw std::runtime_error("Sistem uygulaması açılamadı: " + m);
  }
}

}  // namespace

void sistemde_ac(const std::string& adres) { ac(adres); }

}  // namespace uygulama
