#pragma once
// Dosya işlemlerinin platforma özgü parçaları.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace ortak::ic {

std::FILE* dosya_ac(const std::filesystem::path& yol, const char* kip);
std::FILE* ekleme_icin_ac(const std::filesystem::path& yol);
// Belgelerin izin bitleri (kullanıcının umask'ıyla 0666)
unsigned belge_kipi();
// Klasördeki girdilerin adları; okunamazsa filesystem_error
std::vector<std::filesystem::path> klasor_adlari(const std::filesystem::path& klasor);
// Okumak için açar (Windows'ta geçici paylaşım/kilit engelinde sınırlı süre yeniden dener); dosya
// yoksa ENOENT kodlu, başka her hatada sistemin koduyla filesystem_error.
std::intptr_t okumaya_ac(const std::filesystem::path& yol);
std::uintmax_t boyut(std::intptr_t t, const std::filesystem::path& yol);
std::size_t oku(std::intptr_t t, char* hedef, std::size_t n, const std::filesystem::path& yol);
void basa_don(std::intptr_t t, const std::filesystem::path& yol);
// Dosyayı yazmak için açar: kes ise var olanı keserek, sonuna ise var olanın sonuna ekleyerek,
// ikisi de değilse yalnız yoksa; kip: izin bitleri (POSIX). Dosya yazıldığı sürece üzerinde özel kilit durur: başka bir süreç onu artık saymaz.
// Kilit alınmadan önce ad başka birince silindiyse -1 döner (çağıran yeni adla dener).
std::intptr_t yeni_dosya(const std::filesystem::path& yol, unsigned kip, bool kes = false, bool sonuna = false);
// Var olan dosyanın izin bitleri (bağ izlenir); yoksa ya da sistemde izin yoksa boş.
std::optional<unsigned> izinler(const std::filesystem::path& yol);
void izin_ver(std::intptr_t t, unsigned kip, const std::filesystem::path& yol);
void tam_yaz(std::intptr_t t, std::string_view veri, const std::filesystem::path& yol);
void kapat(std::intptr_t t);
// Açık geçici dosyayı aygıta eşitler (esitle ise), zamanını verir, hedefin üstüne tek adımda
// taşır ve kapatır; kalıcılık için klasörü de eşitler. Başarısızlıkta tanımlayıcı kapanır. Ad
// yerine konduktan sonraki kapanış ya da klasör eşitleme hatası atılmaz, döner.
std::error_code yerine_tasi(std::intptr_t t, const std::filesystem::path& gecici, const std::filesystem::path& hedef, bool esitle,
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
// alındıysa true, başkası tutuyorsa false; başka bir hatada filesystem_error
bool kilitle(std::intptr_t t, bool bekle, const std::filesystem::path& yol);
// Kilit tanımlayıcısının nesnesi yoldaki nesne mi (aygıt ve düğüm numarası; Windows'ta birim ve dosya kimliği)
bool ayni_nesne(std::intptr_t t, const std::filesystem::path& yol);
void kilit_kapat(std::intptr_t t);
// Değişiklik zamanını tam çözünürlükle koyar
void zaman_koy(const std::filesystem::path& yol, std::filesystem::file_time_type zaman);

}  // namespace ortak::ic
