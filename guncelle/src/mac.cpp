// macOS kurulumu: DMG'yi bağlar, içindeki .app'i doğrular, hedefin yanına kopyalar; ayrık betik
// uygulama kapanınca takası yapar. Araçlar (hdiutil, codesign, ditto) araç klasöründen, zaman
// sınırlarıyla çalışır.
#include "guncelle/guncelle.hpp"
#include "ic.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"

namespace guncelle {

namespace fs = std::filesystem;
using ic::yeni_klasor;
using namespace std::chrono_literals;

namespace {

// Takas betiğinin sonucunu bıraktığı dosya: paketin yanında, gizli
fs::path sonuc_yolu(const fs::path& B) { return B.parent_path() / ("." + ortak::yol_metni(B.stem()) + ".sonuc"); }

void agaci_sil(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

ortak::SurecSonucu _calistir(const std::vector<std::string>& komut, std::chrono::milliseconds zaman_asimi) {
  std::vector<std::string> k = komut;
  try {
    if (k.empty()) throw std::invalid_argument("boş komut");
    // araç adıyla çağrılır, araç klasöründen çalışır (arama yolu kullanılmaz)
    if (k[0].find('/') == std::string::npos) k[0] = ortak::yol_metni(sistem().arac_klasoru / k[0]);
    return ortak::calistir(k, zaman_asimi);
  } catch (const std::exception& e) {
    std::throw_with_nested(GuncellemeHatasi((komut.empty() ? std::string() : komut[0]) + " çalıştırılamadı: " + e.what()));
  }
}

std::string _sh_tirnak(const std::string& s) {
  if (s.empty()) return "''";
  bool duz = true;
  for (unsigned char c : s)
    duz = duz && (ortak::ascii_harf(static_cast<char>(c)) || ortak::ascii_rakam(static_cast<char>(c)) ||
                   std::string_view("@%+=:,./-_").find(static_cast<char>(c)) != std::string_view::npos);
  if (duz) return s;
  std::string o = "'";
  for (char c : s) {
    if (c == '\'') o += "'\"'\"'";
    else o += c;
  }
  return o + "'";
}

std::string mac_betik_metni(long pid, const fs::path& hedef, const fs::path& yeni, const fs::path& eski, bool yeniden_ac,
                            const std::optional<fs::path>& betik_yolu) {
  const std::string ac = yeniden_ac ? "open " + _sh_tirnak(ortak::yol_metni(hedef)) : "";
  const std::string sil = betik_yolu ? "rm -f " + _sh_tirnak(ortak::yol_metni(*betik_yolu)) : "";
  std::vector<std::string> s = {
      "#!/bin/sh",
      "PID=" + std::to_string(pid),
      "HEDEF=" + _sh_tirnak(ortak::yol_metni(hedef)),
      "YENI=" + _sh_tirnak(ortak::yol_metni(yeni)),
      "ESKI=" + _sh_tirnak(ortak::yol_metni(eski)),
      // sonucu programın bir sonraki açılışı okur (mac_takas_onar)
      "SONUC=" + _sh_tirnak(ortak::yol_metni(sonuc_yolu(hedef))),
      "i=0",
      "while kill -0 \"$PID\" 2>/dev/null && [ \"$i\" -lt " + std::to_string(KAPANIS_BEKLEME) + " ]; do",
      "  sleep 1",
      "  i=$((i+1))",
      "done",
      "if kill -0 \"$PID\" 2>/dev/null; then",
      "  rm -rf \"$YENI\"",
      "  echo kapanmadi > \"$SONUC\"",
      "  " + sil,
      "  exit 1",
      "fi",
      "rm -rf \"$ESKI\"",
      // silinemeyen eski yedek varsa mv B E, B'yi E'nin içine taşırdı: ilk ad değiştirme
      // başarısızmış gibi vazgeçilir
      "if [ -e \"$ESKI\" ] || [ -L \"$ESKI\" ]; then",
      "  rm -rf \"$YENI\"",
      "  echo yedek > \"$SONUC\"",
      "  " + ac,
      "  " + sil,
      "  exit 1",
      "fi",
      "if mv \"$HEDEF\" \"$ESKI\"; then",
      "  if mv \"$YENI\" \"$HEDEF\"; then",
      "    rm -rf \"$ESKI\"",
      "  else",
      "    mv \"$ESKI\" \"$HEDEF\"",
      "    rm -rf \"$YENI\"",
      "    echo geri > \"$SONUC\"",
      "    " + ac,
      "    " + sil,
      "    exit 1",
      "  fi",
      "else",
      "  rm -rf \"$YENI\"",
      "  echo tasinamadi > \"$SONUC\"",
      "  " + ac,
      "  " + sil,
      "  exit 1",
      "fi",
      "echo tamam > \"$SONUC\"",
      ac,
      sil,
      "exit 0",
  };
  std::string o;
  for (auto& l : s) o += l + "\n";
  return o;
}

std::optional<std::string> mac_takas_onar(const fs::path& B) {
  if (B.extension() != ".app") return std::nullopt;
  std::string kok = ortak::yol_metni(B.stem());
  const fs::path Y = B.parent_path() / ("." + kok + ".yeni"), E = B.parent_path() / ("." + kok + ".eski");
  std::error_code ec;
  auto var = [&](const fs::path& p) { return fs::exists(fs::symlink_status(p, ec)); };
  std::optional<std::string> ne;
  if (!var(B)) {
    // tamamlanabiliyorsa yeni sürüm, olmazsa eski sürüm yerine konur
    if (var(Y) && (fs::rename(Y, B, ec), !ec)) ne = "Yarım kalan güncelleme tamamlandı.";
    else if (var(E) && (fs::rename(E, B, ec), !ec)) ne = "Yarım kalan güncelleme geri alındı; önceki sürüm yerinde.";
  }
  if (var(B)) {
    agaci_sil(E);
    agaci_sil(Y);
  }
  // betiğin bıraktığı sonuç bir kez okunur
  std::string sonuc;
  try {
    sonuc = ortak::dosya_oku(sonuc_yolu(B));
  } catch (const std::exception&) {
  }
  agaci_sil(sonuc_yolu(B));
  while (!sonuc.empty() && (sonuc.back() == '\n' || sonuc.back() == '\r')) sonuc.pop_back();
  if (ne) return ne;
  if (sonuc == "kapanmadi") return "Program kapanmadığı için güncelleme kurulmadı.";
  if (sonuc == "yedek") return "Önceki güncellemenin yedeği silinemediği için güncelleme kurulmadı.";
  if (sonuc == "tasinamadi") return "Uygulama yerinden taşınamadığı için güncelleme kurulmadı.";
  if (sonuc == "geri") return "Yeni sürüm yerine konamadı; önceki sürüm geri kondu.";
  return std::nullopt;
}

namespace {

// Takasın iki gizli kopyası hedefin yanında: yeni sürüm ve eski sürümün yedeği
struct TakasYollari {
  fs::path hedef, yeni, eski;
};

TakasYollari takas_yollari(const fs::path& B) {
  std::error_code ec;
  if (B.extension() != ".app" || !fs::is_directory(B, ec)) throw GuncellemeHatasi("Hedef uygulama paketi (.app) bulunamadı.");
  std::string kok = ortak::yol_metni(B.stem());
  return {B, B.parent_path() / ("." + kok + ".yeni"), B.parent_path() / ("." + kok + ".eski")};
}

void goruntuyu_bagla(const fs::path& dmg_yolu, const fs::path& M) {
  auto r = _calistir({"hdiutil", "attach", "-nobrowse", "-readonly", "-noverify", "-noautoopen", "-mountpoint", ortak::yol_metni(M), ortak::yol_metni(dmg_yolu)}, 300s);
  if (r.durum != 0)
    throw GuncellemeHatasi("Disk görüntüsü açılamadı: " + ortak::utf8_kes(ortak::bosluk_kirp(r.hata_cikti.empty() ? r.cikti : r.hata_cikti), 200));
}

// Görüntünün kökündeki tek gerçek (bağ olmayan, gizli olmayan) .app klasörü
fs::path tek_uygulama(const fs::path& M) {
  std::vector<fs::path> adaylar;
  for (auto& g : fs::directory_iterator(M)) {
    std::string ad = ortak::yol_metni(g.path().filename());
    if (g.path().extension() == ".app" && !ad.starts_with(".") && !g.is_symlink() && g.is_directory()) adaylar.push_back(g.path());
  }
  if (adaylar.size() != 1) throw GuncellemeHatasi("Disk görüntüsünde tek bir uygulama bulunmalı.");
  return adaylar[0];
}

// Görüntüdeki paketi hedefin yanına gizli yeni kopya olarak koyar; beklenen ekip varsa paket de
// kopya da onunla doğrulanır
void yeni_kopyayi_hazirla(const fs::path& K, const fs::path& Y, const std::optional<std::string>& beklenen_ekip) {
  const bool imzali = beklenen_ekip && !beklenen_ekip->empty();
  if (imzali) {
    if (_calistir({"codesign", "--verify", "--deep", "--strict", ortak::yol_metni(K)}, 300s).durum != 0)
      throw GuncellemeHatasi("Yeni sürümün imzası geçersiz; kurulum yapılmadı.");
    if (ekip_kimligi(K) != beklenen_ekip)
      throw GuncellemeHatasi("Yeni sürüm beklenen yayıncı tarafından imzalanmamış; kurulum yapılmadı.");
  }
  agaci_sil(Y);
  auto d = _calistir({"ditto", ortak::yol_metni(K), ortak::yol_metni(Y)}, 600s);
  if (d.durum != 0) throw GuncellemeHatasi("Yeni sürüm kopyalanamadı: " + ortak::utf8_kes(ortak::bosluk_kirp(d.hata_cikti), 200));
  // çıktıdan okunan ekip kimliği taklit edilebilir: kopya, ekibi adıyla anan bir kod
  // koşuluna karşı da doğrulanır
  if (imzali) {
    std::string kosul = "=anchor apple generic and certificate leaf[subject.OU] = \"" + *beklenen_ekip + "\"";
    if (_calistir({"codesign", "--verify", "--deep", "--strict", "-R", kosul, ortak::yol_metni(Y)}, 300s).durum != 0)
      throw GuncellemeHatasi("Yeni sürüm beklenen yayıncı tarafından imzalanmamış; kurulum yapılmadı.");
  }
}

// Bağlamayı çözer; olmazsa zorla. Bu bir temizliktir: çözülemeyen bağlamanın hatası kurulumun
// sonucunu değiştirmez (görüntü salt okunur bağlıdır)
void goruntuyu_coz(const fs::path& M) {
  try {
    if (_calistir({"hdiutil", "detach", ortak::yol_metni(M)}, 120s).durum != 0) _calistir({"hdiutil", "detach", "-force", ortak::yol_metni(M)}, 120s);
  } catch (const std::exception&) {
    try {
      _calistir({"hdiutil", "detach", "-force", ortak::yol_metni(M)}, 120s);
    } catch (const std::exception&) {
    }
  }
}

// Görüntüyü geçici bir klasöre bağlar, yeni kopyayı hazırlar ve her durumda bağlamayı çözer
void goruntuden_kopyala(const Sistem& s, const fs::path& dmg_yolu, const fs::path& Y, const std::optional<std::string>& beklenen_ekip) {
  fs::path M = yeni_klasor(s.gecici_klasor, "kelmor-dmg-");
  bool bagli = false;
  std::exception_ptr hata;
  try {
    goruntuyu_bagla(dmg_yolu, M);
    bagli = true;
    yeni_kopyayi_hazirla(tek_uygulama(M), Y, beklenen_ekip);
  } catch (...) {
    // bağlama çözülüp klasör silindikten sonra yeniden fırlatılır
    hata = std::current_exception();
    agaci_sil(Y);
  }
  // süresi dolan ya da yarım kalmış bağlama da çözülür
  if (bagli || ic::baglama_noktasi(M)) goruntuyu_coz(M);
  agaci_sil(M);
  if (hata) std::rethrow_exception(hata);
}

// Program kapanınca takası yapacak betiği yazar ve ayrık başlatır
void takas_betigini_baslat(const Sistem& s, const TakasYollari& t, bool yeniden_ac, long pid) {
  fs::path betik_klasoru = yeni_klasor(s.gecici_klasor, "kelmor-guncelle-");
  fs::path betik = betik_klasoru / "takas.sh";
  ortak::dosya_degistir(betik, mac_betik_metni(pid, t.hedef, t.yeni, t.eski, yeniden_ac, betik));
  fs::permissions(betik, fs::perms::owner_all, fs::perm_options::replace);
  try {
    s.ayrik_baslat({"/bin/sh", ortak::yol_metni(betik)}, {}, {});
  } catch (const std::exception& e) {
    agaci_sil(t.yeni);
    std::throw_with_nested(GuncellemeHatasi(std::string("Kurulum betiği başlatılamadı: ") + e.what()));
  }
}

}  // namespace

void kur_mac(const fs::path& dmg_yolu, const fs::path& uygulama_yolu, const std::optional<std::string>& beklenen_ekip,
             bool yeniden_ac, std::optional<long> pid) {
  const TakasYollari t = takas_yollari(uygulama_yolu);
  mac_takas_onar(t.hedef);
  Sistem s = sistem();
  goruntuden_kopyala(s, dmg_yolu, t.yeni, beklenen_ekip);
  takas_betigini_baslat(s, t, yeniden_ac, pid.value_or(s.pid));
}

}  // namespace guncelle
