#pragma once
// Adlı günlükçüler ("tavro", "tavro.lan", "tavro.depo") ve tek kök çıkışı.
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ortak {

// Aynı ad için hep aynı günlükçü; kayıtlar kök çıkışlarına gider.
std::shared_ptr<spdlog::logger> gunlukcu(const std::string& ad);

// Kök çıkışları
void kok_cikis_ekle(spdlog::sink_ptr s);
void kok_cikis_cikar(const spdlog::sink_ptr& s);
bool kok_cikis_var(const std::function<bool(const spdlog::sink_ptr&)>& kosul);
// Kök eşiği (başlangıçta WARNING).
void kok_esik(spdlog::level::level_enum e);
spdlog::level::level_enum kok_esik();

// Yakalanmış hatayı iletisi ve iziyle ERROR düzeyinde yazar.
void hata_kaydet(spdlog::logger& g, std::string_view ileti, std::exception_ptr e = std::current_exception());

// Kayıt düzeni: "%(asctime)s %(levelname)s %(name)s: %(message)s", satır sonu dahil. Her kayıt
// tek satır geçerli UTF-8'dir (iletisi gunluk_kacis'tan geçer); yalnız hata_kaydet'in iz satırları
// ardından kendi satırlarında gelir.
std::string kayit_satiri(const spdlog::details::log_msg& m);

// kayit_satiri'nı yazan spdlog biçimleyicisi (günlük dosyasının ve yakalayıcıların düzeni)
class KayitBicimi final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& m, spdlog::memory_buf_t& hedef) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// Programın günlük dosyası: klasörü (yoksa) oluşturur, içindeki "tavro.log"u (1 MB'ta döner,
// 3 eski dosya) kök çıkışlarına bir kez ekler ve kök eşiğini INFO yapar. Dosyanın yolunu döner.
std::filesystem::path dosya_gunlugu_kur(const std::filesystem::path& klasor);

// Denetim karakterleri \n \r \t ve \xNN (C1 ve satır ayırıcıları \uNNNN), geçersiz UTF-8 U+FFFD.
std::string gunluk_kacis(std::string_view s);

}  // namespace ortak
