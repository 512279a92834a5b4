/*
 * Turns exceptions and error codes into text, either as a trace with nested causes or as a short
 * sentence for the user. The functions taking an exception_ptr rethrow it and choose the text in
 * their catch clauses, and iz_ekle calls itself for each nested cause. Error codes go first to
 * sistem_hatasi_adi; an empty answer there makes sistem_metni use the system's text and
 * kullanici_metni use the exception's own text.
 */
#include "ortak/hata.hpp"

#include <cxxabi.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace ortak {

namespace {

#if defined(_WIN32)
// Sistem hatasının metni UTF-16 alınıp UTF-8'e çevrilir (FormatMessageA yerel kod sayfasını verir:
// Türkçe Windows'ta CP1254 baytları)
std::string win_metni(int kod) {
  // With ALLOCATE_BUFFER the system allocates the text and stores its address here, which is why
  // &b is cast below and the buffer is released with LocalFree.
  wchar_t* b = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(kod), 0, reinterpret_cast<wchar_t*>(&b), 0, nullptr);
  std::string o;
  if (n > 0 && b) {
    // The first call only measures the UTF-8 length, the second fills the string. n does not count
    // the terminating null, so none ends up in the result.
    int u = WideCharToMultiByte(CP_UTF8, 0, b, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    o.resize(static_cast<std::size_t>(u > 0 ? u : 0));
    if (u > 0) WideCharToMultiByte(CP_UTF8, 0, b, static_cast<int>(n), o.data(), u, nullptr, nullptr);
  }
  if (b) LocalFree(b);
  while (!o.empty() && (o.back() == '\n' || o.back() == '\r' || o.back() == ' ' || o.back() == '.')) o.pop_back();
  return o.empty() ? "Windows hatası " + std::to_string(kod) : o;
}
#endif

// Sistemin metni: Windows'ta sistem hatalarınınki UTF-8'e çevrilmiş
std::string sistem_kendi_metni(const std::error_code& ec) {
#if defined(_WIN32)
  if (ec.category() == std::system_category()) return win_metni(ec.value());
#endif
  return ec.message();
}

// Hatanın metni; Windows'ta sistem hatasının yerel kod sayfasındaki metni UTF-8 olanıyla değişir
std::string ne_metni(const std::exception& x) {
  std::string s = x.what();
#if defined(_WIN32)
  if (auto* se = dynamic_cast<const std::system_error*>(&x); se && se->code().category() == std::system_category()) {
    // what() can hold the caller's own words as well as the system message, so only the part equal
    // to message() is replaced. An empty message would be found at position 0 and insert text
    // there, hence the empty check.
    std::string yerel = se->code().message();
    if (auto i = s.find(yerel); !yerel.empty() && i != std::string::npos) s.replace(i, yerel.size(), win_metni(se->code().value()));
  }
#endif
  return s;
}

std::string tur_adi(const std::type_info& t) {
  int durum = 0;
  // __cxa_demangle returns malloc memory, so the deleter must be free. If it fails, the raw type
  // name is used.
  std::unique_ptr<char, void (*)(void*)> ad(abi::__cxa_demangle(t.name(), nullptr, nullptr, &durum), std::free);
  std::string s = durum == 0 && ad ? std::string(ad.get()) : std::string(t.name());
  // throw_with_nested sarmalayıcısı yerine asıl tür
  constexpr std::string_view SARMAL = "std::_Nested_exception<";
  // "std::_Nested_exception<std::runtime_error>" becomes "std::runtime_error".
  if (s.starts_with(SARMAL) && s.ends_with(">")) s = s.substr(SARMAL.size(), s.size() - SARMAL.size() - 1);
  return s;
}

// Adds one entry per nesting level, outermost first: depth 0 starts with "Hata: ", deeper ones
// with "Nedeni: ". A null pointer adds nothing.
void iz_ekle(std::vector<std::string>& o, std::exception_ptr e, int derinlik) {
  if (!e) return;
  std::string s = derinlik == 0 ? "Hata: " : "Nedeni: ";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    s += tur_adi(typeid(x));
    s += ": ";
    s += ne_metni(x);
    // Must be pushed before the nested cause is examined, otherwise the causes would come ahead of
    // the error they explain.
    o.push_back(std::move(s));
    try {
      // Returns normally when x carries no nested exception, which ends the recursion; otherwise
      // the cause is thrown and caught just below.
      std::rethrow_if_nested(x);
    } catch (...) {
      iz_ekle(o, std::current_exception(), derinlik + 1);
    }
  } catch (...) {
    // A thrown value not derived from std::exception has no what(), so its type name is the whole
    // entry and the trace stops here.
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
    return ne_metni(x);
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
    // Derived types such as filesystem_error arrive here too. Other exceptions are swallowed by
    // the empty handler and give no code.
    return x.code();
  } catch (...) {
  }
  return std::nullopt;
}

// İşlem adının ilk harfi küçük ("Veri yazılamadı" -> "veri yazılamadı"; Türkçe büyük harfler de)
std::string ilk_harf_kucuk(std::string_view s) {
  // Searched before the ASCII step so that "I" becomes dotless "ı" and not "i". The other letters
  // take several bytes in UTF-8, so a whole prefix is replaced.
  static const std::pair<std::string_view, std::string_view> turkce[] = {
      {"İ", "i"}, {"I", "ı"}, {"Ç", "ç"}, {"Ş", "ş"}, {"Ğ", "ğ"}, {"Ö", "ö"}, {"Ü", "ü"}};
  for (auto [b, k] : turkce)
    if (s.starts_with(b)) return std::string(k) + std::string(s.substr(b.size()));
  std::string o(s);
  if (!o.empty() && o[0] >= 'A' && o[0] <= 'Z') o[0] = static_cast<char>(o[0] - 'A' + 'a');
  return o;
}

}  // namespace

namespace {
// A category of its own keeps the values 1 and 2 from being read as errno or Windows codes.
class AdKuraliKategorisi : public std::error_category {
 public:
  const char* name() const noexcept override { return "ad kuralı"; }
  std::string message(int k) const override {
    return k == static_cast<int>(AdKurali::ayrilmis)
               ? "Windows'ta bu ad bir aygıta ayrılmıştır (CON, PRN, AUX, NUL, COM1-9, LPT1-9); başka bir ad seçin"
               : "Windows'ta dosya ve klasör adları boşluk ya da noktayla bitemez";
  }
};
// Categories compare by address, so codes must refer to this one object for the check in
// sistem_hatasi_adi to match.
const AdKuraliKategorisi ad_kategorisi;
}  // namespace

std::error_code ad_kurali_hatasi(AdKurali k) { return {static_cast<int>(k), ad_kategorisi}; }

std::string sistem_metni(const std::error_code& ec) {
  std::string ad = sistem_hatasi_adi(ec);
  return ad.empty() ? sistem_kendi_metni(ec) : ad;
}

std::string sistem_hatasi_adi(const std::error_code& ec) {
  // The messages of this category are already the Turkish wording, so they bypass the table.
  if (ec.category() == ad_kategorisi) return ec.message();
  using E = std::errc;
  // Comparing with std::errc goes through the category's mapping, so a system code matches as well
  // as a generic one when it maps to the same condition.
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
  for (auto [kod, ad] : tablo)
    if (ec == kod) return ad;
#if defined(EDQUOT)
  // std::errc has no entry for an exceeded quota, so the raw errno value is compared.
  if (ec.category() == std::generic_category() && ec.value() == EDQUOT) return "Disk kotası doldu";
#endif
#if defined(_WIN32)
  // ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_WRITE_PROTECT,
  // ERROR_ACCESS_DENIED, ERROR_FILE/PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE, ERROR_CRC, ERROR_DEVICE_HARDWARE_ERROR
  if (ec.category() == std::system_category()) {
    switch (ec.value()) {
      case 112: case 39: return "Diskte yer kalmadı";
      case 32: case 33: return "Dosya başka bir program tarafından kullanılıyor";
      case 19: return "Disk salt okunur";
      case 5: return "Erişim izni yok";
      case 2: case 3: return "Klasör ya da dosya bulunamadı";
      case 206: return "Dosya adı çok uzun";
      case 23: case 483: return "Disk okunurken ya da yazılırken hata oluştu";
    }
  }
#endif
  return {};
}

std::string kullanici_metni(std::exception_ptr e, std::string_view islem) {
  if (auto kod = sistem_kodu(e)) {
    std::string ad = sistem_hatasi_adi(*kod);
    // "Erişim izni yok" with the operation "Veri yazılamadı" gives "Erişim izni yok; veri
    // yazılamadı."
    if (!ad.empty()) return ad + "; " + ilk_harf_kucuk(islem) + ".";
  }
  return hata_metni(e);
}

std::string hata_izi(std::exception_ptr e) {
  std::string o;
  for (const auto& s : hata_izi_satirlari(e)) {
    // Every entry starts with a prefix and is never empty, so an empty o means the first line and
    // no leading newline is written.
    if (!o.empty()) o += "\n";
    o += s;
  }
  return o;
}

}  // namespace ortak
