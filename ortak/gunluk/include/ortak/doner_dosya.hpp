#pragma once
// Boyutla dönen günlük dosyası: tavro.log, tavro.log.1 … tavro.log.N. Kaydın metnini, spdlog'un
// çıkışlarında olduğu gibi, çıkışın biçimleyicisi yazar (başlangıçta KayitBicimi).
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace ortak {

// Açılamayan ya da yazılamayan dosya (dosya tanımlayıcısı bitti, disk dolu …) döndürmeyi durdurur:
// dosyaya ulaşamayan kayıtlar standart hataya gider (sorun orada bir kez söylenir), eski dosyalar
// yeniden döndürülüp silinmez. Boyut yalnız dosyaya gerçekten yazılan baytları sayar.
class DonerDosya final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Acici = std::function<std::FILE*(const std::filesystem::path&)>;
  // acici: dosyayı ekleme kipinde açar (testlerde yerine başkası konur); bicim: kayıt satırı
  // (boşsa KayitBicimi)
  DonerDosya(std::filesystem::path yol, std::uintmax_t sinir, int eski_sayisi, Acici acici = {},
             std::unique_ptr<spdlog::formatter> bicim = {});
  ~DonerDosya() override;
  const std::filesystem::path& yol() const { return yol_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override;
  void flush_() override;

 private:
  bool ac();
  void dondur();
  void sorun(const char* ne, int hata);
  std::filesystem::path yol_;
  std::uintmax_t sinir_;
  int eski_;
  std::FILE* f_ = nullptr;
  std::uintmax_t boyut_ = 0;
  bool yazamiyor_ = false;  // son yazma tamamlanamadı
  bool yarim_ = false;      // dosyada yarım kalmış bir satır var
  Acici acici_;
};

}  // namespace ortak
