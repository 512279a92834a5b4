/*
 * Supplies the POSIX versions of the listening option, descriptor limit and heap trimming declared
 * in http.hpp.
 */
#include <malloc.h>
#include <sys/resource.h>

#include "http.hpp"

namespace lan {

void dinleme_secenekleri(boost::asio::ip::tcp::acceptor& a) {
  // TIME_WAIT'te kalmış eski bağlantılar yeniden açılışı engellemesin
  a.set_option(boost::asio::socket_base::reuse_address(true));
}

std::size_t tanimlayici_siniri() {
  rlimit r{};
  // An unreadable or unlimited soft limit is reported as 1048576.
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(r.rlim_cur);
}

void bellegi_birak() { ::malloc_trim(0); }

}  // namespace lan
