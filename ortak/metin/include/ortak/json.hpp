#pragma once
// Saklanan biçimlerin JSON yazıcısı ve değerlerin metin biçimleri.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/utf8.hpp"

namespace ortak {

namespace json = boost::json;

struct YazmaBicimi {
  bool bosluklu = true;  // ", " ve ": " ayırıcıları; false ise "," ve ":"
  bool ascii = false;    // ASCII dışı karakterler \uXXXX olarak
};

std::string json_metni(const json::value& v, YazmaBicimi b = {});
void json_ekle(std::string& cikti, const json::value& v, YazmaBicimi b = {});
// Tırnaklar dahil, kaçışlı JSON dizesi ekler.
void json_dize_ekle(std::string& cikti, std::string_view s, bool ascii = false);
// Tırnaksız, ham UTF-8 kaçışı: her bayt kendi başına kaçtığından uzun bir dize herhangi bir
// yerinden bölünerek parça parça eklenebilir.
void json_dize_ici_ekle(std::string& cikti, std::string_view s);

// Dışarıdan gelen JSON'un tek okuyucusu: sayfanın JSON.stringify'ının yazabildiği her metni
// kabul eder (JSON_DERINLIK düzeye dek iç içelik; tek başına kalmış vekil kaçışları U+FFFD olur).
// Geçersiz metinde boş döner ya da (ikinci biçim) nedeni söyleyen invalid_argument fırlatır.
inline constexpr std::size_t JSON_DERINLIK = 10000;
// sp: değerin belleği (büyük metinde tek parça bir kaynak daha az bellek tutar)
std::optional<json::value> json_oku(std::string_view metin, json::storage_ptr sp = {});
json::value json_coz(std::string_view metin);

// Ondalıklı sayının en kısa, geri okunabilir biçimi: "1.0", "1e+16", "1e-05".
std::string ondalik_metni(double d);

// Değerin metin biçimi: dize kendisi, sayı ondalık, true/false, null "null",
// dizi ve nesne saklanan biçimde JSON metni.
std::string metin_bicimi(const json::value& v);
// Boş değerler (null, false, 0, "", [], {}) boş metin; diğerleri metin_bicimi.
std::string metin(const json::value& v);
// Python'daki gibi doğruluk değeri: null, false, 0, "", [], {} yanlış.
bool dogru_mu(const json::value& v);

}  // namespace ortak
