/*
 * Builds osascript command lines from fixed AppleScript lines plus user texts, runs them, and
 * turns the outcome into a path, null or a success flag. User texts stay out of the script source:
 * they travel as arguments behind a marker character that a script-side handler strips again. File
 * type labels are reduced to bare extensions before they reach the open dialog. Apart from the
 * dialogs, it looks for an installed browser inside application bundles, in folders the caller
 * supplies. The osascript path is a parameter, so another program can take its place.
 */
#include "mac.hpp"

#include <unistd.h>

#include <stdexcept>

#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "ortak/utf8.hpp"

namespace pencere::tarayici::mac {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Kullanıcının her metni başına ÖNEK konarak geçer: "-" ile başlayan bir metin osascript'e seçenek
// (ör. "-e" ile betik satırı) sanılamaz. Betik öneki metin() ile atar.
constexpr char ONEK = '+';
// An empty user text arrives as the bare marker "+", one character long. "text 2 thru -1" would
// raise an error on it, so the length is checked first and "" is returned.
const std::vector<std::string> METIN_ISLEVI = {
    "on metin(s)",
    "if (count of s) < 2 then return \"\"",
    "return text 2 thru -1 of s",
    "end metin",
};

// Argümanlar: 1 başlık, 2 önerilen ad, 3 başlangıç klasörü
const std::vector<std::string> KAYDET_BETIGI = {
    "on run argv",
    "set baslik to my metin(item 1 of argv)",
    "set ad to my metin(item 2 of argv)",
    "set klasor to POSIX file (my metin(item 3 of argv))",
    "activate",
    "try",
    "set f to choose file name with prompt baslik default name ad default location klasor",
    "on error number -128",
    "return \"\"",
    "end try",
    "return POSIX path of f",
    "end run",
};

// Argümanlar: 1 başlık, 2 başlangıç klasörü, 3… dosya uzantıları (yoksa her dosya)
const std::vector<std::string> AC_BETIGI = {
    "on run argv",
    "set baslik to my metin(item 1 of argv)",
    "set klasor to POSIX file (my metin(item 2 of argv))",
    "set turler to {}",
    "repeat with i from 3 to (count of argv)",
    "set end of turler to my metin(item i of argv)",
    "end repeat",
    "activate",
    "try",
    "if turler is {} then",
    "set f to choose file with prompt baslik default location klasor",
    "else",
    "set f to choose file with prompt baslik of type turler default location klasor",
    "end if",
    "on error number -128",
    "return \"\"",
    "end try",
    "return POSIX path of f",
    "end run",
};

// Argümanlar: 1 başlık, 2 metin
const std::vector<std::string> UYARI_BETIGI = {
    "on run argv",
    "activate",
    "display alert (my metin(item 1 of argv)) message (my metin(item 2 of argv)) as critical buttons {\"Tamam\"} default button 1",
    "end run",
};

// Argüman vektöründe NUL geçemez (metni keserdi)
std::string arguman(std::string_view s) {
  std::string o;
  for (char c : s)
    if (c != '\0') o.push_back(c);
  return o;
}

// Each script line becomes its own -e pair, which osascript joins into one script; what follows
// the last pair reaches the run handler as argv. The handler lines go in with each script because
// all of them call metin(). The title "Aç" is passed as "+Aç".
std::vector<std::string> komut(const std::string& osascript, const std::vector<std::string>& betik, const std::vector<std::string>& argumanlar) {
  std::vector<std::string> k = {osascript};
  for (const auto* satirlar : {&METIN_ISLEVI, &betik}) {
    for (const auto& satir : *satirlar) {
      k.push_back("-e");
      k.push_back(satir);
    }
  }
  for (const auto& a : argumanlar) k.push_back(ONEK + arguman(a));
  return k;
}

// "Etiket (*.json;*.txt)" türlerinin uzantıları; "*.uzantı" olmayan bir kalıp (ör. "*") varsa
// süzgeç yok: boş
std::vector<std::string> uzantilar(const std::vector<std::string>& turler) {
  // "Data (*.json;*.txt)" gives json and txt. A later "All (*)" returns an empty list at once and
  // drops what was collected, since one unrestricted type means no filter at all.
  std::vector<std::string> v;
  for (const auto& t : turler) {
    auto ac = t.rfind('('), kapa = t.rfind(')');
    // The last pair of parentheses counts, so a label may contain others: "Data (old) (*.csv)"
    // still gives csv. A type without such a pair also switches the filter off.
    if (ac == std::string::npos || kapa == std::string::npos || kapa < ac) return {};
    std::string kaliplar = t.substr(ac + 1, kapa - ac - 1);
    std::size_t bas = 0;
    while (bas <= kaliplar.size()) {
      auto son = kaliplar.find_first_of("; ", bas);
      std::string k = kaliplar.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
      if (!k.empty()) {
        // Size 2 is a bare "*." with no extension. Wildcards, brackets or a slash after the dot
        // cannot be expressed as a plain extension.
        if (!k.starts_with("*.") || k.size() == 2 || k.find_first_of("*?[/", 2) != std::string::npos) return {};
        v.push_back(k.substr(2));
      }
      if (son == std::string::npos) break;
      bas = son + 1;
    }
  }
  return v;
}

// Meant for error text only. A chosen path must not pass through here, because trailing spaces can
// belong to a file name.
std::string kirp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::vector<fs::path> uygulama_klasorleri() { return {fs::path("/Applications"), ortak::ev_dizini() / "Applications"}; }

fs::path tarayici_bul(const std::vector<fs::path>& klasorler) {
  // The override is returned as given, without the file and execute checks applied to the bundles
  // below.
  if (auto v = ortak::gelistirme_ortami("TAVRO_TARAYICI")) return ortak::utf8_yol(*v);
  // The browser is the outer loop, so preference beats folder: Edge in the second folder wins over
  // Chrome in the first.
  for (const char* ad : {"Microsoft Edge", "Google Chrome", "Chromium"}) {
    for (const auto& k : klasorler) {
      fs::path p = k / (std::string(ad) + ".app") / "Contents" / "MacOS" / ad;
      std::error_code ec;
      // yarım kalmış kurulum (program yok ya da çalıştırılamaz) atlanır
      if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
    }
  }
  return {};
}

json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet, const std::string& osascript) {
  // olmayan klasörde betik hata verirdi: ev dizini
  std::error_code ec;
  fs::path klasor = a.baslangic_klasoru.empty() ? fs::path() : ortak::utf8_yol(a.baslangic_klasoru);
  if (klasor.empty() || !fs::is_directory(klasor, ec)) klasor = ortak::ev_dizini();
  std::vector<std::string> argumanlar;
  if (kaydet) {
    // The order must match the item numbers read in KAYDET_BETIGI: title, suggested name, folder.
    argumanlar = {"Kaydet", a.onerilen_ad, ortak::yol_metni(klasor)};
  } else {
    argumanlar = {"Aç", ortak::yol_metni(klasor)};
    // With no extensions added the script sees only two arguments, its type list stays empty and
    // it offers every file.
    for (auto& u : uzantilar(a.turler)) argumanlar.push_back(std::move(u));
  }
  ortak::SurecSonucu s;
  try {
    // kullanıcı seçene dek beklenir
    s = ortak::calistir(komut(osascript, kaydet ? KAYDET_BETIGI : AC_BETIGI, argumanlar), std::chrono::hours(24));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Dosya diyaloğu açılamadı: ") + e.what());
  }
  if (s.durum != 0) throw std::runtime_error("Dosya diyaloğu açılamadı: " + ortak::utf8_onar(kirp(s.hata_cikti)));
  // osascript sonucu bir satır sonuyla yazar; yolun kendi satır sonları kalır
  std::string yol = s.cikti;
  if (yol.ends_with('\n')) yol.pop_back();
  // Cancelling raises error -128, for which the script returns "". The output is then a lone
  // newline, already removed above, and null reports that nothing was chosen.
  if (yol.empty()) return nullptr;
  // The result goes into a JSON string as an absolute path, so relative text, invalid UTF-8 or an
  // embedded NUL is refused here.
  if (yol.front() != '/' || !ortak::utf8_gecerli(yol) || yol.find('\0') != std::string::npos)
    throw std::runtime_error("Dosya diyaloğunun yanıtı okunamadı");
  return json::string(yol);
}

bool uyari(const std::string& baslik, const std::string& metin, const std::string& osascript) {
  try {
    return ortak::calistir(komut(osascript, UYARI_BETIGI, {baslik, metin}), std::chrono::hours(24)).durum == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pencere::tarayici::mac
