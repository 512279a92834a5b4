#include <algorithm>

#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "ortak/saat.hpp"

namespace lan {

namespace {
const char* const AKSIYONLAR[] = {"start", "pause", "produce", "scrap", "complete", "assign"};
}

bool LanSunucu::islem(const json::value& kul, const std::string& ad, const json::value& args) {
  if (!args.is_array()) return false;
  const auto& a = args.get_array();
  // ASCII kaçışlı metin (ASCII olmayan her karakter altı karakter sayılır)
  if (ortak::json_metni(args, {.bosluklu = true, .ascii = true}).size() > ISLEM_METIN_SINIRI) return false;
  if (ad == "action") {
    if (a.size() < 2 || !a[0].is_string() || !a[1].is_string()) return false;
    std::string_view adim(a[1].get_string());
    if (std::find(std::begin(AKSIYONLAR), std::end(AKSIYONLAR), adim) == std::end(AKSIYONLAR)) return false;
  } else if (ad == "muayeneKaydet") {
    if (a.size() != 2 || !a[0].is_string() || !a[1].is_object()) return false;
  } else {
    return false;
  }
  json::value isim = nullptr;
  if (kul.is_object())
    if (auto* n = kul.get_object().if_contains("name")) isim = *n;
  double simdi = ortak::simdi_sn();
  std::lock_guard<std::mutex> g(_kilit);
  if (_kuyruk.size() > KUYRUK_SINIRI) return false;
  _kuyruk.push_back(json::object{{"ad", ad}, {"args", args}, {"kullanici", isim}, {"zaman", simdi}});
  return true;
}

json::array LanSunucu::kuyruk_al() {
  std::lock_guard<std::mutex> g(_kilit);
  json::array eski;
  eski.swap(_kuyruk);
  return eski;
}

}  // namespace lan
