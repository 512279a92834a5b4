/*
 * Checks operations sent by LAN clients and holds the accepted ones in memory until kuyruk_al
 * takes them. LanSunucu::islem validates name, id and arguments without the lock, then looks for a
 * duplicate, tests the queue size and appends under _kilit. The id table is separate from the
 * queue, so a repeated id is still recognised after its entry has been taken.
 */
#include <algorithm>
#include <cmath>

#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "ortak/saat.hpp"

namespace lan {

namespace {

const char* const AKSIYONLAR[] = {"start", "pause", "produce", "scrap", "complete", "assign"};

// Adet: 1..ADET_SINIRI arası tam sayı (5.0 gibi tam değerli ondalık da olur)
bool adet_gecerli(const json::value& v) {
  if (v.is_int64()) return v.get_int64() >= 1 && v.get_int64() <= ADET_SINIRI;
  if (v.is_uint64()) return v.get_uint64() >= 1 && v.get_uint64() <= static_cast<std::uint64_t>(ADET_SINIRI);
  if (v.is_double()) {
    double d = v.get_double();
    // 5.0 passes and 5.5 does not; NaN fails the equality and infinity fails the upper bound.
    return std::floor(d) == d && d >= 1 && d <= ADET_SINIRI;
  }
  return false;
}

}  // namespace

bool islem_kimligi_gecerli(std::string_view k) {
  // Ids have 8 to 64 characters from a fixed ASCII set, which bounds the memory each remembered id
  // takes.
  if (k.size() < 8 || k.size() > 64) return false;
  for (unsigned char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

// These texts reach the client in the "hata" field, so changing one changes the API.
const char* islem_kodu(IslemSonucu s) {
  switch (s) {
    case IslemSonucu::kabul:
    case IslemSonucu::tekrar: return "";
    case IslemSonucu::tur: return "tur";
    case IslemSonucu::adim: return "adim";
    case IslemSonucu::adet: return "adet";
    case IslemSonucu::bicim: return "bicim";
    case IslemSonucu::boyut: return "boyut";
    case IslemSonucu::kimlik: return "kimlik";
    case IslemSonucu::kuyruk_dolu: return "kuyruk_dolu";
  }
  return "";
}

IslemSonucu LanSunucu::islem(const json::value& kul, const std::string& ad, const json::value& args,
                             const std::optional<std::string>& kimlik) {
  if (ad != "action" && ad != "muayeneKaydet") return IslemSonucu::tur;
  if (kimlik && !islem_kimligi_gecerli(*kimlik)) return IslemSonucu::kimlik;
  if (!args.is_array()) return IslemSonucu::bicim;
  const auto& a = args.get_array();
  // ASCII kaçışlı metin (ASCII olmayan her karakter altı karakter sayılır)
  if (ortak::json_metni(args, {.bosluklu = true, .ascii = true}).size() > ISLEM_METIN_SINIRI) return IslemSonucu::boyut;
  if (a.empty() || !a[0].is_string() || a[0].get_string().empty()) return IslemSonucu::bicim;
  if (ad == "action") {
    if (a.size() < 2 || !a[1].is_string()) return IslemSonucu::adim;
    std::string_view adim(a[1].get_string());
    if (std::find(std::begin(AKSIYONLAR), std::end(AKSIYONLAR), adim) == std::end(AKSIYONLAR)) return IslemSonucu::adim;
    // The quantity is checked only when a third argument is present; "produce" without one is
    // accepted.
    if ((adim == "produce" || adim == "scrap") && a.size() >= 3 && !adet_gecerli(a[2])) return IslemSonucu::adet;
  } else if (a.size() != 2 || !a[1].is_object()) {
    return IslemSonucu::bicim;
  }
  json::value isim = nullptr, kid = nullptr;
  if (kul.is_object()) {
    if (auto* n = kul.get_object().if_contains("name")) isim = *n;
    if (auto* n = kul.get_object().if_contains("id")) kid = *n;
  }
  double simdi = ortak::simdi_sn();
  // The JSON text serves as the table key, so a numeric id 5 and a string id "5" stay apart. Users
  // without an id share the key "null".
  std::string anahtar = ortak::json_metni(kid);
  // Held from the duplicate check to kimlik_kaydet; otherwise two simultaneous requests with the
  // same id could both be queued.
  std::lock_guard<std::mutex> g(_kilit);
  // Comes before the size test, so a repeat of an accepted operation succeeds even when the queue
  // is full.
  if (kimlik && kimlik_gorulmus(anahtar, *kimlik, simdi)) return IslemSonucu::tekrar;
  // Masaüstü sayfası kuyruğu 3 sn'de bir alır; dolu kuyruk onun almadığını gösterir (pencere kapalı
  // ya da sayfa takılmış). 500 kayıt atölyenin iki alma arasındaki yükünün çok üstünde, belleği ise
  // sınırlı tutar (kayıt başına en çok ISLEM_METIN_SINIRI: ~10 MB). ">" bilerek: 501 kayıt bekleyebilir.
  if (_kuyruk->size() > KUYRUK_SINIRI) return IslemSonucu::kuyruk_dolu;
  _kuyruk->push_back(json::object{{"ad", ad}, {"args", args}, {"kullanici", isim}, {"zaman", simdi},
                                 {"kimlik", kimlik ? json::value(*kimlik) : json::value(nullptr)}, {"kullanici_id", kid}});
  // Recorded only after the append: an operation refused by a full queue leaves its id unused, and
  // the retry is accepted.
  if (kimlik) kimlik_kaydet(anahtar, *kimlik, simdi);
  return IslemSonucu::kabul;
}

// Kabul edilen işlem kimlikleri: kullanıcı başına en yeni KIMLIK_KULLANICI_SINIRI tanesi, KIMLIK_SURE
// boyunca; bütün tablo KIMLIK_TOPLAM_SINIRI'nı aşarsa en çok kaydı olan kullanıcının en eskisi düşer.
bool LanSunucu::kimlik_gorulmus(const std::string& kul, const std::string& kimlik, double simdi) {
  // The caller must hold _kilit, because expired ids are removed here during the lookup.
  auto it = _kimlikler.find(kul);
  if (it == _kimlikler.end()) return false;
  auto& k = it->second;
  // Entries are in order of arrival, so the loop can stop at the first one that has not expired.
  while (!k.sira.empty() && !(simdi - k.sira.front().second < KIMLIK_SURE)) {
    k.kume.erase(k.sira.front().first);
    k.sira.pop_front();
    --_kimlik_sayisi;
  }
  return k.kume.count(kimlik) > 0;
}

// Expects kimlik_gorulmus to have returned false under the same lock; an id added twice would be
// in sira twice but in kume once.
void LanSunucu::kimlik_kaydet(const std::string& kul, const std::string& kimlik, double simdi) {
  auto& k = _kimlikler[kul];
  k.sira.emplace_back(kimlik, simdi);
  k.kume.insert(kimlik);
  ++_kimlik_sayisi;
  auto dusur = [&](KabulKimlikleri& x) {
    x.kume.erase(x.sira.front().first);
    x.sira.pop_front();
    --_kimlik_sayisi;
  };
  // The new id is at the back and the oldest at the front, so the oldest goes.
  if (k.sira.size() > KIMLIK_KULLANICI_SINIRI) dusur(k);
  if (_kimlik_sayisi > KIMLIK_TOPLAM_SINIRI) {
    // Each call adds one id, so dropping one is enough to return to the total limit.
    auto en = std::max_element(_kimlikler.begin(), _kimlikler.end(),
                               [](auto& a, auto& b) { return a.second.sira.size() < b.second.sira.size(); });
    dusur(en->second);
    // k may refer to the entry erased here, so it must not be used after this point.
    if (en->second.sira.empty()) _kimlikler.erase(en);
  }
}

// Swapping empties the queue in the same step, so each entry is handed out once and the caller
// becomes responsible for it.
json::array LanSunucu::kuyruk_al() {
  std::lock_guard<std::mutex> g(_kilit);
  json::array eski;
  eski.swap(*_kuyruk);
  return eski;
}

}  // namespace lan
