/* Presolve reductions on the MIPLIB models, through the exported interface:
   per model the sizes as read, the sizes of the presolved problem, and the
   presolve's seconds and ticks (ZRVpresolve alone, no optimizer).

     presolve_reductions [--data FOLDER] [-p NAME=VALUE ...] [MODEL ...]

   FOLDER holds the models and optima.tsv (default $ZARNO_TEST_DATA/miplib3);
   the models default to every one of the list. One TSV line per model:
   name, status, rows, columns, non-zeros as read, then as presolved (the
   given sizes when presolve kept no reduced problem), seconds, ticks.
   tools/bench/presolve_peers.py sets these lines beside the peer's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "miplib_common.h"

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

struct Sizes {
  int rows, cols, nz;
};

static struct Sizes sizes_of(ZRVENVptr env, ZRVLPptr lp) {
  struct Sizes s = {ZRVgetnumrows(env, lp), ZRVgetnumcols(env, lp), ZRVgetnumnz(env, lp)};
  return s;
}

/* One model: 0 with its line printed, else the failing status. */
static int run_model(const char *folder, const char *name, int nparams, char **params) {
  char path[4096], note[256] = "";
  if (!miplib_model_path(folder, name, path, sizeof path)) {
    printf("%s\tmissing\n", name);
    return 0;
  }
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) return status ? status : 1;
  for (int k = 0; !status && k < nparams; ++k) status = miplib_set_param(env, params[k], note, sizeof note);
  ZRVLPptr lp = NULL;
  if (!status) lp = ZRVcreateprob(env, &status, name);
  if (!status) status = ZRVreadcopyprob(env, lp, path, NULL);
  struct Sizes given = {0, 0, 0}, reduced = {0, 0, 0};
  double seconds = 0.0, ticks0 = 0.0, ticks1 = 0.0;
  if (!status) {
    given = sizes_of(env, lp);
    ZRVgetdettime(env, &ticks0);
    const double start = now_seconds();
    status = ZRVpresolve(env, lp, 0 /* no LP method named */);
    seconds = now_seconds() - start;
    ZRVgetdettime(env, &ticks1);
  }
  int prestat = 0;
  if (!status) status = ZRVgetprestat(env, lp, &prestat, NULL, NULL, NULL, NULL);
  if (!status) {
    ZRVLPptr red = NULL;
    /* Status 0: no reduced problem kept (nothing reduced); 1: reduced;
       2 and 3: infeasible or unbounded; 4: solved whole. */
    if (prestat == 1 && ZRVgetredlp(env, lp, &red) == 0 && red) {
      reduced = sizes_of(env, red);
    } else if (prestat == 0) {
      reduced = given;
    }
  }
  if (status)
    printf("%s\terror %d %s\n", name, status, note);
  else
    printf("%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.3f\t%.1f\n", name, prestat, given.rows, given.cols, given.nz,
           reduced.rows, reduced.cols, reduced.nz, seconds, ticks1 - ticks0);
  fflush(stdout);
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return 0;
}

int main(int argc, char **argv) {
  char folder[4096];
  miplib_default_folder(folder, sizeof folder);
  char *params[64];
  int nparams = 0;
  const char *only[512];
  int nonly = 0;
  for (int k = 1; k < argc; ++k) {
    if (!strcmp(argv[k], "--data") && k + 1 < argc) {
      snprintf(folder, sizeof folder, "%s", argv[++k]);
    } else if (!strcmp(argv[k], "-p") && k + 1 < argc && nparams < 64) {
      params[nparams++] = argv[++k];
    } else if (argv[k][0] == '-') {
      fprintf(stderr, "usage: presolve_reductions [--data FOLDER] [-p NAME=VALUE ...] [MODEL ...]\n");
      return 2;
    } else if (nonly < 512) {
      only[nonly++] = argv[k];
    }
  }
  int count = 0;
  struct MiplibModel *models = miplib_read_list(folder, only, nonly, &count);
  if (!models) return 2;
  printf("model\tprestat\trows\tcols\tnz\tred_rows\tred_cols\tred_nz\tseconds\tticks\n");
  int failed = 0;
  for (int k = 0; k < count; ++k) failed |= run_model(folder, models[k].name, nparams, params) != 0;
  free(models);
  return failed;
}
