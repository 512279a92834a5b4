/*
 * Handles PIN logins: finds the user, slows or blocks repeated wrong attempts, and issues session
 * tokens, device tokens and one-time pairing codes. giris drives the flow, testing the address
 * lock first, then a device token or pairing code, then the account delay, and last the PIN. The
 * tables for sessions, devices, codes and errors are shared under _kilit, and helpers such as
 * hata_say and oturum_ac expect the caller to hold it. Expired entries are refused on use, while
 * supur clears them in bulk. When user data changes, kullanicilara_uydur drops what no longer
 * matches.
 */
#include <algorithm>
#include <cmath>

#include "lan/lan.hpp"
#include "ortak/base64.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"
#include "ortak/saat.hpp"
#include "ortak/utf8.hpp"

namespace lan {

namespace {

const char* const ROLLER[] = {"admin", "planner", "operator", "quality"};

// Records without a non-empty text pinHash or with a role outside ROLLER are left out of both the
// user list and login. Passing this test is what lets ozet_of and giris read pinHash without
// checking it again.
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

// JavaScript'in trim()'i: baştaki ve sondaki JS boşlukları atılır (geçersiz bayt boşluk sayılmaz)
std::string js_kirp(std::string_view s) {
  // utf8_kod_noktasi advances i past one code point. bas keeps the start of the first non-space
  // and son the end of the last one, so inner spaces survive: for " 12 3 " bas is 1 and son is 5,
  // giving "12 3".
  std::size_t i = 0, bas = std::string_view::npos, son = 0;
  while (i < s.size()) {
    std::size_t k = i;
    if (js_boslugu(ortak::utf8_kod_noktasi(s, i))) continue;
    if (bas == std::string_view::npos) bas = k;
    son = i;
  }
  return bas == std::string_view::npos ? std::string() : std::string(s.substr(bas, son - bas));
}

}  // namespace

// The prefix and the trimming are part of the stored format: the result is compared with pinHash,
// so changing either would make existing PINs fail.
std::string pin_ozeti(const std::string& pin) { return ortak::sha256_hex("pirem|" + js_kirp(pin)); }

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

namespace {

// Kullanıcı kimliği metin olan ilk kullanılabilir kayıt
const json::object* kullanici_bul(const json::value& k, std::string_view kid) {
  // The returned pointer refers into k, so it may be used just as long as that JSON value is
  // neither replaced nor destroyed; callers using _kullanicilar hold _kilit meanwhile.
  if (!k.is_array()) return nullptr;
  for (const auto& u : k.get_array()) {
    if (!kullanilabilir(u)) continue;
    auto* id = u.get_object().if_contains("id");
    if (id && id->is_string() && id->get_string() == kid) return &u.get_object();
  }
  return nullptr;
}

std::string ozet_of(const json::object& u) { return std::string(u.at("pinHash").get_string()); }

// Oturumun taşıdığı kullanıcı: yetkiyi belirleyen alanlar
json::value oturum_kullanicisi(const json::object& u) {
  // kullanicilara_uydur compares this object with the one stored in the session, so adding a field
  // here also makes a change of that field end the session.
  return json::object{{"id", uye(u, "id")}, {"name", uye(u, "name")}, {"role", uye(u, "role")}, {"operatorId", uye(u, "operatorId")}};
}

// Expects the oldest time in front. An entry aged exactly pencere is dropped, and after the clock
// is set back a negative age counts as still inside.
void pencere_disini_at(std::deque<double>& d, double simdi, double pencere) {
  while (!d.empty() && !(simdi - d.front() < pencere)) d.pop_front();
}

// Saniye, yukarı yuvarlanmış, en az 1
std::int64_t tam_saniye(double sn) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(sn - 1e-9))); }

}  // namespace

// Süresi dolan oturumlar ve cihazlar, eskiyen hatalar; dakikada bir
void LanSunucu::supur(double simdi) {
  // The second condition matters when the clock is set back: the sweep then runs at once instead
  // of pausing until the old time is reached again.
  if (simdi - _son_supurme < 60 && simdi >= _son_supurme) return;
  _son_supurme = simdi;
  std::erase_if(_oturumlar, [&](auto& e) { return e.second.bitis < simdi; });
  std::erase_if(_cihazlar, [&](auto& e) { return e.second.bitis < simdi; });
  std::erase_if(_eslestirmeler, [&](auto& e) { return e.second.bitis < simdi; });
  for (auto it = _hatalar.begin(); it != _hatalar.end();) {
    std::erase_if(it->second, [&](const AdresHatasi& x) { return !(simdi - x.an < KILIT_SURE); });
    it = it->second.empty() ? _hatalar.erase(it) : std::next(it);
  }
  for (auto it = _hesaplar.begin(); it != _hesaplar.end();) {
    pencere_disini_at(it->second.hatalar, simdi, HESAP_PENCERE);
    pencere_disini_at(it->second.geri_cevrilen, simdi, HESAP_PENCERE);
    if (it->second.hatalar.empty()) it->second.adresler.clear();
    // The account entry stays while either list still has times in it, since giris_raporu shows
    // both.
    it = it->second.hatalar.empty() && it->second.geri_cevrilen.empty() ? _hesaplar.erase(it) : std::next(it);
  }
  pencere_disini_at(_bilinmeyen, simdi, HESAP_PENCERE);
}

// Kullanıcılar değişince: artık o kimlikle o PIN özetini taşımayan kullanıcının oturumları, cihazları ve hesap
// kaydı gider; yetkisi değişenin (ad, rol, operatör bağı) oturumları da biter (işlemleri eski adı taşımasın)
void LanSunucu::kullanicilara_uydur() {
  // Takes no lock itself, so the caller must hold _kilit. Sessions need the same PIN hash and
  // unchanged user fields, devices just the hash: a role change ends the session, but the device
  // token keeps working.
  auto gecerli = [&](const std::string& kid, const std::string& ozet) {
    auto* u = kullanici_bul(*_kullanicilar, kid);
    return u && ozet_of(*u) == ozet;
  };
  std::erase_if(_oturumlar, [&](auto& e) {
    if (!gecerli(e.second.kid, e.second.ozet)) return true;
    return oturum_kullanicisi(*kullanici_bul(*_kullanicilar, e.second.kid)) != *e.second.kullanici;
  });
  std::erase_if(_cihazlar, [&](auto& e) { return !gecerli(e.second.kid, e.second.ozet); });
  std::erase_if(_hesaplar, [&](auto& e) { return !kullanici_bul(*_kullanicilar, e.first); });
}

// Hesabın bir sonraki denemesine kalan süre (0: serbest)
double LanSunucu::hesap_bekleme(HesapKaydi& h, double simdi) {
  // With n errors in the window the wait is HESAP_ILK_BEKLEME times 2 to the power n -
  // HESAP_SERBEST: once, twice, then four times the first wait, up to HESAP_EN_COK_BEKLEME. It
  // runs from the latest error, so an 8 second wait has 5 left when that error is 3 seconds old.
  pencere_disini_at(h.hatalar, simdi, HESAP_PENCERE);
  auto n = static_cast<int>(h.hatalar.size());
  if (n < HESAP_SERBEST) return 0;
  double bekleme = std::min(HESAP_EN_COK_BEKLEME, HESAP_ILK_BEKLEME * std::pow(2.0, std::min(n - HESAP_SERBEST, 16)));
  return std::max(0.0, h.hatalar.back() + bekleme - simdi);
}

// Adres kilidi: bir adres KILIT_SURE içinde KILIT_DENEME hatada, doğru PIN'e de kilitlenir. Hesap gecikmesi:
// bir kullanıcıya her adresten yapılan hatalar büyüyen bir bekleme getirir; beklerken gelen deneme
// karşılaştırılmaz ve sayılmaz. Geçerli cihaz jetonuyla ya da masaüstünün gösterdiği eşleştirme koduyla
// gelen giriş hesap gecikmesinden muaftır (PIN yine sorulur).
json::value LanSunucu::giris(const std::string& ip, const std::string& kid, const std::string& pin,
                             const std::optional<std::string>& cihaz, const std::optional<std::string>& eslestirme) {
  if (kid.size() > GIRIS_KIMLIK_SINIRI) return json::object{{"bicim", true}};
  double simdi = ortak::simdi_sn();
  // Hashed before the lock is taken, to keep the locked section short.
  std::string ozet = pin_ozeti(pin);
  std::lock_guard<std::mutex> g(_kilit);
  supur(simdi);
  // Comes before the device and code lookups, so neither of them gets past a locked address.
  if (auto k = adres_kilidi(ip, simdi)) return *k;
  const json::object* bulunan = kullanici_bul(*_kullanicilar, kid);
  Cihaz* guvenilir = bulunan ? guvenilir_cihaz(cihaz, kid, ozet_of(*bulunan), simdi) : nullptr;
  Eslestirme* kod = bulunan && !guvenilir ? gecerli_eslestirme(eslestirme, kid, simdi) : nullptr;
  // operator[] creates the account entry when missing, but just for users that exist, so unknown
  // ids do not fill _hesaplar. basariyi_say removes an entry left empty.
  HesapKaydi* hesap = bulunan ? &_hesaplar[kid] : nullptr;
  if (hesap && !guvenilir && !kod) {
    double b = hesap_bekleme(*hesap, simdi);
    if (b > 0) {
      pencere_disini_at(hesap->geri_cevrilen, simdi, HESAP_PENCERE);
      // Turned-away attempts are kept apart from the errors, so they do not lengthen the wait;
      // they feed the report and are capped to bound memory.
      if (hesap->geri_cevrilen.size() < 100000) hesap->geri_cevrilen.push_back(simdi);
      return json::object{{"gecikme", true}, {"bekle", tam_saniye(b)}};
    }
  }
  // An unknown user and a wrong PIN end in the same null reply. The first condition also guards
  // the dereference of bulunan in the second.
  if (!bulunan || !ortak::esit_sabit_sure(ozet, std::string_view(bulunan->at("pinHash").get_string()))) {
    hata_say(ip, kid, hesap, simdi);
    // çalınmış bir cihaz jetonu ya da görülmüş bir kod PIN denemeye yaramaz
    if (guvenilir && ++guvenilir->hata >= CIHAZ_HATA_SINIRI) _cihazlar.erase(*cihaz);
    if (kod && ++kod->hata >= CIHAZ_HATA_SINIRI) _eslestirmeler.erase(*eslestirme);
    return nullptr;
  }
  // hesap may be erased in here and must not be used afterwards.
  basariyi_say(ip, kid, hesap);
  if (kod) _eslestirmeler.erase(*eslestirme);  // tek kullanımlık
  std::string cihaz_jetonu = guvenilir ? *cihaz : std::string();
  // Fills cihaz_jetonu when there was no valid device token. It has to run before oturum_ac,
  // because the session stores the device number by which cihaz_kaldir later ends it.
  std::string cihaz_no = cihaz_tazele(guvenilir, cihaz_jetonu, kid, ozet_of(*bulunan), ip, simdi);
  json::value kul = oturum_kullanicisi(*bulunan);
  std::string jeton = oturum_ac(kul, kid, ozet_of(*bulunan), cihaz_no, simdi);
  return json::object{{"token", jeton}, {"kullanici", kul}, {"cihaz", cihaz_jetonu}};
}

std::optional<json::value> LanSunucu::adres_kilidi(const std::string& ip, double simdi) {
  auto ait = _hatalar.find(ip);
  if (ait == _hatalar.end()) return std::nullopt;
  auto& v = ait->second;
  std::erase_if(v, [&](const AdresHatasi& x) { return !(simdi - x.an < KILIT_SURE); });
  if (v.size() < static_cast<std::size_t>(KILIT_DENEME)) return std::nullopt;
  // The lock ends when the count falls below KILIT_DENEME, so the error at that distance from the
  // end decides the wait. With a limit of 5 and 7 stored errors it is index 2: once that one
  // expires, 4 remain. tam_saniye rounds 4.2 up to 5 and gives at least 1.
  return json::object{{"kilitli", true}, {"bekle", tam_saniye(v[v.size() - KILIT_DENEME].an + KILIT_SURE - simdi)}};
}

LanSunucu::Cihaz* LanSunucu::guvenilir_cihaz(const std::optional<std::string>& cihaz, const std::string& kid,
                                             const std::string& ozet, double simdi) {
  if (!cihaz) return nullptr;
  auto c = _cihazlar.find(*cihaz);
  // The token must belong to this user and carry the current PIN hash, so a changed PIN makes
  // older device tokens useless.
  if (c == _cihazlar.end() || c->second.kid != kid || c->second.ozet != ozet || c->second.bitis < simdi) return nullptr;
  return &c->second;
}

LanSunucu::Eslestirme* LanSunucu::gecerli_eslestirme(const std::optional<std::string>& kod, const std::string& kid, double simdi) {
  if (!kod) return nullptr;
  auto e = _eslestirmeler.find(*kod);
  if (e == _eslestirmeler.end() || e->second.kid != kid || e->second.bitis < simdi) return nullptr;
  return &e->second;
}

// Hatalı deneme: adresin ve hesabın (kullanıcısı yoksa bilinmeyenlerin) hatası
void LanSunucu::hata_say(const std::string& ip, const std::string& kid, HesapKaydi* hesap, double simdi) {
  auto ait = _hatalar.find(ip);
  if (ait == _hatalar.end()) {
    // tablo doluysa en eski son hatası olan adres düşer
    if (_hatalar.size() >= ADRES_KAYIT_SINIRI) {
      // An address with an empty list counts as time 0 and is therefore dropped first.
      auto en = std::min_element(_hatalar.begin(), _hatalar.end(), [](auto& a, auto& b) {
        return (a.second.empty() ? 0 : a.second.back().an) < (b.second.empty() ? 0 : b.second.back().an);
      });
      _hatalar.erase(en);
    }
    ait = _hatalar.emplace(ip, std::vector<AdresHatasi>{}).first;
  }
  ait->second.push_back({simdi, kid});
  if (hesap) {
    // Caps the list at 64 by discarding the oldest time. The newest must stay, because
    // hesap_bekleme measures from it.
    if (hesap->hatalar.size() >= 64) hesap->hatalar.pop_front();
    hesap->hatalar.push_back(simdi);
    if (hesap->adresler.size() < 256 && std::find(hesap->adresler.begin(), hesap->adresler.end(), ip) == hesap->adresler.end())
      hesap->adresler.push_back(ip);
  } else {
    pencere_disini_at(_bilinmeyen, simdi, HESAP_PENCERE);
    if (_bilinmeyen.size() < 100000) _bilinmeyen.push_back(simdi);
  }
}

// Başarı adresin bu kullanıcıya yaptığı hataları siler; boşalan hesap kaydı gider
void LanSunucu::basariyi_say(const std::string& ip, const std::string& kid, HesapKaydi* hesap) {
  if (auto ait = _hatalar.find(ip); ait != _hatalar.end()) {
    // Errors this address made against other users remain, and so do the account's own errors,
    // which just age out or are cleared by gecikme_kaldir.
    std::erase_if(ait->second, [&](const AdresHatasi& x) { return x.kid == kid; });
    if (ait->second.empty()) _hatalar.erase(ait);
  }
  if (hesap && hesap->hatalar.empty() && hesap->geri_cevrilen.empty()) _hesaplar.erase(kid);
}

namespace {

// Koşulu tutan kayıtların en eskisi (an'a göre) ve sayısı
template <class Tablo, class Kosul, class An>
std::pair<typename Tablo::iterator, std::size_t> en_eski(Tablo& t, Kosul kosul, An an) {
  // Scans the whole table. With no match it returns end and 0, so callers must know that n is
  // above zero before erasing e.
  auto e = t.end();
  std::size_t n = 0;
  for (auto it = t.begin(); it != t.end(); ++it) {
    if (!kosul(it->second)) continue;
    ++n;
    if (e == t.end() || an(it->second) < an(e->second)) e = it;
  }
  return {e, n};
}

}  // namespace

// Güvenilir cihaz: varsa yenilenir, yoksa yenisi (kullanıcı başına en yeni CIHAZ_KULLANICI_SINIRI); cihazın numarası döner
std::string LanSunucu::cihaz_tazele(Cihaz* c, std::string& jeton, const std::string& kid, const std::string& ozet,
                                    const std::string& ip, double simdi) {
  if (!c) {
    // Written through the reference, which is how giris gets the new token to send back; 33 bytes
    // become 44 base64 characters.
    jeton = ortak::b64_url_kodla(ortak::rastgele_bayt(33));
    auto [e, n] = en_eski(_cihazlar, [&](const Cihaz& x) { return x.kid == kid; }, [](const Cihaz& x) { return x.son; });
    if (n >= CIHAZ_KULLANICI_SINIRI) _cihazlar.erase(e);
    if (_cihazlar.size() >= CIHAZ_TOPLAM_SINIRI)
      _cihazlar.erase(en_eski(_cihazlar, [](const Cihaz&) { return true; }, [](const Cihaz& x) { return x.son; }).first);
    Cihaz y;
    // A short number derived from the token's hash lets the report and cihaz_kaldir name a device
    // without showing its token.
    y.no = ortak::sha256_hex(jeton).substr(0, 12);
    y.kid = kid;
    y.ozet = ozet;
    c = &_cihazlar.emplace(jeton, std::move(y)).first->second;
  }
  // Each successful login with the token restarts its lifetime and clears its error count.
  c->bitis = simdi + CIHAZ_SURE;
  c->son = simdi;
  c->adres = ip;
  c->hata = 0;
  return c->no;
}

// Yeni oturum: kullanıcı başına en yeni OTURUM_KULLANICI_SINIRI, toplam OTURUM_TOPLAM_SINIRI
std::string LanSunucu::oturum_ac(const json::value& kul, const std::string& kid, const std::string& ozet,
                                 const std::string& cihaz_no, double simdi) {
  // Room is made before inserting: first the user's own oldest session goes, then, if the table is
  // still full, the oldest of all.
  auto [e, n] = en_eski(_oturumlar, [&](const Oturum& o) { return o.kid == kid; }, [](const Oturum& o) { return o.acilis; });
  if (n >= OTURUM_KULLANICI_SINIRI) _oturumlar.erase(e);
  if (_oturumlar.size() >= OTURUM_TOPLAM_SINIRI)
    _oturumlar.erase(en_eski(_oturumlar, [](const Oturum&) { return true; }, [](const Oturum& o) { return o.acilis; }).first);
  std::string jeton = ortak::b64_url_kodla(ortak::rastgele_bayt(24));
  // The user object is shared and constant, so a request holding it can finish after the session
  // is erased. The end time is fixed at opening; oturumu_bul does not extend it.
  _oturumlar[jeton] = Oturum{std::make_shared<const json::value>(kul), kid, ozet, cihaz_no, simdi, simdi + OTURUM_SURE};
  return jeton;
}

// Masaüstünden: kullanıcı için tek kullanımlık eşleştirme kodu (öncekinin yerine)
std::optional<LanSunucu::EslestirmeKodu> LanSunucu::eslestirme_ver(const std::string& kid) {
  double simdi = ortak::simdi_sn();
  std::lock_guard<std::mutex> g(_kilit);
  if (!kullanici_bul(*_kullanicilar, kid)) return std::nullopt;
  // Removes the user's earlier code, so at most one is valid per user, and clears expired ones
  // along the way.
  std::erase_if(_eslestirmeler, [&](auto& e) { return e.second.kid == kid || e.second.bitis < simdi; });
  // 10 rakam: ~33 bit; kod yalnız masaüstü ekranında ve birkaç dakika geçerli
  std::string kod;
  for (unsigned char b : ortak::rastgele_bayt(10)) kod.push_back(static_cast<char>('0' + b % 10));
  _eslestirmeler[kod] = Eslestirme{kid, simdi + ESLESTIRME_SURE, 0};
  return EslestirmeKodu{kod, simdi + ESLESTIRME_SURE};
}

// Masaüstünden: hesabın gecikmesi (hataları ve geri çevrilenleri) silinir
bool LanSunucu::gecikme_kaldir(const std::string& kid) {
  std::lock_guard<std::mutex> g(_kilit);
  // Leaves _hatalar alone, so an address lock stays in force. The result is false when the account
  // had no entry.
  return _hesaplar.erase(kid) > 0;
}

std::shared_ptr<const json::value> LanSunucu::oturum(std::string_view tok) {
  std::shared_ptr<const json::value> k;
  oturumu_bul(tok, &k);
  return k;
}

bool LanSunucu::oturumu_bul(std::string_view tok, std::shared_ptr<const json::value>* kullanici) {
  double simdi = ortak::simdi_sn();
  std::lock_guard<std::mutex> g(_kilit);
  auto it = _oturumlar.find(tok);
  if (it == _oturumlar.end()) return false;
  // An expired session is refused and erased here, without waiting for the next sweep. kullanici
  // may be null when the caller just needs the yes or no.
  if (it->second.bitis < simdi) {
    _oturumlar.erase(it);
    return false;
  }
  if (kullanici) *kullanici = it->second.kullanici;
  return true;
}

void LanSunucu::oturum_bitir(const std::string& tok) {
  std::lock_guard<std::mutex> g(_kilit);
  // Unknown tokens have no effect. The device entry stays, so the next login can still use its
  // token.
  _oturumlar.erase(tok);
}

json::object LanSunucu::giris_raporu() {
  double simdi = ortak::simdi_sn();
  std::lock_guard<std::mutex> g(_kilit);
  auto ad = [&](const std::string& kid) -> json::value {
    auto* u = kullanici_bul(*_kullanicilar, kid);
    return u ? uye(*u, "name") : json::value(nullptr);
  };
  json::array hatalar;
  for (auto& [kid, h] : _hesaplar) {
    // Also prunes h.hatalar, so it must run before the sizes are read below.
    double b = hesap_bekleme(h, simdi);
    pencere_disini_at(h.geri_cevrilen, simdi, HESAP_PENCERE);
    if (h.hatalar.empty() && h.geri_cevrilen.empty()) continue;
    hatalar.push_back(json::object{{"kullanici", kid}, {"ad", ad(kid)}, {"hata", h.hatalar.size()},
                                   {"geri_cevrilen", h.geri_cevrilen.size()}, {"adres", h.adresler.size()},
                                   {"son", h.hatalar.empty() ? json::value(nullptr) : json::value(h.hatalar.back())},
                                   {"bekle", b > 0 ? tam_saniye(b) : 0}});
  }
  std::sort(hatalar.begin(), hatalar.end(), [](const json::value& a, const json::value& b) {
    return a.at("hata").to_number<std::int64_t>() > b.at("hata").to_number<std::int64_t>();
  });
  pencere_disini_at(_bilinmeyen, simdi, HESAP_PENCERE);
  std::int64_t kilitli = 0;
  for (auto& [ip, v] : _hatalar) {
    // Counts unexpired errors without erasing, by the same age rule as adres_kilidi.
    auto n = std::count_if(v.begin(), v.end(), [&](const AdresHatasi& x) { return simdi - x.an < KILIT_SURE; });
    if (n >= KILIT_DENEME) ++kilitli;
  }
  json::array cihazlar;
  for (auto& [j, c] : _cihazlar) {
    if (c.bitis < simdi) continue;
    cihazlar.push_back(json::object{{"no", c.no}, {"kullanici", c.kid}, {"ad", ad(c.kid)}, {"son", c.son}, {"bitis", c.bitis}, {"adres", c.adres}});
  }
  std::sort(cihazlar.begin(), cihazlar.end(), [](const json::value& a, const json::value& b) {
    return a.at("son").as_double() > b.at("son").as_double();
  });
  json::array kodlar;
  for (auto& [kod, e] : _eslestirmeler)
    if (!(e.bitis < simdi)) kodlar.push_back(json::object{{"kullanici", e.kid}, {"ad", ad(e.kid)}, {"kod", kod}, {"bitis", e.bitis}});
  return json::object{{"giris_hatalari", std::move(hatalar)}, {"bilinmeyen_kimlik", _bilinmeyen.size()},
                      {"kilitli_adres", kilitli}, {"cihazlar", std::move(cihazlar)}, {"eslestirmeler", std::move(kodlar)}};
}

std::size_t LanSunucu::cihaz_kaldir(const std::optional<std::string>& no) {
  std::lock_guard<std::mutex> g(_kilit);
  std::vector<std::string> numaralar;
  // Without no, all devices go. The numbers are collected during removal because the sessions
  // opened through those devices are found by them and end as well; the returned count covers
  // devices, not sessions.
  std::size_t n = std::erase_if(_cihazlar, [&](auto& e) {
    if (no && e.second.no != *no) return false;
    numaralar.push_back(e.second.no);
    return true;
  });
  std::erase_if(_oturumlar, [&](auto& e) {
    return std::find(numaralar.begin(), numaralar.end(), e.second.cihaz_no) != numaralar.end();
  });
  return n;
}

}  // namespace lan
