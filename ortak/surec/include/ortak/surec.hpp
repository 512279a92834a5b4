#pragma once
// Başka programları başlatmanın tek yolu: argüman vektörüyle (kabuk yok), 0–2 dışında hiçbir
// tanımlayıcı geçmez, standart girdi boş aygıttır.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ortak {

struct SurecSonucu {
  int durum = 0;  // çıkış durumu; sinyalle biten süreçte 128 + sinyal
  std::string cikti, hata_cikti;
};

// Süre dolduğunda süreç öldürülür ve bu hata fırlatılır.
struct SureDoldu : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Programı çalıştırır, bitmesini bekler, iki çıktıyı toplar. argv[0] yol içermiyorsa PATH'te
// aranır. Başlatılamazsa system_error, süre dolarsa SureDoldu.
SurecSonucu calistir(const std::vector<std::string>& argv, std::chrono::milliseconds sure);

// Başlatılan programın ortamına eklenen (aynı adlıların yerine geçen) değişkenler, UTF-8
using EkOrtam = std::vector<std::pair<std::string, std::string>>;

// Programı ayrık başlatır (kendi oturumu ve süreç grubu; program bitince durmaz), 0–2 boş aygıta
// bağlı, beklemez. klasor boş değilse çalışma klasörü odur. Başlatılamazsa system_error.
void ayrik_baslat(const std::vector<std::string>& argv, const std::filesystem::path& klasor = {}, const EkOrtam& ek_ortam = {});

// Programı başlatır, beklemez: ek tanımlayıcılar (Windows'ta miras bırakılabilir tutamaklar)
// çocukta sırayla 3, 4, ... olur (Windows'ta C çalışma zamanının miras bloğuyla, STARTUPINFO'nun
// lpReserved2'si); başkası geçmez, 0–2 boş aygıta bağlı. Süreç kimliğini döndürür; POSIX'te
// toplamak çağıranın işidir. Başlatılamazsa system_error.
long tanimlayicili_baslat(const std::vector<std::string>& argv, const std::vector<std::intptr_t>& ek);

}  // namespace ortak

namespace ortak {

// Windows komut satırı: argümanlar CommandLineToArgvW ile aynen geri çıkacak biçimde tırnaklanır.
std::string win_komut_satiri(const std::vector<std::string>& argv);

}  // namespace ortak
