#pragma once
// Çökmenin izi: ölümcül sinyalde (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT; Windows'ta yakalanmamış
// istisnada da) günlüğe sinyali ve geri izi (adres, modül ve modül içi konum) taşıyan tek kayıt,
// Windows'ta yanına küçük bellek dökümü. Kayıt yalnız sinyal içinde güvenli çağrılarla, başlangıçta
// açılmış tanımlayıcılarla yazılır; süreç sonra sinyalin yapacağı gibi biter.
//
// Klasördeki "tavro.calisiyor" işareti çalışma sürerken vardır, olağan çıkışta silinir: sonraki
// başlangıç işareti bulursa önceki çalışmanın beklenmedik biçimde bittiğini çökme kaydıyla (ya da
// kaydın olmadığını) günlüğe yazar.
#include <filesystem>

namespace ortak {

// klasor: günlük klasörü (tavro.log'un klasörü). Süreçte bir kez kurulur; sonraki çağrılar bir şey yapmaz.
void cokme_izi_kur(const std::filesystem::path& klasor);

}  // namespace ortak
