/*
 * Drives the application's service API against real files in a temporary folder and checks the
 * JSON reply together with what is left on disk. The fixture points the data and incoming-package
 * folders into that folder and swaps in a recording opener, so opening a document or a link leaves
 * a line in a list. Later tests in a body often depend on the files made by earlier calls, so the
 * order of statements matters. The harder cases cover attachments: their index, dizin.json, must
 * agree with the stored content when writes overlap, when the index is damaged or unreadable, and
 * at each step of a replacement.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "kayit_acici.hpp"
#include "ortak/base64.hpp"
#include "uygulama/acici.hpp"
#include "uygulama/api.hpp"
#include "kullanici.hpp"
#include "surec.hpp"
#include "yardimci.hpp"
#include "yerel.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// GoogleTest builds a new object for each test, so no files or recorded openings carry over from
// one test to another. The path helpers work under kok, which keeps the tests off the real data
// folder.
class Servis : public ::testing::Test {
 protected:
  // Member order matters here: veri and gelen compute their paths from kok, and api is constructed
  // only after both settings exist. Members are destroyed in reverse, so api goes before the
  // folder it works in.
  test::GeciciKlasor kok;
  test::Ortam veri{"TAVRO_VERI", (kok / "veri").string()};
  test::Ortam gelen{"KELMOR_TAVRO_GELEN", (kok / "gelen").string()};
  uygulama::Api api;
  std::shared_ptr<test::KayitAcici> acici = std::make_shared<test::KayitAcici>();
  // The recorder has to be in place before the test body runs, because the opening tests compare
  // acilanlar with entries such as "dosya ..." and "url ...".
  void SetUp() override { api.acici = acici; }
  fs::path g(const std::string& ad) const { return kok / "gelen" / ad; }
  // A larger sn means an older file: 10 puts the modification time ten seconds in the past, 60 a
  // full minute.
  void dokun(const fs::path& p, int sn) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(sn));
  }
};

// Nine files are written and six must be listed. The text file, the package under aktarilan and
// the one with the unconvertible name stay out, while damaged packages stay in with a mark.
TEST_F(Servis, GelenListesiYenidenEskiye) {
  // With no package written yet the answer is still a success with an empty list, and it names the
  // folder.
  EXPECT_EQ(api.gelen_listele(), (json::object{{"ok", true}, {"liste", json::array{}}, {"klasor", (kok / "gelen").string()}}));
  test::dosya_yaz(g("a.tavro"), R"({"proje": {"kod": "P-1", "rev": 2, "ad": "Şaft", "musteri": "Çelik AŞ"}, "parcalar": []})");
  test::dosya_yaz(g("b.tavro"), R"({"proje": null})");
  test::dosya_yaz(g("c.tavro"), "{bozuk");
  // The JSON structure is fine here, but the byte 0xFF can't occur in UTF-8, so the package counts
  // as damaged.
  test::dosya_yaz(g("d.tavro"), "{\"proje\": {\"ad\": \"\xff\"}}");
  // This one and the next parse as JSON but have the wrong shape: the root is an array, then proje
  // is a string. Both must get the same mark as unparseable text.
  test::dosya_yaz(g("e.tavro"), "[1, 2]");
  test::dosya_yaz(g("f.tavro"), R"({"proje": "metin"})");
  test::dosya_yaz(g("notlar.txt"), "x");
  test::dosya_yaz(g("aktarilan/eski.tavro"), "{}");
  // metne çevrilemeyen ad (Windows'ta geçersiz UTF-16, burada geçersiz UTF-8) listeyi bozmaz: atlanır
  test::dosya_yaz(g("ad-\xff\xfe.tavro"), "{}");
  // Files written in quick succession can share a modification time, so the ages are set by hand:
  // a is 10 seconds old, b 20, and so on to f at 60. Newest first then gives exactly this order.
  const char* sira[] = {"a.tavro", "b.tavro", "c.tavro", "d.tavro", "e.tavro", "f.tavro"};
  for (int i = 0; i < 6; ++i) dokun(g(sira[i]), 10 * (i + 1));
  auto r = api.gelen_listele();
  ASSERT_EQ(r.at("ok"), true);
  const auto& l = r.at("liste").as_array();
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0].at("ad"), "a.tavro");
  EXPECT_EQ(l[0].at("kod"), "P-1");
  EXPECT_EQ(l[0].at("rev"), 2);
  EXPECT_EQ(l[0].at("proje_ad"), "Şaft");
  EXPECT_EQ(l[0].at("musteri"), "Çelik AŞ");
  EXPECT_EQ(l[0].at("boyut"), static_cast<std::int64_t>(fs::file_size(g("a.tavro"))));
  EXPECT_EQ(l[0].at("tarih").as_string().size(), 16u);
  // A null proje is accepted as a package without project data: its fields come back as empty
  // strings, with no bozuk mark.
  EXPECT_EQ(l[1].at("kod"), "");
  EXPECT_EQ(l[1].at("musteri"), "");
  EXPECT_FALSE(l[1].as_object().contains("bozuk"));
  // Entries 2 to 5 are c, d, e and f. A damaged package carries bozuk and must not carry project
  // fields.
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(l[i].at("bozuk"), true) << l[i];
    EXPECT_FALSE(l[i].as_object().contains("kod"));
  }
}

// Kardeş ürünün JSON.stringify'ı derin ve yarım vekilli metin yazabilir: paket bozuk sayılmaz
TEST_F(Servis, GelenPaketDerinVeYarimVekilli) {
  test::dosya_yaz(g("d.tavro"), R"({"proje": {"kod": "P-\ud83d", "ad": "Mil"}, "agac": )" + std::string(100, '[') +
                                   std::string(100, ']') + "}");
  auto l = api.gelen_listele().at("liste").as_array();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_FALSE(l[0].as_object().contains("bozuk")) << l[0];
  // The lone surrogate is replaced by U+FFFD, whose UTF-8 form is these three bytes, and the rest
  // of the code survives.
  EXPECT_EQ(l[0].at("kod"), "P-\xEF\xBF\xBD");
  EXPECT_EQ(l[0].at("proje_ad"), "Mil");
}

TEST_F(Servis, PaketBoyutSiniri) {
  // Checks both sides of the limit: 50,000,000 bytes can still be read, one byte more is refused.
  // The second round truncates and reuses the same file, so the list keeps one entry.
  for (std::uintmax_t boyut : {50000000u, 50000001u}) {
    fs::path p = g("buyuk.tavro");
    fs::create_directories(p.parent_path());
    {
      // The inner block closes the stream first, so the two characters are on disk before
      // resize_file extends the file with zero bytes.
      std::ofstream o(p);
      o << "{}";
    }
    fs::resize_file(p, boyut);
    auto l = api.gelen_listele().at("liste").as_array();
    ASSERT_EQ(l.size(), 1u);
    // Three members mean that neither project fields nor a bozuk mark was added, at either size.
    EXPECT_EQ(l[0].as_object().size(), 3u) << "boyut, ad, tarih yalnız";
    auto r = api.gelen_oku("buyuk.tavro");
    if (boyut == 50000000u) EXPECT_EQ(r.at("metin").as_string().size(), 50000000u);
    else EXPECT_EQ(r, (json::object{{"ok", false}, {"hata", "Paket çok büyük"}}));
  }
}

TEST_F(Servis, PaketOkuVeArsivle) {
  test::dosya_yaz(g("p.tavro"), "{\"proje\": {}}");
  // This file really exists at the place "../x.tavro" leads to, so the refusal below comes from
  // the form of the name and not from a missing file.
  test::dosya_yaz(kok / "x.tavro", "dışarıda");
  for (const char* ad : {"../x.tavro", "a/b.tavro", "a\\b.tavro", ".x.tavro", "x.json", "yok.tavro"})
    EXPECT_EQ(api.gelen_oku(ad), (json::object{{"ok", false}, {"hata", "Paket bulunamadı"}})) << ad;
  EXPECT_EQ(api.gelen_oku("p.tavro"), (json::object{{"ok", true}, {"metin", "{\"proje\": {}}"}}));
  // An older archived copy of the same name is already there. Archiving must replace it, which the
  // content check after the call proves.
  test::dosya_yaz(g("aktarilan/p.tavro"), "eski kopya");
  EXPECT_EQ(api.gelen_arsivle("p.tavro"), (json::object{{"ok", true}}));
  EXPECT_EQ(test::dosya_oku(g("aktarilan/p.tavro")), "{\"proje\": {}}");
  EXPECT_EQ(api.gelen_listele().at("liste").as_array().size(), 0u);
  // The first call moved the package out of the incoming folder, so a second one finds nothing to
  // archive.
  EXPECT_EQ(api.gelen_arsivle("p.tavro"), (json::object{{"ok", false}, {"hata", "Paket bulunamadı"}}));
}

// A drawing must be given by absolute path, be an existing file rather than a folder, and have an
// accepted extension in either letter case.
TEST_F(Servis, CizimAc) {
  test::dosya_yaz(kok / "çizim 1.PDF", "%PDF");
  // A folder whose name ends in .pdf: the extension alone must not be enough.
  fs::create_directories(kok / "klasor.pdf");
  test::dosya_yaz(kok / "not.txt", "x");
  EXPECT_EQ(api.cizim_ac(json::value((kok / "çizim 1.PDF").string())), (json::object{{"ok", true}}));
  // In order: a relative path to a file that does exist under kok, a wrong extension, a folder,
  // and a missing file. All four get the same message.
  for (std::string y : {std::string("çizim 1.PDF"), (kok / "not.txt").string(), (kok / "klasor.pdf").string(), (kok / "yok.pdf").string()})
    EXPECT_EQ(api.cizim_ac(json::value(y)), (json::object{{"ok", false}, {"hata", "Çizim bulunamadı"}})) << y;
  // Comparing the whole list also shows that none of the four refused paths reached the opener.
  EXPECT_EQ(acici->acilanlar, std::vector<std::string>{"dosya " + uygulama::dosya_adresi((kok / "çizim 1.PDF").string())});
  EXPECT_NE(acici->acilanlar[0].find("%C3%A7izim%201.PDF"), std::string::npos);
}

// GTK masaüstünün yerel ayarını kurar: Türkçede tolower('I') 'I' kalır; uzantı yine tanınır
TEST_F(Servis, CizimUzantisiTurkceYerelde) {
  test::TurkceYerel yerel;
  test::dosya_yaz(kok / "PARÇA İŞ.TIF", "II*");
  test::dosya_yaz(kok / "gövde.TIFF", "II*");
  for (const char* ad : {"PARÇA İŞ.TIF", "gövde.TIFF"})
    EXPECT_EQ(api.cizim_ac(json::value((kok / ad).string())), (json::object{{"ok", true}})) << ad;
  EXPECT_EQ(acici->acilanlar.size(), 2u);
}

// Türkçe yerelde de adresin şeması ve ana makinesi ASCII ile küçülür ("GIRIS" → "giris").
TEST_F(Servis, AdresTurkceYerelde) {
  test::TurkceYerel yerel;
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", "https://giris.hesap.ornek"};
  for (const char* u : {"HTTPS://GIRIS.HESAP.ORNEK/İŞ", "HttpS://Giris.Hesap.Ornek:9443/x"})
    EXPECT_EQ(api.url_ac(json::value(u)), (json::object{{"ok", true}})) << u;
  // Folding the letters must not loosen the scheme rule: the host is the permitted one, but plain
  // http is still refused.
  EXPECT_EQ(api.url_ac(json::value("HTTP://GIRIS.HESAP.ORNEK/")).at("ok"), false);
}

// The file name is derived from the title: letters, Turkish ones included, digits and dots stay,
// and a run of other characters becomes one underscore. In "çelik #42" the space and the #
// together give "çelik_42".
TEST_F(Servis, BelgeAdlari) {
  struct D { std::string ad; std::string dosya; };
  // Slashes turn into underscores, so "a/../../b.html" becomes the single name "a_.._.._b.html"
  // inside belgeler. An empty title falls back to belge.html, and 300 letters are cut to 120.
  const std::vector<D> durumlar = {
      {"İş takip formu çelik #42.html", "İş_takip_formu_çelik_42.html"},
      {"ğüşiöç ĞÜŞİÖÇ ı.html", "ğüşiöç_ĞÜŞİÖÇ_ı.html"},
      {"a/../../b.html", "a_.._.._b.html"},
      {"###", "_"},
      {"", "belge.html"},
      {std::string(300, 'a'), std::string(120, 'a')},
  };
  for (const auto& d : durumlar) {
    auto r = api.belge_ac(json::value(d.ad), "<p>ç</p>");
    fs::path beklenen = kok / "veri" / "belgeler" / d.dosya;
    EXPECT_EQ(r, (json::object{{"ok", true}, {"yol", beklenen.string()}})) << d.ad;
    EXPECT_EQ(test::dosya_oku(beklenen), "<p>ç</p>");
    EXPECT_EQ(acici->acilanlar.back(), "dosya " + uygulama::dosya_adresi(beklenen.string()));
  }
  // Log capture starts only now, so the expected list holds just the error of the call below.
  test::GunlukYakala g;
  // Dots are kept, so ".." would name the parent folder instead of a file. The call answers with
  // ok false and logs the error.
  EXPECT_EQ(api.belge_ac("..", "x").at("ok"), false);
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR Belge açılamadı"});
}

TEST_F(Servis, BaglantiIzinleri) {
  struct D { std::string url; bool izin; };
  // The decision rests on the https scheme and the exact host; port, user part, path and letter
  // case of the host don't change it. A backslash ends the host as a slash does, so
  // "kotu.com\\@kelmor.com.tr" belongs to kotu.com. Text with a leading space or a zero byte is
  // refused.
  const std::vector<D> durumlar = {
      {"https://kelmor.com.tr/urunler", true}, {"https://www.kelmor.com.tr", true}, {"https://KELMOR.COM.TR/Yardim?x=1", true},
      {"HTTPS://kelmor.com.tr", true}, {"https://kelmor.com.tr:8443/a", true}, {"https://hesap.kelmor.com.tr/giris", true},
      {"https://kelmor.com.tr/ürünler", true}, {"https://kelmor.com.tr/arama?q=çelik mil", true},
      {"https://usta@kelmor.com.tr/", true}, {"https://kelmor.com.tr\\@kotu.com", true},  // tarayıcı da kelmor'u açar
      {"http://kelmor.com.tr", false}, {"https://destek.kelmor.com.tr", false}, {"https://kelmor.com.tr.kotu.com", false},
      {"https://kelmor.com.tr@kotu.com/", false}, {"https://kotu.com\\@kelmor.com.tr", false}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"https:///yol", false}, {"www.kelmor.com.tr", false}, {"/yardim", false},
      {" https://kelmor.com.tr", false}, {"", false}, {std::string(12, '\0'), false}, {std::string("https://kelmor.com.tr") + char(0) + ".kotu.com", false},
      {"https://[::1]/", false}};
  for (const auto& [u, izin] : durumlar) {
    // Emptied for each case, so the checks below see only what this address caused.
    acici->acilanlar.clear();
    auto r = api.url_ac(json::value(u));
    if (izin) {
      EXPECT_EQ(r, (json::object{{"ok", true}})) << u;
      // The opener receives the address exactly as given; lowering the case serves the comparison
      // only.
      EXPECT_EQ(acici->acilanlar, std::vector<std::string>{"url " + u});
    } else {
      EXPECT_EQ(r, (json::object{{"ok", false}, {"hata", "İzin verilmeyen adres"}})) << u;
      EXPECT_TRUE(acici->acilanlar.empty());
    }
  }
  // hiç bölünemeyen adres köprüye kaçar
  EXPECT_THROW(api.url_ac("https://[::1/"), std::invalid_argument);
  // hesap hizmetinin ana makinesi çalışırken okunur (istemcinin konuştuğu adres)
  test::Ortam sunucu{"TAVRO_HESAP_SUNUCU", "https://Deneme.Hesap.Ornek:9443/api"};
  // Only the host of the setting counts: it is compared without regard to case, and its port 9443
  // isn't demanded of the link.
  EXPECT_EQ(api.url_ac("https://deneme.hesap.ornek/x"), (json::object{{"ok", true}}));
  // The setting replaces the usual account host instead of adding to it, so an address on the host
  // accepted in the table above is now refused.
  EXPECT_EQ(api.url_ac("https://hesap.kelmor.com.tr/x").at("ok"), false);
}

TEST(DosyaAdresi, PosixVeWindowsYollari) {
  struct D { const char* yol; const char* adres; };
  for (auto [y, a] : {D{"/ev/usta/belgeler/İş formu.html", "file:///ev/usta/belgeler/%C4%B0%C5%9F%20formu.html"},
                      D{"C:\\Users\\usta\\AppData\\Roaming\\Kelmor Tavro\\belgeler\\İş_formu.html",
                        "file:///C:/Users/usta/AppData/Roaming/Kelmor%20Tavro/belgeler/%C4%B0%C5%9F_formu.html"},
                      D{"d:/cizim/parça#2.pdf", "file:///d:/cizim/par%C3%A7a%232.pdf"},
                      D{"\\\\sunucu\\paylaşım\\a.pdf", "file://sunucu/payla%C5%9F%C4%B1m/a.pdf"},
                      D{"/tmp/a:b", "file:///tmp/a%3Ab"}})
    EXPECT_EQ(uygulama::dosya_adresi(y), a) << y;
}

// Follows a model through writing, reading and deletion. A project id is "pr" with one to nine
// digits, and the content must begin with TAVM.
TEST_F(Servis, ModelDeposu) {
  // The length is passed because the text starts with a zero byte, which would otherwise end it at
  // once. The count of 8 is in bytes, and ö takes two of them.
  std::string model = "TAVM" + std::string("\0\x01gövde", 8);
  for (const char* pid : {"pr1", "pr123456789"}) {
    EXPECT_EQ(api.model_yaz(pid, json::value(ortak::b64_kodla(model))), (json::object{{"ok", true}})) << pid;
    EXPECT_EQ(api.model_oku(pid), (json::object{{"ok", true}, {"b64", ortak::b64_kodla(model)}}));
  }
  // No temporary file may remain beside the finished model.
  EXPECT_FALSE(fs::exists(kok / "veri" / "modeller" / "pr1.tmp"));
  // These ids have no digits, ten digits, capital letters, a trailing letter, and a number instead
  // of text. Each must be refused before anything is stored.
  for (json::value pid : {json::value("pr"), json::value("pr1234567890"), json::value("PR1"), json::value("pr1a"), json::value(12)})
    EXPECT_EQ(api.model_yaz(pid, json::value(ortak::b64_kodla(model))), (json::object{{"ok", false}, {"hata", "Geçersiz proje"}}));
  // Shorter than the signature, a wrong first letter, and empty content: the signature check has
  // to cope with all three.
  for (std::string icerik : {std::string("TAV"), std::string("XAVM1234"), std::string()})
    EXPECT_EQ(api.model_yaz("pr2", json::value(ortak::b64_kodla(icerik))), (json::object{{"ok", false}, {"hata", "Geçersiz model"}}));
  test::GunlukYakala g;
  // Here the text ends in a newline after its padding. Unlike the refusals above, this failure is
  // written to the log.
  EXPECT_EQ(api.model_yaz("pr2", "VEFWTQ==\n").at("ok"), false);
  EXPECT_EQ(g.ozet(), std::vector<std::string>{"ERROR Model yazılamadı"});
  // None of the failed attempts may leave a model behind for pr2.
  EXPECT_EQ(api.model_oku("pr2"), (json::object{{"ok", false}, {"hata", "Model yok"}}));
  EXPECT_EQ(api.model_sil("pr1"), (json::object{{"ok", true}}));
  EXPECT_FALSE(fs::exists(kok / "veri" / "modeller" / "pr1.tavm"));
  // Deleting with an invalid id differs between the two stores: for models it is a success with
  // nothing to do, for attachments it is ok false without a message.
  EXPECT_EQ(api.model_sil("gecersiz"), (json::object{{"ok", true}}));
  EXPECT_EQ(api.dosya_sil("gecersiz"), (json::object{{"ok", false}}));
}

TEST_F(Servis, EkDeposuVeDizini) {
  // Takes the metadata as JSON text and the content as plain bytes, which it encodes the way the
  // page would send them.
  auto yaz = [&](const char* meta, const std::string& icerik) { return api.dosya_yaz(json::parse(meta), json::value(ortak::b64_kodla(icerik))); };
  EXPECT_EQ(yaz(R"({"id": "fA", "ad": "resim.png", "blob": "x", "size": 999})", "abc"), (json::object{{"ok", true}}));
  EXPECT_EQ(yaz(R"({"id": "fB", "ad": "b"})", "12345"), (json::object{{"ok", true}}));
  // Writing an existing id again replaces its entry and moves it to the end, so fB comes first in
  // the list below.
  EXPECT_EQ(yaz(R"({"id": "fA", "ad": "yeni.png"})", "abcd"), (json::object{{"ok", true}}));
  // The sizes are counted from the stored bytes: fB never sent one and still shows 5, and fA shows
  // the 4 bytes of its second content.
  EXPECT_EQ(api.dosya_liste(), json::parse(R"({"ok": true, "liste": [{"id": "fB", "ad": "b", "size": 5}, {"id": "fA", "ad": "yeni.png", "size": 4}]})"));
  EXPECT_EQ(api.dosya_oku("fA"), (json::object{{"ok", true}, {"b64", ortak::b64_kodla("abcd")}}));
  // The longest accepted id is f followed by 80 characters; one more is refused two lines on.
  std::string uzun = "f" + std::string(80, 'x');
  EXPECT_EQ(yaz(("{\"id\": \"" + uzun + "\"}").c_str(), "1"), (json::object{{"ok", true}}));
  EXPECT_EQ(yaz(("{\"id\": \"" + uzun + "x\"}").c_str(), "1"), (json::object{{"ok", false}, {"hata", "Geçersiz kimlik"}}));
  EXPECT_EQ(yaz("{}", "1"), (json::object{{"ok", false}, {"hata", "Geçersiz kimlik"}}));
  // elle silinmiş dosyanın kaydı da silinir
  fs::remove(kok / "veri" / "dosyalar" / "fB.bin");
  EXPECT_EQ(api.dosya_sil("fB"), (json::object{{"ok", true}}));
  EXPECT_EQ(api.dosya_oku("fB"), (json::object{{"ok", false}, {"hata", "Dosya yok"}}));
  auto l = api.dosya_liste().at("liste").as_array();
  // What remains is fA and the entry with the long id.
  EXPECT_EQ(l.size(), 2u);
  // bozuk dizin yalnız yeni kaydı tutar (başka ek dosyası yokken)
  for (auto& g : fs::directory_iterator(kok / "veri" / "dosyalar")) fs::remove(g.path());
  test::dosya_yaz(kok / "veri" / "dosyalar" / "dizin.json", "{bozuk");
  EXPECT_EQ(yaz(R"({"id": "fC"})", "z"), (json::object{{"ok", true}}));
  EXPECT_EQ(api.dosya_liste(), json::parse(R"({"ok": true, "liste": [{"id": "fC", "size": 1}]})"));
  // nesne olmayan kayıtlar olduğu gibi kalır
  test::dosya_yaz(kok / "veri" / "dosyalar" / "dizin.json", R"([5, {"id": "fC", "size": 1}])");
  // Entry 5 isn't an object, so looking up an id must step over it, both when adding fD here and
  // when deleting fC next.
  EXPECT_EQ(yaz(R"({"id": "fD"})", "zz"), (json::object{{"ok", true}}));
  EXPECT_EQ(api.dosya_sil("fC"), (json::object{{"ok", true}}));
  EXPECT_EQ(api.dosya_liste(), json::parse(R"({"ok": true, "liste": [5, {"id": "fD", "size": 2}]})"));
}

// Eight threads add ten different ids each. Adding is a read, change and write of one shared
// index, so without mutual exclusion one thread would overwrite another's entry and fewer than 80
// would remain.
TEST_F(Servis, AyniAndaEkYazimlariKaybolmaz) {
  std::vector<std::thread> t;
  for (int i = 0; i < 8; ++i)
    t.emplace_back([&, i] {
      for (int j = 0; j < 10; ++j)
        api.dosya_yaz(json::object{{"id", "f" + std::to_string(i) + "_" + std::to_string(j)}}, json::value(ortak::b64_kodla("x")));
    });
  for (auto& x : t) x.join();
  EXPECT_EQ(api.dosya_liste().at("liste").as_array().size(), 80u);
}

// Değiştirilen ekin yeni içeriği öbür ada yazılır, dizin onu gösterir, sonra eskisi silinir: dizin
// kaydı ile okunan içerik her an eşleşir; sayfaya giden liste iç üyeyi taşımaz; silme iki adı da
// kaldırır; bozuk dizin ikinci addaki içerikten de kurulur.
TEST_F(Servis, DegistirilenEkDizinleEslesir) {
  // The content doubles as the display name, so an index entry paired with the wrong file shows up
  // at once in the list check.
  auto yaz = [&](const std::string& icerik) {
    return api.dosya_yaz(json::object{{"id", "fA"}, {"ad", icerik}}, json::value(ortak::b64_kodla(icerik)));
  };
  const fs::path klasor = kok / "veri" / "dosyalar";
  // Collects all names in the folder; comparing the full set also catches leftover old content and
  // temporary files.
  auto adlar = [&] {
    std::set<std::string> v;
    for (auto& g : fs::directory_iterator(klasor)) v.insert(g.path().filename().string());
    return v;
  };
  struct D { std::string icerik; std::set<std::string> dosyalar; };
  // The content alternates between fA.bin and fA.2.bin with each write, and only the current one
  // stays beside the index.
  for (const auto& d : {D{"abc", {"fA.bin", "dizin.json"}}, D{"123456789012", {"fA.2.bin", "dizin.json"}},
                        D{"xy", {"fA.bin", "dizin.json"}}, D{"uzun içerik", {"fA.2.bin", "dizin.json"}}}) {
    EXPECT_EQ(yaz(d.icerik), (json::object{{"ok", true}}));
    EXPECT_EQ(adlar(), d.dosyalar) << d.icerik;
    EXPECT_EQ(api.dosya_oku("fA"), (json::object{{"ok", true}, {"b64", ortak::b64_kodla(d.icerik)}}));
    // Sizes are in bytes: "uzun içerik" has 11 letters and spaces but counts 12, as ç takes two
    // bytes.
    EXPECT_EQ(api.dosya_liste(), (json::object{{"ok", true},
                                               {"liste", json::array{json::object{{"id", "fA"}, {"ad", d.icerik}, {"size", d.icerik.size()}}}}}));
  }
  // sayfanın gönderdiği iç üye yok sayılır
  EXPECT_EQ(api.dosya_yaz(json::object{{"id", "fA"}, {"_icerik", "fA.2.bin"}}, json::value(ortak::b64_kodla("q"))), (json::object{{"ok", true}}));
  // The previous content was in fA.2.bin, so "q" went to fA.bin. Had the page's _icerik been
  // believed, this read would look in the wrong file.
  EXPECT_EQ(api.dosya_oku("fA"), (json::object{{"ok", true}, {"b64", ortak::b64_kodla("q")}}));
  // One more write puts the content back under the second name, which the rebuild below must be
  // able to find.
  EXPECT_EQ(yaz("uzun içerik"), (json::object{{"ok", true}}));
  // bozuk dizin: ikinci addaki içerik kaydıyla geri gelir
  test::dosya_yaz(klasor / "dizin.json", "{bozuk");
  auto liste = api.dosya_liste().at("liste").as_array();
  ASSERT_EQ(liste.size(), 1u) << liste;
  EXPECT_EQ(liste[0].at("size"), std::string("uzun içerik").size());
  EXPECT_EQ(api.dosya_oku("fA"), (json::object{{"ok", true}, {"b64", ortak::b64_kodla("uzun içerik")}}));
  EXPECT_EQ(api.dosya_sil("fA"), (json::object{{"ok", true}}));
  EXPECT_EQ(api.dosya_oku("fA"), (json::object{{"ok", false}, {"hata", "Dosya yok"}}));
  for (const auto& ad : adlar()) EXPECT_FALSE(ad.starts_with("fA.")) << ad;
}

// Ekin değiştirilmesinin sistem çağrıları (strace): yeni içerik öbür adda tam yazılıp eşitlenir ve
// yerine konur, klasör eşitlenir; ancak sonra dizin yerine konur; eski içerik en son silinir. Böylece
// her çökme anında dizin kaydı anlattığı içeriği gösterir (önce eski kayıt ve eski dosya, sonra yeni
// kayıt ve yeni dosya).
TEST_F(Servis, EkDegistirmeSirasiCokmeyeDayanir) {
  // The order of system calls can be observed only through strace, so without it the test is
  // skipped and not failed.
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace yok";
  const fs::path iz = kok / "iz", klasor = kok / "veri" / "dosyalar";
  // LeakSanitizer izlenen süreçte çalışamaz
  const char* asan = std::getenv("ASAN_OPTIONS");
  // -f follows threads and child processes, and -o sends the trace to a file, so the output
  // compared below is that of ek_yazici alone.
  test::Surec s({"/usr/bin/strace", "-f", "-e", "trace=openat,fsync,rename,renameat,renameat2,unlink,unlinkat", "-o", iz.string(),
                 std::string(TAVRO_TEST_DIZINI) + "/ek_yazici"},
                {{"TAVRO_VERI", (kok / "veri").string()},
                 {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0"}});
  ASSERT_EQ(s.bekle(std::chrono::seconds(60)), 0);
  EXPECT_EQ(s.cikti(), "{\"ok\":true}\n{\"ok\":true}\n");
  std::vector<std::string> satirlar;
  {
    std::istringstream g(test::dosya_oku(iz));
    for (std::string l; std::getline(g, l);) satirlar.push_back(l);
  }
  // Returns the index of the first matching line at or after from, or satirlar.size() if there is
  // none. Starting beyond the end gives the same value, so searches can be chained and checked
  // afterwards.
  auto bul = [&](std::size_t from, const std::function<bool(const std::string&)>& k) {
    for (std::size_t i = from; i < satirlar.size(); ++i)
      if (k(satirlar[i])) return i;
    return satirlar.size();
  };
  auto ad_degisti = [&](const fs::path& hedef) {
    return [hedef](const std::string& l) {
      // The leading comma ties the path to the target argument; a rename away from that name must
      // not match. Ending in "= 0" leaves out failed calls.
      return l.find("rename") != std::string::npos && l.find(", \"" + hedef.string() + "\"") != std::string::npos && l.ends_with("= 0");
    };
  };
  // klasörün açılıp eşitlenmesi (yerine koymanın son adımı)
  auto klasor_esitlendi = [&](std::size_t from, std::size_t to) {
    // The text after this prefix is the descriptor number, which the inner loop then looks for in
    // a successful fsync before the line to.
    std::string acilis = "openat(AT_FDCWD, \"" + klasor.string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = ";
    for (std::size_t j = from; j < to; ++j) {
      auto b = satirlar[j].find(acilis);
      if (b == std::string::npos) continue;
      std::string fd = satirlar[j].substr(b + acilis.size());
      for (std::size_t m = j + 1; m < to; ++m)
        if (satirlar[m].find("fsync(" + fd + ")") != std::string::npos && satirlar[m].ends_with("= 0")) return true;
    }
    return false;
  };
  // Each search begins after the previous hit, so finding all four proves the order: first index,
  // new content, new index, removal of the old content.
  std::size_t ilk_dizin = bul(0, ad_degisti(klasor / "dizin.json"));
  std::size_t yeni_icerik = bul(ilk_dizin + 1, ad_degisti(klasor / "fA.2.bin"));
  std::size_t dizin = bul(yeni_icerik + 1, ad_degisti(klasor / "dizin.json"));
  std::size_t eski_silindi = bul(dizin + 1, [&](const std::string& l) {
    return l.find("unlink") != std::string::npos && l.find("\"" + (klasor / "fA.bin").string() + "\"") != std::string::npos && l.ends_with("= 0");
  });
  ASSERT_LT(ilk_dizin, satirlar.size()) << test::dosya_oku(iz);
  ASSERT_LT(yeni_icerik, satirlar.size()) << test::dosya_oku(iz);
  ASSERT_LT(dizin, satirlar.size()) << test::dosya_oku(iz);
  ASSERT_LT(eski_silindi, satirlar.size()) << test::dosya_oku(iz);
  // yeni içerik yerine konmadan önce eşitlendi; dizin ondan önce hiç değişmedi
  std::size_t gecici_acildi = bul(ilk_dizin + 1, [](const std::string& l) { return l.find("/.fA.2.bin~") != std::string::npos && l.find("openat") != std::string::npos; });
  ASSERT_LT(gecici_acildi, yeni_icerik);
  // The result of openat after the last "= " is the descriptor of the temporary file. Its fsync
  // has to come before the rename, or the final name could point to incomplete content after a
  // crash.
  auto fd = satirlar[gecici_acildi].substr(satirlar[gecici_acildi].rfind("= ") + 2);
  EXPECT_LT(bul(gecici_acildi + 1, [&](const std::string& l) { return l.find("fsync(" + fd + ")") != std::string::npos; }), yeni_icerik);
  // The first index replacement after the initial one must be the one found after the new content,
  // which rules out an earlier change.
  EXPECT_EQ(bul(ilk_dizin + 1, ad_degisti(klasor / "dizin.json")), dizin);
  // Syncing the folder between the two renames makes the new content's name durable before the
  // index refers to it; the next check does the same for the index before the old file goes.
  EXPECT_TRUE(klasor_esitlendi(yeni_icerik + 1, dizin));
  EXPECT_TRUE(klasor_esitlendi(dizin + 1, eski_silindi));
  EXPECT_FALSE(fs::exists(klasor / "fA.bin"));
  EXPECT_EQ(test::dosya_oku(klasor / "fA.2.bin"), "123456789012");
}

// Program açıkken taşınan veri klasörü: sayfanın kaydı da ekin yazımı da Türkçe cümleyle
// başarısız olur ("ok" false) ve hiçbiri eski yolu yeniden oluşturmaz.
TEST_F(Servis, TasinanVeriKlasorundeKayitlarReddedilir) {
  const std::string RED =
      "Veri klasörü program açıkken taşındı ya da silindi; kayıt yapılmadı. Klasörü eski yerine geri koyun ya da "
      "programı kapatıp yeniden açın.";
  // The folder has to be in use by this api before it is moved, since the message is about a move
  // during the run.
  ASSERT_EQ(api.veri_yaz(json::parse(R"({"a": "1"})")), (json::object{{"ok", true}}));
  fs::rename(kok / "veri", kok / "taşınan");
  EXPECT_EQ(api.veri_yaz(json::parse(R"({"a": "2"})")), (json::object{{"ok", false}, {"hata", RED}}));
  EXPECT_EQ(api.dosya_yaz(json::object{{"id", "fA"}}, json::value(ortak::b64_kodla("x"))), (json::object{{"ok", false}, {"hata", RED}}));
  EXPECT_FALSE(fs::exists(kok / "veri"));
  // Once the folder is back in its place, the same api object must save again without a restart.
  fs::rename(kok / "taşınan", kok / "veri");
  EXPECT_EQ(api.veri_yaz(json::parse(R"({"a": "2"})")), (json::object{{"ok", true}}));
}

// Bir kez okunamayan dizin ekleri dizinden düşürmez; bozuk dizin kenara alınıp ek dosyalarından
// yeniden kurulur; olmayan dizin boştur.
TEST_F(Servis, EkDizininiKaybetmez) {
  auto yaz = [&](const char* meta, const std::string& icerik) { return api.dosya_yaz(json::parse(meta), json::value(ortak::b64_kodla(icerik))); };
  const fs::path klasor = kok / "veri" / "dosyalar", dizin = klasor / "dizin.json";
  // olmayan dizin: yalnız yeni kayıt
  EXPECT_EQ(yaz(R"({"id": "fA", "ad": "a.png"})", "aaa"), (json::object{{"ok", true}}));
  EXPECT_EQ(yaz(R"({"id": "fB", "ad": "b.pdf"})", "bb"), (json::object{{"ok", true}}));
  // Kept for a byte-by-byte comparison after the failed calls.
  const std::string saglam = test::dosya_oku(dizin);

  // okunamayan dizin (izin yok): yazım da silme de başarısız, dizin değişmez
  fs::permissions(kok.yol, fs::perms::others_exec, fs::perm_options::add);
  // Both folders are opened fully, so the only obstacle left for the other user is the index file
  // itself.
  for (auto p : {kok / "veri", klasor}) fs::permissions(p, fs::perms::all, fs::perm_options::add);
  fs::permissions(dizin, fs::perms::none, fs::perm_options::replace);
  // Root ignores file permissions, so the calls are made as another user, and their answers come
  // back as JSON text.
  auto sonuc = json::parse(test::nobody_olarak([&] {
    json::object o;
    o["yaz"] = yaz(R"({"id": "fC", "ad": "c"})", "c");
    try {
      o["sil"] = api.dosya_sil("fA");  // hata köprü çerçevesine ulaşır
    } catch (const std::exception& e) {
      o["sil"] = json::object{{"ok", false}, {"hata", e.what()}};
    }
    o["liste"] = api.dosya_liste();
    return json::serialize(o);
  }));
  fs::permissions(dizin, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_EQ(sonuc.at("yaz"), (json::object{{"ok", false}, {"hata", "Ek dizini okunamadı: Erişim izni yok."}}));
  EXPECT_EQ(sonuc.at("sil").at("ok"), false) << sonuc;
  EXPECT_EQ(sonuc.at("liste"), (json::object{{"ok", false}, {"hata", "Ek dizini okunamadı: Erişim izni yok."}}));
  // Treating the unreadable index as empty would have written one holding only fC and lost fA and
  // fB.
  EXPECT_EQ(test::dosya_oku(dizin), saglam);
  // The deletion that failed must not have removed the content either.
  EXPECT_TRUE(fs::exists(klasor / "fA.bin"));

  // bozuk dizin: tarihli adla saklanır, bütün .bin dosyalarından kurulur, yeni kayıt sona eklenir
  test::dosya_yaz(klasor / "fEski.bin", "12345");
  // An hour of age makes fEski the oldest file, and the rebuilt list runs from oldest to newest,
  // so it must come first.
  fs::last_write_time(klasor / "fEski.bin", fs::file_time_type::clock::now() - std::chrono::hours(1));
  test::dosya_yaz(klasor / "notlar.txt", "ek değil");
  // Three kinds of damage: text that doesn't parse, valid JSON that is an object instead of an
  // array, and a string with a byte not allowed in UTF-8.
  for (const char* bozuk : {"{bozuk", "{\"id\": \"fA\"}", "[\"\xff\"]"}) {
    // Removes the copy kept in the previous round, so that exactly one is expected in each.
    for (auto& g : fs::directory_iterator(klasor))
      if (g.path().filename().string().starts_with("dizin.bozuk-")) fs::remove(g.path());
    test::dosya_yaz(dizin, bozuk);
    test::GunlukYakala gunluk;
    EXPECT_EQ(yaz(R"({"id": "fD", "ad": "d.txt"})", "dddd"), (json::object{{"ok", true}}));
    auto liste = api.dosya_liste().at("liste").as_array();
    // fC'nin yazımı okunamayan dizinde başarısız oldu ve geride içerik bırakmadı
    ASSERT_EQ(liste.size(), 4u) << liste;
    EXPECT_EQ(liste[0].at("id"), "fEski");
    EXPECT_EQ(liste[0].at("size"), 5);
    EXPECT_TRUE(liste[0].as_object().contains("kurtarildi"));
    // Compared as a set, because fA and fB were written almost together and their order isn't
    // fixed.
    std::set<std::string> kimlikler;
    for (auto& e : liste) kimlikler.insert(std::string(e.at("id").as_string()));
    EXPECT_EQ(kimlikler, (std::set<std::string>{"fEski", "fA", "fB", "fD"}));
    // The exact comparison also shows that the freshly written entry has its own metadata and no
    // kurtarildi mark, even in later rounds when fD.bin was already there.
    EXPECT_EQ(liste[3], json::parse(R"({"id": "fD", "ad": "d.txt", "size": 4})"));
    std::vector<fs::path> saklanan;
    for (auto& g : fs::directory_iterator(klasor))
      if (g.path().filename().string().starts_with("dizin.bozuk-")) saklanan.push_back(g.path());
    ASSERT_EQ(saklanan.size(), 1u);
    EXPECT_EQ(test::dosya_oku(saklanan[0]), bozuk);
    // One warning although the index is read again for the list: the write has already put a good
    // index in place.
    ASSERT_EQ(gunluk.ozet().size(), 1u);
    EXPECT_TRUE(gunluk.ozet()[0].starts_with("WARNING Ek dizini bozuktu; " + saklanan[0].filename().string())) << gunluk.ozet()[0];
  }
}

}  // namespace

// Aynı ekin üst üste binen iki yazımı: ikisi de yapıldığını söyler, kalan dosya birinindir ve
// dizindeki kayıt (ad, boyut) o dosyanınkidir.
TEST_F(Servis, AyniEkinIkiYazimiDizinleUyusur) {
  // Different letters and lengths let the first byte tell which writer's content remains. Tens of
  // megabytes make the two writes last long enough to overlap.
  const std::string a(40'000'000, 'A'), b(39'000'000, 'B');
  const std::string a64 = ortak::b64_kodla(a), b64 = ortak::b64_kodla(b);
  // An overlap depends on timing, so it is tried twelve times. From the second round on, both
  // writers replace an existing attachment.
  for (int tur = 0; tur < 12; ++tur) {
    json::object ra, rb;
    std::thread ta([&] { ra = api.dosya_yaz(json::object{{"id", "fAyni"}, {"ad", "A"}}, json::value(a64)); });
    std::thread tb([&] { rb = api.dosya_yaz(json::object{{"id", "fAyni"}, {"ad", "B"}}, json::value(b64)); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra, (json::object{{"ok", true}}));
    EXPECT_EQ(rb, (json::object{{"ok", true}}));
    auto liste = api.dosya_liste().at("liste").as_array();
    ASSERT_EQ(liste.size(), 1u);
    // içerik, dizin kaydının gösterdiği dosyadan
    std::string icerik = ortak::b64_coz(std::string(api.dosya_oku("fAyni").at("b64").as_string()));
    ASSERT_FALSE(icerik.empty()) << tur;
    // Whichever writer finished last, name and size must both come from it; a mixture would mean
    // that index and content were updated separately.
    EXPECT_EQ(liste[0].at("ad"), json::value(std::string(1, icerik[0]))) << tur;
    EXPECT_EQ(liste[0].at("size"), static_cast<std::int64_t>(icerik.size())) << tur;
  }
  // geçici dosya kalmaz
  for (auto& g : fs::directory_iterator(kok / "veri" / "dosyalar")) EXPECT_EQ(g.path().filename().string()[0] == '.', false) << g.path();
}
