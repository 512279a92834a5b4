/*
 * Turns method calls into NUL-terminated JSON messages and pairs the answers with waiting callers
 * by id. A command registers a promise and writes its message; the reader thread feeds raw bytes
 * back in, and each complete message either settles a promise or goes to the event handler. One
 * mutex guards the counter, the closed flag and the waiting table, while the buffer for partial
 * messages relies on there being a single reader. A waiting command must not be issued from that
 * reader, because it would block the thread that delivers its answer.
 */
#include "protokol.hpp"

#include <charconv>

#include "ortak/gunluk.hpp"
#include "ortak/json.hpp"

namespace pencere {

namespace json = boost::json;

Protokol::Protokol(Yaz yaz, Olay olay) : yaz_f_(std::move(yaz)), olay_(std::move(olay)) {}

std::string Protokol::ileti_basi(std::string_view yontem, std::string_view oturum) {
  std::string ileti = "{\"method\":";
  ortak::json_dize_ekle(ileti, yontem);
  if (!oturum.empty()) {
    ileti += ",\"sessionId\":";
    ortak::json_dize_ekle(ileti, oturum);
  }
  ileti += ",\"params\":";
  return ileti;
}

std::uint64_t Protokol::yaz_(std::string ileti, bool yanit_beklenir, std::shared_ptr<std::promise<json::object>> s) {
  std::uint64_t id;
  std::lock_guard<std::mutex> g(m_);
  if (kapali_) throw ProtokolHatasi("Tarayıcıyla bağlantı kapandı");
  id = ++sayac_;
  // kimlik sonda: ileti kilit dışında hazırlanır
  ileti += ",\"id\":" + std::to_string(id) + "}";
  ileti.push_back('\0');
  // Registered before the write, since the answer may arrive as soon as the bytes are out.
  if (yanit_beklenir) bekleyen_[id] = std::move(s);
  // yazma aynı kilit altında: iletiler boruda karışmaz
  if (!yaz_f_(ileti)) {
    bekleyen_.erase(id);
    throw ProtokolHatasi("Tarayıcıya yazılamadı");
  }
  return id;
}

json::object Protokol::komut(std::string_view yontem, json::object p, std::string_view oturum, std::chrono::milliseconds sure) {
  auto s = std::make_shared<std::promise<json::object>>();
  auto g = s->get_future();
  std::string ileti = ileti_basi(yontem, oturum);
  ortak::json_ekle(ileti, p);
  auto id = yaz_(std::move(ileti), true, s);
  // After a timeout the entry is removed and a late answer is dropped. If the reader has already
  // taken the entry, its shared_ptr keeps the promise alive and the result simply goes unread.
  if (g.wait_for(sure) != std::future_status::ready) {
    std::lock_guard<std::mutex> k(m_);
    bekleyen_.erase(id);
    throw ProtokolHatasi(std::string(yontem) + " yanıtlanmadı");
  }
  return g.get();
}

void Protokol::gonder(std::string_view yontem, json::object p, std::string_view oturum) {
  std::string ileti = ileti_basi(yontem, oturum);
  ortak::json_ekle(ileti, p);
  yaz_(std::move(ileti), false, nullptr);
}

void Protokol::ifade_gonder(std::string_view ifade, std::string_view oturum) {
  std::string ileti = ileti_basi("Runtime.evaluate", oturum);
  ileti.reserve(ileti.size() + ifade.size() + 64);
  ileti += "{\"expression\":";
  ortak::json_dize_ekle(ileti, ifade);
  ileti += "}";
  yaz_(std::move(ileti), false, nullptr);
}

// Chunk borders need not match message borders. With "ab" followed by "c\0d", the first call
// buffers "ab", the second delivers "abc" and keeps "d".
void Protokol::veri(std::string_view baytlar) {
  for (;;) {
    auto son = baytlar.find('\0');
    if (son == std::string_view::npos) {
      tampon_.append(baytlar);
      return;
    }
    if (tampon_.empty()) {
      ileti_(baytlar.substr(0, son));
    } else {
      tampon_.append(baytlar.substr(0, son));
      std::string m = std::move(tampon_);
      // A moved-from string has unspecified content, so it is emptied explicitly before the next
      // message is collected.
      tampon_.clear();
      ileti_(m);
    }
    baytlar.remove_prefix(son + 1);
  }
}

void Protokol::ileti_(std::string_view metin) {
  // beklenmeyen yanıt (köprü yanıtlarının değerlendirmesi) çözümlenmeden atılır; tarayıcı kimliği başa yazar
  if (metin.starts_with("{\"id\":")) {
    std::uint64_t id = 0;
    // Six is the length of the prefix tested above. The number must end at a comma or brace;
    // otherwise the message takes the full parse below.
    auto [son, ec] = std::from_chars(metin.data() + 6, metin.data() + metin.size(), id);
    if (ec == std::errc() && son != metin.data() + metin.size() && (*son == ',' || *son == '}')) {
      std::lock_guard<std::mutex> g(m_);
      if (!bekleyen_.count(id)) return;
    }
  }
  auto v = ortak::json_oku(metin);
  if (!v || !v->is_object()) {
    ortak::gunlukcu("tavro")->warn("Tarayıcıdan okunamayan ileti ({} bayt)", metin.size());
    return;
  }
  auto& o = v->get_object();
  if (auto* id = o.if_contains("id"); id && id->is_number()) {
    std::shared_ptr<std::promise<json::object>> s;
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = bekleyen_.find(id->to_number<std::uint64_t>());
      if (it == bekleyen_.end()) return;  // yanıtı beklenmeyen komut
      // The promise leaves the table under the lock but is settled after the lock is released, so
      // the woken caller does not run into it.
      s = std::move(it->second);
      bekleyen_.erase(it);
    }
    if (auto* h = o.if_contains("error"); h && h->is_object()) {
      auto* m = h->get_object().if_contains("message");
      s->set_exception(std::make_exception_ptr(ProtokolHatasi(m && m->is_string() ? std::string(m->get_string()) : "protokol hatası")));
    } else if (auto* r = o.if_contains("result"); r && r->is_object()) {
      s->set_value(std::move(r->get_object()));
    } else {
      // An answer with neither an error nor a result object still releases the caller, with an
      // empty object, instead of leaving it to time out.
      s->set_value({});
    }
    return;
  }
  auto* y = o.if_contains("method");
  if (!y || !y->is_string()) return;
  static const json::object bos;
  auto* p = o.if_contains("params");
  auto* oturum = o.if_contains("sessionId");
  // Runs on the reader thread with no lock held, so the handler may send commands that expect no
  // answer.
  olay_(std::string(y->get_string()), p && p->is_object() ? p->get_object() : bos,
        oturum && oturum->is_string() ? std::string(oturum->get_string()) : std::string());
}

void Protokol::kapandi() {
  std::map<std::uint64_t, std::shared_ptr<std::promise<json::object>>> b;
  {
    // Flag and swap share one critical section: a command either registered earlier and fails
    // below, or sees the flag in yaz_ and throws. None can slip in between and wait for nothing.
    std::lock_guard<std::mutex> g(m_);
    kapali_ = true;
    b.swap(bekleyen_);
  }
  for (auto& [_, s] : b) s->set_exception(std::make_exception_ptr(ProtokolHatasi("Tarayıcıyla bağlantı kapandı")));
}

bool Protokol::kapali() const {
  std::lock_guard<std::mutex> g(m_);
  return kapali_;
}

}  // namespace pencere
