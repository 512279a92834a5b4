// Sürüm ve güncelleme komutları: açılışta sürüm denetimi, arka planda indirme ve ilerleme,
// doğrulanmış dosyanın kurulum betiğine devri ve pencerenin normal kayıt ve kapanış yolu.
#include <thread>

#include "depo/depo.hpp"
#include "guncelle/guncelle.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/saat.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "hesap/hesap.hpp"

namespace uygulama {

namespace fs = std::filesystem;

namespace {

// Süreç boyu güncelleme durumu (bütün köprü nesnelerinin); hiç yok edilmez, indirme iş parçacığı
// program biterken de ona güvenle dokunur
struct GuncellemeDurumu {
  std::mutex kilit;
  std::string asama = "yok";
  int yuzde = 0;
  std::string hata, dosya, ozet;
  std::string son_kurulum;  // önceki kurulumun sonucu (boşsa bildirilecek bir şey yok)
  bool devredildi = false;  // kurulum betiği bir kez başlatılır
};

GuncellemeDurumu& _gun() {
  static auto* d = new GuncellemeDurumu();
  return *d;
}

std::string alan(const json::object& o, const char* ad) {
  auto* v = o.if_contains(ad);
  return v ? ortak::metin(*v) : std::string();
}

bool yeni_mi(const json::object& b) {
  auto* y = b.if_contains("yeni");
  return y && ortak::dogru_mu(*y);
}

json::object elle(const std::string& indir, const std::string& neden) {
  return {{"ok", false}, {"elle", true}, {"indir", indir}, {"hata", neden}};
}

std::string guncelleme_iletisi(std::exception_ptr e, const std::string& onek) {
  try {
    std::rethrow_exception(e);
  } catch (const guncelle::GuncellemeHatasi& h) {
    return h.what();
  } catch (...) {
    return onek + ortak::hata_metni(std::current_exception());
  }
}

void indirme(json::object bilgi) {
  try {
    fs::path klasor = depo::veri_dizini() / "guncelleme";
    std::string ozet = alan(bilgi, "sha256"), adres = alan(bilgi, "dosya");
    // indirmelerin kilidi altında: başka bir süreçte süren indirmenin dosyalarına dokunmaz; bu
    // sürümün kesilmiş indirmesi kalır, kaldığı yerden sürer
    guncelle::indirme_klasorunu_temizle(klasor, adres, ozet);
    auto ilerle = [](std::uint64_t inen, std::uint64_t toplam) {
      int y = toplam == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(99, inen * 100 / toplam));
      std::lock_guard<std::mutex> g(_gun().kilit);
      _gun().yuzde = y;
    };
    fs::path yol = guncelle::indir(adres, ozet, klasor, ilerle);
    std::lock_guard<std::mutex> g(_gun().kilit);
    _gun().asama = "hazir";
    _gun().yuzde = 100;
    _gun().dosya = ortak::yol_metni(yol);
    _gun().ozet = ozet;
  } catch (...) {
    auto e = std::current_exception();
    log().warn("Güncelleme indirilemedi: {}", ortak::hata_metni(e));
    std::string ileti = guncelleme_iletisi(e, "Güncelleme indirilemedi: ");
    std::lock_guard<std::mutex> g(_gun().kilit);
    _gun().asama = "hata";
    _gun().hata = ileti;
  }
}

}  // namespace

json::object Api::surum() { return {{"surum", ortak::SURUM}, {"veri_dizini", ortak::yol_metni(depo::veri_dizini())}}; }

json::object Api::surum_denetle() {
  try {
    json::object b = hesap::yeni_surum(std::string(ortak::SURUM));
    auto* ok = b.if_contains("ok");
    if (ok && ok->is_bool() && !ok->get_bool()) throw std::runtime_error("sürüm yanıtı başarısız");
    {
      std::lock_guard<std::mutex> g(surum_kilit_);
      _son_surum = yeni_mi(b) ? std::optional<json::object>(b) : std::nullopt;
    }
    if (!yeni_mi(b)) return b;
    bool kurulur = !alan(b, "dosya").empty() && !alan(b, "sha256").empty() && guncelle::kurulabilir().first;
    b["kurulabilir"] = kurulur;
    return b;
  } catch (const std::exception&) {
    // Sunucuya ulaşılamaması (çevrimdışı atölye) ya da okunamayan yanıt olağan: sayfa için yeni
    // sürüm yok demektir, günlüğe yazılmaz; kurulum ve indirme hataları kendi komutlarında kaydedilir
    return {{"yeni", false}};
  }
}

json::object Api::guncelleme_baslat() {
  try {
    std::optional<json::object> bilgi;
    {
      std::lock_guard<std::mutex> g(surum_kilit_);
      bilgi = _son_surum;
    }
    if (!bilgi) bilgi = hesap::yeni_surum(std::string(ortak::SURUM));
    if (!yeni_mi(*bilgi)) return basarisiz("Yeni sürüm yok.");
    {
      std::lock_guard<std::mutex> g(surum_kilit_);
      _son_surum = bilgi;
    }
    auto [ok, neden] = guncelle::kurulabilir();
    if (alan(*bilgi, "dosya").empty() || alan(*bilgi, "sha256").empty()) {
      ok = false;
      neden = "Bu sürüm için program içi kurulum sunulmuyor.";
    }
    if (!ok) return elle(alan(*bilgi, "indir"), neden);
    {
      std::lock_guard<std::mutex> g(_gun().kilit);
      if (_gun().asama == "indiriliyor" || _gun().asama == "hazir") return {{"ok", true}};
      _gun().asama = "indiriliyor";
      _gun().yuzde = 0;
      _gun().hata.clear();
      _gun().dosya.clear();
    }
    std::thread(indirme, *bilgi).detach();
    return {{"ok", true}};
  } catch (...) {
    auto e = std::current_exception();
    ortak::hata_kaydet(log(), "Güncelleme başlatılamadı", e);
    return basarisiz(ortak::hata_metni(e));
  }
}

json::object Api::guncelleme_durum() {
  std::lock_guard<std::mutex> g(_gun().kilit);
  json::object o{{"asama", _gun().asama}, {"yuzde", _gun().yuzde}, {"hata", _gun().hata}};
  if (!_gun().son_kurulum.empty()) o["son_kurulum"] = _gun().son_kurulum;
  return o;
}

void Api::_son_kurulum(const std::string& ileti) {
  std::lock_guard<std::mutex> g(_gun().kilit);
  _gun().son_kurulum = ileti;
}

json::object Api::guncelleme_kur() {
  if (!guncelle::_frozen()) return basarisiz("Geliştirme kipinde (paketsiz) program içi kurulum yapılmaz.");
  std::string dosya, ozet;
  {
    std::lock_guard<std::mutex> g(_gun().kilit);
    if (_gun().asama != "hazir" || _gun().dosya.empty()) return basarisiz("İndirme henüz tamamlanmadı.");
    dosya = _gun().dosya;
    ozet = _gun().ozet;
  }
  auto ayarla_hata = [](const std::string& ileti) {
    std::lock_guard<std::mutex> g(_gun().kilit);
    _gun().asama = "hata";
    _gun().hata = ileti;
    _gun().devredildi = false;
    return basarisiz(ileti);
  };
  try {
    auto [ok, neden] = guncelle::kurulabilir();
    if (!ok) {
      std::lock_guard<std::mutex> g(surum_kilit_);
      return elle(_son_surum ? alan(*_son_surum, "indir") : std::string(), neden);
    }
    // doğrulanmış dosya saatler sonra kullanılıyor olabilir: özet yeniden hesaplanır
    if (!guncelle::ozet_tutuyor(ortak::utf8_yol(dosya), ozet)) return ayarla_hata("İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı.");
    {
      // ikinci bir çağrı ikinci bir kurulumu başlatmaz
      std::lock_guard<std::mutex> g(_gun().kilit);
      if (_gun().devredildi) return {{"ok", true}};
      _gun().devredildi = true;
    }
    guncelle::kur(ortak::utf8_yol(dosya));
    if (pencere)
      std::thread([this] {
        ortak::uyu(0.8);
        _kaydet_ve_kapat();
      }).detach();
    return {{"ok", true}};
  } catch (const std::exception&) {
    // önkoşul, özet ya da devir hatası: ileti güncelleme durumunda kalır ve sayfaya döner (günlüğe
    // yazılmaz; kullanıcı onu güncelleme kartında okur)
    return ayarla_hata(guncelleme_iletisi(std::current_exception(), "Kurulum başlatılamadı: "));
  }
}

}  // namespace uygulama
