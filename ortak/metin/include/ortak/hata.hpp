#pragma once
// Hata metni ve iç içe nedenleriyle hata izi.
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ortak {

// En dıştaki hatanın metni.
std::string hata_metni(std::exception_ptr e);
// Satırlar: hatanın türü ve metni, sonra her iç neden kendi satırında.
std::string hata_izi(std::exception_ptr e);
// Sık sistem hatalarının kısa Türkçe adı ("Diskte yer kalmadı"); tanınmayan için boş.
std::string sistem_hatasi_adi(const std::error_code& ec);
// Türkçe adı varsa o, yoksa sistemin kendi metni (Windows'ta da UTF-8)
std::string sistem_metni(const std::error_code& ec);
// Windows'un ad kuralları (ayrılmış aygıt adı, boşluk ya da noktayla biten ad): sistemin kendi
// hatası bunları anlatmaz; bu kodların Türkçe adı kuralı söyler.
enum class AdKurali { ayrilmis = 1, bosluk_sonu = 2 };
std::error_code ad_kurali_hatasi(AdKurali k);
// Kullanıcıya gösterilecek metin: en dıştaki hata tanınan bir sistem hatasıysa
// "Diskte yer kalmadı; veri yazılamadı." biçiminde (islem: "Veri yazılamadı"), değilse hata_metni.
// Sistemin kendi ayrıntısı günlükteki izde kalır.
std::string kullanici_metni(std::exception_ptr e, std::string_view islem);
// Aynı satırlar ayrı ayrı (bir hata metni kendi içinde satır sonu taşıyabilir)
std::vector<std::string> hata_izi_satirlari(std::exception_ptr e);

}  // namespace ortak
