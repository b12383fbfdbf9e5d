/* Host program of the ZARNO library that knows only its exported interface:
   runs a MIP once for every kind of callback times every call that a
   callback may not make (one that frees or changes the problem being
   solved, the environment, or a problem handed out to the callback), at one
   and at four threads, and judges each run.

     callback_grid [--threads N ...] [--opportunistic] [--kind NAME]
                   [--call NAME] [--timeout SECONDS] [MODEL]

   MODEL defaults to $ZARNO_TEST_DATA/miplib3/p0033.mps.gz, else
   ../shared/data/miplib3/p0033.mps.gz; its optimum is read from optima.tsv
   beside it. --opportunistic runs the parallel search in its
   opportunistic mode (ZRV_PARAM_PARALLELMODE -1) instead of the
   deterministic default. Every run happens in a child process of its own, so that a
   crash costs that run only. Per run the callback makes its call every time
   it is called (up to 20 times, through the environment the host opened and
   through the one the callback receives, in turn); a run is

     right     the call answered 1804 every time, ZRVmipopt returned 0 with
               an optimal status and the published optimum, and the problem
               kept its rows and its objective;
     accepted  the call answered something else at least once;
     wrong     the run ended without the optimum or with a changed problem;
     crash     the child died (a signal, a sanitizer's report) or hung
               (no answer within --timeout seconds, default 600);
     idle      the call was never made: the callback was never called
               (the branch callback without a solution on p0033), or the
               call does not apply to it (no node LP at the node
               callback, no callback data for the node-deletion, LP and
               terminate functions, no callback problem inside the
               informational callback); counted apart, not a fault.

   The exit status is 0 only when every run is right or idle. */
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zarno.h"

enum Kind {
  K_MIP, K_INFO, K_BRANCH, K_BRANCHNOSOLN, K_CUT, K_LAZY, K_USERCUT, K_HEURISTIC, K_INCUMBENT, K_SOLVE, K_NODE,
  K_DELETENODE, K_LP, K_TERMINATE, K_COUNT
};
static const char *kind_names[K_COUNT] = {"mip",       "info",      "branch",    "branchnosoln", "cut",
                                          "lazy",      "usercut",   "heuristic", "incumbent",    "solve",
                                          "node",      "deletenode", "lp",       "terminate"};

enum Call {
  C_FREEPROB, C_MIPOPT, C_CLOSE, C_CHGOBJ, C_ADDROWS, C_FREE_CBLP, C_FREE_NODELP, C_SETPARAM, C_CREATEPROB,
  C_CHGBDS_NODELP, C_COUNT
};
static const char *call_names[C_COUNT] = {"freeprob", "mipopt",     "closeZARNO",  "chgobj",     "addrows",
                                          "free-cblp", "free-nodelp", "setdblparam", "createprob", "chgbds-nodelp"};

#define NOT_APPLICABLE (-12345)
#define MAX_TRIES 20

typedef struct {
  int kind, call;
  ZRVENVptr env;
  ZRVLPptr lp;
  int calls, tries, refused, accepted, first_bad;
} Run;

static int forbidden(Run *r, ZRVENVptr cbenv, void *cbdata, int wherefrom) {
  /* Alternate between the host's environment and the callback's. */
  ZRVENVptr e = (r->tries % 2 && cbenv) ? cbenv : r->env;
  switch (r->call) {
    case C_FREEPROB: {
      ZRVLPptr p = r->lp;
      return ZRVfreeprob(e, &p);
    }
    case C_MIPOPT: return ZRVmipopt(e, r->lp);
    case C_CLOSE: {
      ZRVENVptr victim = e;
      return ZRVcloseZARNO(&victim);
    }
    case C_CHGOBJ: {
      int j = 0;
      double v = 1e4;
      return ZRVchgobj(e, r->lp, 1, &j, &v);
    }
    case C_ADDROWS: {
      /* x0 + x1 <= -1 would make the model infeasible. */
      double rhs = -1.0, val[2] = {1.0, 1.0};
      char sense = 'L';
      int beg = 0, ind[2] = {0, 1};
      return ZRVaddrows(e, r->lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, NULL, NULL);
    }
    case C_FREE_CBLP:
    case C_FREE_NODELP: {
      ZRVLPptr p = NULL;
      if (!cbdata) return NOT_APPLICABLE;
      int st = r->call == C_FREE_CBLP ? ZRVgetcallbacklp(cbenv, cbdata, wherefrom, &p)
                                      : ZRVgetcallbacknodelp(cbenv, cbdata, wherefrom, &p);
      if (st || !p) return NOT_APPLICABLE;
      return ZRVfreeprob(cbenv, &p);
    }
    case C_SETPARAM: return ZRVsetdblparam(e, ZRV_PARAM_TILIM, 0.0);
    case C_CREATEPROB: {
      int st = 0;
      ZRVLPptr p = ZRVcreateprob(e, &st, "extra");
      if (p) ZRVfreeprob(e, &p);
      return p ? 0 : st;
    }
    case C_CHGBDS_NODELP: {
      ZRVLPptr p = NULL;
      if (!cbdata || ZRVgetcallbacknodelp(cbenv, cbdata, wherefrom, &p) || !p) return NOT_APPLICABLE;
      int j = 0;
      char lu = 'B';
      double b = 0.5;
      return ZRVchgbds(cbenv, p, 1, &j, &lu, &b);
    }
    default: return NOT_APPLICABLE;
  }
}

static void attempt(Run *r, ZRVENVptr cbenv, void *cbdata, int wherefrom) {
  ++r->calls;
  if (r->tries >= MAX_TRIES) return;
  int st = forbidden(r, cbenv, cbdata, wherefrom);
  if (st == NOT_APPLICABLE) return;
  ++r->tries;
  if (st == 1804) {
    ++r->refused;
  } else {
    if (!r->accepted) r->first_bad = st;
    ++r->accepted;
  }
}

static int cb_general(ZRVENVptr env, void *cbdata, int wherefrom, void *h) {
  attempt((Run *)h, env, cbdata, wherefrom);
  return 0;
}
static int cb_branch(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int type, int sos, int nodecnt, int bdcnt,
                     const int *nodebeg, const int *indices, const char *lu, const double *bd, const double *est,
                     int *useraction) {
  (void)type, (void)sos, (void)nodecnt, (void)bdcnt, (void)nodebeg, (void)indices, (void)lu, (void)bd, (void)est;
  *useraction = 0;
  attempt((Run *)h, env, cbdata, wherefrom);
  return 0;
}
static int cb_cut(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int *useraction) {
  *useraction = 0;
  attempt((Run *)h, env, cbdata, wherefrom);
  return 0;
}
static int cb_heuristic(ZRVENVptr env, void *cbdata, int wherefrom, void *h, double *objval, double *x,
                        int *checkfeas, int *useraction) {
  (void)objval, (void)x, (void)checkfeas;
  *useraction = 0;
  attempt((Run *)h, env, cbdata, wherefrom);
  return 0;
}
static int cb_incumbent(ZRVENVptr env, void *cbdata, int wherefrom, void *h, double objval, double *x, int *isfeas,
                        int *useraction) {
  (void)objval, (void)x, (void)isfeas;
  *useraction = 0;
  attempt((Run *)h, env, cbdata, wherefrom);
  return 0;
}
static int cb_node(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int *nodeindex, int *useraction) {
  (void)nodeindex;
  *useraction = 0;
  attempt((Run *)h, env, cbdata, wherefrom);
  return 0;
}
static int cb_deletenode(ZRVENVptr env, int wherefrom, void *h, int seqnum, void *handle) {
  (void)seqnum, (void)handle;
  attempt((Run *)h, env, NULL, wherefrom);
  return 0;
}
static int cb_terminate(ZRVENVptr env, void *h) {
  attempt((Run *)h, env, NULL, 0);
  return 0;
}

static int install(Run *r) {
  ZRVENVptr env = r->env;
  switch (r->kind) {
    case K_MIP: return ZRVsetmipcallbackfunc(env, cb_general, r);
    case K_INFO: return ZRVsetinfocallbackfunc(env, cb_general, r);
    case K_BRANCH: return ZRVsetbranchcallbackfunc(env, cb_branch, r);
    case K_BRANCHNOSOLN: return ZRVsetbranchnosolncallbackfunc(env, cb_branch, r);
    case K_CUT: return ZRVsetcutcallbackfunc(env, cb_cut, r);
    case K_LAZY: return ZRVsetlazyconstraintcallbackfunc(env, cb_cut, r);
    case K_USERCUT: return ZRVsetusercutcallbackfunc(env, cb_cut, r);
    case K_HEURISTIC: return ZRVsetheuristiccallbackfunc(env, cb_heuristic, r);
    case K_INCUMBENT: return ZRVsetincumbentcallbackfunc(env, cb_incumbent, r);
    case K_SOLVE: return ZRVsetsolvecallbackfunc(env, cb_cut, r);
    case K_NODE: return ZRVsetnodecallbackfunc(env, cb_node, r);
    case K_DELETENODE: return ZRVsetdeletenodecallbackfunc(env, cb_deletenode, r);
    case K_LP: return ZRVsetlpcallbackfunc(env, cb_general, r);
    case K_TERMINATE: ZRVEsetterminatefunc(env, cb_terminate, r); return 0;
    default: return -1;
  }
}

/* Exit codes of a child. */
enum { X_RIGHT = 0, X_IDLE = 10, X_ACCEPTED = 11, X_WRONG = 12, X_SETUP = 13 };

static int opportunistic = 0;

static int child(int kind, int call, int threads, const char *model, double optimum) {
  int st = 0;
  Run r;
  memset(&r, 0, sizeof r);
  r.kind = kind;
  r.call = call;
  r.env = ZRVopenZARNO(&st);
  if (!r.env) return X_SETUP;
  r.lp = ZRVcreateprob(r.env, &st, "grid");
  if (!r.lp || ZRVreadcopyprob(r.env, r.lp, model, NULL)) return X_SETUP;
  ZRVsetintparam(r.env, ZRV_PARAM_THREADS, threads);
  if (opportunistic) ZRVsetintparam(r.env, ZRV_PARAM_PARALLELMODE, -1);
  ZRVsetdblparam(r.env, ZRV_PARAM_TILIM, 120.0);
  const int rows0 = ZRVgetnumrows(r.env, r.lp);
  double obj0 = 0.0;
  ZRVgetobj(r.env, r.lp, &obj0, 0, 0);
  if (install(&r)) return X_SETUP;
  const int opt = ZRVmipopt(r.env, r.lp);
  const int stat = ZRVgetstat(r.env, r.lp);
  double objval = NAN, obj1 = NAN;
  ZRVgetobjval(r.env, r.lp, &objval);
  ZRVgetobj(r.env, r.lp, &obj1, 0, 0);
  const int rows1 = ZRVgetnumrows(r.env, r.lp);
  const int right_answer = opt == 0 && (stat == 101 || stat == 102) &&
                           fabs(objval - optimum) <= 1e-6 * (1.0 + fabs(optimum)) && rows1 == rows0 && obj1 == obj0;
  if (!right_answer)
    fprintf(stderr, "  %s x %s, %d threads: mipopt %d, status %d, objective %.10g, rows %d -> %d, cost %g -> %g\n",
            kind_names[kind], call_names[call], threads, opt, stat, objval, rows0, rows1, obj0, obj1);
  if (r.accepted)
    fprintf(stderr, "  %s x %s, %d threads: %d of %d calls answered other than 1804 (first %d)\n", kind_names[kind],
            call_names[call], threads, r.accepted, r.tries, r.first_bad);
  ZRVfreeprob(r.env, &r.lp);
  ZRVcloseZARNO(&r.env);
  if (r.accepted) return X_ACCEPTED;
  if (!right_answer) return X_WRONG;
  if (r.tries == 0) return X_IDLE;
  return X_RIGHT;
}

static double read_optimum(const char *model) {
  char folder[4096], name[256], line[512];
  snprintf(folder, sizeof folder, "%s", model);
  char *slash = strrchr(folder, '/');
  const char *base = slash ? slash + 1 : model;
  snprintf(name, sizeof name, "%s", base);
  char *dot = strchr(name, '.');
  if (dot) *dot = 0;
  if (slash) *slash = 0;
  else snprintf(folder, sizeof folder, ".");
  char path[4200];
  snprintf(path, sizeof path, "%s/optima.tsv", folder);
  FILE *f = fopen(path, "r");
  if (!f) return NAN;
  double value = NAN;
  while (fgets(line, sizeof line, f)) {
    char n[256];
    double v;
    if (sscanf(line, "%255s %lf", n, &v) == 2 && strcmp(n, name) == 0) value = v;
  }
  fclose(f);
  return value;
}

int main(int argc, char **argv) {
  int threads[8], nthreads = 0;
  int only_kind = -1, only_call = -1, timeout = 600;
  const char *model = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--threads") && i + 1 < argc && nthreads < 8) {
      threads[nthreads++] = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--opportunistic")) {
      opportunistic = 1;
    } else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) {
      timeout = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--kind") && i + 1 < argc) {
      ++i;
      for (int k = 0; k < K_COUNT; ++k)
        if (!strcmp(argv[i], kind_names[k])) only_kind = k;
    } else if (!strcmp(argv[i], "--call") && i + 1 < argc) {
      ++i;
      for (int c = 0; c < C_COUNT; ++c)
        if (!strcmp(argv[i], call_names[c])) only_call = c;
    } else {
      model = argv[i];
    }
  }
  if (!nthreads) {
    threads[0] = 1;
    threads[1] = 4;
    nthreads = 2;
  }
  static char path[4096];
  if (!model) {
    const char *data = getenv("ZARNO_TEST_DATA");
    snprintf(path, sizeof path, "%s/miplib3/p0033.mps.gz", data && *data ? data : "../shared/data");
    model = path;
  }
  const double optimum = read_optimum(model);
  if (isnan(optimum)) {
    fprintf(stderr, "no optimum for %s in the optima.tsv beside it\n", model);
    return 2;
  }
  int runs = 0, right = 0, idle = 0, accepted = 0, wrong = 0, crashes = 0, setup = 0;
  for (int t = 0; t < nthreads; ++t)
    for (int k = 0; k < K_COUNT; ++k)
      for (int c = 0; c < C_COUNT; ++c) {
        if ((only_kind >= 0 && k != only_kind) || (only_call >= 0 && c != only_call)) continue;
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
          alarm(timeout > 0 ? (unsigned)timeout : 600u);
          _exit(child(k, c, threads[t], model, optimum));
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        ++runs;
        const int code = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        switch (code) {
          case X_RIGHT: ++right; break;
          case X_IDLE: ++idle; break;
          case X_ACCEPTED: ++accepted; break;
          case X_WRONG: ++wrong; break;
          case X_SETUP: ++setup; break;
          default:
            ++crashes;
            fprintf(stderr, "  %s x %s, %d threads: crash (%s %d)\n", kind_names[k], call_names[c], threads[t],
                    WIFSIGNALED(ws) ? "signal" : "exit", WIFSIGNALED(ws) ? WTERMSIG(ws) : code);
        }
      }
  printf("%d runs: %d right, %d idle (call never made), %d accepted a forbidden call, %d wrong, %d crashes",
         runs, right, idle, accepted, wrong, crashes);
  if (setup) printf(", %d failed to set up", setup);
  printf("\n");
  return (accepted || wrong || crashes || setup) ? 1 : 0;
}
