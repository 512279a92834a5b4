#include "uygulama/main.hpp"

#include <algorithm>
#include <clocale>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "depo/depo.hpp"
#include "gelen.hpp"
#include "guncelle/guncelle.hpp"
#include "lan/lan.hpp"
#include "ortak/cokme.hpp"
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/json.hpp"
#include "ortak/sabitler.hpp"
#include "ortak/sistem.hpp"
#include "platform.hpp"
#include "sonuc.hpp"
#include "uygulama/api.hpp"
#include "hesap/hesap.hpp"
#include "uygulama/klasorler.hpp"

namespace uygulama {

namespace {

// "--test": arayüz klasöründe index.html var mı?
int arayuz_klasor_testi() {
  // yol yol olarak kalır: Windows'ta dar dizeden yol yerel kod sayfasıyla çözülür
  const std::filesystem::path yol = arayuz_dizini() / "index.html";
  const std::string metin = ortak::yol_metni(yol);
  std::error_code ec;
  if (!std::filesystem::exists(yol, ec)) {
    std::cout << "HATA arayüz yok: " << metin << std::endl;
    return 1;
  }
  if (!ortak::utf8_gecerli(ortak::dosya_oku(yol))) throw std::runtime_error("index.html geçerli bir UTF-8 metni değil: " + metin);
  std::cout << "OK arayüz " << metin << std::endl;
  return 0;
}

// "--ag-test": hesap hizmetine tek istek
int ag_testi() {
  json::object r = hesap::_istek("/api/surum", {});
  auto* ok = r.if_contains("ok");
  bool basarili = ok && ok->is_bool() && ok->get_bool();
  auto* surum = r.if_contains("surum");
  std::string s = surum ? ortak::metin(*surum) : std::string();
  if (basarili) {
    std::cout << "AG OK " << s << std::endl;
    return 0;
  }
  auto* hata = r.if_contains("hata");
  std::cout << "AG HATA: " << (hata ? ortak::metin_bicimi(*hata) : std::string()) << " " << s << std::endl;
  return 1;
}

// "--guncelleme-dene URL ÖZET [--acma]": indirir, doğrular ve kurulum betiğine devreder, pencere yok
int guncelleme_denemesi(const std::string& adres, const std::string& ozet, bool yeniden_ac) {
  try {
    auto [ok, neden] = guncelle::kurulabilir();
    if (!ok) {
      std::cout << "GUNCELLEME HATA: " << neden << std::endl;
      return 1;
    }
    auto dosya = guncelle::indir(adres, ozet, depo::veri_dizini() / "guncelleme");
    guncelle::kur(dosya, yeniden_ac);
    std::cout << "GUNCELLEME DEVREDILDI " << ortak::yol_metni(dosya.filename()) << std::endl;
    return 0;
  } catch (...) {
    std::cout << "GUNCELLEME HATA: " << ortak::hata_metni(std::current_exception()) << std::endl;
    return 1;
  }
}

// Pencere açılamadı: kayıt (günlük bağlıysa), standart hata ve menüden başlatan kullanıcı için
// hata penceresi (macOS'ta sistem uyarısı)
int baslatma_hatasi(std::exception_ptr e, std::string_view islem, bool pencereli) {
  ortak::hata_kaydet(log(), std::string(islem), e);
  std::string metin = ortak::kullanici_metni(e, islem);
  std::cerr << ortak::UYGULAMA_ADI << ": " << metin << std::endl;
  if (pencereli) hata_uyarisi_goster(metin);
  return 1;
}

int zaten_acik(const char* onek) {
  std::cout << onek << "program zaten açık" << std::endl;
  return 1;
}

// Veri dizinini başka bir program tutuyor: o pencereyse öne getirilir ve bu süreç biter (0).
// Tutan kısa süren bir kipse (ör. öz denetim) bitmesi beklenir; dizin boşalırsa normal başlatma
// sürer (-1). Vazgeçen başlatma kullanıcıya hata penceresiyle söyler.
int ikinci_baslatma() {
  try {
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < son) {
      if (devret(depo::veri_dizini())) return 0;
      if (depo::dizini_ayir()) {
        ortak::cokme_izi_kur(depo::gunluk_kur().parent_path());
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error(
        "Program bu veri klasöründe zaten açık, ama açık pencere öne getirilemedi. Açık Kelmor Tavro penceresini "
        "kapatıp programı yeniden açın; açık pencere yoksa klasörü başka bir kullanıcının programı tutuyor olabilir, "
        "bilgisayarı yeniden başlatın.");
  } catch (...) {
    return baslatma_hatasi(std::current_exception(), "Program başlatılamadı", true);
  }
}

// Komut satırının seçenekleri: adı ve ardından aldığı argüman sayısı. Yeni bir seçenek bu tabloya
// bir satırdır.
struct Secenek {
  std::string_view ad;
  int argumanlar = 0;
};
constexpr Secenek SECENEKLER[] = {
    {"--debug"}, {"--pencere", 1}, {"--test"}, {"--arayuz-test"}, {"--ag-test"}, {"--guncelleme-dene", 2}, {"--acma"},
    {"-h"},      {"--help"}, {"--version"},
};

struct KomutSatiri {
  std::map<std::string, std::vector<std::string>, std::less<>> secenekler;  // verilen seçenek: argümanları
  std::vector<std::string> dosyalar;  // seçenek olmayan argümanlar (ör. açılacak dosyalar)
  std::string hata;                   // boş değilse kullanım hatası (çıkış 2)
  bool var(std::string_view ad) const { return secenekler.find(ad) != secenekler.end(); }
};

KomutSatiri komut_satiri(int argc, char** argv) {
  KomutSatiri k;
  bool secenekler_bitti = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (secenekler_bitti || a.size() < 2 || a[0] != '-') {
      k.dosyalar.emplace_back(a);
      continue;
    }
    if (a == "--") {
      secenekler_bitti = true;
      continue;
    }
    // macOS, Finder'dan başlattığı programa süreç numarasını verir (-psn_0_12345): seçenek değil
    if (a.starts_with("-psn_")) continue;
    auto s = std::find_if(std::begin(SECENEKLER), std::end(SECENEKLER), [&](const Secenek& x) { return x.ad == a; });
    if (s == std::end(SECENEKLER)) {
      if (k.hata.empty()) k.hata = "bilinmeyen seçenek: " + std::string(a);
      continue;
    }
    if (argc - 1 - i < s->argumanlar) {
      if (k.hata.empty()) k.hata = std::string(a) + " " + std::to_string(s->argumanlar) + " argüman ister";
      break;
    }
    auto& d = k.secenekler[std::string(a)];
    for (int j = 0; j < s->argumanlar; ++j) d.emplace_back(argv[++i]);
  }
  return k;
}

void kullanim(std::ostream& o) {
  o << "Kullanım: kelmor-tavro [--debug] [--pencere tarayici] [PAKET.tavro…]\n"
       "         kelmor-tavro --test | --arayuz-test | --ag-test\n"
       "         kelmor-tavro --guncelleme-dene ADRES ÖZET [--acma]\n"
    << ortak::UYGULAMA_ADI
    << ": imalat atölyeleri için iş takip programı. Seçeneksiz pencereyi açar.\n\n"
       "  --debug              pencerede web denetçisi açık\n"
       "  --pencere tarayici   sayfayı WebKitGTK yerine kurulu tarayıcının (Chromium, Chrome,\n"
       "                       Edge) penceresinde açar; WebKitGTK başlatılamazsa da o denenir\n"
       "  PAKET.tavro…         paketleri gelen kutusuna alır, açık pencereyi öne getirir\n"
       "  --test               arayüz klasöründe index.html var mı, yolunu yazar\n"
       "  --arayuz-test        sayfayı gizli pencerede açar, köprüyü ve disk kaydını dener\n"
       "  --ag-test            hesap hizmetine tek istek gönderir, sonucunu yazar\n"
       "  --guncelleme-dene ADRES ÖZET\n"
       "                       pencere açmadan güncellemeyi indirir, doğrular ve kurulum\n"
       "                       betiğine devreder (--acma: sonra programı yeniden açmaz)\n"
       "  -h, --help           bu yardımı yazar\n"
       "  --version            sürümü yazar\n\n"
       "Çıkış durumu: 0 başarı, 1 başarısızlık, 2 bilinmeyen seçenek ya da eksik argüman.\n"
       "Ortam: TAVRO_VERI (veri dizini), KELMOR_TAVRO_GELEN (gelen kutusu). Ayrıntı: man kelmor-tavro\n";
}

}  // namespace

int main(int argc, char** argv) {
  bellek_ayari();
  std::setlocale(LC_ALL, "C.UTF-8");
  // Kullanım hatası, yardım ve sürüm: pencere açılmaz, günlüğe dokunulmaz
  const KomutSatiri k = komut_satiri(argc, argv);
  if (!k.hata.empty()) {
    std::cerr << "kelmor-tavro: " << k.hata << "\n";
    kullanim(std::cerr);
    return 2;
  }
  if (k.var("--help") || k.var("-h")) {
    kullanim(std::cout);
    return 0;
  }
  if (k.var("--version")) {
    std::cout << ortak::UYGULAMA_ADI << " " << ortak::SURUM << "\n";
    return 0;
  }
  // Veri dizininde oluşan her şey (günlük, web görünümünün ve onun süreçlerinin dosyaları) umask ne
  // olursa olsun yalnız sahibine açık; iş parçacıklarından önce
  ortak::sahibine_ozel_olustur();
  // LAN bağlantıları programın kendi dosyalarını tüketmesin
  ortak::tanimlayici_sinirini_yukselt();
  auto var = [&](std::string_view b) { return k.var(b); };
  const bool guncelleme = var("--guncelleme-dene");
  const bool pencereli = !guncelleme && !var("--ag-test") && !var("--test") && !var("--arayuz-test");
  // "--pencere TÜR": pencerenin arka ucu (boş: platformunki)
  const auto pencere_secenegi = k.secenekler.find("--pencere");
  const std::string pencere_turu = pencere_secenegi != k.secenekler.end() ? pencere_secenegi->second[0] : "";

  // Veri dizini bir anda tek programındır. Tutan başka bir programsa bu süreç veri dizinine,
  // günlük dosyası dahil, yazmaz.
  bool sahip = false;
  try {
    sahip = depo::dizini_ayir();
    if (sahip) ortak::cokme_izi_kur(depo::gunluk_kur().parent_path());
  } catch (...) {
    return baslatma_hatasi(std::current_exception(), "Veri klasörü hazırlanamadı", pencereli);
  }

  // dosya yöneticisinden açılan paketler gelen kutusuna; sonra açık pencereye devir ya da açılış
  if (pencereli) acilan_paketleri_al(k.dosyalar);

  if (guncelleme) {
    if (!sahip) return zaten_acik("GUNCELLEME HATA: ");
    const auto& d = k.secenekler.find("--guncelleme-dene")->second;
    return guncelleme_denemesi(d[0], d[1], !var("--acma"));
  }
  if (var("--ag-test")) return ag_testi();
  if (var("--test")) return arayuz_klasor_testi();
  if (var("--arayuz-test")) {
    if (!sahip) return zaten_acik("HATA ");
    auto arac = pencere::arac_takimi_yukle(pencere_turu);
    return _arayuz_testi(*arac);
  }
  if (!sahip) {
    if (int kod = ikinci_baslatma(); kod >= 0) return kod;
  }

  log().info("{} {} başlatıldı", ortak::UYGULAMA_ADI, ortak::SURUM);
  // macOS: yarım kalmış bir güncelleme takası tamamlanır ya da geri alınır
  if (guncelle::platform_adi() == "mac")
    if (auto b = guncelle::mac_paket_yolu(ortak::calistirilabilir_yolu()))
      if (auto ne = guncelle::mac_takas_onar(*b)) {
        log().warn("{}", *ne);
        Api::_son_kurulum(*ne);  // sayfa güncelleme kartında gösterir
      }
  try {
    auto arac = pencere::arac_takimi_yukle(pencere_turu);
    // Köprü nesnesi süreç sonuna dek yaşar: arka plan iş parçacıkları ona dokunabilir
    auto* api = new Api();
    pencere::PencereAyarlari a;
    a.baslik = std::string(ortak::UYGULAMA_ADI);
    a.adres = ortak::yol_metni(arayuz_dizini() / "index.html");
    a.genislik = 1600;
    a.yukseklik = 1000;
    a.en_az_genislik = 1100;
    a.en_az_yukseklik = 700;
    a.buyutulmus = true;
    a.arka_plan = "#0A1228";
    api->pencere = arac->pencere_olustur(a, api->kopru());
    api->pencere->kapanirken([api] { return api->_kapaniyor(); });
    // Sistemden gelen sonlandırma isteği de aynı kayıt ve kapanış yolundan geçer
    sonlandirma_isteginde([api] { api->_kapaniyor(); });
    // Aynı veri dizininde ikinci başlatma bu pencereyi öne getirir
    if (!devir_dinle(depo::veri_dizini(), [api] {
          log().info("Program yeniden başlatıldı; açık pencere öne getirildi");
          api->pencere->one_getir();
        }))
      log().warn("İkinci başlatmaların devir soketi açılamadı");
    // Okunamayan veri dosyası başlatmayı durdurmaz: sayfanın kendi yüklemesi nedeni gösterir
    json::object girdiler;
    try {
      girdiler = depo::yukle();
    } catch (...) {
      ortak::hata_kaydet(log(), "Veri yüklenemedi; LAN sunucusu kendiliğinden başlatılmadı");
    }
    if (auto* l = girdiler.if_contains("tavro_lan"); l && l->is_string() && l->get_string() == "1")
      std::thread([api] { api->lan_baslat(false); }).detach();
    arac->baslat(var("--debug"));
    if (auto l = api->lan()) l->durdur();
    return 0;
  } catch (...) {
    return baslatma_hatasi(std::current_exception(), "Program başlatılamadı", true);
  }
}

}  // namespace uygulama
