/*
 * Serves the page's files and single-use bodies over loopback HTTP, and carries the bridge's text
 * messages over a WebSocket on a second port. HTTP requests enter through isle, which picks a
 * refusal, a stored body or a file. The socket side runs its handlers on one io_context thread;
 * other threads hand text to it by posting, and mutexes cover what both sides touch. The HTTP
 * server has to exist first, because its port forms the origin that the socket's upgrade check
 * compares against.
 */
#include "pencere/sayfa_sunucu.hpp"

#include "http/sunucu.hpp"
#include "ortak/dosya.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace pencere {

namespace fs = std::filesystem;

std::optional<fs::path> kok_icinde_dosya(const fs::path& kok, std::string_view yol) {
  // The cut comes before decoding, so an encoded mark stays in the name: "/a%3Fb.js?v=2" becomes
  // "/a%3Fb.js", then "/a?b.js".
  auto soru = yol.find_first_of("?#");
  if (soru != std::string_view::npos) yol = yol.substr(0, soru);
  auto cozulmus = ortak::yuzde_coz(yol);
  if (!cozulmus) return std::nullopt;
  if (*cozulmus == "/" || cozulmus->empty()) *cozulmus = "/index.html";
  return ortak::kok_icinde_dosya(kok, *cozulmus);
}

namespace {

// Tahmin edilemez ad: 128 bit, onaltılık
std::string anahtar() {
  std::string a;
  // unsigned char keeps both indexes within 0..15; a negative char would index before the string.
  // Byte 0x3f gives "3f", so 16 bytes give 32 characters.
  for (unsigned char c : ortak::rastgele_bayt(16)) {
    a.push_back("0123456789abcdef"[c >> 4]);
    a.push_back("0123456789abcdef"[c & 15]);
  }
  return a;
}

// Connection başlığında belirteç var mı ("close", "keep-alive"; virgüllü liste, harf duyarsız)
bool baglanti_belirteci(const http::Istek& r, std::string_view belirtec) {
  // The loop goes on past a header without the token, since Connection may be repeated. For
  // "Upgrade, close" the first pass compares "Upgrade", the second the trimmed "close".
  for (const auto& [ad, deger] : r.basliklar) {
    if (!http::ayni_ad(ad, "Connection")) continue;
    std::string_view d = deger;
    while (!d.empty()) {
      auto v = d.find(',');
      std::string_view p = ortak::bosluk_kirp(d.substr(0, v));
      if (http::ayni_ad(p, belirtec)) return true;
      d = v == std::string_view::npos ? std::string_view() : d.substr(v + 1);
    }
  }
  return false;
}

// Yalnız GET ve yalnız kökün dosyaları. Yanıt HTTP/1.1; bağlantı HTTP/1.1'de "close" denmedikçe,
// HTTP/1.0'da "keep-alive" denirse sürer; sürmeyecekse ilk başlık "Connection: close".
class SayfaYanitlayici : public http::Yanitlayici {
 public:
  explicit SayfaYanitlayici(fs::path kok) : kok_(std::move(kok)) {}

  // Sunucu dinlemeye başlayınca: kendi Host değeri ve kökeni
  void koken_ayarla(std::string host) {
    // The lock is needed because request threads may already be reading these two values when they
    // are set.
    std::lock_guard<std::mutex> g(m_);
    host_ = host;
    koken_ = "http://" + host;
  }

  std::string tek_seferlik(std::string govde) {
    std::string ad = "/__kopru/" + anahtar();
    std::lock_guard<std::mutex> g(m_);
    govdeler_[ad] = std::make_shared<const std::string>(std::move(govde));
    sira_.push_back(ad);
    // sira_ holds the keys of govdeler_ in order of arrival, so adding a 65th body drops the
    // oldest one. Both containers must change together under m_.
    while (sira_.size() > TEK_SEFERLIK_SINIRI) {
      govdeler_.erase(sira_.front());
      sira_.pop_front();
    }
    return ad;
  }

  std::optional<http::Yanit> isle(const http::Istek& r, bool, const std::string&, const std::string&) override {
    // gövdeli istek beklenmez: yanıtsız kapanır
    std::string_view uzunluk = r.baslik("Content-Length");
    // "0" and "00" count as no body; a value with any other character, such as "10", gets no
    // reply.
    if (!uzunluk.empty() && uzunluk.find_first_not_of('0') != std::string::npos) return std::nullopt;
    bool devam = r.alt_surum == 1 ? !baglanti_belirteci(r, "close") : baglanti_belirteci(r, "keep-alive");
    if (r.yontem != "GET") return yanit(405, devam, "Allow: GET\r\n");
    // Checked before the file lookup, so a path under this prefix is never looked for on disk.
    if (r.hedef.starts_with("/__kopru/")) return tek_seferlik_yaniti(r, devam);
    auto yer = kok_icinde_dosya(kok_, r.hedef);
    // An unresolved path and a file that cannot be opened both end in 404. The length is taken
    // from the same opened object that is sent.
    auto dosya = yer ? http::SayfaDosyasi::ac(*yer, kok_) : nullptr;
    if (!dosya) return yanit(404, devam);
    http::Yanit y = yanit(200, devam, "Content-Type: " + ortak::ortam_turu(*yer) + "\r\n", dosya->boy());
    y.dosya = std::move(dosya);
    return y;
  }

  // Bozuk, uzun ya da desteklenmeyen istek yanıtsız kapanır; istek hatası 500
  std::optional<http::Yanit> katman_yaniti(int kod) override {
    if (kod == 500) return yanit(500, false);
    return std::nullopt;
  }

 private:
  // ek is pasted in as it is, so each header line in it must end with "\r\n". With boy left at 0
  // the reply still states its length, which a connection that stays open needs to find the end of
  // the reply.
  static http::Yanit yanit(int kod, bool devam, const std::string& ek = {}, std::uint64_t boy = 0) {
    http::Yanit y;
    y.ust = "HTTP/1.1 " + std::to_string(kod) + " " + http::neden(kod) + "\r\n";
    if (!devam) y.ust += "Connection: close\r\n";
    y.ust += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" + ek;
    y.ust += "Content-Length: " + std::to_string(boy) + "\r\n\r\n";
    y.devam = devam;
    return y;
  }

  // Yalnız kendi Host'umuzla, Origin verildiyse kendi kökenimizle, bilinen adla ve bir kez
  std::optional<http::Yanit> tek_seferlik_yaniti(const http::Istek& r, bool devam) {
    std::shared_ptr<const std::string> govde;
    {
      std::lock_guard<std::mutex> g(m_);
      // A request refused here or on the next line does not use up the body; it can still be
      // fetched correctly later.
      if (r.baslik("Host") != host_) return yanit(403, devam);
      if (auto o = r.baslik("Origin"); !o.empty() && o != koken_) return yanit(403, devam);
      auto it = govdeler_.find(r.hedef);
      if (it == govdeler_.end()) return yanit(404, devam);
      // Lookup and removal share one lock, so of two simultaneous requests one gets the body and
      // the other 404. The find below relies on each stored name also being in sira_.
      govde = std::move(it->second);
      govdeler_.erase(it);
      sira_.erase(std::find(sira_.begin(), sira_.end(), r.hedef));
    }
    http::Yanit y = yanit(200, devam, "Content-Type: application/json\r\n", govde->size());
    y.govde = std::move(govde);
    return y;
  }

  const fs::path kok_;
  std::mutex m_;
  std::string host_, koken_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> govdeler_;
  std::deque<std::string> sira_;
};

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

constexpr const char* SOKET_YOLU = "/__kopru/soket/";
// Connections still in their handshake count towards this too.
constexpr std::size_t SOKET_SINIRI = 16;  // açık bağlantı (tek istemci: pencerenin sayfaları)
constexpr std::size_t SOKET_ILETI_SINIRI = 256u * 1024 * 1024;

// Köprünün soket sunucusu: tek iş parçacığı, bağlantı başına yazım sırası
class SoketSunucu {
 public:
  SoketSunucu() : kabul_(io_) {
    yol_ = SOKET_YOLU + anahtar();
    // Port 0 lets the system choose a free port; the real one is read back after binding, so the
    // address is known before baslat.
    tcp::endpoint uc(asio::ip::make_address("127.0.0.1"), 0);
    kabul_.open(uc.protocol());
    kabul_.bind(uc);
    kabul_.listen();
    port_ = kabul_.local_endpoint().port();
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  void baslat(std::string koken) {
    // Set before the thread starts, so handlers can read it without a lock. The first accept must
    // also be queued before run, which would return at once if it had no work.
    koken_ = std::move(koken);
    kabul_et();
    is_ = std::thread([this] { io_.run(); });
  }

  // Bekleyen işler koşmaz; bağlantılar io_ ile kapanır
  void durdur() {
    // Posted so that the acceptor is closed on the thread that uses it. The join comes before the
    // map is cleared, so no handler is running by then; calling this from the listener would make
    // the thread wait for itself.
    asio::post(io_, [this] {
      beast::error_code ec;
      kabul_.close(ec);
      io_.stop();
    });
    if (is_.joinable()) is_.join();
    std::lock_guard<std::mutex> g(m_);
    baglantilar_.clear();
  }

  // Dinleyici yalnız bu iş parçacığında ve dinleyici_m_ altında çağrılır: değiştiren süren çağrıyı bekler
  void dinle(SayfaSunucu::SoketDinleyici f) {
    // Must not be called from inside the listener: that thread already holds this non-recursive
    // mutex.
    std::lock_guard<std::mutex> g(dinleyici_m_);
    dinleyici_ = std::move(f);
  }

  std::string adres() const { return "ws://" + host_ + yol_; }
  unsigned short port() const { return port_; }

  // True means the connection was open at lookup and the text was queued, not that it was
  // delivered.
  bool gonder(std::uint64_t n, std::string metin) {
    std::shared_ptr<Baglanti> b;
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = baglantilar_.find(n);
      if (it == baglantilar_.end()) return false;
      b = it->second;
    }
    asio::post(io_, [this, b, metin = std::move(metin)]() mutable {
      b->sira.push_back(std::move(metin));
      // The text being written stays at the front until it is done, so size 1 means no write is
      // running. With A, B and C queued, A starts here and each completion starts the next; the
      // stream allows only one write at a time.
      if (b->sira.size() == 1) yaz(b);
    });
    return true;
  }

 private:
  // The pending handlers hold shared pointers to this, so it outlives its removal from the map
  // until the last one finishes. no stays 0 until the handshake succeeds; real numbers start at 1.
  struct Baglanti {
    explicit Baglanti(tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer tampon;
    bhttp::request<bhttp::string_body> istek;
    std::deque<std::string> sira;
    std::uint64_t no = 0;
  };

  void kabul_et() {
    kabul_.async_accept([this](beast::error_code ec, tcp::socket s) {
      if (ec) return;  // kapandı
      auto b = std::make_shared<Baglanti>(std::move(s));
      bool yer_var;
      {
        std::lock_guard<std::mutex> g(m_);
        // With 10 open and 6 in handshake the sum is 16, so the newcomer is refused: its last
        // pointer goes away and the socket closes without a reply.
        yer_var = bekleyen_ + baglantilar_.size() < SOKET_SINIRI;
        if (yer_var) ++bekleyen_;
      }
      if (yer_var) istek_oku(b);
      kabul_et();
    });
  }

  void istek_oku(std::shared_ptr<Baglanti> b) {
    // Limits how long a silent client can hold a slot; the deadline also covers writing a refusal.
    b->ws.next_layer().expires_after(std::chrono::seconds(10));
    bhttp::async_read(b->ws.next_layer(), b->tampon, b->istek, [this, b](beast::error_code ec, std::size_t) {
      if (ec) {
        std::lock_guard<std::mutex> g(m_);
        // The slot taken in kabul_et is given back once on each path: failed read, refusal, or end
        // of the handshake.
        --bekleyen_;
        return;
      }
      const auto& r = b->istek;
      int kod = 0;
      std::string hedef(r.target());
      if (!websocket::is_upgrade(r))
        kod = 400;
      else if (!hedef.starts_with(SOKET_YOLU) || !ortak::esit_sabit_sure(hedef, yol_) || r[bhttp::field::host] != host_ ||
               r[bhttp::field::origin] != koken_)
        kod = 403;
      if (kod) {
        {
          std::lock_guard<std::mutex> g(m_);
          --bekleyen_;
        }
        // The write handler holds y because async_write only refers to the response.
        auto y = std::make_shared<bhttp::response<bhttp::empty_body>>(static_cast<bhttp::status>(kod), 11);
        y->set(bhttp::field::connection, "close");
        y->content_length(0);
        bhttp::async_write(b->ws.next_layer(), *y, [b, y](beast::error_code, std::size_t) {
          beast::error_code e;
          b->ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, e);
        });
        return;
      }
      // The stream's own deadline is turned off because the WebSocket layer applies its own
      // timeouts from here on.
      b->ws.next_layer().expires_never();
      b->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      b->ws.read_message_max(SOKET_ILETI_SINIRI);
      b->ws.async_accept(r, [this, b](beast::error_code ec) {
        std::lock_guard<std::mutex> g(m_);
        // Leaving the pending count and entering the map happen under one lock, so the limit check
        // never misses this connection.
        --bekleyen_;
        if (ec) return;
        b->no = ++sayac_;
        baglantilar_[b->no] = b;
        b->tampon.clear();
        asio::post(io_, [this, b] { ileti_oku(b); });
      });
    });
  }

  // The next read starts only after the listener returns, so messages arrive in order and a slow
  // listener holds up all connections. Messages that are not text are dropped.
  void ileti_oku(std::shared_ptr<Baglanti> b) {
    b->ws.async_read(b->tampon, [this, b](beast::error_code ec, std::size_t) {
      if (ec) {
        std::lock_guard<std::mutex> g(m_);
        baglantilar_.erase(b->no);
        return;
      }
      std::string metin = beast::buffers_to_string(b->tampon.data());
      b->tampon.consume(b->tampon.size());
      if (b->ws.got_text()) {
        std::lock_guard<std::mutex> g(dinleyici_m_);
        if (dinleyici_) dinleyici_(b->no, std::move(metin));
      }
      ileti_oku(b);
    });
  }

  void yaz(std::shared_ptr<Baglanti> b) {
    b->ws.text(true);
    b->ws.async_write(asio::buffer(b->sira.front()), [this, b](beast::error_code ec, std::size_t) {
      if (ec) {
        // Only the queue is dropped here; the map entry goes when the read fails.
        b->sira.clear();
        return;
      }
      b->sira.pop_front();
      if (!b->sira.empty()) yaz(b);
    });
  }

  // Declared first so that it is destroyed last, after the acceptor and the sockets that use it.
  asio::io_context io_;
  tcp::acceptor kabul_;
  std::thread is_;
  unsigned short port_ = 0;
  std::string yol_, host_, koken_;
  // Guards baglantilar_, bekleyen_ and sayac_.
  std::mutex m_;
  std::mutex dinleyici_m_;
  SayfaSunucu::SoketDinleyici dinleyici_;
  std::map<std::uint64_t, std::shared_ptr<Baglanti>> baglantilar_;
  std::size_t bekleyen_ = 0;
  std::uint64_t sayac_ = 0;
};

}  // namespace

struct SayfaSunucu::Ic {
  std::shared_ptr<SayfaYanitlayici> is;
  std::unique_ptr<http::HttpSunucu> sunucu;
  std::unique_ptr<SoketSunucu> soket;
};

SayfaSunucu::SayfaSunucu(const fs::path& kok) : ic_(std::make_shared<Ic>()) {
  // The root is made canonical once here, as kok_icinde_dosya expects it.
  auto is = std::make_shared<SayfaYanitlayici>(fs::weakly_canonical(fs::absolute(kok)));
  ic_->is = is;
  http::BaglantiSinirlari sinir;
  sinir.toplam = 64;
  sinir.adres_basina = 64;  // tek istemci: pencerenin kendisi
  ic_->sunucu = std::make_unique<http::HttpSunucu>(std::move(is), "127.0.0.1", 0, sinir,
                                                   http::SunucuAyari{"tavro-sayfa", "tavro", 1, false});
  ic_->sunucu->calistir();
  ic_->is->koken_ayarla("127.0.0.1:" + std::to_string(port()));
  ic_->soket = std::make_unique<SoketSunucu>();
  ic_->soket->baslat(koken());
}

void SayfaSunucu::soket_dinle(SoketDinleyici f) { ic_->soket->dinle(std::move(f)); }
std::string SayfaSunucu::soket_adresi() const { return ic_->soket->adres(); }
unsigned short SayfaSunucu::soket_portu() const { return ic_->soket->port(); }
bool SayfaSunucu::soket_gonder(std::uint64_t baglanti, std::string metin) {
  return ic_->soket->gonder(baglanti, std::move(metin));
}

std::string SayfaSunucu::tek_seferlik(std::string govde) { return ic_->is->tek_seferlik(std::move(govde)); }

// Dinleme biter, açık (canlı tutulan) bağlantılar kapanır, iş parçacıkları beklenir
SayfaSunucu::~SayfaSunucu() {
  // After this line the listener is no longer called.
  ic_->soket->durdur();
  ic_->sunucu->durdur();
}

unsigned short SayfaSunucu::port() const { return static_cast<unsigned short>(ic_->sunucu->port()); }

std::string SayfaSunucu::koken() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace pencere
