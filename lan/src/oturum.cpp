#include <algorithm>

#include "lan/lan.hpp"
#include "ortak/base64.hpp"
#include "ortak/ozet.hpp"
#include "ortak/saat.hpp"

namespace lan {

namespace {

const char* const ROLLER[] = {"admin", "planner", "operator", "quality"};

bool kullanilabilir(const json::value& k) {
  if (!k.is_object()) return false;
  const auto& o = k.get_object();
  auto* h = o.if_contains("pinHash");
  auto* r = o.if_contains("role");
  if (!h || !h->is_string() || h->get_string().empty() || !r || !r->is_string()) return false;
  return std::find(std::begin(ROLLER), std::end(ROLLER), std::string_view(r->get_string())) != std::end(ROLLER);
}

json::value uye(const json::object& o, const char* ad) {
  auto* v = o.if_contains(ad);
  return v ? *v : json::value(nullptr);
}

std::string kirp(const std::string& s) {
  auto bosluk = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x1f; };
  std::size_t b = 0, e = s.size();
  while (b < e && bosluk(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && bosluk(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string pin_ozeti(const std::string& pin) { return ortak::sha256_hex("pirem|" + kirp(pin)); }

json::array LanSunucu::kullanici_listesi() const {
  json::array l;
  auto k = kullanicilar();
  if (!k->is_array()) return l;
  for (const auto& u : k->get_array()) {
    if (!kullanilabilir(u)) continue;
    const auto& o = u.get_object();
    l.push_back(json::object{{"id", uye(o, "id")}, {"ad", uye(o, "name")}, {"rol", uye(o, "role")}});
  }
  return l;
}

json::value LanSunucu::giris(const std::string& ip, const std::string& kid, const std::string& pin) {
  double simdi = ortak::simdi_sn();
  std::string ozet = pin_ozeti(pin);
  std::lock_guard<std::mutex> g(_kilit);
  auto& hatalar = _hatalar[ip];
  std::erase_if(hatalar, [&](double t) { return !(simdi - t < KILIT_SURE); });
  if (hatalar.size() >= static_cast<std::size_t>(KILIT_DENEME)) return json::object{{"kilitli", true}};
  const json::object* bulunan = nullptr;
  if (_kullanicilar->is_array()) {
    for (const auto& u : _kullanicilar->get_array()) {
      if (!kullanilabilir(u)) continue;
      auto* id = u.get_object().if_contains("id");
      if (id && id->is_string() && id->get_string() == kid) {
        bulunan = &u.get_object();
        break;
      }
    }
  }
  if (!bulunan || !ortak::esit_sabit_sure(ozet, std::string_view(bulunan->at("pinHash").get_string()))) {
    hatalar.push_back(simdi);
    return nullptr;
  }
  _hatalar.erase(ip);
  std::string jeton = ortak::b64_url_kodla(ortak::rastgele_bayt(24));
  json::object kul{{"id", uye(*bulunan, "id")}, {"name", uye(*bulunan, "name")}, {"role", uye(*bulunan, "role")},
                   {"operatorId", uye(*bulunan, "operatorId")}};
  _oturumlar[jeton] = json::object{{"kullanici", kul}, {"bitis", simdi + OTURUM_SURE}};
  return json::object{{"token", jeton}, {"kullanici", kul}};
}

json::value LanSunucu::oturum(const std::optional<std::string>& tok) {
  std::string anahtar = tok.value_or("");
  double simdi = ortak::simdi_sn();
  std::lock_guard<std::mutex> g(_kilit);
  auto it = _oturumlar.find(anahtar);
  if (it == _oturumlar.end()) return nullptr;
  const auto& o = it->value().get_object();
  if (o.at("bitis").as_double() < simdi) {
    _oturumlar.erase(it);
    return nullptr;
  }
  return o.at("kullanici");
}

void LanSunucu::oturum_bitir(const std::string& tok) {
  std::lock_guard<std::mutex> g(_kilit);
  _oturumlar.erase(tok);
}

}  // namespace lan
