#pragma once
// Linux'ta bağlantı iş parçacıklarının uyuduğu yer: kendi epoll'ları. İçinde G/Ç bağlamının epoll'u,
// bütün iş parçacıklarının ortak dinleyicisi (EPOLLEXCLUSIVE: yeni bağlantı yalnız uyuyan bir iş
// parçacığını uyandırır, meşgul olan almaz) ve başka iş parçacıklarından gelen işlerin olayı.
// Bağlam yalnız poll() ile çalıştırılır: uyku burada, G/Ç bağlamında değil.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace http {

// POSIX: bekleyen bağlantıyı bekletmeden alır (bloklamaz, alt süreçlere geçmez); soket bağlama verilmez.
// Bekleyen yoksa -1, ec would_block
int ham_kabul(boost::asio::ip::tcp::acceptor& a, boost::asio::ip::tcp::endpoint& uc, boost::system::error_code& ec);

class Uyku {
 public:
  // Bağlamın epoll'u bulunamıyorsa (Linux değil, /proc yok) boş
  static std::unique_ptr<Uyku> kur(boost::asio::io_context& c);
  ~Uyku();
  Uyku(const Uyku&) = delete;
  Uyku& operator=(const Uyku&) = delete;

  // Herhangi bir iş parçacığından: iş bu iş parçacığında, sıradaki turda çalışır
  void gonder(std::function<void()> f);
  // Aşağıdakiler yalnız kendi iş parçacığında
  void dinle(int dinleyici);
  void dinlemeyi_birak();
  // Dinleyici bir süre izlenmez (kabul edilemiyorken uyanıp durmasın), sonra kendiliğinden yeniden
  void dinlemeyi_ertele(std::chrono::milliseconds d);
  // Gelen işler çalışır; çalışan olduysa true
  bool isleri_calistir();
  // G/Ç bağlamına verilmemiş bağlantının soketi burada izlenir (kenar tetiklemeli: yeni bayt, kapanış);
  // kapanan soket kendiliğinden çıkar
  bool ekle(int fd, std::uint64_t no);
  void cikar(int fd);
  // Bir olay beklenir: dinleyicide bekleyen bağlantı var mı, G/Ç bağlamının olayı var mı, izlenen
  // hangi bağlantıların olayı var
  struct Uyanis {
    bool dinleyici = false, baglam = false;
    std::vector<std::pair<std::uint64_t, bool>> baglantilar;  // numara, karşı uç kapattı
  };
  const Uyanis& bekle(bool uyu = true);  // uyu: olay yoksa bekle (değilse hemen döner)
  void bitir() { bitti_ = true; }
  bool bitti() const { return bitti_; }

 private:
  Uyku() = default;
  void izle(bool ac);
  int ep_ = -1, olay_ = -1, dinleyici_ = -1;
  bool izleniyor_ = false, bitti_ = false, olay_geldi_ = false;
  std::chrono::steady_clock::time_point ertele_{};
  std::mutex m_;
  std::vector<std::function<void()>> isler_, calisan_;
  Uyanis uyanis_;
};

}  // namespace http
