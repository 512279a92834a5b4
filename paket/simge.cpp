// Derleme aracı: SVG simgeyi verilen boyutlarda PNG'ye çizer (gdk-pixbuf'un SVG yükleyicisiyle).
// Kurulu programın penceresi PNG'lerle simgesini SVG yükleyicisi olmadan da bulur.
//   simge GİRDİ.svg ÇIKTI_KLASÖRÜ BOYUT...   ->   ÇIKTI_KLASÖRÜ/BOYUTxBOYUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "kullanım: simge GİRDİ.svg ÇIKTI_KLASÖRÜ BOYUT...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    const int boyut = std::stoi(argv[i]);
    GError* hata = nullptr;
    GdkPixbuf* p = gdk_pixbuf_new_from_file_at_size(argv[1], boyut, boyut, &hata);
    const std::string cikti = std::string(argv[2]) + "/" + argv[i] + "x" + argv[i] + ".png";
    if (!p || !gdk_pixbuf_save(p, cikti.c_str(), "png", &hata, "compression", "9", nullptr)) {
      std::fprintf(stderr, "simge: %s: %s\n", cikti.c_str(), hata ? hata->message : "?");
      return 1;
    }
    g_object_unref(p);
  }
  return 0;
}
