#include "pencere/sayfa_sunucu.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "ag.hpp"
#include "yardimci.hpp"

namespace {

namespace fs = std::filesystem;

std::string istek(unsigned short port, const std::string& metin) { return test::ham(port, metin); }

TEST(SayfaSunucu, YalnizKlasordekiDosyalar) {
  test::GeciciKlasor k;
  test::dosya_yaz(k / "arayuz" / "index.html", "<html>");
  test::dosya_yaz(k / "arayuz" / "assets" / "a b.js", "x");
  test::dosya_yaz(k / "gizli.txt", "sır");
  fs::create_directory_symlink(k.yol, k / "arayuz" / "dis");
  fs::create_symlink(k / "gizli.txt", k / "arayuz" / "bag.txt");
  fs::path kok = fs::canonical(k / "arayuz");
  struct D { const char* yol; bool var; };
  for (auto [y, var] : {D{"/", true}, D{"/index.html", true}, D{"/assets/a%20b.js", true}, D{"/index.html?x=1", true},
                        D{"/../gizli.txt", false}, D{"/assets/../../gizli.txt", false}, D{"/%2e%2e/gizli.txt", false},
                        D{"/..%2fgizli.txt", false}, D{"/dis/gizli.txt", false}, D{"/assets", false},
                        D{"/..\\gizli.txt", false}, D{"/yok.html", false}, D{"/%00", false}, D{"//etc/passwd", false},
                        D{"/yok/../bag.txt", false}, D{"/yok/%2e%2e/bag.txt", false}, D{"/yok/../dis/gizli.txt", false},
                        D{"/yok/../index.html", true}}) {
    EXPECT_EQ(pencere::kok_icinde_dosya(kok, y).has_value(), var) << y;
  }
  pencere::SayfaSunucu s(k / "arayuz");
  auto r = istek(s.port(), "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << r;
  EXPECT_NE(r.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_TRUE(r.ends_with("\r\n\r\n<html>"));
  EXPECT_TRUE(istek(s.port(), "GET /../gizli.txt HTTP/1.1\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 404"));
  EXPECT_TRUE(istek(s.port(), "POST /index.html HTTP/1.1\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 405"));
}

}  // namespace
