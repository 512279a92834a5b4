// Windows: SO_REUSEADDR başkasının tuttuğu porta bağlanmaya izin verir; bu yüzden dışlayıcı kullanım.
#include <winsock2.h>
#include <windows.h>

#include <system_error>

#include "http/sunucu.hpp"
#include "ortak/dosya.hpp"
#include "ortak/sistem.hpp"

namespace http {

void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a) {
  // Must run between open and bind, as dinle does, because Windows applies the exclusive claim
  // when the port is bound.
  a.set_option(boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
}

// The socket is created on c, not on the acceptor's context, so its later work runs on the
// connection's own thread. On failure it comes back unopened, so callers must check ec first.
boost::asio::ip::tcp::socket baglanti_al(boost::asio::ip::tcp::acceptor& a, boost::asio::io_context& c,
                                         boost::asio::ip::tcp::endpoint& uc, boost::system::error_code& ec) {
  boost::asio::ip::tcp::socket s(c);
  a.accept(s, uc, ec);
  if (!ec) ortak::miras_kapat(static_cast<std::intptr_t>(s.native_handle()));
  return s;
}

// Onaylanmamış baytlar sorulmaz: en az hız kuralı çekirdeğe verileni sayar
std::size_t gonderim_kuyrugu(boost::asio::ip::tcp::socket&) { return 0; }

// Windows soketleri açık dosya sınırına bağlı değildir
std::size_t tanimlayici_siniri() { return 1 << 20; }

// Tek açış: yeniden ayrıştırma noktası (bağ) izlenmez; açık tanımlayıcının son yolu kökün içinde olmalı
std::shared_ptr<SayfaDosyasi> SayfaDosyasi::ac(const std::filesystem::path& kanonik, const std::filesystem::path& kok) {
  // Leaving out FILE_SHARE_WRITE keeps others from opening the file for writing while it is being
  // sent, so the size read below stays true; renaming and deleting remain possible.
  HANDLE h = ::CreateFileW(kanonik.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // From here d owns h, so each early return closes it through the destructor.
  std::shared_ptr<SayfaDosyasi> d(new SayfaDosyasi(reinterpret_cast<std::intptr_t>(h), 0));
  BY_HANDLE_FILE_INFORMATION bilgi{};
  if (!::GetFileInformationByHandle(h, &bilgi) || (bilgi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      ::GetFileType(h) != FILE_TYPE_DISK)
    return nullptr;
  // Widen before shifting: high 1 and low 5 give 4294967301.
  d->boy_ = (static_cast<std::uint64_t>(bilgi.nFileSizeHigh) << 32) | bilgi.nFileSizeLow;
  wchar_t b[32768];
  // The open flag stops only a link in the last component; links in parent directories are
  // followed, so the resolved path is checked against kok.
  DWORD n = ::GetFinalPathNameByHandleW(h, b, 32768, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return nullptr;
  std::wstring yol(b, n);
  if (yol.rfind(L"\\\\?\\", 0) == 0) yol = yol.substr(4);
  if (!ortak::kok_icinde(kok, std::filesystem::path(yol))) return nullptr;
  return d;
}

SayfaDosyasi::~SayfaDosyasi() { ::CloseHandle(reinterpret_cast<HANDLE>(t_)); }

std::size_t SayfaDosyasi::oku(char* b, std::size_t n) {
  DWORD okunan = 0;
  // The cap keeps n within DWORD. A return of 0 means end of file, which dosya_yaz treats as a
  // shortened file.
  if (!::ReadFile(reinterpret_cast<HANDLE>(t_), b, static_cast<DWORD>(std::min<std::size_t>(n, 1 << 30)), &okunan, nullptr))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
  return okunan;
}

}  // namespace http
