/*
 * Keeps requests in call order, with a "url " or "dosya " prefix telling the two calls apart, and
 * opens nothing.
 */
#pragma once
// Açılacak olanı kaydeden açıcı ikizi.
#include <mutex>
#include <string>
#include <vector>

#include "uygulama/acici.hpp"

namespace test {

class KayitAcici : public uygulama::Acici {
 public:
  std::vector<std::string> acilanlar;
  void url_ac(const std::string& u) override { acilanlar.push_back("url " + u); }
  void dosya_ac(const std::string& d) override { acilanlar.push_back("dosya " + d); }
};

}  // namespace test
