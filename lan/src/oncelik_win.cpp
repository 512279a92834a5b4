/*
 * Lowers the calling thread's priority; handing memory back does nothing here.
 */
#include <windows.h>

#include "oncelik.hpp"

namespace lan {

void bellegi_birak() {}

void arka_plan_onceligi() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace lan
