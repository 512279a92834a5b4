#pragma once
// Veri dosyasının kendi biçimi (yalnız dize değerli düz nesne) için hızlı okuyucu.
// Bu biçimin dışında kalan her şeyde boş döner; genel ayrıştırıcı karar verir.
#include <boost/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace depo::ic {

// Baytların kaynağı: hedef'e en çok n bayt koyar, koyduğu sayıyı döndürür (0: bitti).
using Kaynak = std::function<std::size_t(char* hedef, std::size_t n)>;

// Metni parça parça okur: dosyanın tamamı bellekte tutulmaz, büyük değerler doğrudan kendi
// dizelerine çözülür. toplam: metnin bayt sayısı (kaynaktan fazlası istenmez). atla'daki
// anahtarların değerleri çözülmez (boş dize olarak yerlerinde durur). parca: okuma tamponu.
std::optional<boost::json::object> duz_nesne_oku(const Kaynak& kaynak, std::size_t toplam,
                                                 const boost::json::object* atla = nullptr, std::size_t parca = 256 << 10);
std::optional<boost::json::object> duz_nesne_oku(std::string_view metin, const boost::json::object* atla = nullptr);

}  // namespace depo::ic
