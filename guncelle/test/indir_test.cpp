// İndirme ve doğrulama, 127.0.0.1 üzerinde gerçek TLS ile (test CA'sı)
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "guncelle/guncelle.hpp"
#include "ortak/dosya.hpp"
#include "ortak/hata.hpp"
#include "ortak/ozet.hpp"
#include "sahte_indirme.hpp"
#include "yardimci.hpp"
#include "yerel.hpp"

namespace {

namespace fs = std::filesystem;
using test::SahteIndirme;

// Every test gets its own temporary folder and its own TLS server. The two environment overrides
// point the downloader at that server's address prefix and at the test CA. Member order is a rule
// here, because C++ initialises in declaration order: the prefix needs the server's address, the
// target folder needs the temporary root, and the digest needs the body. Destruction runs in
// reverse, so the overrides end while the server still exists.
class Indir : public ::testing::Test {
 protected:
  // One CA is shared by the whole suite. It is a pointer because it must be built in
  // SetUpTestSuite, before any fixture object dereferences it to start its server.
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

  std::string adres(const std::string& yol) const { return sunucu.adres() + yol; }
  // Güncelleme hatasının iletisi (başka türden hata sınamayı bozar)
  std::string hata(const std::function<void()>& f) {
    // The result is always text, so one comparison covers three outcomes: the expected message, an
    // exception of another type, and no exception at all. The specific handler stands first, since
    // the general one would otherwise take its errors and add the prefix.
    try {
      f();
    } catch (const guncelle::GuncellemeHatasi& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("beklenmeyen hata türü: ") + e.what();
    }
    return "hata yok";
  }
  // Lists the top level of the target folder. With the error_code overload a missing folder gives
  // an empty list instead of throwing, so callers can expect "nothing left" even when no folder
  // was made.
  std::vector<std::string> dosyalar() {
    std::vector<std::string> v;
    std::error_code ec;
    // indirmelerin kilit dosyası klasörde kalır; sayılmaz
    for (auto& g : fs::directory_iterator(klasor, ec))
      if (g.path().filename() != ".indirme.kilit") v.push_back(test::ym(g.path().filename()));
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Indir, DogrulanmisDosyaVeIlerleme) {
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik}; };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ilerleme;
  // The saved name comes from the last path segment: the query is dropped and the encoded space
  // becomes an underscore. The digest is passed with blanks and a newline around it, which must be
  // trimmed before it is checked.
  auto yol = guncelle::indir(adres("/indir/Kurulum%20v1.2.exe?x=1"), "  " + ozet + "\n", klasor,
                             [&](std::uint64_t a, std::uint64_t b) { ilerleme.emplace_back(a, b); });
  EXPECT_EQ(yol, klasor / "Kurulum_v1.2.exe");
  EXPECT_EQ(test::dosya_oku(yol), icerik);
  EXPECT_EQ(dosyalar(), std::vector<std::string>{"Kurulum_v1.2.exe"});
  ASSERT_FALSE(ilerleme.empty());
  // The last report has to say 700003 of 700003: 700000 filler bytes plus the three of "son".
  EXPECT_EQ(ilerleme.back(), std::make_pair(std::uint64_t(icerik.size()), std::uint64_t(icerik.size())));
  // her çağrı yazılıp özetlenmiş baytları artarak bildirir
  std::uint64_t onceki = 0;
  for (auto& [a, b] : ilerleme) {
    // The comparison is strict, so a report that adds no new bytes fails too.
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
  // Starts at 1 so that the 0 expected below can only come from the callback having run.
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
  // Uppercasing by arithmetic keeps the test input independent of the Turkish locale now in force.
  // Digits pass through unchanged.
  for (auto& c : buyuk) c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  // Two rounds with the same body of 700003 bytes: the first announces the true length, the second
  // announces 700004, one byte more than is sent.
  for (std::uint64_t duyurulan : {std::uint64_t(icerik.size()), std::uint64_t(icerik.size() + 1)}) {
    sunucu.yanit = [&](const std::string&) {
      // The server's own length header is switched off, so the upper-case one written here is the
      // sole source of the length.
      return SahteIndirme::Cevap{.basliklar = {{"CONTENT-LENGTH", std::to_string(duyurulan)}}, .govde = icerik, .uzunluk_yok = true};
    };
    std::uint64_t son_toplam = 0;
    std::string h = hata([&] { guncelle::indir(adres("/indir/c.exe"), buyuk, klasor, [&](std::uint64_t, std::uint64_t t) { son_toplam = t; }); });
    // This holds in the failing round as well: the header must already be parsed and reported
    // through progress before the missing byte is noticed. The starting value 0 would reveal a
    // header that was not recognised.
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
  // The rows fix the naming rule. The last usable segment wins, so "a/./" gives "a". Leading dots
  // are stripped, and a name made only of dots, encoded or not, leaves nothing and falls back to
  // "guncelleme.bin". The fragment is cut, and each two-byte Turkish letter turns into one
  // underscore. An address without a path takes the fallback as well, not the host name.
  for (auto [u, a] : {D{"https://k/indir/", "indir"}, D{"https://k/indir/kurulum%20v1.2.exe", "kurulum_v1.2.exe"},
                      D{"https://k/indir/.gizli", "gizli"}, D{"https://k/indir/...", "guncelleme.bin"},
                      D{"https://k/indir/%2e%2e", "guncelleme.bin"}, D{"https://k/indir/a/./", "a"},
                      D{"https://k/indir/T%C3%BCrk%C3%A7e.dmg#x", "T_rk_e.dmg"}, D{"https://k", "guncelleme.bin"}})
    EXPECT_EQ(guncelle::_dosya_adi(u), a) << u;
}

// Önek metin olarak tutmalı ve sunucuya sorulan yol için de geçerli olmalı
TEST_F(Indir, OnekVeOzetDenetimi) {
  // A permitted address, used below with bad digests so that the digest is the one possible cause
  // of the refusal.
  std::string dogru = sunucu.adres() + "/indir/a.exe";
  // Host, port and path match the permitted address; only the scheme differs.
  std::string http = "http://127.0.0.1:" + std::to_string(sunucu.port()) + "/indir/a.exe";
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
  // Four ways to miss 64 hex digits: one too few, one too many, the right length with a letter
  // outside hex, and empty.
  for (std::string o : {ozet.substr(1), ozet + "0", "g" + ozet.substr(1), std::string()})
    EXPECT_EQ(hata([&] { guncelle::indir(dogru, o, klasor); }), "Güncelleme özeti (SHA-256) geçersiz.") << o;
  EXPECT_FALSE(fs::exists(klasor));  // klasör bile kurulmadı
  // Both checks run before any network traffic, so the server has seen no request at all.
  EXPECT_TRUE(sunucu.yollar().empty());
}

TEST_F(Indir, Yonlendirmeler) {
  const std::string baska = sunucu.adres("localhost");  // başka ana makine, https
  sunucu.yanit = [&](const std::string& y) -> SahteIndirme::Cevap {
    // The target lies on another host name and outside "/indir/", yet it is accepted. The prefix
    // rule binds the address the caller passes in; after a redirect the scheme is still checked
    // and the digest decides about the content.
    if (y == "/indir/cdn.exe") return {.durum = 302, .basliklar = {{"Location", baska + "/cdn/dosya"}}};
    if (y == "/indir/goreli.exe") return {.durum = 301, .basliklar = {{"Location", "/indir/gercek.exe"}}};
    if (y == "/indir/http.exe") return {.durum = 302, .basliklar = {{"Location", "http://127.0.0.1/indir/a.exe"}}};
    if (y == "/indir/ftp.exe") return {.durum = 307, .basliklar = {{"Location", "ftp://127.0.0.1/indir/a.exe"}}};
    if (y.starts_with("/indir/halka")) {
      // "/indir/halka" is 12 characters long, so the rest is the number of hops left. "halka2"
      // leads to "halka1", then "halka0", which falls through to the real body.
      int n = std::stoi(y.substr(12));
      if (n > 0) return {.durum = 302, .basliklar = {{"Location", "/indir/halka" + std::to_string(n - 1)}}};
    }
    return {.govde = icerik};
  };
  EXPECT_EQ(test::dosya_oku(guncelle::indir(adres("/indir/cdn.exe"), ozet, klasor)), icerik);
  EXPECT_EQ(sunucu.yollar().back(), "/cdn/dosya");
  // A relative Location is resolved against the current address. The file keeps the name that was
  // asked for, not the "gercek.exe" it was redirected to.
  EXPECT_EQ(guncelle::indir(adres("/indir/goreli.exe"), ozet, klasor), klasor / "goreli.exe");
  for (const char* y : {"/indir/http.exe", "/indir/ftp.exe"})
    EXPECT_EQ(hata([&] { guncelle::indir(adres(y), ozet, klasor); }), "İndirme adresi güvenli olmayan bir yere yönlendirildi.") << y;
  EXPECT_NO_THROW(guncelle::indir(adres("/indir/halka10"), ozet, klasor));  // on sekme izlenir
  // Ten redirects are the limit; the eleventh is refused and its number appears in the message.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/halka11"), ozet, klasor); }), "Güncelleme indirilemedi: çok fazla yönlendirme (11)");
  // Only the three successes leave a file. The refused redirects and the chain of eleven leave
  // neither a result nor a partial file.
  EXPECT_EQ(dosyalar(), (std::vector<std::string>{"cdn.exe", "goreli.exe", "halka10"}));
}

TEST_F(Indir, UzunlukBoslukOzetVeSunucuHatalari) {
  struct D { SahteIndirme::Cevap cevap; std::string ileti; };
  // Several rows would fail the digest too, so the table also fixes which cause is reported first.
  // 500 bytes against an announced 1000 is a cut transfer, an empty body is called empty, and an
  // error status wins over whatever body comes with it.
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
    // The 500 answer from the last row is still installed, so this call fails with a server error
    // that carries an inner cause.
    guncelle::indir(adres("/indir/a.exe"), ozet, klasor);
  } catch (const guncelle::GuncellemeHatasi&) {
    EXPECT_NE(ortak::hata_izi(std::current_exception()).find("Nedeni: "), std::string::npos);
  }
}

TEST_F(Indir, IptalVeSinirlar) {
  sunucu.yanit = [&](const std::string&) { return SahteIndirme::Cevap{.govde = icerik, .parca = 100000}; };
  int soru = 0;
  // Cancelling at the first question must stop the work at once; the count of exactly 1 shows that
  // the question is not repeated after a yes.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, [&] { return ++soru >= 1; }); }), "İndirme iptal edildi.");
  EXPECT_EQ(soru, 1);
  EXPECT_TRUE(dosyalar().empty());
  soru = 0;
  // Here the first two questions are answered no, so the transfer is under way when it is
  // cancelled, and the partial file must still be removed.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, [&] { return ++soru >= 3; }); }), "İndirme iptal edildi.");
  EXPECT_TRUE(dosyalar().empty());
  // sonu gelmeyen gövde diski doldurmaz
  sunucu.yanit = [](const std::string&) { return SahteIndirme::Cevap{.sonsuz = true}; };
  // 1 << 20 is 1048576, the number that appears in the expected message.
  EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, {}, {.en_buyuk = 1 << 20}); }),
            "Güncelleme indirilemedi: dosya 1048576 bayt sınırını aşıyor");
  EXPECT_TRUE(dosyalar().empty());
  // yönlendirme ve hata yanıtlarının sonsuz gövdesi de sınıra sayılır ve her okumadan önce iptal sorulur
  for (int durum : {302, 500}) {
    sunucu.yanit = [&](const std::string&) {
      return SahteIndirme::Cevap{.durum = durum, .basliklar = {{"Location", adres("/indir/b.exe")}}, .sonsuz = true};
    };
    // For these statuses the size limit ends the reading of the body, but the user is told the
    // status, not the limit.
    EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, {}, {.en_buyuk = 1 << 20}); }),
              "Sunucu hatası " + std::to_string(durum) + ": güncelleme indirilemedi.");
    soru = 0;
    // No small limit is passed here, so the endless body has to be ended by the fifth cancel
    // question.
    EXPECT_EQ(hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, [&] { return ++soru >= 5; }); }), "İndirme iptal edildi.");
    EXPECT_EQ(soru, 5);
    EXPECT_TRUE(dosyalar().empty());
  }
}

// Veri gelmeyen aktarım süre sınırında biter (sınama 1 sn sınır verir); yavaş ama sürekli olan bitmez
TEST_F(Indir, VeriBeklemeSuresi) {
  // One byte arrives and then the connection stays open without data, so only the waiting limit
  // can end it.
  sunucu.yanit = [](const std::string&) { return SahteIndirme::Cevap{.govde = "x", .asili = true}; };
  std::string h = hata([&] { guncelle::indir(adres("/indir/a.exe"), ozet, klasor, {}, {}, {.zaman_asimi = 1}); });
  EXPECT_TRUE(h.starts_with("Güncelleme indirilemedi: ")) << h;
  EXPECT_TRUE(dosyalar().empty());
  std::string yavas(8, 'y');
  sunucu.yanit = [&](const std::string&) {
    // Eight single bytes with 160 ms pauses take more than the 1 s limit in total (seven pauses
    // are already 1120 ms), while each pause stays well below it. A limit on the whole transfer
    // would fail here; a limit on silence does not.
    return SahteIndirme::Cevap{.govde = yavas, .parca = 1, .ara = std::chrono::milliseconds(160)};
  };
  EXPECT_EQ(test::dosya_oku(guncelle::indir(adres("/indir/a.exe"), ortak::sha256_hex(yavas), klasor, {}, {}, {.zaman_asimi = 1})), yavas);
}

TEST_F(Indir, GuvenilmeyenSertifika) {
  // This override replaces the fixture's CA for the length of the test. With an empty CA file the
  // server's certificate has no known issuer, so the download must fail even though body and
  // digest match.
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
  // None of these nested folders exist yet; the download has to create the whole chain.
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
  // Content and length differ from the first body, so a mix of the two downloads would match
  // neither digest.
  const std::string ikinci = std::string(600000, 'm') + "başka";
  sunucu.yanit = [&](const std::string& y) {
    // The query picks the body. Both addresses end in the same "a.exe", which makes the two
    // downloads compete for one final name.
    return SahteIndirme::Cevap{.govde = y.find("b=") != std::string::npos ? ikinci : icerik, .parca = 50000,
                               .ara = std::chrono::milliseconds(15)};
  };
  // The progress callbacks run for two downloads started on separate threads, so this lock guards
  // both vectors.
  std::mutex m;
  std::vector<int> sira;
  std::vector<std::string> parcalar;
  auto indir = [&](int no, const std::string& sorgu, const std::string& oz) {
    return guncelle::indir(adres("/indir/a.exe?" + sorgu), oz, klasor, [&, no](std::uint64_t, std::uint64_t) {
      std::lock_guard<std::mutex> g(m);
      sira.push_back(no);
      // Looking into the folder during progress catches the partial files while they exist; after
      // the download they are gone.
      for (const auto& a : dosyalar())
        if (a.ends_with(".parca")) parcalar.push_back(a);
    });
  };
  // Each path is written by one thread and read only after both joins, so these need no lock.
  fs::path y1, y2;
  std::thread a([&] { y1 = indir(1, "a=1", ozet); });
  std::thread b([&] { y2 = indir(2, "b=1", ortak::sha256_hex(ikinci)); });
  a.join();
  b.join();
  EXPECT_EQ(y1, klasor / "a.exe");
  EXPECT_EQ(y2, klasor / "a.exe");
  // ilerlemeler karışmaz: biri bütünüyle öbüründen önce
  ASSERT_FALSE(sira.empty());
  // Counts the places where neighbouring reports come from different downloads: 1,1,2,2 gives 1,
  // while an interleaved 1,2,1 gives 2. Zero would mean that one of them reported nothing.
  std::size_t degisim = 0;
  for (std::size_t i = 1; i < sira.size(); ++i) degisim += sira[i] != sira[i - 1];
  EXPECT_EQ(degisim, 1u);
  // sonra biten kazanır ve dosyası kendi özetine uyar
  EXPECT_TRUE(guncelle::ozet_tutuyor(klasor / "a.exe", sira.back() == 1 ? ozet : ortak::sha256_hex(ikinci)));
  // her çağrının kendi parça adı (son ad + kimlik + ".parca"); iş bitince hiçbiri kalmaz
  ASSERT_FALSE(parcalar.empty());
  // Something must stand between "a.exe." and "parca". With a plain "a.exe.parca" two calls would
  // share one partial file.
  for (const auto& p : parcalar) EXPECT_TRUE(p.starts_with("a.exe.") && p != "a.exe.parca") << p;
  EXPECT_EQ(dosyalar(), std::vector<std::string>{"a.exe"});
  // klasörün temizliği de aynı kilitle: eski dosyalar gider, kilit dosyası kalır
  test::dosya_yaz(klasor / "eski" / "x.exe", "x");
  // The cleanup must take the finished file and also the subfolder with its content.
  guncelle::indirme_klasorunu_temizle(klasor);
  EXPECT_TRUE(dosyalar().empty());
  EXPECT_TRUE(fs::exists(klasor / ".indirme.kilit"));
}

}  // namespace
