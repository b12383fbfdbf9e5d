/* Example host program of the ZARNO library: opens an environment; without a
   model it prints the version, the processor count and a few parameters
   through the exported functions; with a model file named on the command
   line it reads it, prints its size, solves it, showing the solve's log,
   with the dual simplex (or the primal simplex with --primal), or with the
   MIP optimizer when it has integer variables, and ends with the solution
   status, the objective value (or why there is none), the iteration count
   (and for a MIP the node count and best bound) and the solve time, and
   closes.

     zarno_example [--dual | --primal] [MODEL_FILE] */
#include <stdio.h>
#include <string.h>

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

/* Solution statuses the example tells apart. */
enum { STAT_UNBOUNDED = 2, STAT_INFEASIBLE = 3, STAT_INF_OR_UNBD = 4 };
/* Problem types with integer variables. */
static int has_integers(int probtype) { return probtype == 1 || probtype == 7 || probtype == 11; }

/* Prints the outcome of a solve: the status, the objective value when there
   is a feasible solution (else what the status means), the iteration count
   and the solve time. */
static void print_outcome(ZRVENVptr env, ZRVLPptr lp, double seconds, int mip) {
  int solstat = ZRVgetstat(env, lp);
  char text[512];
  const char *meaning = ZRVgetstatstring(env, solstat, text);
  printf("Solution status: %d%s%s\n", solstat, meaning ? " " : "", meaning ? meaning : "");
  int method = 0, type = 0, primal_feasible = 0, dual_feasible = 0;
  ZRVsolninfo(env, lp, &method, &type, &primal_feasible, &dual_feasible);
  double objective = 0.0;
  if (solstat == STAT_INFEASIBLE)
    printf("The model is infeasible: no point satisfies all its constraints and bounds.\n");
  else if (solstat == STAT_UNBOUNDED)
    printf("The model is unbounded: its objective improves without limit.\n");
  else if (solstat == STAT_INF_OR_UNBD)
    printf("The model is infeasible or unbounded.\n");
  else if (!primal_feasible)
    printf("No feasible solution was found.\n");
  else if (ZRVgetobjval(env, lp, &objective) == 0)
    printf("Objective value: %.12g\n", objective);
  /* Without a solution (presolve decided the status) no iteration ran. */
  if (mip)
    printf("Iterations: %d\n", ZRVgetmipitcnt(env, lp));
  else
    printf("Iterations: %d\n", type != 0 ? ZRVgetitcnt(env, lp) : 0);
  printf("Solve time: %.3f s\n", seconds);
}

/* Reads a model file (MPS or LP, plain or compressed), prints its size,
   solves it with the chosen simplex method and prints the outcome. */
static int solve_model(ZRVENVptr env, const char *path, int primal) {
  int status = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &status, "model");
  if (!lp) return status;
  status = ZRVreadcopyprob(env, lp, path, NULL);
  if (!status) {
    printf("Model %s: %d rows, %d columns, %d non-zeros\n", path, ZRVgetnumrows(env, lp),
           ZRVgetnumcols(env, lp), ZRVgetnumnz(env, lp));
    if (has_integers(ZRVgetprobtype(env, lp))) {
      double start = 0.0, end = 0.0, bound = 0.0;
      ZRVgettime(env, &start);
      status = ZRVmipopt(env, lp);
      ZRVgettime(env, &end);
      if (!status) {
        print_outcome(env, lp, end - start, 1);
        printf("Nodes: %d\n", ZRVgetnodecnt(env, lp));
        if (ZRVgetbestobjval(env, lp, &bound) == 0) printf("Best bound: %.12g\n", bound);
      }
    } else {
      double start = 0.0, end = 0.0;
      ZRVgettime(env, &start);
      status = primal ? ZRVprimopt(env, lp) : ZRVdualopt(env, lp);
      ZRVgettime(env, &end);
      if (!status) print_outcome(env, lp, end - start, 0);
    }
  }
  int free_status = ZRVfreeprob(env, &lp);
  return status ? status : free_status;
}

int main(int argc, char **argv) {
  int status = 0, primal = 0;
  const char *model = NULL;
  for (int k = 1; k < argc; ++k) {
    if (strcmp(argv[k], "--primal") == 0) primal = 1;
    else if (strcmp(argv[k], "--dual") == 0) primal = 0;
    else if (argv[k][0] == '-' || model) {
      fprintf(stderr, "usage: %s [--dual | --primal] [MODEL_FILE]\n", argv[0]);
      return 2;
    } else model = argv[k];
  }
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    char text[1024];
    if (ZRVgeterrorstring(NULL, status, text)) fputs(text, stderr);
    return 1;
  }
  if (model) {
    /* A run with a model shows the model's size, the log of the solve and
       its outcome. Errors of the read and the solve are printed on the
       screen as they happen. */
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 1);
    int solve_status = solve_model(env, model, primal);
    ZRVcloseZARNO(&env);
    return solve_status ? 1 : 0;
  }
  /* Without a model: the version, the processors and a few parameters, one
     of them set here and read back. */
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
