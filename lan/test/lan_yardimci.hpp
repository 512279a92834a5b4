#pragma once
#include <zlib.h>

#include <boost/asio.hpp>

#include "ag.hpp"
#include <string>

namespace test {

inline std::string gzip_coz(const std::string& g) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
  inflateInit2(&z, 15 + 16);
  // The output space is fixed up front: 100 input bytes get 3024. Data that expands further never
  // reaches Z_STREAM_END and ends in the throw below.
  std::string o(g.size() * 20 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(g.data()));
  z.avail_in = static_cast<uInt>(g.size());
  z.next_out = reinterpret_cast<Bytef*>(o.data());
  z.avail_out = static_cast<uInt>(o.size());
  int r = inflate(&z, Z_FINISH);
  o.resize(z.total_out);
  inflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("gzip çözülemedi");
  return o;
}

struct Yanit {
  int kod = 0;
  std::vector<std::pair<std::string, std::string>> basliklar;
  std::string govde;
  std::string durum_satiri;
  std::string baslik(const std::string& ad) const {
    // Names are compared case-sensitively, and the first of several equal headers wins.
    for (auto& [k, v] : basliklar)
      if (k == ad) return v;
    return {};
  }
  bool var(const std::string& ad) const {
    for (auto& [k, v] : basliklar)
      if (k == ad) return true;
    return false;
  }
};

inline Yanit ayristir(const std::string& m) {
  Yanit y;
  auto son = m.find("\r\n\r\n");
  // With no blank line the reply is incomplete, so kod stays 0.
  if (son == std::string::npos) return y;
  std::string ust = m.substr(0, son);
  y.govde = m.substr(son + 4);
  std::size_t bas = 0;
  bool ilk = true;
  while (bas <= ust.size()) {
    auto e = ust.find("\r\n", bas);
    std::string satir = ust.substr(bas, e == std::string::npos ? std::string::npos : e - bas);
    if (ilk) {
      y.durum_satiri = satir;
      // In "HTTP/1.1 200 OK" the code starts at index 9, after the eight version characters and a
      // space.
      y.kod = std::stoi(satir.substr(9, 3));
      ilk = false;
    } else {
      auto i = satir.find(": ");
      y.basliklar.emplace_back(satir.substr(0, i), satir.substr(i + 2));
    }
    if (e == std::string::npos) break;
    bas = e + 2;
  }
  return y;
}

inline Yanit istek(unsigned short port, const std::string& yontem, const std::string& yol, const std::string& govde = "",
                   const std::vector<std::string>& ek = {}, const std::string& kaynak = "") {
  std::string m = yontem + " " + yol + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  bool tur = false, baglanti = false;
  for (auto& e : ek) {
    m += e + "\r\n";
    if (e.size() > 13 && (e.compare(0, 13, "Content-Type:") == 0 || e.compare(0, 13, "content-type:") == 0)) tur = true;
    if (e.size() > 11 && (e.compare(0, 11, "Connection:") == 0 || e.compare(0, 11, "connection:") == 0)) baglanti = true;
  }
  // yanıt bağlantının kapanmasıyla biter: sunucu bağlantıyı açık tutmasın
  if (!baglanti) m += "Connection: close\r\n";
  if (yontem == "POST" && !tur) m += "Content-Type: application/json\r\n";
  if (yontem == "POST") m += "Content-Length: " + std::to_string(govde.size()) + "\r\n";
  m += "\r\n" + govde;
  return ayristir(ham(port, m, kaynak));
}

}  // namespace test
