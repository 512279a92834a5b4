#pragma once
// İşlemci özellikleri (vektörlü hızlı yollar için).

namespace ortak {

// Vektörlü hızlı yollar kullanılsın mı? TAVRO_VEKTORSUZ ortam değişkeni (boş değilse) ya da aynı
// adlı derleme ayarı hepsini kapatır: sınamalar yalın yolu da aynı makinede çalıştırır.
bool vektor_yolu();
// AVX-512 F, BW, VL, VBMI, VBMI2 ve BMI2 bu işlemcide var ve vektör yolu açık mı?
bool avx512_var();

}  // namespace ortak
