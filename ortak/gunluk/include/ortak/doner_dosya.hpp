#pragma once
// Boyutla dönen günlük dosyası: tavro.log, tavro.log.1 … tavro.log.N. Kaydın metnini, spdlog'un
// çıkışlarında olduğu gibi, çıkışın biçimleyicisi yazar (başlangıçta KayitBicimi).
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace ortak {

// Açılamayan ya da yazılamayan dosya (dosya tanımlayıcısı bitti, disk dolu …) döndürmeyi durdurur:
// dosyaya ulaşamayan kayıtlar standart hataya gider (sorun orada bir kez söylenir), eski dosyalar
// yeniden döndürülüp silinmez. Boyut yalnız dosyaya gerçekten yazılan baytları sayar.
// Döndürme canlı dosyanın adı değişebildiyse olur (Windows'ta silme paylaşımı vermeden tutan bir
// görüntüleyici, Linux'ta EBUSY): olmazsa eski dosyalara dokunulmaz, dosyaya bir kez bildirim yazılır,
// her kayıtta yeniden denenir; dosya dört dosyalık paya (sinir × (eski + 1)) varınca kayıtlar standart
// hataya gider. Yolundan silinen ya da taşınan dosya sonraki kayıtta yeniden açılır.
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
  std::error_code dondur();
  bool yerinde() const;
  void sorun(const char* ne, int hata);
  std::filesystem::path yol_;
  std::uintmax_t sinir_;
  int eski_;
  std::FILE* f_ = nullptr;
  std::uintmax_t boyut_ = 0;
  bool yazamiyor_ = false;  // son yazma tamamlanamadı
  bool yarim_ = false;      // dosyada yarım kalmış bir satır var
  bool donemiyor_ = false;  // son döndürmede canlı dosyanın adı değişmedi
  bool tavanda_ = false;    // döndürülemeyen dosya payına vardı
  std::uintmax_t aygit_ = 0, dugum_ = 0;  // açık dosyanın kimliği (POSIX)
  Acici acici_;
};

}  // namespace ortak
