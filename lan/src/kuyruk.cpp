/*
 * Accepts operations sent by phones, queues them until the desktop collects them, and keeps a log
 * on disk from which the queue is rebuilt at startup. islem checks and registers an operation,
 * kuyruk_al hands it out, and sonuclari_isle records its outcome. Their shared state sits in
 * _defter under _kilit, while Gunce has its own mutex for buffered rows and file writes. Rows are
 * appended with _kilit held but waited for after its release, so a slow sync does not block the
 * other callers. defteri_yukle belongs before normal use, because it fills the lists and counters
 * the others rely on.
 */
#include <algorithm>
#include <cmath>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "defter.hpp"
#include "lan/lan.hpp"
#include "ortak/base64.hpp"
#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"
#include "ortak/saat.hpp"

namespace lan {

namespace fs = std::filesystem;

namespace {

const char* const AKSIYONLAR[] = {"start", "pause", "produce", "scrap", "complete", "assign"};

spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro.lan");
  return *g;
}

// Adet: 1..ADET_SINIRI arası tam sayı (5.0 gibi tam değerli ondalık da olur)
bool adet_gecerli(const json::value& v) {
  // Each numeric representation has its own range test. 5 and 5.0 pass, 0 and 2.5 fail; NaN fails
  // because it does not equal its own floor, and infinity fails the upper bound.
  if (v.is_int64()) return v.get_int64() >= 1 && v.get_int64() <= ADET_SINIRI;
  if (v.is_uint64()) return v.get_uint64() >= 1 && v.get_uint64() <= static_cast<std::uint64_t>(ADET_SINIRI);
  if (v.is_double()) {
    double d = v.get_double();
    return std::floor(d) == d && d >= 1 && d <= ADET_SINIRI;
  }
  return false;
}

// Accepted identities cannot contain a newline, see islem_kimligi_gecerli, so different pairs give
// different keys even when two users pick the same identity.
std::string anahtar(const std::string& kul, const std::string& kimlik) { return kul + "\n" + kimlik; }

const char* durum_adi(Islem::Durum d) {
  switch (d) {
    case Islem::bekliyor: return "bekliyor";
    case Islem::alindi: return "alindi";
    case Islem::islendi: return "islendi";
    case Islem::ret: return "ret";
  }
  return "";
}

// Günce satırları: {"o": "i", kabul} · {"o": "a", masaüstüne verilenler} · {"o": "s", sonuçlar}
std::string kabul_satiri(const Islem& x) {
  // Compact output keeps the object on one physical line, which the reader in defteri_yukle
  // depends on. r is null once the record has been released; such a row still preserves the
  // identity for repeat detection.
  return ortak::json_metni(json::object{{"o", "i"}, {"u", x.kul}, {"k", x.kimlik}, {"an", x.an},
                                        {"r", x.kayit ? json::value(*x.kayit) : json::value(nullptr)}},
                           {.bosluklu = false}) + "\n";
}
std::string durum_satiri(const char* o, const json::array& l) {
  return ortak::json_metni(json::object{{"o", o}, {"l", l}}, {.bosluklu = false}) + "\n";
}

}  // namespace

// --- Günce: ekleme, grup eşitleme, yeniden yazma ---

Gunce::Gunce(fs::path yol) : yol_(std::move(yol)) { ac(); }

Gunce::~Gunce() {
  if (f_) std::fclose(f_);
}

void Gunce::ac() {
  if (!fs::exists(yol_)) ortak::dosya_degistir(yol_, "", {.sahip_yalniz = true});
  f_ = ortak::dosya_ac(yol_, "ab");
  if (!f_) throw std::system_error(errno, std::generic_category(), "İşlem kuyruğu açılamadı: " + ortak::yol_metni(yol_));
}

// Only buffers the row; it reaches the disk when some caller runs bekle with this or a later
// number. LanSunucu calls this with _kilit held, so rows follow the order of the changes they
// describe.
std::uint64_t Gunce::ekle(std::string_view satir) {
  std::lock_guard<std::mutex> g(m_);
  bekleyen_ += satir;
  eklenen_ += satir.size();
  return ++sira_;
}

// İlk bekleyen yazar ve eşitler; o sürerken gelenler bir sonraki eşitlemeyi paylaşır
void Gunce::bekle(std::uint64_t sira) {
  // Example of the sharing: while row 1 is being written, rows 2 and 3 arrive and their callers
  // sleep. When the write ends, one of them writes both rows and sets esitlenen_ to 3; the other
  // then finds the loop condition false and returns.
  std::unique_lock<std::mutex> g(m_);
  while (esitlenen_ < sira) {
    if (yaziyor_) {
      cv_.wait(g);
      continue;
    }
    yaziyor_ = true;
    // yarım kalmış bir önceki yazımın artığı kendi satırında kalsın
    std::string parca = "\n" + std::move(bekleyen_);
    bekleyen_.clear();
    // Read under the same lock as the buffer, so it names the last row inside parca. Rows added
    // during the write get higher numbers and must not count as synced.
    std::uint64_t hedef = sira_;
    g.unlock();
    bool tamam = std::fwrite(parca.data(), 1, parca.size(), f_) == parca.size() && std::fflush(f_) == 0;
#ifdef _WIN32
    tamam = tamam && _commit(_fileno(f_)) == 0;
#else
    tamam = tamam && ::fdatasync(fileno(f_)) == 0;
#endif
    int e = errno;
    g.lock();
    yaziyor_ = false;
    if (!tamam) {
      // The rows go back in front of newer ones to keep their order, without the leading newline,
      // which the next attempt adds itself. A retry may repeat rows that had already reached the
      // file; defteri_yukle copes with such repeats.
      std::clearerr(f_);
      bekleyen_ = parca.substr(1) + bekleyen_;  // bir sonraki yazar yeniden dener
      cv_.notify_all();
      throw std::system_error(e, std::generic_category(), "İşlem kuyruğu yazılamadı");
    }
    esitlenen_ = hedef;
    cv_.notify_all();
  }
}

// icerik must already reflect each row given to ekle, because the buffer is dropped and all issued
// numbers are marked as synced, releasing the threads in bekle. defteri_sikistir ensures this by
// building the text under the same _kilit that covers the ekle calls. If the rewrite throws,
// buffer and counters stay as they were.
void Gunce::yeniden_yaz(const std::string& icerik) {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait(g, [&] { return !yaziyor_; });
  // açık dosyanın yerine konamaz (Windows): yeniden yazarken kapalı; kimse yazmaz, kilit bizde
  std::fclose(f_);
  f_ = nullptr;
  try {
    ortak::dosya_degistir(yol_, icerik, {.sahip_yalniz = true});
  } catch (...) {
    ac();
    throw;
  }
  ac();
  bekleyen_.clear();
  esitlenen_ = sira_;
  eklenen_ = 0;
  cv_.notify_all();
}

// --- İşlemler ---

bool islem_kimligi_gecerli(std::string_view k) {
  if (k.size() < 8 || k.size() > 64) return false;
  for (unsigned char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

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
    case IslemSonucu::disk: return "disk";
  }
  return "";
}

// Validates without the lock, registers under it, then waits for the disk without it. The first
// failing test decides the returned code. akibet is filled just for a repeat, with the state of
// the earlier operation.
IslemSonucu LanSunucu::islem(const json::value& kul, const std::string& ad, const json::value& args,
                             const std::optional<std::string>& kimlik, IslemAkibeti* akibet) {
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
  // The user key is the JSON text of the id, so the number 5 and the string "5" stay distinct.
  // Users without an id share the key null, and with it one quota.
  std::string kul_anahtari = ortak::json_metni(kid);
  // telefon kimlik vermediyse sunucu verir: masaüstü her kaydı kimliğiyle bir kez uygular
  std::string k = kimlik ? *kimlik : "s-" + ortak::b64_url_kodla(ortak::rastgele_bayt(18));
  std::uint64_t satir = 0;
  IslemSonucu sonuc = IslemSonucu::kabul;
  Gunce* gunce;
  {
    std::lock_guard<std::mutex> g(_kilit);
    auto& d = *_defter;
    gunce = d.gunce.get();
    kimlikleri_supur(simdi);
    if (auto it = d.islemler.find(anahtar(kul_anahtari, k)); it != d.islemler.end()) {
      if (akibet) *akibet = {durum_adi(it->second.durum), it->second.hata};
      // A repeat waits for the first record's row too, since the original call may still be
      // syncing; answering earlier would confirm something not yet on disk.
      satir = it->second.satir;
      sonuc = IslemSonucu::tekrar;
    } else {
      // Masaüstü sayfası kuyruğu 3 sn'de bir alır; dolu pay onun almadığını ya da kullanıcının
      // kuyruğu doldurmaya çalıştığını gösterir. Pay kullanıcı başınadır: biri dolunca ötekiler sürer.
      if (d.bekleyen_sayisi[kul_anahtari] >= KUYRUK_KULLANICI_PAYI || d.bekleyen_toplam >= KUYRUK_TOPLAM_SINIRI ||
          d.kimlik_sayisi[kul_anahtari] >= KIMLIK_KULLANICI_SINIRI || d.islemler.size() >= KIMLIK_TOPLAM_SINIRI)
        return IslemSonucu::kuyruk_dolu;
      Islem x;
      x.kul = kul_anahtari;
      x.kimlik = k;
      x.an = simdi;
      x.kayit = std::make_shared<const json::object>(json::object{
          {"ad", ad}, {"args", args}, {"kullanici", isim}, {"zaman", simdi}, {"kimlik", k}, {"kullanici_id", kid}});
      if (gunce) x.satir = gunce->ekle(kabul_satiri(x));
      satir = x.satir;
      // The same key goes into four structures that must agree: sira for expiry and compaction,
      // bekleyen for handing out, acik for lookup by bare identity, and islemler for the operation
      // itself.
      std::string an = anahtar(kul_anahtari, k);
      d.sira.push_back(an);
      d.bekleyen.push_back(an);
      d.acik.emplace(k, an);
      ++d.bekleyen_sayisi[kul_anahtari];
      ++d.bekleyen_toplam;
      ++d.kimlik_sayisi[kul_anahtari];
      d.islemler.emplace(std::move(an), std::move(x));
      try {
        // Must follow the insertions above. Compaction drops buffered rows and writes what it
        // finds through sira and islemler, so running it earlier would lose the row just appended.
        defteri_sikistir(false);
      } catch (const std::exception& e) {
        // sıkıştırılamayan günce büyümeyi sürdürür; kabul yine diske eklenir
        log().warn("LAN işlem kuyruğu sıkıştırılamadı: {}", e.what());
      }
    }
  }
  // yanıt, kayıt (ya da tekrarlanan ilk kaydı) diske eşitlenince
  if (gunce && satir) {
    try {
      gunce->bekle(satir);
    } catch (const std::exception& e) {
      log().error("LAN işlemi diske yazılamadı: {}", e.what());
      // The operation stays in memory and its row in the buffer. Sending it again with the same
      // identity takes the repeat path, and bekle then retries the write.
      return IslemSonucu::disk;
    }
  }
  return sonuc;
}

// Süresi dolan kimlikler unutulur; sonucu gelmemiş olan (bekleyen ya da alınan) kalır
void LanSunucu::kimlikleri_supur(double simdi) {
  auto& d = *_defter;
  // sira is in acceptance order, so the sweep stops at the first identity that is too young or has
  // no outcome yet; those behind it are left for a later call, even if already resolved.
  while (!d.sira.empty()) {
    auto it = d.islemler.find(d.sira.front());
    if (it != d.islemler.end()) {
      auto& x = it->second;
      if (simdi - x.an < KIMLIK_SURE || x.durum == Islem::bekliyor || x.durum == Islem::alindi) break;
      if (--d.kimlik_sayisi[x.kul] == 0) d.kimlik_sayisi.erase(x.kul);
      d.islemler.erase(it);
    }
    d.sira.pop_front();
  }
}

json::array LanSunucu::kuyruk_al() {
  std::lock_guard<std::mutex> g(_kilit);
  auto& d = *_defter;
  json::array o, verilen;
  while (!d.bekleyen.empty() && o.size() < KUYRUK_PARTI) {
    auto it = d.islemler.find(d.bekleyen.front());
    d.bekleyen.pop_front();
    // An outcome can arrive while the operation is still listed in bekleyen. sonuclari_isle has
    // lowered the counters by then, so it is skipped here without counting it twice.
    if (it == d.islemler.end() || it->second.durum != Islem::bekliyor) continue;
    auto& x = it->second;
    x.durum = Islem::alindi;
    if (--d.bekleyen_sayisi[x.kul] == 0) d.bekleyen_sayisi.erase(x.kul);
    --d.bekleyen_toplam;
    o.push_back(*x.kayit);
    // güncesiz (yalnız bellekte) kayıt yeniden verilemez: tutulmaz
    if (!d.gunce) x.kayit.reset();
    verilen.push_back(json::array{json::value(x.kul), json::value(x.kimlik)});
  }
  // alındı bilgisi eşitlenmeden verilir: kaybolursa yeniden başlatmada kayıt yeniden sıraya girer,
  // masaüstü onu kimliğinden tanır
  if (d.gunce && !verilen.empty()) d.gunce->ekle(durum_satiri("a", verilen));
  return o;
}

// Durumun "lanIslenen"i: masaüstünün uyguladığı ya da reddettiği kimlikler ({id, sonuc}).
// Durum diske yazıldıktan sonra gelir; sonucu görülen işlem bir daha verilmez.
void LanSunucu::sonuclari_isle(const json::value& islenen) {
  if (!islenen.is_array()) return;
  Gunce* gunce = nullptr;
  std::uint64_t satir = 0;
  {
    std::lock_guard<std::mutex> g(_kilit);
    auto& d = *_defter;
    json::array yazilan;
    for (const auto& e : islenen.get_array()) {
      auto* o = e.if_object();
      if (!o) continue;
      auto* id = o->if_contains("id");
      if (!id || !id->is_string()) continue;
      std::string hata;
      if (auto* s = o->if_contains("sonuc"); s && s->is_string() && s->get_string() != "ok") hata = s->get_string();
      // The desktop's list carries no user, so an outcome applies to each open operation with this
      // identity, whichever user sent it.
      auto [b, e2] = d.acik.equal_range(std::string(id->get_string()));
      for (auto it = b; it != e2; ++it) {
        auto x = d.islemler.find(it->second);
        if (x == d.islemler.end()) continue;
        // After a restart a previously taken operation is queued again, so its outcome can arrive
        // in this state. The counters must drop here because kuyruk_al will pass over it.
        if (x->second.durum == Islem::bekliyor) {
          if (--d.bekleyen_sayisi[x->second.kul] == 0) d.bekleyen_sayisi.erase(x->second.kul);
          --d.bekleyen_toplam;
        }
        x->second.durum = hata.empty() ? Islem::islendi : Islem::ret;
        x->second.hata = hata;
        x->second.kayit.reset();
        yazilan.push_back(json::array{json::value(x->second.kul), json::value(x->second.kimlik), json::value(hata)});
      }
      // Closes the identity, so the same entry in a later list is not logged and synced again.
      d.acik.erase(b, e2);
    }
    if (d.gunce && !yazilan.empty()) {
      gunce = d.gunce.get();
      satir = gunce->ekle(durum_satiri("s", yazilan));
    }
  }
  // Sonuçlar hemen diske: bir sonraki kabulü beklerse, arada ölen program uygulanmış işlemleri
  // masaüstünün en yeni 500'lük listesinin ötesinde yeniden verirdi
  if (satir) {
    try {
      gunce->bekle(satir);
    } catch (const std::exception& e) {
      // satırlar bekleyende kalır, bir sonraki eşitleme yeniden dener
      log().warn("LAN işlem sonuçları diske yazılamadı: {}", e.what());
    }
  }
}

// Günce büyüdükçe yaşayan kayıtlarla yeniden yazılır (sart: hemen)
void LanSunucu::defteri_sikistir(bool sart) {
  auto& d = *_defter;
  if (!d.gunce) return;
  // The threshold is the larger of 4 MiB and twice the last rewritten size: after a 3 MiB rewrite
  // it is 6 MiB, after 1 MiB it is 4 MiB. The cost of rewriting thus stays in proportion to the
  // growth.
  if (!sart && d.gunce->eklenen_bayt() < std::max<std::uint64_t>(4u << 20, 2 * d.sikistirilan_bayt)) return;
  std::string m;
  for (const auto& an : d.sira) {
    auto it = d.islemler.find(an);
    if (it == d.islemler.end()) continue;
    const auto& x = it->second;
    // The acceptance row must come first, because loading ignores a status for an identity it has
    // not met.
    m += kabul_satiri(x);
    if (x.durum == Islem::alindi) m += durum_satiri("a", json::array{json::array{json::value(x.kul), json::value(x.kimlik)}});
    if (x.durum == Islem::islendi || x.durum == Islem::ret)
      m += durum_satiri("s", json::array{json::array{json::value(x.kul), json::value(x.kimlik), json::value(x.hata)}});
  }
  d.gunce->yeniden_yaz(m);
  d.sikistirilan_bayt = m.size();
}

// Açılışta: günce okunur (yarım ya da bozuk satırlar atlanır); sonucu görülmemiş kayıtlar kabul sırasıyla
// yeniden bekler, sonra günce sıkıştırılır
void LanSunucu::defteri_yukle() {
  // Works in two passes: the first replays rows into islemler and sira, the second builds
  // bekleyen, acik and the waiting counters from the final states. Queueing in the first pass
  // would include operations whose outcome comes further down.
  auto& d = *_defter;
  if (!d.gunce) return;
  std::string m = ortak::dosya_oku(d.gunce->yol());
  std::size_t bozuk = 0;
  for (std::size_t bas = 0; bas < m.size();) {
    auto son = m.find('\n', bas);
    if (son == std::string::npos) son = m.size();
    std::string_view satir(m.data() + bas, son - bas);
    bas = son + 1;
    if (satir.empty()) continue;
    auto v = ortak::json_oku(satir);
    auto* o = v ? v->if_object() : nullptr;
    auto* tur = o ? o->if_contains("o") : nullptr;
    if (!tur || !tur->is_string()) {
      ++bozuk;
      continue;
    }
    try {
      if (tur->get_string() == "i") {
        Islem x;
        x.kul = std::string(o->at("u").as_string());
        x.kimlik = std::string(o->at("k").as_string());
        x.an = o->at("an").to_number<double>();
        if (auto* r = o->if_contains("r"); r && r->is_object()) x.kayit = std::make_shared<const json::object>(r->get_object());
        std::string an = anahtar(x.kul, x.kimlik);
        // The first acceptance wins; repeats can come from a write that was retried.
        if (d.islemler.count(an)) continue;
        d.sira.push_back(an);
        ++d.kimlik_sayisi[x.kul];
        d.islemler.emplace(std::move(an), std::move(x));
      } else {
        for (const auto& e : o->at("l").as_array()) {
          const auto& l = e.as_array();
          auto it = d.islemler.find(anahtar(std::string(l.at(0).as_string()), std::string(l.at(1).as_string())));
          if (it == d.islemler.end()) continue;
          // Limited to waiting operations, so a repeated "a" row after an "s" row cannot undo an
          // outcome.
          if (tur->get_string() == "a" && it->second.durum == Islem::bekliyor) it->second.durum = Islem::alindi;
          if (tur->get_string() == "s") {
            std::string h(l.at(2).as_string());
            it->second.durum = h.empty() ? Islem::islendi : Islem::ret;
            it->second.hata = h;
            it->second.kayit.reset();
          }
        }
      }
    } catch (const std::exception&) {
      ++bozuk;
    }
  }
  if (bozuk) log().warn("LAN işlem kuyruğunda {} okunamayan satır atlandı", bozuk);
  std::size_t yeniden = 0;
  for (const auto& an : d.sira) {
    auto& x = d.islemler.at(an);
    if (x.durum == Islem::islendi || x.durum == Islem::ret) continue;
    if (!x.kayit) {  // kaydı olmayan sonuçsuz işlem verilemez; sonucu bilinmiyor
      x.durum = Islem::ret;
      x.hata = "kayit";
      continue;
    }
    if (x.durum == Islem::alindi) ++yeniden;
    x.durum = Islem::bekliyor;
    d.bekleyen.push_back(an);
    d.acik.emplace(x.kimlik, an);
    ++d.bekleyen_sayisi[x.kul];
    ++d.bekleyen_toplam;
  }
  // Sweeps once the states are final, since unresolved operations must stay, and before the
  // rewrite, so the identities it removes are left out of the new file.
  kimlikleri_supur(ortak::simdi_sn());
  defteri_sikistir(true);
  if (d.bekleyen_toplam)
    log().info("LAN işlem kuyruğunda {} işlem bekliyor ({} tanesi önce alınmış, sonucu görülmemişti)", d.bekleyen_toplam, yeniden);
}

}  // namespace lan
