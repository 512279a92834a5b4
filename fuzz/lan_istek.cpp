// Bulanık deneme: ham baytlar tek bir LAN isteği olarak işleyiciye verilir.
// Girdinin ilk baytı istemci adresini, kuyruğun boşaltılmasını ve girdinin geri kalanının
// masaüstünden itilen durum olarak da verilmesini, ikincisi saatin kaç saniye
// ilerleyeceğini seçer; istekteki her "@J@" geçerli bir oturum jetonuyla değiştirilir. Böylece
// korunan yollar da denenir, kilitler dolup boşalır ve deneme kendini kilitlemez.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "http/sunucu.hpp"
#include "isleyici.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "ortak/saat.hpp"

namespace {

std::atomic<std::int64_t> saniye{1800000000};

struct Ortam {
  std::filesystem::path kok;
  std::unique_ptr<lan::LanSunucu> sunucu;
  std::unique_ptr<lan::IstekIsleyici> isleyici;
  std::string jeton;
  Ortam() {
    ortak::saat_ayarla([] { return ortak::Zaman(std::chrono::seconds(saniye.load())); });
    kok = std::filesystem::temp_directory_path() / "tavro-bulanik";
    std::filesystem::create_directories(kok / "assets");
    std::ofstream(kok / "index.html") << "<html><head></head><body>x</body></html>";
    std::ofstream(kok / "assets" / "a.js") << "1";
    boost::json::array k = {boost::json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}},
                            boost::json::object{{"id", "u2"}, {"name", "B"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("22")}}};
    sunucu = std::make_unique<lan::LanSunucu>(kok, std::string(R"({"events": [1, 2, 3], "daily": [1, 2, 3], "_rng": 1})"),
                                              ortak::json_metni(k));
    isleyici = std::make_unique<lan::IstekIsleyici>(*sunucu, std::filesystem::canonical(kok));
  }
  // Denemelerin kullanmadığı bir adresten giriş; kimlik kilitliyse saat ilerletilir
  void jeton_tazele() {
    if (!jeton.empty() && sunucu->oturum(jeton)) return;
    for (int i = 0; i < 3; ++i) {
      auto g = sunucu->giris("10.255.0.1", "u2", "22");
      if (g.is_object() && g.as_object().contains("token")) {
        jeton = std::string(g.at("token").as_string());
        return;
      }
      saniye += 301;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static Ortam o;
  if (boyut < 2) return 0;
  std::string ip = "10.0.0." + std::to_string(veri[0] & 0x0f);
  if (veri[0] & 0x80) o.sunucu->kuyruk_al();
  saniye += veri[1];
  o.jeton_tazele();
  std::string istek(reinterpret_cast<const char*>(veri + 2), boyut - 2);
  for (std::size_t i; (i = istek.find("@J@")) != std::string::npos;) istek.replace(i, 3, o.jeton);
  if (veri[0] & 0x40) o.sunucu->durum_guncelle(istek, std::nullopt);
  try {
    http::ham_istek_isle(*o.isleyici, istek, ip);
  } catch (const std::exception&) {
    // isteğin hatası bağlantıyı kapatır; çökme sayılmaz
  }
  return 0;
}
