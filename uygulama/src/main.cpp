#include "uygulama/main.hpp"

#include <clocale>

#include "depo/depo.hpp"

namespace uygulama {

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  depo::gunluk_kur();
  return 0;
}

}  // namespace uygulama
