// Bellek ölçümünün tabanı: yalnız WebKitGTK'lı çıplak pencere (programın kitaplıkları yok), verilen
// boyutta verilen sayfayla. Sayfa yüklenince "yuklendi" yazar. Köprünün yerinde her yönteme boş
// başarı dönen bir vekil durur: sayfa, programdaki ilk açılışındaki yolu izler. Dördüncü argüman
// verilirse veri_yukle o dosyadaki yanıtı döner (programın aynı veriye verdiği yanıt); sayfa onu
// kendisi okur, çıplak pencere veriyi hiç tutmaz.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "kullanım: kopru_yalin ADRES GENİŞLİK YÜKSEKLİK [VERİ_YANITI]\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  // "file://" adresi tırnaksız güvenli: yalnız ölçümün kendi geçici yolu
  const std::string veri = argc > 4 ? "fetch('file://" + std::string(argv[4]) + "').then(function (r) { return r.json(); })"
                                    : "Promise.resolve({ok: true, veri: {}})";
  auto* icerik = webkit_user_content_manager_new();
  const std::string vekil = "window.kopru = new Proxy({}, {get: function (_, ad) { return function () {"
                            " return ad === 'veri_yukle' ? " + veri + " : Promise.resolve({ok: true, veri: {}}); }; }});";
  auto* betik = webkit_user_script_new(vekil.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       nullptr, nullptr);
  webkit_user_content_manager_add_script(icerik, betik);
  webkit_user_script_unref(betik);
  auto* gorunum = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(icerik));
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(gorunum), TRUE);
  g_signal_connect(gorunum, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    std::printf("yuklendi\n");
    std::fflush(stdout);
  }), nullptr);
  GtkWidget* pencere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(pencere), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_container_add(GTK_CONTAINER(pencere), GTK_WIDGET(gorunum));
  gtk_widget_show_all(pencere);
  webkit_web_view_load_uri(gorunum, argv[1]);
  gtk_main();
  return 0;
}
