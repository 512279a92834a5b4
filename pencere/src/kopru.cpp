#include "kopru.hpp"

#include <thread>

#include "ortak/c_siniri.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/hata.hpp"
#include "ortak/json.hpp"

namespace pencere {

namespace json = boost::json;

namespace {

spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro");
  return *g;
}

}  // namespace

struct IsHavuzu::Durum {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> kuyruk;
  std::size_t en_az, en_cok, bekleyen_siniri;
  std::chrono::milliseconds bos_sure;
  std::chrono::microseconds donme;
  Baslatici baslatici;
  std::size_t sayi = 0, bosta = 0, tepe = 0;
  std::size_t donen = 0;  // kilitsiz işe bakan boşta iş parçacıkları (uyandırılmaları gerekmez)
  std::size_t uyandirma = 0;
  bool baslatma_hatasi_yazildi = false;  // art arda başlatılamayan iş parçacıklarından yalnız ilki günlüğe
  std::atomic<std::size_t> bekleyen{0};  // kuyruğun boyu, kilitsiz bakış için
  std::atomic<bool> bitti{false};
};

IsHavuzu::IsHavuzu(std::size_t en_az, std::size_t en_cok, std::chrono::milliseconds bos_sure, std::size_t bekleyen_siniri,
                   Baslatici baslatici, std::chrono::microseconds donme)
    : d_(std::make_shared<Durum>()) {
  d_->donme = donme;
  d_->en_az = en_az;
  d_->en_cok = std::max<std::size_t>(1, en_cok);
  d_->bekleyen_siniri = bekleyen_siniri;
  d_->bos_sure = bos_sure;
  d_->baslatici = baslatici ? std::move(baslatici) : [](std::function<void()> f) { std::thread(std::move(f)).detach(); };
}

// İş parçacıkları bağımsızdır (uzun bir çağrıyı beklemek gerekmez); durum son iş parçacığıyla biter.
IsHavuzu::~IsHavuzu() {
  std::lock_guard<std::mutex> g(d_->m);
  d_->bitti = true;
  d_->cv.notify_all();
}

bool IsHavuzu::ekle(std::function<void()> is) {
  std::lock_guard<std::mutex> g(d_->m);
  if (d_->kuyruk.size() >= d_->bekleyen_siniri) return false;
  d_->kuyruk.push_back(std::move(is));
  d_->bekleyen.store(d_->kuyruk.size(), std::memory_order_release);
  if (d_->kuyruk.size() > d_->bosta && d_->sayi < d_->en_cok) {
    try {
      d_->baslatici([d = d_] { calis(d); });
      // başladı: kilit bırakılınca sıradaki işi alır
      ++d_->sayi;
      d_->tepe = std::max(d_->tepe, d_->sayi);
      d_->baslatma_hatasi_yazildi = false;
      return true;
    } catch (...) {
      // başlatıcının her hatası (sistem sınırı ya da testin verdiği) aynı yoldan: iş ya sırada
      // kalır ya da çağırana geri döner, ikisi birden olmaz
      if (d_->sayi == 0) {
        // işi koşturacak kimse yok: çağıran hemen yanıtlasın
        d_->kuyruk.pop_back();
        d_->bekleyen.store(d_->kuyruk.size(), std::memory_order_release);
        throw;
      }
      // yeni iş parçacığı başlamadıysa da iş kaybolmaz: var olan iş parçacıkları sırayla bitirir
      if (!d_->baslatma_hatasi_yazildi) {
        d_->baslatma_hatasi_yazildi = true;
        log().warn("Köprü havuzu yeni iş parçacığı başlatamadı ({} iş parçacığı sırayı yürütüyor): {}", d_->sayi,
                   ortak::hata_metni(std::current_exception()));
      }
    }
  }
  // dönen iş parçacığı işi kendisi görür; uyuyanı uyandırmak gereksiz bir sistem çağrısı olur
  if (d_->kuyruk.size() > d_->donen) {
    ++d_->uyandirma;
    d_->cv.notify_one();
  }
  return true;
}

void IsHavuzu::calis(std::shared_ptr<Durum> d) {
  std::unique_lock<std::mutex> k(d->m);
  for (;;) {
    ++d->bosta;
    if (d->kuyruk.empty() && !d->bitti && d->donme.count() > 0) {
      ++d->donen;
      k.unlock();
      auto son = std::chrono::steady_clock::now() + d->donme;
      for (unsigned i = 1;; ++i) {
        if (d->bekleyen.load(std::memory_order_acquire) > 0 || d->bitti.load(std::memory_order_relaxed)) break;
        if (i % 16 == 0 && std::chrono::steady_clock::now() >= son) break;
        // çekirdeği bırakarak: aynı çekirdekteki ana iş parçacığı ya da sayfa süreci beklemesin
        std::this_thread::yield();
      }
      k.lock();
      --d->donen;
    }
    bool is_var = d->cv.wait_for(k, d->bos_sure, [&] { return !d->kuyruk.empty() || d->bitti; });
    --d->bosta;
    if (d->kuyruk.empty()) {
      if (d->bitti || (!is_var && d->sayi > d->en_az)) {
        --d->sayi;
        return;
      }
      continue;
    }
    auto is = std::move(d->kuyruk.front());
    d->kuyruk.pop_front();
    d->bekleyen.store(d->kuyruk.size(), std::memory_order_release);
    k.unlock();
    // işin kendi hatası havuzu durdurmaz
    ortak::c_siniri("köprü işi", [&] { is(); });
    is = nullptr;  // yakaladıkları kilitsiz bırakılır
    k.lock();
  }
}

std::size_t IsHavuzu::is_parcacigi() const {
  std::lock_guard<std::mutex> g(d_->m);
  return d_->sayi;
}

std::size_t IsHavuzu::tepe() const {
  std::lock_guard<std::mutex> g(d_->m);
  return d_->tepe;
}

std::size_t IsHavuzu::donen() const {
  std::lock_guard<std::mutex> g(d_->m);
  return d_->donen;
}

std::size_t IsHavuzu::uyandirma() const {
  std::lock_guard<std::mutex> g(d_->m);
  return d_->uyandirma;
}

std::string kopru_betigi(const std::vector<std::string>& yontemler, std::string_view isleyici) {
  std::string adlar = "[";
  for (const auto& a : yontemler) {
    if (adlar.size() > 1) adlar += ",";
    ortak::json_dize_ekle(adlar, a);
  }
  adlar += "]";
  return R"JS((function () {
  if (window.kopru) return;
  var h = )JS" + std::string(isleyici) + R"JS(, bekleyen = {}, sayac = 0;
  // Yanıt tek bir JSON argümanla gelir: [kimlik, ok, değer] (büyük yanıtlar hızlı ayrıştırılır)
  Object.defineProperty(window, "__kopruYanit", {value: function (y) {
    var id = y[0], ok = y[1], deger = y[2];
    var b = bekleyen[id];
    if (!b) return;
    delete bekleyen[id];
    if (ok) b[0](deger); else b[1](new Error(deger));
  }});
  var k = {};
  )JS" + adlar + R"JS(.forEach(function (ad) {
    k[ad] = function () {
      var args = Array.prototype.slice.call(arguments);
      return new Promise(function (coz, reddet) {
        var id = ++sayac;
        // kimlik iletinin başında: ardı okunamasa da çağrı yanıtlanır
        var ileti = id + " " + ad + " " + JSON.stringify(args);
        bekleyen[id] = [coz, reddet];
        h.postMessage(ileti);
      });
    };
  });
  Object.defineProperty(window, "kopru", {value: Object.freeze(k)});
})();)JS";
}

std::string yanit_betigi(std::string_view kimlik, bool ok, const json::value& deger) {
  std::string b(YANIT_ONEKI);
  b += "[";
  b.append(kimlik);
  b += ok ? ", true, " : ", false, ";
  ortak::json_ekle(b, deger);
  b += "])";
  // araç takımı geçersiz UTF-8 betiği sessizce atar: geçersiz baytlar U+FFFD olur
  if (!ortak::utf8_gecerli(b)) b = ortak::utf8_onar(b);
  return b;
}

namespace {

bool kimlik_mi(std::string_view s) {
  if (s.empty() || s.size() > 15) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

KopruCekirdegi::KopruCekirdegi(Kopru k, Gonder g, std::size_t en_az, std::size_t en_cok, IsHavuzu::Baslatici baslatici,
                               std::chrono::microseconds bekleme)
    : kopru_(std::make_shared<const Kopru>(std::move(k))),
      gonder_(std::make_shared<const Gonder>(std::move(g))),
      havuz_(en_az, en_cok, std::chrono::seconds(30), KOPRU_BEKLEYEN_SINIRI, std::move(baslatici), KOPRU_DONME),
      bekleme_(bekleme) {}

namespace {

// Tek başına gelen çağrının yanıtı: iletiyi getiren iş parçacığı kısa bir süre bekler; yanıt bu
// sürede hazırsa onu kendisi gönderir (ana döngüyü ikinci kez uyandırmak gerekmez), değilse
// yanıtı çağrıyı koşturan iş parçacığı gönderir. Yanıt her durumda bir kez gönderilir.
struct Teslim {
  enum : int { BEKLIYOR, HAZIR, BIRAKILDI };
  std::atomic<int> durum{BEKLIYOR};
  std::string betik;
};

void teslim_et(Teslim* t, std::string betik, const KopruCekirdegi::Gonder& gonder) {
  if (t) {
    t->betik = std::move(betik);
    int b = Teslim::BEKLIYOR;
    if (t->durum.compare_exchange_strong(b, Teslim::HAZIR, std::memory_order_acq_rel)) return;
    betik = std::move(t->betik);
  }
  gonder(std::move(betik));
}

// Bekleyen taraf: yanıt hazırsa gönderir; süre dolunca bırakır (bırakılamadıysa yanıt tam o an gelmiştir)
void teslim_bekle(Teslim& t, std::chrono::microseconds sure, const KopruCekirdegi::Gonder& gonder) {
  auto son = std::chrono::steady_clock::now() + sure;
  for (unsigned i = 1;; ++i) {
    if (t.durum.load(std::memory_order_acquire) == Teslim::HAZIR) break;
    if (i % 16 == 0 && std::chrono::steady_clock::now() >= son) {
      int b = Teslim::BEKLIYOR;
      if (t.durum.compare_exchange_strong(b, Teslim::BIRAKILDI, std::memory_order_acq_rel)) return;
      break;
    }
    std::this_thread::yield();
  }
  gonder(std::move(t.betik));
}

}  // namespace

void KopruCekirdegi::ileti(std::string metin, std::shared_ptr<const Gonder> yanitla) {
  auto kanal = yanitla ? std::move(yanitla) : gonder_;
  auto b1 = metin.find(' ');
  std::string kimlik = metin.substr(0, b1);
  if (!kimlik_mi(kimlik)) {
    // kendi betiğimiz her iletiye kimlik koyar; kimliksiz iletiyi yanıtlamanın yolu yok
    log().error("Köprü iletisi okunamadı: kimlik yok ({} bayt)", metin.size());
    return;
  }
  // başka çağrı sürmüyorsa bu iş parçacığı yanıtı kısa bir süre bekler
  std::shared_ptr<Teslim> teslim;
  if (suren_->fetch_add(1, std::memory_order_acq_rel) == 0 && bekleme_.count() > 0) teslim = std::make_shared<Teslim>();
  bool alindi;
  try {
    alindi = havuz_.ekle([kopru = kopru_, gonder = kanal, suren = suren_, teslim, kimlik, metin = std::move(metin), b1] {
      std::string betik;
      try {
        auto b2 = metin.find(' ', b1 + 1);
        std::string ad = b2 == std::string::npos ? std::string() : metin.substr(b1 + 1, b2 - b1 - 1);
        std::optional<json::value> args;
        if (b2 != std::string::npos) args = ortak::json_oku(std::string_view(metin).substr(b2 + 1));
        if (!args || !args->is_array()) {
          std::string hata = "Köprü iletisi okunamadı: " + (ad.empty() ? std::string("yöntem adı yok") : ad + " argümanları geçerli bir JSON dizisi değil");
          log().error("{}", hata);
          betik = yanit_betigi(kimlik, false, json::value(hata));
        } else {
          betik = yanit_betigi(kimlik, true, kopru->cagir(ad, args->get_array()));
        }
      } catch (...) {
        // yöntemden kaçan hata yutulmaz: sayfadaki söz hatanın metniyle reddedilir
        betik = yanit_betigi(kimlik, false, json::value(ortak::hata_metni(std::current_exception())));
      }
      suren->fetch_sub(1, std::memory_order_acq_rel);
      teslim_et(teslim.get(), std::move(betik), *gonder);
    });
  } catch (...) {
    suren_->fetch_sub(1, std::memory_order_acq_rel);
    ortak::hata_kaydet(log(), "Köprü çağrısı başlatılamadı");
    (*kanal)(yanit_betigi(kimlik, false, json::value("Köprü çağrısı başlatılamadı: " + ortak::hata_metni(std::current_exception()))));
    return;
  }
  if (alindi) {
    dolu_bildirildi_.store(false, std::memory_order_relaxed);
    if (teslim) teslim_bekle(*teslim, bekleme_, *kanal);
    return;
  }
  suren_->fetch_sub(1, std::memory_order_acq_rel);
  // dolu sırada her çağrı hemen reddedilir; günlüğe dolma başına bir kayıt
  if (!dolu_bildirildi_.exchange(true)) log().warn("Köprü sırası dolu ({} çağrı bekliyor); yeni çağrılar reddediliyor", KOPRU_BEKLEYEN_SINIRI);
  (*kanal)(yanit_betigi(kimlik, false, json::value(KOPRU_DOLU)));
}

}  // namespace pencere
