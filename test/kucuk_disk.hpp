#pragma once
// Küçük dosya sistemi: testin kendi bağladığı boyu sınırlı bir tmpfs (root gerekir; CI root
// olarak koşar). Bağlanamazsa neden() boş değildir ve test bu nedenle atlanır.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "yardimci.hpp"

namespace test {

class KucukDisk {
 public:
  explicit KucukDisk(std::size_t bayt) {
    std::string secenek = "size=" + std::to_string(bayt) + ",mode=0700";
    if (::mount("tavro-test", k_.yol.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, secenek.c_str()) == 0)
      bagli_ = true;
    else
      neden_ = std::string("tmpfs bağlanamadı (root ve CAP_SYS_ADMIN gerekir): ") + std::strerror(errno);
  }
  ~KucukDisk() {
    if (bagli_) ::umount2(k_.yol.c_str(), MNT_DETACH);
  }
  KucukDisk(const KucukDisk&) = delete;
  KucukDisk& operator=(const KucukDisk&) = delete;

  const std::filesystem::path& yol() const { return k_.yol; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return k_.yol / p; }
  const std::string& neden() const { return neden_; }

  // Kalan yeri "dolgu" dosyasıyla kaplar, yalnız birak kadarını boş bırakır; dolgu silinince yer açılır.
  std::filesystem::path doldur(std::size_t birak = 0) const {
    auto p = k_.yol / "dolgu";
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("dolgu açılamadı");
    std::string blok(4096, 'd');
    off_t boy = 0;
    for (ssize_t n; (n = ::write(fd, blok.data(), blok.size())) > 0;) boy += n;
    if (::ftruncate(fd, boy > static_cast<off_t>(birak) ? boy - static_cast<off_t>(birak) : 0) != 0) {
      ::close(fd);
      throw std::runtime_error("dolgu kısaltılamadı");
    }
    ::close(fd);
    return p;
  }

 private:
  GeciciKlasor k_;
  bool bagli_ = false;
  std::string neden_;
};

}  // namespace test
