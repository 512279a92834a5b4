#pragma once
// Veri dosyasının kendi biçimi (yalnız dize değerli düz nesne) için hızlı okuyucu.
// Bu biçimin dışında kalan her şeyde boş döner; genel ayrıştırıcı karar verir.
#include <boost/json.hpp>

#include <optional>
#include <string_view>

namespace depo::ic {

// metin'in ardında en az 64 bayt okunabilir dolgu olmalı. atla'daki anahtarların
// değerleri çözülmez (boş dize olarak yerlerinde durur).
std::optional<boost::json::object> duz_nesne_oku(std::string_view metin, const boost::json::object* atla = nullptr);

}  // namespace depo::ic
