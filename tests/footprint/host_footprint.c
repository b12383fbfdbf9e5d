/* A host program that links only libzarno.so and checks what loading the
 * library costs the process before any call: the process still has its one
 * thread (OpenBLAS would start a pool of spinning threads when loaded), and
 * every thread of the process carries the library's thread-local storage,
 * which must stay small. Then an environment opens and closes, and neither
 * the BLAS library (opened only when a large dense block is factored) nor the
 * Unicode converter library (opened only when a text needs converting) is
 * mapped: each would cost 1.5 to 2 MB of resident memory. The barrier then
 * solves a covering LP whose normal matrix stays sparse, which still leaves
 * the BLAS closed (opening it takes longer than the whole solve), and one
 * whose factor fills in to some 3e7 operations, which opens it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <link.h>
#include <math.h>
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

/* Maps the libraries opened on first use; mapped[k] says whether the k-th is. */
static void opened_now(int *mapped) {
  for (int k = 0; k < OPENED_ON_USE; ++k) mapped[k] = 0;
  dl_iterate_phdr(find_opened_on_use, mapped);
}

/* The barrier on min sum(x) s.t. A x >= 1, x >= 0, where A is rows x rows and
 * column j holds ones in rows (j + s) mod rows for the k shifts s. Every row
 * and column holds k ones, so x = 1/k and the duals y = 1/k are feasible with
 * equal objectives: the optimum is rows / k. Returns the failures. */
static int solve_cover(ZRVENVptr env, int rows, const int *shifts, int k, const char *what) {
  enum { MAX_ROWS = 480, MAX_K = 10 };
  double obj[MAX_ROWS], rhs[MAX_ROWS], val[MAX_ROWS * MAX_K], lb[MAX_ROWS], ub[MAX_ROWS];
  int beg[MAX_ROWS], cnt[MAX_ROWS], ind[MAX_ROWS * MAX_K];
  char sense[MAX_ROWS];
  for (int j = 0; j < rows; ++j) {
    obj[j] = 1.0;
    lb[j] = 0.0;
    ub[j] = 1e20;
    rhs[j] = 1.0;
    sense[j] = 'G';
    beg[j] = j * k;
    cnt[j] = k;
    for (int t = 0; t < k; ++t) {
      ind[j * k + t] = (j + shifts[t]) % rows;
      val[j * k + t] = 1.0;
    }
  }
  int status = 0, failures = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &status, what);
  double value = 0.0;
  /* Every rotation maps the cover onto itself, so the barrier would fold it
   * into a quotient of one row and one column; the folding stays off, so
   * that the barrier factors the cover itself. */
  if (ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 0)) ++failures;
  if (!lp || status || ZRVcopylp(env, lp, rows, rows, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, NULL) ||
      ZRVbaropt(env, lp) || ZRVgetobjval(env, lp, &value)) {
    fprintf(stderr, "%s: the barrier did not solve it\n", what);
    ++failures;
  } else if (fabs(value - (double)rows / k) > 1e-7 * rows / k) {
    fprintf(stderr, "%s: objective %.9g, optimum %.9g\n", what, value, (double)rows / k);
    ++failures;
  }
  if (lp) ZRVfreeprob(env, &lp);
  return failures;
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
  int mapped[OPENED_ON_USE];
  opened_now(mapped);
  for (int k = 0; k < OPENED_ON_USE; ++k)
    if (mapped[k]) {
      fprintf(stderr, "%s is mapped though nothing needed it\n", opened_on_use[k]);
      ++failures;
    }

  env = ZRVopenZARNO(&status);
  if (!env || status != 0) return 1;
  /* A cycle of 40 rows: each row meets its two neighbours only. */
  const int chain[] = {0, 1};
  failures += solve_cover(env, 40, chain, 2, "sparse cover");
  opened_now(mapped);
  if (mapped[0]) {
    fprintf(stderr, "%s is mapped after a barrier whose factor has no block for it\n", opened_on_use[0]);
    ++failures;
  }
  /* Shifts spread over the whole cycle: every ordering fills the factor in
   * to a large dense block. */
  const int spread[] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 300};
  failures += solve_cover(env, 480, spread, 10, "filled-in cover");
  opened_now(mapped);
  if (!mapped[0]) {
    fprintf(stderr, "%s is not mapped after a barrier with a large dense factor block\n", opened_on_use[0]);
    ++failures;
  }
  if (ZRVcloseZARNO(&env) != 0) ++failures;
  return failures ? 1 : 0;
}
