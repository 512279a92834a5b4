/*
 * Checks what the page server hands out and to whom, mostly over real loopback connections. Each
 * test builds a temporary arayuz folder, starts a SayfaSunucu on it and talks to the port the
 * object reports. Requests are written as raw text, so odd paths and missing headers reach the
 * server just as typed, and answers are compared as text. For the bridge, a test first takes a
 * one-time path or socket address from the server object, then shows that the same request fails
 * once the key, Host or Origin is wrong. The last test destroys servers while a client is still
 * connected and counts descriptors.
 */
#include "pencere/sayfa_sunucu.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "ag.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

// Returns everything received until the server closes, so several answers on one connection come
// back joined. ham shuts down its sending side after writing, which lets a kept-alive connection
// end too. There is no timeout: a server that never closes would hang the test.
std::string istek(unsigned short port, const std::string& metin) { return test::ham(port, metin); }

TEST(SayfaSunucu, YalnizKlasordekiDosyalar) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  test::dosya_yaz(k / "arayuz" / "assets" / "a b.js", "x");
  test::dosya_yaz(k / "gizli.txt", "sır");
  // Both links lead to things that exist: dis points at the parent folder, bag.txt at the secret
  // file. A refusal below therefore means the target lies outside the root, not that it is
  // missing.
  fs::create_directory_symlink(k.yol, k / "arayuz" / "dis");
  fs::create_symlink(k / "gizli.txt", k / "arayuz" / "bag.txt");
  fs::path kok = fs::canonical(k / "arayuz");
  struct D { const char* yol; bool var; };
  // The paths try plain, percent-encoded and backslash forms of "..", a directory, an encoded zero
  // byte and a doubled slash. The "/yok/.." rows start with a folder that does not exist:
  // "/yok/../index.html" must still resolve, while the same prefix in front of a link must not let
  // that link go unchecked.
  for (auto [y, var] : {D{"/", true}, D{"/index.html", true}, D{"/assets/a%20b.js", true}, D{"/index.html?x=1", true},
                        D{"/../gizli.txt", false}, D{"/assets/../../gizli.txt", false}, D{"/%2e%2e/gizli.txt", false},
                        D{"/..%2fgizli.txt", false}, D{"/dis/gizli.txt", false}, D{"/assets", false},
                        D{"/..\\gizli.txt", false}, D{"/yok.html", false}, D{"/%00", false}, D{"//etc/passwd", false},
                        D{"/yok/../bag.txt", false}, D{"/yok/%2e%2e/bag.txt", false}, D{"/yok/../dis/gizli.txt", false},
                        D{"/yok/../index.html", true}}) {
    EXPECT_EQ(pencere::kok_icinde_dosya(kok, y).has_value(), var) << y;
  }
  pencere::SayfaSunucu s(k / "arayuz");
  // An ordinary page is served even with a foreign Host such as x; the strict Host check applies
  // to the bridge paths tested further down.
  auto r = istek(s.port(), "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << r;
  EXPECT_NE(r.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_TRUE(r.ends_with("\r\n\r\n<html>"));
  EXPECT_TRUE(istek(s.port(), "GET /../gizli.txt HTTP/1.1\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 404"));
  EXPECT_TRUE(istek(s.port(), "POST /index.html HTTP/1.1\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 405"));
}

// LAN ile aynı HTTP çekirdeği: FIFO beklenmez (tek açılış, tanımlayıcı denetlenir), canlı tutulan
// bağlantıda sıradaki istekler yanıtlanır, "close" diyen isteğin yanıtı bağlantıyı kapatır
TEST(SayfaSunucu, TekAcilisVeCanliBaglanti) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  test::dosya_yaz(k / "arayuz" / "assets" / "a.js", "x=1");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // server that opened it that way would hang this request instead of answering 404.
  ASSERT_EQ(::mkfifo((k / "arayuz" / "boru.js").c_str(), 0600), 0);
  pencere::SayfaSunucu s(k / "arayuz");
  EXPECT_TRUE(istek(s.port(), "GET /boru.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 404"));
  // Four requests go out in one write. The third asks to close, so the fourth must get no answer
  // even though it is already on the wire.
  auto r = istek(s.port(), "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\nGET /assets/a.js HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /yok.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\nGET /index.html HTTP/1.1\r\n\r\n");
  // Compares the whole stream, so header order and the absence of a fourth answer are checked as
  // well. Lengths are those of the bodies: 6 for "<html>", 3 for "x=1". Only the last answer
  // carries Connection: close.
  EXPECT_EQ(r, "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
               "Content-Type: text/html; charset=utf-8\r\nContent-Length: 6\r\n\r\n<html>"
               "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
               "Content-Type: text/javascript; charset=utf-8\r\nContent-Length: 3\r\n\r\nx=1"
               "HTTP/1.1 404 Not Found\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
               "Content-Length: 0\r\n\r\n");
}

// Köprünün büyük yanıtı: yalnız tahmin edilemez adıyla, kendi Host'umuzla, yabancı Origin olmadan
// ve bir kez; tutulan gövde sayısı sınırlı (en eskisi düşer)
TEST(SayfaSunucu, TekSeferlikGovde) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  pencere::SayfaSunucu s(k / "arayuz");
  const std::string host = "127.0.0.1:" + std::to_string(s.port());
  auto al = [&](const std::string& yol, const std::string& basliklar) {
    return istek(s.port(), "GET " + yol + " HTTP/1.1\r\n" + basliklar + "Connection: close\r\n\r\n");
  };
  auto yol = s.tek_seferlik("[1, true, \"Şükrü\"]");
  ASSERT_TRUE(yol.starts_with("/__kopru/"));
  EXPECT_EQ(yol.size(), std::string("/__kopru/").size() + 32);
  // Equal bodies still get different paths, so a path cannot be derived from the content.
  EXPECT_NE(s.tek_seferlik("x"), s.tek_seferlik("x"));
  struct D { std::string yol, basliklar; const char* durum; };
  // The first four rows use the valid path with a wrong or missing Host or a foreign Origin, and
  // get 403. The last two have the right Host but a path that names no body, and get 404.
  for (const auto& d : {D{yol, "Host: localhost:" + std::to_string(s.port()) + "\r\n", "HTTP/1.1 403"},
                        D{yol, "", "HTTP/1.1 403"},
                        D{yol, "Host: " + host + "\r\nOrigin: http://kotu.example\r\n", "HTTP/1.1 403"},
                        D{yol, "Host: " + host + "\r\nOrigin: null\r\n", "HTTP/1.1 403"},
                        D{"/__kopru/" + std::string(32, '0'), "Host: " + host + "\r\n", "HTTP/1.1 404"},
                        D{"/__kopru/", "Host: " + host + "\r\n", "HTTP/1.1 404"}}) {
    EXPECT_TRUE(al(d.yol, d.basliklar).starts_with(d.durum)) << d.yol << " " << d.basliklar;
  }
  // reddedilen istekler gövdeyi harcamaz; kendi kökenimiz alır, ikinci kez alınmaz
  auto r = al(yol, "Host: " + host + "\r\nOrigin: http://" + host + "\r\n");
  EXPECT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << r;
  EXPECT_NE(r.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_TRUE(r.ends_with("\r\n\r\n[1, true, \"Şükrü\"]")) << r;
  // No Origin is sent here, and the answer is 404 rather than 403: a missing Origin passes the
  // check, and the body is simply gone.
  EXPECT_TRUE(al(yol, "Host: " + host + "\r\n").starts_with("HTTP/1.1 404"));
  auto ilk = s.tek_seferlik("ilk");
  // Exactly the limit's number of bodies is added after ilk, so keeping ilk as well would exceed
  // it by one. The two unread "x" bodies are older still and do not protect it.
  for (std::size_t i = 0; i < pencere::TEK_SEFERLIK_SINIRI; ++i) s.tek_seferlik("sonraki");
  EXPECT_TRUE(al(ilk, "Host: " + host + "\r\n").starts_with("HTTP/1.1 404"));
}

// Köprünün soketi: anahtarsız, yanlış anahtarlı, yabancı Origin'li ya da yabancı Host'lu yükseltme
// reddedilir ve köprüye ileti ulaşmaz; doğrusu açılır, iletisi bağlantı numarasıyla gelir, yanıt
// yalnız o bağlantıya gider (kapanmış bağlantının numarasına gönderilemez)
TEST(SayfaSunucu, KopruSoketiYalnizAnahtarKokenVeHostla) {
  namespace asio = boost::asio;
  namespace websocket = boost::beast::websocket;
  using tcp = asio::ip::tcp;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  pencere::SayfaSunucu s(k / "arayuz");
  // Guards gelen, which the handler fills while the test thread polls its size.
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::string>> gelen;
  s.soket_dinle([&](std::uint64_t b, std::string i) {
    std::lock_guard<std::mutex> g(m);
    gelen.emplace_back(b, std::move(i));
  });
  const std::string adres = s.soket_adresi();
  const std::string host = "127.0.0.1:" + std::to_string(s.soket_portu());
  ASSERT_TRUE(adres.starts_with("ws://" + host + "/__kopru/soket/")) << adres;
  const std::string yol = adres.substr(("ws://" + host).size());
  EXPECT_EQ(yol.size(), std::string("/__kopru/soket/").size() + 32);
  std::string yanlis = yol;
  // Changes only the last character, whatever it is, so the key keeps its length and a comparison
  // that stops early would be caught.
  yanlis.back() = yanlis.back() == '0' ? '1' : '0';
  const std::string yukseltme = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string koken = "Origin: " + s.koken() + "\r\n";
  // her durumda ardından bir çerçeve (maskeli "1 a []") gönderilir: köprüye ulaşmamalı
  const std::string cerceve = std::string("\x81\x86\x01\x02\x03\x04", 6) + std::string("\x30\x22\x62\x24\x5a\x5f", 6);
  struct D { std::string ad, istek, durum; };
  // Each row but the last breaks one thing about the key, Host or Origin and gets 403. Even the
  // socket's own address is refused as Origin; the value from koken() is required. The last row
  // has all three right but asks for no upgrade, hence 400 instead of 403.
  for (const auto& d : {D{"anahtarsız", "GET /__kopru/soket/ HTTP/1.1\r\nHost: " + host + "\r\n" + koken + yukseltme, "HTTP/1.1 403"},
                        D{"kök", "GET / HTTP/1.1\r\nHost: " + host + "\r\n" + koken + yukseltme, "HTTP/1.1 403"},
                        D{"yanlış anahtar", "GET " + yanlis + " HTTP/1.1\r\nHost: " + host + "\r\n" + koken + yukseltme, "HTTP/1.1 403"},
                        D{"kısa anahtar", "GET " + yol.substr(0, yol.size() - 1) + " HTTP/1.1\r\nHost: " + host + "\r\n" + koken + yukseltme, "HTTP/1.1 403"},
                        D{"yabancı Origin", "GET " + yol + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://evil.example\r\n" + yukseltme, "HTTP/1.1 403"},
                        D{"sayfa sunucusunun Host'u ile Origin", "GET " + yol + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\n" + yukseltme, "HTTP/1.1 403"},
                        D{"Origin yok", "GET " + yol + " HTTP/1.1\r\nHost: " + host + "\r\n" + yukseltme, "HTTP/1.1 403"},
                        D{"yabancı Host", "GET " + yol + " HTTP/1.1\r\nHost: kotu.example:" + std::to_string(s.soket_portu()) + "\r\n" + koken + yukseltme, "HTTP/1.1 403"},
                        D{"localhost Host", "GET " + yol + " HTTP/1.1\r\nHost: localhost:" + std::to_string(s.soket_portu()) + "\r\n" + koken + yukseltme, "HTTP/1.1 403"},
                        D{"yükseltmesiz", "GET " + yol + " HTTP/1.1\r\nHost: " + host + "\r\n" + koken + "Connection: close\r\n", "HTTP/1.1 400"}}) {
    // The frame goes out in the same write as the headers, so it is already waiting if the server
    // wrongly upgrades. The final count of gelen would then exceed 2.
    auto r = istek(s.soket_portu(), d.istek + "\r\n" + cerceve);
    EXPECT_TRUE(r.starts_with(d.durum)) << d.ad << ": " << r;
    EXPECT_EQ(r.find("101"), std::string::npos) << d.ad;
  }
  // doğru anahtar, köken ve Host
  asio::io_context io;
  // Beast sends no Origin by itself, so the decorator adds it. The handshake throws when refused,
  // so a returned stream is an accepted one. All calls are synchronous, which is why io is never
  // run.
  auto ac = [&] {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
    ws->next_layer().connect({asio::ip::make_address("127.0.0.1"), s.soket_portu()});
    ws->set_option(websocket::stream_base::decorator(
        [&](websocket::request_type& r) { r.set(boost::beast::http::field::origin, s.koken()); }));
    ws->handshake(host, yol);
    return ws;
  };
  // The same key opens both connections: unlike the one-time bodies, it is not used up.
  auto bir = ac();
  auto iki = ac();
  bir->write(asio::buffer(std::string("1 a []")));
  iki->write(asio::buffer(std::string("1 b []")));
  ASSERT_TRUE(test::bekle_ki([&] {
    std::lock_guard<std::mutex> g(m);
    return gelen.size() == 2;
  }));
  // Messages from two connections may arrive in either order, so numbers are looked up by text
  // rather than by position.
  std::map<std::string, std::uint64_t> no;
  for (auto& [b, i] : gelen) no[i] = b;
  ASSERT_EQ(no.size(), 2u);
  EXPECT_NE(no["1 a []"], no["1 b []"]);
  // Answers are sent in the opposite order to the opening, so delivery by order instead of by
  // number would give each client the wrong text.
  EXPECT_TRUE(s.soket_gonder(no["1 b []"], "[1, true, \"iki\"]"));
  EXPECT_TRUE(s.soket_gonder(no["1 a []"], "[1, true, \"bir\"]"));
  boost::beast::flat_buffer t;
  bir->read(t);
  EXPECT_EQ(boost::beast::buffers_to_string(t.data()), "[1, true, \"bir\"]");
  // read appends to the buffer, so the first answer must be cleared before reading the second.
  t.clear();
  iki->read(t);
  EXPECT_EQ(boost::beast::buffers_to_string(t.data()), "[1, true, \"iki\"]");
  // sayfa gitti: eski bağlantının numarası artık hiçbir yere gitmez
  bir->close(websocket::close_code::going_away);
  // The server notices the close asynchronously, so sending is retried until it reports false.
  EXPECT_TRUE(test::bekle_ki([&] { return !s.soket_gonder(no["1 a []"], "[2, true, null]"); }));
  std::lock_guard<std::mutex> g(m);
  // Only the two messages from the accepted connections arrived; no frame sent after a refused
  // upgrade got through.
  EXPECT_EQ(gelen.size(), 2u);
}

// Yok edilen sunucu dinlemeyi bırakır, açık (canlı tutulan) bağlantısını kapatır, tanımlayıcıları
// geri verir ve kendisi de biter (kabul işleyicisiyle döngü yok).
TEST(SayfaSunucu, YokEdilinceDinlemezVeTanimlayicilariBirakir) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  // Listing the directory opens a descriptor of its own, but that adds the same one to both counts
  // being compared.
  auto tanimlayicilar = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}); };
  { pencere::SayfaSunucu isinma(k / "arayuz"); }
  // Taken after a warm-up server has come and gone, so descriptors opened once per process are
  // already included.
  const auto once = tanimlayicilar();
  // Repeating 20 times makes a descriptor left behind in each round add up, and gives shutdown
  // races more chances to appear.
  for (int i = 0; i < 20; ++i) {
    asio::io_context io;
    // Declared outside the inner block so that it outlives the server; the end of the connection
    // seen below then comes from the server's side.
    tcp::socket canli(io);
    unsigned short port;
    {
      pencere::SayfaSunucu s(k / "arayuz");
      port = s.port();
      canli.connect({asio::ip::make_address("127.0.0.1"), port});
      timeval sure{10, 0};  // kapatılmayan bağlantı testi asmasın
      ::setsockopt(canli.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &sure, sizeof sure);
      // Without Connection: close the server keeps the connection open after answering, which is
      // the state its destructor has to deal with.
      asio::write(canli, asio::buffer(std::string("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n")));
      // The whole page is read first, so no leftover bytes can be mistaken for the result of the
      // later read.
      std::string yanit;
      char b[1024];
      while (!yanit.ends_with("<html>")) yanit.append(b, canli.read_some(asio::buffer(b)));
    }
    boost::system::error_code ec;
    char b[16];
    canli.read_some(asio::buffer(b), ec);
    // Expects an orderly close; a reset connection would give a different error.
    EXPECT_EQ(ec, asio::error::eof) << i;
    tcp::socket yeni(io);
    yeni.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    // Refused means nothing listens on the port any more, not merely that connections go
    // unanswered.
    EXPECT_EQ(ec, asio::error::connection_refused) << i;
  }
  // bağlantı iş parçacıkları soketlerini kapatıp biter
  for (int i = 0; i < 500 && tanimlayicilar() > once; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above gives up after 500 × 10 ms, about 5 seconds, so descriptors still open by then
  // fail here.
  EXPECT_EQ(tanimlayicilar(), once);
}

}  // namespace
