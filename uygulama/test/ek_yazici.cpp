// Test yardımcısı: TAVRO_VERI'deki "fA" ekini önce 3, sonra 12 baytla yazar (değiştirmenin sistem
// çağrıları strace ile izlenir); her yazımın sonucunu bir satır yazar.
#include <iostream>

#include "ortak/base64.hpp"
#include "uygulama/api.hpp"

int main() {
  uygulama::Api api;
  for (const char* icerik : {"abc", "123456789012"})
    std::cout << boost::json::serialize(api.dosya_yaz(boost::json::object{{"id", "fA"}, {"ad", icerik}},
                                                      boost::json::value(ortak::b64_kodla(icerik))))
              << std::endl;
}
