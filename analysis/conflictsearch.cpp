// Conflict search (see conflictsearch.h).
#include "analysis/conflictsearch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analysis/conflictharness.h"
#include "analysis/conflictiis.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/core.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

// Statuses of an earlier solve that count as proof of infeasibility; with either of them prepare
// skips the opening test for an algorithm named by the caller.
constexpr int kStatInfeasible = 3, kStatIntInfeasible = 103;
// Hidden string parameter: a file-name format with at most one integer
// conversion; each test's problem is written under the name it gives for
// the iteration counter.
constexpr int kParamStrSize = 512;
constexpr int kMaxFieldWidth = 64;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
// Formats the test file name: literal text, "%%", and at most one integer
// conversion with flags, a width and a precision of at most 64 each; false
// for anything else (nothing written then).
bool format_test_name(const char *fmt, long long counter, char *out, size_t size) {
  size_t w = 0;
  int conversions = 0;
  auto put = [&](const char *text, size_t n) {
    // One byte stays free for the terminator, so text that fills the buffer to the last byte is
    // refused too.
    if (w + n >= size) return false;
    std::memcpy(out + w, text, n);
    w += n;
    return true;
  };
  for (const char *p = fmt; *p; ++p) {
    if (*p != '%') {
      if (!put(p, 1)) return false;
      continue;
    }
    // A lone percent sign at the end leaves p on the terminator; the conversion check below then
    // refuses the format before the loop can step past it.
    ++p;
    if (*p == '%') {
      if (!put("%", 1)) return false;
      continue;
    }
    // The conversion is rebuilt here instead of being passed on. At its longest it takes 19 bytes:
    // the percent sign, 7 flags, 3 width digits, a dot, 3 precision digits, two l, the letter and
    // the terminator.
    char conv[32] = "%";
    size_t k = 1;
    while (*p && std::strchr("-+ 0#", *p) && k < 8) conv[k++] = *p++;
    int width = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) width = width * 10 + (*p - '0'), conv[k++] = *p++, ++digits;
    // A fourth digit or a value above 64 is refused, which keeps the output within num. "%0100d"
    // fails here: the first 0 is taken as a flag and the width read is 100.
    if ((*p >= '0' && *p <= '9') || width > kMaxFieldWidth) return false;
    if (*p == '.') {
      conv[k++] = *p++;
      int prec = 0;
      digits = 0;
      while (*p >= '0' && *p <= '9' && digits < 3) prec = prec * 10 + (*p - '0'), conv[k++] = *p++, ++digits;
      if ((*p >= '0' && *p <= '9') || prec > kMaxFieldWidth) return false;
    }
    while (*p && std::strchr("hljzt", *p)) ++p;
    if (!*p || !std::strchr("diouxX", *p) || ++conversions > 1) return false;
    // The counter is a long long, so the length modifiers skipped above are replaced by ll.
    // "test%03d.lp" becomes the conversion "%03lld" and gives test007.lp for counter 7.
    conv[k++] = 'l';
    conv[k++] = 'l';
    conv[k++] = *p;
    conv[k] = '\0';
    char num[2 * kMaxFieldWidth + 32];
    const int n = std::snprintf(num, sizeof num, conv, counter);
    if (n < 0 || size_t(n) >= sizeof num || !put(num, size_t(n))) return false;
  }
  out[w] = '\0';
  return true;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// State of one search. Positions 0 to cand - 1 of order hold the groups still undecided; a decided
// group leaves order and keeps its answer in wstat, negative for excluded and positive for a
// member, while 0 means undecided or of preference 0. Either the engine bp or the harness h
// carries out the switching, and apply and test prefer bp when it is set.
struct Search {
  Environment *env;
  Problem *lp;
  ConstraintGroups cg;  // members sorted per group (own copies)
  int32_t *ind;
  unsigned char *type;
  int64_t *order;
  int32_t *wstat;
  int32_t *found;  // statuses of the IIS finder's link
  int32_t *lower, *upper, *rows;  // collected members
  int32_t *oind;                  // collected members of types 4 and above
  unsigned char *otype;
  int algorithm;
  // The first nonzero status ends the search; map_limit does not overwrite it.
  int cstat;
  int64_t iterations;
  bool known_infeasible;
  // Sticky error code: once it is set, apply, drop, include and test do nothing more, so callers
  // may check it after several steps.
  int error;
  // maxm counts the carried members plus the enforced groups of positive preference, minm the
  // carried members plus those already found. The two meet when no undecided group is left
  // enforced.
  int64_t cand, maxm, minm, active;
  ConflictHarness h;
  // Algorithm 2: the propagation engine, its constraint list and the bounds
  // it starts from.
  BoundPropagator *bp;
  // Scratch list of engine constraint numbers, refilled by each engine_apply.
  int64_t *handlers;
  // base_lb and base_ub are indexed by column, relaxed by position in the list being applied.
  double *base_lb, *base_ub, *relaxed;
  int64_t sos_base, ind_base;  // the engine's first set and indicator
  bool no_engine;  // general constraints the engine cannot propagate
  bool display;
  bool logged_header;
  bool format_refused;
};

// The caller chooses the last column: the members found when they count as proved, 0 while a cheap
// test or a pending verification leaves them open.
void log_line(Search *s, int64_t third) {
  if (!s->display) return;
  if (!s->logged_header) {
    msg_printf(s->env->chan_results, "\nRefine conflict on %lld members...\n\n", static_cast<long long>(s->cg.m));
    msg_printf(s->env->chan_results, " Iteration  Max Members  Min Members\n");
    s->logged_header = true;
  }
  msg_printf(s->env->chan_results, " %9lld %12lld %12lld\n", static_cast<long long>(s->iterations),
             static_cast<long long>(s->maxm), static_cast<long long>(third));
}

// True for the algorithms whose failure to prove infeasibility is taken as an answer. For the
// others a failed test says nothing about feasibility, and prepare and search go on accordingly.
bool exact(int alg) { return alg == CONFLICT_ALG_FULL || alg == CONFLICT_ALG_MIPSTART; }

constexpr int32_t kEngineRounds = 16;
constexpr double kInfBound = 1e20;

// Has to run before a harness takes over, because apply and test turn to the engine as long as bp
// is set.
void free_engine(Search *s) {
  bndprop_free(&s->bp);
  mem_free(&s->handlers);
  mem_free(&s->base_lb);
  mem_free(&s->base_ub);
  mem_free(&s->relaxed);
}

// Relaxes or enforces collected members in the engine: rows are its first
// constraints, one per row; bounds move between the saved values and
// infinity.
void engine_apply(Search *s, int64_t nl, int64_t nu, int64_t nr, int64_t no, bool relax) {
  for (int64_t k = 0; k < nr; ++k) s->handlers[k] = s->rows[k];
  // Quadratic constraints carry no engine constraint: they are never
  // propagated, as if always relaxed.
  for (int64_t k = 0; k < no; ++k) {
    // Sets and indicators are appended behind the rows in the same list, and nr then counts them
    // as well. With sos_base 10, set 2 is engine constraint 12.
    if (s->otype[k] == CONFLICT_SOS) s->handlers[nr++] = s->sos_base + s->oind[k];
    else if (s->otype[k] == CONFLICT_IND) s->handlers[nr++] = s->ind_base + s->oind[k];
  }
  if (relax) {
    bndprop_disable_constraints(s->bp, nr, s->handlers);
    for (int64_t k = 0; k < nl; ++k) s->relaxed[k] = -kInfBound;
    bndprop_set_base_lower(s->bp, int32_t(nl), s->lower, s->relaxed);
    for (int64_t k = 0; k < nu; ++k) s->relaxed[k] = kInfBound;
    bndprop_set_base_upper(s->bp, int32_t(nu), s->upper, s->relaxed);
  } else {
    bndprop_enable_constraints(s->bp, nr, s->handlers, env_counter(s->env));
    // Enforcing brings back the bound saved when the engine was built, not the one left by the
    // last propagation.
    for (int64_t k = 0; k < nl; ++k) s->relaxed[k] = s->base_lb[s->lower[k]];
    bndprop_set_base_lower(s->bp, int32_t(nl), s->lower, s->relaxed);
    for (int64_t k = 0; k < nu; ++k) s->relaxed[k] = s->base_ub[s->upper[k]];
    bndprop_set_base_upper(s->bp, int32_t(nu), s->upper, s->relaxed);
  }
}

// Appends the members of group g to the lists of the step.
void collect(Search *s, int64_t g, HarnessMembers *mb) {
  // The lists belong to the search and the counts to mb, so repeated calls with one mb append,
  // while a second mb would overwrite the first one's members.
  mb->lower = s->lower;
  mb->upper = s->upper;
  mb->rows = s->rows;
  mb->otype = s->otype;
  mb->oind = s->oind;
  for (int64_t k = s->cg.beg[g]; k < groups_end(&s->cg, g); ++k) {
    const unsigned char t = s->type[k];
    if (t == CONFLICT_LOWER) s->lower[mb->nl++] = s->ind[k];
    else if (t == CONFLICT_UPPER) s->upper[mb->nu++] = s->ind[k];
    else if (t == CONFLICT_ROW) s->rows[mb->nr++] = s->ind[k];
    else s->otype[mb->no] = t, s->oind[mb->no++] = s->ind[k];
  }
}

// Collects the members of the groups at positions a..b and relaxes or
// enforces them.
void apply(Search *s, int64_t a, int64_t b, bool relax) {
  // Without engine or harness there is nothing to switch. This happens for the automatic choice
  // and the chain, where groups of negative preference are dropped before prepare builds either;
  // relax_excluded makes up for it later. An empty range, such as 0 to -1, is a no-op as well.
  if (s->error || (!s->h.active && !s->bp) || a > b) return;
  HarnessMembers mb{};
  for (int64_t p = a; p <= b; ++p) collect(s, s->order[p], &mb);
  tick_add(env_counter(s->env), uint64_t(b - a + 1 + mb.nl + mb.nu + mb.nr + mb.no));
  if (s->bp) {
    engine_apply(s, mb.nl, mb.nu, mb.nr, mb.no, relax);
    return;
  }
  const int st = relax ? refine_harness_relax(&s->h, &mb) : refine_harness_enforce(&s->h, &mb);
  if (st) s->error = st;
}

// Relaxes the groups at positions a to b without deciding them. They stay candidates until mark
// removes them.
void drop(Search *s, int64_t a, int64_t b) {
  if (s->error) return;
  s->maxm -= b - a + 1;
  apply(s, a, b, true);
}
void include(Search *s, int64_t a, int64_t b) {
  if (s->error) return;
  s->maxm += b - a + 1;
  apply(s, a, b, false);
}
// Decides the groups at positions a to b and closes the gap in order; it switches nothing itself.
// Positions after b move down, so a drop or include of the same groups has to come first. With
// order 4, 7, 2, 9, marking positions 1 to 2 leaves 4, 9 as candidates.
void mark(Search *s, int64_t a, int64_t b, int32_t status) {
  for (int64_t p = a; p <= b; ++p) s->wstat[s->order[p]] = status;
  const int64_t k = b - a + 1;
  std::memmove(s->order + a, s->order + b + 1, size_t(s->cg.g - b - 1) * sizeof(int64_t));
  s->cand -= k;
  tick_add(env_counter(s->env), uint64_t(s->cg.g - a));
}

void map_limit(Search *s) {
  if (!s->cstat) s->cstat = conflict_limit_status(s->lp->solstat);
}

// The problem of each test under the name the hidden format gives; a
// format this cannot use is reported once and writes nothing.
void write_test_file(Search *s) {
  char fmt[kParamStrSize + 1] = "";
  if (param_get_str(s->env, kParamConflictTestFileFormat.number, fmt) || !fmt[0]) return;
  const char *dot = std::strrchr(fmt, '.');
  // A format whose last dot is its first character, such as ".lp", writes no file.
  if (dot == fmt) return;
  char name[kParamStrSize + 2 * kMaxFieldWidth + 32];
  if (!format_test_name(fmt, static_cast<long long>(s->iterations), name, sizeof name)) {
    if (!s->format_refused)
      msg_printf(s->env->chan_warning, "Warning:  Conflict test file name format refused: %.512s\n", fmt);
    s->format_refused = true;
    return;
  }
  if (!api_has_root(s->env)) return;
  auto slots = static_cast<const ApiFn *>(s->env->dispatch_root->table[API_GROUP_MAIN]);
  auto write = slots ? reinterpret_cast<int (*)(Environment *, Problem *, const char *, const char *)>(
                           slots[API_SLOT_WRITEPROB])
                     : nullptr;
  // The result is ignored, so a failed write does not stop the search.
  if (write) (void)write(s->env, s->lp, name, nullptr);
}

// 0: proved infeasible; 1: not proved.
int test(Search *s) {
  // After an error or a reached limit the answer is also 1, so callers look at error and cstat
  // before they read 1 as not proved.
  if (s->error) return 1;
  if (int t = limit_check_termination(s->env)) {
    // A termination code is either an error, which ends the run, or a limit status, which goes
    // through solstat into cstat.
    if (err_is_error_code(t)) s->error = t;
    else s->lp->solstat = t;
    map_limit(s);
    return 1;
  }
  if (s->algorithm == CONFLICT_ALG_PROPAGATE && s->bp) {
    TickCounter *ticks = env_counter(s->env);
    bndprop_reset(s->bp, ticks);
    const int rc = bndprop_run(s->bp, ticks);
    // For the engine, infeasibility is the one return code that counts as proof; any other nonzero
    // code is an error.
    if (rc == ZRVERR_PRESOLVE_INFEASIBLE) return 0;
    if (rc) s->error = rc;
    return 1;
  }
  write_test_file(s);
  int err = 0;
  const int r = refine_test(&s->h, s->algorithm, &err);
  if (err) s->error = err;
  if (!s->error) map_limit(s);
  return r;
}

bool check_stop(Search *s) {
  if (s->error) return true;
  map_limit(s);
  return s->cstat != 0;
}

// A new engine or harness starts with every group enforced. Replaying the exclusions brings it in
// line with wstat, so a search can change algorithm halfway.
int relax_excluded(Search *s) {
  HarnessMembers mb{};
  for (int64_t g = 0; g < s->cg.g; ++g)
    if (s->wstat[g] < 0) collect(s, g, &mb);
  if (s->bp) {
    engine_apply(s, mb.nl, mb.nu, mb.nr, mb.no, true);
    return 0;
  }
  return refine_harness_relax(&s->h, &mb);
}

// The propagation engine over the problem's columns and constraints.
int new_engine(Search *s) {
  // The engine loads the problem itself, so what a live harness changed in it is taken back first.
  if (s->h.active)
    if (int st = refine_harness_restore(&s->h)) return st;
  free_engine(s);
  s->algorithm = CONFLICT_ALG_PROPAGATE;
  Problem *lp = s->lp;
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  const int64_t cap = int64_t(m) + qc_count(lp) + (lp->data->sos ? lp->data->sos->count : 0) +
                      gc_total_count(s->env, lp) + 1;
  int st = 0;
  s->bp = bndprop_create(s->env, n, cap, &st);
  if (!s->bp) return st ? st : ZRVERR_NO_MEMORY;
  // Both scratch lists must hold the members of all groups at once, since a single step can relax
  // everything.
  const int64_t width = std::max(int64_t(n) + m, s->cg.m) + 1;
  s->handlers = static_cast<int64_t *>(mem_alloc(uint64_t(width) * sizeof(int64_t)));
  s->base_lb = static_cast<double *>(mem_alloc(uint64_t(n + 1) * sizeof(double)));
  s->base_ub = static_cast<double *>(mem_alloc(uint64_t(n + 1) * sizeof(double)));
  s->relaxed = static_cast<double *>(mem_alloc(uint64_t(width) * sizeof(double)));
  if (!s->handlers || !s->base_lb || !s->base_ub || !s->relaxed) return ZRVERR_NO_MEMORY;
  if ((st = bndprop_load_problem(s->env, s->bp, lp))) return st;
  bndprop_set_round_limit(s->bp, kEngineRounds);
  // The engine holds the rows, then the quadratic constraints' entries (none
  // today), the sets, and one constraint per indicator of the store.
  const int64_t sets = lp->data->sos ? lp->data->sos->count : 0;
  // The first numbers are found by counting back from the end. With 10 rows, 2 sets and 3
  // indicators there are 15 constraints, so indicators start at 12 and sets at 10.
  s->ind_base = s->bp->handler_count - gc_kind_count(gc_store_of(lp), CONFLICT_IND);
  s->sos_base = s->ind_base - sets;
  // A first set below the row count means the engine holds fewer constraints than expected, and
  // the computed numbers would hit rows.
  if (s->sos_base < m) return ZRVERR_UNSUPPORTED;
  // The bounds are saved before relax_excluded changes them; afterwards infinity would be stored
  // as the value to restore.
  std::memcpy(s->base_lb, s->bp->lower_base, size_t(n) * sizeof(double));
  std::memcpy(s->base_ub, s->bp->upper_base, size_t(n) * sizeof(double));
  return relax_excluded(s);
}

// Replaces whatever does the switching by a harness for alg, with the decisions made so far
// carried over.
int new_harness(Search *s, int alg) {
  if (s->h.active) {
    if (int st = refine_harness_restore(&s->h)) return st;
  }
  free_engine(s);
  s->algorithm = alg;
  if (int st = refine_harness_new(s->env, s->lp, &s->h, alg == CONFLICT_ALG_MIPSTART)) return st;
  // Groups already excluded stay relaxed.
  return relax_excluded(s);
}

// Deletion filter: each candidate is dropped in turn, excluded if the rest is still infeasible,
// and otherwise put back as a member. It needs all candidates enforced and their set infeasible,
// and costs one test per group. Going from the last position down keeps the lower positions valid
// while mark shrinks order, and in preference order it tries the least preferred groups first.
int one_at_a_time(Search *s, int a0) {
  for (int64_t i = s->cand - 1; i >= 0; --i) {
    ++s->iterations;
    drop(s, i, i);
    const int r = test(s);
    if (s->error || s->cstat) return s->error;
    if (r == 0) {
      mark(s, i, i, CONFLICT_EXCLUDED);
    } else {
      ++s->minm;
      // include finds the group through order, so it comes before the mark that removes it.
      include(s, i, i);
      mark(s, i, i, 1);
    }
    // Members found by a cheap test under the automatic choice are decided again by verify, so
    // they are not reported as certain yet.
    log_line(s, (a0 == CONFLICT_ALG_AUTO && !exact(s->algorithm)) ? 0 : s->minm);
  }
  return s->error;
}

// Re-tests only the members found: all groups relaxed, then those not
// excluded enforced, the found ones decided again one at a time.
int verify(Search *s, int64_t m0) {
  const int64_t G = s->cg.g;
  // drop and include address groups through order, so it is reset to the identity to reach the
  // decided groups as well.
  for (int64_t g = 0; g < G; ++g) s->order[g] = g;
  s->cand = G;
  s->maxm = G;
  drop(s, 0, G - 1);
  for (int64_t g = 0; g < G; ++g)
    if (s->wstat[g] >= 0) {
      // Position 0 serves as a window through which single groups are enforced.
      s->order[0] = g;
      include(s, 0, 0);
    }
  int64_t c = 0;
  for (int64_t g = 0; g < G; ++g)
    if (s->wstat[g] > 0) {
      s->order[c++] = g;
      s->wstat[g] = 0;
    }
  s->cand = c;
  // The drops and includes above have shifted maxm, so the counters are set again from the carried
  // members and the groups to re-test.
  s->maxm = m0 + c;
  s->minm = m0;
  if (c > 0 && !s->error) {
    if (test(s) == 0) {
      if (int st = one_at_a_time(s, s->algorithm)) return st;
      if (!s->cstat) s->cstat = CONFLICT_STAT_MINIMAL;
    } else if (!s->error && !s->cstat) {
      s->cstat = CONFLICT_STAT_NON_MINIMAL;
      return CONFLICT_ERR_NOT_REPRODUCED;
    }
  }
  return s->error;
}

// Settles which algorithm the search uses and whether the problem is infeasible at all. On return,
// a zero cstat means that infeasibility was proved with s->algorithm or is taken as known; a
// feasible problem or a limit leaves cstat set, and search stops there.
int prepare(Search *s) {
  const int alg = s->algorithm;
  if (alg != CONFLICT_ALG_AUTO && alg != CONFLICT_ALG_CHAIN) {
    if (s->known_infeasible) return 0;
    if (test(s) == 0) {
      s->known_infeasible = true;
    } else if (!check_stop(s)) {
      // A cheap test that proves nothing does not make the problem
      // feasible: one full solve decides, then the cheap test goes on.
      if (!exact(alg)) {
        int st = new_harness(s, CONFLICT_ALG_FULL);
        const int r = st ? 1 : test(s);
        if (!st && !s->error && r == 0) {
          s->known_infeasible = true;
          // The full solve only served to settle feasibility; the search goes back to the cheaper
          // test that was asked for.
          st = alg == CONFLICT_ALG_PROPAGATE ? new_engine(s) : new_harness(s, alg);
          return st ? st : s->error;
        }
        if (st) return st;
        if (check_stop(s)) return s->error;
      }
      s->cstat = CONFLICT_STAT_FEASIBLE;
    }
    return s->error;
  }
  // The chain: propagation, presolve (continuous problems), the IIS
  // finder, a limited solve; the first that proves infeasibility stays.
  if (!s->no_engine) {
    if (int st = new_engine(s)) return st;
    if (test(s) == 0) return 0;
    if (s->error || s->cstat) return s->error;
    free_engine(s);
  }
  if (!lp_is_mip(s->lp)) {
    if (int st = new_harness(s, CONFLICT_ALG_PRESOLVE)) return st;
    if (test(s) == 0) return 0;
    if (s->error || s->cstat) return s->error;
  }
  if (s->h.active)
    if (int st = refine_harness_restore(&s->h)) return st;
  free_engine(s);
  int cs = 0;
  int st = refine_iis_based(s->env, s->lp, 0, &s->cg, s->found, &cs);
  if (st) {
    s->algorithm = CONFLICT_ALG_IIS;
    return st;
  }
  // A minimal answer from the IIS finder already decides each group, so its statuses are taken
  // over and no search is needed.
  if (cs == CONFLICT_STAT_MINIMAL) {
    s->algorithm = CONFLICT_ALG_IIS;
    std::memcpy(s->wstat, s->found, size_t(s->cg.g) * sizeof(int32_t));
    return 0;
  }
  if ((st = new_harness(s, CONFLICT_ALG_LIMITED))) return st;
  if (test(s) != 0 && !s->error && !check_stop(s)) s->cstat = CONFLICT_STAT_FEASIBLE;
  return s->error;
}

// a0 is the algorithm asked for, s->algorithm the one prepare settled on. The search rebuilds the
// infeasible set from nothing: it enforces growing prefixes of the candidates until the test
// proves infeasibility, then bisects to the group that tips it, keeps that group and starts again.
int search(Search *s, int a0) {
  const int64_t m0 = s->minm;
  int st = prepare(s);
  if (st) return st;
  if (s->algorithm == CONFLICT_ALG_IIS) {
    // The finder's result stands, except under the automatic choice for a mixed-integer or
    // quadratic problem, where full solves check it again.
    if (a0 != CONFLICT_ALG_AUTO || (!lp_is_mip(s->lp) && !lp_is_qcp(s->lp))) return 0;
    if ((st = new_harness(s, CONFLICT_ALG_FULL))) return st;
    // Positive statuses of the finder are reduced to 1, the member mark the search itself uses.
    for (int64_t g = 0; g < s->cg.g; ++g)
      if (s->wstat[g] > 0) s->wstat[g] = 1;
    s->cstat = 0;
    log_line(s, m0);
    return verify(s, m0);
  }
  if (s->cstat || s->cand == 0) return s->error;
  const int64_t n = s->cand;
  // Number of groups to settle before bisection may be given up: 10 for 50 candidates, 30 for 500,
  // 50 for 5000, 20 for 20000.
  const int64_t w = n < 100 ? 10 : n < 1000 ? 30 : n < 10000 ? 50 : n / 1000;
  drop(s, 0, n - 1);
  int64_t tests = 0, resolved = 0;
  bool finished = false;
  while (s->cand > 0 && !finished) {
    ++tests;
    const int r0 = test(s);
    if (s->error || s->cstat) return s->error;
    // The members found, together with the groups of preference 0, are infeasible by themselves,
    // so all remaining candidates can go.
    if (r0 == 0) {
      ++s->iterations;
      mark(s, 0, s->cand - 1, CONFLICT_EXCLUDED);
      log_line(s, exact(s->algorithm) ? s->minm : 0);
      break;
    }
    // The prefix grows by about half of what is left. With 8 candidates it ends at position 3,
    // then 5, 6 and 7, and hi cannot pass the last candidate.
    int64_t lo = 0, hi = (s->cand - 1) / 2;
    include(s, 0, hi);
    for (;;) {
      ++tests;
      int r = test(s);
      if (check_stop(s)) return s->error;
      if (r != 0) {
        if (hi < s->cand - 1) {
          lo = hi + 1;
          hi = (s->cand + hi) / 2;
          include(s, lo, hi);
          continue;
        }
        // An exact test that fails with all candidates enforced contradicts the infeasibility
        // established earlier.
        if (exact(s->algorithm)) {
          s->cstat = CONFLICT_STAT_NON_MINIMAL;
          return CONFLICT_ERR_NOT_REPRODUCED;
        }
        // A cheap test cannot see the infeasibility of the whole set.
      }
      // Positions 0 to hi are now taken as infeasible, while 0 to lo - 1 was not proved so. The
      // tipping group therefore lies between lo and hi, and everything after hi is superfluous.
      ++s->iterations;
      if (hi + 1 <= s->cand - 1) {
        // Counted before mark, which lowers cand.
        resolved += s->cand - 1 - hi;
        mark(s, hi + 1, s->cand - 1, CONFLICT_EXCLUDED);
      }
      if (hi != lo) {
        log_line(s, exact(s->algorithm) ? s->minm : 0);
        // Bisection has settled less than one group per test on average, for example 11 groups in
        // 12 tests with w at 10. One test per group is then cheaper, and the remaining candidates
        // are all enforced, as one_at_a_time requires.
        if (double(resolved) > double(w) && double(resolved) < double(tests)) {
          if ((st = one_at_a_time(s, a0))) return st;
          finished = true;
          break;
        }
        // With 4 candidates left and lo 0, positions 2 and 3 are dropped and 0 to 1 tested next;
        // if that fails, position 2 is added back.
        const int64_t mid = (lo + hi) / 2;
        drop(s, mid + 1, hi);
        hi = mid;
        continue;
      }
      ++resolved;
      ++s->minm;
      // verify will count and log this member again, so its iteration is taken back.
      if (a0 == CONFLICT_ALG_AUTO && !exact(s->algorithm)) --s->iterations;
      else log_line(s, exact(s->algorithm) ? s->minm : 0);
      mark(s, hi, hi, 1);
      if (double(resolved) > double(w) && double(resolved) < double(tests)) {
        if ((st = one_at_a_time(s, a0))) return st;
        finished = true;
        break;
      }
      // The found group has left order but stays enforced; relaxing the candidates before it lets
      // the outer loop start with the found members alone. With hi 0 the range is empty.
      drop(s, 0, hi - 1);
      break;
    }
  }
  if (s->error) return s->error;
  // The cheap test has narrowed the groups down; full solves now confirm what it found and remove
  // members that turn out superfluous.
  if (a0 == CONFLICT_ALG_AUTO && !exact(s->algorithm) && !s->cstat) {
    if ((st = new_harness(s, CONFLICT_ALG_FULL))) return st;
    if ((st = verify(s, 0))) return st;
  }
  if (!s->cstat) s->cstat = CONFLICT_STAT_MINIMAL;
  return 0;
}

// Frees the lists only; the engine and the harness are released separately.
void free_search(Search *s) {
  mem_free(&s->ind);
  mem_free(&s->type);
  mem_free(&s->order);
  mem_free(&s->wstat);
  mem_free(&s->found);
  mem_free(&s->lower);
  mem_free(&s->upper);
  mem_free(&s->rows);
  mem_free(&s->oind);
  mem_free(&s->otype);
}

}  // namespace

// Runs one search over the caller's groups, which are read but not changed. On success, and also
// when the conflict could not be reproduced, gstat and the problem's status are written; a result
// is built in those cases unless the problem proved feasible. Other errors leave gstat untouched.
int refine_search_run(Environment *env, Problem *lp, int algorithm, const ConstraintGroups *cg, int64_t carried,
                      int32_t *gstat, ConflictResult **out) {
  *out = nullptr;
  // Members the harness cannot switch off and on.
  for (int64_t k = 0; k < cg->m; ++k)
    if (!refine_harness_can_switch(env, lp, cg->type[k])) return ZRVERR_UNSUPPORTED;
  Search s{};
  // The propagation engine holds rows, sets and indicators; constraints of
  // the other kinds of the store it cannot switch.
  const GcStore *store = gc_store_of(lp);
  for (int32_t kind = CONFLICT_IND + 1; kind <= CONFLICT_LAST_TYPE; ++kind)
    if (gc_kind_count(store, kind) > 0) s.no_engine = true;
  // Presolve takes the place of propagation when the engine could not switch some of the
  // constraints.
  if (algorithm == CONFLICT_ALG_PROPAGATE && s.no_engine) algorithm = CONFLICT_ALG_PRESOLVE;
  s.env = env;
  s.lp = lp;
  s.cg = *cg;
  const int64_t G = cg->g, M = cg->m;
  const int64_t width = int64_t(query_get_numcols(lp)) + query_get_numrows(lp);
  s.ind = static_cast<int32_t *>(mem_alloc(uint64_t(M + 1) * sizeof(int32_t)));
  s.type = static_cast<unsigned char *>(mem_alloc(uint64_t(M + 1)));
  s.order = static_cast<int64_t *>(mem_alloc(uint64_t(G + 1) * sizeof(int64_t)));
  s.wstat = static_cast<int32_t *>(mem_alloc(uint64_t(G + 1) * sizeof(int32_t)));
  s.found = static_cast<int32_t *>(mem_alloc(uint64_t(G + 1) * sizeof(int32_t)));
  // Sized for all members as well as for all columns and rows; lower also serves as scratch space
  // for the sort below.
  const uint64_t lists = uint64_t(M > width ? M : width) + 1;
  s.lower = static_cast<int32_t *>(mem_alloc(lists * sizeof(int32_t)));
  s.upper = static_cast<int32_t *>(mem_alloc(lists * sizeof(int32_t)));
  s.rows = static_cast<int32_t *>(mem_alloc(lists * sizeof(int32_t)));
  s.oind = static_cast<int32_t *>(mem_alloc(uint64_t(M + 1) * sizeof(int32_t)));
  s.otype = static_cast<unsigned char *>(mem_alloc(uint64_t(M + 1)));
  if (!s.ind || !s.type || !s.order || !s.wstat || !s.found || !s.lower || !s.upper || !s.rows || !s.oind ||
      !s.otype) {
    free_search(&s);
    return ZRVERR_NO_MEMORY;
  }
  // Members of a group in type order, then index order.
  for (int64_t g = 0; g < G; ++g) {
    const int64_t b = cg->beg[g], e = groups_end(cg, g);
    for (int64_t k = b; k < e; ++k) s.lower[k - b] = int32_t(k);
    std::sort(s.lower, s.lower + (e - b), [cg](int32_t x, int32_t y) {
      return cg->type[x] != cg->type[y] ? cg->type[x] < cg->type[y] : cg->ind[x] < cg->ind[y];
    });
    for (int64_t k = b; k < e; ++k) {
      s.ind[k] = cg->ind[s.lower[k - b]];
      s.type[k] = cg->type[s.lower[k - b]];
    }
  }
  tick_add(env_counter(env), uint64_t(M + G));
  // From here on the groups use the sorted copies, while beg and pref are still the caller's
  // arrays.
  s.cg.ind = s.ind;
  s.cg.type = s.type;
  s.display = kParamConflictdisplay.get(env) > 0;
  s.known_infeasible = lp->solstat == kStatInfeasible || lp->solstat == kStatIntInfeasible;
  // Candidate order: larger preferences first, then preference 0, then the
  // negative ones.
  auto key = [cg](int64_t g) { return cg->pref[g] > 0 ? -cg->pref[g] - 1 : cg->pref[g] < 0 ? 1.0 : 0.0; };
  for (int64_t g = 0; g < G; ++g) s.order[g] = g;
  std::stable_sort(s.order, s.order + G, [&](int64_t x, int64_t y) { return key(x) < key(y); });
  for (int64_t g = 0; g < G; ++g) s.wstat[g] = 0;
  s.active = 0;
  int64_t q = 0;
  for (int64_t p = 0; p < G; ++p) {
    const double pr = cg->pref[s.order[p]];
    // active counts the groups that take part and q those of positive preference. For 0, 2, -1, 5
    // they are 3 and 2, which splits order into candidates, fixed groups and excluded ones.
    s.active += pr >= 0;
    q += pr > 0;
  }
  s.cand = G;
  s.maxm = G;
  s.algorithm = algorithm;
  int st = 0;
  // The automatic choice and the chain start with neither engine nor harness; prepare builds them
  // as it tries its steps.
  if (algorithm == CONFLICT_ALG_PROPAGATE) st = new_engine(&s);
  else if (algorithm != CONFLICT_ALG_AUTO && algorithm != CONFLICT_ALG_CHAIN)
    st = refine_harness_new(env, lp, &s.h, algorithm == CONFLICT_ALG_MIPSTART);
  if (!st && s.active < G) {
    drop(&s, s.active, G - 1);
    mark(&s, s.active, G - 1, CONFLICT_EXCLUDED);
    st = s.error;
  }
  if (!st) {
    // Groups of preference 0 leave the candidates without being relaxed. Their mark is cleared
    // below, so they stay enforced throughout and end with status 0.
    if (q < s.active) mark(&s, q, s.active - 1, 1);
    s.cand = q;
    s.maxm = q + carried;
    s.minm = carried;
    for (int64_t g = 0; g < G; ++g)
      if (s.wstat[g] > 0) s.wstat[g] = 0;
    st = search(&s, algorithm);
  }
  if (!st || st == CONFLICT_ERR_NOT_REPRODUCED) {
    // The finder's statuses are passed on as they are; those of the search are mapped to excluded,
    // undecided or member.
    if (s.algorithm != CONFLICT_ALG_IIS)
      for (int64_t g = 0; g < G; ++g) gstat[g] = s.wstat[g] < 0 ? -1 : s.wstat[g] == 0 ? 0 : CONFLICT_MEMBER;
    else
      for (int64_t g = 0; g < G; ++g) gstat[g] = s.wstat[g];
  }
  // The problem is restored on the error paths too, and before the result is built from it.
  const int rst = s.h.active ? refine_harness_restore(&s.h) : 0;
  free_engine(&s);
  // A failed restore is reported only when no earlier error exists.
  if (!st && rst) st = rst;
  if ((!st || st == CONFLICT_ERR_NOT_REPRODUCED) && s.cstat != CONFLICT_STAT_FEASIBLE) {
    int bst = conflict_result_build(lp, s.cstat, s.algorithm, s.iterations, &s.cg, gstat, out);
    if (bst) st = bst;
  }
  if (!st || st == CONFLICT_ERR_NOT_REPRODUCED) lp->solstat = s.cstat;
  // Comes last because the result is built from s.cg, whose member lists are freed here.
  free_search(&s);
  return st;
}
