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
  s.sinirlar.genc_suresi = std::chrono::milliseconds(0);  // yeni açılmışların korunması aşağıda ayrıca
  auto port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  auto hizmet = [&](const std::string& kaynak) {
    try {
      return test::istek(port, "GET", "/api/kullanicilar", "", {}, kaynak).kod;
    } catch (const std::exception&) {
      return 0;  // sunucu bağlantıyı yanıtsız kapattı
    }
  };
  test::BostaSoketler a;
  a.ac(port, "127.0.0.2", 6);
  EXPECT_TRUE(test::olana_dek([&] { return a.kapatilan() == 2; }));  // dördü tutulur, en eskiler kapanır
  test::BostaSoketler b;
  b.ac(port, "127.0.0.3", 4);
  EXPECT_TRUE(test::olana_dek([&] { return b.kapatilan() == 0 && a.kapatilan() == 2; }));
  // toplam dolu: boşta bir bağlantı yer açar (b'nin sonuncusu henüz kabul edilmediyse ilk istek boş
  // yeri bulur: yeniden denenir)
  EXPECT_TRUE(test::olana_dek([&] { return hizmet("127.0.0.4") == 200 && a.kapatilan() + b.kapatilan() >= 3; }));
  EXPECT_EQ(hizmet("127.0.0.2"), 200);  // adresin kendi sınırı dolu: kendi boştakisi yer açar
  a.liste.clear();
  b.liste.clear();
  s.durdur();

  // Wine'da okumayan istemci bağlantıyı sıfırlayınca bekleyen örtüşmeli gönderim kimi zaman hiç
  // tamamlanmıyor; sunucu yıkılırken G/Ç bağlamı onu sonsuza dek bekliyor (40 koşuda 1-4 kez)
  TAVRO_WINDOWS_ATLA("Wine: sıfırlanan bağlantıdaki bekleyen gönderim tamamlanmıyor (ilk bölüm koştu)");
  // bütün yuvalar yanıt yazarken (okumayan istemciler) yer açılamaz: 503 (boş bir sunucuda)
  port = static_cast<unsigned short>(s.baslat(0, "127.0.0.1"));
  asio::io_context io;
  std::vector<tcp::socket> okumayan;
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
  EXPECT_TRUE(test::olana_dek([&] {
    return std::all_of(okumayan.begin(), okumayan.end(), [](tcp::socket& so) { return so.available() > 0; });
  }));
  auto y = test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.20"));
  EXPECT_EQ(y.kod, 503);
  EXPECT_EQ(y.baslik("Retry-After"), "1");
  EXPECT_EQ(y.govde, R"({"ok": false, "hata": "dolu"})");
  EXPECT_EQ(test::ayristir(test::ham(port, "GET /api/kullanicilar HTTP/1.0\r\n\r\n", "127.0.0.10")).kod, 503);  // adres sınırı da
  okumayan.clear();
  EXPECT_TRUE(test::olana_dek([&] { return hizmet("127.0.0.20") == 200; }));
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
  // genç süresi geçince boştaki bağlantı yer açmak için hemen kapanır
  test::BostaSoketler b;
  b.ac(port, "127.0.0.4", 4);
  saat_ileri_ms += 1500;
  EXPECT_TRUE(test::olana_dek([&] { return kod("127.0.0.3") == 200 && b.kapatilan() >= 1; }));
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
