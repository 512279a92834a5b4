#pragma once
// Hata metni ve iç içe nedenleriyle hata izi.
#include <exception>
#include <string>
#include <vector>

namespace ortak {

// En dıştaki hatanın metni.
std::string hata_metni(std::exception_ptr e);
// Satırlar: hatanın türü ve metni, sonra her iç neden kendi satırında.
std::string hata_izi(std::exception_ptr e);
// Aynı satırlar ayrı ayrı (bir hata metni kendi içinde satır sonu taşıyabilir)
std::vector<std::string> hata_izi_satirlari(std::exception_ptr e);

}  // namespace ortak
