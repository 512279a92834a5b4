// Windows: SO_REUSEADDR başkasının tuttuğu porta bağlanmaya izin verir; bu yüzden dışlayıcı kullanım.
#include <winsock2.h>

#include "http.hpp"

namespace lan {

void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a) {
  a.set_option(boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
}

// Windows soketleri açık dosya sınırına bağlı değildir
std::size_t tanimlayici_siniri() { return 1 << 20; }

void bellegi_birak() {}

}  // namespace lan
