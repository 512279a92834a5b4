/*
 * Turns a caught exception into text: a single message, a trace with its nested causes, or a short
 * sentence for the user. Each route rethrows the exception_ptr to learn its type, and the trace
 * walks inward one nesting level at a time. The user text looks only at the outermost exception,
 * tries to name its system error code, and falls back to the plain message when there is no name.
 * A null pointer gives an empty result.
 */
#include "ortak/hata.hpp"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace ortak {

namespace {

std::string tur_adi(const std::type_info& t) {
  int durum = 0;
  // The demangler allocates its result with malloc, so the deleter must be free rather than
  // delete.
  std::unique_ptr<char, void (*)(void*)> ad(abi::__cxa_demangle(t.name(), nullptr, nullptr, &durum), std::free);
  std::string s = durum == 0 && ad ? std::string(ad.get()) : std::string(t.name());
  // throw_with_nested sarmalayıcısı yerine asıl tür
  constexpr std::string_view SARMAL = "std::_Nested_exception<";
  // Strips the wrapper and its closing bracket: "std::_Nested_exception<std::runtime_error>"
  // becomes "std::runtime_error".
  if (s.starts_with(SARMAL) && s.ends_with(">")) s = s.substr(SARMAL.size(), s.size() - SARMAL.size() - 1);
  return s;
}

// Adds one line for e and then calls itself for the cause; derinlik only picks the prefix, "Hata:
// " for the outermost and "Nedeni: " below it.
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
    // A thrown value not derived from std::exception has no what(), so only its type is recorded.
    // It must be asked for inside the handler, while the exception is current.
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

namespace {

// En dıştaki hata bir sistem hatasıysa kodu (iç içe hatalarda dıştaki metin zaten anlatır)
std::optional<std::error_code> sistem_kodu(std::exception_ptr e) {
  if (!e) return std::nullopt;
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& x) {
    return x.code();
  } catch (...) {
  }
  return std::nullopt;
}

// İşlem adının ilk harfi küçük ("Veri yazılamadı" -> "veri yazılamadı"; Türkçe büyük harfler de)
std::string ilk_harf_kucuk(std::string_view s) {
  // These are UTF-8 strings, mostly two bytes long, so they are compared as prefixes. "I" has to
  // be handled here: the ASCII step below would turn it into "i" instead of "ı".
  static const std::pair<std::string_view, std::string_view> turkce[] = {
      {"İ", "i"}, {"I", "ı"}, {"Ç", "ç"}, {"Ş", "ş"}, {"Ğ", "ğ"}, {"Ö", "ö"}, {"Ü", "ü"}};
  for (auto [b, k] : turkce)
    if (s.starts_with(b)) return std::string(k) + std::string(s.substr(b.size()));
  std::string o(s);
  if (!o.empty() && o[0] >= 'A' && o[0] <= 'Z') o[0] = static_cast<char>(o[0] - 'A' + 'a');
  return o;
}

}  // namespace

std::string sistem_hatasi_adi(const std::error_code& ec) {
  using E = std::errc;
  const std::pair<E, const char*> tablo[] = {
      {E::no_space_on_device, "Diskte yer kalmadı"},
      {E::read_only_file_system, "Disk salt okunur"},
      {E::permission_denied, "Erişim izni yok"},
      {E::operation_not_permitted, "Erişim izni yok"},
      {E::no_such_file_or_directory, "Klasör ya da dosya bulunamadı"},
      {E::not_a_directory, "Yolda klasör yerine bir dosya var"},
      {E::file_too_large, "Dosya çok büyük"},
      {E::filename_too_long, "Dosya adı çok uzun"},
      {E::io_error, "Disk okunurken ya da yazılırken hata oluştu"},
      {E::too_many_files_open, "Açık dosya sınırına ulaşıldı"},
      {E::device_or_resource_busy, "Dosya başka bir program tarafından kullanılıyor"},
  };
  // Comparing with std::errc goes through error conditions, so a code from the system category
  // matches too when it maps to the same condition.
  for (auto [kod, ad] : tablo)
    if (ec == kod) return ad;
#if defined(EDQUOT)
  // std::errc has no constant for an exceeded quota, so the raw value is compared, and only within
  // the generic category.
  if (ec.category() == std::generic_category() && ec.value() == EDQUOT) return "Disk kotası doldu";
#endif
#if defined(_WIN32)
  // ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_WRITE_PROTECT
  if (ec.category() == std::system_category()) {
    switch (ec.value()) {
      case 112: case 39: return "Diskte yer kalmadı";
      case 32: case 33: return "Dosya başka bir program tarafından kullanılıyor";
      case 19: return "Disk salt okunur";
    }
  }
#endif
  return {};
}

std::string kullanici_metni(std::exception_ptr e, std::string_view islem) {
  // A system error without a known name falls through to its own message, and islem is then not
  // used.
  if (auto kod = sistem_kodu(e)) {
    std::string ad = sistem_hatasi_adi(*kod);
    if (!ad.empty()) return ad + "; " + ilk_harf_kucuk(islem) + ".";
  }
  return hata_metni(e);
}

std::string hata_izi(std::exception_ptr e) {
  std::string o;
  for (const auto& s : hata_izi_satirlari(e)) {
    // The separator goes before every line but the first, so the trace has no trailing newline.
    if (!o.empty()) o += "\n";
    o += s;
  }
  return o;
}

}  // namespace ortak
