// WebKitGTK 4.1 arka ucu: yalnız araç takımının kendi işleri; köprü çekirdeği ve sayfa sunucusu ortak.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "arka_uclar.hpp"
#include "depo/depo.hpp"
#include "gtk_diyalog.hpp"
#include "kopru.hpp"
#include "ortak/c_siniri.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "pencere/pencere.hpp"
#include "pencere/sayfa_sunucu.hpp"

namespace pencere {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// İşi ana iş parçacığında (GTK döngüsünde) çalıştırır. GTK'nın çağırdığı her işlev C sınırından
// geçer: C++ hatası GLib/GTK/WebKit çerçevelerine sızmaz, kaydedilir.
void ana_da(std::function<void()> f) {
  // The job lives on the heap because the loop may run it after the caller has returned; the
  // destroy notify deletes it. If the calling thread already owns the main context, GLib runs the
  // job at once, before ana_da returns.
  auto* p = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer v) -> gboolean {
        ortak::c_siniri("ana iş parçacığı işi", [&] { (*static_cast<std::function<void()>*>(v))(); });
        // One run per job: any other answer would make GLib call the same function again.
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer v) { delete static_cast<std::function<void()>*>(v); });
}

// Tests who owns the default context at this moment, not a remembered thread id. While gtk_main
// runs, the owner is the thread running it.
bool ana_mi() { return g_main_context_is_owner(g_main_context_default()); }

// Ana iş parçacığında çalıştırır ve sonucu bekler.
template <class T>
T ana_da_bekle(std::function<T()> f) {
  // A job queued by the main thread for itself could not run while that thread waits, so it is
  // called directly.
  if (ana_mi()) return f();
  std::promise<T> s;
  auto g = s.get_future();
  // Capturing f and s by reference is sound only because this function does not return before the
  // promise is fulfilled.
  ana_da([&] {
    try {
      if constexpr (std::is_void_v<T>) {
        f();
        s.set_value();
      } else {
        s.set_value(f());
      }
    } catch (...) {
      // The error travels through the promise and is rethrown by g.get() in the waiting thread, so
      // c_siniri inside ana_da never sees it.
      s.set_exception(std::current_exception());
    }
  });
  return g.get();
}

class GtkPencere;

// Process-wide window record; m guards both fields. The pointers don't own their windows,
// GtkArac::tutulanlar_ does. acik rises in the GtkPencere constructor and falls in yok_edildi_,
// where reaching zero ends the GTK loop.
struct Durum {
  std::mutex m;
  std::vector<GtkPencere*> pencereler;
  int acik = 0;
};

Durum& durum() {
  static Durum d;
  return d;
}

// One GTK window holding one web view. Widgets are touched on the main thread, so calls from other
// threads are carried there by ana_da or ana_da_bekle. Signal handlers receive a raw this, so the
// object must outlive its widgets. After destruction yok_ is what tells queued jobs that gorunum_
// and pencere_ may no longer be used.
class GtkPencere final : public Pencere, public std::enable_shared_from_this<GtkPencere> {
 public:
  // Only the method names are taken from k here. The bridge core needs weak_from_this, which is
  // still empty during construction, so kopru_kur must follow. For an adres of "/x/ui/index.html"
  // the server is given "/x/ui" and the view loads koken_ + "/index.html".
  GtkPencere(const PencereAyarlari& a, const Kopru& k, WebKitWebContext* baglam)
      : sunucu_(fs::path(a.adres).parent_path()) {
    koken_ = sunucu_.koken();
    auto* icerik = webkit_user_content_manager_new();
    // Injected at document start so that the bridge object exists before the page's own scripts
    // run, and in the top frame only, so embedded frames don't get it.
    auto* betik = webkit_user_script_new(kopru_betigi(k.yontemler).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(icerik, betik);
    webkit_user_script_unref(betik);
    // The handler name must equal the detail after "::" in the signal below, otherwise messages
    // from the page reach no one.
    webkit_user_content_manager_register_script_message_handler(icerik, "kopru");
    g_signal_connect(icerik, "script-message-received::kopru", G_CALLBACK(&GtkPencere::ileti_geldi), this);
    gorunum_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", baglam, "user-content-manager", icerik, nullptr));
    // The view holds its own reference to the content manager, so the one from creation is given
    // back.
    g_object_unref(icerik);
    GdkRGBA renk;
    if (gdk_rgba_parse(&renk, a.arka_plan.c_str())) webkit_web_view_set_background_color(gorunum_, &renk);
    g_signal_connect(gorunum_, "load-changed", G_CALLBACK(&GtkPencere::yukleme_degisti), this);
    g_signal_connect(gorunum_, "decide-policy", G_CALLBACK(&GtkPencere::karar), this);

    pencere_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(pencere_), a.baslik.c_str());
    // İstenen boyutlar ekranın çalışma alanını aşmaz (1024×768 ekranda en az boyut da sığar)
    GdkRectangle alan{0, 0, G_MAXINT, G_MAXINT};
    if (auto* ekran = gdk_display_get_default()) {
      // A display may have no primary monitor; the first one is used then. With no monitor at all
      // alan keeps G_MAXINT and the requested sizes pass unchanged. On a 1024 wide work area a
      // requested 1400 becomes 1024.
      GdkMonitor* m = gdk_display_get_primary_monitor(ekran);
      if (!m && gdk_display_get_n_monitors(ekran) > 0) m = gdk_display_get_monitor(ekran, 0);
      if (m) gdk_monitor_get_workarea(m, &alan);
    }
    gtk_window_set_default_size(GTK_WINDOW(pencere_), std::min(a.genislik, alan.width), std::min(a.yukseklik, alan.height));
    if (a.en_az_genislik > 0 || a.en_az_yukseklik > 0) {
      GdkGeometry g{};
      g.min_width = std::min(a.en_az_genislik, alan.width);
      g.min_height = std::min(a.en_az_yukseklik, alan.height);
      gtk_window_set_geometry_hints(GTK_WINDOW(pencere_), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    if (a.buyutulmus) gtk_window_maximize(GTK_WINDOW(pencere_));
    gtk_container_add(GTK_CONTAINER(pencere_), GTK_WIDGET(gorunum_));
    g_signal_connect(pencere_, "delete-event", G_CALLBACK(&GtkPencere::kapanma_istegi), this);
    g_signal_connect(pencere_, "destroy", G_CALLBACK(&GtkPencere::yok_edildi), this);
    {
      std::lock_guard<std::mutex> g(durum().m);
      durum().pencereler.push_back(this);
      ++durum().acik;
    }
    std::string dosya = fs::path(a.adres).filename().string();
    // Loading starts after the signals are connected, so neither the load events nor the first
    // navigation decision is missed.
    webkit_web_view_load_uri(gorunum_, (koken_ + "/" + dosya).c_str());
    if (!a.gizli) gtk_widget_show_all(pencere_);
  }

  // Çekirdeğin yanıtları pencereye zayıf bağla döner (pencere yok olduysa atılır)
  void kopru_kur(Kopru k) {
    // A strong pointer would form a cycle, since the window owns the core and the core owns this
    // callback. The lock is taken inside the main thread job, which keeps the window alive while
    // the script is handed over.
    std::weak_ptr<GtkPencere> w = weak_from_this();
    cekirdek_ = std::make_unique<KopruCekirdegi>(std::move(k), [w](std::string betik) {
      ana_da([w, betik = std::move(betik)] {
        auto p = w.lock();
        if (p && !p->yok_)
          webkit_web_view_evaluate_javascript(p->gorunum_, betik.c_str(), static_cast<gssize>(betik.size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
      });
    });
  }

  void hata_ayiklama(bool acik) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(gorunum_), acik);
  }

  // Asked on the window's delete-event only; yok_et destroys the widget directly and does not
  // consult it.
  void kapanirken(std::function<bool()> f) override { kapanma_ = std::move(f); }

  bool yuklenmeyi_bekle(double sn) override {
    std::unique_lock<std::mutex> k(m_);
    // Destruction also ends the wait, so a closed window doesn't hold the caller for the full
    // time. The result is still true if the page had loaded before the window went away.
    return cv_.wait_for(k, std::chrono::duration<double>(sn), [&] { return yuklendi_ || yok_; }) && yuklendi_;
  }

  // The expression becomes the body of an async function: "a.b(1)" is sent as "return (a.b(1));".
  // WebKit awaits a returned promise before calling back, and the result crosses over as JSON
  // text.
  json::value degerlendir(const std::string& ifade) override {
    // The answer is delivered by the main loop, so waiting for it on that thread would block
    // forever.
    if (ana_mi()) throw std::logic_error("değerlendirme ana iş parçacığından beklenemez");
    // std::function needs a copyable job and a promise can't be copied, hence the shared pointer.
    auto s = std::make_shared<std::promise<json::value>>();
    auto g = s->get_future();
    std::string govde = "return (" + ifade + ");";
    ana_da([this, govde, s] {
      // Widgets are destroyed on this same thread, so the state can't change between this test and
      // the call below.
      if (yok_) {
        s->set_exception(std::make_exception_ptr(std::runtime_error("Pencere kapandı")));
        return;
      }
      // Carries a share of the promise through the C callback's void pointer; the unique_ptr in
      // the callback takes it over and frees it.
      auto* kutu = new std::shared_ptr<std::promise<json::value>>(s);
      webkit_web_view_call_async_javascript_function(
          gorunum_, govde.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* kaynak, GAsyncResult* r, gpointer v) {
            // hata olursa söz yanıtsız düşer: bekleyen broken_promise alır
            std::unique_ptr<std::shared_ptr<std::promise<json::value>>> kutu(
                static_cast<std::shared_ptr<std::promise<json::value>>*>(v));
            ortak::c_siniri("betik sonucu", [&] {
              GError* hata = nullptr;
              JSCValue* d = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(kaynak), r, &hata);
              if (!d) {
                std::string m = hata ? hata->message : "betik hatası";
                if (hata) g_error_free(hata);
                (*kutu)->set_exception(std::make_exception_ptr(std::runtime_error(m)));
                return;
              }
              json::value sonuc;
              // undefined and null both leave sonuc as JSON null. So does a value whose JSON text
              // can't be produced or parsed.
              if (!jsc_value_is_undefined(d) && !jsc_value_is_null(d)) {
                char* m = jsc_value_to_json(d, 0);
                if (m) {
                  sonuc = ortak::json_oku(m).value_or(nullptr);
                  g_free(m);
                }
              }
              g_object_unref(d);
              (*kutu)->set_value(std::move(sonuc));
            });
          },
          kutu);
    });
    return g.get();
  }

  // Değerlendirilir, eşzamanlı kısmı bitince döner; döndürülen söz beklenmez
  void yurut(const std::string& ifade) override {
    if (ana_mi()) throw std::logic_error("değerlendirme ana iş parçacığından beklenemez");
    auto s = std::make_shared<std::promise<void>>();
    auto g = s->get_future();
    // sonuç (çoğunlukla bir söz) araç takımına taşınamaz; atılır
    std::string govde = "void (" + ifade + ");";
    ana_da([this, govde, s] {
      if (yok_) {
        s->set_exception(std::make_exception_ptr(std::runtime_error("Pencere kapandı")));
        return;
      }
      auto* kutu = new std::shared_ptr<std::promise<void>>(s);
      webkit_web_view_evaluate_javascript(
          gorunum_, govde.c_str(), static_cast<gssize>(govde.size()), nullptr, nullptr, nullptr,
          [](GObject* kaynak, GAsyncResult* r, gpointer v) {
            std::unique_ptr<std::shared_ptr<std::promise<void>>> kutu(static_cast<std::shared_ptr<std::promise<void>>*>(v));
            ortak::c_siniri("betik yürütme sonucu", [&] {
              GError* hata = nullptr;
              JSCValue* d = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(kaynak), r, &hata);
              if (d) g_object_unref(d);
              // The value itself is not wanted, so hata alone decides between success and failure.
              if (hata) {
                std::string m = hata->message;
                g_error_free(hata);
                (*kutu)->set_exception(std::make_exception_ptr(std::runtime_error(m)));
                return;
              }
              (*kutu)->set_value();
            });
          },
          kutu);
    });
    // Blocks until the callback has run. An error thrown by the synchronous part of the expression
    // comes out here as a runtime_error.
    g.get();
  }

  void yok_et() override {
    // Keeps the object alive while its widgets are torn down. The destroy signal runs yok_edildi
    // during the call, which sets yok_ and clears pencere_, so a second yok_et does nothing.
    auto self = shared_from_this();
    ana_da_bekle<void>([self] {
      if (!self->yok_ && self->pencere_) gtk_widget_destroy(self->pencere_);
    });
  }

  void one_getir() override {
    std::weak_ptr<GtkPencere> w = weak_from_this();
    ana_da([w] {
      auto p = w.lock();
      if (p && !p->yok_ && p->pencere_) gtk_window_present(GTK_WINDOW(p->pencere_));
    });
  }

  json::value kaydet_diyalogu(const DiyalogAyarlari& a) override { return diyalog(a, GTK_FILE_CHOOSER_ACTION_SAVE); }
  json::value ac_diyalogu(const DiyalogAyarlari& a) override { return diyalog(a, GTK_FILE_CHOOSER_ACTION_OPEN); }

 private:
  json::value diyalog(const DiyalogAyarlari& a, GtkFileChooserAction tur) {
    // The caller waits until the dialog is closed, which is why a can be captured by reference.
    // Called on the main thread, it runs in place.
    return ana_da_bekle<json::value>([&]() -> json::value {
      if (yok_) throw std::runtime_error("Pencere kapandı");
      return gtk_dosya_diyalogu(GTK_WINDOW(pencere_), a, tur == GTK_FILE_CHOOSER_ACTION_SAVE);
    });
  }

  // Köprü iletisi: çekirdek çağrıyı havuzda koşturur, yanıtı ana iş parçacığından sayfaya döner.
  static void ileti_geldi(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer v) {
    ortak::c_siniri("köprü iletisi", [&] {
      auto* p = static_cast<GtkPencere*>(v);
      // Yalnız kendi sayfamızdan gelen çağrılar
      const char* adres = webkit_web_view_get_uri(p->gorunum_);
      // The slash belongs to the prefix: without it an origin ending in port 80 would also match
      // one ending in 8080. cekirdek_ is null until kopru_kur has run.
      if (!adres || !std::string_view(adres).starts_with(p->koken_ + "/") || !p->cekirdek_) return;
      char* m = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
      std::string metin = m ? m : "";
      g_free(m);
      p->cekirdek_->ileti(std::move(metin));
    });
  }

  static void yukleme_degisti(WebKitWebView*, WebKitLoadEvent e, gpointer v) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    ortak::c_siniri("yükleme olayı", [&] {
      auto* p = static_cast<GtkPencere*>(v);
      // Only the first load is timed and logged; later reloads arrive here too.
      if (!p->yuklendi_) {
        auto sure = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p->olusma_);
        p->log_->info("Sayfa yüklendi ({} ms)", sure.count());
      }
      {
        // The flag changes under m_ so that a waiter in yuklenmeyi_bekle can't test it, miss the
        // change and then sleep through the notification.
        std::lock_guard<std::mutex> g(p->m_);
        p->yuklendi_ = true;
      }
      p->cv_.notify_all();
    });
  }

  // Pencere kendi kökeni dışına gitmez.
  static gboolean karar(WebKitWebView*, WebKitPolicyDecision* k, WebKitPolicyDecisionType tur, gpointer v) {
    // FALSE leaves a decision to WebKit's default handling, TRUE says it was handled here. Types
    // other than navigation are not judged.
    if (tur != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    // karar verilemezse gidilmez
    bool izin = ortak::c_siniri("gezinme kararı", false, [&] {
      auto* p = static_cast<GtkPencere*>(v);
      auto* eylem = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(k));
      const char* adres = webkit_uri_request_get_uri(webkit_navigation_action_get_request(eylem));
      return adres && (std::string_view(adres).starts_with(p->koken_ + "/") || std::string_view(adres) == "about:blank");
    });
    if (izin) return FALSE;
    webkit_policy_decision_ignore(k);
    return TRUE;
  }

  // İşleyici hata verirse (kayıt iş parçacığı açılamadı) pencere açık kalır: kaydedilmemiş veri gitmez
  static gboolean kapanma_istegi(GtkWidget*, GdkEvent*, gpointer v) {
    return ortak::c_siniri("kapanma isteği", TRUE, [&]() -> gboolean {
      auto* p = static_cast<GtkPencere*>(v);
      // TRUE stops GTK from destroying the window. That needs a handler that answers false; with
      // no handler, or with one answering true, the window closes.
      return p->kapanma_ && !p->kapanma_() ? TRUE : FALSE;
    });
  }

  static void yok_edildi(GtkWidget* w, gpointer v) {
    ortak::c_siniri("pencere yok edildi", [&] { yok_edildi_(w, v); });
  }
  static void yok_edildi_(GtkWidget*, gpointer v) {
    auto* p = static_cast<GtkPencere*>(v);
    {
      // yok_ is part of the condition awaited in yuklenmeyi_bekle, so it is set under the same
      // mutex before the notification.
      std::lock_guard<std::mutex> g(p->m_);
      p->yok_ = true;
      p->pencere_ = nullptr;
    }
    p->cv_.notify_all();
    bool son;
    {
      std::lock_guard<std::mutex> g(durum().m);
      auto& v2 = durum().pencereler;
      v2.erase(std::remove(v2.begin(), v2.end(), p), v2.end());
      // Decrement and test share one lock, so only the window that brings the count to zero ends
      // the loop.
      son = --durum().acik == 0;
    }
    if (son) gtk_main_quit();
  }

  std::unique_ptr<KopruCekirdegi> cekirdek_;
  std::chrono::steady_clock::time_point olusma_ = std::chrono::steady_clock::now();
  std::shared_ptr<spdlog::logger> log_ = ortak::gunlukcu("tavro");
  // Lives as long as the window object, because the page is loaded from its origin.
  SayfaSunucu sunucu_;
  std::string koken_;
  // Both widgets belong to GTK, not to this object: the view is held by its container and goes
  // away with the window.
  WebKitWebView* gorunum_ = nullptr;
  GtkWidget* pencere_ = nullptr;
  std::function<bool()> kapanma_;
  std::mutex m_;
  std::condition_variable cv_;
  bool yuklendi_ = false;
  // Atomic because the main thread jobs read it without taking m_.
  std::atomic<bool> yok_{false};
};

// Starts GTK, creates the windows and runs the loop, in that order. baslat applies the debugging
// setting only to windows that exist by then.
class GtkArac final : public AracTakimi {
 public:
  GtkArac() {
    // Uygulama kimliği program adı ve pencere sınıfıdır (X11 WM_CLASS, Wayland app_id): masaüstü
    // pencereyi aynı adlı girdisine ve simgesine bağlar
    const std::string kimlik(ortak::UYGULAMA_KIMLIGI);
    // Must come before gtk_init_check, because GDK derives its program class from this name while
    // starting.
    g_set_prgname(kimlik.c_str());
    g_set_application_name(std::string(ortak::UYGULAMA_ADI).c_str());
    // The checking form returns false without a display where gtk_init would end the process, so
    // the caller can catch the error.
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("Ekran açılamadı (GTK başlatılamadı)");
    // WM_CLASS'ın sınıf yarısı da aynı (GDK başlatılırken ilk harfi büyütür)
    gdk_set_program_class(kimlik.c_str());
    gtk_window_set_default_icon_name(kimlik.c_str());
    // Web görünümünün verisi ve önbelleği programın kendi veri dizininde
    const fs::path kok = depo::veri_dizini() / "webkit";
    auto* yonetici = webkit_website_data_manager_new("base-data-directory", (kok / "veri").c_str(),
                                                     "base-cache-directory", (kok / "onbellek").c_str(), nullptr);
    baglam_ = webkit_web_context_new_with_website_data_manager(yonetici);
    g_object_unref(yonetici);
  }

  std::shared_ptr<Pencere> pencere_olustur(const PencereAyarlari& a, Kopru kopru) override {
    // kopru is read here first and moved only on the next line; swapping the two would hand the
    // constructor an emptied object.
    auto p = std::make_shared<GtkPencere>(a, kopru, baglam_);
    p->kopru_kur(std::move(kopru));
    // This share keeps the window object valid for the raw pointers in its signal handlers, even
    // if the caller drops its own.
    tutulanlar_.push_back(p);
    return p;
  }

  void baslat(bool hata_ayiklama, std::function<void()> islev) override {
    for (auto& p : tutulanlar_) p->hata_ayiklama(hata_ayiklama);
    if (islev) {
      auto* f = new std::function<void()>(std::move(islev));
      // An idle source runs only once the loop is turning, so islev starts with the loop ready to
      // take its jobs. It gets a detached thread because it may wait for main thread results.
      g_idle_add(
          [](gpointer v) -> gboolean {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(v));
            // işlev başlatılamazsa döngü beklemez: biter, çağıran sonucu "başarısız" görür
            bool basladi = ortak::c_siniri("başlangıç işlevi", false, [&] {
              std::thread(std::move(*f)).detach();
              return true;
            });
            if (!basladi) gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          f);
    }
    // With no open window no destroy signal would be left to end the loop, so it isn't entered.
    if (durum().acik > 0) gtk_main();
  }

 private:
  // Süreç boyunca yaşar (pencereler kapansa da)
  WebKitWebContext* baglam_ = nullptr;
  std::vector<std::shared_ptr<GtkPencere>> tutulanlar_;
};

}  // namespace

std::unique_ptr<AracTakimi> gtk_arac_yukle() { return std::make_unique<GtkArac>(); }

bool hata_penceresi(const std::string& baslik, const std::string& metin) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The text goes through "%s" so that a percent sign in metin is not read as a format.
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", metin.c_str());
  gtk_window_set_title(GTK_WINDOW(d), baslik.c_str());
  gtk_dialog_run(GTK_DIALOG(d));
  // No main loop follows here, so the pending events are worked off by hand to make the window
  // really disappear.
  gtk_widget_destroy(d);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace pencere
