// Test yardımcısı: veri dosyasına durmadan yazar, her onaylanan kaydı stdout'a bildirir.
#include <unistd.h>

#include <string>

#include "depo/depo.hpp"

int main(int argc, char** argv) {
  std::size_t dolgu = argc > 1 ? std::stoul(argv[1]) : 100000;
  std::string d(dolgu, 'x');
  for (long i = 1;; ++i) {
    for (std::size_t k = 0; k < d.size(); k += 97) d[k] = static_cast<char>('a' + (i + k) % 26);
    d[0] = '"';
    depo::yaz({{"n", std::to_string(i)}, {"dolgu", d}});
    std::string s = std::to_string(i) + "\n";
    if (::write(1, s.data(), s.size()) < 0) return 1;
  }
}
