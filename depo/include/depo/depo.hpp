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

// Veri dizini; yoksa yalnız sahibine açık olarak oluşturulur. Bu süreç dizini tutarken yolundaki
// klasör artık tutulan klasör değilse (taşındı, silindi, yerine başkası kondu) oluşturulmaz:
// Türkçe iletili hata fırlatılır (her yazım reddedilir), olay bir kez günlüğe yazılır.
std::filesystem::path veri_dizini();
// Veri dizini bir anda tek sürecindir: dizinin kendisinde özel kilit (süreç bitince çekirdek
// bırakır; kilit klasörle gider, yolla değil). Bu süreç tutuyorsa ya da şimdi aldıysa true; başka
// bir süreç tutuyorsa false. Başka kullanıcının ya da başkalarınca yazılabilen klasörü ve kilidin
// kendi hatası (ör. ENOLCK) ne yapılacağını söyleyen Türkçe iletili hata olarak gelir. Kilitten
// önce klasörün, ilk alındığında eski kurulumun içeriğinin izinleri daraltılır. yaz() kilidi
// kendisi de alır; alamazsa yazmaz.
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
