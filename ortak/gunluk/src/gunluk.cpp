/*
 * Routes log records from named loggers to one shared distributing sink and turns each record into
 * escaped text. A logger from gunlukcu passes its record to the sinks attached to that root; a
 * sink using KayitBicimi gets its text from kayit_satiri, which escapes the payload. Errors enter
 * through hata_kaydet, which marks the record so that its trace keeps separate lines. The logger
 * map and the threshold share one mutex, while the sink list is left to dist_sink_mt.
 */
#include "ortak/gunluk.hpp"

#include <spdlog/sinks/dist_sink.h>

#include <ctime>
#include <map>
#include <mutex>

#include "ortak/c_siniri.hpp"
#include "ortak/doner_dosya.hpp"
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/metin.hpp"
#include "ortak/saat.hpp"
#include "ortak/sistem.hpp"
#include "ortak/utf8.hpp"

namespace ortak {

namespace {

// kilit guards gunlukculer and esik; cikis is created once, is never replaced here, and is shared
// by every logger that gunlukcu makes.
struct Kok {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> cikis = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::mutex kilit;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> gunlukculer;
  spdlog::level::level_enum esik = spdlog::level::warn;
};

Kok& kok() {
  static Kok* k = new Kok();  // süreç sonuna dek yaşar
  return *k;
}

const char* duzey_adi(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace:
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "NOTSET";
  }
}

// İzli kaydın imi: kaynağın adresi (içerik değil) karşılaştırılır, dışarıdan gelen metin taklit edemez
constexpr char IZ_IMI[] = "tavro-iz";

// Denetim karakteri (C0, DEL, C1 = C2 80..9F), satır/paragraf ayırıcısı (E2 80 A8/A9) ya da geçersiz UTF-8
bool kacis_gerekir(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0, n = s.size(); i < n; ++i) {
    unsigned char c = p[i];
    if (c < 0x20 || c == 0x7f) return true;
    // In valid UTF-8, C2 and E2 occur only as lead bytes, so these tests cannot match inside
    // another character; validity itself is checked last.
    if (c == 0xc2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9f) return true;
    if (c == 0xe2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xa8 || p[i + 2] == 0xa9)) return true;
  }
  return !utf8_gecerli(s);
}

// Satır sonları kaydın kendi satır sonlarıdır: iz satırları arasında
void satirlari_ekle(std::string& o, std::string_view yuk) {
  // Splits only at '\n': "a\nb" gives a, SATIR_SONU, b. The last piece gets no line ending because
  // kayit_satiri adds it.
  std::size_t bas = 0;
  for (std::size_t i; (i = yuk.find('\n', bas)) != std::string_view::npos; bas = i + 1) {
    o.append(gunluk_kacis(yuk.substr(bas, i - bas)));
    o.append(SATIR_SONU);
  }
  o.append(gunluk_kacis(yuk.substr(bas)));
}

}  // namespace

// Text that needs no change is returned as it is. Backslashes are not escaped, so a second pass,
// which hata_kaydet's text gets in satirlari_ekle, changes nothing.
std::string gunluk_kacis(std::string_view s) {
  if (!kacis_gerekir(s)) return std::string(s);
  std::string gecerli = utf8_gecerli(s) ? std::string(s) : utf8_onar(s);
  std::string o;
  o.reserve(gecerli.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(gecerli.data());
  for (std::size_t i = 0, n = gecerli.size(); i < n; ++i) {
    unsigned char c = p[i];
    if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '\t') o += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      o += "\\x";
      hex_ekle(o, c);
    } else if (c == 0xc2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9f) {
      // C1 denetim karakterleri (U+0080–U+009F; NEL dahil)
      o += "\\u00";
      hex_ekle(o, p[i + 1]);
      ++i;
    } else if (c == 0xe2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xa8 || p[i + 2] == 0xa9)) {
      // satır ve paragraf ayırıcısı
      o += p[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o;
}

std::shared_ptr<spdlog::logger> gunlukcu(const std::string& ad) {
  auto& k = kok();
  std::lock_guard<std::mutex> g(k.kilit);
  auto it = k.gunlukculer.find(ad);
  if (it != k.gunlukculer.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(ad, k.cikis);
  // A new logger starts at the current threshold; kok_esik later updates it with the others under
  // the same lock.
  l->set_level(k.esik);
  // trace is the lowest level, so each record that passes the threshold is flushed at once.
  l->flush_on(spdlog::level::trace);
  k.gunlukculer.emplace(ad, l);
  return l;
}

void kok_cikis_ekle(spdlog::sink_ptr s) { kok().cikis->add_sink(std::move(s)); }
void kok_cikis_cikar(const spdlog::sink_ptr& s) { kok().cikis->remove_sink(s); }

bool kok_cikis_var(const std::function<bool(const spdlog::sink_ptr&)>& kosul) {
  for (const auto& s : kok().cikis->sinks())
    if (kosul(s)) return true;
  return false;
}

void kok_esik(spdlog::level::level_enum e) {
  auto& k = kok();
  std::lock_guard<std::mutex> g(k.kilit);
  k.esik = e;
  for (auto& [ad, l] : k.gunlukculer) l->set_level(e);
}

spdlog::level::level_enum kok_esik() {
  auto& k = kok();
  std::lock_guard<std::mutex> g(k.kilit);
  return k.esik;
}

void hata_kaydet(spdlog::logger& g, std::string_view ileti, std::exception_ptr e) {
  // her satır kendi içinde kaçışlı; aralarındaki satır sonlarını yalnız bu imli kayıt taşır
  std::string yuk = gunluk_kacis(ileti);
  for (const auto& s : hata_izi_satirlari(e)) {
    yuk += '\n';
    yuk += gunluk_kacis(s);
  }
  // The address of IZ_IMI travels in the source file field; kayit_satiri compares that pointer to
  // decide whether '\n' may split the record.
  g.log(spdlog::source_loc{IZ_IMI, 0, nullptr}, spdlog::level::err, spdlog::string_view_t(yuk));
}

void c_siniri_kaydet(const char* yer, std::exception_ptr e) noexcept {
  try {
    hata_kaydet(*gunlukcu("tavro"), std::string("Geri çağırmada hata (") + yer + ")", e);
  } catch (...) {
    // kayıt da yapılamıyorsa (bellek yok) sessiz: sınır yine geçilmez
  }
}

std::string kayit_satiri(const spdlog::details::log_msg& m) {
  using namespace std::chrono;
  auto t = system_clock::to_time_t(m.time);
  std::tm tm = yerel_tm(t);
  auto ms = duration_cast<milliseconds>(m.time.time_since_epoch()).count() % 1000;
  // The C++ remainder keeps the sign, so a time before 1970 can give -1; it becomes 999 and stays
  // within three digits.
  if (ms < 0) ms += 1000;
  char zaman[40];
  std::size_t n = std::strftime(zaman, sizeof zaman, "%Y-%m-%d %H:%M:%S", &tm);
  // Appends at n, over strftime's terminating null: 7 ms gives ",007".
  std::snprintf(zaman + n, sizeof zaman - n, ",%03d", static_cast<int>(ms));
  std::string o;
  o.reserve(64 + m.payload.size());
  o += zaman;
  o += ' ';
  o += duzey_adi(m.level);
  o += ' ';
  o.append(m.logger_name.data(), m.logger_name.size());
  o += ": ";
  std::string_view yuk(m.payload.data(), m.payload.size());
  // Dışarıdan gelen metin kaydı bölemez: yalnız izli kayıtta satır sonu iz satırlarını ayırır
  if (m.source.filename == IZ_IMI) satirlari_ekle(o, yuk);
  else o.append(gunluk_kacis(yuk));
  o.append(SATIR_SONU);
  return o;
}

void KayitBicimi::format(const spdlog::details::log_msg& m, spdlog::memory_buf_t& hedef) {
  std::string s = kayit_satiri(m);
  hedef.append(s.data(), s.data() + s.size());
}

std::unique_ptr<spdlog::formatter> KayitBicimi::clone() const { return std::make_unique<KayitBicimi>(); }

std::filesystem::path dosya_gunlugu_kur(const std::filesystem::path& klasor) {
  // Held across both the check and the add, so two concurrent callers cannot each attach a file
  // sink.
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  klasor_olustur(klasor);
  std::filesystem::path dosya = klasor / "tavro.log";
  bool var = kok_cikis_var([](const spdlog::sink_ptr& s) { return dynamic_cast<DonerDosya*>(s.get()) != nullptr; });
  if (var) return dosya;
  // The DonerDosya constructor throws when the file cannot be opened; then no sink is added, the
  // threshold stays as it was, and a later call can try again.
  kok_cikis_ekle(std::make_shared<DonerDosya>(dosya, 1000000, 3));
  kok_esik(spdlog::level::info);
  return dosya;
}

}  // namespace ortak
