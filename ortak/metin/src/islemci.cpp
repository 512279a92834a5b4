/*
 * Decides whether the vector code paths may run, from a build setting, an environment variable and
 * the processor's features.
 */
#include "ortak/islemci.hpp"

#include <cstdlib>

namespace ortak {

bool vektor_yolu() {
#if defined(TAVRO_VEKTORSUZ)
  return false;
#else
  // Evaluated once, on the first call; changing the variable later in the process has no effect.
  static const bool acik = [] {
    const char* d = std::getenv("TAVRO_VEKTORSUZ");
    return !d || !*d;
  }();
  return acik;
#endif
}

bool avx512_var() {
#if defined(__x86_64__)
  static const bool var = vektor_yolu() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  return var;
#else
  return false;
#endif
}

}  // namespace ortak
