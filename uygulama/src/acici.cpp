#include "uygulama/acici.hpp"

namespace uygulama {

// Platform dosyasında: adresi varsayılan uygulamayla açar, açamazsa fırlatır.
void sistemde_ac(const std::string& adres);

namespace {
class SistemAcici final : public Acici {
 public:
  void url_ac(const std::string& url) override { sistemde_ac(url); }
  void dosya_ac(const std::string& adres) override { sistemde_ac(adres); }
};
}  // namespace

std::shared_ptr<Acici> sistem_acicisi() { return std::make_shared<SistemAcici>(); }

std::string dosya_adresi(const std::string& yol) {
  constexpr char H[] = "0123456789ABCDEF";
  std::string o = "file://";
  for (unsigned char c : yol) {
    bool serbest = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (serbest) {
      o.push_back(static_cast<char>(c));
    } else {
      o.push_back('%');
      o.push_back(H[c >> 4]);
      o.push_back(H[c & 15]);
    }
  }
  return o;
}

}  // namespace uygulama
