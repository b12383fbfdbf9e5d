// Value queries: exported functions that return the value itself (sizes,
// counters, statuses, superbasic counts, the method) instead of a status.
// A failure is printed and answered with 0 (-1 for the problem type); a core
// that gives a status beside its value has that status printed and its value
// still returned. 64-bit values are narrowed for the plain width with 1810.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/errors.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// How a value query reads its problem.
enum class Check {
  Resolving,      // env_check, then a fixed-type problem is read through its fixed sub-problem
  ResolvingInfo,  // the same, a call from inside an informational callback accepted
  Plain,          // env_check, the problem read as it stands
  Single,         // plain, and no fixed-type problem (1023)
};

// The problem a value query reads, or null after a printed failure.
Problem *value_problem(ZRVENVptr h, ZRVLPptr lp, Check check, Environment **penv) {
  Environment *env = api_accept_handle(h);
  *penv = env;
  int st = api_env_check(env, lp, check == Check::ResolvingInfo);
  Problem *use = lp;
  if (!st) {
    bool ok = (check == Check::Resolving || check == Check::ResolvingInfo) ? lp_resolve_fixed_for_query(lp, &use)
                                                                           : lp_is_valid(lp);
    if (!ok) st = ZRVERR_NO_PROBLEM;
    else if (check == Check::Single && !lp_is_single_problem(lp)) st = ZRVERR_NOT_SINGLE_PROBLEM;
  }
  if (st) {
    api_report(env, st);
    return nullptr;
  }
  return use;
}

// Rule V: the value read from the checked problem; fail is the answer after
// a failed check. read(env, problem, &status) gives the value and a status
// that is printed when not 0.
template <class T, class Read> T value_query(ZRVENVptr h, ZRVLPptr lp, Check check, T fail, Read read) {
  Environment *env;
  Problem *use = value_problem(h, lp, check, &env);
  if (!use) return fail;
  int st = 0;
  T v = read(env, use, &st);
  if (st) api_report(env, st);
  return v;
}

// A counter of the solution record: 0 after a printed failure.
int64_t counter(ZRVENVptr h, ZRVLPptr lp, QueryCounter which) {
  return value_query<int64_t>(h, lp, Check::Resolving, 0, [&](Environment *env, Problem *use, int *st) {
    return query_get_counter(env, use, which, st);
  });
}

// The plain width's int result of a 64-bit value (1810 printed when it does
// not fit).
int narrowed(ZRVENVptr h, int64_t v) { return err_int_overflow(api_accept_handle(h), v); }

int64_t nonzeros(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int64_t>(h, lp, Check::ResolvingInfo, 0,
                              [](Environment *env, Problem *use, int *st) { return query_get_numnz(env, use, st); });
}

}  // namespace

int api_main_getnumrows(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::ResolvingInfo, 0,
                          [](Environment *, Problem *use, int *) { return query_get_numrows(use); });
}

int api_main_getnumcols(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::ResolvingInfo, 0,
                          [](Environment *, Problem *use, int *) { return query_get_numcols(use); });
}

ZRVINT64 api_main_getnumnz_L(ZRVENVptr h, ZRVLPptr lp) { return nonzeros(h, lp); }
int api_main_getnumnz(ZRVENVptr h, ZRVLPptr lp) { return narrowed(h, nonzeros(h, lp)); }

int api_main_getstat(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Resolving, 0, [](Environment *env, Problem *use, int *st) {
    *st = lp_flush_pending(env, use);
    return *st ? 0 : use->solstat;
  });
}

int api_main_getobjsen(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Resolving, 0,
                          [](Environment *, Problem *use, int *) { return int(use->data->objsense); });
}

int api_main_getprobtype(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Plain, -1, [](Environment *, Problem *use, int *) { return use->probtype; });
}

int api_main_getmethod(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Resolving, 0, soln_get_method);
}

int api_main_getpsbcnt(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Resolving, 0, query_get_psbcnt);
}

int api_main_getdsbcnt(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Resolving, 0, query_get_dsbcnt);
}

int api_ext_cangetbase(ZRVENVptr h, ZRVLPptr lp) {
  return value_query<int>(h, lp, Check::Single, 0, query_can_get_base);
}

// A null mark array is refused (1004, -1) rather than read; a failure to
// apply the pending changes is -1 as well.
ZRVINT64 api_ext_getnumrownz_L(ZRVENVptr h, ZRVLPptr lp, int *marks) {
  return value_query<int64_t>(h, lp, Check::Resolving, 0, [&](Environment *env, Problem *use, int *st) -> int64_t {
    if (!marks) {
      *st = ZRVERR_NULL_POINTER;
      return -1;
    }
    int64_t n = query_get_numrownz(env, use, marks);
    if (n < 0) *st = ZRVERR_NO_MEMORY;
    return n;
  });
}
int api_ext_getnumrownz(ZRVENVptr h, ZRVLPptr lp, int *marks) {
  int64_t n = api_ext_getnumrownz_L(h, lp, marks);
  return n < 0 ? -1 : narrowed(h, n);
}

// The counters: one definition per counter for the plain width (narrowed)
// and one for the S and L widths.
#define ZRV_COUNTER(base, which)                                                                     \
  int api_main_##base(ZRVENVptr h, ZRVLPptr lp) { return narrowed(h, counter(h, lp, which)); }      \
  ZRVINT64 api_main_##base##_S(ZRVENVptr h, ZRVLPptr lp) { return counter(h, lp, which); }
ZRV_COUNTER(getitcnt, QueryCounter::Iterations)
ZRV_COUNTER(getphase1cnt, QueryCounter::Phase1Iterations)
ZRV_COUNTER(getbaritcnt, QueryCounter::BarrierIterations)
ZRV_COUNTER(getsiftitcnt, QueryCounter::SiftIterations)
ZRV_COUNTER(getsiftphase1cnt, QueryCounter::SiftPhase1Iterations)
ZRV_COUNTER(getcrossppushcnt, QueryCounter::CrossPrimalPushes)
ZRV_COUNTER(getcrosspexchcnt, QueryCounter::CrossPrimalExchanges)
ZRV_COUNTER(getcrossdpushcnt, QueryCounter::CrossDualPushes)
ZRV_COUNTER(getcrossdexchcnt, QueryCounter::CrossDualExchanges)
#undef ZRV_COUNTER

// The original column or row a reduced one stands for; 0 after a printed
// failure.
int api_ext_getorigcolind(ZRVENVptr h, ZRVLPptr lp, int column) {
  return value_query<int>(h, lp, Check::Single, 0, [&](Environment *env, Problem *use, int *st) {
    return crush_get_orig_colind(env, use, column, st);
  });
}

int api_ext_getorigrowind(ZRVENVptr h, ZRVLPptr lp, int row) {
  return value_query<int>(h, lp, Check::Single, 0, [&](Environment *env, Problem *use, int *st) {
    return crush_get_orig_rowind(env, use, row, st);
  });
}
