#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "oncelik.hpp"

namespace lan {

void bellegi_birak() { ::malloc_trim(0); }

void arka_plan_onceligi() {
#if defined(__linux__)
  // Linux'ta öncelik iş parçacığı başınadır
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

}  // namespace lan
