/*
 * Starts a child process from an argument vector, gathers its output through a pipe and reports
 * its exit code, so tests can drive external programs. Output is pulled, not pushed: no background
 * thread reads the pipe, so the collected text grows just while a caller waits for a line, waits
 * for the exit or asks for what is ready. Destroying the object kills and reaps a child whose exit
 * was not yet collected. A virtual display server is built on top of this by passing it an extra
 * descriptor. On Windows the same interface compiles, but construction throws.
 */
#pragma once
// Testlerde alt süreç: argüman vektörüyle başlatılır, çıktısı toplanır.
#if defined(_WIN32)
// Windows'ta bu sınamaların çağırdığı programlar (sh, gzip, node, Xvfb) yok: onları kullanan
// sınamalar TAVRO_WINDOWS_ATLA ile atlanır; sınıf yalnız derlenebilsin diye burada.
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {
class Surec {
 public:
  Surec(std::vector<std::string> argv, const std::map<std::string, std::string>& = {}, int = -1, bool = false, bool = false) {
    throw std::runtime_error("Windows'ta sınama süreci yok: " + argv.at(0));
  }
  void girdi(const std::string&) {}
  std::optional<std::string> satir(std::chrono::seconds = std::chrono::seconds(60)) { return std::nullopt; }
  long pid() const { return 0; }
  void sinyal(int) {}
  std::optional<int> bekle(std::chrono::seconds = std::chrono::seconds(120)) { return std::nullopt; }
  const std::string& cikti() const { return cikti_; }
  void cikti_oku() {}

 private:
  std::string cikti_;
};
}  // namespace test
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

class Surec {
 public:
  // ortam: eklenen/değiştirilen değişkenler; ek_fd: çocukta 3 numaralı tanımlayıcı olacak boru ucu;
  // girdi_borusu: çocuğun standart girdisi girdi() ile yazılır; hata_da: standart hata da çıktıya
  Surec(std::vector<std::string> argv, const std::map<std::string, std::string>& ortam = {}, int ek_fd = -1,
        bool girdi_borusu = false, bool hata_da = false) {
    int boru[2], giris[2] = {-1, -1};
    // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 copies made below do not
    // inherit the flag, so those stay open there.
    if (::pipe2(boru, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (girdi_borusu && ::pipe2(giris, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
    if (hata_da) posix_spawn_file_actions_adddup2(&fa, boru[1], 2);
    if (girdi_borusu) posix_spawn_file_actions_adddup2(&fa, giris[0], 0);
    if (ek_fd >= 0) posix_spawn_file_actions_adddup2(&fa, ek_fd, 3);
    // The inherited environment goes in first so that ortam wins on equal names. The split is at
    // the first '=': "A=b=c" becomes name "A" and value "b=c".
    std::map<std::string, std::string> tum;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      auto i = s.find('=');
      if (i != std::string::npos) tum[s.substr(0, i)] = s.substr(i + 1);
    }
    for (auto& [k, v] : ortam) tum[k] = v;
    std::vector<std::string> ortam_metni;
    for (auto& [k, v] : tum) ortam_metni.push_back(k + "=" + v);
    // These arrays point into the strings of argv and ortam_metni, so both must be complete and
    // unchanged until the spawn call. The closing null marks the end of each array.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : ortam_metni) e.push_back(s.data());
    e.push_back(nullptr);
    int r = posix_spawnp(&pid_, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(boru[1]);
    // The parent's write end is closed just above; while it stayed open, read could not report end
    // of file after the child exits.
    cikti_fd_ = boru[0];
    if (girdi_borusu) {
      ::close(giris[0]);
      girdi_fd_ = giris[1];
    }
    if (r != 0) throw std::runtime_error("başlatılamadı: " + argv[0]);
  }
  ~Surec() {
    // Once bekle() has reaped the child its number may belong to another process, so neither
    // signal nor wait may follow.
    if (!bitti_) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
    }
    if (cikti_fd_ >= 0) ::close(cikti_fd_);
    if (girdi_fd_ >= 0) ::close(girdi_fd_);
  }
  // Standart girdiye bir satır yazar
  void girdi(const std::string& satir) {
    std::string m = satir + "\n";
    if (::write(girdi_fd_, m.data(), m.size()) != static_cast<ssize_t>(m.size())) throw std::runtime_error("girdi yazılamadı");
  }
  // Çıktının okunmamış sıradaki satırı; süre dolarsa boş
  std::optional<std::string> satir(std::chrono::seconds sure = std::chrono::seconds(60)) {
    auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      // With "ab\ncd\n" and okunan_ 0, i is 2, "ab" is returned and okunan_ becomes 3. The search
      // precedes the deadline check, so a line already collected is returned even with a zero
      // timeout. Text without a newline is not returned.
      auto i = cikti_.find('\n', okunan_);
      if (i != std::string::npos) {
        std::string s = cikti_.substr(okunan_, i - okunan_);
        okunan_ = i + 1;
        return s;
      }
      if (std::chrono::steady_clock::now() >= son) return std::nullopt;
      oku(50);
    }
  }
  pid_t pid() const { return pid_; }
  void sinyal(int s) { ::kill(pid_, s); }
  // Süreç biterse çıkış kodu; süre dolarsa boş.
  std::optional<int> bekle(std::chrono::seconds sure = std::chrono::seconds(120)) {
    auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      // Reading while waiting keeps the child from blocking on a full pipe and so never exiting.
      oku(50);
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        bitti_ = true;
        // Output written just before the exit may still be in the pipe.
        while (oku(0)) {
        }
        // A child ended by a signal gives 128 plus its number, as shells do: SIGKILL (9) gives
        // 137.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    return std::nullopt;
  }
  const std::string& cikti() const { return cikti_; }
  // Beklemeden hazır çıktıyı toplar.
  void cikti_oku() {
    while (oku(0)) {
    }
  }

 private:
  // Takes at most 4096 bytes per call. False covers timeout, end of file and error alike, which
  // ends the draining loops.
  bool oku(int ms) {
    pollfd p{cikti_fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char b[4096];
    ssize_t n = ::read(cikti_fd_, b, sizeof b);
    if (n <= 0) return false;
    cikti_.append(b, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int cikti_fd_ = -1;
  int girdi_fd_ = -1;
  std::size_t okunan_ = 0;
  bool bitti_ = false;
  std::string cikti_;
};

// Kendi Xvfb sunucusu: DISPLAY değeri. -noreset: son istemci (örneğin öldürülen pencere) ayrılınca
// sunucu kendini yeniden kurmasın; o arada gelen bağlantı "ekran açılamadı" alırdı.
class Xvfb {
 public:
  Xvfb() {
    int boru[2];
    if (::pipe(boru) != 0) throw std::runtime_error("pipe");
    // The server writes its chosen display number and a newline to descriptor 3, so reading that
    // line also waits until it is ready: "99" gives ":99". If it exits first, the number stays
    // empty.
    s_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
               std::map<std::string, std::string>{}, boru[1]);
    ::close(boru[1]);
    std::string no;
    char c;
    while (::read(boru[0], &c, 1) == 1 && c != '\n') no.push_back(c);
    ::close(boru[0]);
    if (no.empty()) throw std::runtime_error("Xvfb açılamadı");
    ekran_ = ":" + no;
  }
  const std::string& ekran() const { return ekran_; }

 private:
  // Optional because the pipe must exist before the process can be started; its destruction kills
  // the server.
  std::optional<Surec> s_;
  std::string ekran_;
};

}  // namespace test
#endif
