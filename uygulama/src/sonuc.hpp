#pragma once
// Köprü sonuç kuralı ve hata koruması.
#include <boost/json.hpp>

#include <string>

#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"

namespace uygulama {

namespace json = boost::json;

spdlog::logger& log();

inline json::object basarisiz(std::string_view hata) { return {{"ok", false}, {"hata", hata}}; }

// Beklenmeyen hatayı iziyle kaydeder, {"ok": false, "hata": kullanıcı metni} döndürür.
template <class F>
json::object korumali(std::string_view ileti, F&& f) {
  try {
    return f();
  } catch (...) {
    auto e = std::current_exception();
    ortak::hata_kaydet(log(), ileti, e);
    return basarisiz(ortak::kullanici_metni(e, ileti));
  }
}

}  // namespace uygulama
