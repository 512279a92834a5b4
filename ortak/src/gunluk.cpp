/*
 * Hands out named spdlog loggers that share one distributing sink and one level threshold, and
 * formats log records as text lines. Because the loggers write to the shared sink, an output added
 * later also reaches loggers handed out earlier. The logger map and the threshold are guarded by
 * one mutex, while the sink has its own locking.
 */
#include "ortak/gunluk.hpp"

#include <spdlog/sinks/dist_sink.h>

#include <ctime>
#include <map>
#include <mutex>

#include "ortak/hata.hpp"
#include "ortak/saat.hpp"
#include "ortak/sistem.hpp"

namespace ortak {

namespace {

struct Kok {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> cikis = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::mutex kilit;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> gunlukculer;
  spdlog::level::level_enum esik = spdlog::level::warn;
};

Kok& kok() {
  // Never deleted, so code running during static destruction can still log.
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

}  // namespace

std::shared_ptr<spdlog::logger> gunlukcu(const std::string& ad) {
  auto& k = kok();
  std::lock_guard<std::mutex> g(k.kilit);
  auto it = k.gunlukculer.find(ad);
  if (it != k.gunlukculer.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(ad, k.cikis);
  // A new logger takes the current threshold; later changes reach it through the map in kok_esik.
  l->set_level(k.esik);
  // Trace is the lowest level, so every record that is written is flushed at once.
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
  // Storing the threshold alone would affect just future loggers, so the existing ones are updated
  // under the same lock.
  for (auto& [ad, l] : k.gunlukculer) l->set_level(e);
}

spdlog::level::level_enum kok_esik() {
  auto& k = kok();
  std::lock_guard<std::mutex> g(k.kilit);
  return k.esik;
}

void hata_kaydet(spdlog::logger& g, std::string_view ileti, std::exception_ptr e) {
  g.error("{}\n{}", ileti, hata_izi(e));
}

std::string kayit_satiri(const spdlog::details::log_msg& m) {
  using namespace std::chrono;
  auto t = system_clock::to_time_t(m.time);
  std::tm tm = yerel_tm(t);
  auto ms = duration_cast<milliseconds>(m.time.time_since_epoch()).count() % 1000;
  // The remainder is negative for times before the epoch: -250 becomes 750, keeping the field
  // within 0 to 999.
  if (ms < 0) ms += 1000;
  char zaman[40];
  std::size_t n = std::strftime(zaman, sizeof zaman, "%Y-%m-%d %H:%M:%S", &tm);
  // Continues over strftime's terminator; 19 characters plus a comma and three digits make 23,
  // well within the 40 bytes.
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
  // İz satırları da platformun satır sonuyla
  std::size_t bas = 0;
  // Each newline in the message becomes SATIR_SONU, and the rest after the last one is added
  // below. A message that itself ends in a newline therefore leaves an empty line.
  for (std::size_t i; (i = yuk.find('\n', bas)) != std::string_view::npos; bas = i + 1) {
    o.append(yuk.substr(bas, i - bas));
    o.append(SATIR_SONU);
  }
  o.append(yuk.substr(bas));
  o.append(SATIR_SONU);
  return o;
}

}  // namespace ortak
