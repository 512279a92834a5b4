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

// JavaScript'in trim() kuralı: WhiteSpace ve LineTerminator kod noktaları
bool js_boslugu(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// i'deki UTF-8 kod noktası ve uzunluğu (geçersiz bayt boşluk sayılmaz)
char32_t kod_noktasi(const std::string& s, std::size_t i, std::size_t& uz) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  uz = 1;
  if (c < 0x80) return c;
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t k = c & (0x7F >> n);
  for (std::size_t j = 1; j < n; ++j) {
    if ((b(i + j) & 0xC0) != 0x80) return 0xFFFD;
    k = (k << 6) | (b(i + j) & 0x3F);
  }
  uz = n;
  return k;
}

std::string kirp(const std::string& s) {
  std::size_t b = 0, e = s.size(), uz;
  while (b < e && js_boslugu(kod_noktasi(s, b, uz))) b += uz;
  // sondan: kod noktasının başına geri git
  while (e > b) {
    std::size_t i = e - 1;
    while (i > b && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    if (!js_boslugu(kod_noktasi(s, i, uz)) || i + uz != e) break;
    e = i;
  }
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

void LanSunucu::eski_hatalari_at(double simdi) {
  for (auto* h : {&_hatalar, &_kimlik_hatalari})
    for (auto it = h->begin(); it != h->end();) {
      std::erase_if(it->second, [&](const Hata& x) { return !(simdi - x.an < KILIT_SURE); });
      it = it->second.empty() ? h->erase(it) : std::next(it);
    }
}

// Kilitler: bir adres 300 sn içinde 5 hatada, bir kullanıcı kimliği her adresten 10 hatada.
// Başarı yalnız bu adresin bu kimlik için yaptığı hataları siler.
json::value LanSunucu::giris(const std::string& ip, const std::string& kid, const std::string& pin) {
  double simdi = ortak::simdi_sn();
  std::string ozet = pin_ozeti(pin);
  std::lock_guard<std::mutex> g(_kilit);
  // unutulmuş adreslerin ve kimliklerin kayıtları birikmesin
  if (_hatalar.size() + _kimlik_hatalari.size() > 4096) eski_hatalari_at(simdi);
  auto taze = [&](Hatalar& h, const std::string& k) -> std::vector<Hata>* {
    auto it = h.find(k);
    if (it == h.end()) return nullptr;
    std::erase_if(it->second, [&](const Hata& x) { return !(simdi - x.an < KILIT_SURE); });
    if (it->second.empty()) {
      h.erase(it);
      return nullptr;
    }
    return &it->second;
  };
  auto* adres = taze(_hatalar, ip);
  auto* kimlik = taze(_kimlik_hatalari, kid);
  if ((adres && adres->size() >= static_cast<std::size_t>(KILIT_DENEME)) ||
      (kimlik && kimlik->size() >= static_cast<std::size_t>(KIMLIK_KILIT_DENEME)))
    return json::object{{"kilitli", true}};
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
    _hatalar[ip].push_back({simdi, kid});
    _kimlik_hatalari[kid].push_back({simdi, ip});
    return nullptr;
  }
  if (adres) {
    std::erase_if(*adres, [&](const Hata& x) { return x.diger == kid; });
    if (adres->empty()) _hatalar.erase(ip);
  }
  if (kimlik) {
    std::erase_if(*kimlik, [&](const Hata& x) { return x.diger == ip; });
    if (kimlik->empty()) _kimlik_hatalari.erase(kid);
  }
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
