/* Loaded into LinuxCNC's interpreter (rs274) by the tests that read its
 * canonical output (tests/support/rs274_interpreter.h). The interpreter makes
 * its standard output unbuffered, so each canonical line costs three write
 * calls: on a posted program of a hundred thousand moves that is most of the
 * interpreter's time, spent entering the kernel. This library keeps a request
 * for an unbuffered standard output from taking effect; the output is then
 * fully buffered, as any program's is when it writes to a file, and written
 * when the interpreter exits. Every other stream, and standard error, keeps
 * what the interpreter asks for. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>

typedef int (*Rs274SetvbufFn)(FILE*, char*, int, size_t);

int setvbuf(FILE* stream, char* buf, int mode, size_t size) {
  static Rs274SetvbufFn next = NULL;
  if (next == NULL) next = (Rs274SetvbufFn)dlsym(RTLD_NEXT, "setvbuf");
  if (next == NULL) return -1;
  if (stream == stdout && mode == _IONBF) {
    mode = _IOFBF;
    buf = NULL;
    size = (size_t)1 << 16;
  }
  return next(stream, buf, mode, size);
}
