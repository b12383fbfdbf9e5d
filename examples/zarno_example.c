/* Example host program of the ZARNO library: opens an environment, prints the
   version and a few parameters through the exported functions, and closes. */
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

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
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
  if (status) {
    char text[1024];
    if (ZRVgeterrorstring(env, status, text)) fputs(text, stderr);
  }
  int close_status = ZRVcloseZARNO(&env);
  return status || close_status ? 1 : 0;
}
