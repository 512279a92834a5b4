// İndirme ve doğrulama: gövde parçalar hâlinde ".parca" dosyasına yazılırken özeti hesaplanır;
// uzunluk, boşluk ve özet tutunca son adına taşınır. Yönlendirmeler kendi döngümüzde, her biri
// kurala göre denetlenerek izlenir.
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

// Bir aktarımın durumu: geri çağırmalar ve sonuçları
struct Aktarim {
  BlokYazici* yazici = nullptr;
  const Ilerleme* ilerleme = nullptr;
  const Iptal* iptal = nullptr;
  std::uint64_t sinir = 0;
  long kod = 0;              // son yanıtın durumu
  std::uint64_t toplam = 0;  // son yanıtın Content-Length'i; yoksa 0
  std::uint64_t alinan = 0, bildirilen = 0;
  std::uint64_t atilan = 0;  // yönlendirme ve hata yanıtlarının atılan gövdeleri
  bool iptal_edildi = false, sinir_asildi = false;
  std::exception_ptr geri_cagirma_hatasi;

  bool basarili() const { return kod >= 200 && kod <= 299; }
};

std::size_t baslik_geldi_(char* p, std::size_t boyut, std::size_t n, void* v) {
  auto* a = static_cast<Aktarim*>(v);
  std::string_view s(p, boyut * n);
  if (s.starts_with("HTTP/")) {
    // yeni yanıt (yönlendirmede her biri): uzunluk sıfırlanır
    auto b = s.find(' ');
    a->kod = b == std::string_view::npos ? 0 : std::atol(std::string(s.substr(b + 1, 3)).c_str());
    a->toplam = 0;
  } else if (s.size() > 15) {
    if (ortak::ascii_kucuk(s.substr(0, 15)) == "content-length:") {
      std::string d(ortak::bosluk_kirp(s.substr(15)));
      bool sayi = !d.empty();
      for (char c : d) sayi = sayi && c >= '0' && c <= '9';
      a->toplam = sayi && d.size() < 20 ? std::stoull(d) : 0;
    }
  }
  return boyut * n;
}

// curl'ün başlık geri çağırması C sınırından geçer (hata aktarımı keser)
std::size_t baslik_geldi(char* p, std::size_t boyut, std::size_t n, void* v) {
  return ortak::c_siniri("indirme başlığı", std::size_t{0}, [&] { return baslik_geldi_(p, boyut, n, v); });
}

// Yazılıp özetlenmiş olan bildirilir (indir'i çağıran iş parçacığında)
void ilerleme_bildir(Aktarim* a) {
  if (!*a->ilerleme) return;
  std::uint64_t n = a->yazici->islenen();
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
std::atomic<unsigned long> parca_sayaci{0};

// "<ad>.parca" ve "<ad>.<kimlik>.parca"; silinemeyen (yok olmayan) parça sıradan hata olarak çıkar
void artik_parcalari_sil(const fs::path& klasor, const std::string& ad) {
  std::vector<fs::path> silinecek;
  for (const auto& g : fs::directory_iterator(klasor)) {
    std::string a = ortak::yol_metni(g.path().filename());
    if (a.size() > ad.size() + 1 && a.starts_with(ad) && a[ad.size()] == '.' && a.ends_with(".parca")) silinecek.push_back(g.path());
  }
  for (const auto& p : silinecek) fs::remove(p);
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

void indirme_klasorunu_temizle(const fs::path& klasor) {
  ortak::klasor_olustur(klasor);
  ortak::SurecKilidi kilit(klasor / KILIT_DOSYASI);
  kilit.bekle();
  std::error_code ec;
  for (const auto& g : fs::directory_iterator(klasor))
    if (g.path().filename() != KILIT_DOSYASI) fs::remove_all(g.path(), ec);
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

// İndirmenin iki dosyası: doğrulanınca alacağı son ad ve bu çağrının parça dosyası
struct IndirmeYollari {
  fs::path son, parca;
};

// Klasörün kilidi tutulurken çağrılır: ölmüş çağrılardan kalan parçalar ve aynı adlı eski dosya silinir
IndirmeYollari yollari_hazirla(const fs::path& hedef_klasor, const std::string& url) {
  IndirmeYollari y;
  y.son = hedef_klasor / _dosya_adi(url);
  // her çağrının kendi parça dosyası; kilit tutulurken bulunan parçalar ölmüş çağrılardan kalmadır
  artik_parcalari_sil(hedef_klasor, ortak::yol_metni(y.son.filename()));
  y.parca = y.son;
  y.parca += "." + std::to_string(ortak::surec_kimligi()) + "-" + std::to_string(++parca_sayaci) + ".parca";
  fs::remove(y.son);
  return y;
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
  if (a.iptal_edildi) throw GuncellemeHatasi("İndirme iptal edildi.");
  if (a.sinir_asildi && !a.basarili()) throw SunucuHatasi(a.kod);
  if (a.sinir_asildi) throw std::runtime_error("dosya " + std::to_string(a.sinir) + " bayt sınırını aşıyor");
  // eksik gövdeyi libcurl kendi çerçevelemesiyle fark eder
  if (r == CURLE_PARTIAL_FILE) throw GuncellemeHatasi("İndirme yarıda kesildi.");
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
    if (kod < 200 || kod > 299) throw SunucuHatasi(kod);
    return;
  }
}

// Bütün gövde yazılıp özetlendikten sonra: uzunluk, boşluk ve özet
void govdeyi_dogrula(const Aktarim& a, ortak::Sha256& ozet, const std::string& beklenen) {
  if (a.toplam != 0 && a.alinan != a.toplam) throw GuncellemeHatasi("İndirme yarıda kesildi.");
  if (a.alinan == 0) throw GuncellemeHatasi("İndirilen dosya boş.");
  if (ozet.hex() != beklenen) throw GuncellemeHatasi("İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı.");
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
  ortak::Sha256 ozet;
  try {
    CurlTutamagi c = tutamak_ac(sinir.zaman_asimi);
    // indirme yeniden yapılabilir: aygıta eşitleme gerekmez
    ortak::GeciciDosya dosya(y.son, {.gecici = y.parca, .esitle = false});
    BlokYazici yazici(dosya, ozet);
    Aktarim a;
    a.yazici = &yazici;
    a.ilerleme = &ilerleme;
    a.iptal = &iptal;
    a.sinir = sinir.en_buyuk;
    geri_cagirmalari_bagla(c.get(), a);
    if (iptal && iptal()) throw GuncellemeHatasi("İndirme iptal edildi.");
    yonlendirmelerle_indir(c.get(), a, url);
    yazici.bitir();
    if (ilerleme && a.alinan > a.bildirilen) ilerleme(a.alinan, a.toplam);
    govdeyi_dogrula(a, ozet, beklenen);
    dosya.yerine_koy();
  } catch (const GuncellemeHatasi&) {
    _sil(y.parca);
    throw;
  } catch (const SunucuHatasi& h) {
    _sil(y.parca);
    std::throw_with_nested(GuncellemeHatasi("Sunucu hatası " + std::to_string(h.kod) + ": güncelleme indirilemedi."));
  } catch (const std::exception& e) {
    _sil(y.parca);
    std::throw_with_nested(GuncellemeHatasi(std::string("Güncelleme indirilemedi: ") + e.what()));
  }
  return y.son;
}

}  // namespace guncelle
