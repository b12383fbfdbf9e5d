// Stored result of the conflict refiner and its queries (see conflict.h).
#include "analysis/conflict.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/edit.h"
#include "mip/ext/indicators.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "qp/qcstore.h"
#include "runtime/nameset.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/query.h"

namespace {

// Rounds a byte count up to a multiple of 16, so each array carved from the result's block starts
// at a multiple of 16 from the block's start: 0 stays 0, 12 becomes 16, 24 becomes 32.
uint64_t pad16(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }

// Statuses the refinement proves only with an exact test.
bool keeps_members(const Problem *lp, int algorithm) {
  if (algorithm == CONFLICT_ALG_FULL || algorithm == CONFLICT_ALG_MIPSTART) return true;
  // The IIS-based algorithm keeps its proved statuses only when the problem is neither a MIP nor
  // quadratically constrained.
  return algorithm == CONFLICT_ALG_IIS && !lp_is_mip(lp) && !lp_is_qcp(lp);
}

// A status belongs to a whole group, so each member of group g inherits this one value.
int32_t group_of_member_status(const ConflictResult *r, int64_t g) { return r->stat[g]; }

}  // namespace

// Packs the struct and its five arrays into one block, copies the caller's groups into it and
// normalises the statuses. A feasible outcome returns 0 with *out null, so a caller must test the
// pointer as well as the return code.
int conflict_result_build(Problem *lp, int conflict_status, int algorithm, int64_t iterations,
                          const ConstraintGroups *cg, const int32_t *gstat, ConflictResult **out) {
  *out = nullptr;
  if (conflict_status == CONFLICT_STAT_FEASIBLE) return 0;
  const int64_t G = cg->g > 0 ? cg->g : 0, M = cg->m > 0 ? cg->m : 0;
  uint64_t bytes = 0;
  // The pairs of element size and count follow the order in which the block is carved below. An
  // array added there needs its pair here and a higher pair count, or the last array would run
  // past the block.
  if (!mem_sizeof_arrays(&bytes, 6, uint64_t(sizeof(ConflictResult)), uint64_t(1), uint64_t(sizeof(double)),
                         uint64_t(G), uint64_t(sizeof(int64_t)), uint64_t(G), uint64_t(sizeof(int32_t)), uint64_t(M),
                         uint64_t(1), uint64_t(M), uint64_t(sizeof(int32_t)), uint64_t(G)))
    return ZRVERR_NO_MEMORY;
  // The zeroed block matters: when there are no groups or no members the copy below is skipped,
  // and each status then reads 0, CONFLICT_POSSIBLE.
  unsigned char *block = static_cast<unsigned char *>(mem_calloc(1, bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  ConflictResult *r = reinterpret_cast<ConflictResult *>(block);
  // With 3 groups and 2 members, and S the padded struct size, pref starts at S, beg at S + 32,
  // ind at S + 64, type at S + 80 and stat at S + 96.
  uint64_t at = pad16(sizeof(ConflictResult));
  r->pref = reinterpret_cast<double *>(block + at);
  at += pad16(sizeof(double) * uint64_t(G));
  r->beg = reinterpret_cast<int64_t *>(block + at);
  at += pad16(sizeof(int64_t) * uint64_t(G));
  r->ind = reinterpret_cast<int32_t *>(block + at);
  at += pad16(sizeof(int32_t) * uint64_t(M));
  r->type = block + at;
  at += pad16(uint64_t(M));
  r->stat = reinterpret_cast<int32_t *>(block + at);
  r->conflict_status = conflict_status;
  r->algorithm = algorithm;
  r->iterations = iterations;
  r->ngroups = G;
  r->nmembers = M;
  if (G > 0 && M > 0) {
    std::memcpy(r->pref, cg->pref, sizeof(double) * size_t(G));
    std::memcpy(r->beg, cg->beg, sizeof(int64_t) * size_t(G));
    std::memcpy(r->ind, cg->ind, sizeof(int32_t) * size_t(M));
    std::memcpy(r->type, cg->type, size_t(M));
    const bool keep = keeps_members(lp, algorithm);
    for (int64_t g = 0; g < G; ++g) {
      int32_t s = gstat ? gstat[g] : CONFLICT_POSSIBLE;
      // Without proof a positive status is lowered to 0, while -1 survives because an exclusion
      // holds either way. Under algorithm 1 the statuses 3, -1, 4 are stored as 0, -1, 0; under
      // algorithm 6 they stay as they are.
      r->stat[g] = (!keep && s > 0) ? CONFLICT_POSSIBLE : s;
    }
  }
  *out = r;
  return 0;
}

// The arrays share the struct's block, so freeing that one pointer releases them too; none of them
// may be freed alone.
void conflict_result_free(ConflictResult **slot) {
  if (slot && *slot) mem_free(slot);
}

void conflict_result_attach(Problem *lp, ConflictResult *r) {
  // Attaching the result that is already stored must not free it first, or the problem would keep
  // a dangling pointer. A null result simply drops the stored one. Afterwards the problem holds
  // the block, and the caller must not free it.
  if (lp->conflict_result != r) lp_free_conflict(lp);
  lp->conflict_result = r;
}

int refine_get_conflict(Environment *env, Problem *lp, int *conflict_status, int *rowind, int *rowstat, int *rowcount,
                        int *colind, int *colstat, int *colcount) {
  // Pending edits are applied before the result pointer and the column count are read, so both
  // belong to the problem as it stands after them.
  if (int st = lp_flush_pending(env, lp)) return st;
  if (conflict_status) *conflict_status = lp->solstat;
  const ConflictResult *r = lp->conflict_result;
  if (!r) return CONFLICT_ERR_NOT_AVAILABLE;
  const int32_t n = query_get_numcols(lp);
  int32_t *slot = static_cast<int32_t *>(mem_alloc(uint64_t(n > 0 ? n : 1) * sizeof(int32_t)));
  if (!slot) return ZRVERR_NO_MEMORY;
  // slot[j] is the output position of column j, or -1 while the column has not been listed. It
  // lets the second bound of a column find the entry made by the first.
  for (int32_t j = 0; j < n; ++j) slot[j] = -1;
  int nr = 0, nc = 0;
  for (int64_t g = 0; g < r->ngroups; ++g) {
    const int32_t s = group_of_member_status(r, g);
    if (s == CONFLICT_EXCLUDED) continue;
    // beg has no closing entry, so the last group ends at the member count. With beg {0, 2} and 5
    // members, group 0 covers members 0 to 1 and group 1 covers 2 to 4.
    const int64_t end = g + 1 < r->ngroups ? r->beg[g + 1] : r->nmembers;
    for (int64_t k = r->beg[g]; k < end; ++k) {
      const int32_t i = r->ind[k];
      if (r->type[k] == CONFLICT_ROW) {
        if (rowind) rowind[nr] = i;
        // A row has no lower or upper side to report, so statuses 3 to 5 become CONFLICT_MEMBER
        // and 0 to 2 become CONFLICT_POSSIBLE.
        if (rowstat) rowstat[nr] = s >= CONFLICT_MEMBER ? CONFLICT_MEMBER : CONFLICT_POSSIBLE;
        ++nr;
      } else if ((r->type[k] == CONFLICT_LOWER || r->type[k] == CONFLICT_UPPER) && i >= 0 && i < n) {
        // A column's two bounds are separate members but share one output entry; the first one met
        // fixes the entry's place.
        if (slot[i] < 0) {
          slot[i] = nc;
          if (colind) colind[nc] = i;
          if (colstat) colstat[nc] = s;
          ++nc;
        } else if (colstat) {
          int32_t &cs = colstat[slot[i]];
          // A one-sided possible status no longer fits once the column turns up again. A stored 1
          // followed by a 2 becomes 0, which names neither side.
          if (cs == CONFLICT_POSSIBLE_LB || cs == CONFLICT_POSSIBLE_UB) cs = CONFLICT_POSSIBLE;
          else if (s == CONFLICT_MEMBER_LB || s == CONFLICT_MEMBER_UB) cs = s;
        }
      }
    }
  }
  // nr and nc advance even where the output arrays are null, so a first call with null arrays
  // gives the sizes for a second one.
  if (rowcount) *rowcount = nr;
  if (colcount) *colcount = nc;
  mem_free(&slot);
  return 0;
}

namespace {

// Takes the address of the caller's pointer because the resolving step may put another problem in
// its place. Callers must read the result through their updated lp. A return of 0 guarantees that
// a stored result exists.
int count_check(Environment *env, Problem **lp) {
  if (int st = env_check(env, *lp)) return st;
  if (!lp_resolve_fixed_for_query(*lp, lp) || !*lp) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, *lp)) return st;
  return (*lp)->conflict_result ? 0 : CONFLICT_ERR_NOT_AVAILABLE;
}

// Common exit for the two count queries: the error is reported and stored, and the count returned
// is 0. Only *status tells such a failure from a conflict with nothing to count.
int64_t count_failed(Environment *env, int st, int *status) {
  err_report_env(env, st);
  if (status) *status = st;
  return 0;
}

}  // namespace

// Counts row members rather than distinct rows: a row held by two groups that are not excluded
// counts twice. refine_get_conflict lists it twice as well, so the count fits its row arrays.
int64_t refine_conflict_row_count(Environment *env, Problem *lp, int *status) {
  if (int st = count_check(env, &lp)) return count_failed(env, st, status);
  const ConflictResult *r = lp->conflict_result;
  int64_t count = 0;
  for (int64_t g = 0; g < r->ngroups; ++g) {
    if (r->stat[g] == CONFLICT_EXCLUDED) continue;
    const int64_t end = g + 1 < r->ngroups ? r->beg[g + 1] : r->nmembers;
    for (int64_t k = r->beg[g]; k < end; ++k) count += r->type[k] == CONFLICT_ROW;
  }
  if (status) *status = 0;
  return count;
}

// Marks each column the first time one of its bounds turns up, so members lower 4, upper 4 and
// lower 7 give 2. The filter on type and index range is the one refine_get_conflict uses, which
// keeps this equal to its colcount.
int64_t refine_conflict_col_count(Environment *env, Problem *lp, int *status) {
  if (int st = count_check(env, &lp)) return count_failed(env, st, status);
  const ConflictResult *r = lp->conflict_result;
  const int32_t n = query_get_numcols(lp);
  // At least one byte is requested, so that a problem without columns does not end up asking for
  // an empty block and reading a null answer as a shortage of memory.
  unsigned char *seen = static_cast<unsigned char *>(mem_calloc(uint64_t(n > 0 ? n : 1), 1));
  if (!seen) return count_failed(env, ZRVERR_NO_MEMORY, status);
  int64_t count = 0;
  for (int64_t g = 0; g < r->ngroups; ++g) {
    if (r->stat[g] == CONFLICT_EXCLUDED) continue;
    const int64_t end = g + 1 < r->ngroups ? r->beg[g + 1] : r->nmembers;
    for (int64_t k = r->beg[g]; k < end; ++k) {
      const int32_t j = r->ind[k];
      if ((r->type[k] == CONFLICT_LOWER || r->type[k] == CONFLICT_UPPER) && j >= 0 && j < n && !seen[j]) {
        seen[j] = 1;
        ++count;
      }
    }
  }
  mem_free(&seen);
  if (status) *status = 0;
  return count;
}

// Hands out the stored statuses unchanged, excluded groups included. Both ends of the range are
// inclusive and the output starts at begin: groups 2 to 4 fill gstat[0] to gstat[2].
int refine_get_conflict_ext(Environment *env, Problem *lp, int *gstat, int64_t begin, int64_t end) {
  if (int st = lp_flush_pending(env, lp)) return st;
  const ConflictResult *r = lp->conflict_result;
  if (!r) return CONFLICT_ERR_NOT_AVAILABLE;
  if (!util_check_begin_end(env, "ZRVgetconflictext", begin, end, 0, r->ngroups)) return ZRVERR_INDEX_RANGE;
  // This comes after the range check, so a null array still gets a bad range reported.
  if (!gstat) return 0;
  for (int64_t g = begin; g <= end; ++g) gstat[g - begin] = r->stat[g];
  return 0;
}

// Some statuses here, 107 and 131 among them, are also mapped by conflict_limit_status. The order
// in which a caller asks the two functions therefore decides how such a status is treated.
bool conflict_status_is_feasible(int solstat, int algorithm) {
  static constexpr int kFeasible[] = {1, 5, 6, 23, 101, 102, 104, 105, 107, 109, 111, 113, 116, 127, 131, 203};
  for (int s : kFeasible)
    if (solstat == s) return true;
  // A status left by an earlier refinement that found the problem feasible counts too, except for
  // the MIP-start algorithm, which also depends on the start and not just on the problem.
  return solstat == CONFLICT_STAT_FEASIBLE && algorithm != CONFLICT_ALG_MIPSTART;
}

// Several solution statuses share one limit: 11, 107 and 108 all give CONFLICT_STAT_TIME_LIMIT.
// The conflict statuses begin at 30, so 0 cannot be mistaken for one of them.
int conflict_limit_status(int solstat) {
  switch (solstat) {
    case 10: case 203: case 204: return CONFLICT_STAT_ITER_LIMIT;
    case 11: case 107: case 108: return CONFLICT_STAT_TIME_LIMIT;
    case 13: case 113: case 114: return CONFLICT_STAT_ABORT;
    case 25: case 131: case 132: return CONFLICT_STAT_DETTIME_LIMIT;
    case 105: case 106: return CONFLICT_STAT_NODE_LIMIT;
    case 111: case 112: return CONFLICT_STAT_MEM_LIMIT;
    default: return 0;
  }
}

namespace {

// A bound at or beyond this size counts as no bound; dropped bounds are written back with the same
// value.
constexpr double kInfBound = 1e20;
// Summed coefficients no larger than this are taken as cancelled and left out of the sum row.
constexpr double kSumTol = 1e-13;
// Reasons to keep a column, combined in flags: its lower bound, its upper bound, or use by a kept
// constraint. A column whose flags end at 0 is deleted.
constexpr int kBitLower = 1, kBitUpper = 2, kBitUsed = 4;
constexpr int kNameRoom = 24;  // "c" or "x" and a 64-bit index

// Names of the kept entries: the problem's own, or the default name of the
// entry's place in the problem.
int kept_names(char **names, int32_t count, const int32_t *kept, int32_t nkept, char letter, char ***out,
               char **pool) {
  // The first pass measures the pool and the second fills it, so both must follow the same order
  // and the same choice between own and default names.
  uint64_t bytes = 0;
  for (int32_t q = 0; q < nkept; ++q) bytes += names ? std::strlen(names[kept[q]]) + 1 : kNameRoom;
  *out = static_cast<char **>(mem_alloc(uint64_t(nkept + 1) * sizeof(char *)));
  *pool = static_cast<char *>(mem_alloc(bytes + 1));
  // Whatever was allocated stays in *out and *pool; the caller frees both on success and on
  // failure.
  if (!*out || !*pool) return ZRVERR_NO_MEMORY;
  char *at = *pool;
  for (int32_t q = 0; q < nkept; ++q) {
    (*out)[q] = at;
    if (names) {
      const size_t len = std::strlen(names[kept[q]]);
      std::memcpy(at, names[kept[q]], len + 1);
      at += len + 1;
    } else {
      // snprintf returns the length without the terminator, hence the extra 1 to step past it. The
      // number is the entry's one-based place in the source problem: kept row index 4 is named c5
      // even if it lands in position 2.
      at += std::snprintf(at, kNameRoom, "%c%lld", letter, static_cast<long long>(kept[q]) + 1) + 1;
    }
  }
  (void)count;
  return 0;
}

}  // namespace

// The conflict problem is made over all columns of the problem, so that the
// kept quadratic constraints, sets and general constraints are copied with
// their own column indices; the columns the conflict does not use are then
// deleted, and the deletion renumbers every kind the way any edit does.
int refine_build_conflict_problem(Environment *env, Problem *lp, Problem **out, int *sum_row) {
  *out = nullptr;
  *sum_row = 0;
  const ConflictResult *r = lp->conflict_result;
  if (!r) return CONFLICT_ERR_NOT_AVAILABLE;
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  MemArray<int32_t> rstat(m), flags(n), rowpos(m), keptrows(m), allcols(n);
  MemArray<double> lb(n), ub(n), rhs(m), rng(m), sum(n);
  MemArray<char> sense(m);
  if (!rstat.data || !flags.data || !rowpos.data || !keptrows.data || !allcols.data || !lb.data || !ub.data ||
      !rhs.data || !rng.data || !sum.data || !sense.data)
    return ZRVERR_NO_MEMORY;
  int st = 0;
  if (n > 0) {
    st = query_get_lb(env, lp, lb.data, 0, n - 1);
    if (!st) st = query_get_ub(env, lp, ub.data, 0, n - 1);
  }
  if (!st && m > 0) {
    st = query_get_rhs(env, lp, rhs.data, 0, m - 1);
    if (!st) st = query_get_sense(env, lp, sense.data, 0, m - 1);
    if (!st && lp->data->rngval) st = query_get_rngval(env, lp, rng.data, 0, m - 1);
  }
  if (st) return st;
  // Without range values the array is zeroed, because the copy of the kept rows reads it in either
  // case.
  if (!lp->data->rngval)
    for (int32_t i = 0; i < m; ++i) rng.data[i] = 0.0;
  const char *ctype = lp->data->ctype;
  // Rows that no group mentions keep status 0 and therefore stay; only an explicit exclusion
  // removes a row.
  for (int32_t i = 0; i < m; ++i) rstat.data[i] = 0;
  for (int32_t j = 0; j < n; ++j) {
    int f = 0;
    if (ctype && ctype[j] == 'B') {
      // The limits 0 and 1 come with the binary type, so only a tighter bound is a reason to keep
      // the column. Bounds [0, 1] set no bit, while [1, 1] sets kBitLower.
      f |= lb.data[j] > 0 ? kBitLower : 0;
      f |= ub.data[j] < 1 ? kBitUpper : 0;
    } else {
      f |= lb.data[j] > -kInfBound ? kBitLower : 0;
      f |= ub.data[j] < kInfBound ? kBitUpper : 0;
    }
    flags.data[j] = f;
    allcols.data[j] = j;
  }
  // Quadratic constraints, sets and the store's constraints stay unless a
  // group that holds them was excluded. The IIS-based conflict is one of the
  // continuous relaxation, whose file carries no store constraints.
  const QuadConstrData *qcd = qc_data_of(lp);
  const int32_t nqc = qcd ? qcd->count : 0;
  MemArray<unsigned char> qc_kept(nqc);
  const SosStore *sos = lp->data->sos && lp->data->sos->count > 0 ? lp->data->sos : nullptr;
  MemArray<unsigned char> sos_kept(sos ? sos->count : 0);
  const GcStore *store = r->algorithm == CONFLICT_ALG_IIS ? nullptr : gc_store_of(lp);
  int64_t gc_first[GC_KIND_COUNT + 1];
  gc_first[0] = 0;
  // Running totals give each kind its own stretch of gc_kept. If two neighbouring kinds hold 2 and
  // 3 constraints and the first starts at 0, the second starts at 2 and ends at 5.
  for (int32_t kind = 0; kind < GC_KIND_COUNT; ++kind)
    gc_first[kind + 1] = gc_first[kind] + (kind >= GC_KIND_INDICATOR ? gc_kind_count(store, kind) : 0);
  MemArray<unsigned char> gc_kept(gc_first[GC_KIND_COUNT]);
  if ((nqc > 0 && !qc_kept.data) || (sos && !sos_kept.data) || (gc_first[GC_KIND_COUNT] > 0 && !gc_kept.data))
    return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < nqc; ++k) qc_kept.data[k] = 1;
  for (int32_t k = 0; sos && k < sos->count; ++k) sos_kept.data[k] = 1;
  for (int64_t k = 0; k < gc_first[GC_KIND_COUNT]; ++k) gc_kept.data[k] = 1;
  // Indicators are read through their own queries: they may be held in the
  // single-column table instead of the store.
  const int32_t nind = r->algorithm == CONFLICT_ALG_IIS ? 0 : gcind_count(lp);
  MemArray<unsigned char> ind_kept(nind);
  MemArray<int32_t> iind(n + 1);
  MemArray<double> ival(n + 1);
  if ((nind > 0 && !ind_kept.data) || !iind.data || !ival.data) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < nind; ++k) ind_kept.data[k] = 1;
  // A row takes the status of the last group that lists it. For the other types an excluded group
  // clears the mark and nothing in this loop sets it again, so one exclusion is enough to drop
  // them.
  for (int64_t g = 0; g < r->ngroups; ++g) {
    const int32_t s = r->stat[g];
    const int64_t end = g + 1 < r->ngroups ? r->beg[g + 1] : r->nmembers;
    for (int64_t k = r->beg[g]; k < end; ++k) {
      const int32_t i = r->ind[k];
      const int t = r->type[k];
      if (t == CONFLICT_ROW) {
        if (i >= 0 && i < m) rstat.data[i] = s;
        continue;
      }
      if (s != CONFLICT_EXCLUDED || i < 0) continue;
      if (t == CONFLICT_LOWER && i < n) flags.data[i] &= ~kBitLower;
      else if (t == CONFLICT_UPPER && i < n) flags.data[i] &= ~kBitUpper;
      else if (t == CONFLICT_QC && i < nqc) qc_kept.data[i] = 0;
      else if (t == CONFLICT_SOS && sos && i < sos->count) sos_kept.data[i] = 0;
      else if (t == CONFLICT_IND && i < nind) ind_kept.data[i] = 0;
      else if (t > GC_KIND_INDICATOR && t < GC_KIND_COUNT && i < gc_first[t + 1] - gc_first[t])
        gc_kept.data[gc_first[t] + i] = 0;
    }
  }
  int32_t nr = 0;
  for (int32_t i = 0; i < m; ++i) {
    // rowpos maps old rows to new ones and keptrows maps back. With row 1 of four excluded, rowpos
    // is {0, -1, 1, 2} and keptrows is {0, 2, 3}.
    rowpos.data[i] = -1;
    if (rstat.data[i] != CONFLICT_EXCLUDED) {
      rowpos.data[i] = nr;
      keptrows.data[nr++] = i;
    }
  }
  // The kept rows' coefficients, column by column.
  int64_t nz = 0, space = query_get_numnz(env, lp, &st);
  if (st) return st;
  MemArray<int64_t> cbeg(n + 1);
  MemArray<int32_t> cind(space);
  MemArray<double> cval(space);
  if (!cbeg.data || !cind.data || !cval.data) return ZRVERR_NO_MEMORY;
  int64_t surplus = 0;
  if (n > 0 && (st = query_get_cols(env, lp, &nz, cbeg.data, cind.data, cval.data, space, &surplus, 0, n - 1)))
    return st;
  // The closing entry lets the loops below use cbeg[j + 1] as the end of the last column too.
  cbeg.data[n] = nz;
  for (int32_t j = 0; j < n; ++j) {
    sum.data[j] = 0.0;
    for (int64_t q = cbeg.data[j]; q < cbeg.data[j + 1]; ++q) {
      const int32_t i = cind.data[q];
      if (rowpos.data[i] < 0) continue;
      flags.data[j] |= kBitUsed;
      // Coefficients of the kept equality rows add up per column. A 2 in one row and a -2 in
      // another leave 0, and the column then drops out of the sum row, though it still counts as
      // used.
      if (sense.data[i] == 'E') sum.data[j] += cval.data[q];
    }
  }
  // The columns of the kept sets and quadratic constraints stay; those of
  // the store's constraints are read off the conflict problem below.
  for (int32_t k = 0; sos && k < sos->count; ++k)
    if (sos_kept.data[k])
      for (int64_t q = sos->begins[k]; q < sos->begins[k + 1]; ++q) flags.data[sos->members[q]] |= kBitUsed;
  for (int32_t k = 0; k < nqc; ++k) {
    // Only kept constraints mark their columns; a column used solely by dropped ones can still be
    // deleted.
    if (!qc_kept.data[k]) continue;
    const QuadConstr *c = qcd->constraints[k];
    for (int32_t q = 0; q < c->lin_count; ++q) flags.data[c->lin_ind[q]] |= kBitUsed;
    for (int64_t q = 0; q < c->quad_count; ++q) {
      flags.data[c->quad_row[q]] |= kBitUsed;
      flags.data[c->quad_col[q]] |= kBitUsed;
    }
  }
  for (int32_t k = 0; k < nind; ++k) {
    if (!ind_kept.data[k]) continue;
    int32_t col = -1, cnt = 0, sur = 0;
    // iind and ival are scratch arrays refilled for each indicator. The call offers n entries,
    // enough for a row that names each column once.
    if ((st = gc_get_indicator(env, lp, &col, nullptr, &cnt, nullptr, nullptr, iind.data, ival.data, n, &sur, nullptr,
                               k)))
      return st;
    if (col >= 0 && col < n) flags.data[col] |= kBitUsed;
    for (int32_t q = 0; q < cnt; ++q)
      if (iind.data[q] >= 0 && iind.data[q] < n) flags.data[iind.data[q]] |= kBitUsed;
  }
  // The conflict problem's arrays, over every column.
  MemArray<double> obj(n), clb(n), cub(n), crhs(nr), crng(nr), val(nz);
  MemArray<char> csense(nr), ctypes(n);
  MemArray<int64_t> beg(n + 1);
  MemArray<int32_t> cnt(n), ind(nz);
  if (!obj.data || !clb.data || !cub.data || !crhs.data || !crng.data || !val.data || !csense.data ||
      !ctypes.data || !beg.data || !cnt.data || !ind.data)
    return ZRVERR_NO_MEMORY;
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const bool binary = ctype && ctype[j] == 'B';
    obj.data[j] = 0.0;
    clb.data[j] = -kInfBound;
    cub.data[j] = kInfBound;
    // A binary column keeps its own bounds even when they were excluded. Other columns lose an
    // excluded bound and become open on that side, except that types S and N fall back to a lower
    // bound of 0.
    if (binary || (flags.data[j] & kBitLower)) clb.data[j] = lb.data[j];
    else if (ctype && (ctype[j] == 'S' || ctype[j] == 'N')) clb.data[j] = 0.0;
    if (binary || (flags.data[j] & kBitUpper)) cub.data[j] = ub.data[j];
    ctypes.data[j] = ctype ? ctype[j] : 'C';
    beg.data[j] = at;
    for (int64_t q = cbeg.data[j]; q < cbeg.data[j + 1]; ++q)
      if (rowpos.data[cind.data[q]] >= 0) {
        // Entries of dropped rows are skipped and the rest are renumbered to the new rows, while
        // the column numbering stays that of the source problem.
        ind.data[at] = rowpos.data[cind.data[q]];
        val.data[at++] = cval.data[q];
      }
    cnt.data[j] = int32_t(at - beg.data[j]);
  }
  beg.data[n] = at;
  // The right-hand side must add up the same rows as sum, the kept ones of sense E, or the extra
  // row would not follow from them.
  double sumrhs = 0.0;
  for (int32_t q = 0; q < nr; ++q) {
    const int32_t i = keptrows.data[q];
    crhs.data[q] = rhs.data[i];
    csense.data[q] = sense.data[i];
    crng.data[q] = rng.data[i];
    if (sense.data[i] == 'E') sumrhs += rhs.data[i];
  }
  char **rn = nullptr, **cn = nullptr;
  char *rpool = nullptr, *cpool = nullptr;
  st = kept_names(lp_has_rownames(lp) ? lp->data->rowname : nullptr, m, keptrows.data, nr, 'c', &rn, &rpool);
  if (!st)
    st = kept_names(lp_has_colnames(lp) ? lp->data->colname : nullptr, n, allcols.data, n, 'x', &cn, &cpool);
  Problem *cp = nullptr;
  if (!st) {
    char name[kNameRoom + 512];
    // At most 500 characters of the name are taken, so with the suffix and terminator the text
    // needs 510 of the 536 bytes and the suffix is not cut off.
    std::snprintf(name, sizeof name, "%.500s_conflict", lp->data->name ? lp->data->name : "");
    cp = lp_create_named(env, &st, name);
  }
  if (!st)
    st = chg_copylp(env, cp, n, nr, lp->data->objsense, obj.data, crhs.data, csense.data, beg.data, cnt.data,
                    ind.data, val.data, clb.data, cub.data, lp->data->rngval ? crng.data : nullptr, cn, rn);
  if (!st && ctype && r->algorithm != CONFLICT_ALG_IIS) st = mipdata_copy_ctype(env, cp, ctypes.data);
  if (!st) {
    // The sum of the kept equality rows.
    MemArray<int32_t> sind(n);
    MemArray<double> sval(n);
    if (!sind.data || !sval.data) st = ZRVERR_NO_MEMORY;
    int64_t snz = 0;
    for (int32_t j = 0; !st && j < n; ++j) {
      const double v = sum.data[j];
      if (std::fabs(v) > kSumTol) {
        sind.data[snz] = j;
        sval.data[snz++] = v;
      }
    }
    // Rows x + y = 2 and x - y = 0 give sum_eq as 2x = 2. One kept equality row is enough to add
    // it; no row is added when no coefficient remains.
    if (!st && snz > 0) {
      const int64_t sbeg = 0;
      const char e = 'E';
      const char *sname = "sum_eq";
      st = chg_add_rows(env, cp, 0, 1, snz, &sumrhs, &e, &sbeg, sind.data, sval.data, nullptr, &sname);
      if (!st) *sum_row = 1;
    }
  }
  for (int32_t k = 0; !st && k < nqc; ++k) {
    if (!qc_kept.data[k]) continue;
    const QuadConstr *c = qcd->constraints[k];
    // The column indices can be passed on unchanged because the new problem still holds every
    // source column; this has to happen before the deletion at the end.
    st = qc_add(env, cp, c->lin_count, c->quad_count, c->sense, c->lin_ind, c->rhs, c->lin_val, c->quad_row,
                c->quad_col, c->quad_val, qc_get_name(env, lp, k));
  }
  if (!st && sos) {
    const int64_t total = sos->begins[sos->count];
    MemArray<int32_t> members(total);
    MemArray<double> weights(total);
    MemArray<int64_t> begins(sos->count + 1);
    MemArray<char> types(sos->count);
    MemArray<const char *> names(sos->count);
    if (!members.data || !weights.data || !begins.data || !types.data || !names.data) st = ZRVERR_NO_MEMORY;
    int32_t kept = 0;
    int64_t at = 0;
    for (int32_t k = 0; !st && k < sos->count; ++k) {
      if (!sos_kept.data[k]) continue;
      // Kept sets are packed closely, so starts are rebuilt here instead of copied from the
      // source.
      begins.data[kept] = at;
      types.data[kept] = sos->types[k];
      names.data[kept] = sos->names ? nameset_get(sos->names, k) : nullptr;
      for (int64_t q = sos->begins[k]; q < sos->begins[k + 1]; ++q) {
        members.data[at] = sos->members[q];
        weights.data[at++] = sos->weights[q];
      }
      ++kept;
    }
    if (!st && kept > 0)
      st = mipdata_add_sos(env, cp, kept, at, types.data, begins.data, members.data, weights.data,
                           sos->names ? names.data : nullptr);
  }
  for (int32_t k = 0; !st && k < nind; ++k) {
    if (!ind_kept.data[k]) continue;
    int32_t col = -1, comp = 0, cnt = 0, sur = 0, type = 0;
    double irhs = 0.0;
    char isense = 'L';
    st = gc_get_indicator(env, lp, &col, &comp, &cnt, &irhs, &isense, iind.data, ival.data, n, &sur, &type, k);
    if (!st)
      st = gc_add_indicator_internal(env, cp, col, comp, cnt, irhs, isense, iind.data, ival.data, type,
                                     ind_has_names(lp) ? ind_get_name(env, lp, k) : nullptr);
  }
  // The further kinds of the store in their order: copies of the kept
  // ones, with their names. Whether the file can carry a kind is the
  // writer's call, as for any problem.
  for (int32_t kind = GC_KIND_INDICATOR + 1; !st && kind < GC_KIND_COUNT; ++kind) {
    const GcHandlerTable *t = gc_handler_table(kind);
    for (int32_t k = 0; !st && k < int32_t(gc_first[kind + 1] - gc_first[kind]); ++k) {
      if (!gc_kept.data[gc_first[kind] + k]) continue;
      void *copy = nullptr;
      st = gc_get_constrs(env, lp, kind, &copy, k, k);
      if (!st && !copy) st = ZRVERR_NO_MEMORY;
      if (!st) st = gc_add(env, cp, copy, kind, gc_get_name(env, lp, kind, k));
      // The copy is freed here only when the add failed. After a successful add it belongs to the
      // new problem and must not be touched.
      if (st && copy) {
        if (t && t->free) t->free(&copy, env_counter(env));
        else mem_free(&copy);
      }
    }
  }
  mem_free(&rn);
  mem_free(&rpool);
  mem_free(&cn);
  mem_free(&cpool);
  // Columns no kept constraint uses and with no kept bound go.
  if (!st) {
    bool drop = false;
    for (int32_t j = 0; j < n; ++j) {
      // The new problem itself is asked which columns its store constraints use, so this has to
      // follow the adds above and come before any column goes.
      if (gc_column_refcount(cp, j) > 0) flags.data[j] |= kBitUsed;
      // allcols served as the identity list for the names and is now reused as the deletion mask:
      // 1 deletes the column, 0 keeps it.
      allcols.data[j] = flags.data[j] ? 0 : 1;
      drop |= allcols.data[j] != 0;
    }
    if (drop) st = chg_del_setcols(env, cp, allcols.data);
  }
  if (st) {
    // A half-built problem is freed and *out stays null, so on an error the caller has nothing to
    // release.
    if (cp) lp_free(env, &cp);
    return st;
  }
  *out = cp;
  return 0;
}
