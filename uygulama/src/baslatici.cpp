// Başlatıcı: uygulama modülünün main'ini çağırır ve onun koduyla çıkar.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"
#include "uygulama/main.hpp"

int main(int argc, char** argv) {
  int kod;
  try {
    kod = uygulama::main(argc, argv);
  } catch (...) {
    // Kullanıcıya hatanın kendi sözü (C++ tür adı değil); izi günlükte
    std::cerr << "HATA: " << ortak::hata_metni(std::current_exception()) << std::endl;
    ortak::hata_kaydet(*ortak::gunlukcu("tavro"), "Yakalanmamış hata");
    kod = 1;
  }
  // Arka plan iş parçacıkları süreci tutmaz: yıkıcılar beklenmeden çıkılır
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(kod);
}
