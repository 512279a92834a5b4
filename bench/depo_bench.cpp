// Veri dosyası ölçümü: ~20 MB dosyada yaz() ve yukle(), aynı koşudaki tabanlarıyla.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "depo/depo.hpp"
#include "ortak/json.hpp"

namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

namespace {

// Sayfanın durumuna benzeyen JSON metni (kayıt dizileri, Türkçe metinler)
std::string durum_metni(std::size_t hedef, unsigned tohum) {
  std::mt19937 r(tohum);
  const char* sozler[] = {"kesim", "büküm", "kaynak", "boya", "montaj", "çelik", "ölçüm", "ğ-kanal", "şaft", "ıslak"};
  std::string o = "{\"events\": [";
  for (std::size_t i = 0; o.size() < hedef; ++i) {
    boost::json::object e{{"id", "e" + std::to_string(i)},
                          {"t", 1714740000 + static_cast<int>(i)},
                          {"is", std::string(sozler[r() % 10]) + " " + std::to_string(r() % 1000)},
                          {"not", std::string(sozler[r() % 10]) + " \"" + sozler[r() % 10] + "\" adım"},
                          {"miktar", static_cast<int>(r() % 50)}};
    if (i) o += ", ";
    o += ortak::json_metni(e);
  }
  return o + "]}";
}

double ms(Saat::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void taban_kayit(const fs::path& klasor, const std::string& bayt) {
  fs::path t = klasor / "taban.tmp", h = klasor / "taban.json";
  int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const char* p = bayt.data();
  std::size_t n = bayt.size();
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) std::abort();
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(t.c_str(), h.c_str());
  int dfd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dfd);
  ::close(dfd);
}

std::string taban_okuma(const fs::path& yol) {
  int fd = ::open(yol.c_str(), O_RDONLY);
  std::string b(static_cast<std::size_t>(fs::file_size(yol)), '\0');
  std::size_t a = 0;
  while (a < b.size()) {
    ssize_t n = ::read(fd, b.data() + a, b.size() - a);
    if (n <= 0) break;
    a += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  int tekrar = argc > 1 ? std::atoi(argv[1]) : 15;
  std::string kalip = (fs::temp_directory_path() / "tavro-bench-XXXXXX").string();
  fs::path klasor = ::mkdtemp(kalip.data());
  ::setenv("TAVRO_VERI", klasor.c_str(), 1);

  std::string durumlar[2] = {durum_metni(19'000'000, 1), durum_metni(19'000'000, 2)};
  // boyları eşitle
  std::size_t boy = std::min(durumlar[0].size(), durumlar[1].size());
  for (auto& d : durumlar) d.resize(boy - 2), d += "]}";
  boost::json::object ilk{{"tavro_state", durumlar[0]},
                          {"tavro_users", R"([{"id": "u1", "name": "Ayşe", "role": "operator", "pinHash": "ab"}])"},
                          {"tavro_lan", "1"},
                          {"tema", "koyu"}};
  depo::yaz(ilk);
  depo::yaz({{"tema", "açık"}});  // günün kopyası artık var
  const fs::path ana = depo::_dosya();

  std::vector<double> kayit, kayit_taban, yukleme, yukleme_taban;
  for (int i = 0; i < tekrar; ++i) {
    auto t0 = Saat::now();
    depo::yaz({{"tavro_state", durumlar[(i + 1) % 2]}});
    auto t1 = Saat::now();
    std::string bayt = taban_okuma(ana);
    auto t2 = Saat::now();
    taban_kayit(klasor, bayt);
    auto t3 = Saat::now();
    auto h = depo::yukle();
    auto t4 = Saat::now();
    auto b = taban_okuma(ana);
    auto t5 = Saat::now();
    if (h.size() != 4 || b.size() != bayt.size()) return 1;
    kayit.push_back(ms(t1 - t0));
    kayit_taban.push_back(ms(t3 - t2));
    yukleme.push_back(ms(t4 - t3));
    yukleme_taban.push_back(ms(t5 - t4));
  }
  double k = medyan(kayit), kt = medyan(kayit_taban), y = medyan(yukleme), yt = medyan(yukleme_taban);
  std::printf("dosya=%.1fMB tekrar=%d\n", static_cast<double>(fs::file_size(ana)) / 1e6, tekrar);
  std::printf("yaz medyan=%.2fms taban=%.2fms | yukle medyan=%.2fms taban=%.2fms\n", k, kt, y, yt);
  std::printf("depo: save_ratio=%.2f load_ratio=%.2f save_ms=%.2f save_floor_ms=%.2f load_ms=%.2f load_floor_ms=%.2f\n",
              k / kt, y / yt, k, kt, y, yt);
  fs::remove_all(klasor);
  return 0;
}
