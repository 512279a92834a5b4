// 100 MB bulut yedeği gidiş-dönüşü sahte hizmet üzerinden (gerçek TLS). Hizmet ayrı süreçte
// çalışır; böylece en yüksek bellek yalnız istemciyi gösterir.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "../test/sahte_hesap.hpp"
#include "bulut/bulut.hpp"
#include "hesap/hesap.hpp"
#include "ortak/json.hpp"

namespace {

// Sahte hizmet ayrı süreçte (en yüksek bellek yalnız istemcinin kalır); adresi ve süreci
std::pair<std::string, pid_t> hizmeti_baslat(const test::TestCA& ca) {
  // The pipe carries the address from child to parent. It has to exist before the fork so that
  // both processes inherit its two ends.
  int boru[2];
  if (::pipe(boru) != 0) std::exit(1);
  // fork() copies just the calling thread, so the service is built after it, in the child, and
  // anything it starts lives there.
  pid_t cocuk = ::fork();
  if (cocuk == 0) {
    ::close(boru[0]);
    test::SahteHesap hizmet(ca);
    // The newline marks the end of the address: the parent reads up to it, as the child keeps its
    // write end open and sends no end of file.
    std::string a = hizmet.adres() + "\n";
    (void)!::write(boru[1], a.data(), a.size());
    ::pause();
    _exit(0);
  }
  ::close(boru[1]);
  // Reading byte by byte stops exactly at the newline. If the child dies first, the read returns 0
  // and the address stays empty or cut short.
  std::string adres;
  char c;
  while (::read(boru[0], &c, 1) == 1 && c != '\n') adres.push_back(c);
  return {adres, cocuk};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::stoul(argv[1]) : 100;
  test::TestCA ca;
  auto [adres, cocuk] = hizmeti_baslat(ca);
  test::GeciciKlasor k;
  ::setenv("TAVRO_VERI", k.yol.c_str(), 1);
  ::setenv("TAVRO_HESAP_SUNUCU", adres.c_str(), 1);
  ::setenv("TAVRO_HESAP_CA", ca.ca().c_str(), 1);
  // sahte hizmetin baştan geçerli oturumu
  hesap::kaydet({{"oturum", "gizli-jeton"}});
  bulut::HesapIstemcisi h;
  std::string veri = ortak::rastgele_bayt(mb * 1024 * 1024);
  auto t0 = std::chrono::steady_clock::now();
  auto r = bulut::yukle(h, veri);
  auto t1 = std::chrono::steady_clock::now();
  auto* id = r.if_contains("id");
  // Without a string id the upload's reply takes the place of the download's, so a failed upload
  // shows up in the comparison below, where "veri" is read after "ok" has proved true.
  auto d = id && id->is_string() ? bulut::indir(h, std::string(id->get_string())) : r;
  auto t2 = std::chrono::steady_clock::now();
  bool ayni = d.at("ok") == true && d.at("veri").as_string() == veri;
  ::kill(cocuk, SIGKILL);
  ::waitpid(cocuk, nullptr, 0);
  if (!id) std::fprintf(stderr, "yükleme başarısız: %s\n", ortak::json_metni(r).c_str());
  // Linux gives ru_maxrss in kB, so dividing by 1024 prints MB. RUSAGE_SELF leaves out the
  // service's process.
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto sn = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("bulut: boyut_mb=%zu ayni=%s yukleme_s=%.2f indirme_s=%.2f en_yuksek_bellek_mb=%ld\n", mb, ayni ? "evet" : "HAYIR",
              sn(t0, t1), sn(t1, t2), ru.ru_maxrss / 1024);
  return ayni ? 0 : 1;
}
