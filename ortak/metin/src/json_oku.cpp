#include <stdexcept>

#include "ortak/json.hpp"
#include "ortak/metin.hpp"

namespace ortak {

namespace {

// "\uXXXX" kaçışının değeri; kaçış değilse -1
long kacis_degeri(std::string_view m, std::size_t i) {
  if (i + 6 > m.size() || m[i] != '\\' || m[i + 1] != 'u') return -1;
  return hex4_deger(m.substr(i + 2, 4));
}

// Eşi olmayan vekil kaçışları "\ufffd" olur; geri kalan metin aynen kalır. Öyle kaçış yoksa boş.
std::optional<std::string> vekilleri_onar(std::string_view m) {
  bool degisti = false;
  std::string o;
  o.reserve(m.size());
  std::size_t i = 0;
  while (i < m.size()) {
    if (m[i] != '\\' || i + 1 >= m.size()) {
      o.push_back(m[i++]);
      continue;
    }
    long k = kacis_degeri(m, i);
    if (k < 0xD800 || k > 0xDFFF) {
      // başka bir kaçış: iki karakteri olduğu gibi geç
      o.append(m.substr(i, 2));
      i += 2;
      continue;
    }
    long sonraki = k <= 0xDBFF ? kacis_degeri(m, i + 6) : -1;
    if (sonraki >= 0xDC00 && sonraki <= 0xDFFF) {
      o.append(m.substr(i, 12));
      i += 12;
    } else {
      o.append("\\ufffd");
      i += 6;
      degisti = true;
    }
  }
  if (!degisti) return std::nullopt;
  return o;
}

json::value coz(std::string_view metin, boost::system::error_code& ec, json::storage_ptr sp = {}) {
  json::parse_options s;
  s.max_depth = JSON_DERINLIK;
  json::value v = json::parse(metin, ec, sp, s);
  // yarım vekil çifti ayrıştırıcıya göre sözdizimi hatasıdır: onarılmış metinle bir kez daha
  if (ec) {
    if (auto onarilmis = vekilleri_onar(metin)) {
      ec = {};
      v = json::parse(*onarilmis, ec, sp, s);
    }
  }
  return v;
}

}  // namespace

std::optional<json::value> json_oku(std::string_view metin, json::storage_ptr sp) {
  boost::system::error_code ec;
  json::value v = coz(metin, ec, std::move(sp));
  if (ec) return std::nullopt;
  return v;
}

json::value json_coz(std::string_view metin) {
  boost::system::error_code ec;
  json::value v = coz(metin, ec);
  if (ec) throw std::invalid_argument("Geçersiz JSON: " + ec.message());
  return v;
}

}  // namespace ortak
