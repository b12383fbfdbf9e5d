// Row classes of a MIP (see row_classes.h).
#include "mip/prop/row_classes.h"

#include <cmath>

#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

constexpr double kTol = 1e-13;

bool near(double a, double b) { return std::fabs(a - b) <= kTol; }

}  // namespace

// The counts must come from one row. The tests on pos and neg are reached only with other = 0, so
// these two may be incomplete whenever other is positive.
int32_t mipdata_row_class_of(char sense, double rhs, int64_t bin, int64_t pos, int64_t neg, int64_t other) {
  // Ranged rows fit none of the sense-specific shapes.
  if (sense != 'G' && sense != 'E' && sense != 'L') return 15;
  auto by_sense = [sense](int32_t g, int32_t e, int32_t l) { return sense == 'G' ? g : sense == 'E' ? e : l; };
  if (other > 0) {
    // The coefficients themselves do not matter here: 3x + 7y <= 5 with x binary and y continuous
    // gives bin = 1, other = 1 and class 13.
    if (other == 1 && bin == 1) return sense == 'E' ? 14 : 13;
    return 15;
  }
  if (bin == pos && near(rhs, 1.0)) return by_sense(0, 1, 2);
  // bin also counts entries that are neither +1 nor -1, so a difference reveals such a
  // coefficient: 2x + y <= 2 has bin = 2, pos = 1, neg = 0 and gets 11.
  if (bin != pos + neg) return sense == 'E' ? 12 : 11;
  // Example: x + y - z <= 0 has neg = 1, so 1 - neg = 0 matches and the class is 5.
  if (near(rhs, 1.0 - static_cast<double>(neg))) return by_sense(3, 4, 5);
  // Example: x + y + z <= 2 has pos = 3 and -2 = 1 - 3, giving 6. The numbers run downwards here,
  // 'G' being 8.
  if (near(-rhs, 1.0 - static_cast<double>(pos))) return by_sense(8, 7, 6);
  return sense == 'E' ? 10 : 9;
}

void mipdata_clear_shared_rowclass(Environment *env, MipSolveRecord *rec) {
  if (!rec || !rec->slots) return;
  mipdata_slot_release(env, &rec->slots->slot[MIP_SLOT_ROWCLASS_A], MIP_SLOT_ROWCLASS_A);
  mipdata_slot_release(env, &rec->slots->slot[MIP_SLOT_ROWCLASS_B], MIP_SLOT_ROWCLASS_B);
}

int mipdata_row_class_build(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !rec || !rec->slots) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t rows = d->nrows, cols = d->ncols;
  const int32_t n = rec->base_rows >= 0 && rec->base_rows <= rows ? rec->base_rows : rows;
  // Released before the allocations, so running out of memory leaves no stale classes behind.
  mipdata_slot_release(env, &rec->slots->slot[MIP_SLOT_ROWCLASS_A], MIP_SLOT_ROWCLASS_A);

  // The counters cover all rows, not just the first n, because column entries may point to any of
  // them. At least one cell is requested even for an empty problem.
  const uint64_t cells = static_cast<uint64_t>(rows > 0 ? rows : 1);
  auto *classes = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n > 0 ? n : 1)));
  auto *histogram = static_cast<int32_t *>(mem_calloc(ROW_CLASS_COUNT, sizeof(int32_t)));
  auto *bin = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  auto *pos = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  auto *neg = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  auto *other = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  auto release = [&] {
    mem_free(&bin), mem_free(&pos), mem_free(&neg), mem_free(&other);
  };
  if (!classes || !histogram || !bin || !pos || !neg || !other) {
    release();
    mem_free(&classes), mem_free(&histogram);
    return ZRVERR_NO_MEMORY;
  }

  uint64_t work = 0;
  for (int32_t j = 0; j < cols; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    // Without a type array every column counts as non-binary, so its entries go to other.
    const bool binary = d->ctype && d->ctype[j] == 'B';
    for (int64_t k = b; k < e; ++k) {
      const int32_t i = d->matind[k];
      if (i < 0 || i >= rows) continue;
      if (!binary) {
        ++other[i];
        continue;
      }
      const double a = d->matval[k];
      if (std::fabs(a) <= kTol) continue;
      ++bin[i];
      // Once other is positive the class no longer depends on pos and neg, so counting them stops.
      if (other[i] == 0) {
        if (near(a, 1.0)) ++pos[i];
        else if (near(a, -1.0)) ++neg[i];
      }
    }
    work += static_cast<uint64_t>(e - b) * (binary ? 3 : 2) + 1;
  }

  int32_t equalities = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = mipdata_row_class_of(d->sense[i], d->rhs[i], bin[i], pos[i], neg[i], other[i]);
    classes[i] = c;
    // Every class returned lies in 0 to 15, within the ROW_CLASS_COUNT cells.
    ++histogram[c];
    equalities += d->sense[i] == 'E';
  }
  release();
  int st = mipdata_set_shared_rowclass_a(env, rec, classes, n);
  const int st2 = mipdata_set_shared_rowclass_b(env, rec, histogram);
  rec->neq = equalities;
  tick_add(lp_ticks(env), work + 3 * static_cast<uint64_t>(rows + cols));
  return st ? st : st2;
}
