/*
 * Turns absolute paths into file: addresses and splits addresses into scheme and host, working
 * byte by byte on ASCII rules. The opener object adds no checks of its own: both of its methods
 * hand the address to the platform's sistemde_ac(), whose exceptions reach the caller.
 */
#include "uygulama/acici.hpp"

#include <cctype>
#include <stdexcept>

#include "ortak/metin.hpp"

namespace uygulama {

// Platform dosyasında: adresi varsayılan uygulamayla açar, açamazsa fırlatır.
void sistemde_ac(const std::string& adres);

namespace {
class SistemAcici final : public Acici {
 public:
  void url_ac(const std::string& url) override { sistemde_ac(url); }
  void dosya_ac(const std::string& adres) override { sistemde_ac(adres); }
};
}  // namespace

std::shared_ptr<Acici> sistem_acicisi() { return std::make_shared<SistemAcici>(); }

std::string dosya_adresi(const std::string& yol) {
  auto harf = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::string p = yol, o = "file://";
  bool windows = (p.size() >= 3 && harf(p[0]) && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.starts_with("\\\\");
  if (windows) {
    for (auto& c : p)
      if (c == '\\') c = '/';
    if (p.starts_with("//")) p.erase(0, 2);  // UNC: sunucu adı adresin ana makinesi olur
    else o += '/';
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // A colon stays literal only as the second character of a drive path; elsewhere it becomes
    // %3A.
    bool serbest = harf(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' ||
                   (windows && i == 1 && c == ':' && !yol.starts_with("\\\\"));
    if (serbest) {
      o.push_back(static_cast<char>(c));
    } else {
      o.push_back('%');
      ortak::hex_ekle(o, c, true);
    }
  }
  return o;
}

AdresParcalari adres_parcala(std::string_view u) {
  AdresParcalari a;
  auto iki = u.find(':');
  if (iki != std::string_view::npos && iki > 0) {
    std::string_view s = u.substr(0, iki);
    bool gecerli = ortak::ascii_harf(s[0]);
    for (char c : s) gecerli = gecerli && (ortak::ascii_harf(c) || ortak::ascii_rakam(c) || c == '+' || c == '-' || c == '.');
    if (gecerli) {
      a.sema = ortak::ascii_kucuk(s);
      u.remove_prefix(iki + 1);
    }
  }
  if (!u.starts_with("//")) return a;
  u.remove_prefix(2);
  std::string_view ag = u.substr(0, u.find_first_of("/\\?#"));
  auto at = ag.rfind('@');
  if (at != std::string_view::npos) ag.remove_prefix(at + 1);
  if (ag.starts_with("[")) {
    auto kapa = ag.find(']');
    if (kapa == std::string_view::npos) throw std::invalid_argument("Adres çözümlenemedi: köşeli ayraç kapanmamış");
    a.host = ortak::ascii_kucuk(ag.substr(1, kapa - 1));
    return a;
  }
  if (ag.find(']') != std::string_view::npos) throw std::invalid_argument("Adres çözümlenemedi: köşeli ayraç açılmamış");
  a.host = ortak::ascii_kucuk(ag.substr(0, ag.find(':')));
  return a;
}

}  // namespace uygulama
