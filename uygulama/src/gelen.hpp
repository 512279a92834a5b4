#pragma once
// Dosya yöneticisinden (ya da komut satırından) açılan ".tavro" paketleri gelen kutusuna alınır.
#include <filesystem>
#include <string>
#include <vector>

namespace uygulama {

// Paketi gelen kutusuna kopyalar ve kutudaki yolunu döner; aynı ad varsa numaralı ad ("ad (2).tavro"),
// var olan dosyanın üzerine yazılmaz. Okunabilir bir paket değilse kullanıcıya gösterilecek Türkçe
// cümleyle runtime_error.
std::filesystem::path paketi_gelene_al(const std::filesystem::path& dosya);

// Komut satırının dosya argümanlarını (seçenek olmayanları) gelen kutusuna alır; alınamayanları tek
// bir hata penceresinde söyler. Alınan paket sayısı döner.
std::size_t acilan_paketleri_al(const std::vector<std::string>& argumanlar);

}  // namespace uygulama
