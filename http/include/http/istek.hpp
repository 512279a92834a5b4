#pragma once
// HTTP çekirdeği: istek başının ayrıştırılması.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

inline constexpr std::size_t GOVDE_SINIRI = 100000;
// İstek satırı ve bütün baş için sınır (aşan: 414 ya da 431)
inline constexpr std::size_t BASLIK_SINIRI = 8192;

// Ayrıştırılmış istek. Yöntem, hedef ve başlıklar isteğin baytlarına bakar (kopyalanmaz): o baytlar
// yaşadıkça geçerlidir.
struct Istek {
  std::string_view yontem;
  std::string_view hedef;
  std::vector<std::pair<std::string_view, std::string_view>> basliklar;
  std::string govde;
  int alt_surum = 1;  // HTTP/1.x'in x'i
  // Büyük-küçük harf duyarsız ad; yoksa boş
  std::string_view baslik(std::string_view ad) const;
  bool baslik_var(std::string_view ad) const;
};

// İstek başının (son boş satır dahil) ayrıştırılması. Satır sonu CRLF ya da yalnız LF; baştaki boş
// satırlar atlanır. Sonuç bas'ın baytlarına bakar.
struct IstekBasi {
  // desteklenmiyor: Transfer-Encoding (501); surum: HTTP/1.x değil (505); bozuk: 400
  enum class Tur { tamam, desteklenmiyor, surum, bozuk } tur = Tur::bozuk;
  Istek istek;
  std::uint64_t govde_uzunlugu = 0;  // Content-Length; yoksa ya da boşsa 0
};
// host_sart: HTTP/1.1 isteğinde Host başlığı şart mı (iki Host hep bozuktur)
IstekBasi bas_ayristir(std::string_view bas, bool host_sart = true);

// Başın bittiği yer (son boş satırdan sonrası) ya da npos
std::size_t bas_sonu(std::string_view b);
// Baş bitmemişken: sınırı aştı mı? 414 (istek satırı uzun), 431 (başlıklar uzun) ya da 0
int bas_siniri_asildi(std::string_view b);

// Büyük-küçük harf duyarsız (ASCII) ad karşılaştırması
bool ayni_ad(std::string_view a, std::string_view b);

}  // namespace http
