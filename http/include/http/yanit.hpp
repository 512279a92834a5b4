#pragma once
// HTTP çekirdeği: yanıt baytları ve sayfa klasöründen tek açılışla okunan dosya.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace http {

// Dosyalar bu boyda parçalarla okunup gönderilir
inline constexpr std::size_t DOSYA_PARCASI = 64 * 1024;

// Sayfa klasöründen açılmış bir dosya: bir kez açılır, açık tanımlayıcı denetlenir, ondan okunur.
class SayfaDosyasi {
 public:
  // kanonik: kökün içindeki çözülmüş yol. Son bölüm bağ değilse, normal dosyaysa ve açılan dosya
  // hâlâ kökün içindeyse açılır; değilse boş.
  static std::shared_ptr<SayfaDosyasi> ac(const std::filesystem::path& kanonik, const std::filesystem::path& kok);
  ~SayfaDosyasi();
  SayfaDosyasi(const SayfaDosyasi&) = delete;
  SayfaDosyasi& operator=(const SayfaDosyasi&) = delete;
  std::uint64_t boy() const { return boy_; }
  // En çok n bayt; 0 dosyanın sonu (ya da kısalmış dosya), hata istisna
  std::size_t oku(char* b, std::size_t n);
  std::string hepsi(std::uint64_t sinir);

 private:
  SayfaDosyasi(std::intptr_t t, std::uint64_t boy) : t_(t), boy_(boy) {}
  std::intptr_t t_;
  std::uint64_t boy_;
};

// Yanıt: üst bilgi baytları ve (kopyalanmadan gönderilen) gövde ya da parça parça okunan dosya
struct Yanit {
  std::string ust;
  std::shared_ptr<const std::string> govde;
  std::shared_ptr<SayfaDosyasi> dosya;
  // Yanıttan sonra bağlantı bir sonraki isteği bekler (yalnız gövdesiz isteklerde)
  bool devam = false;
  std::string metin() const { return govde ? ust + *govde : dosya ? ust + dosya->hepsi(dosya->boy()) : ust; }
};

// Durum kodunun olağan gerekçe metni ("OK", "Not Found" …); bilinmeyen kodda boş
const char* neden(int kod);
// HTTP tarihi, yerel ayardan bağımsız: "Sun, 20 Dec 2026 23:29:10 GMT"
std::string http_tarihi(std::time_t t);

}  // namespace http
