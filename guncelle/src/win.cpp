// Windows devri: ayrık çalışan .cmd metni: süreç kapanana dek bekler → sessiz kurulum → uygulamayı
// yeniden açar. Metin ve komut platformdan bağımsızdır; başlatma sistemin ayrık başlatmasıyla.
// Metin yalnız ASCII'dir: iki yol ortam değişkenleriyle gelir (UTF-16 ortam bloğu), böylece hiçbir
// kod sayfası (chcp) gerekmez ve yoldaki "%", "&", "(", ")", "^" yorumlayıcının ayrıştırmasına girmez.
#include "guncelle/guncelle.hpp"
#include "ic.hpp"
#include "ortak/dosya.hpp"
#include "ortak/ozet.hpp"

namespace guncelle {

namespace fs = std::filesystem;
using ic::yeni_klasor;

std::string _cmd_tirnak(const fs::path& yol) {
  std::string s = ortak::yol_metni(yol);
  if (s.find_first_of("\"\n\r") != std::string::npos) throw GuncellemeHatasi("Yolda desteklenmeyen karakter var.");
  std::string o = "\"";
  for (char c : s) {
    if (c == '%') o += '%';
    o += c;
  }
  return o + "\"";
}

std::string win_betik_metni(long pid, const fs::path& setup_yolu, const fs::path& exe_yolu, bool yeniden_ac) {
  // yollar metne girmez ama yine denetlenir: tırnak ve satır sonu taşıyan yol reddedilir
  _cmd_tirnak(setup_yolu);
  _cmd_tirnak(exe_yolu);
  const std::string p = std::to_string(pid);
  std::vector<std::string> s = {
      "@echo off",
      "set \"GLOG=%TEMP%\\kelmor-guncelleme.log\"",
      "echo [%date% %time%] basladi, beklenen surec " + p + " > \"%GLOG%\"",
      "set /a n=0",
      ":bekle",
      "echo [%time%] tur %n% >> \"%GLOG%\"",
      "tasklist /FI \"PID eq " + p + "\" /NH 2>nul | findstr /R /C:\" " + p + " \" >nul",
      "if errorlevel 1 goto hazir",
      "set /a n+=1",
      "if %n% GEQ " + std::to_string(KAPANIS_BEKLEME) + " goto hazir",
      "ping -n 2 127.0.0.1 >nul",
      "goto bekle",
      ":hazir",
      "echo [%date% %time%] bekleme bitti, tur %n% >> \"%GLOG%\"",
      "start \"\" /wait \"%" + std::string(KURULUM_DEGISKENI) + "%\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /LOG=\"%TEMP%\\kelmor-kurulum.log\"",
      "echo [%date% %time%] kurulum cikis kodu %errorlevel% >> \"%GLOG%\"",
  };
  if (yeniden_ac) s.push_back("start \"\" \"%" + std::string(UYGULAMA_DEGISKENI) + "%\"");
  s.push_back("(goto) 2>nul & del \"%~f0\"");
  std::string o;
  for (auto& l : s) o += l + "\r\n";
  return o;
}

// Betik yolu komut yorumlayıcısının ayrıştırmasından geçmez (yol "&", "(", ")", "^", "%"
// taşıyabilir): çalışma klasörü betiğinki, komut yalnız ".\kur.cmd"
// "/v:off": kayıt defterinde açılmış gecikmeli genişletme yoldaki "!" işaretlerini yemesin
std::vector<std::string> win_baslatma_komutu(const fs::path& sistem_klasoru) {
  return {ortak::yol_metni(sistem_klasoru / "cmd.exe"), "/d", "/v:off", "/c", ".\\kur.cmd"};
}

ortak::EkOrtam win_betik_ortami(const fs::path& setup_yolu, const fs::path& exe_yolu) {
  return {{KURULUM_DEGISKENI, ortak::yol_metni(setup_yolu)}, {UYGULAMA_DEGISKENI, ortak::yol_metni(exe_yolu)}};
}

void kur_win(const fs::path& setup_yolu, const fs::path& exe_yolu, bool yeniden_ac, std::optional<long> pid) {
  std::error_code ec;
  if (!fs::is_regular_file(setup_yolu, ec)) throw GuncellemeHatasi("Kurulum dosyası bulunamadı.");
  Sistem s = sistem();
  std::string metin = win_betik_metni(pid.value_or(s.pid), setup_yolu, exe_yolu, yeniden_ac);
  fs::path klasor = yeni_klasor(s.gecici_klasor, "kelmor-guncelle-");
  ortak::dosya_degistir(klasor / "kur.cmd", metin);
  try {
    s.ayrik_baslat(win_baslatma_komutu(s.sistem_klasoru), klasor, win_betik_ortami(setup_yolu, exe_yolu));
  } catch (const std::exception& e) {
    std::throw_with_nested(GuncellemeHatasi(std::string("Kurulum betiği başlatılamadı: ") + e.what()));
  }
}

}  // namespace guncelle
