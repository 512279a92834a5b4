// Yük altında LAN sunucusu: süresi dolan binlerce zamanlayıcı, okumayan istemciler,
// adres başına ve toplam bağlantı sınırları.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "lan/lan.hpp"
#include "lan_yardimci.hpp"
#include "ortak/json.hpp"
#include "yardimci.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using tcp = asio::ip::tcp;

// Yanıtı okuyup soketi bir süre daha açık tutan (ya da hiç okumayan) istemci
struct Istemci : std::enable_shared_from_this<Istemci> {
  Istemci(asio::io_context& io, std::string kaynak, std::string istek, std::chrono::milliseconds tut, bool oku, int& tamam)
      : s(io), zaman(io), kaynak(std::move(kaynak)), istek(std::move(istek)), tut(tut), oku(oku), tamam(tamam) {}
  tcp::socket s;
  asio::steady_timer zaman;
  std::string kaynak, istek, yanit;
  std::chrono::milliseconds tut;
  bool oku;
  int& tamam;
  std::array<char, 4096> b;

  void basla(unsigned short port) {
    s.open(tcp::v4());
    s.bind({asio::ip::make_address(kaynak), 0});
    if (!oku) s.set_option(asio::socket_base::receive_buffer_size(4096));
    s.async_connect({asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return;
      asio::async_write(self->s, asio::buffer(self->istek), [self](boost::system::error_code ec, std::size_t) {
        if (ec) return;
        if (self->oku) return self->okumaya_devam();
        self->bekle_ve_kapat();
      });
    });
  }
  void okumaya_devam() {
    s.async_read_some(asio::buffer(b), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
      self->yanit.append(self->b.data(), n);
      if (!ec) return self->okumaya_devam();
      if (self->yanit.starts_with("HTTP/1.0 200 OK")) ++self->tamam;
      self->bekle_ve_kapat();
    });
  }
  // sunucunun bekleme süresini aşacak kadar açık tut, sonra kapat
  void bekle_ve_kapat() {
    zaman.expires_after(tut);
    zaman.async_wait([self = shared_from_this()](boost::system::error_code) {
      boost::system::error_code e;
      self->s.close(e);
    });
  }
};

std::string kaynak(int i) { return "127.0.0." + std::to_string(2 + i % 50); }

// Telefonların yanıttan sonra soketi bir an açık tutması: sunucunun boşaltma ve yazma süreleri
// binlerce kez dolar; süreç çökmez, her yanıt gelir ve sunucu sonra da hizmet verir.
TEST(Yuk, SuresiDolanBaglantilarCokertmez) {
  TAVRO_WINDOWS_ATLA("Wine'ın soket katmanı 500 eşzamanlı bağlantıyı 127.0.0.x kaynaklarından karşılamıyor (yük ölçütü değil)");
  // istemci ve sunucu uçları bu süreçte (1100'e yakın soket): oturum açan kullanıcının 1024'lük
  // yumuşak sınırı program gibi yükseltilir
  ortak::tanimlayici_sinirini_yukselt();
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  test::dosya_yaz(k / "buyuk.bin", std::string(300 * 1024, 'x'));
  json::array u = {json::object{{"id", "u1"}, {"name", "A"}, {"role", "admin"}, {"pinHash", lan::pin_ozeti("1")}}};
  lan::LanSunucu s(k.yol, std::nullopt, ortak::json_metni(u));
  s.sinirlar.bosaltma_suresi = std::chrono::milliseconds(15);
  s.sinirlar.istek_suresi = std::chrono::milliseconds(1000);  // yüklü makinede de her okuyana yeter
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  constexpr int TUR = 4, ISTEMCI = 500, OKUMAYAN = 10;
  for (int tur = 0; tur < TUR; ++tur) {
    asio::io_context io;
    int tamam = 0, okumayan_tamam = 0;
    for (int i = 0; i < ISTEMCI; ++i)
      std::make_shared<Istemci>(io, kaynak(i), "GET /api/kullanicilar HTTP/1.0\r\n\r\n", std::chrono::milliseconds(40), true, tamam)
          ->basla(port);
    for (int i = 0; i < OKUMAYAN; ++i)
      std::make_shared<Istemci>(io, kaynak(i), "GET /buyuk.bin HTTP/1.0\r\n\r\n", std::chrono::milliseconds(1600), false,
                                okumayan_tamam)
          ->basla(port);
    io.run();
    EXPECT_EQ(tamam, ISTEMCI) << "tur " << tur;
  }
  EXPECT_EQ(test::istek(port, "GET", "/api/kullanicilar").kod, 200);
  EXPECT_EQ(test::istek(port, "POST", "/api/giris", R"({"id": "u1", "pin": "1"})").kod, 200);
  s.durdur();
}

// Yuvalar azalınca yeni bağlantıya yer açılır: önce o adresin kendi boşta bağlantısı, toplam doluysa
// en çok bağlantısı olan adresin en az göndermiş olanı kapanır. Açılacak yer yoksa 503 ve Retry-After.
TEST(Yuk, AdresBasinaVeToplamSinir) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  {
    std::ofstream f(k / "buyuk.bin", std::ios::binary);  // 64 MB seyrek: okumayanın yazması bitmez
    f.seekp((64 << 20) - 1);
    f.put('x');
  }
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 8;
  s.sinirlar.adres_basina = 4;
  // boştaki ve okumayan bağlantıları yalnız yer açma kapatsın: baş ve istek süreleri yüklü makinede
  // de dolmaz (5 s'lik baş süresi boştakileri kendisi kapatıyordu)
  s.sinirlar.bas_suresi = std::chrono::minutes(10);
  s.sinirlar.istek_suresi = std::chrono::minutes(10);
  s.sinirlar.genc_suresi = std::chrono::milliseconds(0);  // yeni açılmışların korunması aşağıda ayrıca
  // okumayanlar yuvaları tutabilsin: adresin bütün bağlantıları yazabilir, en az hız kuralı yok (ayrıca sınanır)
  s.sinirlar.adres_yazan = 4;
  s.sinirlar.en_az_hiz = 0;
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  auto hizmet = [&](const std::string& kaynak) {
    try {
      return test::istek(port, "GET", "/api/kullanicilar", "", {}, kaynak).kod;
    } catch (const std::exception&) {
      return 0;  // sunucu bağlantıyı yanıtsız kapattı
    }
  };
  // olaylar beklenir: kapanan soketler, yanıtlar (yüklü makinede de süre penceresi yok)
  test::BostaSoketler bosta;
  bosta.ac(port, "127.0.0.2", 6);
  EXPECT_EQ(bosta.kapanana_dek(2), 2);  // dördü tutulur, en eskiler kapanır
  // ikinci adresin beşincisi o adresin sınırını aşar, kendi en eskisi kapanır: o an beşi de kayıttadır
  // (dinleyiciler ayrı iş parçacıklarında kabul eder, sıra belli değil) ve toplam doludur
  bosta.ac(port, "127.0.0.3", 5);
  EXPECT_EQ(bosta.kapanana_dek(3), 3);
  EXPECT_EQ(hizmet("127.0.0.4"), 200);  // toplam dolu: boşta bir bağlantı yer açar
  EXPECT_EQ(bosta.kapanana_dek(4), 4);
  EXPECT_EQ(hizmet("127.0.0.2"), 200);
  bosta.liste.clear();
  s.durdur();

  // bütün yuvalar yanıt yazarken (okumayan istemciler) yer açılamaz: 503 (boş bir sunucuda). Durdurma
  // yanıtı okunmayan bağlantıları da kapatır (Wine'da bekleyen gönderim tamamlanmıyor, durdurma takılıyordu)
  port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  asio::io_context io;
  std::vector<tcp::socket> okumayan;
  auto okumayanlar = [&] {
    for (int i = 0; i < 8; ++i) {
      okumayan.emplace_back(io);
      auto& so = okumayan.back();
      so.open(tcp::v4());
      so.set_option(asio::socket_base::receive_buffer_size(4096));
      so.bind({asio::ip::make_address("127.0.0." + std::to_string(10 + i % 2)), 0});
      so.connect({asio::ip::make_address("127.0.0.1"), port});
      asio::write(so, asio::buffer(std::string("GET /buyuk.bin HTTP/1.0\r\n\r\n")));
    }
    // sunucu hepsine yazmaya başladı
    for (auto& so : okumayan) so.wait(tcp::socket::wait_read);
  };
  okumayanlar();
  auto y = test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.20"));
  EXPECT_EQ(y.kod, 503);
  EXPECT_EQ(y.baslik("Retry-After"), "1");
  EXPECT_EQ(y.govde, R"({"ok": false, "hata": "dolu"})");
  EXPECT_EQ(test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.10")).kod, 503);  // adres sınırı da
  okumayan.clear();
  // yuvalar sunucunun gönderimi hata verince boşalır: istemcinin göreceği olay yanıtın kendisi
  EXPECT_TRUE(test::olana_dek([&] { return hizmet("127.0.0.20") == 200; }, std::chrono::seconds(300)));

  // okumayanlar yanıtın ortasındayken durdurma döner ve hepsini kapatır (gönderim yarıda)
  okumayanlar();
  s.durdur();
  for (auto& so : okumayan) {
    boost::system::error_code ec;
    std::size_t gelen = 0;
    std::array<char, 65536> tampon;
    while (!ec) gelen += so.read_some(asio::buffer(tampon), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    EXPECT_LT(gelen, 64u << 20);
  }
}

std::atomic<long> saat_ileri_ms{0};
std::chrono::steady_clock::time_point kayan_saat() { return std::chrono::steady_clock::now() + std::chrono::milliseconds(saat_ileri_ms.load()); }

// Yer açmak için kovulan yeni açılmış bağlantı (isteği yolda olabilir) hemen kapatılmaz: isteği
// gelince yanıtlanır; genç süresi geçmiş boştaki bağlantı ise hemen kapanır.
TEST(Yuk, YeniAcilanBaglantiKovulmaz) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 4;
  s.sinirlar.adres_basina = 4;
  s.sinirlar.saat = kayan_saat;
  // ertelenen bağlantı sınamanın süresince baş süresinden kapanmasın: kapanan, kovulduğu için kapanır
  s.sinirlar.bas_suresi = std::chrono::minutes(1);
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  auto kod = [&](const std::string& kaynak) {
    try {
      return test::istek(port, "GET", "/api/kullanicilar", "", {}, kaynak).kod;
    } catch (const std::exception&) {
      return 0;
    }
  };
  test::BostaSoketler a;
  a.ac(port, "127.0.0.2", 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kod("127.0.0.3"), 200);
  EXPECT_EQ(a.kapatilan(), 0);
  // kovulanlar da isteklerini gönderince yanıt alır
  for (auto& so : a.liste) {
    so.non_blocking(false);
    boost::asio::write(so, boost::asio::buffer(std::string("GET /api/kullanicilar HTTP/1.0\r\n\r\n")));
    std::string m;
    char b[4096];
    boost::system::error_code ec;
    while (!ec) m.append(b, so.read_some(boost::asio::buffer(b), ec));
    EXPECT_TRUE(m.starts_with("HTTP/1.0 200 OK\r\n")) << m;
  }
  // genç süresi geçince boştaki bağlantı yer açmak için hemen kapanır. Saat, bağlantılar kabul
  // edildikten sonra ilerler; yüklü makinede kabul ile kaydı arasında saat ilerlemişse kovulan gençtir
  // (ertelenir): yerine bir bağlantı daha açılır ve saat bir daha ilerler
  test::BostaSoketler b;
  b.ac(port, "127.0.0.4", 4);
  bool kapandi = false;
  for (int tur = 0; tur < 4 && !kapandi; ++tur) {
    if (tur > 0) b.ac(port, "127.0.0.4", 1);
    ASSERT_TRUE(test::olana_dek([&] { return test::kabul_kuyrugu_bos(port); }));
    saat_ileri_ms += 1500;
    kapandi = test::olana_dek([&] { return kod("127.0.0.3") == 200 && b.kapatilan() >= 1; }, std::chrono::seconds(2));
  }
  EXPECT_TRUE(kapandi);
  saat_ileri_ms = 0;
}

// Okumayan istemciler bütün yuvaları yanıt yazarken tutar: yazma sınırı dolmadan yeni gelene 503,
// dolunca en çok bağlantısı olan adresin en eski yazanı kapanır ve yeni gelen yanıt alır.
TEST(Yuk, OkumayanlarYuvalariTutamaz) {
  TAVRO_WINDOWS_ATLA("Wine: sıfırlanan bağlantıdaki bekleyen gönderim tamamlanmıyor");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  {
    std::ofstream f(k / "buyuk.bin", std::ios::binary);  // 64 MB seyrek: okumayanın yazması bitmez
    f.seekp((64 << 20) - 1);
    f.put('x');
  }
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 8;
  s.sinirlar.adres_basina = 6;
  s.sinirlar.adres_yazan = 6;
  s.sinirlar.en_az_hiz = 0;  // yalnız kovma (en az hız ayrıca sınanır)
  s.sinirlar.saat = kayan_saat;
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  asio::io_context io;
  std::vector<tcp::socket> okumayan;
  for (int i = 0; i < 8; ++i) {
    okumayan.emplace_back(io);
    auto& so = okumayan.back();
    so.open(tcp::v4());
    so.set_option(asio::socket_base::receive_buffer_size(4096));
    so.bind({asio::ip::make_address(i < 6 ? "127.0.0.10" : "127.0.0.11"), 0});
    so.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(so, asio::buffer(std::string("GET /buyuk.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  }
  EXPECT_TRUE(test::olana_dek([&] {
    return std::all_of(okumayan.begin(), okumayan.end(), [](tcp::socket& so) { return so.available() > 0; });
  }));
  auto kod = [&] { return test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.20")).kod; };
  EXPECT_EQ(kod(), 503);
  saat_ileri_ms += 2500;
  EXPECT_EQ(kod(), 200);
  // kapanan, altı bağlantılı adresin (en eskisi: kabul sırası iş parçacıklarına göre değişebilir)
  auto kapandi = [](tcp::socket& so) {
    so.non_blocking(true);
    std::array<char, 65536> b;
    boost::system::error_code ec;
    while (!ec) so.read_some(asio::buffer(b), ec);
    return ec != asio::error::would_block;
  };
  EXPECT_TRUE(test::olana_dek([&] {
    bool biri = false;
    for (std::size_t i = 0; i < 6; ++i) biri = kapandi(okumayan[i]) || biri;
    return biri;
  }));
  for (std::size_t i = 6; i < 8; ++i) EXPECT_FALSE(kapandi(okumayan[i])) << i;
  saat_ileri_ms = 0;
}

// 64 MB seyrek dosya: okumayanın yazması bitmez
void buyuk_dosya(const std::filesystem::path& p) {
  std::ofstream f(p, std::ios::binary);
  f.seekp((64 << 20) - 1);
  f.put('x');
}
// Büyük dosyayı isteyen, yanıtı kendi istediği kadar okuyan istemci (alma tamponu küçük: okumadığını
// çekirdek de tutmaz)
tcp::socket buyuk_isteyen(asio::io_context& io, const std::string& kaynak, unsigned short port) {
  tcp::socket so(io);
  so.open(tcp::v4());
  so.set_option(asio::socket_base::receive_buffer_size(4096));
  so.bind({asio::ip::make_address(kaynak), 0});
  so.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(so, asio::buffer(std::string("GET /buyuk.bin HTTP/1.0\r\n\r\n")));
  so.wait(tcp::socket::wait_read);
  return so;
}
// n bayt okur; bağlantı kapanırsa okuyabildiği
std::size_t oku(tcp::socket& so, std::size_t n) {
  so.non_blocking(false);
  std::vector<char> b(n);
  boost::system::error_code ec;
  return asio::read(so, asio::buffer(b), ec);
}
// Sunucu kapattı mı: kalanı okunur, sonunda dosyanın sonu gelir
bool sonuna_dek_kapandi(tcp::socket& so) {
  so.non_blocking(false);
  std::array<char, 65536> b;
  boost::system::error_code ec;
  std::size_t n = 0;
  while (!ec && n < (8u << 20)) n += so.read_some(asio::buffer(b), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

// En az gönderim hızı: hız penceresi (5 s) geçince yanıtını hiç okumayan da, tabandan (8 KiB/s) yavaş
// okuyan da kapanır, yerleri boşalır; pencerede tabanın üstünde okuyan hizmet almayı sürdürür.
// Yazma sınırı uzun: yeri yalnız hız kuralı açar.
TEST(Yuk, EnAzHizdanYavasOkuyanKapanir) {
  TAVRO_WINDOWS_ATLA("Wine: sıfırlanan bağlantıdaki bekleyen gönderim tamamlanmıyor");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  buyuk_dosya(k / "buyuk.bin");
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 3;
  s.sinirlar.adres_basina = 3;
  s.sinirlar.adres_yazan = 3;
  s.sinirlar.yazma_siniri = std::chrono::minutes(10);
  s.sinirlar.istek_suresi = std::chrono::minutes(10);
  s.sinirlar.saat = kayan_saat;
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  asio::io_context io;
  struct Durum {
    std::size_t okunan;
    bool kapanir;
  };
  const Durum durumlar[] = {{0, true}, {16 * 1024, true}, {1 << 20, false}};
  std::vector<tcp::socket> v;
  for (const auto& d : durumlar) {
    v.push_back(buyuk_isteyen(io, "127.0.0.30", port));
    EXPECT_EQ(oku(v.back(), d.okunan), d.okunan);
  }
  auto kod = [&] { return test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.31")).kod; };
  EXPECT_EQ(kod(), 503);  // yuvalar yazanlarda, hız penceresi dolmadı
  // 20 s'de tabanın 160 KiB'ı: istemcinin çekirdeği okunmadan da bir alma penceresi kadarını onaylar
  saat_ileri_ms += 20000;
  EXPECT_TRUE(test::olana_dek([&] { return kod() == 200; }));
  // önce kalan okur (saat gerçek zamanla da ilerler: okumadan bir pencere geçmesin), sonra kapananlar
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!durumlar[i].kapanir) EXPECT_EQ(oku(v[i], 1 << 20), 1u << 20) << i;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (durumlar[i].kapanir) EXPECT_TRUE(sonuna_dek_kapandi(v[i])) << i;
  saat_ileri_ms = 0;
}

// Adres başına büyük yanıt yazan bağlantı sınırı: sınırdaki adresin büyük isteği 503 "dolu" alır
// (küçük istekleri ve başka adresin büyük isteği yanıtlanır); yazanlardan biri yazma sınırını aşınca
// yerine yenisi yazar.
TEST(Yuk, AdresBasinaYazanSiniri) {
  TAVRO_WINDOWS_ATLA("Wine: sıfırlanan bağlantıdaki bekleyen gönderim tamamlanmıyor");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  buyuk_dosya(k / "buyuk.bin");
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 16;
  s.sinirlar.adres_basina = 8;
  s.sinirlar.adres_yazan = 3;
  s.sinirlar.en_az_hiz = 0;  // yalnız yazan sınırı
  s.sinirlar.saat = kayan_saat;
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  asio::io_context io;
  std::vector<tcp::socket> v;
  for (int i = 0; i < 3; ++i) v.push_back(buyuk_isteyen(io, "127.0.0.40", port));
  auto y = test::ayristir(test::ham(port, "GET /buyuk.bin HTTP/1.0\r\n\r\n", "127.0.0.40"));
  EXPECT_EQ(y.kod, 503);
  EXPECT_EQ(y.baslik("Retry-After"), "1");
  EXPECT_EQ(y.govde, R"({"ok": false, "hata": "dolu"})");
  EXPECT_EQ(test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.40")).kod, 200);
  auto baska = buyuk_isteyen(io, "127.0.0.41", port);
  std::array<char, 15> satir;
  asio::read(baska, asio::buffer(satir));
  EXPECT_EQ(std::string(satir.data(), satir.size()), "HTTP/1.0 200 OK");
  // yazma sınırı (2 s) geçti: adresin en eski yazanı kapanır, yenisi yazar
  saat_ileri_ms += 2500;
  auto yeni = buyuk_isteyen(io, "127.0.0.40", port);
  asio::read(yeni, asio::buffer(satir));
  EXPECT_EQ(std::string(satir.data(), satir.size()), "HTTP/1.0 200 OK");
  int kapanan = 0;
  for (auto& so : v) kapanan += sonuna_dek_kapandi(so);
  EXPECT_EQ(kapanan, 1);
  saat_ileri_ms = 0;
}

// Yeni bağlantı seli iki adresten, yuvaların çok üstünde: başı gelmiş her istek yanıt alır (200 ya da
// 503); yer açmak için kovulan bağlantı isteği okunmamış olsa da yanıtlanır.
TEST(Yuk, SeldeBasiGelenIstekYanitsizKapanmaz) {
  TAVRO_WINDOWS_ATLA("Wine'ın soket katmanı binlerce eşzamanlı bağlantıyı 127.0.0.x kaynaklarından karşılamıyor");
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 16;
  s.sinirlar.adres_basina = 8;
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  struct Sel : std::enable_shared_from_this<Sel> {
    Sel(asio::io_context& io, std::map<std::string, int>& sonuc) : s(io), sonuc(sonuc) {}
    tcp::socket s;
    std::map<std::string, int>& sonuc;
    std::string istek = "GET /api/kullanicilar HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", yanit;
    std::array<char, 4096> b;
    void basla(const std::string& kaynak, unsigned short port) {
      s.open(tcp::v4());
      s.bind({asio::ip::make_address(kaynak), 0});
      s.async_connect({asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](boost::system::error_code ec) {
        if (ec) return void(++self->sonuc["bağlanamadı"]);
        asio::async_write(self->s, asio::buffer(self->istek), [self](boost::system::error_code ec, std::size_t) {
          if (ec) return void(++self->sonuc["yazılamadı"]);
          self->oku();
        });
      });
    }
    void oku() {
      s.async_read_some(asio::buffer(b), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
        self->yanit.append(self->b.data(), n);
        if (!ec) return self->oku();
        ++self->sonuc[self->yanit.size() >= 12 ? self->yanit.substr(9, 3) : "yanıtsız"];
      });
    }
  };
  std::map<std::string, int> sonuc;
  asio::io_context io;
  asio::steady_timer z(io);
  // 2 ms'de bir 100 bağlantı: 3000 bağlantı
  int acilan = 0;
  std::function<void()> dalga = [&] {
    for (int i = 0; i < 100; ++i, ++acilan) std::make_shared<Sel>(io, sonuc)->basla("127.0.7." + std::to_string(1 + acilan % 2), port);
    if (acilan >= 3000) return;
    z.expires_after(std::chrono::milliseconds(2));
    z.async_wait([&](boost::system::error_code) { dalga(); });
  };
  dalga();
  io.run();
  EXPECT_EQ(sonuc["yanıtsız"], 0);
  EXPECT_GT(sonuc["200"], 0);
  EXPECT_EQ(sonuc["200"] + sonuc["503"], 3000) << "200: " << sonuc["200"] << " 503: " << sonuc["503"] << " yanıtsız: " << sonuc["yanıtsız"]
                                               << " bağlanamadı: " << sonuc["bağlanamadı"];
}

// Yarım baş tutan adresler yuvaları doldurur: yeni gelen telefonun her isteği yanıt alır; baş
// süresini aşan bağlantı kapanır.
TEST(Yuk, YavasBaslarTelefonuEngellemez) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "index.html", "<head>");
  lan::LanSunucu s(k.yol);
  s.sinirlar.toplam = 32;
  s.sinirlar.genc_suresi = std::chrono::milliseconds(0);
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  test::BostaSoketler yavas;
  for (int a = 0; a < 8; ++a) {
    std::string kaynak = "127.0.2." + std::to_string(1 + a);
    yavas.ac(port, kaynak, 6);
  }
  for (auto& so : yavas.liste) boost::asio::write(so, boost::asio::buffer(std::string("GET /api/kullanicilar HTTP/1.1\r\nHos")));
  int ok = 0;
  for (int i = 0; i < 50; ++i) ok += test::istek(port, "GET", "/api/kullanicilar", "", {}, "127.0.3.1").kod == 200;
  EXPECT_EQ(ok, 50);
  s.durdur();

  // baş süresi: yarım baş kısa sürede kapanır
  lan::LanSunucu s2(k.yol);
  s2.sinirlar.bas_suresi = std::chrono::milliseconds(100);
  port = static_cast<unsigned short>(s2.baslat(0, "127.0.0.1"));
  test::BostaSoketler b;
  b.ac(port, "127.0.0.5", 3);
  for (auto& so : b.liste) boost::asio::write(so, boost::asio::buffer(std::string("GET / HTTP/1.1\r\n")));
  EXPECT_TRUE(test::olana_dek([&] { return b.kapatilan() == 3; }));
}

}  // namespace
