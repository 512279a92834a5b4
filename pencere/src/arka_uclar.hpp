#pragma once
// Kütüphanedeki arka uçlar; hangisinin yükleneceğini platformun seçim dosyası bilir.
#include "pencere/pencere.hpp"

namespace pencere {

std::unique_ptr<AracTakimi> gtk_arac_yukle();
// Kurulu Chromium ailesinden bir tarayıcı; bulunamazsa kullanıcıya ne kuracağını söyleyen hata
std::unique_ptr<AracTakimi> tarayici_arac_yukle();

}  // namespace pencere
