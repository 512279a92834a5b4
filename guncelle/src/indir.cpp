// İndirme ve doğrulama: gövde parçalar hâlinde ".parca" dosyasına yazılırken özeti hesaplanır;
// uzunluk, boşluk ve özet tutunca son adına taşınır. Yönlendirmeler kendi döngümüzde, her biri
// kurala göre denetlenerek izlenir. Bağlantı koparsa yarım dosya sunucunun doğrulayıcısıyla
// (ETag ya da Last-Modified) kalır; aynı adres ve özetle gelen sonraki çağrı kalanını ister
// (Range + If-Range), bütün dosyanın özeti yine sonda denetlenir.
#include <cctype>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "guncelle/guncelle.hpp"
#include "ortak/c_siniri.hpp"
#include "ic.hpp"
#include "ortak/dosya.hpp"
#include "ortak/https.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"

namespace guncelle {

namespace fs = std::filesystem;

namespace {

constexpr int EN_COK_YONLENDIRME = 10;

// Yolun bölümlerinden biri "." ya da ".." mı (yüzde kodlu biçimleri de: sunucu çözebilir)
bool nokta_bolumu_var(std::string_view yol) {
  while (!yol.empty()) {
    auto i = yol.find('/');
    std::string c = ortak::yuzde_coz_gevsek(yol.substr(0, i));
    if (c == "." || c == "..") return true;
    if (i == std::string_view::npos) break;
    yol.remove_prefix(i + 1);
  }
  return false;
}

// Metin önek denetimi sunucuya sorulacak yol için de geçerli olmalı: nokta bölümü, ters bölü,
// boşluk ya da denetim karakteri taşıyan adres reddedilir (istemci yolu başka yere çözebilir).
// Yolda yüzde kodlu "/", "\" ve "." ile bölüm içinde ";" de reddedilir, önek karşılaştırılmadan
// önce: sunucu "..%2f", "%2e%2e%2f", "..%5c", "..;/" biçimlerini üst klasör diye çözebilir.
bool adres_izinli(const std::string& url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  std::string_view yol(url);
  yol = yol.substr(0, yol.find_first_of("?#"));
  auto ana = yol.find("://");
  auto bas = yol.find('/', ana == std::string_view::npos ? 0 : ana + 3);
  yol = bas == std::string_view::npos ? std::string_view() : yol.substr(bas);
  if (yol.find(';') != std::string_view::npos) return false;
  for (std::size_t i = yol.find('%'); i != std::string_view::npos; i = yol.find('%', i + 1)) {
    std::string kod = ortak::ascii_kucuk(yol.substr(i + 1, 2));
    if (kod == "2f" || kod == "5c" || kod == "2e") return false;
  }
  if (!url.starts_with(IZINLI_ONEK())) return false;
  return !nokta_bolumu_var(yol);
}

struct SunucuHatasi : std::runtime_error {
  long kod;
  explicit SunucuHatasi(long k) : std::runtime_error("HTTP " + std::to_string(k)), kod(k) {}
};

// Alınan bloklar ayrı bir iş parçacığında parça dosyasına yazılır ve özetlenir: TLS çözme ile
// özet aynı anda yürür. Kuyruk sınırlıdır (bellek düz kalır).
class BlokYazici {
 public:
  BlokYazici(ortak::GeciciDosya& d, ortak::Sha256& o) : dosya_(d), ozet_(o), is_([this] { calis(); }) {}
  ~BlokYazici() {
    if (is_.joinable()) bitir_sessiz();
  }
  void ekle(std::string_view blok) {
    std::unique_lock<std::mutex> k(m_);
    bos_.wait(k, [&] { return kuyruk_.size() < 16 || hata_; });
    if (hata_) std::rethrow_exception(hata_);
    kuyruk_.emplace_back(blok);
    dolu_.notify_one();
  }
  std::uint64_t islenen() {
    std::lock_guard<std::mutex> g(m_);
    return islenen_;
  }
  // Bütün bloklar yazılınca döner; işçinin hatası burada fırlar
  void bitir() {
    bitir_sessiz();
    if (hata_) std::rethrow_exception(hata_);
  }

 private:
  void bitir_sessiz() {
    {
      std::lock_guard<std::mutex> g(m_);
      bitti_ = true;
    }
    dolu_.notify_one();
    is_.join();
  }
  void calis() {
    std::unique_lock<std::mutex> k(m_);
    for (;;) {
      dolu_.wait(k, [&] { return !kuyruk_.empty() || bitti_; });
      if (kuyruk_.empty()) return;
      std::string b = std::move(kuyruk_.front());
      kuyruk_.pop_front();
      bos_.notify_one();
      k.unlock();
      try {
        dosya_.ekle(b);
        ozet_.ekle(b);
      } catch (...) {
        k.lock();
        hata_ = std::current_exception();
        bos_.notify_all();
        return;
      }
      k.lock();
      islenen_ += b.size();
    }
  }
  ortak::GeciciDosya& dosya_;
  ortak::Sha256& ozet_;
  std::mutex m_;
  std::condition_variable dolu_, bos_;
  std::deque<std::string> kuyruk_;
  std::uint64_t islenen_ = 0;
  bool bitti_ = false;
  std::exception_ptr hata_;
  std::thread is_;
};

// Yarım dosyanın kaydı: hangi adres ve özet için, sunucunun doğrulayıcısı ve bütün dosyanın boyu
struct ParcaKaydi {
  std::string url, sha256, etag, son_degisiklik;
  std::uint64_t toplam = 0;
  // If-Range için: güçlü ETag, yoksa Last-Modified
  std::string dogrulayici() const { return !etag.empty() ? etag : son_degisiklik; }
};

// Sürdürülecek yarım dosya: kaydı ve içindeki bayt sayısı (özeti bu baytlarla başlamıştır)
struct Surdurme {
  ParcaKaydi kayit;
  std::uint64_t boy = 0;
};

// Kesilen bağlantı: yarım dosya sürdürülmek üzere kalabilir
struct YaridaKesildi : GuncellemeHatasi {
  YaridaKesildi() : GuncellemeHatasi("İndirme yarıda kesildi.") {}
};

// Bir aktarımın durumu: geri çağırmalar ve sonuçları
struct Aktarim {
  std::function<void(Aktarim&)> karar;  // başarılı yanıtın ilk baytından önce: yazıcıyı kurar
  std::unique_ptr<ortak::GeciciDosya> dosya;
  std::unique_ptr<BlokYazici> yazici;   // dosyadan sonra: önce o durur
  const Ilerleme* ilerleme = nullptr;
  const Iptal* iptal = nullptr;
  const Surdurme* surdurme = nullptr;  // kalanı istenen yarım dosya
  std::uint64_t sinir = 0;
  long kod = 0;              // son yanıtın durumu
  std::uint64_t toplam = 0;  // son yanıtın Content-Length'i; yoksa 0 (sürdürmede bütün dosyanın boyu)
  std::string aralik, etag, son_degisiklik;  // son yanıtın Content-Range, ETag, Last-Modified başlıkları
  std::uint64_t baslangic = 0;  // dosyada zaten olan baytlar (sürdürmede)
  std::uint64_t alinan = 0, bildirilen = 0;
  std::uint64_t atilan = 0;  // yönlendirme ve hata yanıtlarının atılan gövdeleri
  bool iptal_edildi = false, sinir_asildi = false;
  bool karar_verildi = false, kayitli = false;
  bool yeniden_basla = false;  // sunucu istenen aralığı vermedi: baştan istenir
  std::exception_ptr geri_cagirma_hatasi;

  bool basarili() const { return kod >= 200 && kod <= 299; }
};

// Yalnız rakamlardan oluşan, taşmayan sayı
std::optional<std::uint64_t> sayi(std::string_view d) {
  bool rakam = !d.empty() && d.size() < 20;
  for (char c : d) rakam = rakam && c >= '0' && c <= '9';
  if (!rakam) return std::nullopt;
  return std::stoull(std::string(d));
}

std::size_t baslik_geldi_(char* p, std::size_t boyut, std::size_t n, void* v) {
  auto* a = static_cast<Aktarim*>(v);
  std::string_view s(p, boyut * n);
  if (s.starts_with("HTTP/")) {
    // yeni yanıt (yönlendirmede her biri): başlıkları sıfırlanır
    auto b = s.find(' ');
    a->kod = b == std::string_view::npos ? 0 : std::atol(std::string(s.substr(b + 1, 3)).c_str());
    a->toplam = 0;
    a->aralik.clear();
    a->etag.clear();
    a->son_degisiklik.clear();
    return boyut * n;
  }
  auto i = s.find(':');
  if (i == std::string_view::npos) return boyut * n;
  std::string ad = ortak::ascii_kucuk(s.substr(0, i));
  std::string deger(ortak::bosluk_kirp(s.substr(i + 1)));
  if (ad == "content-length") a->toplam = sayi(deger).value_or(0);
  else if (ad == "content-range") a->aralik = deger;
  else if (ad == "etag") a->etag = deger;
  else if (ad == "last-modified") a->son_degisiklik = deger;
  return boyut * n;
}

// curl'ün başlık geri çağırması C sınırından geçer (hata aktarımı keser)
std::size_t baslik_geldi(char* p, std::size_t boyut, std::size_t n, void* v) {
  return ortak::c_siniri("indirme başlığı", std::size_t{0}, [&] { return baslik_geldi_(p, boyut, n, v); });
}

// Yazılıp özetlenmiş olan bildirilir (indir'i çağıran iş parçacığında)
void ilerleme_bildir(Aktarim* a) {
  if (!*a->ilerleme || !a->yazici) return;
  std::uint64_t n = a->baslangic + a->yazici->islenen();
  if (n > a->bildirilen) (*a->ilerleme)(a->bildirilen = n, a->toplam);
}

// libcurl bunu veri yokken de aşağı yukarı saniyede bir çağırır: ilerleme gecikmeden görünür
int aktarim_durumu(void* v, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* a = static_cast<Aktarim*>(v);
  try {
    if (a->basarili()) ilerleme_bildir(a);
  } catch (...) {
    a->geri_cagirma_hatasi = std::current_exception();
    return 1;
  }
  return 0;
}

std::size_t veri_geldi(char* p, std::size_t boyut, std::size_t n, void* v) {
  auto* a = static_cast<Aktarim*>(v);
  std::size_t uz = boyut * n;
  try {
    // yönlendirme ya da hata gövdesi atılır ama sınıra sayılır: sonu gelmeyen gövde de biter
    if (a->alinan + a->atilan + uz > a->sinir) {
      a->sinir_asildi = true;
      return 0;
    }
    if (a->basarili() && !a->karar_verildi) {
      a->karar_verildi = true;
      a->karar(*a);
      if (a->yeniden_basla) return 0;
    }
    if (a->basarili()) {
      a->yazici->ekle(std::string_view(p, uz));
      a->alinan += uz;
      ilerleme_bildir(a);
    } else {
      a->atilan += uz;
    }
    // her yanıtta, bir sonraki okumadan önce
    if (*a->iptal && (*a->iptal)()) {
      a->iptal_edildi = true;
      return 0;
    }
  } catch (...) {
    a->geri_cagirma_hatasi = std::current_exception();
    return 0;
  }
  return uz;
}

constexpr const char* KILIT_DOSYASI = ".indirme.kilit";
constexpr const char* PARCA_SONEKI = ".parca";
constexpr const char* KAYIT_SONEKI = ".parca.kayit";
constexpr const char* KAYIT_BASI = "kelmor-parca 1";

// İndirmenin dosyaları: doğrulanınca alacağı son ad, yarım dosya ve onun kaydı
struct IndirmeYollari {
  fs::path son, parca, kayit;
};

IndirmeYollari yollar(const fs::path& klasor, const std::string& url) {
  IndirmeYollari y;
  y.son = klasor / _dosya_adi(url);
  y.parca = y.son;
  y.parca += PARCA_SONEKI;
  y.kayit = y.son;
  y.kayit += KAYIT_SONEKI;
  return y;
}

// Kaydın satırları "ad değer"; tanınmayan ya da eksik kayıt yok sayılır (yarım dosya baştan)
std::optional<ParcaKaydi> kayit_oku(const fs::path& yol) {
  std::string metin;
  try {
    metin = ortak::dosya_oku(yol);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  ParcaKaydi k;
  bool bas = false;
  std::string_view m(metin);
  while (!m.empty()) {
    auto i = m.find('\n');
    std::string_view satir = m.substr(0, i);
    m.remove_prefix(i == std::string_view::npos ? m.size() : i + 1);
    if (satir == KAYIT_BASI) {
      bas = true;
      continue;
    }
    auto b = satir.find(' ');
    if (b == std::string_view::npos) continue;
    std::string_view ad = satir.substr(0, b), deger = satir.substr(b + 1);
    if (ad == "adres") k.url = deger;
    else if (ad == "ozet") k.sha256 = deger;
    else if (ad == "etag") k.etag = deger;
    else if (ad == "son-degisiklik") k.son_degisiklik = deger;
    else if (ad == "boy") k.toplam = sayi(deger).value_or(0);
  }
  if (!bas || k.url.empty() || k.sha256.empty() || k.dogrulayici().empty() || k.toplam == 0) return std::nullopt;
  return k;
}

void kayit_yaz(const fs::path& yol, const ParcaKaydi& k) {
  std::string m = std::string(KAYIT_BASI) + "\nadres " + k.url + "\nozet " + k.sha256 + "\n";
  if (!k.etag.empty()) m += "etag " + k.etag + "\n";
  if (!k.son_degisiklik.empty()) m += "son-degisiklik " + k.son_degisiklik + "\n";
  m += "boy " + std::to_string(k.toplam) + "\n";
  ortak::dosya_degistir(yol, m, {.sahip_yalniz = true, .esitle = false});
}

// Başlık değeri kayda satır olarak girer: satır sonu ya da denetim karakteri taşıyan kullanılmaz
bool kayda_uygun(const std::string& d) {
  for (unsigned char c : d)
    if (c < 0x20 || c == 0x7f) return false;
  return !d.empty();
}

// Silinemeyen dosya: başka bir programda açık mı, değil mi (Türkçe, çağrının başarısızlığı olarak)
std::string silinemedi_iletisi(const std::error_code& ec) {
  if (ic::kullanimda(ec))
    return "Güncelleme indirilemedi: indirme klasöründeki eski dosya başka bir programda açık; o programı (ör. açık kalan "
           "kurulumu) kapatıp yeniden deneyin.";
  return "Güncelleme indirilemedi: indirme klasöründeki eski dosya silinemedi.";
}

void eskisini_sil(const fs::path& p) {
  try {
    fs::remove(p);
  } catch (const fs::filesystem_error& e) {
    std::throw_with_nested(GuncellemeHatasi(silinemedi_iletisi(e.code())));
  }
}

// Bu adın başka kalıntıları (eski sürümlerin "<ad>.<kimlik>.parca" dosyaları); yarım dosya ve kaydı kalır
void artik_parcalari_sil(const fs::path& klasor, const IndirmeYollari& y) {
  const std::string ad = ortak::yol_metni(y.son.filename());
  std::vector<fs::path> silinecek;
  for (const auto& g : fs::directory_iterator(klasor)) {
    std::string a = ortak::yol_metni(g.path().filename());
    if (g.path() == y.parca || g.path() == y.kayit) continue;
    if (a.size() > ad.size() + 1 && a.starts_with(ad) && a[ad.size()] == '.' && a.ends_with(PARCA_SONEKI)) silinecek.push_back(g.path());
  }
  for (const auto& p : silinecek) eskisini_sil(p);
}

std::string ozet_metni(const std::string& s) {
  return ortak::ascii_kucuk(ortak::bosluk_kirp(s));
}

}  // namespace

std::string IZINLI_ONEK() {
  if (auto o = ortak::gelistirme_ortami("TAVRO_INDIRME_ONEKI")) return *o;
  return TAVRO_INDIRME_ONEKI;
}

std::string _dosya_adi(const std::string& url) {
  std::string_view y(url);
  y = y.substr(0, y.find_first_of("?#"));
  if (auto i = y.find("://"); i != std::string_view::npos) {
    auto b = y.find('/', i + 3);
    y = b == std::string_view::npos ? std::string_view() : y.substr(b);
  }
  std::string_view son;
  while (!y.empty()) {
    auto i = y.find('/');
    std::string_view b = y.substr(0, i);
    if (!b.empty() && b != ".") son = b;
    if (i == std::string_view::npos) break;
    y.remove_prefix(i + 1);
  }
  std::string cozulmus = ortak::yuzde_coz_gevsek(son);
  // UTF-8 baytları da dahil: izin verilmeyen her karakter bir "_" (kod noktası başına)
  std::string ad;
  for (std::size_t i = 0; i < cozulmus.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cozulmus[i]);
    bool izinli = ortak::ascii_harf(static_cast<char>(c)) || ortak::ascii_rakam(static_cast<char>(c));
    if (izinli || c == '.' || c == '_' || c == '-') {
      ad += static_cast<char>(c);
    } else if (c < 0x80 || (c & 0xC0) != 0x80) {
      ad += '_';
    }
  }
  std::size_t b = ad.find_first_not_of('.');
  ad = b == std::string::npos ? std::string() : ad.substr(b);
  return ad.empty() ? "guncelleme.bin" : ad;
}

void indirme_klasorunu_temizle(const fs::path& klasor, const std::string& url, const std::string& sha256) {
  ortak::klasor_olustur(klasor);
  ortak::SurecKilidi kilit(klasor / KILIT_DOSYASI);
  kilit.bekle();
  // bu adres ve özetin yarım dosyası kaydıyla kalır: indirme kaldığı yerden sürer
  std::optional<IndirmeYollari> kalan;
  if (!url.empty()) {
    IndirmeYollari y = yollar(klasor, url);
    auto k = kayit_oku(y.kayit);
    if (k && k->url == url && k->sha256 == ozet_metni(sha256)) kalan = y;
  }
  std::error_code ec;
  for (const auto& g : fs::directory_iterator(klasor)) {
    if (g.path().filename() == KILIT_DOSYASI) continue;
    if (kalan && (g.path() == kalan->parca || g.path() == kalan->kayit)) continue;
    fs::remove_all(g.path(), ec);
  }
}

bool ozet_tutuyor(const fs::path& dosya, const std::string& sha256) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(ortak::dosya_ac(dosya, "rb"), std::fclose);
  if (!f) return false;
  ortak::Sha256 s;
  std::vector<char> b(PARCA);
  for (std::size_t n; (n = std::fread(b.data(), 1, b.size(), f.get())) > 0;) s.ekle(std::string_view(b.data(), n));
  return !std::ferror(f.get()) && s.hex() == ozet_metni(sha256);
}

ortak::https::Ayarlar _ssl_baglam(int zaman_asimi) {
  ortak::https::Ayarlar a;
  if (auto ca = ortak::gelistirme_ortami("TAVRO_INDIRME_CA")) a.ca = *ca;
  a.baglanti_sn = zaman_asimi;
  a.veri_yok_sn = zaman_asimi;
  return a;
}

bool _yonlendirme_izinli(const std::string& yeni) { return yeni.starts_with(IZINLI_ONEK()) || yeni.starts_with("https://"); }

void _sil(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

namespace {

// Beklenen özetin küçük harfli biçimi; 64 onaltılık rakam değilse güncelleme hatası
std::string beklenen_ozet(const std::string& sha256) {
  std::string beklenen = ozet_metni(sha256);
  bool gecerli = beklenen.size() == 64;
  for (char c : beklenen) gecerli = gecerli && ortak::hex_deger(c) >= 0;
  if (!gecerli) throw GuncellemeHatasi("Güncelleme özeti (SHA-256) geçersiz.");
  return beklenen;
}

// Klasörün kilidi tutulurken: aynı adlı eski dosya ve başka kalıntılar silinir
IndirmeYollari yollari_hazirla(const fs::path& hedef_klasor, const std::string& url) {
  IndirmeYollari y = yollar(hedef_klasor, url);
  artik_parcalari_sil(hedef_klasor, y);
  eskisini_sil(y.son);
  return y;
}

void yarim_dosyayi_sil(const IndirmeYollari& y) {
  _sil(y.parca);
  _sil(y.kayit);
}

// Yarım dosya bu adres ve özet için kaydıyla duruyorsa: baytları özete yeniden okunur (özet
// durumu saklanmaz). Kullanılamayan yarım dosya kaydıyla silinir.
std::optional<Surdurme> surdurme_hazirla(const IndirmeYollari& y, const std::string& url, const std::string& beklenen, ortak::Sha256& ozet) {
  std::error_code ec;
  std::uint64_t boy = fs::exists(y.parca, ec) ? fs::file_size(y.parca, ec) : 0;
  auto k = kayit_oku(y.kayit);
  // bütün dosyanın boyuna ulaşmış ya da aşmış yarım dosya da baştan
  if (ec || boy == 0 || !k || k->url != url || k->sha256 != beklenen || boy >= k->toplam) {
    yarim_dosyayi_sil(y);
    return std::nullopt;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(ortak::dosya_ac(y.parca, "rb"), std::fclose);
  std::uint64_t okunan = 0;
  if (f) {
    std::vector<char> b(PARCA);
    for (std::size_t n; (n = std::fread(b.data(), 1, b.size(), f.get())) > 0; okunan += n) ozet.ekle(std::string_view(b.data(), n));
  }
  if (!f || std::ferror(f.get()) || okunan != boy) return std::nullopt;
  return Surdurme{*k, boy};
}

// "bytes İLK-SON/TOPLAM" tam istenen aralığı ve kayıttaki boyu mu söylüyor
bool aralik_uyuyor(const std::string& aralik, const Surdurme& s) {
  std::string a = ortak::ascii_kucuk(aralik);
  if (!a.starts_with("bytes ")) return false;
  auto tire = a.find('-'), bolu = a.find('/');
  if (tire == std::string::npos || bolu == std::string::npos || bolu < tire) return false;
  auto ilk = sayi(ortak::bosluk_kirp(std::string_view(a).substr(6, tire - 6)));
  auto son = sayi(ortak::bosluk_kirp(std::string_view(a).substr(tire + 1, bolu - tire - 1)));
  auto toplam = sayi(ortak::bosluk_kirp(std::string_view(a).substr(bolu + 1)));
  return ilk && son && toplam && *ilk == s.boy && *toplam == s.kayit.toplam && *son + 1 == *toplam;
}

using CurlTutamagi = std::unique_ptr<CURL, void (*)(CURL*)>;

// Ortak HTTPS kurallarıyla hazırlanmış tutamak
CurlTutamagi tutamak_ac(int zaman_asimi) {
  ortak::https::kur();
  CurlTutamagi c(curl_easy_init(), curl_easy_cleanup);
  if (!c) throw std::runtime_error("HTTPS istemcisi başlatılamadı");
  ortak::https::hazirla(c.get(), _ssl_baglam(zaman_asimi));
  return c;
}

// Gövde, başlıklar ve ilerleme aktarımın durumuna bağlanır
void geri_cagirmalari_bagla(CURL* c, Aktarim& a) {
  ortak::https::ayarla(c, CURLOPT_USERAGENT, "Kelmor-Guncelleme");
  ortak::https::ayarla(c, CURLOPT_BUFFERSIZE, static_cast<long>(PARCA));
  // denetlenen yol aynen gönderilir (istemci nokta bölümlerini çözmez)
  ortak::https::ayarla(c, CURLOPT_PATH_AS_IS, 1L);
  ortak::https::ayarla(c, CURLOPT_HEADERFUNCTION, baslik_geldi);
  ortak::https::ayarla(c, CURLOPT_HEADERDATA, &a);
  ortak::https::ayarla(c, CURLOPT_WRITEFUNCTION, veri_geldi);
  ortak::https::ayarla(c, CURLOPT_WRITEDATA, &a);
  ortak::https::ayarla(c, CURLOPT_XFERINFOFUNCTION, aktarim_durumu);
  ortak::https::ayarla(c, CURLOPT_XFERINFODATA, &a);
  ortak::https::ayarla(c, CURLOPT_NOPROGRESS, 0L);
}

// Bir isteğin sonucu: geri çağırmanın hatası, iptal, sınır ve aktarım hatası ayrı ayrı
void istek_sonucunu_denetle(const Aktarim& a, CURLcode r) {
  if (a.geri_cagirma_hatasi) std::rethrow_exception(a.geri_cagirma_hatasi);
  if (a.yeniden_basla) return;
  if (a.iptal_edildi) throw GuncellemeHatasi("İndirme iptal edildi.");
  if (a.sinir_asildi && !a.basarili()) throw SunucuHatasi(a.kod);
  if (a.sinir_asildi) throw std::runtime_error("dosya " + std::to_string(a.sinir) + " bayt sınırını aşıyor");
  // eksik gövdeyi libcurl kendi çerçevelemesiyle fark eder
  if (r == CURLE_PARTIAL_FILE) throw YaridaKesildi();
  if (r != CURLE_OK) throw std::runtime_error(curl_easy_strerror(r));
}

// Adresi yönlendirmeleri kuralla denetleyerek izler; başarılı yanıtın gövdesi yazıcıdadır
void yonlendirmelerle_indir(CURL* c, Aktarim& a, const std::string& url) {
  std::string adres = url;
  for (int sekme = 0;; ++sekme) {
    ortak::https::ayarla(c, CURLOPT_URL, adres.c_str());
    a.kod = 0;
    CURLcode r = curl_easy_perform(c);
    istek_sonucunu_denetle(a, r);
    if (a.yeniden_basla) return;
    long kod = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &kod);
    char* yeni = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &yeni);
    if (kod >= 300 && kod <= 399 && yeni) {
      if (!_yonlendirme_izinli(yeni)) throw GuncellemeHatasi("İndirme adresi güvenli olmayan bir yere yönlendirildi.");
      if (sekme + 1 > EN_COK_YONLENDIRME) throw std::runtime_error("çok fazla yönlendirme (" + std::to_string(sekme + 1) + ")");
      adres = yeni;
      continue;
    }
    // yarım dosya sunucudaki dosyadan uzun sayılır: baştan
    if (kod == 416 && a.surdurme) {
      a.yeniden_basla = true;
      return;
    }
    if (kod < 200 || kod > 299) throw SunucuHatasi(kod);
    // gövdesiz başarılı yanıt da karara uğrar (boş dosya)
    if (!a.karar_verildi) {
      a.karar_verildi = true;
      a.karar(a);
    }
    return;
  }
}

// Bütün gövde yazılıp özetlendikten sonra: uzunluk, boşluk ve özet
void govdeyi_dogrula(const Aktarim& a, ortak::Sha256& ozet, const std::string& beklenen) {
  if (a.toplam != 0 && a.alinan < a.toplam) throw YaridaKesildi();
  if (a.toplam != 0 && a.alinan > a.toplam) throw GuncellemeHatasi("İndirme yarıda kesildi.");
  if (a.alinan == 0) throw GuncellemeHatasi("İndirilen dosya boş.");
  if (ozet.hex() != beklenen) throw GuncellemeHatasi("İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı.");
}

}  // namespace

namespace {

// Başarılı yanıtın ilk baytından önce: istenen aralık geldiyse yarım dosyanın sonuna eklenir; tam
// dosya geldiyse (200, değişmiş doğrulayıcı) baştan yazılır ve kaydı yenilenir; başka bir aralık
// geldiyse aktarım bırakılıp baştan istenir
void yaziciyi_kur(Aktarim& a, const IndirmeYollari& y, const std::string& url, const std::string& beklenen,
                  std::unique_ptr<ortak::Sha256>& ozet) {
  // indirme yeniden yapılabilir: aygıta eşitleme gerekmez
  ortak::DegistirmeSecenekleri sec{.gecici = y.parca, .esitle = false};
  if (a.kod == 206) {
    const Surdurme* s = a.surdurme;
    // yanıt doğrulayıcı taşıyorsa kayıttakiyle aynı olmalı
    bool ayni = s && aralik_uyuyor(a.aralik, *s) && (a.etag.empty() || s->kayit.etag.empty() || a.etag == s->kayit.etag) &&
                (a.son_degisiklik.empty() || s->kayit.son_degisiklik.empty() || a.son_degisiklik == s->kayit.son_degisiklik);
    if (!ayni) {
      a.yeniden_basla = true;
      return;
    }
    sec.devam = true;
    a.baslangic = a.alinan = s->boy;
    a.toplam = s->kayit.toplam;
    a.kayitli = true;
  } else {
    _sil(y.kayit);
    ozet = std::make_unique<ortak::Sha256>();
    ParcaKaydi k{.url = url, .sha256 = beklenen, .toplam = a.toplam};
    // zayıf ETag aralık isteğinde kullanılamaz
    if (kayda_uygun(a.etag) && !a.etag.starts_with("W/")) k.etag = a.etag;
    if (kayda_uygun(a.son_degisiklik)) k.son_degisiklik = a.son_degisiklik;
    a.dosya = std::make_unique<ortak::GeciciDosya>(y.son, sec);
    a.yazici = std::make_unique<BlokYazici>(*a.dosya, *ozet);
    // doğrulayıcısı ya da boyu bilinmeyen dosya sürdürülemez: kaydı olmaz
    if (!k.dogrulayici().empty() && k.toplam > 0) {
      kayit_yaz(y.kayit, k);
      a.kayitli = true;
    }
    return;
  }
  a.dosya = std::make_unique<ortak::GeciciDosya>(y.son, sec);
  a.yazici = std::make_unique<BlokYazici>(*a.dosya, *ozet);
}

// Başarısız aktarımın sonu: kesilen bağlantıda kaydı olan yarım dosya kalır, başka her durumda silinir
void aktarimi_bitir(Aktarim& a, const IndirmeYollari& y, bool surdurulebilir) {
  a.yazici.reset();  // sıradaki bloklar yazılır
  if (surdurulebilir && a.dosya && a.kayitli && !a.iptal_edildi && !a.sinir_asildi) {
    a.dosya->birak();
    return;
  }
  a.dosya.reset();
  yarim_dosyayi_sil(y);
}

}  // namespace

fs::path indir(const std::string& url, const std::string& sha256, const fs::path& hedef_klasor, Ilerleme ilerleme, Iptal iptal,
               IndirmeSinirlari sinir) {
  if (!adres_izinli(url)) throw GuncellemeHatasi("İndirme adresi izinli değil.");
  const std::string beklenen = beklenen_ozet(sha256);
  ortak::klasor_olustur(hedef_klasor);
  // Bir klasöre aynı anda tek indirme: ikinci çağrı ilki bitene dek bekler (başka süreçten de)
  ortak::SurecKilidi kilit(hedef_klasor / KILIT_DOSYASI);
  kilit.bekle();
  const IndirmeYollari y = yollari_hazirla(hedef_klasor, url);
  auto ozet = std::make_unique<ortak::Sha256>();
  std::optional<Surdurme> surdurme = surdurme_hazirla(y, url, beklenen, *ozet);
  if (!surdurme) ozet = std::make_unique<ortak::Sha256>();
  for (int deneme = 0;; ++deneme) {
    Aktarim a;
    a.ilerleme = &ilerleme;
    a.iptal = &iptal;
    a.sinir = sinir.en_buyuk;
    a.surdurme = surdurme ? &*surdurme : nullptr;
    a.karar = [&](Aktarim& x) { yaziciyi_kur(x, y, url, beklenen, ozet); };
    try {
      CurlTutamagi c = tutamak_ac(sinir.zaman_asimi);
      geri_cagirmalari_bagla(c.get(), a);
      std::unique_ptr<curl_slist, void (*)(curl_slist*)> basliklar(nullptr, curl_slist_free_all);
      if (surdurme) {
        for (const std::string& b : {"Range: bytes=" + std::to_string(surdurme->boy) + "-", "If-Range: " + surdurme->kayit.dogrulayici()}) {
          curl_slist* l = curl_slist_append(basliklar.get(), b.c_str());
          if (!l) throw std::bad_alloc();
          basliklar.release();
          basliklar.reset(l);
        }
        ortak::https::ayarla(c.get(), CURLOPT_HTTPHEADER, basliklar.get());
      }
      if (iptal && iptal()) throw GuncellemeHatasi("İndirme iptal edildi.");
      yonlendirmelerle_indir(c.get(), a, url);
      if (a.yeniden_basla) {
        // istenen aralık gelmedi: yarım dosya bırakılır, bütün dosya bir kez daha istenir
        aktarimi_bitir(a, y, false);
        if (deneme > 0) throw std::runtime_error("sunucu dosyanın bütününü vermedi");
        surdurme.reset();
        ozet = std::make_unique<ortak::Sha256>();
        continue;
      }
      a.yazici->bitir();
      if (ilerleme && a.alinan > a.bildirilen) ilerleme(a.alinan, a.toplam);
      govdeyi_dogrula(a, *ozet, beklenen);
      a.yazici.reset();
      a.dosya->yerine_koy();
      _sil(y.kayit);
      return y.son;
    } catch (const YaridaKesildi&) {
      aktarimi_bitir(a, y, true);
      throw;
    } catch (const GuncellemeHatasi&) {
      aktarimi_bitir(a, y, false);
      throw;
    } catch (const SunucuHatasi& h) {
      aktarimi_bitir(a, y, false);
      std::throw_with_nested(GuncellemeHatasi("Sunucu hatası " + std::to_string(h.kod) + ": güncelleme indirilemedi."));
    } catch (const fs::filesystem_error& e) {
      // disk ya da dosya: bağlantı kesilmedi, yarım dosya kalmaz
      aktarimi_bitir(a, y, false);
      if (ic::kullanimda(e.code())) std::throw_with_nested(GuncellemeHatasi(silinemedi_iletisi(e.code())));
      std::throw_with_nested(GuncellemeHatasi(std::string("Güncelleme indirilemedi: ") + e.what()));
    } catch (const std::exception& e) {
      // ağ (koparılan bağlantı, süre aşımı) ya da geri çağırma: yarım dosya kaydıyla kalır
      aktarimi_bitir(a, y, true);
      std::throw_with_nested(GuncellemeHatasi(std::string("Güncelleme indirilemedi: ") + e.what()));
    }
  }
}

}  // namespace guncelle
