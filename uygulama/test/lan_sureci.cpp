// Testler için kendi sürecinde köprü ve LAN sunucusu (örneğin prlimit altında).
// Standart girdiden komutlar: "yaz" (veri_yaz sonucu), "cpu" (süreç CPU saniyesi),
// "doldur" (tanımlayıcılar bitene dek /dev/null açar), "bosalt" (onları kapatır), "son".
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "uygulama/api.hpp"

int main() {
  lan::ilk_port_koy(0);  // sistemin seçtiği boş port
  uygulama::Api api;
  auto r = api.lan_baslat(false);
  if (!r.at("ok").as_bool()) {
    std::cout << "hata " << ortak::json_metni(r) << std::endl;
    return 1;
  }
  std::cout << "port " << *api.lan()->port() << std::endl;
  std::vector<int> dolu;
  for (std::string k; std::getline(std::cin, k);) {
    if (k == "yaz") {
      std::cout << ortak::json_metni(api.veri_yaz(boost::json::object{{"anahtar", "değer " + std::to_string(dolu.size())}})) << std::endl;
    } else if (k == "cpu") {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      double sn = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      std::cout << "cpu " << sn << std::endl;
    } else if (k == "doldur") {
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) dolu.push_back(fd);
      std::cout << "dolu " << dolu.size() << std::endl;
    } else if (k == "bosalt") {
      for (int fd : dolu) ::close(fd);
      dolu.clear();
      std::cout << "bos" << std::endl;
    } else if (k == "son") {
      break;
    }
  }
  api.lan()->durdur();
  return 0;
}
