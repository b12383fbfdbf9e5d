// The two kernels of a panel whose rows are independent of each other, the
// rectangular update and the triangular solve of the rectangle rows, cut into
// chunks of rows when they are large, so that idle threads of a dynamic
// factorization can take chunks while the thread that owns the panel works on
// the rest. The large panels at the top of the factor form a chain (each
// needs the one before it), and there the other threads have nothing else to
// do.
//
// The cut depends on the dimensions alone (never on the thread count or on
// who runs a chunk): every chunk runs the same kernel on the same rows
// whichever thread takes it, so the factor is the same on any number of
// threads. Chunk boundaries are multiples of the kernels' 28-row block.
//
// The help board: one slot per thread. The owner writes the job, then opens
// it with one release store of the claim word (job id, chunk count, next
// chunk); any thread claims chunk k by one fetch-add that returns k below the
// count. A claim that comes too late returns k at or above the count and
// reads nothing else, so a job's arguments are read only by claimants of its
// own chunks, and the owner rewrites them only after all its chunks finished.
// Each chunk's ticks are kept apart and added to the owner's counter, so the
// charge does not depend on who ran the chunk.
#include <atomic>
#include <cstring>

#include "barrier/cholesky/cholesky_internal.h"

namespace {

// Smallest work (multiply-adds) of a chunk: some 0.3 ms, well above the cost
// of waking a sleeping thread. Timed on 8 threads against 0.5, 2 and 4
// million at load 16: on dano3mip's relaxation the factorizations took
// 0.59-0.78 s with 1 million and 0.62-0.71 s with 2 million in one series,
// 1.30-1.37 s against 1.02 s in another (the spread of the repeats, not the
// size, decides), and air04's 0.19-0.22 s with any of the four; the smaller
// size keeps more chunks for a quieter machine.
constexpr double CHOL_CHUNK_WORK = 1.0e6;

constexpr uint64_t CLAIM_NEXT_MASK = (uint64_t{1} << 24) - 1;

inline uint64_t claim_word(uint64_t id, int32_t chunks) {
  return (id << 32) | (static_cast<uint64_t>(chunks) << 24);
}

std::atomic_ref<uint64_t> claim_of(CholHelpSlot *s) { return std::atomic_ref<uint64_t>(s->claim); }
std::atomic_ref<int32_t> finished_of(CholHelpSlot *s) { return std::atomic_ref<int32_t>(s->finished); }

// Chunk boundaries of R rows with `per_row` multiply-adds each: count + 1
// entries in bounds; returns the count (1 when the work is too small to cut).
int32_t cut_rows(int32_t R, double per_row, int32_t *bounds) {
  int32_t count = 1;
  const double work = per_row * R;
  if (work >= 2 * CHOL_CHUNK_WORK) {
    double c = work / CHOL_CHUNK_WORK;
    const int32_t by_rows = R / CHOL_BLOCK;
    if (c > by_rows) c = by_rows;
    if (c > CHOL_MAX_CHUNKS) c = CHOL_MAX_CHUNKS;
    count = c < 1 ? 1 : static_cast<int32_t>(c);
  }
  bounds[0] = 0;
  const int32_t blocks = (R + CHOL_BLOCK - 1) / CHOL_BLOCK;
  for (int32_t k = 1; k < count; k++) {
    const int32_t b = static_cast<int32_t>(static_cast<int64_t>(blocks) * k / count) * CHOL_BLOCK;
    bounds[k] = b < R ? b : R;
  }
  bounds[count] = R;
  return count;
}

// Runs chunk k of the job; the owner runs on the scratch the job names, a
// helper on its own (it holds no panel while it helps).
void run_chunk(CholHelpSlot *s, int32_t k, CholEngine *runner, bool owner) {
  TickCounter tc{0, s->shift};
  const int32_t a = s->bounds[k], rows = s->bounds[k + 1] - a;
  if (s->kind == CHOL_JOB_GEMM) {
    double *stage = owner ? s->stage : runner->dscratch;
    chol_kernel_gemm(s->choice, rows, s->q, s->ws, s->below + static_cast<int64_t>(a) * s->ws, s->copy, s->T, s->d,
                     s->wt, s->cr + a, s->c, stage, runner->kscratch, s->flags, &tc);
  } else {
    double *work = owner ? s->stage : runner->dscratch + CHOL_MAX_PANEL;
    chol_kernel_trsm(rows, s->ws, s->X + static_cast<int64_t>(a) * s->ws, s->S, s->inv, work, s->flags, &tc);
  }
  s->chunk_ticks[k] = tc.count;
}

// Claims the next chunk of the job in slot s: its index, or -1 when none is left.
int32_t claim_chunk(CholHelpSlot *s) {
  const uint64_t seen = claim_of(s).load(std::memory_order_acquire);
  if ((seen & CLAIM_NEXT_MASK) >= ((seen >> 24) & 0xff)) return -1;
  const uint64_t v = claim_of(s).fetch_add(1, std::memory_order_acq_rel);
  const uint64_t k = v & CLAIM_NEXT_MASK;
  return k < ((v >> 24) & 0xff) ? static_cast<int32_t>(k) : -1;
}

void finish_chunk(CholHelpSlot *s) {
  thr_wake_add(finished_of(s), 1);
}

// The slot a job is written into: the owner's board slot, or a local one.
CholHelpSlot *job_slot(CholEngine *e, CholHelpSlot *local) {
  return (e && e->help) ? &e->help[e->index] : local;
}

// Runs the job posted in the owner's slot (or alone, without a board): the
// owner claims chunks like any helper, then waits for those taken by others.
void run_job(CholEngine *owner, CholHelpSlot *s, TickCounter *ticks) {
  const int32_t count = s->chunks;
  if (s != job_slot(owner, nullptr) || count == 1) {
    for (int32_t k = 0; k < count; k++) run_chunk(s, k, owner, true);
  } else {
    finished_of(s).store(0, std::memory_order_relaxed);
    claim_of(s).store(claim_word(++s->job_id, count), std::memory_order_release);
    chol_progress_raise(owner->progress);  // wakes sleeping workers to help
    for (int32_t k; (k = claim_chunk(s)) >= 0;) {
      run_chunk(s, k, owner, true);
      finish_chunk(s);
    }
    for (int spins = 0;; spins++) {
      const int32_t f = finished_of(s).load(std::memory_order_acquire);
      if (f >= count) break;
      if (spins < CHOL_SPINS_BEFORE_SLEEP)
        chol_cpu_pause();
      else
        finished_of(s).wait(f, std::memory_order_acquire);
    }
    claim_of(s).store(claim_word(s->job_id, 0), std::memory_order_release);
  }
  uint64_t sum = 0;
  for (int32_t k = 0; k < count; k++) sum += s->chunk_ticks[k];
  chol_tick_add_units(ticks, sum);
}

// The slot a job of count row chunks is posted in (the local one when the
// board has none free), with its kind, chunk bounds and tick shift set.
CholHelpSlot *job_start(CholEngine *e, CholHelpSlot *local, int kind, int32_t count, const int32_t *bounds,
                        const TickCounter *ticks) {
  CholHelpSlot *s = job_slot(e, local);
  if (s == local) std::memset(static_cast<void *>(local), 0, sizeof(*local));
  s->kind = kind;
  s->chunks = count;
  std::memcpy(s->bounds, bounds, sizeof(int32_t) * (count + 1));
  s->shift = ticks->shift;
  return s;
}

}  // namespace

void chol_rows_gemm(CholEngine *e, int choice, int32_t R, int32_t q, int32_t ws, const double *below,
                    const double *copy, double *T, int32_t d, int32_t wt, const int32_t *cr, const int32_t *c,
                    double *stage, double *kscratch, int flags, TickCounter *ticks) {
  CholHelpSlot local;
  int32_t bounds[CHOL_MAX_CHUNKS + 1];
  const int32_t count = R > 0 && q > 0 ? cut_rows(R, static_cast<double>(q) * ws, bounds) : 1;
  if (count == 1 || !e) {
    chol_kernel_gemm(choice, R, q, ws, below, copy, T, d, wt, cr, c, stage, kscratch, flags, ticks);
    return;
  }
  CholHelpSlot *s = job_start(e, &local, CHOL_JOB_GEMM, count, bounds, ticks);
  s->choice = choice;
  s->q = q;
  s->ws = ws;
  s->below = below;
  s->copy = copy;
  s->T = T;
  s->d = d;
  s->wt = wt;
  s->cr = cr;
  s->c = c;
  s->stage = stage;
  s->flags = flags;
  run_job(e, s, ticks);
}

void chol_rows_trsm(CholEngine *e, int32_t R, int32_t w, double *X, const double *S, const double *inv,
                    double *work, int flags, TickCounter *ticks) {
  CholHelpSlot local;
  int32_t bounds[CHOL_MAX_CHUNKS + 1];
  const int32_t count = R > 0 && w > 2 ? cut_rows(R, 0.5 * w * w, bounds) : 1;
  if (count == 1 || !e) {
    chol_kernel_trsm(R, w, X, S, inv, work, flags, ticks);
    return;
  }
  CholHelpSlot *s = job_start(e, &local, CHOL_JOB_TRSM, count, bounds, ticks);
  s->ws = w;
  s->X = X;
  s->S = S;
  s->inv = inv;
  s->stage = work;
  s->flags = flags;
  run_job(e, s, ticks);
}

bool chol_help_others(CholEngine *e) {
  if (!e->help) return false;
  bool helped = false;
  const int32_t T = e->help_slots;
  for (int32_t i = 0; i < T; i++) {
    if (i == e->index) continue;
    CholHelpSlot *s = &e->help[i];
    for (int32_t k; (k = claim_chunk(s)) >= 0;) {
      run_chunk(s, k, e, false);
      finish_chunk(s);
      helped = true;
    }
  }
  return helped;
}
