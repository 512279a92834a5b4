#pragma once
// Durum anlık görüntüsünün sıkıştırması (testler zlib'in deflate çağrısını değiştirebilir)
#include <zlib.h>

#include <atomic>
#include <string>

namespace lan {

// Tek gzip üyesi, düzey 9
std::string gzip9(const std::string& veri);
// Sıkıştırmanın kullandığı deflate'i değiştirir (sınama dikişi; nullptr zlib'inkine döner)
using DeflateCagrisi = int (*)(z_stream*, int);
void deflate_cagrisi_koy(DeflateCagrisi f);

}  // namespace lan
