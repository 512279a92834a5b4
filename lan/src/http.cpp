/*
 * Accepts TCP connections, reads one HTTP request from each, lets the shared handler answer it and
 * then closes the connection. A Baglanti goes through header, optional body, handler, write and
 * drain as a chain of async callbacks. Each callback holds a shared_ptr to its Baglanti, so the
 * object lives until the chain ends. ham_istek_isle runs raw bytes through the same body decision
 * and handler without a socket.
 */
#include "http.hpp"

#include <pthread.h>

#include <array>
#include <limits>

#include <boost/beast/core.hpp>

#include "lan/lan.hpp"

namespace lan {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Üst bilgi okunduktan sonra: gövde okunacak mı, istek reddedilecek mi?
enum class Karar { govdesiz, govdeli, buyuk, reddet };

// The order matters: Transfer-Encoding is refused for every method before Content-Length is looked
// at. A length of exactly 100000 is still read, 100001 gives buyuk, and a POST with no length or a
// zero length counts as having no body.
Karar karar_ver(const http::request_parser<http::string_body>& p) {
  const auto& r = p.get();
  if (r.find(http::field::transfer_encoding) != r.end()) return Karar::reddet;
  if (r.method() != http::verb::post) return Karar::govdesiz;
  auto uz = p.content_length();
  if (!uz || *uz == 0) return Karar::govdesiz;
  return *uz > GOVDE_SINIRI ? Karar::buyuk : Karar::govdeli;
}

class Baglanti : public std::enable_shared_from_this<Baglanti> {
 public:
  Baglanti(tcp::socket s, Isleyici& is, std::atomic<int>& aktif) : akis_(std::move(s)), is_(is), aktif_(aktif) {
    ayristirici_.header_limit(BASLIK_SINIRI);
    // Sınırı aşan gövde hiç okunmaz (karar_ver); ayrıştırıcı üst bilgide reddetmesin
    ayristirici_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }
  // Gives back the slot that kabul_et took with fetch_add, whichever way the connection ended.
  ~Baglanti() { --aktif_; }

  // Needs the object to be owned by a shared_ptr already, because shared_from_this is used here;
  // that rules out calling it from the constructor.
  void basla() {
    beast::error_code ec;
    auto uc = akis_.socket().remote_endpoint(ec);
    // No callback has been registered yet, so returning here drops the last reference and the
    // socket closes with the object.
    if (ec) return;
    istemci_ = uc.address().is_v4() ? uc.address().to_string()
                                    : (uc.address().to_v6().is_v4_mapped() ? asio::ip::make_address_v4(asio::ip::v4_mapped, uc.address().to_v6()).to_string()
                                                                           : uc.address().to_string());
    // This one deadline covers header and body together; it is not renewed until yaz starts the
    // reply.
    akis_.expires_after(std::chrono::seconds(ISTEK_SURESI_SN));
    http::async_read_header(akis_, tampon_, ayristirici_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->kapat();
      self->ust_bilgi_okundu();
    });
  }

 private:
  void ust_bilgi_okundu() {
    switch (karar_ver(ayristirici_)) {
      case Karar::reddet: return yaz(std::make_shared<Yanit>(_yanit(501, std::make_shared<const std::string>("{\"ok\": false}"))));
      case Karar::govdeli:
        // Continues with the same buffer and parser, so body bytes that arrived along with the
        // header are kept.
        http::async_read(akis_, tampon_, ayristirici_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->kapat();
          self->yanitla(true);
        });
        return;
      case Karar::buyuk: return yanitla(false);
      case Karar::govdesiz: return yanitla(false);
    }
  }

  void yanitla(bool govde_okundu) {
    std::optional<Yanit> y;
    try {
      y = is_.isle(ayristirici_.get(), govde_okundu, istemci_);
    } catch (...) {
      // isteğin hatası yalnız o isteği bitirir
    }
    // Reached when the handler returned nothing or threw; the client then sees the connection
    // close without a reply.
    if (!y) return kapat();
    yaz(std::make_shared<Yanit>(std::move(*y)));
  }

  void yaz(std::shared_ptr<Yanit> y) {
    akis_.expires_after(std::chrono::seconds(ISTEK_SURESI_SN));
    std::array<asio::const_buffer, 2> parcalar = {asio::buffer(y->ust), y->govde ? asio::buffer(*y->govde) : asio::const_buffer()};
    // The buffers only point into y, so the callback captures y to keep the header and body bytes
    // alive until the write finishes.
    asio::async_write(akis_, parcalar, [self = shared_from_this(), y](beast::error_code ec, std::size_t) {
      if (ec) return self->kapat();
      // Okunmamış gövde varken hemen kapatmak yanıtı RST ile yok eder: gönderimi kapat, gelen artığı boşalt
      beast::error_code e;
      self->akis_.socket().shutdown(tcp::socket::shutdown_send, e);
      // Set once for the whole drain and not renewed by bosalt, so a client that sends slowly
      // cannot stretch it beyond two seconds.
      self->akis_.expires_after(std::chrono::seconds(2));
      self->bosalt();
    });
  }

  void bosalt() {
    akis_.async_read_some(asio::buffer(cop_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->bosaltilan_ += n;
      // Ends on end of stream, error or timeout, or once more than 400000 bytes have been thrown
      // away.
      if (ec || self->bosaltilan_ > 4 * GOVDE_SINIRI) return self->kapat();
      self->bosalt();
    });
  }

  void kapat() {
    beast::error_code ec;
    akis_.socket().shutdown(tcp::socket::shutdown_both, ec);
    akis_.socket().close(ec);
  }

  beast::tcp_stream akis_;
  beast::flat_buffer tampon_{BASLIK_SINIRI + GOVDE_SINIRI};
  http::request_parser<http::string_body> ayristirici_;
  Isleyici& is_;
  std::atomic<int>& aktif_;
  std::string istemci_;
  std::array<char, 16384> cop_;
  std::size_t bosaltilan_ = 0;
};

}  // namespace

std::optional<std::string> ham_istek_isle(Isleyici& is, std::string_view ham, const std::string& istemci) {
  http::request_parser<http::string_body> p;
  p.header_limit(BASLIK_SINIRI);
  p.body_limit(std::numeric_limits<std::uint64_t>::max());
  // Makes the first put stop after the header, so that karar_ver can decide before any body byte
  // is parsed.
  p.eager(false);
  beast::error_code ec;
  std::size_t kullanilan = p.put(asio::buffer(ham.data(), ham.size()), ec);
  if (ec || !p.is_header_done()) return std::nullopt;
  bool govde = false;
  switch (karar_ver(p)) {
    case Karar::reddet: return std::nullopt;
    case Karar::govdeli: {
      p.eager(true);
      std::string_view kalan = ham.substr(kullanilan);
      while (!p.is_done() && !kalan.empty()) {
        std::size_t n = p.put(asio::buffer(kalan.data(), kalan.size()), ec);
        if (ec) return std::nullopt;
        // No progress means the remaining bytes cannot complete the body; without this break the
        // loop would spin.
        if (n == 0) break;
        kalan.remove_prefix(n);
      }
      if (!p.is_done()) return std::nullopt;
      govde = true;
      break;
    }
    default: break;
  }
  auto y = is.isle(p.get(), govde, istemci);
  if (!y) return std::nullopt;
  return y->metin();
}

HttpSunucu::HttpSunucu(LanSunucu& s, const std::string& host, int port)
    : isleyici_(s, std::filesystem::weakly_canonical(std::filesystem::absolute(s.arayuz))) {
  tcp::endpoint uc(asio::ip::make_address(host), static_cast<unsigned short>(port));
  kabul_.open(uc.protocol());
  kabul_.set_option(asio::socket_base::reuse_address(true));
  kabul_.bind(uc);
  kabul_.listen(asio::socket_base::max_listen_connections);
  // Read back from the socket, because port 0 lets the system choose a free one.
  port_ = kabul_.local_endpoint().port();
}

HttpSunucu::~HttpSunucu() { durdur(); }

void HttpSunucu::kabul_et() {
  kabul_.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted || !kabul_.is_open()) return;
    if (!ec) {
      // fetch_add returns the old count, so with 2048 connections open the next one is refused.
      // Adding first and undoing later keeps the limit exact when several threads accept at once.
      if (aktif_.fetch_add(1) >= EN_COK_BAGLANTI) {
        --aktif_;
        beast::error_code e;
        s.close(e);
      } else {
        std::make_shared<Baglanti>(std::move(s), isleyici_, aktif_)->basla();
      }
    }
    kabul_et();
  });
}

// Kabul döngüsü ve bağlantılar "tavro-lan" adlı iş parçacıklarında; her biri bir kabul bekletir
void HttpSunucu::calistir() {
  calisiyor_ = true;
  // hardware_concurrency may return 0; the result stays between 2 and 16.
  unsigned n = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  // Accepts are queued before the threads start, since run() returns at once when there is no
  // work.
  for (unsigned i = 0; i < n; ++i) kabul_et();
  for (unsigned i = 0; i < n; ++i)
    isciler_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "tavro-lan");
      io_.run();
    });
}

void HttpSunucu::durdur() {
  // Makes a second call harmless, such as the destructor's after an explicit durdur.
  if (!calisiyor_) return;
  calisiyor_ = false;
  asio::post(io_, [this] {
    beast::error_code ec;
    kabul_.close(ec);
  });
  io_.stop();
  for (auto& t : isciler_) t.join();
  isciler_.clear();
}

}  // namespace lan
