// Köprü ölçümü (Xvfb altında gerçek pencere): küçük ve 10 MB'lık veri_yukle gidiş-dönüşü ve
// açılıştan sayfa yüklenmesine süre, 1000 eşzamanlı küçük çağrı; her biri aynı araç takımının yalın
// yoluyla karşılaştırılır (patlama: yalın yolun 1000 sıralı gidiş-dönüşüyle). Tarayıcı arka ucunun
// köprüsü (Chromium penceresi) aynı yalın yola ve tarayıcının köprüsüz çıplak protokol yoluna (bağ +
// değerlendirme) karşı, aynı turların arasında ölçülür.
// Bellek: başvuru sayfasıyla programın süreçleri ve çıplak WebKitGTK penceresi (kopru_yalin), PSS.
// "--bellek": yalnız bellek turları, "--pencere": yalnız pencere içi turlar.
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "../test/surec.hpp"
#include "depo/depo.hpp"
#include "ortak/dosya.hpp"
#include "ortak/json.hpp"
#include "ortak/sistem.hpp"
#include "ortak/surec.hpp"
#include "protokol.hpp"
#include "uygulama/api.hpp"
#include "pencere/pencere.hpp"
#include "pencere/sayfa_sunucu.hpp"

namespace fs = std::filesystem;
namespace json = boost::json;
using Saat = std::chrono::steady_clock;

namespace {

const fs::path SAYFA = fs::path(TAVRO_KAYNAK_DIZINI) / "bench" / "kopru";

fs::path gecici(const char* ad) {
  // mkdtemp replaces the X characters inside k itself and returns a pointer into it; the returned
  // path is a copy. The caller removes the folder.
  std::string k = (fs::temp_directory_path() / (std::string(ad) + "-XXXXXX")).string();
  return ::mkdtemp(k.data());
}

// v must hold at least one value; with an even count the upper middle one is returned.
double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Sıralı çağrıların yerel tarafa varış anları: ardışık iki varış arası bir tam gidiş-dönüş. Sayfanın
// saati 1 ms'ye yuvarlandığından tek tek gidiş-dönüşler burada ölçülür; ortanca, makinedeki başka
// işlerin araya girdiği seyrek turlardan etkilenmez.
struct Varislar {
  // Stamps come from whichever thread handles the call while the measuring thread clears and reads
  // the list, so every access takes the lock.
  std::mutex m;
  std::vector<Saat::time_point> v;
  void damga() {
    std::lock_guard<std::mutex> g(m);
    v.push_back(Saat::now());
  }
  void temizle() {
    std::lock_guard<std::mutex> g(m);
    v.clear();
  }
  double ortanca_ms() {
    std::lock_guard<std::mutex> g(m);
    std::vector<double> d;
    // n stamps give n-1 intervals: stamps at 0, 2, 3 and 7 ms give 2, 1 and 4, so the median is 2.
    // With fewer than two stamps the result is -1.
    for (std::size_t i = 1; i < v.size(); ++i) d.push_back(std::chrono::duration<double, std::milli>(v[i] - v[i - 1]).count());
    return d.empty() ? -1 : medyan(d);
  }
};

// Yalın pencere: "ham" iletisine aynı yükü hemen betikle geri verir. Ölçüm betikleri işçi
// iş parçacığından çağrılır, ana iş parçacığında koşar.
struct Yalin {
  // kucuk and buyuk hold finished JSON text and must be filled before the page sends its first
  // message. gorunum belongs to the GTK main thread; yuklendi is atomic because the worker thread
  // polls it.
  WebKitWebView* gorunum = nullptr;
  GtkWidget* pencere = nullptr;
  std::string kucuk, buyuk;
  Varislar varis;
  bool yalniz_yukleme = false;
  std::atomic<bool> yuklendi{false};

  void ac(const std::string& adres) {
    // The message handler is registered before the page starts loading, so it is in place for the
    // page's first message.
    auto* icerik = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(icerik, "ham");
    g_signal_connect(icerik, "script-message-received::ham", G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer v) {
      auto* y = static_cast<Yalin*>(v);
      char* m = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
      std::string ileti = m;
      g_free(m);
      // This message only announces the load; stamping it would add a false interval to varis, and
      // it expects no answer.
      if (ileti == "yuklendi") return;
      y->varis.damga();
      // The marker of the large kind selects the 10 MB payload; any other message gets the small
      // one.
      const std::string& yuk = ileti.find("\"tur\":\"b\"") != std::string::npos ? y->buyuk : y->kucuk;
      // JSON text is placed directly as a script expression, so the payload needs no quoting or
      // parsing step on the page.
      std::string betik = "window.__hamYanit(" + yuk + ")";
      webkit_web_view_evaluate_javascript(y->gorunum, betik.c_str(), static_cast<gssize>(betik.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }), this);
    gorunum = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(icerik));
    g_signal_connect(gorunum, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer v) {
      if (e != WEBKIT_LOAD_FINISHED) return;
      auto* y = static_cast<Yalin*>(v);
      // Only the separate start-up process prints the mark. The flush is needed because output to
      // a pipe is buffered and the parent would see it late or not at all.
      if (y->yalniz_yukleme) {
        std::printf("yuklendi\n");
        std::fflush(stdout);
      }
      y->yuklendi = true;
    }), this);
    pencere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(pencere), 1600, 1000);
    gtk_container_add(GTK_CONTAINER(pencere), GTK_WIDGET(gorunum));
    gtk_widget_show_all(pencere);
    webkit_web_view_load_uri(gorunum, adres.c_str());
  }

  // İşçi iş parçacığından: betiği ana iş parçacığında çalıştırır, sayısal sonucu bekler
  double olc(const std::string& betik) {
    // Carries one script and its promise from the worker to the main thread and back. It is
    // allocated on the heap because it has to survive two callbacks; the last one owns and frees
    // it.
    struct Is {
      Yalin* y;
      std::string betik;
      std::promise<double> s;
    };
    auto* is = new Is{this, betik, {}};
    // The future is taken before the object is queued, since the main thread may finish and delete
    // it before g_idle_add even returns here.
    auto g = is->s.get_future();
    // WebKit may only be called on the main thread, hence the idle callback. Calling olc() from
    // the main thread itself would block forever, as get() would stop the loop that has to deliver
    // the result.
    g_idle_add(+[](gpointer v) -> gboolean {
      auto* is = static_cast<Is*>(v);
      webkit_web_view_call_async_javascript_function(is->y->gorunum, is->betik.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          +[](GObject* k, GAsyncResult* r, gpointer v) {
            // Taking ownership here frees the object once the value is set. A script that fails
            // gives no value and is reported as -1.
            std::unique_ptr<Is> is(static_cast<Is*>(v));
            JSCValue* d = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(k), r, nullptr);
            is->s.set_value(d ? jsc_value_to_double(d) : -1);
            if (d) g_object_unref(d);
          }, is);
      return G_SOURCE_REMOVE;
    }, is);
    return g.get();
  }
};

// Tarayıcının çıplak protokol yolu (köprüsüz): aynı tarayıcı aynı kanal türüyle (3/4'te soket),
// sayfa bir protokol bağını çağırır, okuyucu iş parçacığı olayı okuduğu yerde yanıtı değerlendirmeyle
// yazar. Tarayıcı arka ucunun köprüsünün ulaşabileceği taban budur.
struct CiplakTarayici {
  // fd is this side of the socket pair. oturum is the session id that page commands carry, and
  // kucuk is the payload for each answer.
  int fd = -1;
  long pid = -1;
  std::string oturum, kucuk;
  Varislar varis;
  std::unique_ptr<pencere::Protokol> protokol;
  std::thread okuyucu;

  CiplakTarayici(const std::string& adres, const fs::path& profil, const std::string& yuk) : kucuk(yuk) {
    int cift[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cift) != 0) throw std::runtime_error("socketpair");
    const char* t = std::getenv("TAVRO_TARAYICI");
    std::vector<std::string> argv = {t ? t : "chromium", "--user-data-dir=" + profil.string(), "--remote-debugging-pipe", "--no-first-run",
                                     "--no-default-browser-check", "--disable-extensions", "--window-size=1600,1000"};
    // Chromium refuses to run its sandbox as root.
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back("--app=" + adres);
    // The same socket end is passed for both descriptors, since a socket pair carries both
    // directions. The parent then closes its copy, otherwise recv would not see the end of the
    // stream when the browser exits.
    pid = ortak::tanimlayicili_baslat(argv, {cift[1], cift[1]});
    ::close(cift[1]);
    fd = cift[0];
    protokol = std::make_unique<pencere::Protokol>(
        [this](std::string_view b) {
          // send may take only part of a long command, so the rest is retried; an interrupted call
          // is repeated, and any other error returns false.
          while (!b.empty()) {
            ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            b.remove_prefix(static_cast<std::size_t>(n));
          }
          return true;
        },
        [this](const std::string& y, const json::object& p, const std::string&) {
          // Runs on the reader thread, so the answer goes out with gonder: komut hands back a
          // reply, and this thread is the one that would have to read it. oturum is already set,
          // because the binding is added only after the session exists.
          if (y != "Runtime.bindingCalled") return;
          varis.damga();
          protokol->gonder("Runtime.evaluate", {{"expression", "window.__hamYanit(" + kucuk + ")"}}, oturum);
        });
    // Started after protokol is built, because the thread uses it at once, and before the first
    // komut, whose reply it has to read.
    okuyucu = std::thread([this] {
      char b[65536];
      for (;;) {
        ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        protokol->veri(std::string_view(b, static_cast<std::size_t>(n)));
      }
      // Tells the protocol object that no more data will come once the socket has closed or
      // failed.
      protokol->kapandi();
    });
    std::string hedef;
    // The browser needs time to open its window, so the target list is polled every 50 ms for up
    // to 60 s until a page appears.
    for (auto son = Saat::now() + std::chrono::seconds(60); hedef.empty(); std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      if (Saat::now() > son) throw std::runtime_error("çıplak tarayıcı pencere açmadı");
      auto r = protokol->komut("Target.getTargets");
      for (auto& h : r.at("targetInfos").as_array())
        if (h.at("type") == "page") hedef = h.at("targetId").as_string().c_str();
    }
    // With flatten, session messages travel over the same connection and are told apart by the
    // session id.
    oturum = protokol->komut("Target.attachToTarget", {{"targetId", hedef}, {"flatten", true}}).at("sessionId").as_string().c_str();
    protokol->komut("Runtime.enable", {}, oturum);
    // The binding is added before the navigation, so the page loaded next finds __hamBag from its
    // first script on; the page opened by --app may have loaded without it.
    protokol->komut("Runtime.addBinding", {{"name", "__hamBag"}}, oturum);
    protokol->komut("Page.navigate", {{"url", adres}}, oturum);
    for (auto son = Saat::now() + std::chrono::seconds(60);; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (Saat::now() > son) throw std::runtime_error("çıplak tarayıcı sayfayı yüklemedi");
      // The expression yields false until the document is complete, and then the type name of
      // olcBag; only "function" means that the measuring script can be called.
      if (degerlendir("document.readyState === 'complete' && typeof olcBag") == "function") break;
    }
  }
  ~CiplakTarayici() {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::shutdown(fd, SHUT_RDWR);
    // Killing the browser and shutting down the socket ends the reader's recv, so this join
    // returns. fd is closed only afterwards because the reader still uses it, and waitpid then
    // reaps the dead process.
    okuyucu.join();
    ::close(fd);
    ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
  }
  json::value degerlendir(const std::string& ifade) {
    // awaitPromise delays the reply until an asynchronous measuring script has finished, hence the
    // longer limit of 120 s.
    auto r = protokol->komut("Runtime.evaluate", {{"expression", ifade}, {"awaitPromise", true}, {"returnByValue", true}}, oturum,
                             std::chrono::seconds(120));
    if (r.contains("exceptionDetails")) throw std::runtime_error("çıplak tarayıcıda betik hatası: " + json::serialize(r));
    // A script that ends in undefined has no value field and gives JSON null.
    return r.at("result").as_object().contains("value") ? r.at("result").at("value") : json::value();
  }
};

int is_parcacigi_sayisi() {
  std::ifstream f("/proc/self/status");
  std::string s;
  while (std::getline(f, s))
    if (s.rfind("Threads:", 0) == 0) return std::stoi(s.substr(8));
  return 0;
}

// Times a process from just before its start until its load mark appears, in the log if gunluk is
// given, otherwise in its output. The mark is polled every 2 ms, which limits the precision. No
// mark within 60 s gives -1.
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
  // The time is fixed before the kill, so shutting down is not part of it.
  double ms = std::chrono::duration<double, std::milli>(Saat::now() - t0).count();
  s.sinyal(SIGKILL);
  return ms;
}

// Yalın yolun açılış ölçümü için ayrı süreç: sayfayı yükleyip "yuklendi" yazar
int yalin_surec() {
  gtk_init(nullptr, nullptr);
  Yalin y;
  y.yalniz_yukleme = true;
  y.ac("file://" + (SAYFA / "index.html").string() + "#yalin");
  // The loop has no exit of its own: acilis_suresi kills this process once it has seen the mark.
  gtk_main();
  return 0;
}

// Pencere içindeki ölçümlerin ham değerleri: köprü ve yalın yol (sayfa saatiyle ve yerel varışlarla)
struct PencereOlcumleri {
  // Each list gets one entry per round, and a ratio belongs to the entries of the same index.
  std::vector<double> kucuk_oran, buyuk_oran, patlama_oran;
  // kk and yk are medians of local arrivals for small calls through the bridge and the bare path;
  // kj and yj are the same runs by the page clock; kb and yb are the large replies.
  std::vector<double> kk, kb, yk, yb, kj, yj;
  std::vector<double> ck, ciplak_oran;  // tarayıcının çıplak protokol yolu ve köprünün ona oranı
  double patlama_ms = 0, patlama_yalin_ms = 0;
  int once_ip = 0, tepe_ip = 0;
};

// Köprüsü ölçülen pencere: çağrılarının yerel tarafa varışları damgalanır
struct OlculenPencere {
  uygulama::Api api;
  Varislar varis;
  OlculenPencere(pencere::AracTakimi& arac, const pencere::PencereAyarlari& a) {
    // The call function is wrapped before the window gets the bridge, so every call is stamped
    // first and then passed to the original. The wrapper keeps a pointer to this object, which
    // therefore must not be copied or moved.
    auto kopru = api.kopru();
    kopru.cagir = [this, asil = kopru.cagir](std::string_view ad, const json::array& x) {
      varis.damga();
      return asil(ad, x);
    };
    api.pencere = arac.pencere_olustur(a, kopru);
  }
};

// Klasörler: küçük veri (küçük çağrılar) ve 10 MB'lık veri (büyük yanıt)
struct VeriKlasorleri {
  fs::path kucuk, buyuk, tarayici;
};

// Küçük çağrı: tek tek gidiş-dönüşlerin ortancası, turlar sırayla (çıplak tarayıcı verildiyse o da)
void kucuk_turlar(uygulama::Api& api, Yalin& y, Varislar& varis, PencereOlcumleri& o, CiplakTarayici* c = nullptr) {
  // Warm-up runs whose results are dropped, so first-call costs stay out of the rounds.
  api.pencere->degerlendir("olc(2, 20)");
  y.olc("return olcHam(2, 20, 'k')");
  if (c) c->degerlendir("olcBag(2, 20)");
  for (int tur = 0; tur < 15; ++tur) {
    if (c) {
      // The stamps are cleared before each run; otherwise the pause since the previous run would
      // count as a round trip.
      c->varis.temizle();
      c->degerlendir("olcBag(1, 200)");
      o.ck.push_back(c->varis.ortanca_ms());
    }
    varis.temizle();
    o.kj.push_back(api.pencere->degerlendir("olc(1, 200)").to_number<double>());
    o.kk.push_back(varis.ortanca_ms());
    y.varis.temizle();
    o.yj.push_back(y.olc("return olcHam(1, 200, 'k')"));
    o.yk.push_back(y.varis.ortanca_ms());
    // Uses the arrival medians, not the page clock, and divides values from the same round.
    o.kucuk_oran.push_back(o.kk.back() / o.yk.back());
    if (c) o.ciplak_oran.push_back(o.kk.back() / o.ck.back());
  }
}

// 10 MB'lık veri_yukle yanıtı
void buyuk_turlar(uygulama::Api& api, Yalin& y, const VeriKlasorleri& k, PencereOlcumleri& o) {
  // The folder is switched so that veri_yukle reads the 10 MB data. It has to be switched back at
  // the end, because the small calls measured afterwards expect the small folder.
  ortak::ortam_degistir("TAVRO_VERI", k.buyuk.string());
  api.pencere->degerlendir("olc(1, 2)");
  y.olc("return olcHam(1, 2, 'b')");
  for (int tur = 0; tur < 7; ++tur) {
    // Large replies are timed by the page's own clock, so varis is not cleared or read here.
    o.kb.push_back(api.pencere->degerlendir("olc(3, 2)").to_number<double>());
    o.yb.push_back(y.olc("return olcHam(3, 2, 'b')"));
    o.buyuk_oran.push_back(o.kb.back() / o.yb.back());
  }
  ortak::ortam_degistir("TAVRO_VERI", k.kucuk.string());
}

// 1000 küçük çağrılık patlama: süre ve en çok iş parçacığı (örnekleyerek)
void patlama_turlari(uygulama::Api& api, Yalin& y, PencereOlcumleri& o) {
  std::atomic<bool> dur{false};
  // Taken before the sampling thread starts, so the peak contains one thread more than this count:
  // the sampler itself.
  o.once_ip = is_parcacigi_sayisi();
  std::thread ornek([&] {
    while (!dur) {
      // tepe_ip is a plain int written only by this thread; it is read after the join, so it needs
      // no atomic. A peak shorter than the 200 microsecond pause can be missed.
      o.tepe_ip = std::max(o.tepe_ip, is_parcacigi_sayisi());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  api.pencere->degerlendir("patlama(100)");
  y.olc("return olcHam(1, 100, 'k')");
  // patlamanın çağrı başına süresi, yalın yolun 1000 sıralı gidiş-dönüşüyle turlar sırayla
  std::vector<double> p, ph;
  for (int i = 0; i < 7; ++i) {
    p.push_back(api.pencere->degerlendir("patlama(1000)").to_number<double>());
    // The bare path returns the time per call, so it is multiplied by 1000 to stand beside the
    // total of the burst: 0.25 ms per call becomes 250 ms.
    ph.push_back(y.olc("return olcHam(1, 1000, 'k')") * 1000);
    o.patlama_oran.push_back(p.back() / ph.back());
  }
  o.patlama_ms = medyan(p);
  o.patlama_yalin_ms = medyan(ph);
  // The flag must be set before the join, or the sampler would never leave its loop.
  dur = true;
  ornek.join();
}

// Köprünün penceresi ve yalın pencere aynı döngüde, turlar sırayla (A B A B …)
// tarayici: tarayıcı arka ucunun ölçümleri (küçük ve büyük turlar; döngüsü gerekmez, GTK döngüsünde sürülür)
PencereOlcumleri pencere_olcumleri(const VeriKlasorleri& k, const std::string& buyuk_yuk, PencereOlcumleri& tarayici) {
  PencereOlcumleri o;
  auto arac = pencere::arac_takimi_yukle("gtk");
  auto tarayici_arac = pencere::arac_takimi_yukle("tarayici");
  pencere::PencereAyarlari a;
  a.adres = (SAYFA / "index.html").string();
  a.genislik = 1600;
  a.yukseklik = 1000;
  // The wrapped window and its stamps belong to gp, so api and varis below are only short names
  // for its members and stay valid until the function returns.
  OlculenPencere gp(*arac, a);
  auto& api = gp.api;
  auto& varis = gp.varis;
  ortak::ortam_degistir("TAVRO_VERI", k.tarayici.string());  // tarayıcının profili ayrı klasörde
  OlculenPencere tp(*tarayici_arac, a);
  // Back to the small folder before the measurements begin, since the small rounds of both windows
  // read from it.
  ortak::ortam_degistir("TAVRO_VERI", k.kucuk.string());
  Yalin y;
  // The bare window answers with a reply of the same shape that carries empty data, so both paths
  // return a comparable small message.
  y.kucuk = ortak::json_metni(json::object{{"ok", true}, {"veri", json::object{}}});
  y.buyuk = buyuk_yuk;
  pencere::SayfaSunucu sunucu(SAYFA);  // aynı yerel sunucudan
  y.ac(sunucu.koken() + "/index.html");
  // The measurements run on a worker while the main thread drives the GTK loop; Yalin::olc depends
  // on this split.
  arac->baslat(false, [&] {
    api.pencere->yuklenmeyi_bekle(60);
    while (!y.yuklendi) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kucuk_turlar(api, y, varis, o);
    buyuk_turlar(api, y, k, o);
    patlama_turlari(api, y, o);
    tp.api.pencere->yuklenmeyi_bekle(60);
    {
      // The block ends the bare browser before the large rounds, so its processes do not compete
      // with them.
      CiplakTarayici c(sunucu.koken() + "/index.html", k.tarayici / "ciplak", y.kucuk);
      kucuk_turlar(tp.api, y, tp.varis, tarayici, &c);
    }
    buyuk_turlar(tp.api, y, k, tarayici);
    tp.api._kapatilabilir = true;
    tp.api.pencere->yok_et();
    api._kapatilabilir = true;
    // The bare window is a GTK object of the main thread, so its destruction is queued there
    // instead of being done from the worker.
    g_idle_add(+[](gpointer v) -> gboolean {
      gtk_widget_destroy(static_cast<Yalin*>(v)->pencere);
      return G_SOURCE_REMOVE;
    }, &y);
    api.pencere->yok_et();
  });
  return o;
}

// Açılıştan sayfa yüklenmesine: program (günlükteki "Sayfa yüklendi") ve yalın süreç, sırayla
std::pair<std::vector<double>, std::vector<double>> acilis_olcumleri(const char* kendi_yolu) {
  std::vector<double> bizim, yalin;
  for (int i = 0; i < 7; ++i) {
    // Every round gets a new folder: a log left by an earlier round would already contain the load
    // mark and end the timing at once.
    fs::path v = gecici("tavro-kopru-a");
    fs::path g = v / "log" / "tavro.log";
    bizim.push_back(acilis_suresi({std::string(TAVRO_BIN_DIZINI) + "/tavro"}, {{"TAVRO_VERI", v.string()}, {"TAVRO_ARAYUZ", SAYFA.string()}}, &g));
    yalin.push_back(acilis_suresi({kendi_yolu, "--yalin"}, {}, nullptr));
    fs::remove_all(v);
  }
  return {bizim, yalin};
}

// Bellek: sayfa yerleştikten sonra programın süreçleri (kendisi ve web görünümü süreçleri, PSS
// toplamı) ile aynı boyutta aynı sayfayı gösteren çıplak WebKitGTK penceresi, turlar sırayla
const fs::path BASVURU_SAYFASI = fs::path(TAVRO_KAYNAK_DIZINI) / "dist-masaustu";

// Kökün kendisi ve bütün torunları (/proc'taki ebeveyn bağlarından)
std::vector<pid_t> surec_agaci(pid_t kok) {
  // Maps each parent to its direct children from a single pass over /proc; the tree is then read
  // from this map alone.
  std::map<pid_t, std::vector<pid_t>> cocuklar;
  for (const auto& g : fs::directory_iterator("/proc")) {
    const std::string ad = g.path().filename().string();
    if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(g.path() / "stat");
    std::string st((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name may contain spaces and ')', so the fields are read after the last
    // parenthesis. A process that ended meanwhile gives an empty text and is skipped.
    auto k = st.rfind(')');
    if (k == std::string::npos) continue;
    char durum;
    int ebeveyn;
    if (std::sscanf(st.c_str() + k + 1, " %c %d", &durum, &ebeveyn) == 2) cocuklar[ebeveyn].push_back(std::stoi(ad));
  }
  std::vector<pid_t> v{kok};
  // v grows while it is walked, so children found here are visited in turn: from root 10 with
  // child 11 and grandchild 12 it becomes 10, 11, 12. An index is used because push_back may move
  // the elements.
  for (std::size_t i = 0; i < v.size(); ++i)
    for (pid_t c : cocuklar[v[i]]) v.push_back(c);
  return v;
}

// /proc/PID/smaps_rollup'tan PSS ve onun dosyasız kısmı (Pss_Anon + Pss_Shmem), MB; süreç yoksa 0.
// Dosya sayfalarının payı makinedeki başka süreçler aynı kitaplıkları açtıkça küçülür (başka
// pencereler, WebKit sınamaları); dosyasız kısım onlardan etkilenmez.
std::pair<double, double> pss_mb(pid_t p) {
  std::ifstream f("/proc/" + std::to_string(p) + "/smaps_rollup");
  std::string s;
  double pss = 0, ozel = 0;
  while (std::getline(f, s)) {
    // The colon in "Pss:" keeps the detail lines such as Pss_Anon from matching. Values are in kB,
    // so 20480 gives 20 MB.
    if (s.rfind("Pss:", 0) == 0) pss = std::stod(s.substr(4)) / 1024;
    if (s.rfind("Pss_Anon:", 0) == 0 || s.rfind("Pss_Shmem:", 0) == 0) ozel += std::stod(s.substr(s.find(':') + 1)) / 1024;
  }
  return {pss, ozel};
}

// toplam covers the whole process tree and kendi the root process alone; the ozel fields are the
// same two sums without file pages. is_parcacigi counts the threads of the root only.
struct BellekOrnegi {
  double toplam_mb = 0, kendi_mb = 0, ozel_toplam_mb = 0, ozel_kendi_mb = 0;
  int surec = 0, is_parcacigi = 0;
};

BellekOrnegi bellek_ornegi(pid_t kok) {
  BellekOrnegi o;
  for (pid_t p : surec_agaci(kok)) {
    auto [m, ozel] = pss_mb(p);
    o.toplam_mb += m;
    o.ozel_toplam_mb += ozel;
    if (p == kok) {
      o.kendi_mb = m;
      o.ozel_kendi_mb = ozel;
    }
    ++o.surec;
  }
  std::error_code ec;
  // With ec, a root process that has already ended gives an empty listing and a count of 0 instead
  // of an exception.
  for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/" + std::to_string(kok) + "/task", ec)) ++o.is_parcacigi;
  return o;
}

// Yüklendikten sonra sayfanın yerleşmesi beklenir: 3 s, sonra yarım saniye arayla iki örnek
// %1'den az farklı olana dek (en çok 10 s)
BellekOrnegi yerlesince_olc(pid_t kok) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  BellekOrnegi once = bellek_ornegi(kok);
  for (int i = 0; i < 14; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    BellekOrnegi simdi = bellek_ornegi(kok);
    // Each sample is compared with the one before it, not with the first: at 400 MB a change below
    // 4 MB ends the wait. If it never settles, the last of the 14 samples is returned.
    bool yerlesti = std::abs(simdi.toplam_mb - once.toplam_mb) < 0.01 * once.toplam_mb;
    once = simdi;
    if (yerlesti) break;
  }
  return once;
}

// Süreci ve torunlarını öldürür, kökü bekler
void agaci_bitir(test::Surec& s) {
  // The tree is collected before the first kill, because the children of a dead process get a new
  // parent and could no longer be found from the root.
  auto agac = surec_agaci(s.pid());
  for (pid_t p : agac) ::kill(p, SIGKILL);
  s.bekle(std::chrono::seconds(10));
}

// İşaret görülene dek (günlükte ya da çıktıda) bekler; 60 s'de görülmezse false
bool yuklenmesini_bekle(test::Surec& s, const fs::path* gunluk) {
  // Polls every 20 ms; the delay does not matter here because only the memory after loading is
  // measured.
  auto t0 = Saat::now();
  while (Saat::now() - t0 < std::chrono::seconds(60)) {
    if (gunluk) {
      std::ifstream f(*gunluk);
      std::string icerik((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (icerik.find("Sayfa yüklendi") != std::string::npos) return true;
    } else {
      s.cikti_oku();
      if (s.cikti().find("yuklendi") != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct BellekOlcumleri {
  // One entry per round: total, root process, total without file pages and root process without
  // file pages, each as program divided by bare window.
  std::vector<double> oran, kendi_oran, ozel_oran, ozel_kendi_oran;
  std::vector<BellekOrnegi> bizim, yalin;
};

// Büyük bir atölyenin durumu: 2000 iş, 200 kullanıcının 20 000 üretim kaydı
std::string atolye_durumu() {
  // All values follow from the index, so every run builds the same data and results stay
  // comparable.
  json::array isler, olaylar;
  for (int i = 0; i < 2000; ++i)
    isler.push_back(json::object{{"ad", "P-" + std::to_string(100 + i % 97) + " · Parça " + std::to_string(i) + " (Ø" + std::to_string(20 + i % 40) + ")"},
                                 {"adet", 10 + i % 50}, {"uretilen", i % 7}, {"fire", i % 3}, {"bitti", i % 9 == 0},
                                 {"pid", "pr" + std::to_string(i + 1)}});
  for (int i = 0; i < 20000; ++i)
    olaylar.push_back(json::object{{"t", 1767225600000 - static_cast<std::int64_t>(i) * 60000}, {"is", isler[i % 2000].as_object().at("ad")},
                                   {"pid", "pr" + std::to_string(i % 2000 + 1)}, {"adim", "produce"},
                                   {"kullanici", "Operatör " + std::to_string(i % 200) + " Çalışkan"}, {"adet", 1}});
  return ortak::json_metni(json::object{{"isler", isler}, {"events", olaylar}});
}

// Turlar sırayla: program (veri dizininde "veri" varsa onunla) ve yalın pencere (veri_yukle'ye aynı yanıt)
BellekOlcumleri bellek_olcumleri(const fs::path* veri, const fs::path* yanit) {
  BellekOlcumleri b;
  for (int tur = 0; tur < 5; ++tur) {
    fs::path v = gecici("tavro-kopru-m");
    fs::path g = v / "log" / "tavro.log";
    if (veri) fs::copy_file(*veri, v / depo::VERI_DOSYASI);
    {
      // The block kills the program before the bare window starts. PSS divides shared pages among
      // the processes that map them, so running both at once would lower both figures.
      test::Surec s({std::string(TAVRO_BIN_DIZINI) + "/tavro"}, {{"TAVRO_VERI", v.string()}, {"TAVRO_ARAYUZ", BASVURU_SAYFASI.string()}});
      if (!yuklenmesini_bekle(s, &g)) throw std::runtime_error("program sayfayı yüklemedi");
      b.bizim.push_back(yerlesince_olc(s.pid()));
      agaci_bitir(s);
    }
    {
      std::vector<std::string> a = {std::string(TAVRO_BIN_DIZINI) + "/kopru_yalin", "file://" + (BASVURU_SAYFASI / "index.html").string(), "1600", "1000"};
      if (yanit) a.push_back(yanit->string());
      // Data and cache folders lie inside the folder of this round, so the bare window also starts
      // without leftovers from earlier rounds.
      test::Surec s(a, {{"XDG_DATA_HOME", (v / "yalin-veri").string()}, {"XDG_CACHE_HOME", (v / "yalin-onbellek").string()}});
      if (!yuklenmesini_bekle(s, nullptr)) throw std::runtime_error("yalın pencere sayfayı yüklemedi");
      b.yalin.push_back(yerlesince_olc(s.pid()));
      agaci_bitir(s);
    }
    // Removed only after both process trees were killed, since they write into it.
    fs::remove_all(v);
    b.oran.push_back(b.bizim.back().toplam_mb / b.yalin.back().toplam_mb);
    b.kendi_oran.push_back(b.bizim.back().kendi_mb / b.yalin.back().kendi_mb);
    b.ozel_oran.push_back(b.bizim.back().ozel_toplam_mb / b.yalin.back().ozel_toplam_mb);
    b.ozel_kendi_oran.push_back(b.bizim.back().ozel_kendi_mb / b.yalin.back().ozel_kendi_mb);
  }
  return b;
}

// Ayrıntı satırı ve son satırın bellek sütunları
std::string bellek_sutunlari(const char* baslik, const std::string& onek, const BellekOlcumleri& b) {
  auto yayilim = [](std::vector<double> v) { std::sort(v.begin(), v.end()); return std::make_pair(v.front(), v.back()); };
  // The member pointer selects which field of the samples gets its median, so one helper serves
  // all columns.
  auto ortanca = [](const std::vector<BellekOrnegi>& v, double BellekOrnegi::*a) {
    std::vector<double> d;
    for (const auto& o : v) d.push_back(o.*a);
    return medyan(d);
  };
  auto [o_min, o_max] = yayilim(b.oran);
  auto [k_min, k_max] = yayilim(b.kendi_oran);
  // Process and thread counts come from the last round, while the memory figures are medians over
  // the rounds.
  std::printf("bellek %s (PSS, sayfa yerlesince): program toplam=%.1fMB kendi=%.1fMB (%d surec, %d is parcacigi) | yalin toplam=%.1fMB kendi=%.1fMB (%d surec, %d is parcacigi) | oran %.2f-%.2f, kendi %.2f-%.2f | dosyasiz (anon+shmem): program toplam=%.1fMB kendi=%.1fMB yalin toplam=%.1fMB kendi=%.1fMB oran %.2f kendi %.2f\n",
              baslik, ortanca(b.bizim, &BellekOrnegi::toplam_mb), ortanca(b.bizim, &BellekOrnegi::kendi_mb), b.bizim.back().surec, b.bizim.back().is_parcacigi,
              ortanca(b.yalin, &BellekOrnegi::toplam_mb), ortanca(b.yalin, &BellekOrnegi::kendi_mb), b.yalin.back().surec, b.yalin.back().is_parcacigi,
              o_min, o_max, k_min, k_max, ortanca(b.bizim, &BellekOrnegi::ozel_toplam_mb), ortanca(b.bizim, &BellekOrnegi::ozel_kendi_mb),
              ortanca(b.yalin, &BellekOrnegi::ozel_toplam_mb), ortanca(b.yalin, &BellekOrnegi::ozel_kendi_mb), medyan(b.ozel_oran), medyan(b.ozel_kendi_oran));
  char m[512];
  const char* o = onek.c_str();
  // onek is put in front of every key so that two data sets can share one line, as in
  // shop_rss_ratio. Each column starts with a space and can be appended directly to earlier text;
  // snprintf would cut anything beyond 511 characters.
  std::snprintf(m, sizeof m, " %srss_ratio=%.2f %sown_rss_ratio=%.2f %srss_mb=%.1f %srss_floor_mb=%.1f %sown_rss_mb=%.1f %sown_rss_floor_mb=%.1f %sown_threads=%d",
                o, medyan(b.oran), o, medyan(b.kendi_oran), o, ortanca(b.bizim, &BellekOrnegi::toplam_mb), o, ortanca(b.yalin, &BellekOrnegi::toplam_mb),
                o, ortanca(b.bizim, &BellekOrnegi::kendi_mb), o, ortanca(b.yalin, &BellekOrnegi::kendi_mb), o, b.bizim.back().is_parcacigi);
  return m;
}

// Son satırın bellek sütunları: boş veriyle ilk açılış (rss_ratio, own_rss_ratio) ve büyük bir
// atölyenin verisiyle (shop_…)
std::string bellek_olcumu() {
  fs::path k = gecici("tavro-kopru-d");
  // depo::yaz and depo::yukle work on the folder named by this variable. The measured programs are
  // started with a TAVRO_VERI of their own.
  ortak::ortam_degistir("TAVRO_VERI", k.string());
  depo::yaz({{"tavro_state", atolye_durumu()}});
  const fs::path veri = k / depo::VERI_DOSYASI, yanit = k / "yanit.json";
  // The bare window gets the same stored data, wrapped like a bridge reply, so both sides load
  // equal content. A true result from dosya_degistir means that writing failed.
  if (ortak::dosya_degistir(yanit, ortak::json_metni(json::object{{"ok", true}, {"veri", depo::yukle()}}))) throw std::runtime_error("yanıt dosyası yazılamadı");
  std::string ek = bellek_sutunlari("bos veri", "", bellek_olcumleri(nullptr, nullptr));
  ek += bellek_sutunlari("2000 is, 20000 kayit", "shop_", bellek_olcumleri(&veri, &yanit));
  fs::remove_all(k);
  return ek;
}

// o holds the GTK window's rounds and t the browser's; ab and ay are the start-up times of the
// program and the bare process in ms. ek is appended to the last line unchanged.
void sonuclari_yaz(const PencereOlcumleri& o, const PencereOlcumleri& t, double ab, double ay, const std::string& ek) {
  auto yayilim = [](std::vector<double> v) { std::sort(v.begin(), v.end()); return std::make_pair(v.front(), v.back()); };
  auto [ko_min, ko_max] = yayilim(o.kucuk_oran);
  auto [bo_min, bo_max] = yayilim(o.buyuk_oran);
  auto [po_min, po_max] = yayilim(o.patlama_oran);
  // Details for a reader: medians together with the lowest and highest ratio, which show how much
  // the rounds scattered.
  std::printf("kucuk (tek tek ortanca): kopru=%.3fms yalin=%.3fms oran %.2f-%.2f, sayfa saatiyle ortalama kopru=%.3fms yalin=%.3fms | buyuk(10MB): kopru=%.2fms yalin=%.2fms oran %.2f-%.2f | acilis: %.1fms yalin=%.1fms | patlama(1000): %.1fms yalin sirali=%.1fms oran %.2f-%.2f, is parcacigi %d -> en cok %d\n",
              medyan(o.kk), medyan(o.yk), ko_min, ko_max, medyan(o.kj), medyan(o.yj), medyan(o.kb), medyan(o.yb), bo_min, bo_max, ab, ay, o.patlama_ms, o.patlama_yalin_ms, po_min, po_max, o.once_ip, o.tepe_ip);
  auto [tk_min, tk_max] = yayilim(t.kucuk_oran);
  auto [tb_min, tb_max] = yayilim(t.buyuk_oran);
  auto [tc_min, tc_max] = yayilim(t.ciplak_oran);
  std::printf("tarayici: kucuk=%.3fms yalin=%.3fms oran %.2f-%.2f | ciplak protokol (bag + degerlendirme, koprusuz)=%.3fms, kopru/ciplak %.2f-%.2f | buyuk(10MB): %.2fms yalin=%.2fms oran %.2f-%.2f\n",
              medyan(t.kk), medyan(t.yk), tk_min, tk_max, medyan(t.ck), tc_min, tc_max, medyan(t.kb), medyan(t.yb), tb_min, tb_max);
  // One line of key=value pairs. The small, large and burst ratios are medians of per-round
  // ratios, so they can differ slightly from the quotient of the printed times; start_ratio and
  // tarayici_protocol_floor_ratio divide two medians.
  std::printf("kopru: small_ratio=%.2f large_ratio=%.2f start_ratio=%.2f small_ms=%.3f small_floor_ms=%.3f large_ms=%.2f large_floor_ms=%.2f start_ms=%.1f start_floor_ms=%.1f burst_ratio=%.2f burst_ms=%.1f burst_per_call_ms=%.3f burst_floor_ms=%.1f burst_threads=%d threads_before=%d"
              " tarayici_small_ratio=%.2f tarayici_large_ratio=%.2f tarayici_small_ms=%.3f tarayici_large_ms=%.2f"
              " tarayici_protocol_floor_ms=%.3f tarayici_protocol_floor_ratio=%.2f tarayici_over_protocol_ratio=%.2f%s\n",
              medyan(o.kucuk_oran), medyan(o.buyuk_oran), ab / ay, medyan(o.kk), medyan(o.yk), medyan(o.kb), medyan(o.yb), ab, ay, medyan(o.patlama_oran),
              o.patlama_ms, o.patlama_ms / 1000, o.patlama_yalin_ms, o.tepe_ip, o.once_ip, medyan(t.kucuk_oran), medyan(t.buyuk_oran), medyan(t.kk),
              medyan(t.kb), medyan(t.ck), medyan(t.ck) / medyan(t.yk), medyan(t.ciplak_oran), ek.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // acilis_olcumleri starts this same program with --yalin, so the check stands before any
  // measurement; otherwise each child would begin the whole benchmark again.
  if (argc > 1 && std::string(argv[1]) == "--yalin") return yalin_surec();
  // yalnız bellek turları (ölçümün kendisini denemek için)
  if (argc > 1 && std::string(argv[1]) == "--bellek") {
    std::string ek = bellek_olcumu();
    std::printf("kopru:%s\n", ek.c_str());
    return 0;
  }
  VeriKlasorleri k{gecici("tavro-kopru-k"), gecici("tavro-kopru-b"), gecici("tavro-kopru-t")};
  ortak::ortam_degistir("TAVRO_VERI", k.buyuk.string());
  depo::yaz({{"buyuk", std::string(10'000'000, 'x')}});
  // The data is written, then read back while the variable still names the large folder, so the
  // bare window's payload holds the same content that veri_yukle reads in the large rounds.
  std::string buyuk_yuk = ortak::json_metni(json::object{{"ok", true}, {"veri", depo::yukle()}});
  ortak::ortam_degistir("TAVRO_VERI", k.kucuk.string());

  PencereOlcumleri t;
  // t is filled through the reference parameter during the same GTK loop that produces o.
  PencereOlcumleri o = pencere_olcumleri(k, buyuk_yuk, t);
  // "--pencere": yalnız pencere içi turlar (açılış ve bellek sütunları boş)
  if (argc > 1 && std::string(argv[1]) == "--pencere") {
    sonuclari_yaz(o, t, 0, 0, "");
    return 0;
  }
  // Start-up and memory are measured after the window rounds have ended, so those windows no
  // longer take CPU time or share pages with them.
  auto [bizim, yalin] = acilis_olcumleri(argv[0]);
  std::string bellek = bellek_olcumu();
  sonuclari_yaz(o, t, medyan(bizim), medyan(yalin), bellek);
  fs::remove_all(k.kucuk);
  fs::remove_all(k.buyuk);
  fs::remove_all(k.tarayici);
  return 0;
}
