// Preloaded into the program by the tests: counts the program's fseeko calls
// and makes one of them fail, so that every seek of the output can be shown to
// fail. BRINDLECASTER_FAIL_SEEK=n fails the n-th call (from 1) with EIO;
// BRINDLECASTER_COUNT_SEEKS=path writes the number of calls to path at exit.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

static long calls = 0;

static void write_count(void) {
  const char *path = getenv("BRINDLECASTER_COUNT_SEEKS");
  if (!path) return;
  FILE *out = fopen(path, "w");
  if (!out) return;
  fprintf(out, "%ld\n", calls);
  fclose(out);
}

__attribute__((constructor)) static void start_counting(void) { atexit(write_count); }

static int seek_fails_now(void) {
  ++calls;
  const char *fail = getenv("BRINDLECASTER_FAIL_SEEK");
  return fail && calls == atol(fail);
}

int fseeko(FILE *stream, off_t offset, int whence) {
  static int (*real)(FILE *, off_t, int);
  if (!real) real = (int (*)(FILE *, off_t, int))dlsym(RTLD_NEXT, "fseeko");
  if (seek_fails_now()) {
    errno = EIO;
    return -1;
  }
  return real(stream, offset, whence);
}

int fseeko64(FILE *stream, off_t offset, int whence) { return fseeko(stream, offset, whence); }
