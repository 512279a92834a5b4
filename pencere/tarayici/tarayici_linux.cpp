// Tarayıcı arka ucunun Linux parçaları: PATH'teki tarayıcı, GTK diyalogları (kanal POSIX ortak parçada).
#include <unistd.h>

#include <stdexcept>

#include "../gtk/gtk_diyalog.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"

namespace pencere::tarayici {

namespace fs = std::filesystem;

fs::path bul() {
  if (auto v = ortak::gelistirme_ortami("TAVRO_TARAYICI")) return fs::path(*v);
  std::string yol = ortak::ortam("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (const char* ad : {"chromium", "google-chrome", "google-chrome-stable", "microsoft-edge", "microsoft-edge-stable"}) {
    std::size_t bas = 0;
    while (bas <= yol.size()) {
      auto son = yol.find(':', bas);
      fs::path k = yol.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
      if (!k.empty() && ::access((k / ad).c_str(), X_OK) == 0) return k / ad;
      if (son == std::string::npos) break;
      bas = son + 1;
    }
  }
  return {};
}

std::string bulunamadi_metni() {
  return "Pencereyi gösterecek tarayıcı bulunamadı. Chromium'u kurun (Debian/Ubuntu: sudo apt install chromium) "
         "ya da Google Chrome veya Microsoft Edge'i kurun.";
}

std::vector<std::string> ek_argumanlar() {
  // Chromium'un kum havuzu kullanıcı ad alanı ister ve yönetici olarak çalışmayı reddeder; yönetici
  // zaten her şeye erişebildiğinden kum havuzu yalnız bu durumda kapatılır (Xvfb altındaki CI)
  if (::geteuid() == 0) return {"--no-sandbox"};
  return {};
}

boost::json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("Dosya diyaloğu açılamadı (ekran yok)");
  return gtk_dosya_diyalogu(nullptr, a, kaydet);
}

}  // namespace pencere::tarayici
