// Başlatıcı: uygulama modülünün main'ini çağırır ve onun koduyla çıkar.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"
#include "uygulama/main.hpp"

#if defined(_WIN32)
namespace uygulama {
std::vector<std::string> utf8_argumanlar();
void konsola_baglan();
}  // namespace uygulama
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  uygulama::konsola_baglan();
  std::vector<std::string> a = uygulama::utf8_argumanlar();
  std::vector<char*> g;
  for (auto& s : a) g.push_back(s.data());
  g.push_back(nullptr);
  if (!a.empty()) {
    argc = static_cast<int>(a.size());
    argv = g.data();
  }
#endif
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
