// Başvuru sayfası gerçek pencerede (Xvfb altında WebKitGTK): bilmediği durum üyelerini korur,
// kapanış kaydı bekleyen her şeyi diske yazmadan bitmez.
#include <gtest/gtest.h>

#include "../../lan/test/lan_yardimci.hpp"
#include "depo/depo.hpp"
#include "kayit_acici.hpp"
#include "sahte_hesap.hpp"
#include "uygulama/acici.hpp"
#include "lan/lan.hpp"
#include "ortak/json.hpp"
#include "pencere/pencere.hpp"
#include "surec.hpp"
#include "uygulama/api.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const fs::path SAYFA = fs::path(TAVRO_KAYNAK_DIZINI) / "dist-masaustu";

class SayfaKayit : public ::testing::Test {
 protected:
  static inline test::Xvfb* x = nullptr;
  static void SetUpTestSuite() {
    x = new test::Xvfb();
    ::setenv("DISPLAY", x->ekran().c_str(), 1);
  }
  // Xvfb kapanmazsa çıktı borusunu tutar, ctest bekler durur
  static void TearDownTestSuite() {
    delete x;
    x = nullptr;
  }
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  fs::path ana() const { return kok / "veri" / "tavro_veri.json"; }

  // Sayfa gerçek pencerede açılır; f işçi iş parçacığında sayfayı sürer, sonunda pencere
  // normal kapanış yolundan kapanır (sayfanın kaydı, 0.3 sn, yok etme).
  void pencerede(const std::function<void(uygulama::Api&)>& f, std::shared_ptr<uygulama::Acici> acici = nullptr) {
    auto arac = pencere::arac_takimi_yukle();
    uygulama::Api api;
    if (acici) api.acici = acici;
    pencere::PencereAyarlari a;
    a.adres = (SAYFA / "index.html").string();
    a.genislik = 1200;
    a.yukseklik = 800;
    api.pencere = arac->pencere_olustur(a, api.kopru());
    arac->baslat(false, [&] {
      try {
        ASSERT_TRUE(api.pencere->yuklenmeyi_bekle(60));
        ASSERT_TRUE(bekle(api, "window.__tavroEkran === 'uygulama'"));
        f(api);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      api._kaydet_ve_kapat();
    });
  }
  static bool bekle(uygulama::Api& api, const std::string& kosul) {
    for (int i = 0; i < 600; ++i) {
      if (ortak::dogru_mu(api.pencere->degerlendir(kosul))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  static void is_ekle(uygulama::Api& api, const std::string& ad) {
    std::string m;
    ortak::json_dize_ekle(m, ad);
    api.pencere->degerlendir("(function () { document.getElementById('is-adi').value = " + m +
                             "; document.getElementById('is-formu').requestSubmit(); return true; })()");
  }
  json::object durum() {
    return ortak::json_coz(std::string(depo::yukle().at("tavro_state").as_string())).as_object();
  }
  static std::vector<std::string> is_adlari(const json::object& d) {
    std::vector<std::string> v;
    for (auto& i : d.at("isler").as_array()) v.emplace_back(i.at("ad").as_string());
    return v;
  }
};

// Cihazlardan gelen ve sayfanın bilmediği üyeler bir düzenleme ve kayıttan sonra yerinde kalır
TEST_F(SayfaKayit, BilinmeyenUyelerKorunur) {
  json::object d{{"isler", json::array{json::object{{"ad", "Flanş"}, {"adet", 2}, {"bitti", false}}}},
                 {"events", json::array{}},
                 {"inspections", json::array{json::object{{"is", "Flanş"}, {"kayit", json::object{{"sonuc", "ret"}}}}}},
                 {"downtimeLog", json::array{json::object{{"neden", "arıza"}, {"dk", 40}}}},
                 {"ayarlar", json::object{{"vardiya", 3}}}};
  depo::yaz({{"tavro_state", ortak::json_metni(d)}});
  pencerede([&](uygulama::Api& api) {
    is_ekle(api, "Şaft");
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent === 'Kaydedildi'"));
  });
  auto s = durum();
  EXPECT_EQ(is_adlari(s), (std::vector<std::string>{"Flanş", "Şaft"}));
  for (const char* k : {"inspections", "downtimeLog", "ayarlar"}) EXPECT_EQ(s.at(k), d.at(k)) << k;
}

// Otomatik kayıt başarısız olur; disk düzelince kapanış kaydı işi yazar
TEST_F(SayfaKayit, BasarisizKayitBekleyenKalir) {
  depo::yaz({{"tavro_state", R"({"isler": [], "events": []})"}});
  pencerede([&](uygulama::Api& api) {
    // veri dosyasının yerinde bir klasör: yazım başarısız
    fs::rename(ana(), kok / "ana.yedek");
    fs::create_directories(ana() / "engel");
    is_ekle(api, "Kaynak dikişi");
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent.startsWith('Kaydedilemedi')"));
    fs::remove_all(ana());
    fs::rename(kok / "ana.yedek", ana());
  });
  EXPECT_EQ(is_adlari(durum()), std::vector<std::string>{"Kaynak dikişi"});
}

// 32 MB'lık durumun otomatik kaydı sürerken kapanış: son düzenleme pencere kapanmadan diskte
TEST_F(SayfaKayit, KayitSurerkenKapanisBekler) {
  std::string buyuk = ortak::json_metni(json::object{{"isler", json::array{}}, {"events", json::array{}}, {"arsiv", std::string(32 << 20, 'a')}});
  depo::yaz({{"tavro_state", buyuk}});
  pencerede([&](uygulama::Api& api) {
    is_ekle(api, "Son düzenleme");
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent === 'Kaydediliyor…'"));
  });
  // pencere kapandı: süreç burada bitse de iş diskte olmalı
  std::string dosya = test::dosya_oku(ana());
  EXPECT_NE(dosya.find("Son düzenleme"), std::string::npos);
  EXPECT_EQ(is_adlari(durum()), std::vector<std::string>{"Son düzenleme"});
}

// Sunucu sayfa açıldıktan sonra (örneğin kendiliğinden açılış gecikince) açılsa da cihazların
// işlemleri Atölye ağı ekranı açılmadan alınır, uygulanır ve kaydedilir
TEST_F(SayfaKayit, KuyrukSunucuSonradanAcilsaDaAlinir) {
  json::array kul = {json::object{{"id", "u1"}, {"name", "Ayşe"}, {"role", "operator"}, {"pinHash", lan::pin_ozeti("1")}}};
  depo::yaz({{"tavro_state", R"({"isler": [{"ad": "Flanş", "adet": 5, "bitti": false}], "events": []})"}, {"tavro_users", ortak::json_metni(kul)}});
  pencerede([&](uygulama::Api& api) {
    ASSERT_EQ(api.lan_baslat(false).at("ok"), true);
    auto port = static_cast<unsigned short>(*api.lan()->port());
    auto g = test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})");
    std::string jeton(json::parse(g.govde).at("token").as_string());
    // iş kimliğini sayfa yüklerken verdi (kimliksiz eski durum)
    for (const char* adim : {R"(["pr1", "produce", 2], "kimlik": "uretim-0001")", R"(["pr1", "scrap", 1], "kimlik": "fire-0001")"})
      ASSERT_EQ(test::istek(port, "POST", "/api/islem", std::string(R"({"ad": "action", "args": )") + adim + "}", {"Authorization: Bearer " + jeton}).kod, 200);
    bool uygulandi = false;
    for (int i = 0; i < 200 && !uygulandi; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto is = durum().at("isler").as_array()[0].as_object();
      uygulandi = is.contains("fire") && is.at("uretilen") == 2;
    }
    EXPECT_TRUE(uygulandi) << ortak::json_metni(durum());
    api.lan()->durdur();
  });
}

// Kullanıcının gidiş-dönüşleri: gelen paketin parçalarından çizim açma ve iş olarak alma;
// hesaba giriş, şifreli bulut yedeği, değişiklikten sonra buluttan geri yükleme; hataların görünmesi
TEST_F(SayfaKayit, GelenPaketVeBulutGeriYukleme) {
  test::TestCA ca;
  test::SahteHesap hizmet{ca};
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", hizmet.adres()};
  test::Ortam kok_ca{"TAVRO_HESAP_CA", ca.ca().string()};
  test::Ortam gelen{"KELMOR_TAVRO_GELEN", (kok / "gelen").string()};
  test::dosya_yaz(kok / "cizimler" / "gövde.pdf", "%PDF-1.4");
  json::object paket{{"proje", json::object{{"kod", "P-7"}, {"ad", "Redüktör"}}},
                     {"parcalar", json::array{json::object{{"ad", "Gövde"}, {"adet", 2}, {"cizim", (kok / "cizimler" / "gövde.pdf").string()}}}}};
  test::dosya_yaz(kok / "gelen" / "p7.tavro", ortak::json_metni(paket));
  depo::yaz({{"tavro_state", R"({"isler": [], "events": []})"}});
  auto acici = std::make_shared<test::KayitAcici>();
  auto tikla = [](uygulama::Api& api, const std::string& secici) {
    std::string m;
    ortak::json_dize_ekle(m, secici);
    ASSERT_TRUE(ortak::dogru_mu(api.pencere->degerlendir("(function () { var b = document.querySelector(" + m + "); if (!b) return false; b.click(); return true; })()"))) << secici;
  };
  auto metin_var = [&](uygulama::Api& api, const std::string& id, const std::string& parca) {
    std::string a, b;
    ortak::json_dize_ekle(a, id);
    ortak::json_dize_ekle(b, parca);
    return bekle(api, "document.getElementById(" + a + ").textContent.includes(" + b + ")");
  };
  pencerede([&](uygulama::Api& api) {
    api.pencere->degerlendir("(window.confirm = function () { return true; }, true)");
    // gelen paket: parçanın çizimi açılır, parçalar iş olur, paket arşive gider
    tikla(api, "nav button[data-ekran=gelen]");
    ASSERT_TRUE(bekle(api, "!!document.querySelector('#gelen-listesi button')"));
    tikla(api, "#gelen-listesi button");
    ASSERT_TRUE(bekle(api, "!!document.querySelector('#gelen-parcalar button.cizim-ac')"));
    tikla(api, "#gelen-parcalar button.cizim-ac");
    ASSERT_TRUE(metin_var(api, "gelen-sonuc", "Çizim açıldı"));
    tikla(api, "#gelen-aktar");
    ASSERT_TRUE(metin_var(api, "gelen-sonuc", "paket arşivlendi")) << api.pencere->degerlendir("document.getElementById('gelen-sonuc').textContent");
    // bulut: giriş, yedek
    tikla(api, "nav button[data-ekran=bulut]");
    ASSERT_TRUE(bekle(api, "!document.getElementById('hesap-giris').hidden"));
    api.pencere->degerlendir(std::string("(function () { document.getElementById('hesap-eposta').value = '") + test::SahteHesap::EPOSTA +
                             "'; document.getElementById('hesap-parola').value = '" + test::SahteHesap::PAROLA +
                             "'; document.getElementById('hesap-formu').requestSubmit(); return true; })()");
    ASSERT_TRUE(metin_var(api, "hesap-kim", "usta@atolye.com.tr"));
    api.pencere->degerlendir("document.getElementById('bulut-parola').value = 'yedek parolası'");
    tikla(api, "#bulut-yedekle");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "Yedeklendi"));
    // değişiklikten sonra buluttan geri yükleme
    is_ekle(api, "Sonradan");
    ASSERT_TRUE(bekle(api, "document.getElementById('durum').textContent === 'Kaydedildi'"));
    ASSERT_TRUE(bekle(api, "!!document.querySelector('#bulut-listesi button')"));
    tikla(api, "#bulut-listesi button");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "Bulut yedeği geri yüklendi."));
    // yanlış parola söylenir
    api.pencere->degerlendir("document.getElementById('bulut-parola').value = 'yanlış'");
    tikla(api, "#bulut-listesi button");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "Parola yanlış"));
    // hizmet hatası gösterilir
    hizmet.ham_araya_gir([](const test::SahteHesap::Istek& i) -> std::optional<std::pair<int, std::string>> {
      if (i.yol == "/api/yedek/liste") return std::make_pair(500, std::string(R"({"ok": false, "hata": "Bakımdayız"})"));
      return std::nullopt;
    });
    tikla(api, "#bulut-liste");
    ASSERT_TRUE(metin_var(api, "bulut-sonuc", "listelenemedi: Bakımdayız"));
  }, acici);
  ASSERT_EQ(acici->acilanlar.size(), 1u);
  EXPECT_EQ(acici->acilanlar[0], "dosya " + uygulama::dosya_adresi((kok / "cizimler" / "gövde.pdf").string()));
  EXPECT_TRUE(fs::exists(kok / "gelen" / "aktarilan" / "p7.tavro"));
  EXPECT_EQ(is_adlari(durum()), std::vector<std::string>{"P-7 · Gövde"});
}

}  // namespace
