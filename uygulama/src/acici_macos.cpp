// macOS: "open" programı argüman vektörüyle.
#include <stdexcept>

#include "ortak/surec.hpp"
#include "uygulama/acici.hpp"

namespace uygulama {

void sistemde_ac(const std::string& adres) {
  try {
    // The address is a single argument that no shell interprets; exceptions from calistir are
    // rethrown under the common message prefix.
    ortak::calistir({"/usr/bin/open", adres}, std::chrono::seconds(60));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Sistem uygulaması açılamadı: ") + e.what());
  }
}

}  // namespace uygulama
