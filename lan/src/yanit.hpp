#pragma once
// LAN'ın yanıt yazıcısı: durum satırı, Server ve Date, sabit koruyucu başlıklar, ek başlıklar.
#include <boost/json/fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/yanit.hpp"

namespace lan {

using http::SayfaDosyasi;
using http::Yanit;
using Ek = std::vector<std::pair<std::string, std::string>>;

// Durum satırı, Server ve Date, sonra sabit başlıklar ve ek başlıklar
Yanit _yanit(int kod, std::shared_ptr<const std::string> govde = nullptr,
             std::string_view tur = "application/json; charset=utf-8", const Ek& ek = {}, std::uint64_t dosya_boyu = 0);
// JSON gövdeli yanıt
Yanit _j(int kod, const boost::json::value& v);
// {"ok": false, "hata": kod}
boost::json::object hata(const char* kod);
std::shared_ptr<const std::string> pay(std::string s);
// Bağlantı katmanının kendi yanıtları (400, 414, 431, 500, 501, 503, 505): {"ok": false, "hata": kod}
Yanit katman_yaniti(int kod);

// Bütün yanıtların Content-Security-Policy değeri
const std::string& icerik_politikasi_metni();

}  // namespace lan
