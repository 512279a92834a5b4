#pragma once
// Veri dizini, günlük yedekli veri dosyası ve günlük kurulumu.
//
// Saklanan harita metinden metne bir haritadır. yaz() ile gelen değerlerin
// metin biçimi: dize kendisi, tam sayı ondalık, ondalıklı sayı en kısa biçim
// ("1.5"), true/false "true"/"false", dizi ve nesne ", " ve ": " ayırıcılı
// JSON metni. null anahtarı siler.
#include <boost/json.hpp>
#include <filesystem>

namespace depo {

inline constexpr const char* VERI_DOSYASI = "tavro_veri.json";
inline constexpr int YEDEK_SAYISI = 30;

// Veri dizini; yoksa yalnız sahibine açık olarak oluşturulur.
std::filesystem::path veri_dizini();
// Veri dizini bir anda tek sürecindir: dizinin kendisinde özel kilit (süreç bitince çekirdek
// bırakır). Bu süreç tutuyorsa ya da şimdi aldıysa true; başka bir süreç tutuyorsa false. İlk
// alındığında eski kurulumun izinleri daraltılır. yaz() kilidi kendisi de alır; alamazsa yazmaz.
bool dizini_ayir();
// Veri dosyasının yolu (veri dizinindeki VERI_DOSYASI)
std::filesystem::path _dosya();
// İçeriği çözülemeyen ana dosyada en yeni okunabilir günlük kopya; okunamayan bir dosya (disk
// hatası, erişim reddi; Windows'ta onu tutan başka bir program) Türkçe metinli hata fırlatır.
boost::json::object yukle();
// Okunamayan ana dosyanın üstüne yazmaz: yukle'nin hatası "; kayıt yapılmadı." ile fırlar.
void yaz(const boost::json::object& parti);
void _gunluk_yedek();
// Günlük dosyası veri dizininin "log" klasöründe; dosyanın yolunu döner.
std::filesystem::path gunluk_kur();

}  // namespace depo
