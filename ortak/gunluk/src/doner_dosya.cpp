#include "ortak/doner_dosya.hpp"

#include <cerrno>
#include <system_error>

#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/sistem.hpp"

namespace ortak {

namespace fs = std::filesystem;

DonerDosya::DonerDosya(fs::path yol, std::uintmax_t sinir, int eski_sayisi, Acici acici, std::unique_ptr<spdlog::formatter> bicim)
    : base_sink(bicim ? std::move(bicim) : std::make_unique<KayitBicimi>()),
      yol_(std::move(yol)), sinir_(sinir), eski_(eski_sayisi), acici_(std::move(acici)) {
  if (!acici_) acici_ = [](const fs::path& p) { return ekleme_icin_ac(p); };
  if (!ac()) throw fs::filesystem_error("günlük dosyası açılamadı", yol_, std::error_code(errno, std::generic_category()));
}

DonerDosya::~DonerDosya() {
  if (f_) std::fclose(f_);
}

bool DonerDosya::ac() {
  f_ = acici_(yol_);
  if (!f_) return false;
  // tamponsuz: fwrite'ın döndürdüğü dosyaya ulaşan bayt sayısıdır (kayıt zaten hemen yazılır)
  std::setvbuf(f_, nullptr, _IONBF, 0);
  std::error_code ec;
  auto b = fs::file_size(yol_, ec);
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
  for (int i = eski_ - 1; i >= 1; --i)
    if (fs::exists(ad(i), ec)) fs::rename(ad(i), ad(i + 1), ec);
  fs::rename(yol_, ad(1), ec);
  ac();
}

// Sorunlu dönemin başında bir kez: ardından gelen kayıtlar sessizce standart hataya gider
void DonerDosya::sorun(const char* ne, int hata) {
  if (yazamiyor_) return;
  yazamiyor_ = true;
  std::string m = "tavro: günlük dosyası " + std::string(ne) + " (" + std::generic_category().message(hata) + "): " +
                  yol_metni(yol_) + "; kayıtlar yazılabilene dek standart hataya gidiyor, döndürme yok\n";
  std::fwrite(m.data(), 1, m.size(), stderr);
}

void DonerDosya::sink_it_(const spdlog::details::log_msg& m) {
  spdlog::memory_buf_t b;
  formatter_->format(m, b);
  std::string satir(b.data(), b.size());
  // Bir kaydın yazılamaması kaydı yapan koda yansımaz
  try {
    // açılamamış dosya yeniden denenir; açılana ya da yazılabilene dek döndürme yok
    if (!f_) ac();
    else if (!yazamiyor_ && boyut_ > 0 && boyut_ + satir.size() >= sinir_) dondur();
  } catch (...) {
  }
  if (!f_) {
    sorun("açılamıyor", errno);
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    return;
  }
  // yarım kalan satır kapanır: yeni kayıt kendi satırında başlar
  std::string_view on = yarim_ ? SATIR_SONU : std::string_view();
  std::string yazilacak = std::string(on) + satir;
  errno = 0;
  std::size_t n = std::fwrite(yazilacak.data(), 1, yazilacak.size(), f_);
  boyut_ += n;
  if (n == yazilacak.size()) {
    yazamiyor_ = yarim_ = false;
    return;
  }
  int e = errno ? errno : EIO;
  std::clearerr(f_);
  yarim_ = n > 0 || yarim_;
  sorun("yazılamıyor", e);
  std::fwrite(satir.data(), 1, satir.size(), stderr);
}

void DonerDosya::flush_() {
  if (f_) std::fflush(f_);
}

}  // namespace ortak
