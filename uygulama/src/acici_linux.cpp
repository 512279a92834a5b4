// Linux: GIO'nun varsayılan uygulama başlatması (kabuk yok).
#include <gio/gio.h>

#include <stdexcept>

#include "uygulama/acici.hpp"

namespace uygulama {

namespace {

void ac(const std::string& adres) {
  GError* hata = nullptr;
  if (!g_app_info_launch_default_for_uri(adres.c_str(), nullptr, &hata)) {
    std::string m = hata ? hata->message : "açılamadı";
    if (hata) g_error_free(hata);
    throw std::runtime_error("Sistem uygulaması açılamadı: " + m);
  }
}

class GioAcici final : public Acici {
 public:
  void url_ac(const std::string& url) override { ac(url); }
  void dosya_ac(const std::string& adres) override { ac(adres); }
};

}  // namespace

std::shared_ptr<Acici> sistem_acicisi() { return std::make_shared<GioAcici>(); }

}  // namespace uygulama
