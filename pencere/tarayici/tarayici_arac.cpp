// Tarayıcı arka ucu: kurulu Chromium ailesinden bir tarayıcının uygulama penceresi, hata ayıklama
// protokolüyle özel kanal üzerinden sürülür (TCP portu yok). Köprü çekirdeği ve sayfa sunucusu ortak;
// burada yalnız iletiler taşınır.
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "arka_uclar.hpp"
#include "depo/depo.hpp"
#include "kopru.hpp"
#include "ortak/c_siniri.hpp"
#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "pencere/sayfa_sunucu.hpp"
#include "platform.hpp"
#include "protokol.hpp"

namespace pencere {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro");
  return *g;
}

// Sayfanın köprüye ileti gönderdiği bağ (protokolün Runtime bağı)
constexpr const char* BAG = "__tavroKopru";
// Bundan büyük yanıtlar sayfaya yerel sunucudan gider
constexpr std::size_t BUYUK_YANIT = 256 * 1024;

// Ana iş parçacığının iş sırası: diyaloglar ve kapanma işleyicisi burada koşar; açık pencere
// kalmayınca döngü biter.
struct AnaSira {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> isler;
  // Number of open windows, guarded by m. Window code raises it directly under that mutex and
  // pencere_gitti lowers it.
  int acik = 0;
  // Gives ana its meaning: while the loop is not running, no thread counts as the main one.
  bool donuyor = false;
  std::thread::id ana;

  void ekle(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(m);
      isler.push_back(std::move(f));
    }
    cv.notify_all();
  }
  void pencere_gitti() {
    {
      std::lock_guard<std::mutex> g(m);
      --acik;
    }
    cv.notify_all();
  }
  // Runs on the calling thread until no window is left. With no window counted and no job queued
  // it returns at once, so windows have to be created first.
  void calis() {
    std::unique_lock<std::mutex> k(m);
    ana = std::this_thread::get_id();
    donuyor = true;
    for (;;) {
      cv.wait(k, [&] { return !isler.empty() || acik <= 0; });
      // Reached with an empty queue only when no window is open. Jobs come first, so those already
      // queued still run after the last window has gone.
      if (isler.empty()) break;
      auto f = std::move(isler.front());
      isler.pop_front();
      // The job runs without the lock, so it can queue further jobs and windows can report their
      // end meanwhile.
      k.unlock();
      ortak::c_siniri("ana iş parçacığı işi", [&] { f(); });
      // Destroys the job and whatever it captured before the lock is taken again, so no foreign
      // destructor runs under it.
      f = nullptr;
      k.lock();
    }
    donuyor = false;
    // kalan işler koşmaz: bekleyenleri sözsüz kalır (broken_promise)
    auto kalan = std::move(isler);
    isler.clear();
    k.unlock();
  }
  bool ana_mi() {
    std::lock_guard<std::mutex> g(m);
    return donuyor && ana == std::this_thread::get_id();
  }
};

AnaSira& sira() {
  static AnaSira s;
  return s;
}

// Runs f on the main thread and hands its result or exception to the caller. A call made on the
// main thread runs f directly, because queuing it would block the only thread able to run it. f
// may capture locals by reference, as the caller stays blocked until f has finished.
template <class T>
T ana_da_bekle(std::function<T()> f) {
  if (sira().ana_mi()) return f();
  // Held by shared_ptr because std::function needs a copyable closure and a promise can only be
  // moved.
  auto s = std::make_shared<std::promise<T>>();
  auto g = s->get_future();
  sira().ekle([f = std::move(f), s] {
    try {
      if constexpr (std::is_void_v<T>) {
        f();
        s->set_value();
      } else {
        s->set_value(f());
      }
    } catch (...) {
      s->set_exception(std::current_exception());
    }
  });
  return g.get();
}

// Köprü betiğinin yanında: kapanış izin verilene dek kapanma (before-unload) bekçisi, tarayıcının
// yenileme kısayolları kapalı (yenileme de kapanma sayılırdı), büyük yanıtların alınması,
// pencerenin başlığı programın adı.
std::string koruma_betigi(const std::string& baslik) {
  // The title is encoded as a JSON string and pasted in as a JavaScript literal, so quotes and
  // backslashes in it stay part of the text. An empty title leaves the page's own one alone.
  std::string b;
  ortak::json_dize_ekle(b, baslik);
  // When fetching a large answer fails, __kopruAl builds an answer of the usual shape, [id, false,
  // message], so the page's call is rejected instead of staying open.
  return R"JS((function () {
  addEventListener("beforeunload", function (e) { e.preventDefault(); e.returnValue = ""; });
  addEventListener("keydown", function (e) {
    if (e.key === "F5" || ((e.ctrlKey || e.metaKey) && (e.key === "r" || e.key === "R"))) e.preventDefault();
  }, true);
  // büyük yanıtlar yerel sunucudan; alınamazsa çağrı reddedilir
  Object.defineProperty(window, "__kopruAl", {value: function (yol, kimlik) {
    fetch(yol, {cache: "no-store", credentials: "omit"}).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.json();
    }).then(window.__kopruYanit, function (e) { window.__kopruYanit([kimlik, false, "Köprü yanıtı alınamadı: " + e.message]); });
  }});
  var baslik = )JS" + b + R"JS(;
  function bas() { if (baslik && document.title !== baslik) document.title = baslik; }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", bas); else bas();
})();)JS";
}

// Sayfanın köprü kanalı: soket açılana dek (ya da açılamazsa) protokolün bağı, sonra sayfa
// sunucusunun soketi. Her çağrı tek kanaldan gider, yanıtı o kanaldan gelir: geçişte kaybolmaz,
// iki kez yanıtlanmaz. Soketten gelen: "[kimlik, ok, değer]" ya da büyük yanıtın "yol kimlik"i.
std::string kanal_betigi(const std::string& soket_adresi) {
  // The script is an expression whose value is an object with postMessage, which is handed to
  // kopru_betigi as the page's channel. When the socket in use closes, soket becomes null and
  // later calls fall back to the binding.
  std::string a;
  ortak::json_dize_ekle(a, soket_adresi);
  return R"JS((function () {
  var bag = window.)JS" + std::string(BAG) + R"JS(, soket = null;
  try {
    var s = new WebSocket()JS" + a + R"JS();
    s.onopen = function () { soket = s; };
    s.onclose = function () { if (soket === s) soket = null; };
    s.onmessage = function (e) {
      var y = e.data;
      if (y.charAt(0) === "[") { window.__kopruYanit(JSON.parse(y)); return; }
      var b = y.indexOf(" ");
      window.__kopruAl(y.substring(0, b), Number(y.substring(b + 1)));
    };
  } catch (e) {}
  // sınamalar için: çağrıların şu anki kanalı
  Object.defineProperty(window, "__kopruKanali", {get: function () { return soket ? "soket" : "bag"; }});
  return {postMessage: function (m) { if (soket) soket.send(m); else bag(m); }};
})())JS";
}

// A missing or non-string field reads as "", so event code can compare fields without checking
// each one first.
std::string metin_al(const json::object& o, std::string_view ad) {
  auto* v = o.if_contains(ad);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Returns a reference into o, or to a shared empty object when the field is missing or not an
// object. Lookups can therefore be nested, but the result must not outlive o.
const json::object& nesne_al(const json::object& o, std::string_view ad) {
  static const json::object bos;
  auto* v = o.if_contains(ad);
  return v && v->is_object() ? v->get_object() : bos;
}

// Değerlendirme sonucu: sayfadaki hata fırlatılır, tanımsız null olur
json::value sonuc_al(json::object r) {
  if (auto* h = r.if_contains("exceptionDetails"); h && h->is_object()) {
    auto& d = h->get_object();
    // Error objects carry a description, a thrown string such as throw "x" only a value; the
    // general text is the last resort.
    std::string m = metin_al(nesne_al(d, "exception"), "description");
    if (m.empty()) m = metin_al(nesne_al(d, "exception"), "value");
    if (m.empty()) m = metin_al(d, "text");
    // yığın satırları değil, yalnız hatanın kendisi
    if (auto s = m.find("\n    at "); s != std::string::npos) m.resize(s);
    throw std::runtime_error(m.empty() ? "betik hatası" : m);
  }
  auto& n = nesne_al(r, "result");
  // An undefined result arrives without a value field, which is why its absence gives null and not
  // an error.
  if (auto* v = n.if_contains("value")) return *v;
  return nullptr;
}

// A window that lives in a separate browser process. The reader thread runs olay and gitti, the
// main thread runs dialogs and the close handler, and other threads evaluate expressions and write
// answers. m_ guards the state they share and cv_ announces loading and the end. Code on the
// reader thread must not wait for a protocol answer. The object must be owned by a shared_ptr
// before ac, which takes a weak reference to itself.
class TarayiciPencere final : public Pencere, public std::enable_shared_from_this<TarayiciPencere> {
 public:
  TarayiciPencere(const PencereAyarlari& a, fs::path tarayici, std::shared_ptr<std::atomic<bool>> hata_ayiklama)
      : ayar_(a), tarayici_(std::move(tarayici)), hata_ayiklama_(std::move(hata_ayiklama)), sunucu_(ortak::utf8_yol(a.adres).parent_path()) {
    // The server hands out the folder that holds the page, so the address is its origin plus the
    // bare file name: for "/x/index.html" the origin followed by "/index.html".
    koken_ = sunucu_.koken();
    adres_ = koken_ + "/" + ortak::yol_metni(ortak::utf8_yol(a.adres).filename());
  }

  ~TarayiciPencere() override {
    // The order matters. The socket listener uses this directly and goes first; closing the
    // channel then makes the reader's oku return 0, without which the join would wait for as long
    // as the browser runs. The null checks cover an ac that failed early.
    sunucu_.soket_dinle({});
    if (kanal_) kanal_->kapat();
    if (okuyucu_.joinable()) okuyucu_.join();
  }

  // Tarayıcıyı başlatır, sayfaya bağlanır ve sayfayı köprüyle açar
  void ac(Kopru k) {
    // Copied before k is moved into the core, because baglan needs the names for the page script.
    std::vector<std::string> yontemler = k.yontemler;
    // Weak, since the core is a member of this window: a strong reference in its callback would
    // form a cycle and keep the window alive for good.
    std::weak_ptr<TarayiciPencere> w = weak_from_this();
    // yanıtı çağrıyı koşturan iş parçacığı kendisi yazar (kanala her iş parçacığından yazılır): iletiyi
    // getiren okuyucu yanıtı beklemez (bekleme süresi 0), hemen kanalı okumaya döner
    cekirdek_ = std::make_unique<KopruCekirdegi>(std::move(k), [w](std::string betik) {
      if (auto p = w.lock()) p->yanit_gonder(std::move(betik), 0);
    }, KOPRU_EN_AZ, KOPRU_EN_COK, IsHavuzu::Baslatici{}, std::chrono::microseconds(0));
    // soketle gelen çağrının yanıtı aynı bağlantıya: kapanmış sayfanın bağlantısı yenisinin yanıtını almaz
    // dinleyici yok edicide kaldırılır (süren çağrısı beklenir): pencereyi tutmaz
    sunucu_.soket_dinle([this, w](std::uint64_t baglanti, std::string ileti) {
      if (yok_) return;
      ++soket_cagrisi_;
      cekirdek_->ileti(std::move(ileti), std::make_shared<const KopruCekirdegi::Gonder>([w, baglanti](std::string betik) {
        if (auto p = w.lock()) p->yanit_gonder(std::move(betik), baglanti);
      }));
    });
    // With a profile of its own the browser starts a separate process, instead of passing the
    // address to one already running under the user's usual profile.
    const fs::path profil = depo::veri_dizini() / "tarayici";
    ortak::klasor_olustur(profil);
    std::vector<std::string> argv = {ortak::yol_metni(tarayici_),
                                     "--user-data-dir=" + ortak::yol_metni(profil),
                                     "--remote-debugging-pipe",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-extensions",
                                     "--disable-component-extensions-with-background-pages",
                                     "--disable-sync",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-default-apps",
                                     "--disable-features=Translate,MediaRouter",
                                     "--hide-crash-restore-bubble",
                                     "--password-store=basic",
                                     "--use-mock-keychain",
                                     "--class=" + std::string(ortak::UYGULAMA_KIMLIGI),
                                     "--window-size=" + std::to_string(ayar_.genislik) + "," + std::to_string(ayar_.yukseklik)};
    if (ayar_.buyutulmus) argv.push_back("--start-maximized");
    if (ayar_.gizli) argv.push_back("--headless=new");
    for (auto& e : tarayici::ek_argumanlar()) argv.push_back(std::move(e));
    argv.push_back("--app=" + adres_);
    try {
      kanal_ = std::make_unique<tarayici::Kanal>(argv);
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Tarayıcı başlatılamadı: " + ortak::yol_metni(tarayici_)));
    }
    // Created after the channel it writes to and before the reader that feeds it.
    protokol_ = std::make_unique<Protokol>([this](std::string_view b) { return kanal_->yaz(b); },
                                           [this](const std::string& y, const json::object& p, const std::string& o) {
                                             ortak::c_siniri("tarayıcı olayı", [&] { olay(y, p, o); });
                                           });
    {
      // Counted before the reader starts, since the reader may report the window gone right away
      // and lower the count. The same holds for sayildi_, which it reads without a lock.
      std::lock_guard<std::mutex> g(sira().m);
      ++sira().acik;
    }
    sayildi_ = true;
    okuyucu_ = std::thread([this] {
      char tampon[65536];
      for (;;) {
        std::size_t n = kanal_->oku(tampon, sizeof tampon);
        if (n == 0) break;
        ortak::c_siniri("tarayıcı iletisi", [&] { protokol_->veri(std::string_view(tampon, n)); });
      }
      // Waiting commands are failed first, so no caller stays blocked on an answer. gitti does
      // nothing if an event has already reported the end.
      protokol_->kapandi();
      gitti("tarayıcıyla bağlantı kapandı");
    });
    try {
      baglan(yontemler);
    } catch (...) {
      // The browser may already be running when connecting fails, so its process is ended here.
      // The reader's exit then takes the window out of the count, and the main loop does not wait
      // for it.
      kanal_->oldur();
      std::throw_with_nested(std::runtime_error("Tarayıcı penceresi açılamadı (" + ortak::yol_metni(tarayici_.filename()) + ")"));
    }
  }

  // Yanıt çağrının geldiği kanala (baglanti 0: protokolün bağı). Büyük yanıt protokolün kanalında
  // yavaştır (10 MB'ta yüzlerce ms): sayfa onu yerel sunucudan tek kullanımlık adla alır.
  void yanit_gonder(std::string betik, std::uint64_t baglanti) {
    if (yok_) return;
    // An answer is the prefix, an array [id, ok, value] and a closing parenthesis. Any other
    // script goes through the protocol as it is, even when the call came over a socket.
    bool yanit = betik.starts_with(YANIT_ONEKI) && betik.ends_with("])");
    if (yanit && betik.size() >= BUYUK_YANIT) {
      // For an array starting "[7,true" the +1 skips the bracket and the text up to the first
      // comma is "7". The search starts at the beginning of the script, so the prefix itself must
      // not contain a comma.
      auto kimlik = betik.substr(YANIT_ONEKI.size() + 1, betik.find(',') - YANIT_ONEKI.size() - 1);
      // The final -1 drops the closing parenthesis, leaving just the JSON array as the served
      // content.
      std::string yol = sunucu_.tek_seferlik(betik.substr(YANIT_ONEKI.size(), betik.size() - YANIT_ONEKI.size() - 1));
      if (baglanti) {
        // The page splits this at the first space, so the path must not contain one.
        sunucu_.soket_gonder(baglanti, yol + " " + kimlik);
        return;
      }
      // The large script is replaced by a short call that makes the page fetch the array itself.
      betik = "window.__kopruAl(\"" + yol + "\", " + kimlik + ")";
    } else if (baglanti && yanit) {
      // soketten yalnız JSON dizisi: [kimlik, ok, değer]
      sunucu_.soket_gonder(baglanti, betik.substr(YANIT_ONEKI.size(), betik.size() - YANIT_ONEKI.size() - 1));
      return;
    }
    try {
      protokol_->ifade_gonder(betik, oturum_);
    } catch (const ProtokolHatasi&) {
      // pencere kapanıyor: yanıtı alacak sayfa yok
    }
  }

  void kapanirken(std::function<bool()> f) override {
    std::lock_guard<std::mutex> g(m_);
    kapanma_ = std::move(f);
  }

  bool yuklenmeyi_bekle(double sn) override {
    std::unique_lock<std::mutex> k(m_);
    // False on a timeout, or when the window goes before the page has loaded. A page that did load
    // still gives true after the window has gone.
    return cv_.wait_for(k, std::chrono::duration<double>(sn), [&] { return yuklendi_ || yok_; }) && yuklendi_;
  }

  // Blocks until the page answers, so it must not be called on the reader thread. The parentheses
  // added around the text make {a: 1} an object literal instead of a block, which also means only
  // an expression is accepted, not a list of statements.
  json::value degerlendir(const std::string& ifade) override {
    if (yok_) throw std::runtime_error("Pencere kapandı");
    // söz beklenir; sayfanın kendi beklemesine sınır konmaz
    return sonuc_al(protokol_->komut(
        "Runtime.evaluate", {{"expression", "(" + ifade + ")"}, {"awaitPromise", true}, {"returnByValue", true}}, oturum_,
        std::chrono::hours(24)));
  }

  void yurut(const std::string& ifade) override {
    if (yok_) throw std::runtime_error("Pencere kapandı");
    // void discards the value, so nothing has to be serialised, and a promise is not awaited. An
    // exception thrown while the expression runs still reaches the caller.
    sonuc_al(protokol_->komut("Runtime.evaluate", {{"expression", "void (" + ifade + ")"}}, oturum_));
  }

  // Kapanışa izin verilir ve tarayıcı kapatılır; kapanmazsa süreci sonlandırılır
  void yok_et() override {
    // Set before the close command, so that the before-unload question it triggers is accepted at
    // once on the reader thread and the close handler is not asked.
    kapatilabilir_ = true;
    if (yok_) return;
    try {
      protokol_->komut("Browser.close", {}, {}, std::chrono::seconds(5));
    } catch (const ProtokolHatasi&) {
      // bağlantı kapandı ya da yanıt gelmedi: aşağıda beklenir
    }
    std::unique_lock<std::mutex> k(m_);
    // Waits for gitti on the reader thread. Together with the command above, up to 15 seconds can
    // pass before the process is ended.
    if (!cv_.wait_for(k, std::chrono::seconds(10), [&] { return yok_.load(); })) {
      // Released first because the reader needs m_ in gitti to report the end.
      k.unlock();
      log().warn("Tarayıcı kapanmadı; süreci sonlandırılıyor");
      kanal_->oldur();
    }
  }

  void one_getir() override {
    if (yok_) return;
    try {
      // This command addresses the browser and carries no session, while the next one acts inside
      // the page's session. Neither waits for an answer.
      protokol_->gonder("Target.activateTarget", {{"targetId", hedef_}});
      protokol_->gonder("Page.bringToFront", {}, oturum_);
    } catch (const ProtokolHatasi&) {
    }
  }

  json::value kaydet_diyalogu(const DiyalogAyarlari& a) override { return diyalog(a, true); }
  json::value ac_diyalogu(const DiyalogAyarlari& a) override { return diyalog(a, false); }

 private:
  json::value diyalog(const DiyalogAyarlari& a, bool kaydet) {
    return ana_da_bekle<json::value>([&]() -> json::value {
      // Checked on the main thread, as the window may go while the job is still queued.
      if (yok_) throw std::runtime_error("Pencere kapandı");
      return tarayici::dosya_diyalogu(a, kaydet);
    });
  }

  void baglan(const std::vector<std::string>& yontemler) {
    // Turns on the target events that olay uses to notice new windows and the end of this one.
    protokol_->komut("Target.setDiscoverTargets", {{"discover", true}});
    // uygulama penceresinin sekmesi (gizli kipte tarayıcının boş sayfası)
    for (auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30); hedef_.empty();) {
      // The window may appear some time after the process starts, so the list is polled every 50
      // ms for up to 30 seconds.
      auto r = protokol_->komut("Target.getTargets");
      if (auto* l = r.if_contains("targetInfos"); l && l->is_array())
        for (auto& t : l->get_array())
          if (t.is_object() && metin_al(t.get_object(), "type") == "page" && !metin_al(t.get_object(), "url").starts_with("devtools:")) {
            // Only this thread writes hedef_, so it reads it without the lock; the write needs it
            // because olay copies the field on the reader thread.
            std::lock_guard<std::mutex> g(m_);
            hedef_ = metin_al(t.get_object(), "targetId");
            break;
          }
      if (!hedef_.empty()) break;
      if (std::chrono::steady_clock::now() > son) throw std::runtime_error("tarayıcı pencere açmadı");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // With flatten, page messages share the one channel and are told apart by sessionId, the value
    // olay compares with oturum_.
    auto r = protokol_->komut("Target.attachToTarget", {{"targetId", hedef_}, {"flatten", true}});
    {
      std::lock_guard<std::mutex> g(m_);
      // Must be stored before the domains below are enabled, because olay drops events whose
      // session differs, and with them the context origins needed to accept bridge calls.
      oturum_ = metin_al(r, "sessionId");
    }
    protokol_->komut("Runtime.enable", {}, oturum_);
    protokol_->komut("Runtime.addBinding", {{"name", BAG}}, oturum_);
    protokol_->komut("Page.enable", {}, oturum_);
    protokol_->komut("Page.setLifecycleEventsEnabled", {{"enabled", true}}, oturum_);
    // pencere kendi kökeni dışına gitmez: belgelerin istekleri denetlenir
    protokol_->komut("Fetch.enable", {{"patterns", json::array{json::object{{"urlPattern", "*"}, {"resourceType", "Document"}}}}}, oturum_);
    // Applies only to documents created afterwards, hence its place before the navigation.
    protokol_->komut("Page.addScriptToEvaluateOnNewDocument",
                     {{"source", kopru_betigi(yontemler, kanal_betigi(sunucu_.soket_adresi())) + "\n" + koruma_betigi(ayar_.baslik)}},
                     oturum_);
    // başlangıç argümanına güvenilmez: sayfa protokolle, köprüyle birlikte açılır
    auto n = protokol_->komut("Page.navigate", {{"url", adres_}}, oturum_);
    // A page that cannot be loaded is no protocol error: the command succeeds and the reason comes
    // in errorText.
    if (auto h = metin_al(n, "errorText"); !h.empty()) throw std::runtime_error("sayfa açılamadı: " + h);
    std::lock_guard<std::mutex> g(m_);
    yukleyici_ = metin_al(n, "loaderId");
    // The load event can be handled before this answer is. In that case olay has only noted the
    // loader id, and the window is marked as loaded here.
    if (yuklenenler_.count(yukleyici_)) yuklendi_bildir_();
  }

  // Call with m_ held. The duration is logged for the first load only; later loads just wake the
  // waiters.
  void yuklendi_bildir_() {
    if (!yuklendi_) {
      auto sure = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - olusma_);
      log().info("Sayfa yüklendi ({} ms)", sure.count());
    }
    yuklendi_ = true;
    cv_.notify_all();
  }

  // Okuyucu iş parçacığında: tarayıcının olayları
  void olay(const std::string& y, const json::object& p, const std::string& o) {
    // Runs on the reader thread, so it sends commands only through gonder and leaves anything that
    // may block to the main thread or the core.
    std::string hedef, oturum;  // bağlanırken yazılanların kopyası
    {
      std::lock_guard<std::mutex> g(m_);
      hedef = hedef_;
      oturum = oturum_;
    }
    if (y == "Runtime.bindingCalled") {
      // pencere gittikten sonra kanalda kalmış çağrılar koşturulmaz
      if (o != oturum || metin_al(p, "name") != BAG || yok_) return;
      // yalnız kendi kökenimizin belgesinden gelen çağrılar
      auto* c = p.if_contains("executionContextId");
      if (!c || !c->is_int64()) return;
      {
        std::lock_guard<std::mutex> g(m_);
        auto it = baglamlar_.find(c->get_int64());
        // A context that was never announced is refused just like one with a foreign origin.
        if (it == baglamlar_.end() || it->second != koken_) return;
      }
      ++bag_cagrisi_;
      cekirdek_->ileti(metin_al(p, "payload"));
    } else if (y == "Runtime.executionContextCreated") {
      if (o != oturum) return;
      auto& c = nesne_al(p, "context");
      auto* id = c.if_contains("id");
      if (!id || !id->is_int64()) return;
      std::lock_guard<std::mutex> g(m_);
      baglamlar_[id->get_int64()] = metin_al(c, "origin");
    } else if (y == "Runtime.executionContextDestroyed") {
      if (o != oturum) return;
      auto* id = p.if_contains("executionContextId");
      std::lock_guard<std::mutex> g(m_);
      if (id && id->is_int64()) baglamlar_.erase(id->get_int64());
    } else if (y == "Runtime.executionContextsCleared") {
      if (o != oturum) return;
      std::lock_guard<std::mutex> g(m_);
      // Old context ids are forgotten together, so a late call from a previous document finds no
      // origin.
      baglamlar_.clear();
    } else if (y == "Page.lifecycleEvent") {
      // The main frame shares its id with the page target, so loads of embedded frames are left
      // out.
      if (o != oturum || metin_al(p, "name") != "load" || metin_al(p, "frameId") != hedef) return;
      // Tarayıcı dokunulmamış sayfada kapanma sorusunu atlar; sayfa yüklenince protokolün kullanıcı
      // hareketi verilir, böylece her kapanış bekçiden geçer ve sayfa kaydedilir
      protokol_->gonder("Runtime.evaluate", {{"expression", "0"}, {"userGesture", true}}, oturum);
      std::lock_guard<std::mutex> g(m_);
      auto l = metin_al(p, "loaderId");
      yuklenenler_.insert(l);
      // While yukleyici_ is empty the navigation has not been answered, and baglan checks the
      // noted ids afterwards. Loads by another loader, such as the start page's, are ignored until
      // the first real load; after that every main frame load counts.
      if (!yukleyici_.empty() && (l == yukleyici_ || yuklendi_)) yuklendi_bildir_();
    } else if (y == "Page.javascriptDialogOpening") {
      if (o != oturum) return;
      if (metin_al(p, "type") == "beforeunload" && kapatilabilir_) {
        // kapanışa izin verildi (yok etme ya da kayıttan sonra): hemen, ana iş parçacığı beklemeden
        protokol_->gonder("Page.handleJavaScriptDialog", {{"accept", true}}, oturum);
      } else if (metin_al(p, "type") == "beforeunload") {
        // kapanma isteği: işleyici ana iş parçacığında; yanıt tarayıcının sorusunu kapatır
        std::weak_ptr<TarayiciPencere> w = weak_from_this();
        // The queued job holds only a weak reference, so it does not extend the window's life, and
        // it gives up if the window has gone by its turn.
        sira().ekle([w] {
          auto s = w.lock();
          if (!s || s->yok_) return;
          bool kapanir = true;
          // Checked again because permission may have been granted while the job was waiting in
          // the queue.
          if (!s->kapatilabilir_) {
            std::function<bool()> f;
            {
              std::lock_guard<std::mutex> g(s->m_);
              // Copied under the lock and called outside it, since the handler may take long or
              // call window methods that need m_.
              f = s->kapanma_;
            }
            // işleyici hata verirse pencere açık kalır: kaydedilmemiş veri gitmez
            kapanir = ortak::c_siniri("kapanma isteği", false, [&] { return !f || f(); });
          }
          // Set before the reply, so that the end that follows is logged as expected. Without a
          // handler closing is allowed.
          if (kapanir) s->kapatilabilir_ = true;
          try {
            s->protokol_->gonder("Page.handleJavaScriptDialog", {{"accept", kapanir}}, s->oturum_);
          } catch (const ProtokolHatasi&) {
          }
        });
      } else if (ayar_.gizli) {
        // gizli pencerede soruyu yanıtlayacak kimse yok
        protokol_->gonder("Page.handleJavaScriptDialog", {{"accept", true}}, oturum);
      }
    } else if (y == "Fetch.requestPaused") {
      // The pattern set in baglan pauses document requests only. A paused request stays pending
      // until it is answered, so both branches below send a reply.
      if (o != oturum) return;
      auto id = metin_al(p, "requestId");
      auto adres = metin_al(nesne_al(p, "request"), "url");
      // The slash closes the origin: without it, one ending in ":80" would also match an address
      // on ":8080".
      if (adres.starts_with(koken_ + "/") || adres == "about:blank")
        protokol_->gonder("Fetch.continueRequest", {{"requestId", id}}, oturum);
      else
        protokol_->gonder("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, oturum);
    } else if (y == "Target.targetCreated") {
      auto& t = nesne_al(p, "targetInfo");
      auto id = metin_al(t, "targetId");
      if (metin_al(t, "type") != "page" || id == hedef) return;
      // geliştirici araçları yalnız hata ayıklama kipinde; sayfanın açtığı yeni pencereler açılmaz
      bool devtools = metin_al(t, "url").starts_with("devtools:");
      // A page without an opener, such as the one created at start, is left open even while hedef
      // is still empty.
      if ((devtools && !*hata_ayiklama_) || (!devtools && !metin_al(t, "openerId").empty()))
        protokol_->gonder("Target.closeTarget", {{"targetId", id}});
    } else if (y == "Target.targetDestroyed") {
      // The empty check matters while connecting: an event without an id would otherwise equal the
      // unset hedef.
      if (!hedef.empty() && metin_al(p, "targetId") == hedef) gitti("pencere kapandı");
    } else if (y == "Target.detachedFromTarget") {
      if (!oturum.empty() && metin_al(p, "sessionId") == oturum) gitti("pencereden ayrıldı");
    } else if (y == "Inspector.targetCrashed") {
      if (o != oturum) return;
      log().error("Tarayıcının sayfa süreci çöktü; program kapanıyor");
      // The browser process can outlive its page process and keep the channel open, so the end has
      // to be reported explicitly here.
      gitti("sayfa süreci çöktü");
    }
  }

  // Pencere gitti (bir kez): bekleyenler uyanır, tarayıcı kapanır, son pencereyse döngü biter
  void gitti(const char* neden) {
    {
      std::lock_guard<std::mutex> g(m_);
      if (yok_) return;
      // Changed under m_, so a thread about to wait on cv_ cannot miss the change.
      yok_ = true;
    }
    cv_.notify_all();
    log().info("Köprü çağrıları: bağla {}, soketle {}", bag_cagrisi_.load(), soket_cagrisi_.load());
    if (kapatilabilir_)
      log().info("Tarayıcı penceresi kapandı ({})", neden);
    else
      log().warn("Tarayıcı penceresi beklenmedik biçimde kapandı ({}); program kapanıyor", neden);
    // tarayıcı kanalı kapanınca çıkar
    kanal_->kapat();
    // Comes last, because the main loop may finish as soon as the count reaches zero.
    if (sayildi_) sira().pencere_gitti();
  }

  PencereAyarlari ayar_;
  fs::path tarayici_;
  std::shared_ptr<std::atomic<bool>> hata_ayiklama_;
  // Starting point of the load time written to the log, so it includes starting the browser.
  std::chrono::steady_clock::time_point olusma_ = std::chrono::steady_clock::now();
  SayfaSunucu sunucu_;
  std::string koken_, adres_;
  std::unique_ptr<KopruCekirdegi> cekirdek_;
  std::unique_ptr<tarayici::Kanal> kanal_;
  std::unique_ptr<Protokol> protokol_;
  std::thread okuyucu_;
  bool sayildi_ = false;
  // bağlanırken bir kez yazılır; olaylar ondan sonra gelir
  std::string hedef_, oturum_;
  std::function<bool()> kapanma_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::int64_t, std::string> baglamlar_;  // yürütme bağlamı → kökeni
  // Loader ids whose load event has been seen, kept because the event may overtake the
  // navigation's answer.
  std::set<std::string> yuklenenler_;
  // Loader id of the window's own navigation; empty until that is answered.
  std::string yukleyici_;
  bool yuklendi_ = false;
  // Set once, in gitti, and never cleared. Atomic because many checks read it without the lock.
  std::atomic<bool> yok_{false};
  // Permission to close. Once given, it is not withdrawn.
  std::atomic<bool> kapatilabilir_{false};
  std::atomic<std::uint64_t> bag_cagrisi_{0}, soket_cagrisi_{0};
};

class TarayiciArac final : public AracTakimi {
 public:
  explicit TarayiciArac(fs::path tarayici) : tarayici_(std::move(tarayici)) {}

  std::shared_ptr<Pencere> pencere_olustur(const PencereAyarlari& a, Kopru kopru) override {
    auto p = std::make_shared<TarayiciPencere>(a, tarayici_, hata_ayiklama_);
    p->ac(std::move(kopru));
    // Kept only after ac succeeds. From then on the window lives as long as this object, even if
    // the caller drops its pointer.
    tutulanlar_.push_back(p);
    return p;
  }

  // The debug flag is shared with windows created earlier, so setting it here reaches them too.
  // Returns once no window is left.
  void baslat(bool hata_ayiklama, std::function<void()> islev) override {
    *hata_ayiklama_ = hata_ayiklama;
    if (islev) {
      try {
        // Runs on its own thread because the calling one becomes the main loop; the function can
        // thus wait for dialogs, which that loop carries out.
        std::thread(std::move(islev)).detach();
      } catch (...) {
        // işlev başlatılamazsa döngü beklemez: çağıran sonucu "başarısız" görür
        ortak::hata_kaydet(log(), "Başlangıç işlevi başlatılamadı");
        return;
      }
    }
    sira().calis();
  }

 private:
  fs::path tarayici_;
  std::shared_ptr<std::atomic<bool>> hata_ayiklama_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::shared_ptr<TarayiciPencere>> tutulanlar_;
};

}  // namespace

std::unique_ptr<AracTakimi> tarayici_arac_yukle() {
  auto yol = tarayici::bul();
  // Fails here when no browser is found, before any window is requested.
  if (yol.empty()) throw std::runtime_error(tarayici::bulunamadi_metni());
  log().info("Pencere tarayıcıda: {}", ortak::yol_metni(yol));
  return std::make_unique<TarayiciArac>(std::move(yol));
}

}  // namespace pencere
