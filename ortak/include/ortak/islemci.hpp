#pragma once
// İşlemci özellikleri (vektörlü hızlı yollar için).

namespace ortak {

// AVX-512 F, BW, VL, VBMI, VBMI2 ve BMI2 bu işlemcide var mı?
bool avx512_var();

}  // namespace ortak
