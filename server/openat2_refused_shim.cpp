// Preloaded into a server under test: every openat2 call fails with the errno named by
// VESK_OPENAT2_REFUSAL ("ENOSYS" or "EPERM"), as on a kernel without the call or under a
// seccomp filter, and leaves the file VESK_OPENAT2_MARK behind to show that it was asked.
// Every other system call goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& arg : a) arg = va_arg(args, long);
  va_end(args);
  if (number == SYS_openat2) {
    if (const char* mark = std::getenv("VESK_OPENAT2_MARK")) {
      const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    const char* refusal = std::getenv("VESK_OPENAT2_REFUSAL");
    errno = refusal && std::strcmp(refusal, "EPERM") == 0 ? EPERM : ENOSYS;
    return -1;
  }
  using Real = long (*)(long, ...);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
