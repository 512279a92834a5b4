// Tarayıcı arka ucunun Linux parçaları: PATH'teki tarayıcı, soket çiftiyle protokol kanalı, GTK diyalogları.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "../gtk/gtk_diyalog.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "platform.hpp"

namespace pencere::tarayici {

namespace fs = std::filesystem;

fs::path bul() {
  if (auto v = ortak::gelistirme_ortami("TAVRO_TARAYICI")) return fs::path(*v);
  std::string yol = ortak::ortam("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (const char* ad : {"chromium", "google-chrome", "google-chrome-stable", "microsoft-edge", "microsoft-edge-stable"}) {
    std::size_t bas = 0;
    while (bas <= yol.size()) {
      auto son = yol.find(':', bas);
      fs::path k = yol.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
      if (!k.empty() && ::access((k / ad).c_str(), X_OK) == 0) return k / ad;
      if (son == std::string::npos) break;
      bas = son + 1;
    }
  }
  return {};
}

std::string bulunamadi_metni() {
  return "Pencereyi gösterecek tarayıcı bulunamadı. Chromium'u kurun (Debian/Ubuntu: sudo apt install chromium) "
         "ya da Google Chrome veya Microsoft Edge'i kurun.";
}

std::vector<std::string> ek_argumanlar() {
  // Chromium'un kum havuzu kullanıcı ad alanı ister ve yönetici olarak çalışmayı reddeder; yönetici
  // zaten her şeye erişebildiğinden kum havuzu yalnız bu durumda kapatılır (Xvfb altındaki CI)
  if (::geteuid() == 0) return {"--no-sandbox"};
  return {};
}

struct Kanal::Ic {
  int fd = -1;
  long pid = -1;
  std::mutex m;
  bool toplandi = false;
};

Kanal::Kanal(const std::vector<std::string>& argv) : ic_(std::make_unique<Ic>()) {
  int cift[2];
  // soket: bizim uçtan yazarken kapanmış karşı uç SIGPIPE değil hata verir
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cift) != 0) throw std::system_error(errno, std::generic_category(), "socketpair");
  try {
    // tarayıcı 3'ten okur, 4'e yazar: ikisi de aynı uç
    ic_->pid = ortak::tanimlayicili_baslat(argv, {cift[1], cift[1]});
  } catch (...) {
    ::close(cift[0]);
    ::close(cift[1]);
    throw;
  }
  ::close(cift[1]);
  ic_->fd = cift[0];
  // süreç bitince toplanır
  std::thread([ic = ic_.get(), pid = ic_->pid] {
    int st;
    while (::waitpid(static_cast<pid_t>(pid), &st, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> g(ic->m);
    ic->toplandi = true;
  }).detach();
}

Kanal::~Kanal() {
  // kanalı kapanan tarayıcı kendiliğinden çıkar (profilini düzgün kapatır); çıkmazsa sonlandırılır
  kapat();
  auto toplandi = [&] {
    std::lock_guard<std::mutex> g(ic_->m);
    return ic_->toplandi;
  };
  for (int i = 0; i < 500 && !toplandi(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!toplandi()) oldur();
  // toplayıcı iş parçacığı Ic'ye dokunur: süreç toplanana dek beklenir
  for (int i = 0; i < 500 && !toplandi(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(ic_->fd);
  if (!toplandi()) (void)ic_.release();  // toplanmayan süreç: yapı sızar, iş parçacığı ona yazabilir
}

bool Kanal::yaz(std::string_view b) {
  while (!b.empty()) {
    ssize_t n = ::send(ic_->fd, b.data(), b.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    b.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t Kanal::oku(char* b, std::size_t n) {
  for (;;) {
    ssize_t r = ::recv(ic_->fd, b, n, 0);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return 0;
  }
}

void Kanal::kapat() { ::shutdown(ic_->fd, SHUT_RDWR); }

void Kanal::oldur() {
  std::lock_guard<std::mutex> g(ic_->m);
  if (!ic_->toplandi) ::kill(static_cast<pid_t>(ic_->pid), SIGKILL);
}

boost::json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("Dosya diyaloğu açılamadı (ekran yok)");
  return gtk_dosya_diyalogu(nullptr, a, kaydet);
}

}  // namespace pencere::tarayici
