/* Example host program of the ZARNO library: opens an environment, prints the
   version and a few parameters through the exported functions, reads the
   model file named on the command line (if any) and prints its size, and
   closes. */
#include <stdio.h>

#include "zarno.h"

static int show_int_param(ZRVENVptr env, const char *name) {
  int number = 0, value = 0, def = 0, lo = 0, hi = 0;
  int status = ZRVgetparamnum(env, name, &number);
  if (!status) status = ZRVgetintparam(env, number, &value);
  if (!status) status = ZRVinfointparam(env, number, &def, &lo, &hi);
  if (status) return status;
  printf("  %-24s (%d) = %d   default %d, range [%d, %d]\n", name, number, value, def, lo, hi);
  return 0;
}

/* Reads a model file (MPS or LP, plain or compressed) and prints its size. */
static int show_model(ZRVENVptr env, const char *path) {
  int status = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &status, "model");
  if (!lp) return status;
  status = ZRVreadcopyprob(env, lp, path, NULL);
  if (!status) {
    printf("Model %s: %d rows, %d columns, %d non-zeros\n", path, ZRVgetnumrows(env, lp),
           ZRVgetnumcols(env, lp), ZRVgetnumnz(env, lp));
  }
  int free_status = ZRVfreeprob(env, &lp);
  return status ? status : free_status;
}

int main(int argc, char **argv) {
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    char text[1024];
    if (ZRVgeterrorstring(NULL, status, text)) fputs(text, stderr);
    return 1;
  }
  int version = 0;
  ZRVversionnumber(env, &version);
  printf("ZARNO %s (%d)\n", ZRVversion(env), version);

  int cores = 0;
  if (!ZRVgetnumcores(env, &cores)) printf("  online processors        = %d\n", cores);

  status = ZRVsetintparam(env, ZRV_PARAM_ADVIND, 2);
  if (!status) status = show_int_param(env, "ZRV_PARAM_ADVIND");
  if (!status) status = show_int_param(env, "ZRV_PARAM_SCRIND");
  if (!status) {
    double tilim = 0.0;
    status = ZRVgetdblparam(env, ZRV_PARAM_TILIM, &tilim);
    if (!status) printf("  %-24s (%d) = %g\n", "ZRV_PARAM_TILIM", ZRV_PARAM_TILIM, tilim);
  }
  if (!status) {
    ZRVINT64 itlim = 0;
    status = ZRVLgetlongparam(env, ZRV_PARAM_ITLIM, &itlim);
    if (!status) printf("  %-24s (%d) = %lld\n", "ZRV_PARAM_ITLIM", ZRV_PARAM_ITLIM, (long long)itlim);
  }
  if (!status && argc > 1) {
    /* Errors of the model read are printed on the screen as they happen. */
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 1);
    int read_status = show_model(env, argv[1]);
    ZRVcloseZARNO(&env);
    return read_status ? 1 : 0;
  }
  if (status) {
    char text[1024];
    if (ZRVgeterrorstring(env, status, text)) fputs(text, stderr);
  }
  int close_status = ZRVcloseZARNO(&env);
  return status || close_status ? 1 : 0;
}
