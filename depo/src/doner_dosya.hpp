#pragma once
// Boyutla dönen günlük dosyası: tavro.log, tavro.log.1 … tavro.log.N
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

namespace depo {

// Yeniden açılamayan dosya (dosya tanımlayıcısı bitti, disk dolu …) döndürmeyi durdurur:
// kayıtlar açılabilene dek standart hataya gider, eski dosyalar yeniden döndürülüp silinmez.
class DonerDosya final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Acici = std::function<std::FILE*(const std::filesystem::path&)>;
  // acici: dosyayı ekleme kipinde açar (testlerde yerine başkası konur)
  DonerDosya(std::filesystem::path yol, std::uintmax_t sinir, int eski_sayisi, Acici acici = {});
  ~DonerDosya() override;
  const std::filesystem::path& yol() const { return yol_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override;
  void flush_() override;

 private:
  bool ac();
  void dondur();
  std::filesystem::path yol_;
  std::uintmax_t sinir_;
  int eski_;
  std::FILE* f_ = nullptr;
  std::uintmax_t boyut_ = 0;
  Acici acici_;
};

}  // namespace depo
