/*
 * Answers sign-in, sign-out and backup calls from memory over HTTPS, so client code can run
 * against a working service inside the test process. TestCA comes first and makes the files that
 * SahteHesap hands to its listener; the listener passes streams to baglanti, which reads one
 * request, gets a reply, records the request and closes. The reply comes from the raw hook if it
 * gives one, then the object hook, then the built-in rules in cevap and yedek_cevap. The test and
 * the service share hooks, records, sessions and backups under one mutex.
 */
#pragma once
// Testler için sahte hesap hizmeti: 127.0.0.1 üzerinde gerçek TLS, test sırasında üretilen bir CA ile.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "ortak/base64.hpp"
#include "ortak/json.hpp"
#include "ortak/ozet.hpp"
#include "ortak/surec.hpp"
#include "surec.hpp"
#include "tls_dinleyici.hpp"
#include "yardimci.hpp"

namespace test {

namespace json = boost::json;

// openssl komutuyla CA ve 127.0.0.1 için sunucu sertifikası
struct TestCA {
  fs::path klasor = gecici_klasor("tavro-ca");
  fs::path ca() const { return klasor / "ca.pem"; }
  fs::path sertifika() const { return klasor / "sunucu.pem"; }
  fs::path anahtar() const { return klasor / "sunucu.key"; }
  // Three openssl runs in an order that matters: the CA, then a key and signing request for the
  // server, then the CA's signature on that request. ek.cnf must exist by the third, since clients
  // match an IP address against subjectAltName.
  TestCA() {
    dosya_yaz(klasor / "ek.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    auto calistir = [](std::vector<std::string> a) {
#if defined(_WIN32)
      // Windows'ta çapraz derlenmiş openssl.exe, PATH'ten (süreç yardımcısının araması)
      auto r = ortak::calistir(a, std::chrono::seconds(60));
      if (r.durum != 0) throw std::runtime_error("openssl başarısız: " + r.hata_cikti);
#else
      Surec s(std::move(a));
      if (s.bekle() != 0) throw std::runtime_error("openssl başarısız");
#endif
    };
    std::string k = klasor.string();
    calistir({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              k + "/ca.key", "-out", k + "/ca.pem", "-days", "2", "-subj", "/CN=Tavro Test CA"});
    calistir({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              k + "/sunucu.key", "-out", k + "/sunucu.csr", "-subj", "/CN=127.0.0.1"});
    calistir({"openssl", "x509", "-req", "-in", k + "/sunucu.csr", "-CA", k + "/ca.pem", "-CAkey", k + "/ca.key",
              "-CAcreateserial", "-out", k + "/sunucu.pem", "-days", "2", "-extfile", k + "/ek.cnf"});
  }
  ~TestCA() {
    std::error_code ec;
    fs::remove_all(klasor, ec);
  }
};

class SahteHesap {
 public:
  struct Istek {
    std::string yol;
    json::object govde;
  };
  using Araya = std::function<std::optional<json::object>(const Istek&)>;
  // Ham yanıt: HTTP durumu ve gövde
  using HamAraya = std::function<std::optional<std::pair<int, std::string>>(const Istek&)>;
  // Hizmette kayıtlı hesap; "gizli-jeton" baştan geçerli bir oturumdur
  static constexpr const char* EPOSTA = "usta@atolye.com.tr";
  static constexpr const char* PAROLA = "Çelik mil 42!";

  explicit SahteHesap(const TestCA& ca)
      : d_(ca.sertifika(), ca.anahtar(), false, [this](TlsDinleyici::Akis& s) { baglanti(s); }) {}
  std::string adres() const { return "https://127.0.0.1:" + std::to_string(d_.port()); }
  std::vector<Istek> istekler() {
    std::lock_guard<std::mutex> g(m_);
    return istekler_;
  }
  // Yanıtı testin vermesi için: boş dönerse varsayılan davranış. Hizmetin iş parçacığında,
  // kilit altında çağrılır.
  void araya_gir(Araya f) {
    // The hook later runs with this mutex held, so it must not call istekler, yedek or another
    // locking method of this object: one thread cannot take a std::mutex twice.
    std::lock_guard<std::mutex> g(m_);
    araya_gir_ = std::move(f);
  }
  void ham_araya_gir(HamAraya f) {
    std::lock_guard<std::mutex> g(m_);
    ham_araya_gir_ = std::move(f);
  }
  bool oturum_gecerli(const std::string& t) {
    std::lock_guard<std::mutex> g(m_);
    return oturumlar_.count(t) > 0;
  }
  // Hizmette saklanan yedeğin baytları
  std::string yedek(const std::string& id) {
    std::lock_guard<std::mutex> g(m_);
    return yedekler_.at(id);
  }

 private:
  // An upload in progress. Keying pieces by sira joins them in numeric order whatever order they
  // arrive in, and a resent piece replaces the earlier one.
  struct Yedek {
    std::int64_t parca_sayisi = 0;
    std::string ozet;
    std::map<std::int64_t, std::string> parcalar;
  };

  void baglanti(TlsDinleyici::Akis& s) {
    namespace http = boost::beast::http;
    boost::system::error_code ec;
    boost::beast::flat_buffer b;
    http::request_parser<http::string_body> p;
    // Beast's default request limit is 1 MiB, and a 1 MiB piece grows to 1398104 characters in
    // base64.
    p.body_limit(64 * 1024 * 1024);
    http::read(s, b, p, ec);
    if (ec) return;
    Istek ist{std::string(p.get().target()), json::parse(p.get().body()).as_object()};
    std::pair<int, std::string> yanit;
    {
      // The request is recorded before the reply goes out, so a client that has its answer will
      // find the request in istekler(). The lock ends before the write, so a slow reader does not
      // hold up others.
      std::lock_guard<std::mutex> g(m_);
      std::optional<std::pair<int, std::string>> ham;
      if (ham_araya_gir_) ham = ham_araya_gir_(ist);
      yanit = ham ? *ham : cevap(ist);
      ist.govde.erase("veri");  // büyük parçalar saklanmaz
      istekler_.push_back(std::move(ist));
    }
    http::response<http::string_body> r{static_cast<http::status>(yanit.first), 11};
    r.set(http::field::content_type, "application/json");
    r.body() = yanit.second;
    r.keep_alive(false);
    // Content-Length is computed from the body, so this must follow the assignment.
    r.prepare_payload();
    http::write(s, r, ec);
    s.shutdown(ec);
  }

  std::pair<int, std::string> cevap(const Istek& i) {
    // A hook's object goes out with status 200 and skips the session check; other statuses need
    // the raw hook.
    if (araya_gir_)
      if (auto r = araya_gir_(i)) return {200, json::serialize(*r)};
    const auto& g = i.govde;
    // Missing or non-string fields read as empty, so an incomplete sign-in ends in 401 rather than
    // an exception.
    auto metin = [&](const char* k) { return g.contains(k) && g.at(k).is_string() ? std::string(g.at(k).as_string()) : std::string(); };
    if (i.yol == "/api/giris") {
      if (metin("eposta") != EPOSTA || metin("parola") != PAROLA || metin("cihaz_id").empty())
        return {401, R"({"ok": false, "hata": "E-posta ya da şifre yanlış"})"};
      // The counter is shared with backup ids: a first sign-in gives oturum-1 and a backup started
      // next gives y2.
      std::string t = "oturum-" + std::to_string(++sayac_);
      oturumlar_.insert(t);
      return {200, json::serialize(json::object{{"ok", true}, {"oturum", t}, {"eposta", EPOSTA}})};
    }
    if (i.yol == "/api/cikis") {
      oturumlar_.erase(metin("oturum"));
      return {200, R"({"ok": true})"};
    }
    if (i.yol.starts_with("/api/yedek/") && !oturumlar_.count(metin("oturum"))) return {401, R"({"ok": false, "hata": "Oturum geçersiz"})"};
    return {200, json::serialize(yedek_cevap(i))};
  }

  json::object yedek_cevap(const Istek& i) {
    const auto& g = i.govde;
    auto metin = [&](const char* k) { return std::string(g.at(k).as_string()); };
    if (i.yol == "/api/surum") return {{"ok", true}, {"surum", "9.9.9"}};
    if (i.yol == "/api/yedek/baslat") {
      std::string id = "y" + std::to_string(++sayac_);
      calisan_[id] = {g.at("parca_sayisi").as_int64(), metin("ozet"), {}};
      return {{"ok", true}, {"id", id}};
    }
    if (i.yol == "/api/yedek/parca") {
      auto& y = calisan_.at(metin("id"));
      y.parcalar[g.at("sira").as_int64()] = ortak::b64_coz(metin("veri"));
      return {{"ok", true}};
    }
    if (i.yol == "/api/yedek/bitir") {
      auto& y = calisan_.at(metin("id"));
      std::string tum;
      for (auto& [k, v] : y.parcalar) tum += v;
      yedekler_[metin("id")] = tum;
      return {{"ok", true}, {"tamam", ortak::sha256_hex(tum) == y.ozet}};
    }
    if (i.yol == "/api/yedek/indir") {
      const std::string& tum = yedekler_.at(metin("id"));
      std::int64_t sira = g.at("sira").as_int64();
      // Rounds up: 1048576 bytes make 1 piece, 1048577 make 2, and an empty backup makes 0.
      std::int64_t n = static_cast<std::int64_t>((tum.size() + 1048575) / 1048576);
      json::object r{{"ok", true}, {"veri", ortak::b64_kodla(tum.substr(static_cast<std::size_t>(sira) * 1048576, 1048576))}};
      // The count and digest come with the first piece only, so a download has to ask for sira 0
      // to learn them.
      if (sira == 0) {
        r["parca_sayisi"] = n;
        r["ozet"] = ortak::sha256_hex(tum);
      }
      return r;
    }
    if (i.yol == "/api/yedek/liste") {
      json::array l;
      for (auto& [id, v] : yedekler_) l.push_back(json::object{{"id", id}, {"boyut", static_cast<std::int64_t>(v.size())}});
      return {{"ok", true}, {"liste", l}};
    }
    if (i.yol == "/api/yedek/sil") return {{"ok", true}};
    // An unknown path that gets this far still goes out with HTTP 200; the refusal is in the ok
    // field.
    return {{"ok", false}, {"hata", "yok"}};
  }

  std::mutex m_;
  std::vector<Istek> istekler_;
  Araya araya_gir_;
  HamAraya ham_araya_gir_;
  std::set<std::string> oturumlar_{"gizli-jeton"};
  std::map<std::string, std::string> yedekler_;
  std::map<std::string, Yedek> calisan_;
  int sayac_ = 0;
  // Also built last, so a connection cannot reach the handler before the members it uses exist.
  TlsDinleyici d_;  // son üye: önce o durur
};

}  // namespace test
