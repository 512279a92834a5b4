// İndirme ve doğrulama, 127.0.0.1 üzerinde gerçek TLS ile (test CA'sı)
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <mutex>
#include <thread>

#include "guncelle/guncelle.hpp"
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/metin.hpp"
#include "ortak/ozet.hpp"
#include "sahte_indirme.hpp"
#include "yardimci.hpp"
#include "yerel.hpp"

namespace {

namespace fs = std::filesystem;
using test::SahteIndirme;

// Members are built in the order they are declared, and later ones use earlier ones: the server
// needs the CA, the address prefix needs the server's address, and ozet needs icerik. Moving a
// line up breaks this. Surdurme inherits the suite functions too, so its suite makes a CA of its
// own.
class Indir : public ::testing::Test {
 protected:
  static inline test::TestCA* ca = nullptr;
  static void SetUpTestSuite() { ca = new test::TestCA(); }
  static void TearDownTestSuite() { delete ca; }
  test::GeciciKlasor kok;
  SahteIndirme sunucu{*ca};
  test::Ortam onek{"TAVRO_INDIRME_ONEKI", sunucu.adres() + "/indir/"};
  test::Ortam kok_ca{"TAVRO_INDIRME_CA", ca->ca().string()};
  fs::path klasor = kok / "guncelleme";
  const std::string icerik = std::string(700000, 'k') + "son";
  const std::string ozet = ortak::sha256_hex(icerik);

  // The path is appended as it stands, so tests can pass dot segments, percent codes and queries
  // that a URL builder might tidy away.
  std::string adres(const std::string& yol) const { return sunucu.adres() + yol; }
  // Güncelleme hatasının iletisi (başka türden hata sınamayı bozar)
  std::string hata(const std::function<void()>& f) {
    // Turns the outcome into text that can be compared in one EXPECT. Another std::exception gets
    // a prefix, so it cannot equal an expected message by chance, and a call that returns normally
    // yields "hata yok".
    try {
      f();
    } catch (const guncelle::GuncellemeHatasi& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("beklenmeyen hata türü: ") + e.what();
    }
    return "hata yok";
  }
  std::vector<std::string> dosyalar() {
    std::vector<std::string> v;
    // With an error code the iterator does not throw for a folder that does not exist; the loop
    // simply has nothing to visit and the list stays empty.
    std::error_code ec;
    // indirmelerin kilit dosyası klasörde kalır; sayılmaz
    for (auto& g : fs::directory_iterator(klasor, ec))
      if (g.path().filename() != ".indirme.kilit") v.push_back(test::ym(g.path().filename()));
    // Directory order is unspecified, so the names are sorted before they are compared with fixed
    // lists.
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Indir, DogrulanmisDosyaVeIlerleme) {
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik}; };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ilerleme;
  // The address and digest are untidy on purpose: "%20" has to become "_" in the file name, "?x=1"
  // has to vanish from it, and the spaces and newline around the digest must be ignored.
  auto yol = guncelle::indir(adres("/indir/Kurulum%20v1.2.exe?x=1"), "  " + ozet + "\n", klasor,
                             [&](std::uint64_t a, std::uint64_t b) { ilerleme.emplace_back(a, b); });
  EXPECT_EQ(yol, klasor / "Kurulum_v1.2.exe");
  EXPECT_EQ(test::dosya_oku(yol), icerik);
  // An exact list also proves that neither the ".parca" file nor its record stays behind after
  // success.
  EXPECT_EQ(dosyalar(), std::vector<std::string>{"Kurulum_v1.2.exe"});
  ASSERT_FALSE(ilerleme.empty());
  EXPECT_EQ(ilerleme.back(), std::make_pair(std::uint64_t(icerik.size()), std::uint64_t(icerik.size())));
  // her çağrı yazılıp özetlenmiş baytları artarak bildirir
  std::uint64_t onceki = 0;
  // Since onceki starts at 0 and the comparison is strict, a report of 0 bytes or a repeated value
  // fails as well.
  for (auto& [a, b] : ilerleme) {
    EXPECT_GT(a, onceki);
    EXPECT_EQ(b, icerik.size());
    onceki = a;
  }
  // büyük harfli, boşluklu özet de kabul
  std::string buyuk = ozet;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(c));
  EXPECT_NO_THROW(guncelle::indir(adres("/indir/a.exe"), " " + buyuk + " ", klasor));
  // uzunluk duyurulmazsa toplam 0, uzunluk denetimi yok
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik, .uzunluk_yok = true}; };
  // Starts at 1 so that a final 0 can come from nothing but the callback; had it not run, the
  // value would still be 1.
  std::uint64_t son_toplam = 1;
  EXPECT_NO_THROW(guncelle::indir(adres("/indir/b.exe"), ozet, klasor, [&](std::uint64_t, std::uint64_t t) { son_toplam = t; }));
  EXPECT_EQ(son_toplam, 0u);
}

// GTK kullanıcının yerel ayarını kurar: Türkçe yerelde de büyük harfli başlık adı ("CONTENT-LENGTH")
// ve büyük harfli özet tanınır; uzunluk denetlenir, ilerleme toplamı doğru.
TEST_F(Indir, BuyukHarfliBaslikVeOzetTurkceYerelde) {
  TAVRO_WINDOWS_ATLA("localedef yok: tr_TR yerel ayarı glibc'nin");
  test::TurkceYerel yerel;
  std::string buyuk = ozet;
  // Changes just a to f by arithmetic instead of calling toupper, because the Turkish locale is
  // already active here and the input must not depend on it.
  for (auto& c : buyuk) c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  // Two rounds over the same 700003-byte body: one announces 700003, the other 700004, a byte more
  // than arrives.
  for (std::uint64_t duyurulan : {std::uint64_t(icerik.size()), std::uint64_t(icerik.size() + 1)}) {
    sunucu.yanit = [&](const std::string&) {
      // The server's own length is switched off, so the hand-written upper-case header is the one
      // source of the total.
      return SahteIndirme::Cevap{.basliklar = {{"CONTENT-LENGTH", std::to_string(duyurulan)}}, .govde = icerik, .uzunluk_yok = true};
    };
    std::uint64_t son_toplam = 0;
    std::string h = hata([&] { guncelle::indir(adres("/indir/c.exe"), buyuk, klasor, [&](std::uint64_t, std::uint64_t t) { son_toplam = t; }); });
    // Checked in the failing round too: progress reports the announced 700004 before the shortfall
    // can be known.
    EXPECT_EQ(son_toplam, duyurulan);
    if (duyurulan == icerik.size()) {
      EXPECT_EQ(h, "hata yok");
    } else {
      EXPECT_NE(h, "hata yok");  // duyurulandan kısa gövde kabul edilmez
    }
  }
}

TEST(DosyaAdi, UrlSonBolumu) {
  struct D { const char* url; const char* ad; };
  // The table fixes the naming rules. A trailing slash or "." segment is passed over, query and
  // fragment are cut, and leading dots go. Percent codes are decoded first, so "%2e%2e" ends up
  // with no name and takes the fallback. The four encoded bytes in "T%C3%BCrk%C3%A7e.dmg" give
  // "T_rk_e.dmg": a run of unsuitable bytes becomes one underscore.
  for (auto [u, a] : {D{"https://k/indir/", "indir"}, D{"https://k/indir/kurulum%20v1.2.exe", "kurulum_v1.2.exe"},
                      D{"https://k/indir/.gizli", "gizli"}, D{"https://k/indir/...", "guncelleme.bin"},
                      D{"https://k/indir/%2e%2e", "guncelleme.bin"}, D{"https://k/indir/a/./", "a"},
                      D{"https://k/indir/T%C3%BCrk%C3%A7e.dmg#x", "T_rk_e.dmg"}, D{"https://k", "guncelleme.bin"}})
    EXPECT_EQ(guncelle::_dosya_adi(u), a) << u;
}

// Önek metin olarak tutmalı ve sunucuya sorulan yol için de geçerli olmalı
TEST_F(Indir, OnekVeOzetDenetimi) {
  std::string dogru = sunucu.adres() + "/indir/a.exe";
  // Same host, port and path as the accepted address, so the scheme alone is the reason for
  // refusal.
  std::string http = "http://127.0.0.1:" + std::to_string(sunucu.port()) + "/indir/a.exe";
  // Some of these begin with the right prefix but leave it once resolved:
  // "/indir/a/%2E/../../x.exe" goes to /indir/a, then /indir, then the root, and ends as /x.exe.
  // Others differ just as text, such as the upper-case scheme or "/INDIR/". A semicolon in the
  // path is refused even where it leads nowhere else.
  for (const std::string& u : {http, sunucu.adres() + "/indir/../gizli/a.exe", sunucu.adres() + "/indir/%2e%2e/gizli/a.exe",
                               sunucu.adres() + "/indir/a/%2E/../../x.exe", sunucu.adres() + "/INDIR/a.exe",
                               "HTTPS://127.0.0.1:" + std::to_string(sunucu.port()) + "/indir/a.exe", sunucu.adres() + "/indir/a\\..\\..\\x",
                               sunucu.adres() + "/indir/a b.exe", std::string("https://127.0.0.1:1/indir/"), sunucu.adres() + "/indirx/a.exe",
                               // kodlu üst klasör biçimleri: sunucu çözebilir
                               sunucu.adres() + "/indir/..%2fgizli%2fa.exe", sunucu.adres() + "/indir/%2e%2e%2fgizli.exe",
                               sunucu.adres() + "/indir/%2E%2E%2Fgizli.exe", sunucu.adres() + "/indir/..%5cgizli.exe",
                               sunucu.adres() + "/indir/..%5Cgizli.exe", sunucu.adres() + "/indir/..;/gizli.exe",
                               sunucu.adres() + "/indir/a.exe;x=1", sunucu.adres() + "/indir/.%2e/gizli.exe"})
    EXPECT_EQ(hata([&] { guncelle::indir(u, ozet, klasor); }), "İndirme adresi izinli değil.") << u;
  // A SHA-256 digest has 64 hex digits. These have 63 digits, 65 digits, the right length with a
  // non-hex "g", and no characters at all.
  for (std::string o : {ozet.substr(1), ozet + "0", "g" + ozet.substr(1), std::string()})
    EXPECT_EQ(hata([&] { guncelle::indir(dogru, o, klasor); }), "Güncelleme özeti (SHA-256) geçersiz.") << o;
  EXPECT_FALSE(fs::exists(klasor));  // klasör bile kurulmadı
  // No request arrived either, so address and digest are judged before any network traffic.
  EXPECT_TRUE(sunucu.yollar().empty());
}

TEST_F(Indir, Yonlendirmeler) {
  const std::string baska = sunucu.adres("localhost");  // başka ana makine, https
  // "/indir/halka" is 12 characters long, so substr(12) is the number of hops left. halka10
  // redirects to halka9 and so on down to halka0, which falls through to the body: ten redirects.
  // halka11 needs eleven.
  sunucu.yanit = [&](const std::string& y) -> SahteIndirme::Cevap {
    if (y == "/indir/cdn.exe") return {.durum = 302, .basliklar = {{"Location", baska + "/cdn/dosya"}}};
    if (y == "/indir/goreli.exe") return {.durum = 301, .basliklar = {{"Location", "/indir/gercek.exe"}}};
    if (y == "/indir/http.exe") return {.durum = 302, .basliklar = {{"Location", "http://127.0.0.1/indir/a.exe"}}};
    if (y == "/indir/ftp.exe") return {.durum = 307, .basliklar = {{"Location", "ftp://127.0.0.1/indir/a.exe"}}};
    if (y.starts_with("/indir/halka")) {
      int n = std::stoi(y.substr(12));
      if (n > 0) return {.durum = 302, .basliklar = {{"Location", "/indir/halka" + std::to_string(n - 1)}}};
    }
    return {.govde = icerik};
  };
  // The target lies on another host name and outside "/indir/", yet it is accepted: the prefix
  // binds the address the caller gives, while a redirect target has to be https.
  EXPECT_EQ(test::dosya_oku(guncelle::indir(adres("/indir/cdn.exe"), ozet, klasor)), icerik);
  EXPECT_EQ(sunucu.yollar().back(), "/cdn/dosya");
  // The file is named after the address asked for, not after the target, so it is goreli.exe and
  // not gercek.exe.
  EXPECT_EQ(guncelle::indir(adres("/indir/goreli.exe"), ozet, klasor), klasor / "goreli.exe");
  for (const char* y : {"/indir/http.exe", "/indir/ftp.exe"})
    EXPECT_EQ(hata([&] { guncelle::indir(adres(y), ozet, klasor); }), "İndirme adresi güvenli olmayan bir yere yönlendirildi.") << y;
  EXPECT_NO_THROW(guncelle::indir(adres("/indir/halka10"), ozet, klasor));  // on sekme izlenir
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/halka11"), ozet, klasor); }), "Güncelleme indirilemedi: çok fazla yönlendirme (11)");
  // The refused http and ftp redirects and the eleven-hop chain left nothing behind.
  EXPECT_EQ(dosyalar(), (std::vector<std::string>{"cdn.exe", "goreli.exe", "halka10"}));
}

TEST_F(Indir, UzunlukBoslukOzetVeSunucuHatalari) {
  struct D { SahteIndirme::Cevap cevap; std::string ileti; };
  // Each row isolates one check and also pins the order of checks. The first sends 500 bytes but
  // announces 1000, so it must be reported as cut short and not as a digest mismatch. The "başka
  // içerik" row has a consistent length, so the digest is what rejects it. Error statuses win over
  // whatever the body holds.
  const std::vector<D> durumlar = {
      {{.govde = std::string(500, 'x'), .uzunluk = 1000}, "İndirme yarıda kesildi."},
      {{.govde = ""}, "İndirilen dosya boş."},
      {{.govde = "", .uzunluk_yok = true}, "İndirilen dosya boş."},
      {{.govde = "başka içerik"}, "İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı."},
      {{.durum = 404, .govde = "yok"}, "Sunucu hatası 404: güncelleme indirilemedi."},
      {{.durum = 500}, "Sunucu hatası 500: güncelleme indirilemedi."},
  };
  for (const auto& d : durumlar) {
    // önceki çalışmadan kalan son dosya, yeni aktarım başarısız olsa da silinir
    test::dosya_yaz(klasor / "a.exe", "eski sürüm");
    sunucu.yanit = [&](const std::string&) { return d.cevap; };
    EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor); }), d.ileti) << d.ileti;
    EXPECT_TRUE(dosyalar().empty()) << d.ileti;
  }
  // sunucu hatası nedeniyle birlikte taşınır
  try {
    // The server still answers with the last row, status 500, so this call fails in the same way
    // and its exception can be examined for the nested cause.
    guncelle::indir(adres("/indir/a.exe"), ozet, klasor);
  } catch (const guncelle::GuncellemeHatasi&) {
    EXPECT_NE(ortak::hata_izi(std::current_exception()).find("Nedeni: "), std::string::npos);
  }
}

TEST_F(Indir, IptalVeSinirlar) {
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik, .parca = 100000}; };
  int soru = 0;
  // Cancels at the very first question. The count of exactly 1 shows that a yes is final and is
  // not asked for again.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, [&] { return ++soru >= 1; }); }), "İndirme iptal edildi.");
  EXPECT_EQ(soru, 1);
  EXPECT_TRUE(dosyalar().empty());
  soru = 0;
  // Here two questions are answered with no first, so the transfer has moved on before it is
  // cancelled; the folder must still end up empty.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, [&] { return ++soru >= 3; }); }), "İndirme iptal edildi.");
  EXPECT_TRUE(dosyalar().empty());
  // sonu gelmeyen gövde diski doldurmaz
  sunucu.yanit = [](const std::string&) { return SahteIndirme::Cevap{.sonsuz = true}; };
  // The limit 1 << 20 is 1048576, the number the expected message carries.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, {}, {.en_buyuk = 1 << 20}); }),
            "Güncelleme indirilemedi: dosya 1048576 bayt sınırını aşıyor");
  EXPECT_TRUE(dosyalar().empty());
  // yönlendirme ve hata yanıtlarının sonsuz gövdesi de sınıra sayılır ve her okumadan önce iptal sorulur
  for (int durum : {302, 500}) {
    sunucu.yanit = [&](const std::string&) {
      return SahteIndirme::Cevap{.durum = durum, .basliklar = {{"Location", adres("/indir/b.exe")}}, .sonsuz = true};
    };
    // The endless 302 body hits the limit before the redirect is followed, so the result is a
    // server error with status 302 and not a download of b.exe.
    EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, {}, {.en_buyuk = 1 << 20}); }),
              "Sunucu hatası " + std::to_string(durum) + ": güncelleme indirilemedi.");
    soru = 0;
    EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, [&] { return ++soru >= 5; }); }), "İndirme iptal edildi.");
    // Exactly five questions: the endless body keeps the loop asking, and the fifth answer stops
    // it at once.
    EXPECT_EQ(soru, 5);
    EXPECT_TRUE(dosyalar().empty());
  }
}

// Veri gelmeyen aktarım süre sınırında biter (sınama 1 sn sınır verir); yavaş ama sürekli olan bitmez
TEST_F(Indir, VeriBeklemeSuresi) {
  // One byte arrives and then the connection hangs, so this tests a stall in the middle of a body
  // and not a failed connection.
  sunucu.yanit = [](const std::string&) { return SahteIndirme::Cevap{.govde = "x", .asili = true}; };
  std::string h = hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, {}, {.zaman_asimi = 1}); });
  EXPECT_TRUE(h.starts_with("Güncelleme indirilemedi: ")) << h;
  EXPECT_TRUE(dosyalar().empty());
  std::string yavas(8, 'y');
  sunucu.yanit = [&](const std::string&) {
    // Eight one-byte pieces have seven gaps of 160 ms between them, about 1.12 s in all. That is
    // over the 1 s limit although each wait is far below it, so success shows that the limit
    // counts silence and not total time.
    return SahteIndirme::Cevap{.govde = yavas, .parca = 1, .ara = std::chrono::milliseconds(160)};
  };
  EXPECT_EQ(test::dosya_oku(guncelle::indir(adres("/indir/a.exe"), ortak::sha256_hex(yavas), klasor, {}, {}, {.zaman_asimi = 1})), yavas);
}

TEST_F(Indir, GuvenilmeyenSertifika) {
  // Points the CA setting at another file for this test, so the server's certificate cannot be
  // traced to a known root and the download must fail without leaving a file.
  test::Ortam ca_yok{"TAVRO_INDIRME_CA", (kok / "bos-ca.pem").string()};
  test::dosya_yaz(kok / "bos-ca.pem", "");
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik}; };
  std::string h = hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor); });
  EXPECT_TRUE(h.starts_with("Güncelleme indirilemedi: ")) << h;
  EXPECT_TRUE(dosyalar().empty());
}

// Türkçe harfli klasöre indirilen dosyanın yolu UTF-8 metnine ve geri çevrilip yeniden doğrulanır
// (güncelleme komutu yolu metin olarak saklar; Windows'ta string() bu harfleri bozar)
TEST_F(Indir, TurkceHarfliKlasordeYolMetniYenidenDogrulanir) {
  // None of these nested folders exists yet, so the download has to create the whole chain,
  // Turkish letters and spaces included.
  fs::path tr = kok / test::yu("Şükrü Öğüt") / "AppData" / "Kelmor Tavro" / "guncelleme";
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik}; };
  auto yol = guncelle::indir(adres("/indir/kurulum.exe"), ozet, tr);
  EXPECT_EQ(yol, tr / "kurulum.exe");
  fs::path geri = ortak::utf8_yol(ortak::yol_metni(yol));
  EXPECT_EQ(geri, yol);
  EXPECT_TRUE(guncelle::ozet_tutuyor(geri, ozet));
}

// Aynı klasöre iki indirme üst üste binmez: ikincisi ilki bitene dek bekler; her biri kendi parça
// dosyasına yazar ve kendi doğruladığı baytları bırakır
TEST_F(Indir, AyniKlasoreIkiIndirmeSirayla) {
  const std::string ikinci = std::string(600000, 'm') + "başka";
  sunucu.yanit = [&](const std::string& y) {
    // Both requests share the name a.exe, as the query is not part of it, but get different
    // bodies. At 50000 bytes every 15 ms, the 700003-byte body takes 15 pieces and about 0.2 s,
    // long enough for the two calls to overlap if nothing held one back.
    return SahteIndirme::Cevap{.govde = y.find("b=") != std::string::npos ? ikinci : icerik, .parca = 50000,
                               .ara = std::chrono::milliseconds(15)};
  };
  std::mutex m;
  std::vector<int> sira;
  std::vector<std::string> parcalar;
  auto indir = [&](int no, const std::string& sorgu, const std::string& oz) {
    return guncelle::indir(adres("/indir/a.exe?" + sorgu), oz, klasor, [&, no](std::uint64_t, std::uint64_t) {
      // The callbacks run on two threads and fill the same two vectors; the lock keeps that safe
      // even if the downloads do overlap, which is the failure this test looks for.
      std::lock_guard<std::mutex> g(m);
      sira.push_back(no);
      for (const auto& a : dosyalar())
        if (a.ends_with(".parca")) parcalar.push_back(a);
    });
  };
  fs::path y1, y2;
  std::thread a([&] { y1 = indir(1, "a=1", ozet); });
  std::thread b([&] { y2 = indir(2, "b=1", ortak::sha256_hex(ikinci)); });
  // y1 and y2 are each written by one thread and read after both joins, so they need no lock.
  a.join();
  b.join();
  EXPECT_EQ(y1, klasor / "a.exe");
  EXPECT_EQ(y2, klasor / "a.exe");
  // ilerlemeler karışmaz: biri bütünüyle öbüründen önce
  ASSERT_FALSE(sira.empty());
  std::size_t degisim = 0;
  // Counts the places where the reporting download changes. 1,1,2,2 gives 1, while 1,2,1 gives 2.
  // A result of exactly 1 therefore proves that both reported and that they did not interleave.
  for (std::size_t i = 1; i < sira.size(); ++i) degisim += sira[i] != sira[i - 1];
  EXPECT_EQ(degisim, 1u);
  // sonra biten kazanır ve dosyası kendi özetine uyar
  EXPECT_TRUE(guncelle::ozet_tutuyor(klasor / "a.exe", sira.back() == 1 ? ozet : ortak::sha256_hex(ikinci)));
  // kilit altında tek yarım dosya (son ad + ".parca"); iş bitince kalmaz
  ASSERT_FALSE(parcalar.empty());
  for (const auto& p : parcalar) EXPECT_EQ(p, "a.exe.parca");
  EXPECT_EQ(dosyalar(), std::vector<std::string>{"a.exe"});
  // klasörün temizliği de aynı kilitle: eski dosyalar gider, kilit dosyası kalır
  test::dosya_yaz(klasor / "eski" / "x.exe", "x");
  // Without an address and digest there is no partial download to spare. The "eski" subfolder must
  // go with its contents, since dosyalar would list the folder itself.
  guncelle::indirme_klasorunu_temizle(klasor);
  EXPECT_TRUE(dosyalar().empty());
  EXPECT_TRUE(fs::exists(klasor / ".indirme.kilit"));
}

// Aynı adlı eski dosya silinemezse (Windows'ta eski kurulum açık; burada adı dolu bir klasör
// tutuyor) çağrı Türkçe güncelleme hatasıyla biter: ham sistem metni ve yol görünmez
TEST_F(Indir, EskiDosyaSilinemezseTurkceHata) {
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik}; };
  fs::path eski = klasor / "a.exe";
  std::string beklenen;
#if defined(_WIN32)
  test::dosya_yaz(eski, "eski kurulum");
  // The handle shares reading but not deletion, so Windows refuses to delete the file for as long
  // as it is open.
  HANDLE h = CreateFileW(eski.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  beklenen = "Güncelleme indirilemedi: indirme klasöründeki eski dosya başka bir programda açık; o programı (ör. açık kalan kurulumu) "
             "kapatıp yeniden deneyin.";
#else
  // A folder that still has an entry cannot be removed as if it were a plain file, which gives a
  // removal failure without relying on file permissions.
  test::dosya_yaz(eski / "icinde", "x");
  beklenen = "Güncelleme indirilemedi: indirme klasöründeki eski dosya silinemedi.";
#endif
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor); }), beklenen);
  // The old file is dealt with before the first request, so a blocked name costs no traffic.
  EXPECT_TRUE(sunucu.yollar().empty());  // indirmeye başlanmadı
  // sistemin hatası neden olarak günlüğe gider
  try {
    guncelle::indir(adres("/indir/a.exe"), ozet, klasor);
  } catch (const guncelle::GuncellemeHatasi&) {
    EXPECT_NE(ortak::hata_izi(std::current_exception()).find("Nedeni: "), std::string::npos);
  }
#if defined(_WIN32)
  CloseHandle(h);
  // Once the handle is closed the same call succeeds: the failure left no lasting state in the
  // folder.
  EXPECT_EQ(test::dosya_oku(guncelle::indir(adres("/indir/a.exe"), ozet, klasor)), icerik);
#endif
}

// ---- Kesilen indirmenin sürmesi

// Sunucu: Range ve If-Range'e uyar (doğrulayıcı tutarsa 206 ve kalan), istenirse gövdeyi keser
struct AralikliSunucu {
  // An empty etag or son_degisiklik means that the header is not sent. Tests use this to choose
  // which validator the client can record.
  std::string icerik, etag = "\"v1\"", son_degisiklik;
  std::vector<std::uint64_t> kesimler;  // sıradaki yanıtlar dosyanın bu konumlarında kesilir (bütün dosyaya göre)
  std::vector<std::string> araliklar;   // her isteğin Range başlığı ("" yoksa)
  std::function<void(SahteIndirme::Cevap&, std::uint64_t bas)> degistir;  // yanıtı bozmak için

  static std::string baslik(const std::string& istek, const std::string& ad) {
    // The search runs on a lower-case copy, but the value is cut from the original at the same
    // offsets, so an ETag keeps its case. ad must be given in lower case.
    std::string k = ortak::ascii_kucuk(istek);
    // The leading line break anchors the name at the start of a line; without it, "range" would
    // also match inside "if-range".
    auto i = k.find("\r\n" + ad + ":");
    if (i == std::string::npos) return {};
    // Skips the two line-break characters, the name and the colon.
    auto b = i + 3 + ad.size(), e = istek.find("\r\n", b);
    std::string d = istek.substr(b, e - b);
    while (!d.empty() && d.front() == ' ') d.erase(0, 1);
    return d;
  }
  SahteIndirme::Cevap operator()(const std::string&, const std::string& istek) {
    std::string aralik = baslik(istek, "range"), eger = baslik(istek, "if-range");
    araliklar.push_back(aralik);
    std::uint64_t bas = 0;
    SahteIndirme::Cevap c{.govde = icerik, .parca = 16384};
    if (!etag.empty()) c.basliklar.emplace_back("ETag", etag);
    if (!son_degisiklik.empty()) c.basliklar.emplace_back("Last-Modified", son_degisiklik);
    // The test for an empty If-Range matters: without it, a missing header would equal an unset
    // etag and the range would be honoured with no validator.
    bool tutar = !eger.empty() && (eger == etag || eger == son_degisiklik);
    if (aralik.starts_with("bytes=") && tutar) {
      // stoull stops at the dash, so "bytes=500000-" gives 500000. For a body of 1000000 bytes,
      // the Content-Range is then "bytes 500000-999999/1000000".
      bas = std::stoull(aralik.substr(6));
      c.durum = 206;
      c.basliklar.emplace_back("Content-Range", "bytes " + std::to_string(bas) + "-" + std::to_string(icerik.size() - 1) + "/" +
                                                   std::to_string(icerik.size()));
      c.govde = icerik.substr(bas);
    }
    if (!kesimler.empty()) {
      // Cuts are positions in the whole file, but kes counts within this reply. A cut at 600000 in
      // a reply that starts at 300000 is 300000. The subtraction is unsigned, so a cut must not
      // lie before bas.
      c.kes = kesimler.front() - bas;
      kesimler.erase(kesimler.begin());
    }
    // Runs last so that it can override the status, headers and body set above. bas is 0 for a
    // full reply, which lets a test spoil resumed replies alone.
    if (degistir) degistir(c, bas);
    return c;
  }
};

class Surdurme : public Indir {
 protected:
  AralikliSunucu as;
  const std::string buyuk = [] {
    std::string s(1000000, '\0');
    // Neighbouring bytes always differ, as each step adds 1 or 2 to the value. A resumed part
    // joined one byte off is therefore visible, which it would not be in a body of one repeated
    // letter.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131) >> 7);
    return s;
  }();
  void SetUp() override {
    as.icerik = buyuk;
    // Calls the member as through this, so a test that changes or replaces as affects the next
    // request without registering again.
    sunucu.istekli_yanit = [this](const std::string& y, const std::string& i) { return as(y, i); };
  }
  std::string url = adres("/indir/kurulum.exe");
  std::string oz = ortak::sha256_hex(buyuk);
  // kesilen deneme: güncelleme hatası, son dosya yok, yarım dosya ve kaydı kalır
  std::string dene() {
    return hata([&] { guncelle::indir(url, oz, klasor); });
  }
  // A dropped connection may surface as a short body or as a transfer error; both count as an
  // interruption.
  static bool kesik(const std::string& h) { return h == "İndirme yarıda kesildi." || h.starts_with("Güncelleme indirilemedi: "); }
  // Listed in sorted order, because dosyalar returns sorted names.
  std::vector<std::string> yarim() { return {"kurulum.exe.parca", "kurulum.exe.parca.kayit"}; }
};

// Hat %30, %60, %90'da kopar: dört denemede biter, dosyanın 1,1 katından az bayt taşınır; her
// deneme kalanı ister; ilerleme bütün dosyaya göre sürer
TEST_F(Surdurme, KopanHattaDortDenemedeBiter) {
  const std::uint64_t n = buyuk.size();
  const std::vector<std::uint64_t> kesimler = {n * 3 / 10, n * 6 / 10, n * 9 / 10};
  // A copy is handed over because the server erases each cut as it uses it, while the checks below
  // still need the original positions.
  as.kesimler = kesimler;
  for (int i = 0; i < 3; ++i) {
    std::string h = dene();
    EXPECT_TRUE(kesik(h)) << h;
    EXPECT_EQ(dosyalar(), yarim()) << i;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ilerleme;
  auto yol = guncelle::indir(url, oz, klasor, [&](std::uint64_t a, std::uint64_t b) { ilerleme.emplace_back(a, b); });
  EXPECT_EQ(test::dosya_oku(yol), buyuk);
  EXPECT_EQ(dosyalar(), std::vector<std::string>{"kurulum.exe"});
  // One request per attempt: the three interrupted calls do not retry by themselves.
  ASSERT_EQ(as.araliklar.size(), 4u);
  EXPECT_EQ(as.araliklar[0], "");
  std::uint64_t onceki = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    ASSERT_TRUE(as.araliklar[i].starts_with("bytes=")) << as.araliklar[i];
    std::uint64_t bas = std::stoull(as.araliklar[i].substr(6));
    EXPECT_GT(bas, onceki);
    // The start may lie below the cut, as not every byte sent need have reached the disk, but it
    // can never lie beyond it.
    EXPECT_LE(bas, kesimler[i - 1]);
    onceki = bas;
  }
  // The allowance is 1100000 bytes. Starting from zero each time would send 300000, 600000, 900000
  // and 1000000, or 2800000 in all.
  EXPECT_LE(sunucu.gonderilen(), n * 11 / 10);
  ASSERT_FALSE(ilerleme.empty());
  EXPECT_GE(ilerleme.front().first, onceki);  // sürdürülen deneme baştan saymaz
  EXPECT_EQ(ilerleme.back(), std::make_pair(n, n));
}

// Sürdürülemeyen her durum baştan indirir ya da reddeder; özeti tutmayan dosya hiçbir zaman son
// adını almaz
TEST_F(Surdurme, SurdurulemeyenDurumlarBastanBaslar) {
  const std::uint64_t n = buyuk.size(), kesim = n / 2;
  struct D {
    const char* ad;
    std::function<void()> hazirla;        // ilk (kesilen) denemeden sonra
    std::size_t istek;                    // ikinci çağrının istek sayısı
    bool ikinci_aralikli;                 // ikinci çağrının ilk isteği Range taşır mı
  };
  // The request count tells the outcomes apart. A full 200 reply to a range request can be used
  // directly, so one request is enough. A 206 that does not fit, or a 416, is thrown away and
  // followed by a second request. When the local record does not match, the single request asks
  // for the whole file.
  std::vector<D> durumlar = {
      {"sunucu 206 yerine 200", [&] {
         as.degistir = [&](SahteIndirme::Cevap& c, std::uint64_t) {
           c.durum = 200;
           c.govde = as.icerik;
           // Keeps the ETag, which is added first, and drops the Content-Range, which has no place
           // in a 200 reply.
           c.basliklar.resize(1);
         };
       }, 1, true},
      {"doğrulayıcı değişti", [&] { as.etag = "\"v2\""; }, 1, true},
      {"206 başka doğrulayıcıyla", [&] {
         as.degistir = [&](SahteIndirme::Cevap& c, std::uint64_t b) {
           if (b) c.basliklar[0].second = "\"v9\"";
         };
       }, 2, true},
      {"206 başka aralıkla", [&] {
         as.degistir = [&](SahteIndirme::Cevap& c, std::uint64_t b) {
           // Content-Range is the last header added, hence back(). It now claims to start at 0
           // while the body starts at 500000; writing that body at either place would give a wrong
           // file.
           if (b) c.basliklar.back().second = "bytes 0-" + std::to_string(n - 1) + "/" + std::to_string(n);
         };
       }, 2, true},
      {"206 başka boyla", [&] {
         as.degistir = [&](SahteIndirme::Cevap& c, std::uint64_t b) {
           if (b) c.basliklar.back().second = "bytes " + std::to_string(b) + "-" + std::to_string(n) + "/" + std::to_string(n + 1);
         };
       }, 2, true},
      {"416", [&] {
         as.degistir = [&](SahteIndirme::Cevap& c, std::uint64_t b) {
           // Guarded by b, so the second request, which has no range, gets the normal full reply
           // and the download can finish.
           if (b) c = {.durum = 416, .govde = ""};
         };
       }, 2, true},
      {"yarım dosya duyurulan boydan uzun", [&] { test::dosya_yaz(klasor / "kurulum.exe.parca", buyuk + "fazla"); }, 1, false},
      {"başka adres", [&] { url = adres("/indir/kurulum.exe?surum=2"); }, 1, false},
      {"başka özet", [&] {
         // Content and digest change together, as with a new release at the same address. The old
         // partial file belongs to the old digest and must not be continued.
         as.icerik = buyuk + "2";
         oz = ortak::sha256_hex(as.icerik);
       }, 1, false},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    as = AralikliSunucu{.icerik = buyuk};
    // Earlier rows may have changed the address, digest and server, so all three are reset before
    // the partial file is made again.
    url = adres("/indir/kurulum.exe");
    oz = ortak::sha256_hex(buyuk);
    as.kesimler = {kesim};
    EXPECT_TRUE(kesik(dene()));
    ASSERT_EQ(dosyalar(), yarim());
    d.hazirla();
    // Forgets the interrupted attempt, so index 0 below is the first request of the second call.
    as.araliklar.clear();
    auto yol = guncelle::indir(url, oz, klasor);
    EXPECT_EQ(test::dosya_oku(yol), as.icerik);
    EXPECT_EQ(dosyalar(), std::vector<std::string>{"kurulum.exe"});
    ASSERT_EQ(as.araliklar.size(), d.istek);
    // For the ranged rows this is exactly "bytes=500000-", the position of the cut.
    EXPECT_EQ(as.araliklar[0] == "bytes=" + std::to_string(kesim) + "-", d.ikinci_aralikli) << as.araliklar[0];
    // The last request lacks a Range in two cases: it was the restart after a rejected reply, or
    // the single request never had one. In the rows marked 1, true the only request keeps its
    // range.
    EXPECT_EQ(as.araliklar.back().empty(), d.istek > 1 || !d.ikinci_aralikli);
    fs::remove(yol);
  }
}

// Bütün dosyanın özeti sonda denetlenir: yarım dosyanın baytları değişmişse (aynı boyda) özet
// tutmaz, hiçbir dosya kalmaz; iptal de yarım dosyayı kaydıyla siler
TEST_F(Surdurme, BozulanYarimDosyaVeIptal) {
  as.kesimler = {buyuk.size() / 3};
  EXPECT_TRUE(kesik(dene()));
  std::string p = test::dosya_oku(klasor / "kurulum.exe.parca");
  ASSERT_FALSE(p.empty());
  // Flips a single bit and leaves the size alone, so a length check cannot notice it.
  p[p.size() / 2] ^= 1;
  test::dosya_yaz(klasor / "kurulum.exe.parca", p);
  EXPECT_EQ(dene(), "İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı.");
  EXPECT_TRUE(dosyalar().empty());
  // Shows that the call really did resume. The mismatch therefore comes from the bytes already on
  // disk, which the final digest has to include.
  EXPECT_TRUE(as.araliklar.back().starts_with("bytes="));
  as.kesimler = {buyuk.size() / 3};
  EXPECT_TRUE(kesik(dene()));
  // The partial file of the interrupted attempt is still there when this call is cancelled at its
  // first question. Unlike a broken connection, a cancel discards it.
  EXPECT_EQ(hata([&] { guncelle::indir(url, oz, klasor, {}, [] { return true; }); }), "İndirme iptal edildi.");
  EXPECT_TRUE(dosyalar().empty());
}

// Doğrulayıcısı (ya da boyu) olmayan yanıtta kesilen dosya sürdürülemez: kalmaz. Zayıf ETag
// aralık isteğine yaramaz; Last-Modified varsa o kullanılır
TEST_F(Surdurme, DogrulayicisizYanitSurdurulmez) {
  // if_range is the validator expected to make resuming possible; when it is empty, the row
  // expects nothing to be kept.
  struct D { std::string etag, tarih, if_range; bool uzunluk_yok; };
  const std::string tarih = "Sat, 02 Jan 2027 05:00:00 GMT";
  for (const auto& d : {D{"", "", "", false}, D{"W/\"zayif\"", "", "", false}, D{"\"v1\"", "", "", true},
                        D{"W/\"zayif\"", tarih, tarih, false}, D{"", tarih, tarih, false}}) {
    SCOPED_TRACE(d.etag + " " + d.tarih);
    as = AralikliSunucu{.icerik = buyuk, .etag = d.etag, .son_degisiklik = d.tarih, .kesimler = {buyuk.size() / 2}};
    if (d.uzunluk_yok) as.degistir = [](SahteIndirme::Cevap& c, std::uint64_t) { c.uzunluk_yok = true; };
    // boyu duyurulmayan gövdenin kesildiği bilinemez: özet tutmaz
    std::string h = dene();
    // A missing length changes the error too: the cut looks like a normal end, so it is the digest
    // that gives it away.
    EXPECT_TRUE(d.uzunluk_yok ? h == "İndirilen dosyanın özeti uyuşmuyor; güvenlik için kurulum yapılmadı." : kesik(h)) << h;
    if (d.if_range.empty()) {
      EXPECT_TRUE(dosyalar().empty());
      continue;
    }
    EXPECT_EQ(dosyalar(), yarim());
    EXPECT_EQ(test::dosya_oku(guncelle::indir(url, oz, klasor)), buyuk);
    // The last request carried a range, so the resumed reply was accepted with no fresh start
    // after it.
    EXPECT_TRUE(as.araliklar.back().starts_with("bytes="));
    fs::remove(klasor / "kurulum.exe");
  }
}

// Klasörün temizliği yalnız aynı adres ve özetin yarım dosyasını bırakır
TEST_F(Surdurme, TemizlikYalnizAyniIndirmeninYarisiniBirakir) {
  as.kesimler = {buyuk.size() / 2};
  EXPECT_TRUE(kesik(dene()));
  test::dosya_yaz(klasor / "eski.exe", "eski");
  // The digest is given with spaces around it and must still match the record, so the partial file
  // and its record survive while eski.exe goes.
  guncelle::indirme_klasorunu_temizle(klasor, url, "  " + oz + " ");
  EXPECT_EQ(dosyalar(), yarim());
  // The address is the same and only the digest differs, which is enough to make the partial file
  // worthless.
  guncelle::indirme_klasorunu_temizle(klasor, url, ortak::sha256_hex("başka"));
  EXPECT_TRUE(dosyalar().empty());
  as.kesimler = {buyuk.size() / 2};
  EXPECT_TRUE(kesik(dene()));
  // With no address given, even a partial file that could be resumed is removed.
  guncelle::indirme_klasorunu_temizle(klasor);
  EXPECT_TRUE(dosyalar().empty());
}

}  // namespace
