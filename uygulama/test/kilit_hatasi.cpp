// Test yardımcısı (LD_PRELOAD): klasör kilitleri ağ sürücüsündeki gibi ENOLCK ile başarısız olur;
// dosya kilitleri olağan.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

extern "C" int flock(int fd, int islem) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = ENOLCK;
    return -1;
  }
  static auto gercek = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
  return gercek(fd, islem);
}
