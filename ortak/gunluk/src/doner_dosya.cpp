#include "ortak/doner_dosya.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/sistem.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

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
#if !defined(_WIN32)
  struct stat st {};
  if (::fstat(::fileno(f_), &st) == 0) {
    aygit_ = static_cast<std::uintmax_t>(st.st_dev);
    dugum_ = static_cast<std::uintmax_t>(st.st_ino);
    boyut_ = static_cast<std::uintmax_t>(st.st_size);
    return true;
  }
#endif
  std::error_code ec;
  auto b = fs::file_size(yol_, ec);
  boyut_ = ec ? 0 : b;
  return true;
}

// Açık dosya hâlâ yolunda mı (silinmedi, yerine başkası konmadı). Windows'ta açık günlük silinemez.
bool DonerDosya::yerinde() const {
#if defined(_WIN32)
  return true;
#else
  struct stat st {};
  if (::stat(yol_.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  return static_cast<std::uintmax_t>(st.st_dev) == aygit_ && static_cast<std::uintmax_t>(st.st_ino) == dugum_;
#endif
}

// Önce canlı dosya bekleme adına (".0") taşınır: adı değişmezse hiçbir eski dosyaya dokunulmaz.
// Döndürmenin hatası (0: döndü).
std::error_code DonerDosya::dondur() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  std::error_code ec, yok;
  // adlar yolun kendi karakterleriyle (dar metne dönüş Windows'ta Türkçe harfleri bozar)
  auto ad = [&](int i) { return fs::path(yol_) += "." + std::to_string(i); };
  const fs::path bekleyen = ad(0);
  fs::rename(yol_, bekleyen, ec);
  if (ec) {
    ac();
    return ec;
  }
  fs::remove(ad(eski_), yok);
  for (int i = eski_ - 1; i >= 1; --i)
    if (fs::exists(ad(i), yok)) fs::rename(ad(i), ad(i + 1), yok);
  fs::rename(bekleyen, ad(1), ec);
  // .1 yerinden kalkmadıysa canlı dosya adına geri döner
  if (ec) fs::rename(bekleyen, yol_, yok);
  ac();
  return ec;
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
  std::string bildirim;
  // Bir kaydın yazılamaması kaydı yapan koda yansımaz
  try {
    // yolundan silinen ya da taşınan dosya bırakılır: kayıtlar yoldaki (yeni) dosyaya. Yolda dosya
    // açılamıyorsa (klasörüyle taşındı) kayıtlar açık dosyaya sürer: taşınan klasörde bulunurlar
    if (f_ && !yerinde()) {
      std::FILE* eski = f_;
      f_ = nullptr;
      if (ac()) {
        std::fclose(eski);
        yarim_ = false;
      } else {
        f_ = eski;
      }
    }
    // açılamamış dosya yeniden denenir; açılana ya da yazılabilene dek döndürme yok
    if (!f_) ac();
    else if (!yazamiyor_ && boyut_ > 0 && boyut_ + satir.size() >= sinir_) {
      std::error_code ec = dondur();
      if (!ec) donemiyor_ = tavanda_ = false;
      else if (!donemiyor_) {
        donemiyor_ = true;
        std::string ileti = "Günlük dosyası döndürülemiyor (" + ec.message() + "): " + yol_metni(yol_) +
                            "; eski dosyalar korunuyor, bu dosya döndürülebilene dek büyüyor (en çok " +
                            std::to_string(sinir_ * (eski_ + 1)) + " bayt)";
        spdlog::memory_buf_t bb;
        formatter_->format(spdlog::details::log_msg(m.time, {}, "tavro", spdlog::level::warn, ileti), bb);
        bildirim.assign(bb.data(), bb.size());
      }
    }
  } catch (...) {
  }
  if (!f_) {
    sorun("açılamıyor", errno);
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    return;
  }
  // yarım kalan satır kapanır: yeni kayıt kendi satırında başlar
  std::string_view on = yarim_ ? SATIR_SONU : std::string_view();
  std::string yazilacak = std::string(on) + bildirim + satir;
  // döndürülemeyen dosya payından öte büyümez
  if (donemiyor_ && boyut_ + yazilacak.size() > sinir_ * (eski_ + 1)) {
    if (!tavanda_) {
      tavanda_ = true;
      std::string t = "tavro: günlük dosyası döndürülemiyor ve payı doldu: " + yol_metni(yol_) +
                      "; kayıtlar döndürülebilene dek standart hataya gidiyor\n";
      std::fwrite(t.data(), 1, t.size(), stderr);
    }
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    return;
  }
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
