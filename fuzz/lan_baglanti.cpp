// Bulanık deneme: bağlantı katmanı gerçek soketle. Girdinin ilk baytı girdinin kaç parçada
// gönderileceğini ve gönderimden sonra yazma yönünün kapatılıp kapatılmayacağını seçer; kapatılmazsa
// baş süresi dolar. Sunucunun her yanıtı bir durum satırıyla başlamalı, söylediği uzunluk gövdeye uymalı;
// açık tutulan bağlantıda yanıtlar art arda gelir.
#include <boost/asio.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "lan/lan.hpp"
#include "ortak/json.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Built once, on the first run, and kept for the whole process, so one server and its state serve
// every input. The millisecond limits keep a run short when the client leaves its sending side
// open.
struct Ortam {
  std::filesystem::path kok;
  std::unique_ptr<lan::LanSunucu> sunucu;
  unsigned short port = 0;
  Ortam() {
    kok = std::filesystem::temp_directory_path() / "tavro-bulanik-baglanti";
    std::filesystem::create_directories(kok / "assets");
    std::ofstream(kok / "index.html") << "<html><head></head><body>x</body></html>";
    std::ofstream(kok / "assets" / "a.js") << std::string(100000, 'a');
    boost::json::array k = {boost::json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
    sunucu = std::make_unique<lan::LanSunucu>(kok, std::string(R"({"events": [1]})"), ortak::json_metni(k));
    sunucu->sinirlar.toplam = 16;
    sunucu->sinirlar.bas_suresi = std::chrono::milliseconds(20);
    sunucu->sinirlar.istek_suresi = std::chrono::milliseconds(200);
    sunucu->sinirlar.bosaltma_suresi = std::chrono::milliseconds(20);
    port = static_cast<unsigned short>(sunucu->baslat(0, "127.0.0.1"));
  }
};

// Açık tutulan bağlantıda art arda yanıtlar: her biri kendi uzunluğuyla
void denetle(std::string_view y) {
  while (!y.empty()) {
    if (!y.starts_with("HTTP/1.0 ")) std::abort();
    auto son = y.find("\r\n\r\n");
    if (son == std::string_view::npos) return;  // yazma süresi dolmuş olabilir
    auto i = y.find("\r\nContent-Length: ");
    std::size_t n = 0;
    if (i != std::string_view::npos && i < son) n = std::strtoull(std::string(y.substr(i + 18, 20)).c_str(), nullptr, 10);
    else if (!y.starts_with("HTTP/1.0 304 ")) return;
    bool surer = y.substr(0, son + 4).find("\r\nConnection: keep-alive\r\n") != std::string_view::npos;
    if (y.size() - son - 4 < n) return;  // yazma süresi dolmuş olabilir
    if (!surer && y.size() - son - 4 > n) std::abort();  // söylenenden fazla gövde
    y.remove_prefix(son + 4 + n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static Ortam o;
  if (boyut < 1) return 0;
  // The low four bits give 1 to 16 pieces and the top bit selects the shutdown: 0x83 means 4
  // pieces, then shutdown.
  int parca = 1 + (veri[0] & 0x0f);
  bool kapat = veri[0] & 0x80;
  std::string_view girdi(reinterpret_cast<const char*>(veri + 1), boyut - 1);
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), o.port}, ec);
  if (ec) return 0;
  // Adding 1 keeps the step above zero, or the loop would never advance on short input. Ten bytes
  // in 4 pieces give a step of 3: 3, 3, 3, 1.
  std::size_t adim = girdi.size() / static_cast<std::size_t>(parca) + 1;
  for (std::size_t i = 0; i < girdi.size() && !ec; i += adim) {
    asio::write(s, asio::buffer(girdi.substr(i, adim)), ec);
    s.set_option(tcp::no_delay(true), ec);
  }
  if (kapat) s.shutdown(tcp::socket::shutdown_send, ec);
  std::string y;
  char b[8192];
  for (;;) {
    std::size_t n = s.read_some(asio::buffer(b), ec);
    // Appended before ec is checked; end of stream also arrives as an error and ends the loop.
    y.append(b, n);
    if (ec || y.size() > (1 << 20)) break;
  }
  denetle(y);
  return 0;
}
