#pragma once
// Adresleri ve dosyaları sistemin varsayılan uygulamasıyla açar.
#include <memory>
#include <string>
#include <string_view>

namespace uygulama {

class Acici {
 public:
  virtual ~Acici() = default;
  virtual void url_ac(const std::string& url) = 0;
  // file: adresi
  virtual void dosya_ac(const std::string& dosya_adresi) = 0;
};

// Bu platformun açıcısı.
std::shared_ptr<Acici> sistem_acicisi();

// Mutlak yolun file: adresi, yolun UTF-8 biçiminden (baytlar yüzde kodlu). Windows yolları
// ("C:\\…", "\\\\sunucu\\pay\\…") de kabul edilir: "file:///C:/…", "file://sunucu/pay/…".
std::string dosya_adresi(const std::string& mutlak_yol);

// Adresin şeması ve ana makinesi, küçük harfle. Gevşek bölme: boşluk ya da ASCII dışı karakter
// içeren adresler de bölünür; ters bölü tarayıcılardaki gibi yol ayırıcısıdır. Hiç bölünemeyen
// adres (kapanmamış köşeli ayraç) invalid_argument fırlatır.
struct AdresParcalari {
  std::string sema, host;
};
AdresParcalari adres_parcala(std::string_view url);

}  // namespace uygulama
