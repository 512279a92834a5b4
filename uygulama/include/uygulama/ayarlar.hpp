#pragma once
// Derleme ayarlarından gelen sabitler.
#include <string>
#include <vector>

namespace uygulama {

// Web bağlantılarının açabileceği ana makineler: üreticinin alan adı, www biçimi ve hesap
// istemcisinin konuştuğu hizmetin ana makinesi.
std::vector<std::string> IZINLI_HOSTLAR();
// Çizim dosyası uzantıları
const std::vector<std::string>& CIZIM_UZANTILARI();

}  // namespace uygulama
