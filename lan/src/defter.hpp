#pragma once
// İşlem defteri: bekleyen işlemlerin kuyruğu ve kabul edilen işlem kimlikleri, veri klasöründeki
// bir günce dosyasıyla. Her kabul günceye eklenir ve yanıttan önce eşitlenir; aynı anda gelenler
// tek eşitlemeyi paylaşır (grup eşitleme). Yalnız LanSunucu::_kilit altında değişir.
#include <boost/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lan {

// Sırayla eklenen satırlar; bekle(n) n. satır aygıta eşitlenene dek döner (hata: istisna)
class Gunce {
 public:
  explicit Gunce(std::filesystem::path yol);
  ~Gunce();
  const std::filesystem::path& yol() const { return yol_; }
  std::uint64_t ekle(std::string_view satir);
  void bekle(std::uint64_t sira);
  // Dosyanın yerine verilen içerik (sıkıştırma); bekleyen satırlar içeriğin parçasıdır
  void yeniden_yaz(const std::string& icerik);
  std::uint64_t eklenen_bayt() const { return eklenen_; }

 private:
  void ac();
  std::filesystem::path yol_;
  std::mutex m_;
  std::condition_variable cv_;
  std::FILE* f_ = nullptr;
  std::string bekleyen_;
  std::uint64_t sira_ = 0, esitlenen_ = 0, eklenen_ = 0;
  bool yaziyor_ = false;
};

struct Islem {
  enum Durum : char { bekliyor, alindi, islendi, ret };
  std::string kul, kimlik;
  double an = 0;
  Durum durum = bekliyor;
  std::string hata;                          // ret kodu
  std::shared_ptr<const boost::json::object> kayit;  // masaüstüne verilecek kayıt; sonuç gelince bırakılır
  std::uint64_t satir = 0;                   // günce satırı (eşitlenmesi beklenir)
};

struct IslemDefteri {
  std::unordered_map<std::string, Islem> islemler;         // kullanıcı + "\n" + kimlik
  std::deque<std::string> sira;                            // kabul sırasıyla anahtarlar
  std::deque<std::string> bekleyen;                        // masaüstünün alacakları, sırayla
  std::unordered_multimap<std::string, std::string> acik;  // kimlik → sonucu gelmemiş işlemin anahtarı
  std::unordered_map<std::string, std::size_t> bekleyen_sayisi, kimlik_sayisi;  // kullanıcı başına
  std::size_t bekleyen_toplam = 0;
  std::unique_ptr<Gunce> gunce;
  std::uint64_t sikistirilan_bayt = 0;
};

}  // namespace lan
