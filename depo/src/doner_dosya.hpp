#pragma once
// Boyutla dönen günlük dosyası: tavro.log, tavro.log.1 … tavro.log.N
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace depo {

class DonerDosya final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DonerDosya(std::filesystem::path yol, std::uintmax_t sinir, int eski_sayisi);
  ~DonerDosya() override;
  const std::filesystem::path& yol() const { return yol_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override;
  void flush_() override;

 private:
  void ac();
  void dondur();
  std::filesystem::path yol_;
  std::uintmax_t sinir_;
  int eski_;
  std::FILE* f_ = nullptr;
  std::uintmax_t boyut_ = 0;
};

}  // namespace depo
