#pragma once
// Ölçümün açık döngülü istemcisi (Linux, yalnız 127.0.0.0/8): her istek planlanan anında gönderilir,
// gecikme o andan sayılır; yanıtlar istemcinin hızını beklemez. Birkaç iş parçacığı, her biri kendi
// epoll'u ve kendi kaynak adresleri (127.AG.İŞ.N).
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace olcum {

struct AcikAyar {
  unsigned short port = 0;
  std::string istek;     // bütün istek baytları
  double hiz = 1000;     // saniyede istek
  double sure = 3;       // saniye
  int is = 4;            // iş parçacığı
  bool surdur = false;   // bağlantı yeniden kullanılır (yoksa istek başına yeni bağlantı)
  int kaynak = 8;        // iş parçacığı başına kaynak adresi
  int ag = 1;            // kaynak adreslerinin ikinci baytı (127.AG.İŞ.N): ardışık sellerin TIME_WAIT'leri çakışmasın
};

struct AcikSonuc {
  long gonderilen = 0, yanitlanan = 0;
  long dusen = 0;         // yanıtsız kapanan (durum satırı ya da gövdesi eksik)
  long baglanamayan = 0;  // bağlantı kurulamadı
  long bitmeyen = 0;      // süre sonunda hâlâ yanıt bekleyen
  long yeni_baglanti = 0;
  double p50_us = 0, p99_us = 0;
  std::map<int, long> kodlar;
};

AcikSonuc acik_dongu(const AcikAyar& a);

// Sürecin (bütün iş parçacıklarının) çalıştığı süre, ns (/proc/PID/task/*/schedstat)
double surec_cpu_ns(pid_t pid);
// Ebeveyni pid olan süreçler (nginx'in işçileri)
std::vector<pid_t> cocuklar(pid_t pid);

}  // namespace olcum
