// The model a file reader hands to the read dispatch.
#include "fileio/readmodel.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "fileio/filemsg.h"
#include "qp/qcstore.h"

// Manages the storage a file reader fills: one record of plain arrays that is reset, loaded from
// the reader's growable vectors and finally freed. Loading moves buffers instead of copying
// entries, so the vectors give up their contents and the record becomes the owner. Separate
// helpers release rim vectors and fill in missing set weights while the sets are still in the
// reader's vectors.
void readmodel_init(ReadModel *m) {
  memset(m, 0, sizeof *m);
  m->objsen = 1;
}

// The network in net is not released here; the closing reset only clears its pointer, so the
// caller must free it first.
void readmodel_free(ReadModel *m) {
  mem_free(&m->obj);
  mem_free(&m->rhs);
  mem_free(&m->sense);
  mem_free(&m->matbeg);
  mem_free(&m->matcnt);
  mem_free(&m->matind);
  mem_free(&m->matval);
  mem_free(&m->lb);
  mem_free(&m->ub);
  mem_free(&m->range);
  mem_free(&m->colname);
  mem_free(&m->colpool);
  mem_free(&m->rowname);
  mem_free(&m->rowpool);
  mem_free(&m->probname);
  mem_free(&m->objname);
  mem_free(&m->ctype);
  mem_free(&m->sostype);
  mem_free(&m->sosbeg);
  mem_free(&m->sosind);
  mem_free(&m->soswt);
  mem_free(&m->sosname);
  mem_free(&m->sospool);
  mem_free(&m->cstat);
  mem_free(&m->rstat);
  mem_free(&m->qbeg);
  mem_free(&m->qcnt);
  mem_free(&m->qind);
  mem_free(&m->qval);
  rowset_free(&m->usercuts);
  rowset_free(&m->lazycons);
  rowset_free(&m->indicators);
  qc_data_free(&m->qc, nullptr);
  readmodel_init(m);
}

int readmodel_take_arrays(ReadModel *m, int32_t ncols, int32_t nrows, ReadArrays *a, const ReadHints *h) {
  ReadHints none;
  if (!h) h = &none;
  int64_t nz = a->beg->data ? (*a->beg)[ncols] : 0;
  if (h->cols < 0 || h->rows < 0 || h->nz < 0 || h->colname_bytes < 0 || h->rowname_bytes < 0) return 1012;
  // Subtracting from the limit keeps the test itself from overflowing: with 10 columns and extra
  // 1, a reserve of up to 2147483636 columns passes.
  if (h->cols > INT32_MAX - int64_t(ncols) - a->extra || h->rows > INT32_MAX - int64_t(nrows) ||
      h->nz > INT64_MAX - nz - a->tail - a->extra)
    return 1012;
  int64_t cols = ncols + h->cols + a->extra, rows = nrows + h->rows, nzs = nz + a->tail + h->nz + a->extra;
  m->colspace = int32_t(cols);
  m->rowspace = int32_t(rows);
  m->nzspace = nzs;
  FileVec<int32_t> cnt;
  int st = cnt.resize(ncols, 0);
  if (st) return st;
  // Counts must be taken before beg is released below; starts 0, 2, 5 give counts 2 and 3.
  for (int32_t j = 0; j < ncols; ++j) cnt[j] = int32_t((*a->beg)[j + 1] - (*a->beg)[j]);
  m->obj = a->obj->release(cols, 0.0);
  m->lb = a->lb->release(cols, 0.0);
  m->ub = a->ub->release(cols, 0.0);
  // Spare starts are filled with nz, which leaves the reserved columns empty.
  m->matbeg = a->beg->release(cols + 1, nz);
  m->matcnt = cnt.release(cols, 0);
  m->matind = a->ind->release(nzs, 0);
  m->matval = a->val->release(nzs, 0.0);
  m->rhs = a->rhs->release(rows, 0.0);
  m->sense = a->sense->release(rows, '\0');
  if (a->range) m->range = a->range->release(rows, 0.0);
  if (a->ctype) m->ctype = a->ctype->release(cols, 'C');
  // Tested only after all the moves, so whatever was obtained already sits in m for
  // readmodel_free.
  if (!m->obj || !m->lb || !m->ub || !m->matbeg || !m->matcnt || !m->matind || !m->matval || !m->rhs ||
      !m->sense || (a->range && !m->range) || (a->ctype && !m->ctype))
    return ZRVERR_NO_MEMORY;
  // Pool sizes are read before release hands the pools over.
  int64_t cbytes = a->colnames->pool.size, rbytes = a->rownames->pool.size;
  st = a->colnames->release(&m->colname, &m->colpool, cols, h->colname_bytes);
  if (!st) st = a->rownames->release(&m->rowname, &m->rowpool, rows, h->rowname_bytes);
  if (st) return st;
  m->colpool_size = cbytes + h->colname_bytes > 0 ? cbytes + h->colname_bytes : 1;
  m->rowpool_size = rbytes + h->rowname_bytes > 0 ? rbytes + h->rowname_bytes : 1;
  return 0;
}

void rimvectors_free(MpsRimVectors *rim) {
  mem_free(&rim->kind);
  mem_free(&rim->source);
  mem_free(&rim->start);
  mem_free(&rim->cnt);
  mem_free(&rim->name);
  mem_free(&rim->namepool);
  memset(rim, 0, sizeof *rim);
}

void readsets_default_weights(Environment *env, ReadSets *s) {
  int printed = 0;
  FileVec<int64_t> &beg = *s->beg;
  FileVec<double> &wt = *s->weights;
  for (int64_t k = 0; k < s->type->size; ++k) {
    bool zero = true;
    for (int64_t q = beg[k]; q < beg[k + 1]; ++q)
      if (std::fabs(wt[q]) > 1e-13) zero = false;
    if (!zero) continue;
    // Weights restart at 1 in each set: starts 4 and 7 give 1, 2, 3. An empty set writes nothing
    // but still counts towards the messages.
    for (int64_t q = beg[k]; q < beg[k + 1]; ++q) wt[q] = double(q - beg[k] + 1);
    if (!env) continue;
    if (printed < 5)
      file_warning(env, "Default weights 1, 2,... generated for set '%.255s'\n", s->names->get(k));
    else if (printed == 5)
      file_warning(env, "Default weight warnings in excess of 5 not printed.\n");
    // Counting past 5 makes the closing note appear once, at the sixth set.
    ++printed;
  }
}
