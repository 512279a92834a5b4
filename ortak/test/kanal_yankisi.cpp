// Sınamaların tarayıcı yerine başlattığı küçük Windows programı: C çalışma zamanının miras bloğuyla
// gelen 3'ten okuduğunu 4'e yazar, ardından 5'in açık olup olmadığını.
#include <io.h>

int main() {
  char b[256];
  int n = _read(3, b, sizeof b);
  if (n <= 0) return 2;
  _write(4, b, static_cast<unsigned>(n));
  const char* bes = _write(5, "", 0) >= 0 ? "|5 açık" : "|5 kapalı";
  int boy = 0;
  while (bes[boy]) ++boy;
  _write(4, bes, static_cast<unsigned>(boy));
  return 0;
}
