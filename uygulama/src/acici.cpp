#include "uygulama/acici.hpp"

namespace uygulama {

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
