#pragma once
// Adresleri ve dosyaları sistemin varsayılan uygulamasıyla açar.
#include <memory>
#include <string>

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

// Mutlak yolun file: adresi (UTF-8 baytları yüzde kodlu).
std::string dosya_adresi(const std::string& mutlak_yol);

}  // namespace uygulama
