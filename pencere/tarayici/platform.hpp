#pragma once
// Tarayıcı arka ucunun platforma özgü parçaları: tarayıcıyı bulmak, özel kanalıyla başlatmak,
// dosya diyalogları.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pencere/pencere.hpp"

namespace pencere::tarayici {

// Kurulu tarayıcının yolu (geliştirme yapısında TAVRO_TARAYICI ile verilebilir); yoksa boş
std::filesystem::path bul();
// Tarayıcı bulunamadığında kullanıcıya gösterilen, neyin kurulacağını söyleyen cümle
std::string bulunamadi_metni();
// Platformun ek argümanları (ör. Linux'ta yönetici olarak çalışırken)
std::vector<std::string> ek_argumanlar();

// Başlatılan tarayıcı ve protokol kanalı (tarayıcıda 3/4 ya da Windows'ta miras tutamakları).
// Kanal yalnız bu sürece geçer.
class Kanal {
 public:
  explicit Kanal(const std::vector<std::string>& argv);
  ~Kanal();
  Kanal(const Kanal&) = delete;
  Kanal& operator=(const Kanal&) = delete;
  // Bütün baytları yazar; kanal kapandıysa false
  bool yaz(std::string_view b);
  // Okuyabildiğini okur; kanal kapandıysa 0
  std::size_t oku(char* b, std::size_t n);
  // Kanalı kapatır (tarayıcı kanalı kapanınca çıkar); okuyan iş parçacığı 0 alır
  void kapat();
  // Tarayıcı süreci sona erer (kapanmayan tarayıcı için)
  void oldur();

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

// Dosya diyaloğu; ana iş parçacığında çağrılır
boost::json::value dosya_diyalogu(const DiyalogAyarlari& a, bool kaydet);

}  // namespace pencere::tarayici
