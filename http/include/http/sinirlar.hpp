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
  // Yanıtı tampona sığmayan bağlantı her pencerede en az bu hızla okumalı, yoksa kapanır (0: kural yok).
  // Zayıf Wi-Fi'daki telefon bile saniyede onlarca KB alır; taban onun birkaç kat altında, yalnız
  // okumayanı ya da damla damla okuyanı keser. Pencere baş süresiyle aynı: iki kayıp yeniden gönderimin
  // (1 + 2 sn) durgunluğu sığar
  int en_az_hiz = 8 * 1024;  // bayt/sn
  std::chrono::milliseconds hiz_penceresi{5000};
  // Adres başına aynı anda büyük yanıt (gönderim tamponundan büyük) yazılan bağlantı; 0: adres başına
  // sınırın yarısı. Aynı Wi-Fi'dan (tek adres) gelen bir atölyenin telefonları sığar; aşan 503 alır
  int adres_yazan = 0;
  // Kovma kurallarının saati; boşsa tekdüze saat (testlerde yerine başkası konur)
  std::chrono::steady_clock::time_point (*saat)() = nullptr;
};

}  // namespace http
