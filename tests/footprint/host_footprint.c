/* A host program that links only libzarno.so and checks what loading the
 * library costs the process before any call: the process still has its one
 * thread (OpenBLAS would start a pool of spinning threads when loaded), and
 * every thread of the process carries the library's thread-local storage,
 * which must stay small. Then an environment opens and closes, and neither
 * the BLAS library (opened only when a large dense block is factored) nor the
 * Unicode converter library (opened only when a text needs converting) is
 * mapped: each would cost 1.5 to 2 MB of resident memory. */
#define _GNU_SOURCE
#include <dirent.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

#include "zarno.h"

static int count_threads(void) {
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  struct dirent *e;
  while ((e = readdir(d)) != NULL)
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

/* Size of the thread-local block of the loaded libzarno, or -1 when the
 * library is not found among the loaded objects. */
static int tls_of_library(struct dl_phdr_info *info, size_t size, void *out) {
  (void)size;
  if (!info->dlpi_name || !strstr(info->dlpi_name, "libzarno")) return 0;
  long *bytes = (long *)out;
  *bytes = 0;
  for (int k = 0; k < info->dlpi_phnum; ++k)
    if (info->dlpi_phdr[k].p_type == PT_TLS) *bytes = (long)info->dlpi_phdr[k].p_memsz;
  return 1;
}

static const char *const opened_on_use[] = {"libopenblas", "libicuuc"};
enum { OPENED_ON_USE = sizeof opened_on_use / sizeof opened_on_use[0] };

/* Marks which of the libraries opened on first use are mapped. */
static int find_opened_on_use(struct dl_phdr_info *info, size_t size, void *out) {
  (void)size;
  for (int k = 0; k < OPENED_ON_USE; ++k)
    if (info->dlpi_name && strstr(info->dlpi_name, opened_on_use[k])) ((int *)out)[k] = 1;
  return 0;
}

int main(void) {
  int failures = 0;
#if !defined(__SANITIZE_THREAD__)
  /* The thread sanitizer runs a thread of its own. */
  const int threads = count_threads();
  if (threads != 1) {
    fprintf(stderr, "%d threads run before the first call; 1 expected\n", threads);
    ++failures;
  }
#endif
  long tls = -1;
  dl_iterate_phdr(tls_of_library, &tls);
  if (tls < 0 || tls > 16384) {
    fprintf(stderr, "thread-local storage of libzarno: %ld bytes (at most 16384 expected)\n", tls);
    ++failures;
  }
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env || status != 0) {
    fprintf(stderr, "environment not opened: %d\n", status);
    ++failures;
  }
  if (env && ZRVcloseZARNO(&env) != 0) ++failures;
  int mapped[OPENED_ON_USE] = {0};
  dl_iterate_phdr(find_opened_on_use, mapped);
  for (int k = 0; k < OPENED_ON_USE; ++k)
    if (mapped[k]) {
      fprintf(stderr, "%s is mapped though nothing needed it\n", opened_on_use[k]);
      ++failures;
    }
  return failures ? 1 : 0;
}
