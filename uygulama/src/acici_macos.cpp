// macOS: "open" programı argüman vektörüyle.
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "uygulama/acici.hpp"

extern char** environ;

namespace uygulama {

namespace {

void ac(const std::string& adres) {
  std::string a = adres;
  char* argv[] = {const_cast<char*>("/usr/bin/open"), a.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/usr/bin/open", nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("Sistem uygulaması açılamadı");
  int st;
  waitpid(pid, &st, 0);
}

}  // namespace

void sistemde_ac(const std::string& adres) { ac(adres); }

}  // namespace uygulama
