// Compression of the model arrays around an optimization (see model/lpcomp.h).
#include "model/lpcomp.h"

#include <algorithm>
#include <cstring>

#include "model/glue.h"
#include "runtime/ticks.h"
#include "runtime/wordcomp.h"

namespace {

// Returns how many leading bytes of the store the names occupy: the furthest terminator over the
// non-null names, whatever their order. With "x1" at offset 0 and "x2" at offset 3 the result is 3
// + 2 + 1 = 6. It is capped at size, and is 0 when no name is set.
int64_t names_used(char **names, const char *store, int32_t n, int64_t size) {
  int64_t used = 0;
  for (int32_t k = 0; k < n; ++k)
    if (names[k]) {
      int64_t e = (names[k] - store) + static_cast<int64_t>(strlen(names[k])) + 1;
      if (e > used) used = e;
    }
  return used < size ? used : size;
}

}  // namespace

// Packs one array and frees the original, or leaves the field as it was when there is no free
// slot, no memory or no gain. The holder keeps the address of the field, not its value, so the
// owning LpData must stay in place until decompression writes the new block through it.
void lp_compress_array(CompressionHolder *h, void **field, int64_t size, int64_t capacity, TickCounter *ticks) {
  if (!*field) return;
  // Both totals first take the full size; only a successful packing lowers the second. 800 bytes
  // packed to 300 add 800 and 300.
  h->bytes_before += static_cast<double>(size);
  h->bytes_after += static_cast<double>(size);
  if (h->count >= 30) return;
  auto *out = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(size) + 32));
  if (!out) return;
  // Starts above size, so unless the packer lowers it the test below rejects the result.
  int64_t len = size + 1;
  util_compress_words(size, *field, &len, out, ticks);
  if (len < size) {
    void *shrunk = mem_realloc(out, static_cast<uint64_t>(len > 0 ? len : 1));
    if (shrunk) {
      int k = h->count++;
      h->slots[k] = field;
      h->sizes[k] = size;
      h->capacities[k] = capacity;
      h->buffers[k] = static_cast<unsigned char *>(shrunk);
      h->packed_sizes[k] = len;
      mem_free(field);
      h->bytes_after -= static_cast<double>(size - len);
      return;
    }
  }
  mem_free(&out);
}

// A null placeholder afterwards means nothing was changed, and decompression then returns at once.
void lp_compress_matrix(Environment *env, Problem *lp, CompressionHolder *h) {
  Stopwatch sw;
  timer_start(env, &sw);
  h->count = 0;
  h->bytes_before = h->bytes_after = 0;
  h->placeholder = nullptr;
  int st = 0;
  // Made before any array is touched, so a later failure to restore already has a problem to put
  // in its place.
  h->placeholder = lp_create_named(env, &st, "error");
  if (!h->placeholder) return;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  int64_t used = 0;
  // The end of the furthest column; matind and matval are packed only up to here.
  for (int32_t j = 0; j < d->ncols_total; ++j) used = std::max<int64_t>(used, d->matbeg[j] + d->matcnt[j]);
  if (d->matbeg && d->matend) {
    int64_t prev = 0;
    for (int32_t j = 0; j < d->ncols_total; ++j) {
      // Clears the gaps between columns so that leftover values do not reach the packer. This
      // relies on columns lying in increasing matbeg order: if one ends at 3 and the next begins
      // at 5, entries 3 and 4 become zero.
      for (int64_t k = prev; k < d->matbeg[j]; ++k) d->matind[k] = 0, d->matval[k] = 0.0;
      prev = d->matend[j];
    }
    for (int64_t k = prev; k < d->nzcap; ++k) d->matind[k] = 0, d->matval[k] = 0.0;
  }
  int64_t colused = 0, rowused = 0;
  if (lp_has_colnames(lp)) {
    colused = names_used(d->colname, d->colname_store, d->ncols, d->colname_store_size);
    for (int64_t k = colused; k < colused + 3 && k < d->colname_store_size; ++k) d->colname_store[k] = 0;
    // Names become offsets into the store, because the store comes back at a different address.
    for (int32_t j = 0; j < d->ncols; ++j) d->colname[j] = reinterpret_cast<char *>(d->colname[j] - d->colname_store);
  }
  if (lp_has_rownames(lp)) {
    rowused = names_used(d->rowname, d->rowname_store, d->nrows, d->rowname_store_size);
    for (int64_t k = rowused; k < rowused + 3 && k < d->rowname_store_size; ++k) d->rowname_store[k] = 0;
    for (int32_t i = 0; i < d->nrows; ++i) d->rowname[i] = reinterpret_cast<char *>(d->rowname[i] - d->rowname_store);
  }
  const int64_t nt = d->ncols_total, cc = d->colcap, m = d->nrows, rc = d->rowcap;
  lp_compress_array(h, reinterpret_cast<void **>(&d->lb), 8 * nt, 8 * cc, ticks);
  lp_compress_array(h, reinterpret_cast<void **>(&d->ub), 8 * nt, 8 * cc, ticks);
  lp_compress_array(h, reinterpret_cast<void **>(&d->obj), 8 * nt, 8 * cc, ticks);
  lp_compress_array(h, reinterpret_cast<void **>(&d->rhs), 8 * m, 8 * rc, ticks);
  if (d->rowname_store && rowused)
    lp_compress_array(h, reinterpret_cast<void **>(&d->rowname_store), rowused, d->rowname_store_size, ticks);
  if (d->colname_store && colused)
    lp_compress_array(h, reinterpret_cast<void **>(&d->colname_store), colused, d->colname_store_size, ticks);
  // Packing frees matbeg and matcnt, so everything computed from them has to come earlier.
  lp_compress_array(h, reinterpret_cast<void **>(&d->matbeg), 8 * nt, 8 * cc, ticks);
  lp_compress_array(h, reinterpret_cast<void **>(&d->matcnt), 4 * nt, 4 * cc, ticks);
  lp_compress_array(h, reinterpret_cast<void **>(&d->matind), 4 * used, 4 * d->nzcap, ticks);
  lp_compress_array(h, reinterpret_cast<void **>(&d->matval), 8 * used, 8 * d->nzcap, ticks);
  h->bytes_before += 8.0 * static_cast<double>(d->colcap);
  // Not packed, since matbeg + matcnt gives it back.
  mem_free(&d->matend);
  if (kParamSimdisplay.get(env) != 0 && env) {
    timer_log_elapsed(env, env->chan_results, "Compression time = ", &sw, -1, nullptr);
    msg_printf(env->chan_results, "Compression reduced %.2f MB A matrix to %.2f MB\n", h->bytes_before / 1048576.0,
               h->bytes_after / 1048576.0);
  }
}

// Returns 0 with the arrays restored, or 1027 after a failure.
int lp_decompress_matrix(Environment *env, Problem *lp, CompressionHolder *h) {
  if (!h->placeholder) return 0;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  bool failed = false;
  for (int k = 0; k < h->count; ++k) {
    // After one failure the remaining buffers are only released.
    if (failed) {
      mem_free(&h->buffers[k]);
      continue;
    }
    // Restores the old capacity, but with at least 35 bytes beyond the data: size 800 with
    // capacity 800 gives 835, with capacity 1600 gives 1600.
    int64_t n = h->capacities[k] > h->sizes[k] + 35 ? h->capacities[k] : h->sizes[k] + 35;
    void *block = mem_alloc(static_cast<uint64_t>(n));
    if (!block || util_decompress_words(h->packed_sizes[k], h->buffers[k], h->sizes[k], block, ticks) != 0) {
      mem_free(&block);
      failed = true;
      mem_free(&h->buffers[k]);
      continue;
    }
    *h->slots[k] = block;
    mem_free(&h->buffers[k]);
  }
  h->count = 0;
  // Needs matbeg and matcnt restored first; a column at 5 with 3 entries ends at 8.
  if (!failed && !d->matend) {
    d->matend = static_cast<int64_t *>(mem_alloc(8 * static_cast<uint64_t>(d->colcap) + 8));
    if (!d->matend) failed = true;
    else
      for (int32_t j = 0; j < d->ncols_total; ++j) d->matend[j] = d->matbeg[j] + d->matcnt[j];
  }
  if (failed) {
    // The problem cannot be given back: it becomes an empty, invalid problem
    // and every later operation on it answers 1009.
    Problem *ph = h->placeholder;
    h->placeholder = nullptr;
    Problem *keep = lp;
    lp_destroy(env, &keep, 0);
    Problem *origin = lp->origin, *alias = lp->self_alias;
    // Contents are swapped, not pointers, so the caller's lp keeps its address, origin and
    // self_alias.
    Problem tmp = *lp;
    *lp = *ph;
    *ph = tmp;
    lp->origin = origin;
    lp->self_alias = alias;
    lp->self = nullptr;
    ph->self = ph;
    lp_free(env, &ph);
    return 1027;
  }
  // Turns offsets back into pointers, now that the store has its new address.
  if (lp_has_colnames(lp))
    for (int32_t j = 0; j < d->ncols; ++j) d->colname[j] = d->colname_store + reinterpret_cast<intptr_t>(d->colname[j]);
  if (lp_has_rownames(lp))
    for (int32_t i = 0; i < d->nrows; ++i) d->rowname[i] = d->rowname_store + reinterpret_cast<intptr_t>(d->rowname[i]);
  lp_free(env, &h->placeholder);
  return 0;
}
