// Windows: ShellExecuteW ile varsayılan uygulama.
#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

#include "ortak/sistem.hpp"
#include "uygulama/acici.hpp"

namespace uygulama {

namespace {

void ac(const std::string& adres) {
  // ShellExecuteW signals success with a value above 32, so the handle is compared as a number.
  // The wide temporary string lives until the call returns.
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", ortak::genis(adres).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r <= 32) throw std::runtime_error("Sistem uygulaması açılamadı");
}

}  // namespace

void sistemde_ac(const std::string& adres) { ac(adres); }

}  // namespace uygulama
