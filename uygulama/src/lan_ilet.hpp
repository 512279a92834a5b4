#pragma once
// veri_yaz'ın LAN adımı (lan_komutlari.cpp): durum ya da kullanıcılar değiştiyse LAN sunucusuna iletilir.
#include <boost/json/object.hpp>

namespace uygulama {

class Api;

void lan_ilet(Api& api, const boost::json::object& d);

}  // namespace uygulama
