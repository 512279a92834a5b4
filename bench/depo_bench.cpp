// Veri dosyası ölçümü: ~23 MB dosyada yaz() ve yukle(), aynı koşudaki tabanlarıyla, sıra sıra
// turlarda (proje, taban, proje, taban …); oran her turun oranlarının ortancası. 200 MB'lık
// durumda günlük kopyalı yazım ve yükleme, her biri kendi sürecinde, en yüksek bellekle.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "depo/depo.hpp"
#include "ortak/json.hpp"

namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

namespace {

// Sayfanın durumuna benzeyen JSON metni (kayıt dizileri, Türkçe metinler)
std::string durum_metni(std::size_t hedef, unsigned tohum) {
  // The fixed seed makes the text repeatable: the same hedef and tohum give the same bytes in each
  // run, and another tohum gives other content of similar length.
  std::mt19937 r(tohum);
  const char* sozler[] = {"kesim", "büküm", "kaynak", "boya", "montaj", "çelik", "ölçüm", "ğ-kanal", "şaft", "ıslak"};
  std::string o = "{\"events\": [";
  o.reserve(hedef + 4096);
  // The size is tested before a record is added, so the text passes hedef by at most about one
  // record plus the closing "]}". The 4096 spare bytes reserved above cover that overshoot without
  // a reallocation.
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

// 200 MB'lık dosya verecek durum metninin boyu (kaçışlarla büyür)
constexpr std::size_t BUYUK_DURUM = 176'000'000;

double ms(Saat::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Ozet {
  double orta, en_az, en_cok;
};

// Works on its own copy, so the caller's vector keeps the order of the rounds. For 15 values the
// middle is index 7; for an even count such as 4 it is index 2, the upper of the two middle
// values. The vector must not be empty.
Ozet ozet(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The floor for a save is a durable replacement of a file: write a temporary file, fsync it,
// rename it over the target, then fsync the folder. A reader sees the old file or the whole new
// one. The name in ad keeps the two floor files of the large case apart.
void taban_kayit(const fs::path& klasor, std::string_view bayt, const char* ad = "taban") {
  fs::path t = klasor / (std::string(ad) + ".tmp"), h = klasor / (std::string(ad) + ".json");
  int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const char* p = bayt.data();
  std::size_t n = bayt.size();
  // write() may take fewer bytes than it was given, so the loop moves on by what was really
  // written until nothing is left.
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) std::abort();
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(t.c_str(), h.c_str());
  // The rename changes the folder, not the file, so the folder needs an fsync of its own before
  // the new name is sure to survive a power cut.
  int dfd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dfd);
  ::close(dfd);
}

// Dosyanın bellekteki kopyası (yükleme gibi sıradan ayırıcıdan)
std::string taban_okuma(const fs::path& yol) {
  int fd = ::open(yol.c_str(), O_RDONLY);
  std::string b(static_cast<std::size_t>(fs::file_size(yol)), '\0');
  // read() may also return less than asked, so a counts the bytes received so far and serves as
  // the offset of the next read.
  std::size_t a = 0;
  while (a < b.size()) {
    ssize_t n = ::read(fd, b.data() + a, b.size() - a);
    if (n <= 0) break;
    a += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return b;
}

// Sürecin en yüksek yerleşik belleği (kB)
long en_yuksek_kb() {
  // VmHWM is the kernel's record of the highest resident size. The number starts after the six
  // characters of "VmHWM:"; atol skips the blanks before it and stops at the unit. The result is
  // -1 when the line is not found.
  std::ifstream f("/proc/self/status");
  for (std::string s; std::getline(f, s);)
    if (s.starts_with("VmHWM:")) return std::atol(s.c_str() + 6);
  return -1;
}

// Alt süreç: tek işlem, "sure_ms bellek_kb" yazar. kip: kopya (küçük günceleme, günün ilk
// yazımı), durum (200 MB'lık yeni durumla, günün ilk yazımı), yukle
int alt_surec(const char* kip, const char* klasor) {
  ::setenv("TAVRO_VERI", klasor, 1);
  // "kopya" saves this one small key. "durum" replaces it with the big text, built here so that
  // generating it stays out of the measured time.
  boost::json::object parti{{"tema", "koyu"}};
  if (std::strcmp(kip, "durum") == 0) {
    parti = {{"tavro_state", durum_metni(BUYUK_DURUM, 9)}};
  }
  // Called before the clock starts, so the work of finding the data folder for the first time is
  // not charged to the save or load.
  depo::veri_dizini();
  // Writing 5 to clear_refs resets VmHWM to the present resident size. In "durum" the new state
  // text is already in memory by then, so it counts towards the reported peak.
  std::ofstream("/proc/self/clear_refs") << "5";  // en yüksek bellek şimdiki değerden başlar
  auto t0 = Saat::now();
  std::size_t n = 0;
  // The loaded map is a temporary that dies at the end of this statement, so the time covers both
  // building it and releasing it.
  if (std::strcmp(kip, "yukle") == 0) n = depo::yukle().size();
  else depo::yaz(parti);
  double sure = ms(Saat::now() - t0);
  // The parent parses the first two fields, the time and the peak. The third, the number of keys,
  // is there for someone running the mode by hand and stays 0 for saves.
  std::printf("%.2f %ld %zu\n", sure, en_yuksek_kb(), n);
  return 0;
}

struct AltSonuc {
  double ms;
  double mb;
};

// Runs one operation in a new copy of this program and reads its result through a pipe. The exec
// gives the child a fresh address space, so the big strings held by the parent do not enter the
// child's peak.
AltSonuc calistir(const char* kip, const fs::path& klasor) {
  int boru[2];
  if (::pipe(boru) != 0) std::abort();
  pid_t p = ::fork();
  if (p == 0) {
    ::dup2(boru[1], 1);
    ::close(boru[0]);
    ::close(boru[1]);
    ::execl("/proc/self/exe", "depo_bench", "--alt", kip, klasor.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(boru[1]);
  // The buffer starts zeroed and the loop leaves its last byte alone, so sscanf finds a terminated
  // string. Reading ends when the child exits, which works because the parent has closed its own
  // copy of the write end.
  char b[256] = {};
  std::size_t a = 0;
  for (ssize_t n; a + 1 < sizeof b && (n = ::read(boru[0], b + a, sizeof b - 1 - a)) > 0;) a += static_cast<std::size_t>(n);
  ::close(boru[0]);
  int durum = 0;
  ::waitpid(p, &durum, 0);
  double sure = 0;
  long kb = 0;
  // A child ended by a signal, a non-zero exit (127 when exec failed) or output without two
  // numbers stops the whole benchmark, so no false figure reaches the medians.
  if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0 || std::sscanf(b, "%lf %ld", &sure, &kb) != 2) {
    std::fprintf(stderr, "alt süreç başarısız: %s\n", kip);
    std::exit(1);
  }
  return {sure, static_cast<double>(kb) / 1024.0};
}

// Without the copy folder, the next save is the first of the day again and has to make the copy.
// The error code overload keeps a failed removal from throwing.
void gunun_kopyasini_sil(const fs::path& klasor) {
  std::error_code ec;
  fs::remove_all(klasor / "yedekler", ec);
}

}  // namespace

int main(int argc, char** argv) {
  // Matches the argument list built in calistir(): program name, "--alt", kip and folder make argc
  // 4. It is tested first, since "--alt" would otherwise be read as a number of rounds.
  if (argc == 4 && std::strcmp(argv[1], "--alt") == 0) return alt_surec(argv[2], argv[3]);
  int tekrar = argc > 1 ? std::atoi(argv[1]) : 15;
  int buyuk_tekrar = argc > 2 ? std::atoi(argv[2]) : 3;
  // mkdtemp() writes the chosen name over the six X characters, so it needs a writable string, not
  // a literal or a temporary.
  std::string kalip = (fs::temp_directory_path() / "tavro-bench-XXXXXX").string();
  fs::path klasor = ::mkdtemp(kalip.data());
  ::setenv("TAVRO_VERI", klasor.c_str(), 1);

  double save_ratio = 0, load_ratio = 0;
  {
    std::string durumlar[2] = {durum_metni(19'000'000, 1), durum_metni(19'000'000, 2)};
    // boyları eşitle
    std::size_t boy = std::min(durumlar[0].size(), durumlar[1].size());
    // Both texts end up exactly boy bytes long, so rounds differ in content but not in size. With
    // lengths 19,000,050 and 19,000,090, both are cut to 19,000,048 and the two closing characters
    // are put back.
    for (auto& d : durumlar) d.resize(boy - 2), d += "]}";
    boost::json::object ilk{{"tavro_state", durumlar[0]},
                            {"tavro_users", R"([{"id": "u1", "name": "Ayşe", "role": "operator", "pinHash": "ab"}])"},
                            {"tavro_lan", "1"},
                            {"tema", "koyu"}};
    depo::yaz(ilk);
    depo::yaz({{"tema", "açık"}});  // günün kopyası artık var
    const fs::path ana = depo::veri_dosyasi();

    std::vector<double> kayit, kayit_taban, yukleme, yukleme_taban, kayit_oran, yukleme_oran;
    // Partiler ölçümden önce kurulur (sayfanın köprüsünde de yaz() çağrılmadan önce vardır)
    boost::json::object partiler[2] = {{{"tavro_state", durumlar[0]}}, {{"tavro_state", durumlar[1]}}};
    for (int i = 0; i < tekrar; ++i) {
      auto t0 = Saat::now();
      // Round 0 writes partiler[1], round 1 writes partiler[0], and so on. The first save above
      // stored durumlar[0], so a round never saves the state that is already in the file.
      depo::yaz(partiler[(i + 1) % 2]);
      auto t1 = Saat::now();
      std::string bayt = taban_okuma(ana);
      auto t2 = Saat::now();
      // The floor writes the very bytes that yaz() has just produced, so both sides of the ratio
      // put the same amount on disk.
      taban_kayit(klasor, bayt);
      auto t3 = Saat::now();
      std::size_t anahtarlar = depo::yukle().size();
      // yüklenen harita tabandan önce bırakılır: ikisi de ayırıcıyı aynı durumda bulur
      auto t4 = Saat::now();
      auto b = taban_okuma(ana);
      auto t5 = Saat::now();
      // The four keys are those of ilk. The rounds send just "tavro_state", so a count of 4 also
      // shows that a partial save left the other three in place.
      if (anahtarlar != 4 || b.size() != bayt.size()) return 1;
      kayit.push_back(ms(t1 - t0));
      kayit_taban.push_back(ms(t3 - t2));
      yukleme.push_back(ms(t4 - t3));
      yukleme_taban.push_back(ms(t5 - t4));
      // The ratio is taken inside one round, where both values met the same disk and machine load.
      // The median of these ratios can differ from the ratio of the two medians printed beside it.
      kayit_oran.push_back(kayit.back() / kayit_taban.back());
      yukleme_oran.push_back(yukleme.back() / yukleme_taban.back());
    }
    auto k = ozet(kayit), kt = ozet(kayit_taban), y = ozet(yukleme), yt = ozet(yukleme_taban);
    auto ko = ozet(kayit_oran), yo = ozet(yukleme_oran);
    std::printf("dosya=%.1fMB tekrar=%d\n", static_cast<double>(fs::file_size(ana)) / 1e6, tekrar);
    std::printf("yaz medyan=%.2fms taban=%.2fms oran=%.2f (%.2f–%.2f) | yukle medyan=%.2fms taban=%.2fms oran=%.2f (%.2f–%.2f)\n",
                k.orta, kt.orta, ko.orta, ko.en_az, ko.en_cok, y.orta, yt.orta, yo.orta, yo.en_az, yo.en_cok);
    std::printf("depo: save_ratio=%.2f load_ratio=%.2f save_ms=%.2f save_floor_ms=%.2f load_ms=%.2f load_floor_ms=%.2f\n",
                ko.orta, yo.orta, k.orta, kt.orta, y.orta, yt.orta);
    save_ratio = ko.orta;
    load_ratio = yo.orta;
    // The folder is emptied but keeps its path, because TAVRO_VERI still points at it for the
    // large case.
    fs::remove_all(klasor);
    fs::create_directory(klasor);
  }

  // A second argument of 0 or less skips the large case. The line with the save and load ratios
  // has already been printed by then.
  if (buyuk_tekrar <= 0) {
    fs::remove_all(klasor);
    return 0;
  }
  // 200 MB'lık durum: her ölçüm temiz bir süreçte (en yüksek bellek yalnız o işlemin)
  double buyuk_mb = 0;
  // Despite their names, bk_mb, bd_mb and by_mb hold peak memory divided by the size of the data
  // file. A value of 1.20 for a 200 MB file means a peak of 240 MB.
  std::vector<double> bk_mb, bd_mb, by_mb, bk_oran, by_oran, bk_ms, by_ms, bkt_ms, bkt1_ms, byt_ms;
  {
    // The inner block lets go of the big state object before the children run, as the rounds below
    // need just the file.
    boost::json::object ilk{{"tavro_state", durum_metni(BUYUK_DURUM, 3)},
                            {"tavro_users", R"([{"id": "u1", "name": "Ayşe", "role": "operator", "pinHash": "ab"}])"},
                            {"tema", "koyu"}};
    depo::yaz(ilk);
  }
  const fs::path ana = depo::veri_dosyasi();
  buyuk_mb = static_cast<double>(fs::file_size(ana)) / (1024.0 * 1024.0);
  for (int i = 0; i < buyuk_tekrar; ++i) {
    // The removal makes this round's small save the first of the day. Without it, rounds after the
    // first would find a copy in place and measure a plain save.
    gunun_kopyasini_sil(klasor);
    auto k = calistir("kopya", klasor);
    std::string bayt = taban_okuma(ana);
    // kopyalı yazımın tabanı iki yazım: günün kopyası ve ana dosya (her biri eşitlenmiş)
    auto t0 = Saat::now();
    taban_kayit(klasor, bayt, "taban-kopya");
    auto t1 = Saat::now();
    taban_kayit(klasor, bayt);
    // kt runs from t0 and covers both floor writes, kt1 runs from t1 and covers the second alone.
    // If one write takes 400 ms, kt is about 800 and kt1 about 400.
    double kt = ms(Saat::now() - t0), kt1 = ms(Saat::now() - t1);
    bayt = {};
    auto y = calistir("yukle", klasor);
    t0 = Saat::now();
    bayt = taban_okuma(ana);
    double yt = ms(Saat::now() - t0);
    bayt = {};
    // The "kopya" run has made the day's copy again, so it is removed once more to let "durum" be
    // measured with its copy too.
    gunun_kopyasini_sil(klasor);
    auto d = calistir("durum", klasor);
    bk_mb.push_back(k.mb / buyuk_mb);
    bd_mb.push_back(d.mb / buyuk_mb);
    by_mb.push_back(y.mb / buyuk_mb);
    bk_ms.push_back(k.ms);
    by_ms.push_back(y.ms);
    bkt_ms.push_back(kt);
    bkt1_ms.push_back(kt1);
    byt_ms.push_back(yt);
    bk_oran.push_back(k.ms / kt);
    by_oran.push_back(y.ms / yt);
  }
  auto bk = ozet(bk_mb), bd = ozet(bd_mb), by = ozet(by_mb);
  std::printf("buyuk dosya=%.0fMB tekrar=%d | kopyali yaz bellek=%.2fx (%.2f–%.2f) %.0fms (iki yazımlık taban %.0fms, oran %.2f;"
              " tek yazım %.0fms) | yeni durumla yaz bellek=%.2fx | yukle bellek=%.2fx (%.2f–%.2f) %.0fms (taban %.0fms, oran %.2f)\n",
              buyuk_mb, buyuk_tekrar, bk.orta, bk.en_az, bk.en_cok, ozet(bk_ms).orta, ozet(bkt_ms).orta, ozet(bk_oran).orta,
              ozet(bkt1_ms).orta, bd.orta, by.orta, by.en_az, by.en_cok, ozet(by_ms).orta, ozet(byt_ms).orta, ozet(by_oran).orta);
  fs::remove_all(klasor);
  // son satır: ana oranlar ve 200 MB'lık bellek oranları (yukarıdaki satırlar ayrıntı)
  std::printf("depo: save_ratio=%.2f load_ratio=%.2f big_save_rss_ratio=%.2f big_load_rss_ratio=%.2f\n", save_ratio, load_ratio, bk.orta, by.orta);
  return 0;
}
