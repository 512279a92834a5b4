/*
 * Helpers for building HTTP responses: the reason phrase for a status code, the date text for
 * headers, and reading a page file into memory up to a limit.
 */
#include "http/yanit.hpp"

#include "ortak/saat.hpp"

#include <cstdio>
#include <stdexcept>

namespace http {

// A code missing from the table gives an empty string, not null, so the result can be used as text
// without a check.
const char* neden(int kod) {
  switch (kod) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

std::string http_tarihi(std::time_t t) {
  // strftime yerel ayara uyar (Türkçe masaüstünde "Paz, 20 Ara"); HTTP tarihi hep İngilizce
  static constexpr const char* GUN[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* AY[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fields must be in UTC because the text ends in a fixed GMT; t = 0 gives "Thu, 01 Jan 1970
  // 00:00:00 GMT", 29 characters.
  std::tm tm = ortak::utc_tm(t);
  char b[40];
  std::snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d GMT", GUN[tm.tm_wday], tm.tm_mday, AY[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return b;
}

std::string SayfaDosyasi::hepsi(std::uint64_t sinir) {
  std::string o;
  // A file longer than sinir is cut without an error: boy_ 10 with sinir 4 returns 4 bytes. An
  // empty file skips the loop and returns an empty string.
  o.resize(static_cast<std::size_t>(std::min(boy_, sinir)));
  std::size_t n = 0;
  while (n < o.size()) {
    std::size_t r = oku(o.data() + n, o.size() - n);
    // oku may return fewer bytes than asked, so the loop goes on until the buffer is full; zero
    // before that would otherwise repeat forever.
    if (r == 0) throw std::runtime_error("dosya okunurken kısaldı");
    n += r;
  }
  return o;
}

}  // namespace http
