#pragma once
// SHA-256 (küçük harfli onaltılık), güvenli rastgele baytlar, sabit süreli karşılaştırma.
#include <memory>
#include <string>
#include <string_view>

namespace ortak {

std::string sha256_hex(std::string_view veri);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void ekle(std::string_view parca);
  std::string hex();  // bitirir

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

std::string rastgele_bayt(std::size_t n);
bool esit_sabit_sure(std::string_view a, std::string_view b);

}  // namespace ortak
