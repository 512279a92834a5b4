/*
 * Looks up a media type by file extension and tests whether one path lies below another. The
 * lookup uses a fixed table, and the containment test compares the paths as written without
 * touching the disk.
 */
#include "ortak/dosya_turu.hpp"

#include <algorithm>
#include <map>

namespace ortak {

std::optional<std::string> ortam_turu(const std::filesystem::path& dosya) {
  static const std::map<std::string, std::string> turler = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"}, {".map", "application/json"},
      {".webmanifest", "application/manifest+json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".otf", "font/otf"}, {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"},
      {".pdf", "application/pdf"}, {".csv", "text/csv; charset=utf-8"}, {".wasm", "application/wasm"}};
  // A name without an extension gives an empty string, which is not in the table, so the caller
  // gets nullopt and chooses the fallback itself.
  std::string u = dosya.extension().string();
  for (auto& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = turler.find(u);
  if (it == turler.end()) return std::nullopt;
  return it->second;
}

bool kok_icinde(const std::filesystem::path& kok, const std::filesystem::path& hedef) {
  auto [k, h] = std::mismatch(kok.begin(), kok.end(), hedef.begin(), hedef.end());
  // The root must be used up while the target still has components left, so equal paths give
  // false.
  return k == kok.end() && h != hedef.end();
}

}  // namespace ortak
