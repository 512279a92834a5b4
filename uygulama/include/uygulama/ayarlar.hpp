#pragma once
// Derleme ayarlarından gelen sabitler.
#include <string>
#include <vector>

namespace uygulama {

// Web bağlantılarının açabileceği ana makineler: üreticinin alan adı, www biçimi ve hesap
// istemcisinin konuştuğu hizmetin ana makinesi.
std::vector<std::string> izinli_hostlar();
// Çizim dosyası uzantıları
const std::vector<std::string>& cizim_uzantilari();

}  // namespace uygulama
