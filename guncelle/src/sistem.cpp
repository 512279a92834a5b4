/*
 * Keeps one process-wide Sistem description behind a mutex and starts the installation for the
 * platform it names. The first reader fills it from the real machine; sistem_ayarla replaces it,
 * which is how the tests put in their own folders and launchers. Readers get a copy, so a later
 * replacement does not change one already held.
 */
#include <mutex>

#include "guncelle/guncelle.hpp"
#include "ic.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"

namespace guncelle {

namespace {
std::mutex kilit;
std::optional<Sistem>& ayarli() {
  static std::optional<Sistem> s;
  return s;
}
}  // namespace

namespace fs = std::filesystem;

fs::path ic::yeni_klasor(const fs::path& ust, const std::string& onek) {
  for (int deneme = 0; deneme < 100; ++deneme) {
    std::string ek;
    // Each random byte picks one character: 37 % 36 is 1, which gives '1'.
    for (unsigned char c : ortak::rastgele_bayt(6)) ek += "0123456789abcdefghijklmnopqrstuvwxyz"[c % 36];
    fs::path k = ust / (onek + ek);
    // A taken name returns false and another suffix is tried; other errors throw at once.
    if (fs::create_directory(k)) {
      fs::permissions(k, fs::perms::owner_all, fs::perm_options::replace);
      return k;
    }
  }
  throw fs::filesystem_error("geçici klasör oluşturulamadı", ust, std::make_error_code(std::errc::file_exists));
}

Sistem gercek_sistem() {
  Sistem s;
  s.platform = ortak::SISTEM == ortak::Sistem::macos ? "mac" : ortak::SISTEM == ortak::Sistem::windows ? "win" : "";
  s.paketli = ortak::PAKETLI;
  s.calisan = ortak::calistirilabilir_yolu();
  s.arac_klasoru = "/usr/bin";
  s.sistem_klasoru = ic::sistem_klasoru();
  std::error_code ec;
  s.gecici_klasor = std::filesystem::temp_directory_path(ec);
  s.pid = ortak::surec_kimligi();
  s.ayrik_baslat = [](const std::vector<std::string>& argv, const std::filesystem::path& k, const ortak::EkOrtam& o) {
    ortak::ayrik_baslat(argv, k, o);
  };
  return s;
}

Sistem sistem() {
  std::lock_guard<std::mutex> g(kilit);
  // This runs with kilit held and the mutex is not recursive, so gercek_sistem must not call
  // sistem().
  if (!ayarli()) ayarli() = gercek_sistem();
  return *ayarli();
}

void sistem_ayarla(Sistem s) {
  std::lock_guard<std::mutex> g(kilit);
  ayarli() = std::move(s);
}

void kur(const fs::path& dosya, bool yeniden_ac) {
  Sistem s = sistem();
  if (s.platform == "mac") {
    auto paket = mac_paket_yolu(s.calisan);
    if (!paket) throw GuncellemeHatasi("Uygulama paketi (.app) bulunamadı.");
    kur_mac(dosya, *paket, ekip_kimligi(*paket), yeniden_ac);
  } else {
    kur_win(dosya, s.calisan, yeniden_ac);
  }
}

}  // namespace guncelle
