// Köprü ölçümü (Xvfb altında gerçek pencere): küçük ve 10 MB'lık veri_yukle gidiş-dönüşü ve
// açılıştan sayfa yüklenmesine süre; her biri aynı araç takımının yalın yoluyla karşılaştırılır.
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../test/surec.hpp"
#include "depo/depo.hpp"
#include "ortak/json.hpp"
#include "uygulama/api.hpp"
#include "uygulama/pencere.hpp"
#include "../uygulama/pencere/sayfa_sunucu.hpp"

namespace fs = std::filesystem;
namespace json = boost::json;
using Saat = std::chrono::steady_clock;

namespace {

const fs::path SAYFA = fs::path(TAVRO_KAYNAK_DIZINI) / "bench" / "kopru";

fs::path gecici(const char* ad) {
  std::string k = (fs::temp_directory_path() / (std::string(ad) + "-XXXXXX")).string();
  return ::mkdtemp(k.data());
}

double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Yalın pencere: "ham" iletisine aynı yükü hemen betikle geri verir
struct Yalin {
  WebKitWebView* gorunum = nullptr;
  GtkWidget* pencere = nullptr;
  std::string kucuk, buyuk;
  double kucuk_ms = 0, buyuk_ms = 0;
  bool yalniz_yukleme = false;
  int adim = 0;

  void ac(const std::string& adres) {
    auto* icerik = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(icerik, "ham");
    g_signal_connect(icerik, "script-message-received::ham", G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer v) {
      auto* y = static_cast<Yalin*>(v);
      char* m = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
      std::string ileti = m;
      g_free(m);
      if (ileti == "yuklendi") return;
      const std::string& yuk = ileti.find("\"tur\":\"b\"") != std::string::npos ? y->buyuk : y->kucuk;
      std::string betik = "window.__hamYanit(" + yuk + ")";
      webkit_web_view_evaluate_javascript(y->gorunum, betik.c_str(), static_cast<gssize>(betik.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }), this);
    gorunum = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(icerik));
    g_signal_connect(gorunum, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer v) {
      if (e != WEBKIT_LOAD_FINISHED) return;
      auto* y = static_cast<Yalin*>(v);
      if (y->yalniz_yukleme) {
        std::printf("yuklendi\n");
        std::fflush(stdout);
        return;
      }
      y->sonraki();
    }), this);
    pencere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(pencere), 1600, 1000);
    gtk_container_add(GTK_CONTAINER(pencere), GTK_WIDGET(gorunum));
    gtk_widget_show_all(pencere);
    webkit_web_view_load_uri(gorunum, adres.c_str());
  }

  void sonraki() {
    const char* betik = adim == 0 ? "return olcHam(2, 20, 'k')" : adim == 1 ? "return olcHam(9, 50, 'k')" : adim == 2 ? "return olcHam(1, 2, 'b')" : "return olcHam(9, 2, 'b')";
    webkit_web_view_call_async_javascript_function(gorunum, betik, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* k, GAsyncResult* r, gpointer v) {
          auto* y = static_cast<Yalin*>(v);
          JSCValue* d = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(k), r, nullptr);
          double ms = d ? jsc_value_to_double(d) : -1;
          if (y->adim == 1) y->kucuk_ms = ms;
          if (y->adim == 3) y->buyuk_ms = ms;
          if (++y->adim == 4) {
            gtk_widget_destroy(y->pencere);
            gtk_main_quit();
          } else {
            y->sonraki();
          }
        }, this);
  }
};

double acilis_suresi(const std::vector<std::string>& argv, const std::map<std::string, std::string>& ortam, const fs::path* gunluk) {
  auto t0 = Saat::now();
  test::Surec s(argv, ortam);
  for (;;) {
    if (gunluk) {
      std::ifstream f(*gunluk);
      std::string icerik((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (icerik.find("Sayfa yüklendi") != std::string::npos) break;
    } else {
      s.cikti_oku();
      if (s.cikti().find("yuklendi") != std::string::npos) break;
    }
    if (Saat::now() - t0 > std::chrono::seconds(60)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  double ms = std::chrono::duration<double, std::milli>(Saat::now() - t0).count();
  s.sinyal(SIGKILL);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--yalin") {
    gtk_init(nullptr, nullptr);
    Yalin y;
    y.yalniz_yukleme = true;
    y.ac("file://" + (SAYFA / "index.html").string() + "#yalin");
    gtk_main();
    return 0;
  }
  fs::path kucuk = gecici("tavro-kopru-k"), buyuk = gecici("tavro-kopru-b");
  ::setenv("TAVRO_VERI", buyuk.c_str(), 1);
  depo::yaz({{"buyuk", std::string(10'000'000, 'x')}});
  std::string buyuk_yuk = ortak::json_metni(json::object{{"ok", true}, {"veri", depo::yukle()}});
  ::setenv("TAVRO_VERI", kucuk.c_str(), 1);

  // Köprü
  double kopru_k = 0, kopru_b = 0;
  {
    auto arac = uygulama::pencere::arac_takimi_yukle();
    uygulama::Api api;
    uygulama::pencere::PencereAyarlari a;
    a.adres = (SAYFA / "index.html").string();
    a.genislik = 1600;
    a.yukseklik = 1000;
    api.pencere = arac->pencere_olustur(a, api);
    arac->baslat(false, [&] {
      api.pencere->yuklenmeyi_bekle(60);
      api.pencere->degerlendir("olc(2, 20)");
      kopru_k = api.pencere->degerlendir("olc(9, 50)").to_number<double>();
      ::setenv("TAVRO_VERI", buyuk.c_str(), 1);
      api.pencere->degerlendir("olc(1, 2)");
      kopru_b = api.pencere->degerlendir("olc(9, 2)").to_number<double>();
      ::setenv("TAVRO_VERI", kucuk.c_str(), 1);
      api._kapatilabilir = true;
      api.pencere->yok_et();
    });
  }
  // Yalın ileti yolu
  Yalin y;
  y.kucuk = ortak::json_metni(json::object{{"ok", true}, {"veri", json::object{}}});
  y.buyuk = buyuk_yuk;
  uygulama::pencere::SayfaSunucu sunucu(SAYFA);  // aynı yerel sunucudan
  y.ac(sunucu.koken() + "/index.html");
  gtk_main();

  // Açılış
  std::vector<double> bizim, yalin;
  for (int i = 0; i < 5; ++i) {
    fs::path v = gecici("tavro-kopru-a");
    fs::path g = v / "log" / "tavro.log";
    bizim.push_back(acilis_suresi({std::string(TAVRO_BIN_DIZINI) + "/tavro"}, {{"TAVRO_VERI", v.string()}, {"TAVRO_ARAYUZ", SAYFA.string()}}, &g));
    yalin.push_back(acilis_suresi({argv[0], "--yalin"}, {}, nullptr));
    fs::remove_all(v);
  }
  double ab = medyan(bizim), ay = medyan(yalin);
  std::printf("kucuk: kopru=%.3fms yalin=%.3fms | buyuk(10MB): kopru=%.2fms yalin=%.2fms | acilis: %.1fms yalin=%.1fms\n",
              kopru_k, y.kucuk_ms, kopru_b, y.buyuk_ms, ab, ay);
  std::printf("kopru: small_ratio=%.2f large_ratio=%.2f start_ratio=%.2f small_ms=%.3f small_floor_ms=%.3f large_ms=%.2f large_floor_ms=%.2f start_ms=%.1f start_floor_ms=%.1f\n",
              kopru_k / y.kucuk_ms, kopru_b / y.buyuk_ms, ab / ay, kopru_k, y.kucuk_ms, kopru_b, y.buyuk_ms, ab, ay);
  fs::remove_all(kucuk);
  fs::remove_all(buyuk);
  return 0;
}
