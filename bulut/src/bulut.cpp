/*
 * Uploads a backup in base64 parts, downloads it again with a digest check, and lists or deletes
 * backups. Every request goes through _cagir, which adds the session and device identity or
 * answers with an error object when there is no session. Refusals come back as objects whose ok is
 * not true, while a reply lacking a required field throws. An upload must run in the order start,
 * parts, finish, all tied together by the id from the first reply.
 */
#include "bulut/bulut.hpp"

#include <stdexcept>

#include "ortak/base64.hpp"
#include "ortak/ozet.hpp"

namespace bulut {

namespace {

// Only a real boolean true counts; a missing field, a number or a string is a failure.
bool ok_mu(const json::object& y) {
  auto* o = y.if_contains("ok");
  return o && o->is_bool() && o->get_bool();
}

json::object hesap_yok() {
  return {{"ok", false},
          {"hata", "Bulut yedek için programa Kelmor hesabınızla (e-posta + şifre) giriş yapın"},
          {"hesap_yok", true}};
}

// The reference points into y, so it is valid only while that object lives and is unchanged.
const json::value& gerekli(const json::object& y, const char* ad) {
  auto* v = y.if_contains(ad);
  if (!v) throw std::runtime_error(std::string("Bulut yanıtında '") + ad + "' yok");
  return *v;
}

std::string b64_cozulmus(const json::value& v) {
  if (!v.is_string()) throw std::runtime_error("Bulut yanıtındaki veri metin değil");
  const auto& s = v.get_string();
  return ortak::b64_coz(std::string_view(s.data(), s.size()));
}

}  // namespace

std::optional<json::object> _kimlik(Hesap& h) {
  auto k = h.yukle();
  if (!k) return std::nullopt;
  auto* o = k->if_contains("oturum");
  // yalnız boş olmayan bir metin oturum sayılır
  if (!o || !o->is_string() || o->get_string().empty()) return std::nullopt;
  return json::object{{"oturum", *o}, {"cihaz_id", h.cihaz_kimligi()}};
}

json::object _cagir(Hesap& h, const std::string& yol, const json::object& govde) {
  auto k = _kimlik(h);
  if (!k) return hesap_yok();
  json::object g = govde;
  // Identity is written last and replaces fields of the same name in the caller's body. It is
  // loaded anew for each request.
  for (auto& e : *k) g[e.key()] = e.value();
  return h.istek(yol, g);
}

json::object yukle(Hesap& h, std::string_view veri, const std::string& aciklama) {
  if (veri.empty()) return {{"ok", false}, {"hata", "Boş yedek"}};
  // Rounds up: 2500000 bytes give 3 parts, the last holding 402848, since substr shortens at the
  // end.
  std::size_t n = (veri.size() + PARCA - 1) / PARCA;
  json::object b = _cagir(h, "/api/yedek/baslat",
                          {{"boyut", static_cast<std::int64_t>(veri.size())},
                           {"parca_sayisi", static_cast<std::int64_t>(n)},
                           {"ozet", ortak::sha256_hex(veri)},
                           {"aciklama", aciklama}});
  if (!ok_mu(b)) return b;
  json::value id = gerekli(b, "id");
  for (std::size_t i = 0; i < n; ++i) {
    std::string parca = ortak::b64_kodla(veri.substr(i * PARCA, PARCA));
    json::object y;
    // A refused part is sent again with the same sira, up to PARCA_DENEME times; an exception
    // leaves the loop at once.
    for (int deneme = 0; deneme < PARCA_DENEME; ++deneme) {
      y = _cagir(h, "/api/yedek/parca", {{"id", id}, {"sira", static_cast<std::int64_t>(i)}, {"veri", parca}});
      if (ok_mu(y)) break;
    }
    if (!ok_mu(y)) return y;
  }
  json::object s = _cagir(h, "/api/yedek/bitir", {{"id", id}});
  if (!ok_mu(s)) return s;
  s["id"] = id;
  s["boyut"] = static_cast<std::int64_t>(veri.size());
  return s;
}

json::object liste(Hesap& h) { return _cagir(h, "/api/yedek/liste", {}); }

json::object indir(Hesap& h, const std::string& yid) {
  json::object ilk = _cagir(h, "/api/yedek/indir", {{"id", yid}, {"sira", 0}});
  if (!ok_mu(ilk)) return ilk;
  json::string veri(b64_cozulmus(gerekli(ilk, "veri")));
  std::int64_t sayi = 1;
  if (auto* p = ilk.if_contains("parca_sayisi"))
    sayi = p->is_string() ? std::stoll(std::string(p->get_string())) : p->to_number<std::int64_t>();
  // Part 0 is already in veri. Appending in sira order rebuilds the original bytes, and a refusal
  // discards what was gathered.
  for (std::int64_t i = 1; i < sayi; ++i) {
    json::object y = _cagir(h, "/api/yedek/indir", {{"id", yid}, {"sira", i}});
    if (!ok_mu(y)) return y;
    veri.append(b64_cozulmus(gerekli(y, "veri")));
  }
  // A missing, null or empty digest skips the comparison; any other value that isn't a string
  // counts as a mismatch.
  if (auto* o = ilk.if_contains("ozet"); o && !o->is_null() && !(o->is_string() && o->get_string().empty())) {
    if (!o->is_string() || ortak::sha256_hex(std::string_view(veri.data(), veri.size())) !=
                               std::string_view(o->get_string().data(), o->get_string().size()))
      return {{"ok", false}, {"hata", "İndirilen yedek bozuk (özet uyuşmuyor)"}};
  }
  return {{"ok", true}, {"veri", std::move(veri)}};
}

json::object sil(Hesap& h, const std::string& yid) { return _cagir(h, "/api/yedek/sil", {{"id", yid}}); }

}  // namespace bulut
