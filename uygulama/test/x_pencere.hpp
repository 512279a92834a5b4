#pragma once
// Testlerde X pencereleri: başlığıyla bulunan üst düzey pencereye pencere yöneticisinin kapatma
// düğmesinin gönderdiği istek (WM_DELETE_WINDOW) gönderilir.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace test {

// Başlığı verilen pencerelerin hepsine kapatma isteği; bulunan pencere sayısı
inline int pencereyi_kapat(const std::string& ekran, const std::string& baslik) {
  Display* d = XOpenDisplay(ekran.c_str());
  if (!d) return 0;
  // gezilirken kapanan pencere (BadWindow) Xlib'in öntanımlı işleyicisiyle süreci bitirirdi
  auto eski = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  Atom protokoller = XInternAtom(d, "WM_PROTOCOLS", False), sil = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Atom ad_ozelligi = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  int n = 0;
  // başlık UTF-8 olarak (_NET_WM_NAME; yoksa WM_NAME'in baytları)
  auto ad_al = [&](Window w) -> std::string {
    Atom tur;
    int bicim;
    unsigned long sayi, kalan;
    unsigned char* v = nullptr;
    std::string ad;
    if (XGetWindowProperty(d, w, ad_ozelligi, 0, 1024, False, utf8, &tur, &bicim, &sayi, &kalan, &v) == Success && v) {
      ad.assign(reinterpret_cast<char*>(v), sayi);
      XFree(v);
      if (!ad.empty()) return ad;
    }
    XTextProperty t{};
    if (XGetWMName(d, w, &t) && t.value) {
      ad.assign(reinterpret_cast<char*>(t.value), t.nitems);
      XFree(t.value);
    }
    return ad;
  };
  auto gez = [&](auto&& kendi, Window w) -> void {
    {
      if (baslik == ad_al(w)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protokoller;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(sil);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        ++n;
      }
    }
    Window kok, ust, *cocuklar = nullptr;
    unsigned sayi = 0;
    if (XQueryTree(d, w, &kok, &ust, &cocuklar, &sayi)) {
      for (unsigned i = 0; i < sayi; ++i) kendi(kendi, cocuklar[i]);
      if (cocuklar) XFree(cocuklar);
    }
  };
  gez(gez, DefaultRootWindow(d));
  XSync(d, False);
  XCloseDisplay(d);
  XSetErrorHandler(eski);
  return n;
}

}  // namespace test
