#pragma once
// HTTP çekirdeğinin bağlantı sınırları ve süreleri.
#include <chrono>

namespace http {

// Sıfır olanlar sürecin açık dosya sınırından hesaplanır.
struct BaglantiSinirlari {
  int toplam = 0;        // 0: en çok 2048, programın kendi dosyalarına pay bırakarak
  int adres_basina = 0;  // 0: toplamın sekizde biri
  // Baş 5 sn'de gelmeli: telefonun başı tek pakettir; iki kayıp yeniden gönderim (1 + 2 sn) sığar,
  // yarım baş tutan bir saldırganın yuvası çabuk boşalır
  std::chrono::milliseconds bas_suresi{5000};
  std::chrono::milliseconds istek_suresi{30000};
  std::chrono::milliseconds bosaltma_suresi{2000};  // yanıttan sonra istemcinin kapatması beklenir
  // Yer açmak için kovulan bu kadar yeni ve henüz bir şey göndermemiş bağlantı hemen kapatılmaz:
  // isteği yolda olabilir, baş süresince beklenir ve yanıtlanır (yeri yeni gelene verilmiştir)
  std::chrono::milliseconds genc_suresi{1000};
  // Yanıtını bu süreden uzun okumayan bağlantı, yuvalar azalınca kapatılabilir (en son aday; en çok
  // bağlantısı olan adresin en eskisi): okumayan istemciler yuvaları tutamaz
  std::chrono::milliseconds yazma_siniri{2000};
  // Bağlantı başına çekirdek gönderim tamponu (dinleyen soketten geçer; 0: sistemin kendi ayarı):
  // okumayan binlerce istemci çekirdeğin belleğini dolduramaz
  int gonderim_tamponu = 48 * 1024;
  // Kovma kurallarının saati; boşsa tekdüze saat (testlerde yerine başkası konur)
  std::chrono::steady_clock::time_point (*saat)() = nullptr;
};

}  // namespace http
