// Supernode structure of the indefinite solver: dependent sets and parents,
// the symbolic completion of the row lists, and the passes that merge
// supernodes.
#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"
#include "runtime/sort.h"

int indef_build_depend_sets(int32_t nsuper, IndefSupernode **sn, int32_t *col_super, int rebuild, TickCounter *tc) {
  if (rebuild) {
    for (int32_t i = 0; i < nsuper; ++i) {
      for (int32_t j = 0; j < sn[i]->ncols; ++j) col_super[sn[i]->cols[j]] = i;
      int st = intset_reset(sn[i]->depend, 0);
      if (st) return st;
    }
  }
  for (int32_t i = 0; i < nsuper; ++i) {
    IndefSupernode *t = sn[i];
    int32_t nr = t->nrows - t->ncols;
    int32_t prev = -1;
    for (int32_t k = 0; k < nr; ++k) {
      int32_t owner = col_super[t->rows[k]];
      if (owner == prev) continue;
      prev = owner;
      IntSet *d = sn[owner]->depend;
      if (intset_last_is(d, i) == -1) {
        int st = intset_append(d, i);
        if (st) return st;
      }
    }
    tick_add(tc, static_cast<uint64_t>(nr) + 1);
    if (nr <= 0) t->parent = -1;
    else if (!rebuild) t->parent = col_super[t->rows[0]];
  }
  return 0;
}

int indef_build_depend_sets_solver(IndefSolver *s, int rebuild, TickCounter *tc) {
  return indef_build_depend_sets(s->nsuper, s->supernodes, s->col_super, rebuild, tc);
}

// A saved set that is not there stands for a copy of the dependent set as it
// is: the two change alike (a supernode that receives delayed columns adds
// its senders' sets to both) until a rebuild shrinks the dependent sets. So
// the copies are made only when they may differ, or when the team needs
// them: a run on one thread never pays for them.
int indef_save_depend_sets(IndefSolver *s, TickCounter *tc) {
  indef_note_layout(s, tc);
  for (int32_t i = 0; i < s->nsuper; ++i) intset_free(&s->supernodes[i]->depend_saved);
  tick_add(tc, static_cast<uint64_t>(s->nsuper) + 1);
  return 0;
}

int indef_keep_saved_sets(IndefSolver *s, TickCounter *tc) {
  if (s->nthreads == 1) return 0;
  for (int32_t i = 0; i < s->nsuper; ++i) {
    IndefSupernode *sn = s->supernodes[i];
    if (sn->depend_saved) continue;
    int st = intset_create(&sn->depend_saved);
    if (!st) st = intset_copy(sn->depend_saved, sn->depend);
    tick_add(tc, static_cast<uint64_t>(sn->depend->count) + 1);
    if (st) {
      intset_free(&sn->depend_saved);
      return st;
    }
  }
  return 0;
}

int indef_symbolic_rows(IndefSolver *s, int build_sets, int save_sets, TickCounter *tc) {
  int32_t n = s->n, S = s->nsuper;
  auto *work = static_cast<int32_t *>(
      mem_alloc((2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(S) + 1) * sizeof(int32_t)));
  if (!work) return ZRVERR_NO_MEMORY;
  int32_t *mark = work, *head = work + n, *fresh = head + S;
  for (int32_t i = 0; i < n; ++i) mark[i] = -1;
  for (int32_t i = 0; i < S; ++i) head[i] = -1;
  int st = 0;
  for (int32_t i = 0; i < S && !st; ++i) {
    IndefSupernode *sn = s->supernodes[i];
    int32_t nr = sn->nrows - sn->ncols, nf = 0;
    for (int32_t c = sn->start; c < sn->start + sn->ncols; ++c) mark[c] = 2147483647;
    for (int32_t k = 0; k < nr; ++k) mark[sn->rows[k]] = i;
    int32_t lim = sn->start + sn->ncols;
    for (int32_t j = head[i]; j != -1; j = head[j]) {
      IndefSupernode *ch = s->supernodes[j];
      int32_t cr = ch->nrows - ch->ncols, nf0;
      int32_t from = indef_bsearch(lim, ch->rows, cr, &nf0, tc);
      for (int32_t k = from; k < cr; ++k) {
        int32_t r = ch->rows[k];
        if (mark[r] < i) {
          mark[r] = i;
          fresh[nf++] = r;
        }
      }
      tick_add(tc, static_cast<uint64_t>(cr - from) + 1);
    }
    if (nf > 0) {
      uint64_t total = static_cast<uint64_t>(sn->ncols) + static_cast<uint64_t>(nr) + static_cast<uint64_t>(nf);
      auto *nw = static_cast<int32_t *>(mem_alloc(total * sizeof(int32_t)));
      if (!nw) {
        st = ZRVERR_NO_MEMORY;
        break;
      }
      int32_t *rows = nw + sn->ncols;
      if (nr) memcpy(rows, sn->rows, sizeof(int32_t) * static_cast<size_t>(nr));
      memcpy(rows + nr, fresh, sizeof(int32_t) * static_cast<size_t>(nf));
      sn->nrows += nf;
      sort_int_asc(nr + nf, rows, tc);
      int32_t *old = sn->rows ? sn->rows - sn->ncols : nullptr;
      mem_free(&old);
      sn->rows = rows;
      nr += nf;
    }
    if (nr > 0) {
      // Each child is linked into its parent's list; the list head of a
      // supernode becomes its sibling link once it has been read.
      int32_t p = s->col_super[sn->rows[0]];
      head[i] = head[p];
      head[p] = i;
    }
  }
  mem_free(&work);
  if (st) return st;
  if (build_sets) {
    st = indef_build_depend_sets_solver(s, 0, tc);
    if (st) return st;
  }
  if (save_sets) return indef_save_depend_sets(s, tc);
  return 0;
}

namespace {

// Moves the non-empty entries of the supernode list to the front, shrinks the
// per-supernode arrays to the new count and renumbers col_super.
int compact_supernodes(IndefSolver *s, int32_t merges, TickCounter *tc) {
  int32_t old = s->nsuper, ns = old - merges;
  auto *list = static_cast<IndefSupernode **>(mem_calloc(static_cast<uint64_t>(ns ? ns : 1), sizeof(void *)));
  if (!list || indef_super_arrays(s, ns)) {
    mem_free(&list);
    return ZRVERR_NO_MEMORY;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < old; ++i)
    if (s->supernodes[i]) list[k++] = s->supernodes[i];
  mem_free(&s->supernodes);
  s->supernodes = list;
  s->nsuper = ns;
  // The chunks cover one supernode each: there are no more chunks than
  // supernodes, and the mutexes of the vacated slots go.
  s->nchunks = ns;
  for (int32_t i = ns; i < old; ++i) {
    if (s->sn_mutex[i]) {
      pthread_mutex_destroy(s->sn_mutex[i]);
      mem_free(&s->sn_mutex[i]);
    }
  }
  indef_link_inboxes(s);
  int32_t col = 0;
  for (int32_t i = 0; i < ns; ++i)
    for (int32_t j = 0; j < list[i]->ncols; ++j) s->col_super[col++] = i;
  tick_add(tc, static_cast<uint64_t>(old) + static_cast<uint64_t>(s->n));
  return 0;
}

}  // namespace

int indef_merge_nested(IndefSolver *s, TickCounter *tc) {
  int32_t n = s->nsuper, merges = 0, open = 0;
  IndefSupernode **sn = s->supernodes;
  for (int32_t i = 1; i < n; ++i) {
    IndefSupernode *q = sn[open], *r = sn[i];
    int32_t qr = q->nrows - q->ncols, nf = 1;
    if (r->ncols > 0 && r->nrows == qr && qr > 0) indef_bsearch(r->cols[0], q->rows, qr, &nf, tc);
    if (nf) {
      open = i;
      continue;
    }
    // Rows of the union: q's rows beyond r's columns, r's rows, common ones
    // once (for a single-column r: qr + r.nrows - h - j - 1).
    int32_t h = 0, j = 0, last = r->cols[r->ncols - 1];
    sorted_common_count(r->nrows - r->ncols, r->rows, qr, q->rows, &h, tc);
    while (j < qr && q->rows[j] <= last) ++j;
    IndefSupernode *m = nullptr;
    int st = super_merge(&m, &sn[open], &sn[i], qr - j + (r->nrows - r->ncols) - h, open, tc);
    if (st) return st;
    sn[open] = m;
    ++merges;
  }
  if (!merges) return 0;
  return compact_supernodes(s, merges, tc);
}

int indef_merge_adjacent(IndefSolver *s, TickCounter *tc) {
  int32_t n = s->nsuper, merges = 0;
  IndefSupernode **sn = s->supernodes;
  for (int32_t k = 0; k < n - 1;) {
    int ok = 0;
    int32_t rows = 0;
    int st = super_merge_test(sn[k], sn[k + 1], &ok, &rows, tc);
    if (st) return st;
    if (!ok) {
      ++k;
      continue;
    }
    IndefSupernode *m = nullptr;
    st = super_merge(&m, &sn[k], &sn[k + 1], rows, k, tc);
    if (st) return st;
    sn[k] = m;
    ++merges;
    k += 2;
  }
  if (!merges) return 0;
  return compact_supernodes(s, merges, tc);
}
