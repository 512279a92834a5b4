// Testler için kendi sürecinde köprü ve LAN sunucusu (örneğin prlimit altında).
// Standart girdiden komutlar: "yaz" (veri_yaz sonucu), "cpu" (süreç CPU saniyesi),
// "doldur" (tanımlayıcılar bitene dek /dev/null açar), "bosalt" (onları kapatır), "son";
// "kullanicilar N" (u0…uN-1, PIN 1234), "masaustu" (sayfanın yaptığı gibi kuyruğu alır, her kimliği
// en yeni 500 uygulananla denetleyip bir kez uygular ve durumu yazar; "uygulandi SAYI"),
// "olaylar" (diskteki durumun uygulanan kimlikleri, JSON dizisi).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "depo/depo.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "uygulama/api.hpp"

namespace {

namespace json = boost::json;

json::object kayitli_durum() {
  auto g = depo::yukle();
  auto* d = g.if_contains("tavro_state");
  auto v = d ? ortak::json_oku(d->as_string()) : std::nullopt;
  if (v && v->is_object()) return v->as_object();
  return json::object{{"events", json::array{}}, {"lanIslenen", json::array{}}};
}

// masaüstü sayfasının kuyruk adımı (lan.js): al, uygula, kaydet
std::size_t masaustu(uygulama::Api& api) {
  std::size_t n = 0;
  for (;;) {
    auto q = api.lan_kuyruk().at("liste").as_array();
    if (q.empty()) return n;
    auto d = kayitli_durum();
    auto& olaylar = d["events"].as_array();
    auto& islenen = d["lanIslenen"].as_array();
    for (auto& k : q) {
      auto& id = k.at("kimlik");
      bool var = false;
      for (auto& x : islenen) var = var || x.at("id") == id;
      if (var) continue;
      olaylar.push_back(id);
      islenen.push_back(json::object{{"id", id}, {"sonuc", "ok"}});
      ++n;
    }
    if (islenen.size() > 500) islenen.erase(islenen.begin(), islenen.end() - 500);
    api.veri_yaz(json::object{{"tavro_state", ortak::json_metni(d)}});
  }
}

}  // namespace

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
    } else if (k.starts_with("kullanicilar ")) {
      json::array u;
      for (int i = 0, n = std::stoi(k.substr(13)); i < n; ++i)
        u.push_back(json::object{{"id", "u" + std::to_string(i)}, {"name", "K" + std::to_string(i)}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1234")}});
      std::cout << ortak::json_metni(api.veri_yaz(json::object{{"tavro_users", ortak::json_metni(u)}})) << std::endl;
    } else if (k == "masaustu") {
      std::cout << "uygulandi " << masaustu(api) << std::endl;
    } else if (k == "olaylar") {
      std::cout << ortak::json_metni(kayitli_durum()["events"]) << std::endl;
    } else if (k == "son") {
      break;
    }
  }
  api.lan()->durdur();
  return 0;
}
