/*
 * Reads and writes whole files, maps file extensions to media types and resolves a requested
 * relative path to a real file under a root directory. Read and write failures throw
 * filesystem_error with the path and the errno value, whereas a path that cannot be served gives
 * an empty optional. Path resolution first works on the text alone and then checks the result on
 * disk with kok_icinde.
 */
#include "ortak/dosya.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

namespace ortak {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void hata(const char* ne, const fs::path& yol, int e) {
  throw fs::filesystem_error(ne, yol, std::error_code(e, std::generic_category()));
}
using Dosya = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
}  // namespace

std::string dosya_oku(const fs::path& yol) {
  Dosya f(std::fopen(yol.c_str(), "rb"), std::fclose);
  if (!f) hata("açılamadı", yol, errno);
  std::string o;
  char b[1 << 16];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, f.get())) > 0;) o.append(b, n);
  // fread returns 0 both at the end and on failure, so ferror decides; EIO stands in when errno
  // was left at 0.
  if (std::ferror(f.get())) hata("okunamadı", yol, errno ? errno : EIO);
  return o;
}

void dosyaya_yaz(const fs::path& yol, std::string_view veri) {
  Dosya f(std::fopen(yol.c_str(), "wb"), std::fclose);
  if (!f) hata("yazılamadı", yol, errno);
  if (std::fwrite(veri.data(), 1, veri.size(), f.get()) != veri.size() || std::fflush(f.get()) != 0) hata("yazılamadı", yol, errno);
  // release comes first so that the deleter does not close the file a second time, and the
  // explicit fclose lets a late write error be reported.
  if (std::fclose(f.release()) != 0) hata("yazılamadı", yol, errno);
}

std::string ortam_turu(const std::filesystem::path& dosya) {
  static const std::map<std::string, std::string> turler = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"}, {".map", "application/json"},
      {".webmanifest", "application/manifest+json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".otf", "font/otf"}, {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"},
      {".pdf", "application/pdf"}, {".csv", "text/csv; charset=utf-8"}, {".wasm", "application/wasm"}};
  std::string u = dosya.extension().string();
  // Lower-casing makes "A.JPG" match ".jpg"; the cast to unsigned char is needed because tolower
  // is undefined for negative values.
  for (auto& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = turler.find(u);
  return it == turler.end() ? "application/octet-stream" : it->second;
}

bool kok_icinde(const std::filesystem::path& kok, const std::filesystem::path& hedef) {
  // Compares whole path components, so /a/b contains /a/b/c but neither /a/bc nor /a/b itself. A
  // root ending in a slash has an empty last component and would not match.
  auto [k, h] = std::mismatch(kok.begin(), kok.end(), hedef.begin(), hedef.end());
  return k == kok.end() && h != hedef.end();
}

std::optional<fs::path> kok_icinde_dosya(const fs::path& kok, std::string_view yol) {
  std::vector<std::string_view> bolumler;
  while (!yol.empty()) {
    auto i = yol.find('/');
    std::string_view b = yol.substr(0, i);
    yol = i == std::string_view::npos ? std::string_view() : yol.substr(i + 1);
    if (b.empty() || b == ".") continue;
    if (b == "..") {
      // Climbing above the root is refused, while "a/../b" simply becomes "b".
      if (bolumler.empty()) return std::nullopt;
      bolumler.pop_back();
      continue;
    }
    // ters bölü bir sistemde ayırıcıdır, NUL hiçbir yerde ad olamaz
    if (b.find('\\') != std::string_view::npos || b.find('\0') != std::string_view::npos) return std::nullopt;
    bolumler.push_back(b);
  }
  if (bolumler.empty()) return std::nullopt;
  fs::path hedef = kok;
  // Going through u8string makes the bytes count as UTF-8 whatever the platform's narrow encoding
  // is.
  for (auto b : bolumler) hedef /= fs::path(std::u8string(reinterpret_cast<const char8_t*>(b.data()), b.size()));
  std::error_code ec;
  // canonical resolves symbolic links, so a link leading out of the root fails the next test. kok
  // is compared as given and must therefore already be canonical.
  fs::path gercek = fs::canonical(hedef, ec);
  if (ec || !kok_icinde(kok, gercek) || !fs::is_regular_file(gercek, ec)) return std::nullopt;
  return gercek;
}

}  // namespace ortak
