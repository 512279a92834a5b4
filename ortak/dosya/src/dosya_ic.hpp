#pragma once
// Dosya işlemlerinin platforma özgü parçaları.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ortak::ic {

std::FILE* dosya_ac(const std::filesystem::path& yol, const char* kip);
// Dosyayı yazmak için açar: kes ise var olanı keserek, değilse yalnız yoksa; kip: izin bitleri
// (POSIX). Dosya yazıldığı sürece üzerinde özel kilit durur: başka bir süreç onu artık saymaz.
// Kilit alınmadan önce ad başka birince silindiyse -1 döner (çağıran yeni adla dener).
std::intptr_t yeni_dosya(const std::filesystem::path& yol, unsigned kip, bool kes = false);
// Var olan dosyanın izin bitleri (bağ izlenir); yoksa ya da sistemde izin yoksa boş.
std::optional<unsigned> izinler(const std::filesystem::path& yol);
void izin_ver(std::intptr_t t, unsigned kip, const std::filesystem::path& yol);
void tam_yaz(std::intptr_t t, std::string_view veri, const std::filesystem::path& yol);
void kapat(std::intptr_t t);
// Açık geçici dosyayı aygıta eşitler (esitle ise), zamanını verir, hedefin üstüne tek adımda
// taşır ve kapatır; kalıcılık için klasörü de eşitler. Başarısızlıkta tanımlayıcı kapanır.
void yerine_tasi(std::intptr_t t, const std::filesystem::path& gecici, const std::filesystem::path& hedef, bool esitle,
                 const std::optional<std::filesystem::file_time_type>& zaman);
// Yolun iki bölümü aynı ad mı (Windows'ta dosya sistemi gibi büyük/küçük harf ayırmadan)
bool ayni_ad(const std::filesystem::path& a, const std::filesystem::path& b);
bool bag_kur(const std::filesystem::path& kaynak, const std::filesystem::path& hedef);
// Geçici dosyayı kimse yazmıyorsa (kilidi boştaysa) siler.
void artiksa_sil(const std::filesystem::path& yol);
// Klasörü yalnız sahibine açık oluşturur; zaten varsa false.
bool klasor_yap(const std::filesystem::path& yol);
// Klasördeki ad değişikliklerini aygıta eşitler.
void klasor_esitle(const std::filesystem::path& klasor);

// Süreçler arası özel kilit: tanımlayıcısı açık kaldıkça tutulur, süreç bitince çekirdek bırakır.
std::intptr_t kilit_ac(const std::filesystem::path& yol, bool klasor);
bool kilitle(std::intptr_t t, bool bekle);  // alındıysa true
void kilit_kapat(std::intptr_t t);
// Değişiklik zamanını tam çözünürlükle koyar
void zaman_koy(const std::filesystem::path& yol, std::filesystem::file_time_type zaman);

}  // namespace ortak::ic
