/*
 * Appends log records to a file and starts a new one when the next record would bring it to the
 * limit, shifting older files up by one number. boyut_ follows the size without asking the file
 * system for each record. A null f_ means the file is not open. The base_sink mutex guards both
 * during logging and flushing.
 */
#include "doner_dosya.hpp"

#include <cerrno>
#include <system_error>

#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"

namespace depo {

namespace fs = std::filesystem;

DonerDosya::DonerDosya(fs::path yol, std::uintmax_t sinir, int eski_sayisi, Acici acici)
    : yol_(std::move(yol)), sinir_(sinir), eski_(eski_sayisi), acici_(std::move(acici)) {
  if (!acici_) acici_ = [](const fs::path& p) { return ortak::dosya_ac(p, "ab"); };
  if (!ac()) throw fs::filesystem_error("günlük dosyası açılamadı", yol_, std::error_code(errno, std::generic_category()));
}

DonerDosya::~DonerDosya() {
  if (f_) std::fclose(f_);
}

bool DonerDosya::ac() {
  f_ = acici_(yol_);
  if (!f_) return false;
  std::error_code ec;
  auto b = fs::file_size(yol_, ec);
  // Appending continues after existing content, so its size must count towards the limit.
  boyut_ = ec ? 0 : b;
  return true;
}

void DonerDosya::dondur() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  std::error_code ec;
  // adlar yolun kendi karakterleriyle (dar metne dönüş Windows'ta Türkçe harfleri bozar)
  auto ad = [&](int i) { return fs::path(yol_) += "." + std::to_string(i); };
  fs::remove(ad(eski_), ec);
  // Runs from high to low: with eski_ 3, .2 becomes .3 and then .1 becomes .2. The other direction
  // would overwrite files not yet moved.
  for (int i = eski_ - 1; i >= 1; --i)
    if (fs::exists(ad(i), ec)) fs::rename(ad(i), ad(i + 1), ec);
  fs::rename(yol_, ad(1), ec);
  ac();
}

void DonerDosya::sink_it_(const spdlog::details::log_msg& m) {
  std::string satir = ortak::kayit_satiri(m);
  // Bir kaydın yazılamaması kaydı yapan koda yansımaz
  try {
    // açılamamış dosya yeniden denenir; açılana dek döndürme yok
    if (!f_) ac();
    else if (boyut_ > 0 && boyut_ + satir.size() >= sinir_) dondur();
  } catch (...) {
  }
  if (!f_) {
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    return;
  }
  if (std::fwrite(satir.data(), 1, satir.size(), f_) == satir.size()) boyut_ += satir.size();
  std::fflush(f_);
}

void DonerDosya::flush_() {
  if (f_) std::fflush(f_);
}

}  // namespace depo
