// Gerçek program (Xvfb altında pencere, başvuru sayfası kuyruğu alır) ve beş gerçek telefon
// (test/lan_kesinti.mjs): program akışın ortasında iki kez SIGKILL ile öldürülüp yeniden başlatılır.
// Telefona onaylanan her dokunuş veri dosyasında tam bir kez uygulanmış olmalı.
// TAVRO_KESINTI_KOPYA=KLASÖR: sınama geçmezse veri klasörü (veri dosyası, işlem güncesi, kayıt) oraya kopyalanır.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include <boost/json.hpp>

#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "surec.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

const std::string TAVRO = std::string(TAVRO_BIN_DIZINI) + "/tavro";

std::string oku(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? test::dosya_oku(p) : std::string();
}

// Kayıttaki "LAN sunucusu açık" satırları: program 8787'den ilk boş portu alır
std::vector<int> acilan_portlar(const fs::path& veri) {
  std::vector<int> o;
  std::string kayit = oku(veri / "log" / "tavro.log");
  std::regex r(R"(LAN sunucusu açık: \['http://[^']*:(\d+)')");
  for (auto it = std::sregex_iterator(kayit.begin(), kayit.end(), r); it != std::sregex_iterator(); ++it) o.push_back(std::stoi((*it)[1].str()));
  return o;
}

// İşlem güncesine (lan_kuyrugu.jsonl) `bastan` konumundan sonra verilen türde bir satır yazılana dek
// bekler: "a" masaüstü sayfası kayıtları aldı (henüz uygulayıp kaydetmemiş olabilir), "s" sayfa
// uyguladığını kaydetti (sunucunun sonuç satırı henüz eşitlenmemiş olabilir). Öldürme o ana düşer.
bool gunce_satiri(const fs::path& gunce, std::uintmax_t bastan, const std::string& tur, std::chrono::seconds sure) {
  const std::string aranan = "{\"o\":\"" + tur + "\"";
  for (auto son = std::chrono::steady_clock::now() + sure; std::chrono::steady_clock::now() < son;) {
    std::ifstream f(gunce, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(bastan));
    std::string m((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (m.find(aranan) != std::string::npos) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::uintmax_t boyut(const fs::path& p) {
  std::error_code ec;
  auto b = fs::file_size(p, ec);
  return ec ? 0 : b;
}

json::object diskteki_durum(const fs::path& veri) {
  auto v = ortak::json_oku(oku(veri / "tavro_veri.json"));
  if (!v || !v->is_object()) return {};
  auto* d = v->as_object().if_contains("tavro_state");
  auto s = d && d->is_string() ? ortak::json_oku(d->get_string()) : std::nullopt;
  return s && s->is_object() ? s->as_object() : json::object{};
}

TEST(GercekProgramTelefonlar, OldurulenMasaustuneRagmenOnaylananDokunuslarDiskteBirKez) {
  test::Xvfb x;
  test::GeciciKlasor k;
  const fs::path veri = k / test::yu("Şükrü'nün işleri") / "veri";
  struct Telefon { const char* id; const char* ad; const char* pin; const char* pid; const char* is; };
  const Telefon telefonlar[] = {{"u1", "Şükrü Işık", "1357", "pr1", "Flanş kesimi"},
                                {"u2", "Ayşe Çelik", "2468", "pr2", "Şaft tornalama"},
                                {"u3", "Gülşen Ağca", "9753", "pr3", "Göbek frezeleme"},
                                {"u4", "İsmail Öztürk", "8642", "pr4", "Dişli taşlama"},
                                {"u5", "Ümran Doğan", "1122", "pr5", "Çatal kaynağı"}};
  json::array kullanicilar, isler, tel;
  for (const auto& t : telefonlar) {
    kullanicilar.push_back(json::object{{"id", t.id}, {"name", t.ad}, {"role", "operator"}, {"pinHash", lan::pin_ozeti(t.pin)}});
    isler.push_back(json::object{{"ad", t.is}, {"adet", 100}, {"bitti", false}, {"pid", t.pid}});
    tel.push_back(json::object{{"ad", t.ad}, {"pin", t.pin}, {"pid", t.pid}});
  }
  test::dosya_yaz(veri / "tavro_veri.json",
                  ortak::json_metni(json::object{{"tavro_lan", "1"},
                                                 {"tavro_users", ortak::json_metni(kullanicilar)},
                                                 {"tavro_state", ortak::json_metni(json::object{{"isler", isler}, {"events", json::array{}}})}}));
  const std::map<std::string, std::string> ortam{{"DISPLAY", x.ekran()}, {"TAVRO_VERI", veri.string()}};

  std::optional<test::Surec> program;
  // program açılır, sayfası yüklenir, LAN sunucusu açılır: yeni portu kayıttan
  auto ac = [&]() -> int {
    auto once = acilan_portlar(veri).size();
    program.emplace(std::vector<std::string>{TAVRO}, ortam);
    std::vector<int> p;
    EXPECT_TRUE(test::bekle_ki([&] { return (p = acilan_portlar(veri)).size() > once; }, 60s)) << oku(veri / "log" / "tavro.log");
    return p.size() > once ? p.back() : 0;
  };
  int port = ac();
  ASSERT_GT(port, 0);

  test::Surec s({"node", std::string(TAVRO_KAYNAK_DIZINI) + "/test/lan_kesinti.mjs", std::to_string(port), ortak::json_metni(tel)}, {}, -1, true);
  int oldurulen = 0;
  bool tamam = false;
  // telefonların diske ulaşan dokunuşları: {"isler": {"pr1": {"uretim": …, "fire": …}, …}, "olaylar": {ad: sayı}}
  json::object beklenen;
  while (auto satir = s.satir(180s)) {
    program->cikti_oku();
    if (*satir == "OLDUR") {
      // ilk öldürme sayfa kayıtları alınca, ikincisi sayfa uyguladıklarını kaydedince
      const fs::path gunce = veri / lan::KUYRUK_DOSYASI;
      EXPECT_TRUE(gunce_satiri(gunce, boyut(gunce), oldurulen == 0 ? "a" : "s", 30s)) << oldurulen;
      program->sinyal(SIGKILL);
      ASSERT_EQ(program->bekle(30s), 128 + SIGKILL);
      ++oldurulen;
      port = ac();
      ASSERT_GT(port, 0);
      s.girdi(std::to_string(port));
    } else if (*satir == "DISK") {
      s.girdi(ortak::json_metni(diskteki_durum(veri)));
    } else if (satir->starts_with("beklenen ")) {
      beklenen = ortak::json_oku(satir->substr(9)).value_or(json::object{}).as_object();
    } else if (*satir == "tamam") {
      tamam = true;
      break;
    }
  }
  EXPECT_EQ(s.bekle(60s), 0) << s.cikti();
  if (auto g = std::getenv("TAVRO_KESINTI_KOPYA"); g && !tamam) fs::copy(veri, g, fs::copy_options::recursive);
  ASSERT_TRUE(tamam) << s.cikti();
  std::printf("%s", s.cikti().c_str());
  EXPECT_EQ(oldurulen, 2);

  // pencere kapanır (sistemin isteği): kapanış kaydı yine tek kez uygular
  program->sinyal(SIGTERM);
  EXPECT_EQ(program->bekle(60s), 0);
  auto d = diskteki_durum(veri);
  std::map<std::string, int> olay;
  for (const auto& e : d["events"].as_array()) olay[std::string(e.at("kullanici").as_string())]++;
  std::set<std::string> kimlik;
  for (const auto& e : d["lanIslenen"].as_array()) {
    EXPECT_EQ(e.at("sonuc"), "ok") << e;
    EXPECT_TRUE(kimlik.insert(std::string(e.at("id").as_string())).second) << "iki kez: " << e;
  }
  // kapanış kaydı telefonların gördüğünü değiştirmedi: her olayın kimliği var, sayılar aynı
  EXPECT_EQ(kimlik.size(), d["events"].as_array().size());
  ASSERT_TRUE(beklenen.contains("isler") && beklenen.contains("olaylar")) << s.cikti();
  for (const auto& t : telefonlar) {
    EXPECT_EQ(olay[t.ad], beklenen.at("olaylar").at(t.ad).to_number<int>()) << t.ad;
    auto& is = *std::find_if(d["isler"].as_array().begin(), d["isler"].as_array().end(), [&](const json::value& v) { return v.at("pid") == t.pid; });
    auto& b = beklenen.at("isler").at(t.pid);
    EXPECT_EQ(is.as_object().contains("uretilen") ? is.at("uretilen") : json::value(0), b.at("uretim")) << t.pid;
    EXPECT_EQ(is.as_object().contains("fire") ? is.at("fire") : json::value(0), b.at("fire")) << t.pid;
  }
}

}  // namespace
