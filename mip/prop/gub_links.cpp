// GUB links: the set record and its slot operations, detection at the root,
// the one-link rule in record mode (node propagation) and in apply mode (the
// root pass on the global bounds).
#include "mip/prop/gub_links.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "presolve/working/column_lattice.h"
#include "runtime/errors.h"

namespace {

// Detection collects the rows whose binaries sit in one clique, then builds one set block holding
// polarities, constants and sign flags per link, and installs it on the solve record together with
// the marked row ranges. Propagation turns a row of that set back into a Link view and runs
// bound_step for the sides asked. The same step serves both modes: a Box with writable arrays
// changes the root bounds directly, and one without them only records fixes and y's bounds.
// Detection must come first, and the row copy must keep the shape it had then, because polarities
// are stored by row position.
constexpr double kLinkRange = 1e76;
// Stands for the minimum over no choices at all: when o keeps this value, m + o exceeds the
// tolerance and bound_step reports the row as infeasible.
constexpr double kNoValue = 1e75;
constexpr double kInfinite = 1e20;
constexpr double kIntLimit = 2.1e9;  // integer bounds beyond this are not written
constexpr int32_t kMinBinaries = 5;

// Rounds up to a multiple of 16: 12 bytes (three int32 entries) take 16, and 32 stay 32.
int64_t round16(int64_t bytes) { return (bytes + 15) & ~int64_t{15}; }

// Byte layout of a set: header, then the arrays in field order.
struct Layout {
  int64_t link_row, row_link, flags, konst, offset, pool, total;
};
// The offsets depend on these three sizes alone, so a block built by create and one copied by
// clone are laid out identically. A new array needs an entry here and one in point_arrays.
Layout layout_of(int32_t nrows, int32_t nlinks, int64_t pool) {
  Layout l{};
  l.link_row = round16(sizeof(GubLinkSet));
  l.row_link = l.link_row + round16(4 * int64_t{nlinks});
  l.flags = l.row_link + round16(4 * int64_t{nrows});
  l.konst = l.flags + round16(nlinks);
  l.offset = l.konst + round16(8 * int64_t{nlinks});
  l.pool = l.offset + round16(8 * int64_t{nlinks});
  l.total = l.pool + round16(pool);
  return l;
}
// Derives the array pointers from the block's own address. nrows, nlinks and pool_size must
// already be set in the header, since the layout is computed from them.
void point_arrays(GubLinkSet *s) {
  const Layout l = layout_of(s->nrows, s->nlinks, s->pool_size);
  auto *base = reinterpret_cast<unsigned char *>(s);
  s->link_row = reinterpret_cast<int32_t *>(base + l.link_row);
  s->row_link = reinterpret_cast<int32_t *>(base + l.row_link);
  s->link_flags = base + l.flags;
  s->link_const = reinterpret_cast<double *>(base + l.konst);
  s->link_pol_offset = reinterpret_cast<int64_t *>(base + l.offset);
  s->pol_pool = base + l.pool;
}

// Slot operations: the set is one block, freed and copied whole.
void destroy_slot(Environment *, void *content) {
  auto *s = static_cast<GubLinkSet *>(content);
  // Only the local pointer can be nulled here; the caller's copy of the content pointer is
  // untouched.
  gub_link_set_free(&s);
}
// The size argument is ignored because the set carries its own byte count.
int copy_slot(Environment *, const void *src, int64_t, void **out) {
  GubLinkSet *c = nullptr;
  const int st = gub_link_set_clone(static_cast<const GubLinkSet *>(src), &c);
  *out = c;
  return st;
}
// The namespace-scope object below runs this constructor during static initialization, which
// registers the slot operations without an explicit call. The table is static so that its address
// outlives the constructor.
struct InstallGubLinkSlot {
  InstallGubLinkSlot() {
    static const SlotOps ops = {destroy_slot, copy_slot};
    mipdata_slot_install_ops(MIP_SLOT_GUBLINKS, &ops);
  }
} install_gub_link_slot;

// ---------------------------------------------------------------------------
// The rule on one link.

// The bounds the rule reads and changes: in apply mode the arrays
// themselves, in record mode the arrays read-only with fixes recorded in the
// buffer and y's bounds kept aside.
struct Box {
  const double *lb, *ub;
  double *wlb, *wub;  // apply mode: the same arrays, writable; record mode: null
  int32_t ncols;
  int32_t *fix;
  int64_t fix_capacity;
  int32_t fix_count;
  int32_t y;
  // Kept in the box so that the second direction of an equality row starts from the bound the
  // first one derived.
  double ylb, yub;
  bool failed;

  // Fixes column x to v (0 or 1); fails when x cannot take v.
  void fix_column(int32_t x, int v) {
    // The half-unit margins make the test immune to small noise in bounds that are meant to be 0
    // or 1.
    if (lb[x] > v + 0.5 || ub[x] < v - 0.5) {
      failed = true;
      return;
    }
    // A column already at v needs no entry; the test above has ruled out one fixed at the other
    // value.
    if (!(ub[x] - lb[x] > 0.5)) return;
    if (wlb) {
      wlb[x] = wub[x] = v;
    } else if (fix_count < fix_capacity) {
      // The bounds stay as they were in this mode, so a later test of the same column still sees
      // it unfixed.
      fix[fix_count++] = v ? ncols + x : x;
    }
  }
};

// The link's view of its row.
struct Link {
  const int32_t *cols;  // k binaries, then y
  const double *vals;
  int32_t k;
  double d;             // y's coefficient
  // The value y takes in the row at equality when no literal is 1; a literal at 1 shifts it by
  // -c_j / d.
  double H;             // (rhs - K) / d
  const uint8_t *pol;   // k polarity bytes
  uint8_t flags;
  const char *types;
  const ColumnLattice *lattice;
};

// For a fixed column this tells more: true then means that the literal is 1, which bound_step
// relies on.
bool can_be_one(const Box &b, const Link &L, int32_t j) {
  const int32_t x = L.cols[j];
  return L.pol[j] ? b.lb[x] < 0.5 : b.ub[x] > 0.5;
}
bool is_fixed(const Box &b, int32_t x) { return b.ub[x] - b.lb[x] < 0.5; }
// Literal j to 0 sets x_j to its polarity byte, to 1 to one minus it.
void literal_to(Box &b, const Link &L, int32_t j, int value) {
  b.fix_column(L.cols[j], value ? 1 - L.pol[j] : L.pol[j]);
}

// The new bound b of y rounded onto y's lattice or to an integer; lower
// selects the rounding direction. False when no bound should be written.
bool round_bound(const Link &L, bool lower, double *b) {
  const int32_t y = L.cols[L.k];
  const double step = L.lattice ? prop_lattice_step(L.lattice, y) : 0.0;
  // A bound of infinite size says nothing and is dropped before any rounding.
  if (std::fabs(*b) >= kInfinite) return false;
  // The lattice takes precedence over the column type. With offset 1 and step 3 an upper bound of
  // 9.2 becomes 1 + 3 * floor(2.73) = 7. The 1e-5 slack keeps 6.999999 from losing a whole step.
  if (step > 0) {
    const double off = prop_lattice_offset(L.lattice, y);
    *b = lower ? off + step * std::ceil((*b - off) / step - 1e-5) : off + step * std::floor((*b - off) / step + 1e-5);
  } else if (L.types && L.types[y] != 'C') {
    *b = lower ? std::ceil(*b - 1e-5) : std::floor(*b + 1e-5);
  } else {
    return true;
  }
  return std::fabs(*b) <= kIntLimit;
}

// One direction: sigma = +1 derives an upper bound of y, -1 a lower one.
// Returns 1 when the box holds no point of the row.
int bound_step(Box &B, const Link &L, int sigma, TickCounter *ticks) {
  // Both directions are handled as an upper bound: for sigma = -1 the roles of y's bounds are
  // swapped and negated. In that frame y <= Hs - s_j when literal j is 1 and y <= Hs when none is.
  // So o, the smallest s_j still possible (0 for no literal), gives the weakest and therefore
  // valid bound Hs - o.
  const int32_t k = L.k;
  const double Hs = sigma * L.H;
  const double lbY = sigma > 0 ? B.ylb : -B.yub;
  const double ubY = sigma > 0 ? B.yub : -B.ylb;
  // The distance by which y's lower bound exceeds what the row allows with no literal at 1.
  // Literal j is impossible when m + s_j > tol, since even y at its lower bound would then violate
  // the row.
  const double m = lbY - Hs;
  // Dividing the row by a small d magnifies its rounding errors, so the tolerance grows with 1 /
  // |d| for |d| below 1.
  const double tol = 1e-6 / std::min(std::fabs(L.d), 1.0);
  const bool Z = (L.flags & GUB_LINK_EXACT) || m > tol;  // the all-zero assignment is excluded
  double o = Z ? kNoValue : 0.0;
  auto s_of = [&](int32_t j) {
    const double c = L.pol[j] ? -L.vals[j] : L.vals[j];
    return sigma * c / L.d;
  };
  // Sign class of every s_j: the sign of c_j times sigma * sign(d).
  const bool flip = (sigma > 0) != (L.d > 0);
  const bool pos = flip ? (L.flags & GUB_LINK_COEF_NEG) : (L.flags & GUB_LINK_COEF_POS);
  const bool neg = flip ? (L.flags & GUB_LINK_COEF_POS) : (L.flags & GUB_LINK_COEF_NEG);
  // Reset because one box serves both directions.
  B.failed = false;

  // No s_j is negative, so the order by decreasing magnitude lets the loop stop at the first
  // literal that fits. Take d = 1, H = 12, s = 10, 8, 7, 6, 5 and y in [5, 12]: m = -7 sends the
  // first two literals to 0, while the third fits exactly.
  if (pos) {
    // Decreasing s_j: the leading literals that cannot be 1 are fixed to 0.
    int32_t j = 0;
    for (; j < k && m + s_of(j) > tol; ++j) literal_to(B, L, j, 0);
    if (j < k) {
      // The last literal that can be 1 has the smallest s. It replaces o = 0 only if some literal
      // must be 1 or this one already is. In the example above an exact clique gives o = 5 and y
      // <= 7; without one o stays 0 and y keeps 12.
      for (int32_t i = k - 1; i >= 0; --i) {
        if (!can_be_one(B, L, i)) continue;
        if (o > 0 || is_fixed(B, L.cols[i])) o = s_of(i);
        break;
      }
    }
  } else if (neg) {
    int32_t v = -1;
    for (int32_t j = 0; j < k && v < 0; ++j)
      if (can_be_one(B, L, j)) v = j;
    // No s_j is positive, so the first literal that can be 1 gives the minimum. Take H = 0, s =
    // -10, -8, -7, -6, -5 and y in [9, 20]: m = 9 rules out the last four literals, the first must
    // be 1, and y <= 10 follows.
    if (v >= 0) {
      o = s_of(v);
      // y's lower bound is out of reach with no literal at 1, so one of them has to supply the
      // room.
      if (m > tol) {
        bool several = false;
        // Runs from the smallest magnitude up, so the literals too weak to help are met first. The
        // scan ends at the first other literal that would suffice, because then none is forced.
        for (int32_t i = k - 1; i >= 0; --i) {
          if (m + s_of(i) > tol) {
            literal_to(B, L, i, 0);
          } else if (i == v) {
            break;
          } else if (!can_be_one(B, L, i)) {
            continue;
          } else {
            several = true;
            break;
          }
        }
        if (!several) literal_to(B, L, v, 1);
      }
    }
  } else {
    // Mixed signs: order by magnitude is no order of s, so each literal is examined in turn. A
    // literal fixed at 1 settles o alone, because the clique leaves the others at 0.
    bool at_one = false, several = false, complete = true;
    int32_t candidate = -1;
    for (int32_t j = 0; j < k; ++j) {
      const int32_t x = L.cols[j];
      const double s = s_of(j);
      if (is_fixed(B, x)) {
        if (can_be_one(B, L, j)) {
          o = s;
          at_one = true;
          break;
        }
        continue;
      }
      o = std::min(o, s);
      if (m + s <= tol) {
        if (candidate < 0) candidate = j;
        else several = true;
      } else {
        literal_to(B, L, j, 0);
      }
      // Later literals are smaller in magnitude than this positive one, so
      // none lowers o below its value now; they may still be candidates,
      // so the scan no longer decides which literal must be 1.
      if (s > 0 && o < 0) {
        // Stopping early is harmless for o but leaves later literals unseen, so the single
        // candidate may be forced only if this was the last one.
        complete = j == k - 1;
        break;
      }
    }
    // One literal must be 1 and just one still fits, so it is that one.
    if (!at_one && complete && !several && candidate >= 0 && Z) literal_to(B, L, candidate, 1);
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(k));
  // Even the most favourable choice leaves y's lower bound above what the row allows, or a fix
  // contradicted the column's bounds.
  if (B.failed || m + o > tol) return 1;

  const double bY = Hs - o;
  // Improvements of 1e-6 or less are ignored, which avoids a stream of negligible changes.
  if (!(bY < ubY - 1e-6)) return 0;
  // Back in y's own frame: for sigma = -1 the bound -(Hs - o) equals H + o.
  double b = sigma > 0 ? L.H - o : L.H + o;
  if (!round_bound(L, sigma < 0, &b)) return 0;
  if (sigma > 0) {
    b = std::max(b, B.ylb);  // never past the other bound
    if (b < B.yub) B.yub = b;
  } else {
    b = std::min(b, B.yub);
    if (b > B.ylb) B.ylb = b;
  }
  // Apply mode writes y back at once, so the links handled later in the root pass start from the
  // tighter bounds.
  if (B.wlb) {
    B.wlb[B.y] = B.ylb;
    B.wub[B.y] = B.yub;
  }
  return 0;
}

// The link of row r in the row copy; false when r is no link of the set or
// its row does not have the link's shape.
bool link_of(const GubLinkSet *set, const int64_t *row_begin, const int64_t *row_end, const int32_t *cols,
             const double *vals, const double *rhs, int32_t r, Link *L) {
  // Negative row_link entries, rows outside the set and a null set are all answered with false, so
  // callers need no test of their own.
  if (!set || r < 0 || r >= set->nrows) return false;
  const int32_t i = set->row_link[r];
  if (i < 0 || i >= set->nlinks) return false;
  const int64_t b = row_begin[r], len = row_end[r] - b;
  // At least five binaries plus y: a row of six entries has k = 5 and y at entry 5.
  if (len < kMinBinaries + 1) return false;
  L->cols = cols + b;
  L->vals = vals + b;
  L->k = static_cast<int32_t>(len - 1);
  L->d = L->vals[L->k];
  if (L->d == 0.0) return false;
  // L borrows its pointers from the row copy and the set; both must outlive it.
  L->H = (rhs[r] - set->link_const[i]) / L->d;
  L->pol = set->pol_pool + set->link_pol_offset[i];
  L->flags = set->link_flags[i];
  return true;
}

// Both directions the asked sides allow; 1 when a step proved the box empty.
int both_directions(Box &B, const Link &L, int le, int ge, TickCounter *ticks) {
  // Dividing by a negative d reverses the row's sense: x - 2y <= 4 bounds y from below. Each side
  // asked therefore yields exactly one direction, chosen by the sign of d.
  const bool upper = (le && (L.flags & GUB_LINK_LE) && L.d > 0) || (ge && (L.flags & GUB_LINK_GE) && L.d < 0);
  const bool lower = (le && (L.flags & GUB_LINK_LE) && L.d < 0) || (ge && (L.flags & GUB_LINK_GE) && L.d > 0);
  int bad = 0;
  if (upper) bad = bound_step(B, L, +1, ticks);
  // Skipped after a proof of infeasibility, where further fixes would have no meaning.
  if (!bad && lower) bad = bound_step(B, L, -1, ticks);
  return bad;
}

// ---------------------------------------------------------------------------
// Detection.

struct Candidate {
  int32_t row, clique;
  uint8_t flags;
  int32_t k;
  std::vector<uint8_t> pol;  // mixed links only
};

// Per column, the cliques holding its plain literal, then those holding its
// complemented literal, the whole list by decreasing clique size.
struct CliqueLists {
  // The list of column j is clique[begin[j]] up to, not including, clique[begin[j + 1]]. A clique
  // holding both literals of a column appears twice in it.
  std::vector<int64_t> begin;
  std::vector<int32_t> clique;
  void build(const CliqueTable *t, int32_t n, TickCounter *ticks) {
    const int32_t q = clique_table_count(t);
    std::vector<int32_t> count(n, 0);
    for (int32_t c = 0; c < q; ++c) {
      const int32_t s = clique_table_size_of(t, c);
      const int32_t *lits = clique_table_literals_of(t, c);
      for (int32_t e = 0; e < s && lits; ++e) {
        const int32_t j = clique_literal_column(lits[e]);
        if (j >= 0 && j < n) ++count[j];
      }
    }
    begin.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 0; j < n; ++j) begin[j + 1] = begin[j] + count[j];
    clique.assign(static_cast<size_t>(begin[n]), 0);
    // Write cursors, one per column, so that begin itself stays intact while the lists are filled.
    std::vector<int64_t> fill(begin.begin(), begin.end() - 1);
    for (int plain = 1; plain >= 0; --plain)
      for (int32_t c = 0; c < q; ++c) {
        const int32_t s = clique_table_size_of(t, c);
        const int32_t *lits = clique_table_literals_of(t, c);
        for (int32_t e = 0; e < s && lits; ++e) {
          const int32_t j = clique_literal_column(lits[e]);
          if (j >= 0 && j < n && clique_literal_plain(lits[e]) == plain) clique[fill[j]++] = c;
        }
      }
    // Being stable, the sort keeps plain entries ahead of complemented ones among cliques of equal
    // size. The decreasing sizes are what lets detection leave a list at the first clique that is
    // too small.
    for (int32_t j = 0; j < n; ++j)
      std::stable_sort(clique.begin() + begin[j], clique.begin() + begin[j + 1], [&](int32_t a, int32_t b) {
        return clique_table_size_of(t, a) > clique_table_size_of(t, b);
      });
    if (ticks) tick_add(ticks, static_cast<uint64_t>(2 * begin[n] + n));
  }
};

int32_t count_binaries(const char *types, int32_t n) {
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) c += types[j] == 'B';
  return c;
}

// The set and the marked ranges go together: a mark without its set would send a row to a link
// that does not exist.
void release_link_slots(Environment *env, MipSolveRecord *rec) {
  for (MipSlotId id : {MIP_SLOT_GUBLINKS, MIP_SLOT_ROW_DOUBLES}) mipdata_slot_release(env, &rec->slots->slot[id], id);
}

}  // namespace

int gub_link_set_create(int32_t ncols, int32_t nrows, int32_t nlinks, int64_t pool_size, GubLinkSet **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (ncols < 0 || nrows < 0 || nlinks < 0 || pool_size < 0) return ZRVERR_BAD_ARGUMENT;
  const Layout l = layout_of(nrows, nlinks, pool_size);
  auto *s = static_cast<GubLinkSet *>(mem_calloc(1, static_cast<uint64_t>(l.total)));
  if (!s) return ZRVERR_NO_MEMORY;
  s->ncols = ncols;
  s->nrows = nrows;
  s->nlinks = nlinks;
  s->pool_size = pool_size;
  s->bytes = l.total;
  point_arrays(s);
  // Zero is a valid link number, so the zeroed array would declare each row to be link 0.
  for (int32_t r = 0; r < nrows; ++r) s->row_link[r] = -1;
  *out = s;
  return 0;
}

int gub_link_set_clone(const GubLinkSet *set, GubLinkSet **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!set) return ZRVERR_NULL_POINTER;
  auto *s = static_cast<GubLinkSet *>(mem_alloc(static_cast<uint64_t>(set->bytes)));
  if (!s) return ZRVERR_NO_MEMORY;
  std::memcpy(s, set, static_cast<size_t>(set->bytes));
  // The copied header still points into the source block; without this the clone would read arrays
  // that vanish with the source.
  point_arrays(s);
  *out = s;
  return 0;
}

void gub_link_set_free(GubLinkSet **set) {
  if (set) mem_free(set);
}

const GubLinkSet *gub_link_set_of(const MipSolveRecord *rec) {
  return mipdata_slot_view<const GubLinkSet>(rec, MIP_SLOT_GUBLINKS);
}

bool gub_link_any(const MipSolveRecord *rec) {
  const GubLinkSet *s = gub_link_set_of(rec);
  return s && s->nlinks > 0;
}

// Builds the row's Link, runs the rule on a box that cannot write the bounds, and copies the
// outcome to out. When infeasible is set, the fixes recorded so far may contradict each other.
int gub_link_propagate_row(const GubLinkSet *set, const int64_t *row_begin, const int64_t *row_end,
                           const int32_t *cols, const double *vals, const double *rhs, const char *types,
                           const ColumnLattice *lattice, const double *lb, const double *ub, int32_t row, int le,
                           int ge, int32_t *fix, int64_t fix_capacity, GubLinkRowResult *out, TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = GubLinkRowResult{0, -1, 0.0, 0.0, 0};
  Link L{};
  if (!row_begin || !row_end || !cols || !vals || !rhs || !lb || !ub ||
      !link_of(set, row_begin, row_end, cols, vals, rhs, row, &L))
    return ZRVERR_BAD_ARGUMENT;
  L.types = types;
  L.lattice = lattice;
  const int32_t y = L.cols[L.k];
  // The two null pointers select record mode. A null fix buffer gets capacity 0, so y's bounds are
  // still derived while fixes are dropped.
  Box B{lb, ub, nullptr, nullptr, set->ncols, fix, fix ? fix_capacity : 0, 0, y, lb[y], ub[y], false};
  out->infeasible = both_directions(B, L, le, ge, ticks);
  out->fix_count = B.fix_count;
  out->y_col = y;
  out->y_lb = B.ylb;
  out->y_ub = B.yub;
  return 0;
}

// One sweep in link order, not repeated until nothing changes; a later link profits from an
// earlier one's changes but not the reverse. Changes made before an infeasible link is met stay in
// place.
int gub_link_root_pass(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !lp->data || !rec) return ZRVERR_NULL_POINTER;
  const GubLinkSet *set = gub_link_set_of(rec);
  if (!set || set->nlinks == 0) return 0;
  if (!rec->glob_lb || !rec->glob_ub) return 0;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  const LpData *d = lp->data;
  // A set is tied to the row copy it was built from; differing dimensions mean it no longer fits,
  // and nothing is done.
  if (!rc.row_begin || rc.nrows != set->nrows || d->nrows != set->nrows || d->ncols != set->ncols) return 0;
  const ColumnLattice *lattice = mipdata_slot_view<const ColumnLattice>(rec, MIP_SLOT_LATTICE);
  TickCounter *ticks = env_counter(env);
  for (int32_t i = 0; i < set->nlinks; ++i) {
    Link L{};
    if (!link_of(set, rc.row_begin, rc.row_end, rc.row_cols, rc.row_values, d->rhs, set->link_row[i], &L)) continue;
    L.types = d->ctype;
    L.lattice = lattice;
    const int32_t y = L.cols[L.k];
    // The same arrays are passed for reading and writing, so each fix is visible to the tests that
    // follow it.
    Box B{rec->glob_lb, rec->glob_ub, rec->glob_lb, rec->glob_ub, set->ncols, nullptr, 0, 0, y,
          rec->glob_lb[y], rec->glob_ub[y], false};
    if (both_directions(B, L, 1, 1, ticks))
      return incumbent_exists(rec->incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
  }
  return 0;
}

int gub_link_detect(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !lp->data || !rec || !rec->slots) return ZRVERR_NULL_POINTER;
  // Done before any early return, so a problem without links does not keep the slots of an earlier
  // detection.
  release_link_slots(env, rec);
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  const char *types = d->ctype;
  if (!types || n <= 0) return 0;
  const char *work_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT);
  if (!work_types) work_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES);
  if (!work_types) work_types = types;
  const int32_t nbin = count_binaries(types, n);
  CliqueTable *table = rec->cliques;
  // A link needs a non-binary column for y, hence the test for a problem made only of binaries.
  if (nbin < kMinBinaries || nbin == n || !table || clique_table_count(table) == 0) return 0;
  if (clique_table_column_count(table) != n) return 0;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  // Without a row copy the loop below does not run and an empty set is installed.
  if (rc.row_begin && rc.nrows != m) return 0;
  TickCounter *ticks = env_counter(env);

  std::vector<Candidate> found;
  CliqueLists lists;
  bool lists_built = false;
  std::vector<int32_t> count, touched, position;
  std::vector<int64_t> stamp;
  int64_t stamp_now = 0;
  for (int32_t r = 0; rc.row_begin && r < m; ++r) {
    const int64_t b = rc.row_begin[r], len = rc.row_end[r] - b;
    const char sense = d->sense[r];
    if (len < kMinBinaries + 1 || (sense != 'L' && sense != 'G' && sense != 'E')) continue;
    const int32_t *cols = rc.row_cols + b;
    const double *vals = rc.row_values + b;
    const int32_t k = static_cast<int32_t>(len - 1);
    // With the binaries first in the row, testing entry k - 1 covers those before it. y must be
    // non-binary under both type arrays.
    if (work_types[cols[k]] == 'B' || types[cols[k]] == 'B' || types[cols[k - 1]] != 'B') continue;
    // A semi-continuous or semi-integer y does not take the bounds of an interval.
    if (types[cols[k]] == 'S' || types[cols[k]] == 'N') continue;
    // The entries are ordered by magnitude, so the two ends give the spread: 10 down to 5
    // qualifies, 3 down to 2 does not.
    if (!(std::fabs(vals[0]) - std::fabs(vals[k - 1]) > 1.0)) continue;

    // Put off until a row has the right shape, so problems without one never pay for it. The table
    // is read again after the repair, and the lists and counters are sized from the result.
    if (!lists_built) {
      if (int st = clique_fix_contradictions(env, rec, table)) return st;
      table = rec->cliques;
      if (!table || clique_table_count(table) == 0) return 0;
      lists.build(table, n, ticks);
      lists_built = true;
      count.assign(static_cast<size_t>(clique_table_count(table)), 0);
      stamp.assign(count.size(), -1);
      position.assign(static_cast<size_t>(n), -1);
    }

    // The clique holding all k binaries: counts over the binaries' lists,
    // each column counted once per clique.
    int32_t taken = -1;
    bool ok = true;
    for (int32_t e = 0; e < k && ok && taken < 0; ++e) {
      const int32_t j = cols[e];
      bool any = false;
      ++stamp_now;
      for (int64_t p = lists.begin[j]; p < lists.begin[j + 1]; ++p) {
        const int32_t q = lists.clique[p];
        const int32_t s = clique_table_size_of(table, q);
        if (s < k) break;
        // A clique listed under both literals of column j must count it once, or it could reach k
        // without holding all the binaries.
        if (stamp[q] == stamp_now) continue;
        stamp[q] = stamp_now;
        const int32_t v = count[q];
        // The clique has missed e - v of the earlier columns; it is dropped once that exceeds its
        // spare size s - k. With k = 5 a clique of 5 is dropped at its first miss.
        if (!(s + v - e >= k)) continue;
        if (v == 0) touched.push_back(q);
        count[q] = v + 1;
        any = true;
        if (count[q] == k) {
          taken = q;
          break;
        }
      }
      // If no eligible clique holds this binary, none can hold all k, and the row is given up.
      ok = any;
      if (ticks) tick_add(ticks, static_cast<uint64_t>(lists.begin[j + 1] - lists.begin[j]));
    }
    // Clearing only the touched counters keeps the cost tied to this row's work, not to the size
    // of the clique table.
    for (int32_t q : touched) count[q] = 0;
    touched.clear();
    if (taken < 0) continue;

    // Polarities through a position map of the row's binaries.
    Candidate c{r, taken, 0, k, {}};
    std::vector<uint8_t> pol(static_cast<size_t>(k), 0);
    std::vector<uint8_t> seen(static_cast<size_t>(k), 0);
    for (int32_t e = 0; e < k; ++e) position[cols[e]] = e;
    const int32_t s = clique_table_size_of(table, taken);
    const int32_t *lits = clique_table_literals_of(table, taken);
    int32_t matched = 0, plain = 0, compl_ = 0;
    for (int32_t e = 0; e < s && matched < k; ++e) {
      const int32_t j = clique_literal_column(lits[e]);
      const int32_t at = j >= 0 && j < n ? position[j] : -1;
      // Skips clique members outside the row and a second literal of a column already matched.
      if (at < 0 || seen[at]) continue;
      seen[at] = 1;
      pol[at] = clique_literal_plain(lits[e]) ? 0 : 1;
      ++matched;
      (pol[at] ? compl_ : plain)++;
    }
    // Restored before the test below, so a row that is skipped leaves no positions behind for the
    // next one.
    for (int32_t e = 0; e < k; ++e) position[cols[e]] = -1;
    if (ticks) tick_add(ticks, static_cast<uint64_t>(s + 2 * k));
    if (matched < k) continue;
    if (sense != 'G') c.flags |= GUB_LINK_LE;
    if (sense != 'L') c.flags |= GUB_LINK_GE;
    // In a larger equality clique the literal at 1 may belong to a column outside the row, so the
    // sizes must agree.
    if (clique_table_kind_of(table, taken) == CLIQUE_KIND_EQUALITY && s == k) c.flags |= GUB_LINK_EXACT;
    if (compl_ == 0) c.flags |= GUB_LINK_ALL_PLAIN;
    else if (plain == 0) c.flags |= GUB_LINK_ALL_COMPL;
    else c.pol = std::move(pol);
    found.push_back(std::move(c));
  }

  GubLinkSet *set = nullptr;
  if (found.empty() || m == 0) {
    if (int st = gub_link_set_create(n, 0, 0, 0, &set)) return st;
    mipdata_set_shared_aux_record(env, rec, set);
    return 0;
  }
  // Uniform links share bytes, so only the longest of each kind counts. Plain links of 6 and 9
  // binaries, a complemented one of 7 and mixed ones of 5 and 8 need 9 + 7 + 13 = 29 bytes, with
  // the mixed offsets at 16 and 21.
  int64_t P = 0, Q = 0, mixed = 0;
  for (const Candidate &c : found) {
    if (c.flags & GUB_LINK_ALL_PLAIN) P = std::max<int64_t>(P, c.k);
    else if (c.flags & GUB_LINK_ALL_COMPL) Q = std::max<int64_t>(Q, c.k);
    else mixed += c.k;
  }
  if (int st = gub_link_set_create(n, m, static_cast<int32_t>(found.size()), P + Q + mixed, &set)) return st;
  std::memset(set->pol_pool, 0, static_cast<size_t>(P));
  std::memset(set->pol_pool + P, 1, static_cast<size_t>(Q));
  // The plain row ranges (absent when memory emphasis skips them: then only
  // the root pass sees the links).
  const double *ranges = mipdata_slot_view<const double>(rec, MIP_SLOT_NOGOOD_DATA);
  if (ranges && rec->slots->slot[MIP_SLOT_NOGOOD_DATA].bytes < int64_t{8} * m) ranges = nullptr;
  double *marked = nullptr;
  if (ranges) {
    // The marks go into a private copy, so the plain ranges keep their values.
    marked = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m)));
    if (!marked) {
      gub_link_set_free(&set);
      return ZRVERR_NO_MEMORY;
    }
    std::memcpy(marked, ranges, sizeof(double) * static_cast<size_t>(m));
  }
  int32_t *special = mipdata_slot_view<int32_t>(rec, MIP_SLOT_INT_ARRAY);
  int32_t *new_special = nullptr;
  int64_t next = P + Q;
  for (int32_t i = 0; i < set->nlinks; ++i) {
    const Candidate &c = found[static_cast<size_t>(i)];
    const int32_t r = c.row, k = c.k;
    const int32_t *cols = rc.row_cols + rc.row_begin[r];
    const double *vals = rc.row_values + rc.row_begin[r];
    set->row_link[r] = i;
    set->link_row[i] = r;
    if (marked) marked[r] = kLinkRange;
    double K = 0.0;
    if (c.flags & GUB_LINK_ALL_PLAIN) {
      set->link_pol_offset[i] = 0;
    } else if (c.flags & GUB_LINK_ALL_COMPL) {
      set->link_pol_offset[i] = P;
      // Replacing x by 1 - l turns a * x into a - a * l: a coefficient of 4 adds 4 to K and leaves
      // -4 on the literal.
      for (int32_t e = 0; e < k; ++e) K += vals[e];
    } else {
      set->link_pol_offset[i] = next;
      for (int32_t e = 0; e < k; ++e) {
        set->pol_pool[next + e] = c.pol[static_cast<size_t>(e)];
        if (c.pol[static_cast<size_t>(e)]) K += vals[e];
      }
      next += k;
    }
    set->link_const[i] = K;
    const uint8_t *pol = set->pol_pool + set->link_pol_offset[i];
    bool negative = false, positive = false;
    for (int32_t e = 0; e < k && !(negative && positive); ++e) {
      // The effective coefficient is negative when a positive entry is complemented or a negative
      // one is plain.
      if ((vals[e] > 0) == (pol[e] != 0)) negative = true;
      else positive = true;
    }
    // With both signs present neither flag is set, which sends bound_step to its general scan.
    uint8_t flags = c.flags;
    if (!negative) flags |= GUB_LINK_COEF_POS;
    if (!positive) flags |= GUB_LINK_COEF_NEG;
    set->link_flags[i] = flags;

    // A general integer linked through many distinct magnitudes: a special
    // row for branching.
    if ((flags & GUB_LINK_LE) && (flags & GUB_LINK_GE) && work_types[cols[k]] == 'I') {
      int32_t distinct = 0;
      // Magnitudes are counted separately for each sign and must drop by more than 0.5 to count as
      // new. For 10, 9.8, 7, 7, 5 the count is 3, above the threshold 0.3 * 5 = 1.5.
      for (int side = 0; side < 2; ++side) {
        double last = 1e75;
        for (int32_t e = 0; e < k; ++e) {
          const bool neg_side = (vals[e] > 0) == (pol[e] != 0);
          if (neg_side != (side == 1)) continue;
          const double a = std::fabs(vals[e]);
          if (a < last - 0.5) {
            ++distinct;
            last = a;
          }
        }
      }
      if (distinct >= 0.3 * k) {
        if (!special) {
          // Allocated at most once and before any entry is written, so a failure here leaves
          // nothing installed.
          new_special = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
          if (!new_special) {
            gub_link_set_free(&set);
            mem_free(&marked);
            return ZRVERR_NO_MEMORY;
          }
          for (int32_t j = 0; j < n; ++j) new_special[j] = -1;
          special = new_special;
        }
        // Links run in row order, so a column shared by several of them keeps the first row.
        for (int32_t e = 0; e < k; ++e)
          if (special[cols[e]] == -1) special[cols[e]] = r;
      }
    }
    if (ticks) tick_add(ticks, static_cast<uint64_t>(3 * k));
  }
  // Installation waits until no later step here can return an error, so the set and its marks
  // appear together.
  if (new_special) mipdata_set_shared_int_array(env, rec, new_special, n);
  mipdata_set_shared_aux_record(env, rec, set);
  if (marked) mipdata_set_shared_dbl_array(env, rec, marked, m);
  return 0;
}
