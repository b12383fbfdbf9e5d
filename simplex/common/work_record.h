// What the dual and the primal work records (DualSimplexWork,
// PrimalSimplexWork) share when a run sets one up: a record made for a
// smaller model is dropped, a missing one is allocated as one zeroed block
// with its pricing bias weights (and any extra part) behind it, the bias
// weights are reset for the run, and a fresh record notes the sizes its
// arrays were made for.
#pragma once
#include <cstdint>

#include "model/glue.h"
#include "runtime/core.h"
#include "simplex/common/records.h"
#include "simplex/pricing/bias_weights.h"

// A work record (DualSimplexWork, PrimalSimplexWork) made for a smaller model
// than the problem's: its arrays are not reused.
template <class Work> bool splx_work_outgrown(const Work *w, const LpData *d) {
  return w->alloc_cols < lp_column_capacity(d) || w->alloc_rows < d->nrows || w->alloc_matrix_cols < d->ncols_total;
}
// One zeroed block for a work record: head bytes, then bias_bytes and
// extra_bytes (may be 0), each part on a 16-byte boundary; *bias and *extra
// point at the parts. Null for negative sizes or without memory.
unsigned char *splx_work_block(uint64_t head, int64_t bias_bytes, int64_t extra_bytes, unsigned char **bias,
                               unsigned char **extra);

// Makes the record in *slot ready for a run on lp: an outgrown record is
// released through free_work, a missing one is attached to the problem
// through attach (so the problem's edits and destruction reach it) and
// allocated (its bias part for
// bias_count weights, extra_bytes more with *extra pointing at them when extra
// is given), and the bias weights are set up for bias_count entries with the
// pivot-strategy switch bias_off. Returns the record with *fresh set when it
// was allocated now; null without memory (no record is left then).
template <class Work>
Work *splx_work_prepare(Problem *lp, Work **slot, void (*free_work)(Problem *), int (*attach)(Problem *),
                        int32_t bias_count,
                        int64_t extra_bytes, unsigned char **extra, int bias_off, TickCounter *ticks, bool *fresh) {
  const LpData *d = lp->data;
  Work *w = *slot;
  if (w && splx_work_outgrown(w, d)) {
    free_work(lp);
    w = nullptr;
  }
  *fresh = !w;
  unsigned char *bias_space = nullptr;
  if (!w) {
    unsigned char *block = splx_work_block(sizeof(Work), bias_block_size(bias_count), extra_bytes, &bias_space, extra);
    if (!block) return nullptr;
    if (attach(lp) != 0) {
      mem_free(&block);
      return nullptr;
    }
    w = reinterpret_cast<Work *>(block);
    *slot = w;
  }
  bias_init(&w->bias, bias_space, bias_count, d->nrows, d->ncols, bias_off, ticks);
  return w;
}

// The sizes a fresh record's arrays were made for, which splx_work_outgrown
// compares with the model's.
template <class Work> void splx_work_note_sizes(Work *w, const LpData *d) {
  w->alloc_cols = lp_column_capacity(d);
  w->alloc_rows = d->nrows;
  w->alloc_matrix_cols = d->ncols_total;
}
