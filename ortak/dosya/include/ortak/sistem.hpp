#pragma once
// Çalışılan işletim sistemi ve ortam değişkenleri.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>

#include "ortak/sabitler.hpp"

namespace ortak {

enum class Sistem { linux, macos, windows };

#if defined(_WIN32)
inline constexpr Sistem SISTEM = Sistem::windows;
inline constexpr std::string_view SATIR_SONU = "\r\n";
#elif defined(__APPLE__)
inline constexpr Sistem SISTEM = Sistem::macos;
inline constexpr std::string_view SATIR_SONU = "\n";
#else
inline constexpr Sistem SISTEM = Sistem::linux;
inline constexpr std::string_view SATIR_SONU = "\n";
#endif

// Ortam değişkeni; yoksa boş optional.
std::optional<std::string> ortam(const char* ad);
// Ortam değişkenini değiştirir (boş optional siler); başka iş parçacıkları ortam() ile okurken de
// güvenli.
void ortam_degistir(const char* ad, const std::optional<std::string>& deger);
// Ortam değişkeni boş değilse değeri.
std::optional<std::string> ortam_dolu(const char* ad);
// Geliştirme yapısında sınamalar için ortam değişkeni (boş değilse); paketli yapıda hiç okunmaz.
inline std::optional<std::string> gelistirme_ortami(const char* ad) {
  if (PAKETLI) return std::nullopt;
  return ortam_dolu(ad);
}
// Kullanıcının ev dizini.
std::filesystem::path ev_dizini();
// Programların kullanıcı başına klasörlerinin sistemdeki tabanı: macOS'ta ~/Library/Application
// Support, Windows'ta %APPDATA% (yoksa ev dizini); Linux'ta veri için ~/.local/share, ayar için ~/.config.
enum class Taban { veri, ayar };
std::filesystem::path uygulama_tabani(Taban t);
// Çalışan programın mutlak yolu.
std::filesystem::path calistirilabilir_yolu();
// Bu sürecin kimliği
long surec_kimligi();
// Tanımlayıcı (soket, dosya) başlatılan programlara miras kalmaz.
void miras_kapat(std::intptr_t tanimlayici);
// Açık dosya sınırının yumuşak değerini sert değere çıkarır (POSIX; Windows'ta bir şey yapmaz).
void tanimlayici_sinirini_yukselt();

#if defined(_WIN32)
// UTF-8 metin, Windows'un UTF-16 API'leri için
std::wstring genis(std::string_view s);
#endif

}  // namespace ortak
