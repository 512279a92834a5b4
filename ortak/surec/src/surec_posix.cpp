/*
 * Starts child processes with posix_spawn in three ways: run to the end with both outputs captured
 * under a deadline, left detached, or given chosen descriptors as 3, 4 and so on. Each public
 * function checks the command, fills an Eylemler with the descriptor setup it needs and hands it
 * to baslat, which adds the final closing step, sets the umask and spawns. calistir empties both
 * pipes before it waits for the process, so a child is not left blocked on a full pipe. Setup and
 * spawn failures surface as std::system_error, a passed deadline as SureDoldu.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "ortak/dosya.hpp"
#include "ortak/surec.hpp"

extern char** environ;

namespace ortak {

namespace {

[[noreturn]] void hata(int e, const std::string& ne) { throw std::system_error(e, std::generic_category(), ne); }

// posix_spawn_* hata kodunu döndürür (errno değil)
void denetle(int r, const char* ne) {
  if (r != 0) hata(r, ne);
}

void bos_degil(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) hata(EINVAL, "boş komut");
}

// Owns both posix_spawn objects, so an exception from any later setup step still frees them.
struct Eylemler {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  Eylemler() {
    denetle(posix_spawn_file_actions_init(&fa), "posix_spawn_file_actions_init");
    // When this init fails the constructor throws and the destructor does not run, so fa has to be
    // destroyed by hand.
    if (int r = posix_spawnattr_init(&at)) {
      posix_spawn_file_actions_destroy(&fa);
      hata(r, "posix_spawnattr_init");
    }
  }
  ~Eylemler() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
  }
};

// File actions run in the order they were added. The closing step is added here, after the
// caller's dup2 actions, because their sources usually lie at or above ilk_kapanan and would
// otherwise be gone. ara chooses the PATH search.
pid_t baslat(const std::vector<std::string>& argv, Eylemler& e, bool ara, char** ortam = environ, int ilk_kapanan = 3) {
  bos_degil(argv);
  // verilenler dışındaki bütün tanımlayıcılar kapanır (dinleyen soketler, dosyalar)
  denetle(posix_spawn_file_actions_addclosefrom_np(&e.fa, ilk_kapanan), "posix_spawn_file_actions_addclosefrom_np");
  std::vector<char*> a;
  // The pointers refer to argv's own strings, which outlive the spawn call; the list must end with
  // a null pointer.
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  // Program kendi dosyaları için umask 077 ile çalışıyorsa başlattığı programlar (açılan belge,
  // kurulum betiği) kullanıcının umask'ıyla başlar
  static std::mutex umask_kilidi;
  // The umask belongs to the whole process. Without the lock, two overlapping starts could save
  // each other's temporary mask as eski and leave it in place.
  std::unique_lock<std::mutex> g(umask_kilidi, std::defer_lock);
  auto u = kullanici_umask();
  mode_t eski = 0;
  if (u) {
    g.lock();
    eski = ::umask(static_cast<mode_t>(*u));
  }
  pid_t pid;
  int r = ara ? posix_spawnp(&pid, a[0], &e.fa, &e.at, a.data(), ortam) : posix_spawn(&pid, a[0], &e.fa, &e.at, a.data(), ortam);
  // Restored before the error check, so a failed start leaves the mask as it was.
  if (u) ::umask(eski);
  if (r != 0) hata(r, argv[0]);
  return pid;
}

// Follows the shell convention: exit 3 gives 3, death by SIGKILL (9) gives 137.
int durum_kodu(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// Çocuğun standart çıktısı ve hatası için iki boru: [0] okuma ucu, [1] yazma ucu
struct Borular {
  int cikti[2], hata_cikti[2];
};

Borular borulari_ac() {
  Borular b;
  if (::pipe2(b.cikti, O_CLOEXEC) != 0) hata(errno, "pipe");
  if (::pipe2(b.hata_cikti, O_CLOEXEC) != 0) {
    // Saved first, since close may overwrite errno.
    int e = errno;
    ::close(b.cikti[0]);
    ::close(b.cikti[1]);
    hata(e, "pipe");
  }
  return b;
}

// Girdisi boş aygıt, çıktıları borulara bağlı çocuk; başlatılamazsa borular kapanır. Başlayınca
// yazma uçları yalnız çocukta kalır.
pid_t borulu_baslat(const std::vector<std::string>& argv, Borular& b) {
  pid_t pid;
  try {
    Eylemler e;
    denetle(posix_spawn_file_actions_addopen(&e.fa, 0, "/dev/null", O_RDONLY, 0), "posix_spawn_file_actions_addopen");
    // The pipes are close-on-exec, but dup2 clears that flag on the copy, so 1 and 2 survive into
    // the program.
    denetle(posix_spawn_file_actions_adddup2(&e.fa, b.cikti[1], 1), "posix_spawn_file_actions_adddup2");
    denetle(posix_spawn_file_actions_adddup2(&e.fa, b.hata_cikti[1], 2), "posix_spawn_file_actions_adddup2");
    pid = baslat(argv, e, argv[0].find('/') == std::string::npos);
  } catch (...) {
    for (int fd : {b.cikti[0], b.cikti[1], b.hata_cikti[0], b.hata_cikti[1]}) ::close(fd);
    throw;
  }
  ::close(b.cikti[1]);
  ::close(b.hata_cikti[1]);
  // With the write ends closed in this process, the reader sees end of file once the last holder
  // on the child's side has closed its own.
  return pid;
}

// İki okuma ucu kapanana ya da süre dolana dek çıktıları toplar; okuma uçlarını kapatır.
// Süre dolduysa false.
bool ciktilari_topla(const Borular& b, std::chrono::steady_clock::time_point son, SurecSonucu& s) {
  pollfd p[2] = {{b.cikti[0], POLLIN, 0}, {b.hata_cikti[0], POLLIN, 0}};
  std::string* hedef[2] = {&s.cikti, &s.hata_cikti};
  int acik = 2;
  bool doldu = false;
  while (acik > 0) {
    // Recomputed on each round and cut to whole milliseconds: 0.9 ms left counts as expired.
    auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now()).count();
    if (kalan <= 0) {
      doldu = true;
      break;
    }
    // Waiting at most one second per round keeps the value within int, however long the deadline.
    int r = ::poll(p, 2, static_cast<int>(std::min<long long>(kalan, 1000)));
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char tampon[4096];
      ssize_t n = ::read(p[i].fd, tampon, sizeof tampon);
      if (n > 0) {
        hedef[i]->append(tampon, static_cast<std::size_t>(n));
      } else {
        ::close(p[i].fd);
        // poll skips negative descriptors, and the closing loop below uses the same mark to avoid
        // a second close.
        p[i].fd = -1;
        --acik;
      }
    }
  }
  for (auto& x : p)
    if (x.fd >= 0) ::close(x.fd);
  return !doldu;
}

// Çıktıları kapanmış süreci kalan sürede bekler; süre dolarsa false (süreç toplanmadı)
bool bitmesini_bekle(pid_t pid, std::chrono::steady_clock::time_point son, int& st) {
  // The process is asked before the clock, so one that has already ended is reaped even if the
  // deadline has just passed.
  while (::waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= son) return false;
    ::usleep(2000);
  }
  return true;
}

}  // namespace

// A single deadline, counted from the start of the child, covers both reading and waiting. When it
// passes, the child is killed and reaped before the exception leaves.
SurecSonucu calistir(const std::vector<std::string>& argv, std::chrono::milliseconds sure) {
  bos_degil(argv);
  Borular b = borulari_ac();
  pid_t pid = borulu_baslat(argv, b);
  SurecSonucu s;
  auto son = std::chrono::steady_clock::now() + sure;
  int st = 0;
  // çıktılar kapandı; süreç kalan sürede bitmeli
  if (!ciktilari_topla(b, son, s) || !bitmesini_bekle(pid, son, st)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
    // to_string gives six decimals, cut to five characters: 1500 ms becomes 1.500, 120 s becomes
    // 120.0.
    throw SureDoldu(std::to_string(sure.count() / 1000.0).substr(0, 5) + " sn içinde bitmedi");
  }
  s.durum = durum_kodu(st);
  return s;
}

void ayrik_baslat(const std::vector<std::string>& argv, const std::filesystem::path& klasor, const EkOrtam& ek_ortam) {
  bos_degil(argv);
  std::vector<std::string> degiskenler;
  for (char** o = environ; *o; ++o) {
    std::string_view d(*o);
    bool ezilir = false;
    // The equals sign must follow the name at once: for PATH, the entry PATH=/bin is dropped but
    // PATHEXT=x stays.
    for (const auto& [ad, _] : ek_ortam) ezilir = ezilir || (d.size() > ad.size() && d.starts_with(ad) && d[ad.size()] == '=');
    if (!ezilir) degiskenler.emplace_back(d);
  }
  for (const auto& [ad, deger] : ek_ortam) degiskenler.push_back(ad + "=" + deger);
  std::vector<char*> ortam;
  // Pointers are taken only after degiskenler is complete, because growing the vector could move
  // the strings.
  for (auto& d : degiskenler) ortam.push_back(d.data());
  ortam.push_back(nullptr);
  Eylemler e;
  for (int fd = 0; fd < 3; ++fd)
    denetle(posix_spawn_file_actions_addopen(&e.fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0),
            "posix_spawn_file_actions_addopen");
  // The directory changes in the child alone; this process keeps its own.
  if (!klasor.empty()) denetle(posix_spawn_file_actions_addchdir_np(&e.fa, klasor.c_str()), "posix_spawn_file_actions_addchdir_np");
  // A session of its own detaches the child from this program's terminal.
  denetle(posix_spawnattr_setflags(&e.at, POSIX_SPAWN_SETSID), "posix_spawnattr_setflags");
  pid_t pid = baslat(argv, e, argv[0].find('/') == std::string::npos, ortam.data());
  // çocuk beklenmez; bitince zombi kalmasın diye arka planda toplanır (iş parçacığı açılamazsa
  // çocuk yine koşar, yalnız zombi kalır)
  try {
    std::thread([pid] {
      int st;
      ::waitpid(pid, &st, 0);
    }).detach();
  } catch (const std::system_error&) {
  }
}

long tanimlayicili_baslat(const std::vector<std::string>& argv, const std::vector<std::intptr_t>& ek) {
  bos_degil(argv);
  // kaynaklar önce 3 + ek sayısının üstüne taşınır: birinin dup2'si ötekini ezmez
  const int ust = 3 + static_cast<int>(ek.size());
  std::vector<int> kopya;
  // Closes the parent's copies on return and on error alike; the caller's own descriptors in ek
  // stay open.
  struct Kapat {
    std::vector<int>& v;
    ~Kapat() {
      for (int fd : v) ::close(fd);
    }
  } kapat{kopya};
  for (auto fd : ek) {
    // For ek = {5, 3}, ust is 5 and the copies might be 6 and 7, which become 3 and 4. Using 5
    // directly would overwrite 3 before it was copied to 4.
    int k = ::fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, ust);
    if (k < 0) hata(errno, "fcntl");
    kopya.push_back(k);
  }
  Eylemler e;
  for (int fd = 0; fd < 3; ++fd)
    denetle(posix_spawn_file_actions_addopen(&e.fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0),
            "posix_spawn_file_actions_addopen");
  for (std::size_t i = 0; i < kopya.size(); ++i)
    denetle(posix_spawn_file_actions_adddup2(&e.fa, kopya[i], 3 + static_cast<int>(i)), "posix_spawn_file_actions_adddup2");
  // Closing starts at ust, so 3 to ust - 1 reach the program while the high copies do not. The
  // child is not waited for here.
  return baslat(argv, e, argv[0].find('/') == std::string::npos, environ, ust);
}

}  // namespace ortak
