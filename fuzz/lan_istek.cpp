// Bulanık deneme: ham baytlar tek bir LAN isteği olarak işleyiciye verilir.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "http.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"

namespace {

struct Ortam {
  std::filesystem::path kok;
  std::unique_ptr<lan::LanSunucu> sunucu;
  std::unique_ptr<lan::Isleyici> isleyici;
  Ortam() {
    kok = std::filesystem::temp_directory_path() / "tavro-bulanik";
    std::filesystem::create_directories(kok / "assets");
    std::ofstream(kok / "index.html") << "<html><head></head><body>x</body></html>";
    std::ofstream(kok / "assets" / "a.js") << "1";
    boost::json::array k = {boost::json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
    sunucu = std::make_unique<lan::LanSunucu>(kok, std::string(R"({"events": [1, 2, 3], "_rng": 1})"), ortak::json_metni(k));
    isleyici = std::make_unique<lan::Isleyici>(*sunucu, std::filesystem::canonical(kok));
    auto g = sunucu->giris("127.0.0.1", "u1", "1");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static Ortam o;
  try {
    lan::ham_istek_isle(*o.isleyici, std::string_view(reinterpret_cast<const char*>(veri), boyut), "127.0.0.1");
  } catch (const std::exception&) {
    // isteğin hatası bağlantıyı kapatır; çökme sayılmaz
  }
  o.sunucu->kuyruk_al();
  return 0;
}
