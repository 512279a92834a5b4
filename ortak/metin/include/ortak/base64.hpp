#pragma once
// Katı standart Base64 (RFC 4648 §4) ve URL güvenli Base64.
#include <stdexcept>
#include <string>
#include <string_view>

namespace ortak {

struct Base64Hatasi : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Dolgulu, satır sonu olmadan.
std::string b64_kodla(std::string_view veri);
// Alfabe dışı her karakter (boşluk ve satır sonu dahil) ya da yanlış dolgu hata.
std::string b64_coz(std::string_view metin);
// URL güvenli alfabe ("-" ve "_"), dolgulu.
std::string b64_url_kodla(std::string_view veri);

}  // namespace ortak
