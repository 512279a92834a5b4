#include "pencere/sayfa_sunucu.hpp"

#include "ortak/c_siniri.hpp"
#include "ortak/dosya.hpp"
#include "ortak/metin.hpp"
#include "ortak/sistem.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <set>
#include <thread>

namespace pencere {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::optional<fs::path> kok_icinde_dosya(const fs::path& kok, std::string_view yol) {
  auto soru = yol.find_first_of("?#");
  if (soru != std::string_view::npos) yol = yol.substr(0, soru);
  auto cozulmus = ortak::yuzde_coz(yol);
  if (!cozulmus) return std::nullopt;
  if (*cozulmus == "/" || cozulmus->empty()) *cozulmus = "/index.html";
  return ortak::kok_icinde_dosya(kok, *cozulmus);
}

// Kabul işleyicisi Ic'yi ham işaretçiyle tutar (döngü yok): yıkıcı dinleyiciyi kapatıp G/Ç
// iş parçacığını bekler. Bağlantı iş parçacıkları Ic'yi paylaşır; yıkıcı soketlerini kapatır.
struct SayfaSunucu::Ic : std::enable_shared_from_this<Ic> {
  fs::path kok;
  asio::io_context io;
  tcp::acceptor kabul{io};
  std::thread is;
  std::mutex m;
  std::set<tcp::socket*> baglantilar;  // açık bağlantılar
  bool kapandi = false;

  void baglanti(tcp::socket& s) {
    boost::beast::flat_buffer tampon;
    boost::system::error_code ec;
    for (;;) {
      http::request_parser<http::empty_body> ayristirici;
      ayristirici.header_limit(16 * 1024);
      http::read(s, tampon, ayristirici, ec);
      if (ec) return;
      auto& istek = ayristirici.get();
      http::response<http::string_body> yanit;
      yanit.version(11);
      yanit.keep_alive(istek.keep_alive());
      yanit.set(http::field::cache_control, "no-store");
      yanit.set("X-Content-Type-Options", "nosniff");
      if (istek.method() != http::verb::get) {
        yanit.result(http::status::method_not_allowed);
        yanit.set(http::field::allow, "GET");
      } else if (auto dosya = kok_icinde_dosya(kok, std::string_view(istek.target().data(), istek.target().size()))) {
        yanit.result(http::status::ok);
        yanit.set(http::field::content_type, ortak::ortam_turu(*dosya));
        yanit.body() = ortak::dosya_oku(*dosya);
      } else {
        yanit.result(http::status::not_found);
      }
      yanit.prepare_payload();
      http::write(s, yanit, ec);
      if (ec || !yanit.keep_alive()) break;
    }
    s.shutdown(tcp::socket::shutdown_both, ec);
  }

  // Bağlantı kendi iş parçacığında; soketi kapanmadan önce listeden çıkar (yıkıcı yalnız açık
  // soketleri kapatır)
  void baglanti_baslat(tcp::socket s) {
    auto kutu = std::make_shared<tcp::socket>(std::move(s));
    {
      std::lock_guard<std::mutex> g(m);
      if (kapandi) return;
      baglantilar.insert(kutu.get());
    }
    auto birak = [this, p = kutu.get()] {
      std::lock_guard<std::mutex> g(m);
      baglantilar.erase(p);
    };
    try {
      std::thread([self = shared_from_this(), kutu, birak] {
        ortak::c_siniri("sayfa sunucusu bağlantısı", [&] { self->baglanti(*kutu); });
        birak();
        boost::system::error_code ec;
        kutu->close(ec);
      }).detach();
    } catch (...) {
      birak();
      throw;
    }
  }

  void kabul_et() {
    kabul.async_accept([this](boost::system::error_code ec, tcp::socket s) {
      if (ec == asio::error::operation_aborted || !kabul.is_open()) return;
      // iş parçacığı açılamazsa yalnız bu bağlantı düşer; dinleme sürer
      if (!ec) ortak::c_siniri("sayfa sunucusu kabulü", [&] {
        ortak::miras_kapat(static_cast<std::intptr_t>(s.native_handle()));
        baglanti_baslat(std::move(s));
      });
      kabul_et();
    });
  }
};

SayfaSunucu::SayfaSunucu(const fs::path& kok) : ic_(std::make_shared<Ic>()) {
  ic_->kok = fs::weakly_canonical(fs::absolute(kok));
  tcp::endpoint uc(asio::ip::make_address("127.0.0.1"), 0);
  ic_->kabul.open(uc.protocol());
  ortak::miras_kapat(static_cast<std::intptr_t>(ic_->kabul.native_handle()));
  ic_->kabul.bind(uc);
  ic_->kabul.listen();
  ic_->kabul_et();
  ic_->is = std::thread([ic = ic_.get()] { ortak::c_siniri("sayfa sunucusu", [&] { ic->io.run(); }); });
}

SayfaSunucu::~SayfaSunucu() {
  // dinleyici G/Ç iş parçacığında kapanır; bekleyen kabul iptal olur ve run() biter
  asio::post(ic_->io, [ic = ic_.get()] {
    boost::system::error_code ec;
    ic->kabul.close(ec);
  });
  if (ic_->is.joinable()) ic_->is.join();
  // açık bağlantılar (tarayıcının canlı tuttukları) kapanır; iş parçacıkları kendiliğinden biter
  std::lock_guard<std::mutex> g(ic_->m);
  ic_->kapandi = true;
  boost::system::error_code ec;
  for (auto* s : ic_->baglantilar) s->shutdown(tcp::socket::shutdown_both, ec);
}

unsigned short SayfaSunucu::port() const { return ic_->kabul.local_endpoint().port(); }

std::string SayfaSunucu::koken() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace pencere
