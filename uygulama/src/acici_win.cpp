// Windows: ShellExecuteW ile varsayılan uygulama.
#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

#include "uygulama/acici.hpp"

namespace uygulama {

namespace {

std::wstring genis(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

void ac(const std::string& adres) {
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", genis(adres).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r <= 32) throw std::runtime_error("Sistem uygulaması açılamadı");
}

}  // namespace

void sistemde_ac(const std::string& adres) { ac(adres); }

}  // namespace uygulama
