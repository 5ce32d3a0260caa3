// SPDX-License-Identifier: Apache-2.0
// iophost's own exit(). The executable exports it, so the libraries and modules it loads call it
// in place of the C library's: libjpeg's default error handler calls exit(), and so may a
// plug-in. The C library's exit() first destroys the static objects that other threads are still
// rendering with (and glibc lets two threads run those destructors side by side), so that a
// cleaner registered with atexit() runs too late, or never.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "process/interruption.h"

extern "C" [[noreturn]] void exit(int status) noexcept {
  iophost::exit_called();
  using Exit = void (*)(int);
  static const Exit c_library_exit = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
  if (c_library_exit != nullptr) c_library_exit(status);
  _exit(status);
}
