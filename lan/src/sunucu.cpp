/*
 * Keeps the shared state as ready gzip bytes and serves it over HTTP on the local network.
 * durum_guncelle stores a new text and raises _surum; one background thread, kurucu_dongusu, trims
 * and compresses the newest text and publishes bytes and version together in _anlik, which anlik()
 * reads without a lock. _kilit guards the raw text, the users and the sessions, while _baslatma
 * guards starting and stopping. gzip9 spreads large input over several threads and still yields
 * one ordinary gzip member.
 */
#include <zlib.h>

#include <boost/asio.hpp>

#include <memory>
#include <thread>
#include <system_error>

#include "http/sunucu.hpp"
#include "defter.hpp"
#include "isleyici.hpp"
#include "lan/lan.hpp"
#include "oncelik.hpp"
#include "ortak/c_siniri.hpp"
#include "ortak/dosya.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/json.hpp"
#include "sikistirma.hpp"

namespace lan {

namespace fs = std::filesystem;

namespace {

// Atomic because the worker threads of gzip9 load it while another thread may be swapping it.
std::atomic<DeflateCagrisi> deflate_cagrisi{&::deflate};

spdlog::logger& log() {
  static auto g = ortak::gunlukcu("tavro.lan");
  return *g;
}

// Arrays cut to 300 entries in the snapshot. "events" keeps its first 300, the others their last
// 300.
const char* const KISA_ANAHTARLAR[] = {"downtimeLog", "qualityLog", "events", "stockLog", "inspections", "history"};

// Bir parçayı ham deflate olarak sıkıştırır; önceki 32 KB sözlük olur. Son parça akışı bitirir.
std::string deflate_parca(std::string_view sozluk, std::string_view parca, bool son) {
  z_stream z{};
  // Negative window bits give raw deflate without a header or checksum of its own; only such
  // pieces can be joined end to end inside one gzip member.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("gzip başlatılamadı");
  if (!sozluk.empty())
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(sozluk.data()), static_cast<uInt>(sozluk.size()));
  std::string o(deflateBound(&z, static_cast<uLong>(parca.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parca.data()));
  z.avail_in = static_cast<uInt>(parca.size());
  z.next_out = reinterpret_cast<Bytef*>(o.data());
  z.avail_out = static_cast<uInt>(o.size());
  // Z_SYNC_FLUSH ends a middle piece on a byte boundary without a final block, so the next piece
  // can simply be appended. Only the last piece may use Z_FINISH, or a reader would stop early.
  int r = deflate_cagrisi.load()(&z, son ? Z_FINISH : Z_SYNC_FLUSH);
  o.resize(z.total_out);
  o.shrink_to_fit();  // deflateBound kadar ayrılan yer parça sayısınca birikmesin
  deflateEnd(&z);
  if (r != (son ? Z_STREAM_END : Z_OK)) throw std::runtime_error("gzip sıkıştırılamadı");
  return o;
}

}  // namespace

// Tek bir standart gzip üyesi, düzey 9. Büyük girdiler parçalara bölünüp aynı anda sıkıştırılır;
// her parça bir öncekinin son 32 KB'ını sözlük alır, çıktılar tek deflate akışı olarak birleşir.
// Bir parçanın hatası (hangi iş parçacığında olursa olsun) çağırana gider.
std::string gzip9(const std::string& veri) {
  constexpr std::size_t PARCA = 1 << 20;
  // Rounds up, with at least one piece so that empty input still gets a finished deflate stream.
  // 2,500,000 bytes give 3 pieces, starting at 0, 1048576 and 2097152, the last one 402848 bytes
  // long.
  std::size_t n = std::max<std::size_t>(1, (veri.size() + PARCA - 1) / PARCA);
  std::vector<std::string> cikti(n);
  std::atomic<std::size_t> sira{0};
  std::mutex hata_kilidi;
  std::exception_ptr hata;
  auto isci = [&] {
    try {
      // Each worker takes the next index from the shared counter and writes only cikti[i], so the
      // results need no lock and stay in input order whichever thread finishes first.
      for (std::size_t i; (i = sira++) < n;) {
        std::size_t bas = i * PARCA;
        std::string_view parca = std::string_view(veri).substr(bas, PARCA);
        std::string_view sozluk = i == 0 ? std::string_view() : std::string_view(veri).substr(bas - std::min<std::size_t>(bas, 32768), std::min<std::size_t>(bas, 32768));
        cikti[i] = deflate_parca(sozluk, parca, i + 1 == n);
      }
    } catch (...) {
      std::lock_guard<std::mutex> g(hata_kilidi);
      if (!hata) hata = std::current_exception();
      sira = n;  // kalan parçalar boşuna sıkıştırılmaz
    }
  };
  // At most 8 threads and never more than there are pieces; hardware_concurrency may return 0,
  // hence the lower bound of 1. The calling thread is one of them, so the loop below starts one
  // fewer.
  unsigned is_sayisi = static_cast<unsigned>(std::min<std::size_t>(n, std::max(1u, std::min(8u, std::thread::hardware_concurrency()))));
  std::vector<std::thread> t;
  try {
    for (unsigned i = 1; i < is_sayisi; ++i)
      t.emplace_back([&] {
        arka_plan_onceligi();
        isci();
      });
  } catch (const std::system_error&) {
    // iş parçacığı açılamadı: kalanı bu iş parçacığı sıkıştırır
  }
  isci();
  // Must come before hata and cikti are read: the workers hold references to these locals.
  for (auto& x : t) x.join();
  if (hata) std::rethrow_exception(hata);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(veri.data()), static_cast<uInt>(veri.size()));
  // The explicit length is needed because the header contains zero bytes; built from a plain C
  // string it would end after three.
  std::string o = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
  for (auto& c : cikti) o += c;
  // The trailer is the checksum and then the input length, lowest byte first: a length of 1000
  // (0x3E8) is written as E8 03 00 00.
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  std::uint32_t boy = static_cast<std::uint32_t>(veri.size());
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>((boy >> (8 * i)) & 0xff));
  return o;
}

void deflate_cagrisi_koy(DeflateCagrisi f) { deflate_cagrisi = f ? f : &::deflate; }

json::value _json(const std::optional<std::string>& metin, json::value varsayilan) {
  // Absent, empty and unparsable text all give the default, so callers never see a parse error.
  if (!metin || metin->empty()) return varsayilan;
  auto v = ortak::json_oku(*metin);
  return v ? std::move(*v) : varsayilan;
}

namespace {

// Kırpılmış anlık görüntü: gzip içinde {"surum": …, "durum": …}; islenen: durumun "lanIslenen"i
std::string anlik_kur(std::shared_ptr<const std::string> ham, std::int64_t surum, json::value* islenen = nullptr) {
  std::string metin;
  {
    // ayrıştırılan ağaç tek parça bir kaynakta: daha az bellek, sıkıştırmadan önce hepsi birden geri verilir
    json::monotonic_resource kaynak(ham ? ham->size() * 2 : 1024);
    json::storage_ptr sp(&kaynak);
    json::value d(nullptr, sp);
    if (ham && !ham->empty())
      if (auto v = ortak::json_oku(*ham, sp)) d = std::move(*v);
    ham.reset();  // arada yenisi itildiyse eski metin hemen gider
    if (d.is_object()) {
      auto& o = d.get_object();
      // Copied into default storage, because the tree and its memory resource are gone when this
      // block ends while the caller goes on using islenen.
      if (auto* l = o.if_contains("lanIslenen"); l && islenen) *islenen = json::value(*l, json::storage_ptr());
      for (const char* k : KISA_ANAHTARLAR) {
        auto* v = o.if_contains(k);
        if (!v || !v->is_array() || v->get_array().size() <= 300) continue;
        auto& a = v->get_array();
        if (std::string_view(k) == "events") a.erase(a.begin() + 300, a.end());
        else a.erase(a.begin(), a.end() - 300);
      }
      if (auto* v = o.if_contains("daily"); v && v->is_array() && v->get_array().size() > 2) {
        auto& a = v->get_array();
        a.erase(a.begin(), a.end() - 2);
      }
      // stable_erase keeps the order of the remaining keys; a plain erase would move the last key
      // into the gap.
      o.stable_erase("_rng");
    }
    // Uses the same storage as d, so moving d in transfers the tree instead of copying it.
    json::object anlik(sp);
    anlik["surum"] = surum;
    anlik["durum"] = std::move(d);
    metin = ortak::json_metni(anlik);
  }
  return gzip9(metin);
}

std::shared_ptr<const std::string> metin_payi(const std::optional<std::string>& m) {
  return m ? std::make_shared<const std::string>(*m) : nullptr;
}

}  // namespace

// The order matters: the first snapshot is built here on the calling thread, then the journal is
// loaded, then the results found in the saved state are applied to it. The builder thread starts
// last, since it uses all of these members at once.
LanSunucu::LanSunucu(fs::path a, std::optional<std::string> durum_metni, std::optional<std::string> kullanicilar_metni,
                     fs::path kuyruk_dosyasi)
    : arayuz(std::move(a)),
      _durum_ham(metin_payi(durum_metni)),
      _kullanicilar(std::make_shared<const json::value>(_json(kullanicilar_metni, json::array{}))),
      _defter(std::make_unique<IslemDefteri>()) {
  // ilk sürüm hemen sunulabilsin
  json::value islenen;
  _anlik = std::make_shared<const Anlik>(Anlik{1, std::make_shared<const std::string>(anlik_kur(_durum_ham, 1, &islenen))});
  if (!kuyruk_dosyasi.empty()) {
    _defter->gunce = std::make_unique<Gunce>(std::move(kuyruk_dosyasi));
    std::lock_guard<std::mutex> g(_kilit);
    defteri_yukle();
  }
  // kayıtlı durumda uygulanmış görünenler yeniden verilmez
  sonuclari_isle(islenen);
  _kurucu = std::thread([this] { kurucu_dongusu(); });
}

LanSunucu::~LanSunucu() {
  durdur();
  {
    std::lock_guard<std::mutex> g(_kilit);
    // Set under the lock so that the builder can't check its condition, miss the change and then
    // sleep through the notification. Waiters in durum_kirpik are released by the same flag.
    _kurucu_dur = true;
  }
  _kurma.notify_all();
  _kurucu.join();
}

// A missing argument leaves that part as it is, and a text equal to the current one doesn't raise
// the version, so polling clients keep getting 304.
void LanSunucu::durum_guncelle(std::optional<std::string> metin, const std::optional<std::string>& kullanicilar) {
  // Karşılaştırma ve ayrıştırma kilit dışında: büyük durum kimseyi bekletmez; metin kopyalanmaz
  auto yeni = metin ? std::make_shared<const std::string>(std::move(*metin)) : nullptr;
  std::shared_ptr<const json::value> k;
  if (kullanicilar) k = std::make_shared<const json::value>(_json(kullanicilar, json::array{}));
  for (;;) {
    std::shared_ptr<const std::string> eski;
    {
      std::lock_guard<std::mutex> g(_kilit);
      eski = _durum_ham;
    }
    bool degisti = yeni && (!eski || *yeni != *eski);
    std::unique_lock<std::mutex> g(_kilit);
    // Comparing pointers is enough: eski holds a reference, so its address can't have been reused
    // for another text.
    if (_durum_ham != eski) continue;  // arada başka bir itme geldi: yeniden karşılaştır
    if (degisti) {
      _durum_ham = std::move(yeni);
      ++_surum;
    }
    if (k) {
      _kullanicilar = std::move(k);
      kullanicilara_uydur();
    }
    g.unlock();
    if (degisti) _kurma.notify_all();
    // eski metin kilit dışında bırakılır
    return;
  }
}

std::shared_ptr<const json::value> LanSunucu::kullanicilar() const {
  std::lock_guard<std::mutex> g(_kilit);
  return _kullanicilar;
}

// Tek kurucu: yayımlanandan yeni bir itme varsa en yenisini kurar. Kurma sürerken gelen itmeler
// beklemez, sonraki turda birleşik kurulur; bellekte en çok bir kurma ve iki anlık görüntü olur.
void LanSunucu::kurucu_dongusu() {
  // kurma yoklayanların G/Ç iş parçacıklarıyla yarışmasın
  arka_plan_onceligi();
  std::unique_lock<std::mutex> g(_kilit);
  for (;;) {
    // The version number is the whole work queue: if 3 and 4 are pushed while 2 is being built,
    // the next turn goes straight to 4.
    _kurma.wait(g, [&] { return _kurucu_dur || _surum.load() != _anlik.load()->surum; });
    if (_kurucu_dur) return;
    // Version and text are taken under one lock, so the number always belongs to this text.
    std::int64_t surum = _surum.load();
    auto ham = _durum_ham;
    g.unlock();
    std::shared_ptr<const std::string> b;
    json::value islenen;
    try {
      b = std::make_shared<const std::string>(anlik_kur(std::move(ham), surum, &islenen));
    } catch (...) {
      ortak::hata_kaydet(log(), "LAN durumu hazırlanamadı");
      // yerine boş durum; o da kurulamazsa eldeki baytlar sunulmaya devam eder
      b = ortak::c_siniri("LAN durumu", std::shared_ptr<const std::string>(), [&] {
        return std::make_shared<const std::string>(anlik_kur(nullptr, surum));
      });
      if (!b) {
        g.lock();
        b = _anlik.load()->gzip;
        g.unlock();
      }
    }
    ham.reset();
    sonuclari_isle(islenen);
    bellegi_birak();
    g.lock();
    // Bytes and version go out in one object, so a lock free reader can't pair a new tag with old
    // bytes. It also ends the wait condition above until the next push.
    _anlik = std::make_shared<const Anlik>(Anlik{surum, std::move(b)});
    _yayimlanan.store(surum, std::memory_order_release);
    // Waiters in durum_kirpik share this condition variable with the builder, so waking just one
    // could wake the wrong one.
    _kurma.notify_all();
  }
}

// Yoklamaların sıcak yolu: kilitsiz okuma
std::shared_ptr<const LanSunucu::Anlik> LanSunucu::anlik() const { return _anlik.load(); }

std::shared_ptr<const std::string> LanSunucu::durum_kirpik() {
  std::unique_lock<std::mutex> g(_kilit);
  // The target is fixed at the call: later pushes don't prolong the wait, though a newer snapshot
  // may be returned.
  std::int64_t hedef = _surum.load();
  _kurma.wait(g, [&] { return _anlik.load()->surum >= hedef || _kurucu_dur; });
  return _anlik.load()->gzip;
}

namespace {
std::atomic<int> ilk_port_{VARSAYILAN_PORT};
}

int ilk_port() { return ilk_port_.load(); }
void ilk_port_koy(int port) { ilk_port_ = port; }

// Returns the current port if already running. Port 0 lets the system choose; any other port is
// tried together with the next four, so 8787 goes up to 8791.
int LanSunucu::baslat(int port, const std::string& host) {
  std::lock_guard<std::mutex> g(_baslatma);
  if (_httpd) return _port;
  std::vector<int> adaylar;
  if (port == 0) adaylar = {0};
  else
    for (int i = 0; i < 5; ++i) adaylar.push_back(port + i);
  std::optional<boost::system::system_error> son;
  for (int aday : adaylar) {
    try {
      auto is = std::make_shared<IstekIsleyici>(*this, fs::weakly_canonical(fs::absolute(arayuz)));
      auto h = std::make_unique<http::HttpSunucu>(std::move(is), host, aday, sinirlar, http::SunucuAyari{.is_adi = "tavro-lan", .gunlukcu = "tavro.lan", .surdur = true});
      _port = h->port();
      h->calistir();
      // Stored only after calistir has returned, so a failed candidate leaves the server counted
      // as stopped.
      _httpd = std::move(h);
      break;
    } catch (const boost::system::system_error& e) {
      son = e;
    }
  }
  if (!_httpd) {
    // iletisi sistemin metni olsun ("bind: " öneki olmadan)
    if (son) throw std::system_error(std::error_code(son->code().value(), std::system_category()));
    throw std::runtime_error("Port açılamadı");
  }
  std::string liste = "[";
  for (const auto& a : adresler()) liste += (liste.size() > 1 ? ", '" : "'") + a + "'";
  log().info("LAN sunucusu açık: {}", liste + "]");
  return _port;
}

// The server is taken out under _baslatma but stopped outside it. Sessions are dropped, so clients
// must log in again after a restart; _port and the queue stay. A second call does nothing.
void LanSunucu::durdur() {
  std::unique_ptr<http::HttpSunucu> h;
  {
    std::lock_guard<std::mutex> g(_baslatma);
    h = std::move(_httpd);
  }
  if (!h) return;
  h->durdur();
  std::lock_guard<std::mutex> g(_kilit);
  _oturumlar.clear();
}

bool LanSunucu::calisiyor() const {
  std::lock_guard<std::mutex> g(_baslatma);
  return _httpd != nullptr;
}

std::optional<int> LanSunucu::port() const {
  int p = _port;
  if (p < 0) return std::nullopt;
  return p;
}

// Takes no lock, because baslat calls it while holding _baslatma and would otherwise deadlock.
std::vector<std::string> LanSunucu::adresler() const {
  int p = _port;
  if (p <= 0) return {};
  std::vector<std::string> v;
  for (const auto& ip : yerel_ipler()) v.push_back("http://" + ip + ":" + std::to_string(p));
  return v;
}

std::vector<std::string> yerel_ipler() {
  namespace asio = boost::asio;
  std::vector<std::string> v;
  asio::io_context io;
  boost::system::error_code ec;
  {
    // veri paketi soketinin bağlanması paket göndermez; sistem çıkış arayüzünü seçer
    asio::ip::udp::socket s(io);
    s.open(asio::ip::udp::v4(), ec);
    if (!ec) s.connect({asio::ip::make_address_v4("10.255.255.255"), 1}, ec);
    if (!ec) {
      auto yerel = s.local_endpoint(ec);
      if (!ec) v.push_back(yerel.address().to_string());
    }
  }
  std::string ad = asio::ip::host_name(ec);
  if (!ec) {
    asio::ip::tcp::resolver r(io);
    auto sonuc = r.resolve(asio::ip::tcp::v4(), ad, "", ec);
    if (!ec)
      for (const auto& g : sonuc) {
        std::string ip = g.endpoint().address().to_string();
        if (ip.starts_with("127.") || std::find(v.begin(), v.end(), ip) != v.end()) continue;
        v.push_back(ip);
      }
  }
  if (v.empty()) v.emplace_back("127.0.0.1");
  return v;
}

std::string LanSunucu::index_html() const { return lan::index_html(fs::weakly_canonical(fs::absolute(arayuz))); }

}  // namespace lan
