/*
 * Turns a captured exception into text, either just its outermost message or a trace with one
 * entry per nested cause. The exception is rethrown and caught again to reach its type and
 * message, and the nested ones are followed recursively from the outside in.
 */
#include "ortak/hata.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace ortak {

namespace {

std::string tur_adi(const std::type_info& t) {
  int durum = 0;
  // __cxa_demangle allocates with malloc, so the buffer must go back through free.
  std::unique_ptr<char, void (*)(void*)> ad(abi::__cxa_demangle(t.name(), nullptr, nullptr, &durum), std::free);
  std::string s = durum == 0 && ad ? std::string(ad.get()) : std::string(t.name());
  // throw_with_nested sarmalayıcısı yerine asıl tür
  constexpr std::string_view SARMAL = "std::_Nested_exception<";
  // "std::_Nested_exception<std::runtime_error>" becomes "std::runtime_error"; the extra 1 removes
  // the closing bracket.
  if (s.starts_with(SARMAL) && s.ends_with(">")) s = s.substr(SARMAL.size(), s.size() - SARMAL.size() - 1);
  return s;
}

void iz_ekle(std::vector<std::string>& o, std::exception_ptr e, int derinlik) {
  if (!e) return;
  std::string s = derinlik == 0 ? "Hata: " : "Nedeni: ";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    s += tur_adi(typeid(x));
    s += ": ";
    s += x.what();
    o.push_back(std::move(s));
    try {
      // Does nothing when x carries no nested exception, which ends the recursion.
      std::rethrow_if_nested(x);
    } catch (...) {
      iz_ekle(o, std::current_exception(), derinlik + 1);
    }
  } catch (...) {
    // Something not derived from std::exception has no message, so its type name stands in for it.
    auto* t = abi::__cxa_current_exception_type();
    s += t ? tur_adi(*t) : std::string("bilinmeyen hata");
    o.push_back(std::move(s));
  }
}

}  // namespace

std::string hata_metni(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
}

std::vector<std::string> hata_izi_satirlari(std::exception_ptr e) {
  std::vector<std::string> o;
  iz_ekle(o, e, 0);
  return o;
}

std::string hata_izi(std::exception_ptr e) {
  std::string o;
  for (const auto& s : hata_izi_satirlari(e)) {
    if (!o.empty()) o += "\n";
    o += s;
  }
  return o;
}

}  // namespace ortak
