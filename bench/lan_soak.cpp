// LAN dayanıklılık koşusu: 200 cihaz (her biri kendi geri döngü adresinden) saniyede bir durumu
// yoklar ve işlem gönderir; masaüstü kuyruğu alır ve durumu iter. Başarısız istek olmamalı, kabul
// edilen her işlem kuyruktan tam bir kez çıkmalı, sunucunun belleği düz kalmalı. Sunucu kendi
// sürecinde çalışır ("--sunucu"): ölçülen bellek yalnız onundur.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../lan/test/lan_yardimci.hpp"
#include "../test/surec.hpp"
#include "../test/yardimci.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"

namespace json = boost::json;
using Saat = std::chrono::steady_clock;

namespace {
// Reads the resident set size in kB from the Linux proc file; stol skips the padding after
// "VmRSS:" and stops at the unit. Without such a line the result is 0, which main's final test
// takes as "no measurement".
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string s;
  while (std::getline(f, s))
    if (s.rfind("VmRSS:", 0) == 0) return std::stol(s.substr(6));
  return 0;
}
}  // namespace

// Sunucu süreci: standart girdiden "kuyruk", "durum METİN", "rss", "son"
int sunucu(const std::string& klasor) {
  // cihaz başına bir kullanıcı (bir kullanıcının en yeni 16 oturumu geçerlidir)
  json::array kul;
  for (int i = 0; i < 200; ++i)
    kul.push_back(json::object{{"id", "u" + std::to_string(i)}, {"name", "Operatör " + std::to_string(i)}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1")}});
  // kabul edilen işlemler programdaki gibi diskteki kuyrukta (arayüz klasörünün yanında)
  lan::LanSunucu s(klasor, std::string(R"({"isler": [], "events": []})"), ortak::json_metni(kul),
                   std::filesystem::path(klasor).parent_path() / lan::KUYRUK_DOSYASI);
  // The parent blocks on this line to learn the port, and stdout is a pipe here, so without the
  // flush the text could stay in the buffer and both sides would wait.
  std::printf("port %d\n", s.baslat(0, "127.0.0.1"));
  std::fflush(stdout);
  for (std::string k; std::getline(std::cin, k);) {
    if (k == "kuyruk") {
      // masaüstü gibi: alınanlar uygulanmış olarak yayımlanır (sonucu görülen kayıt bellekte tutulmaz)
      json::array a, islenen;
      // Two identifiers are in play: args[0] is the device's own label, such as "c7-3", which goes
      // back to the parent for counting, while "kimlik" names the queue record whose result is
      // reported.
      for (auto& r : s.kuyruk_al()) {
        a.push_back(r.at("args").as_array()[0]);
        islenen.push_back(json::object{{"id", r.at("kimlik")}, {"sonuc", "ok"}});
      }
      s.sonuclari_isle(islenen);
      std::printf("%s\n", ortak::json_metni(a).c_str());
    } else if (k.rfind("durum ", 0) == 0) {
      s.durum_guncelle(k.substr(6), std::nullopt);
      std::printf("tamam\n");
    } else if (k == "rss") {
      std::printf("%ld\n", rss_kb());
    } else if (k == "son") {
      break;
    }
    std::fflush(stdout);
  }
  s.durdur();
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--sunucu") return sunucu(argv[2]);
  int sure = argc > 1 ? std::atoi(argv[1]) : 120;
  constexpr int CIHAZ = 200, IS = 8;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<head>");
  // Starts this same binary again in the server role, so its memory excludes the 200 simulated
  // clients.
  test::Surec srv({"/proc/self/exe", "--sunucu", (k / "arayuz").string()}, {}, -1, true);
  auto satir = srv.satir();
  if (!satir || satir->rfind("port ", 0) != 0) return 1;
  auto port = static_cast<unsigned short>(std::stoi(satir->substr(5)));
  std::mutex srv_m;
  // Sends one command and reads one reply line under the same lock, so replies stay paired with
  // commands. "son" prints nothing and is therefore sent directly with girdi.
  auto komut = [&](const std::string& c) {
    std::lock_guard<std::mutex> g(srv_m);
    srv.girdi(c);
    return srv.satir().value_or("");
  };
  auto adres = [](int c) { return "127.0.1." + std::to_string(1 + c); };

  std::vector<std::string> jetonlar(CIHAZ), etiketler(CIHAZ);
  for (int i = 0; i < CIHAZ; ++i)
    jetonlar[i] = std::string(json::parse(test::istek(port, "POST", "/api/giris", R"({"id": "u)" + std::to_string(i) + R"(", "pin": "1"})", {}, adres(i)).govde).at("token").as_string());

  std::atomic<bool> dur{false};
  std::atomic<long> istekler{0}, basarisiz{0};
  std::mutex m;
  std::set<std::string> kabul_edilen;
  std::vector<std::string> alinan;
  auto bas = Saat::now();

  std::vector<std::thread> cihazlar;
  for (int t = 0; t < IS; ++t)
    cihazlar.emplace_back([&, t] {
      long tur = 0;
      while (!dur) {
        auto tur_basi = Saat::now();
        // Thread t takes every eighth device: t = 3 serves 3, 11, ..., 195, 25 in all. No two
        // threads touch the same element of jetonlar or etiketler, so these need no lock.
        for (int c = t; c < CIHAZ; c += IS) {
          std::vector<std::string> b = {"Authorization: Bearer " + jetonlar[c]};
          if (!etiketler[c].empty()) b.push_back("If-None-Match: " + etiketler[c]);
          auto y = test::istek(port, "GET", "/api/durum", "", b, adres(c));
          ++istekler;
          // A 200 brings a new state and its tag for the next poll; a 304 keeps the old tag and
          // also counts as success.
          if (y.kod == 200) etiketler[c] = y.baslik("ETag");
          else if (y.kod != 304) ++basarisiz;
          // Each device posts every fifth round, staggered by its number, so 40 of the 200 post
          // per round. Device 7 first posts in round 3 as "c7-3"; the growing round number keeps
          // labels unique.
          if ((tur + c) % 5 == 0) {
            std::string kimlik = "c" + std::to_string(c) + "-" + std::to_string(tur);
            auto p = test::istek(port, "POST", "/api/islem", R"({"ad": "action", "args": [")" + kimlik + R"(", "produce", 1]})",
                                 {"Authorization: Bearer " + jetonlar[c]}, adres(c));
            ++istekler;
            if (p.kod == 200) {
              std::lock_guard<std::mutex> g(m);
              kabul_edilen.insert(kimlik);
            } else {
              ++basarisiz;
            }
          }
        }
        ++tur;
        // Waits from the start of the round, so request time does not stretch the one-second
        // period; a round that overran continues at once.
        std::this_thread::sleep_until(tur_basi + std::chrono::seconds(1));
      }
    });

  // Masaüstü: kuyruğu alır, durumu iter
  auto kuyruk = [&] {
    std::string y = komut("kuyruk");
    auto v = json::parse(y);
    if (!v.is_array()) std::fprintf(stderr, "beklenmeyen yanıt: %s\n", y.c_str());
    for (auto& a : v.as_array()) {
      std::lock_guard<std::mutex> g(m);
      alinan.emplace_back(a.as_string());
    }
  };
  std::vector<long> bellek;
  int surum = 0;
  while (Saat::now() - bas < std::chrono::seconds(sure)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kuyruk();
    // Every second pass pushes a changed state. The "tamam" reply is ignored but must still be
    // read, or the next command would receive it.
    if (++surum % 2 == 0) komut(R"(durum {"isler": [], "events": [)" + std::to_string(surum) + "]}");
    if (surum % 10 == 0) bellek.push_back(std::stol(komut("rss")));
  }
  dur = true;
  for (auto& t : cihazlar) t.join();
  // Only after the join can no more operations arrive; this last drain collects those accepted
  // since the previous one, which would otherwise count as lost.
  kuyruk();
  srv.girdi("son");
  srv.bekle();
  std::map<std::string, int> sayim;
  for (auto& a : alinan) ++sayim[a];
  long iki_kez = 0, kayip = 0, fazladan = 0;
  // Counts labels, not deliveries: one received three times adds 1 to iki_kez. fazladan covers
  // labels that were delivered although the device never saw a 200.
  for (auto& [a, n] : sayim) {
    if (n > 1) ++iki_kez;
    if (!kabul_edilen.count(a)) ++fazladan;
  }
  for (auto& a : kabul_edilen)
    if (!sayim.count(a)) ++kayip;
  // Prefers the second sample, taken at pass 20, as the baseline, leaving out the first ten passes
  // of warm-up. A run too short for any sample yields 0.
  long ilk = bellek.size() > 1 ? bellek[1] : bellek.empty() ? 0 : bellek[0];
  long son = bellek.empty() ? 0 : bellek.back();
  std::printf("sure=%ds cihaz=%d istek=%ld basarisiz=%ld islem_kabul=%zu alinan=%zu iki_kez=%ld kayip=%ld fazladan=%ld bellek_kb: %ld -> %ld\n",
              sure, CIHAZ, istekler.load(), basarisiz.load(), kabul_edilen.size(), alinan.size(), iki_kez, kayip, fazladan, ilk, son);
  // Memory may grow by 10% plus 4096 kB: from 50000 the end value must stay below 59096. A
  // baseline of 0 skips this check.
  bool ok = basarisiz == 0 && iki_kez == 0 && kayip == 0 && fazladan == 0 && (ilk == 0 || son < ilk * 11 / 10 + 4096);
  std::printf("lan-soak: %s failed=%ld actions=%zu duplicates=%ld lost=%ld rss_start_kb=%ld rss_end_kb=%ld\n", ok ? "OK" : "HATA",
              basarisiz.load(), kabul_edilen.size(), iki_kez, kayip, ilk, son);
  return ok ? 0 : 1;
}
