#pragma once
// UTF-8 denetimi, onarımı ve karakter sınırında kesme.
#include <cstddef>
#include <string>
#include <string_view>

namespace ortak {

// Geçerli UTF-8 mi?
bool utf8_gecerli(std::string_view s);
// Geçersiz UTF-8 dizileri U+FFFD ile değiştirilmiş metin.
std::string utf8_onar(std::string_view s);
// Geçerli UTF-8 metnin ilk n karakteri (kod noktası).
std::string utf8_kes(std::string_view s, std::size_t n);
// i'deki kod noktası; i sonrakine ilerler. Geçersiz dizi U+FFFD'dir ve tek bayt ilerletir (utf8_onar gibi).
char32_t utf8_kod_noktasi(std::string_view s, std::size_t& i);

}  // namespace ortak
