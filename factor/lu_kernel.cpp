// Markowitz LU factorization of a basis with threshold pivoting: the active
// submatrix files, the singleton passes, the count buckets and pivot search,
// the sparse elimination, the dense kernel of the remainder, the layout of
// the factors for the solves and the update, and the pivot-ratio test.
#include <cstring>

#include "factor/lu_record.h"
#include "runtime/limits.h"

namespace {

template <class T> T *kalloc(int64_t n) {
  uint64_t bytes = n > 0 ? static_cast<uint64_t>(n) * sizeof(T) : 1;
  if (n > 0 && bytes / sizeof(T) != static_cast<uint64_t>(n)) return nullptr;
  return static_cast<T *>(mem_alloc(bytes));
}
template <class T> int krealloc(T **p, int64_t n) {
  uint64_t bytes = n > 0 ? static_cast<uint64_t>(n) * sizeof(T) : 1;
  if (n > 0 && bytes / sizeof(T) != static_cast<uint64_t>(n)) return 1;
  void *q = *p ? mem_realloc(*p, bytes) : mem_alloc(bytes);
  if (!q) return 1;
  *p = static_cast<T *>(q);
  return 0;
}

// Frees the kernel's own arrays on every path.
struct KernelScratch {
  void *blocks[16] = {};
  int n = 0;
  template <class T> T *get(int64_t count) {
    T *p = kalloc<T>(count);
    if (p) blocks[n++] = p;
    return p;
  }
  ~KernelScratch() {
    for (int i = 0; i < n; i++) mem_free(&blocks[i]);
  }
};

// Count buckets: doubly linked lists of lines (rows or basis columns) by
// their active count; index `parked` holds lines without acceptable pivot.
struct Buckets {
  int32_t *head = nullptr; // [nb + 2]
  int32_t *next = nullptr, *prev = nullptr, *where = nullptr; // per line
  int32_t parked = 0;
  void unlink(int x) {
    int b = where[x];
    if (b < 0) return;
    if (prev[x] >= 0)
      next[prev[x]] = next[x];
    else
      head[b] = next[x];
    if (next[x] >= 0) prev[next[x]] = prev[x];
    where[x] = -1;
  }
  void push(int x, int b) {
    next[x] = head[b];
    prev[x] = -1;
    if (head[b] >= 0) prev[head[b]] = x;
    head[b] = x;
    where[x] = b;
  }
  // Leaves a parked line parked.
  void remove(int x) {
    if (where[x] >= 0 && where[x] != parked) unlink(x);
  }
  void insert(int x, int cnt) {
    if (where[x] == parked) return;
    if (where[x] >= 0) unlink(x);
    push(x, cnt);
  }
  void park(int x) {
    unlink(x);
    push(x, parked);
  }
  void readmit(int x, int cnt) {
    unlink(x);
    push(x, cnt);
  }
};

template <class R, class O> struct Kernel {
  using T = LuTraits<R, O>;
  LuProblem *lp;
  LuFactorT<R, O> *f;
  TickCounter *ticks;
  const int *header;
  int count, m, mx;
  const int *mask;
  int *row_done, *col_done;
  double u, tol, growth;
  // Row file: slots u_row_col/u_row_val of f, capacity f->rowfile_len.
  O used = 0;  // first free slot above the row blocks
  O lend = 0;  // highest free slot below the L area
  // Column file (pattern only).
  int32_t *cf = nullptr;
  O cf_cap = 0, cf_used = 0;
  O *cbeg = nullptr;
  int32_t *ccnt = nullptr;
  Buckets rb, cb;
  int32_t *cmark = nullptr; // pivot-row marks by basis column: 1 marked, 2 hit in this row
  R *scat = nullptr;        // scattered pivot row, by basis column
  int32_t *list = nullptr;  // rows to update / singleton queue
  int32_t *plist = nullptr; // columns of the pivot row; the dense kernel's column list
  int32_t *perm = nullptr;  // the dense kernel's column permutation
  int32_t *llen = nullptr;  // L length per position (temporary)
  O remaining = 0;
  int64_t fill = 0;
  int pivots = 0;
  int lbeg_count = 0; // L starts written so far (moved by a growth)
  int64_t work = 0;    // tick units: entries, slots and lines visited
  double ework = 0;    // work measure of the elimination (elim_work)
  bool compressed = false; // the row file was compressed during this pivot

  const R drop = R(T::drop_tol);

  // ---- matrix access -------------------------------------------------------
  int var_of(int j) const { return header[j]; }
  bool is_struct(int v) const { return v >= 0 && v < lp->cols.n; }
  bool is_extra(int v) const { return v >= lp->cols.n && v < lp->cols.n + lp->cols.n_extra; }
  bool row_in(int i) const { return !mask || mask[i]; }

  // ---- row file --------------------------------------------------------------
  int32_t *rc() { return f->u_row_col; }
  R *rv() { return f->u_row_val; }

  // Moves the live entries of every row to the front of its block; the
  // rest of the block becomes free. Block lengths are in u_row_end.
  void purge_done_columns() {
    int32_t *c = rc();
    R *v = rv();
    for (int r = 0; r < m; r++) {
      if (row_done[r]) continue;
      O len = f->u_row_end[r];
      int cnt = f->u_row_len[r];
      if (len == cnt) continue;
      O b = f->u_row_beg[r];
      O w = b;
      for (O s = b; s < b + len; s++) {
        int j = c[s];
        if (j >= 0 && !col_done[j]) {
          c[w] = j;
          v[w] = v[s];
          w++;
        }
      }
      for (O s = w; s < b + len; s++) c[s] = -1;
      f->u_row_end[r] = cnt;
      work += len;
    }
    work += m;
  }

  // Packs the row blocks to the bottom of the file; every block must be free
  // of stale entries. With headers false the blocks lose their header slots
  // (the compaction of the dense kernel). Charges 2 per slot scanned and
  // `per_entry` per entry moved.
  void pack_row_file(bool headers, int per_entry) {
    int32_t *c = rc();
    R *v = rv();
    const int h = headers ? 1 : 0;
    O w = 0;
    O s = 0;
    while (s < used) {
      int r = c[s];
      if (r < 0) {
        s++;
        continue;
      }
      int len = f->u_row_len[r];
      O from = s + 1;
      if (headers) c[w] = r;
      f->u_row_beg[r] = w + h;
      for (int e = 0; e < len; e++) {
        c[w + h + e] = c[from + e];
        v[w + h + e] = v[from + e];
      }
      w += h + len;
      s = from + len;
      work += per_entry * (int64_t)len;
    }
    for (O x = w; x < used; x++) c[x] = -1;
    work += 2 * (int64_t)used;
    used = w;
  }
  void compress_row_file() {
    pack_row_file(true, 2);
    compressed = true;
  }

  // The row file's arrays grow to nc slots and the L area moves to the new
  // top, its starts and the L end with it. False when a reallocation fails:
  // the capacity is unchanged (an array that moved stays moved).
  bool resize_row_file(int64_t nc) {
    const int64_t c = f->rowfile_len;
    bool ok = krealloc(&f->u_row_col, nc + 1) == 0;
    ok = ok && krealloc(&f->u_row_val, nc) == 0;
    f->l_row = f->u_row_col;
    f->l_val = f->u_row_val;
    if (!ok) return false;
    const int64_t g = nc - c;
    int32_t *cc = f->u_row_col;
    R *vv = f->u_row_val;
    for (int64_t x = c - 1; x > (int64_t)lend; x--) {
      cc[x + g] = cc[x];
      vv[x + g] = vv[x];
    }
    for (int64_t x = lend + 1; x <= lend + g && x < nc + 1; x++) cc[x] = -1;
    cc[nc] = -1;
    for (int k = 0; k < lbeg_count; k++) f->l_beg[k] += static_cast<O>(g);
    work += 2 * (c - 1 - (int64_t)lend) + lbeg_count + 1;
    lend += static_cast<O>(g);
    f->rowfile_len = static_cast<O>(nc);
    return true;
  }

  // Grows the row file by at least the shortfall s, by 30 % of its capacity
  // while that fits the offsets.
  void grow_row_file(int64_t s) {
    if (s < 1) return;
    int64_t c = f->rowfile_len;
    double lim = (double)T::max_off / 1.3;
    int64_t base = (double)c <= lim ? (int64_t)(c * 1.3) : c;
    if ((double)base + (double)s > (double)T::max_off - 1) return;
    int64_t nc = base + s;
    if (resize_row_file(nc)) lp->row_file_factor *= (double)nc / (double)(c + 1);
  }

  // Makes room for `need` slots between the used end and `limit` (the lowest
  // slot reserved for L): compression first; growth (by 30 % at least) when
  // less than a fifth of the capacity would stay free, as for the column
  // file. Without that rule a file that compression leaves just large enough
  // is compressed again at nearly every pivot once fill moves many rows to
  // its end: the first factorization of a large KKT basis spent nine tenths
  // of its ticks there. Returns 0, or 1001.
  int room_rows(int64_t need, O *limit_slot, bool purge) {
    auto room = [&]() { return (int64_t)*limit_slot - (int64_t)used; };
    if (room() >= need) return 0;
    if (purge) purge_done_columns();
    compress_row_file();
    if ((double)(room() - need) >= 0.2 * (double)f->rowfile_len) return 0;
    O before = lend;
    grow_row_file(std::max<int64_t>(need - room(), 1));
    *limit_slot += lend - before;
    return room() >= need ? 0 : ZRVERR_NO_MEMORY;
  }

  // ---- column file --------------------------------------------------------
  void compress_col_file() {
    O w = 0, s = 0;
    while (s < cf_used) {
      int j = cf[s];
      if (j < 0) {
        s++;
        continue;
      }
      int len = ccnt[j];
      O from = s + 1;
      cf[w] = j;
      cbeg[j] = w + 1;
      for (int e = 0; e < len; e++) cf[w + 1 + e] = cf[from + e];
      w += 1 + len;
      s = from + len;
      work += len;
    }
    for (O x = w; x <= cf_used && x <= cf_cap; x++) cf[x] = -1;
    work += 2 * (int64_t)cf_used;
    cf_used = w;
  }
  void grow_col_file(int64_t s) {
    int64_t c = cf_cap;
    int64_t nc = (int64_t)(c * 1.3);
    if (nc < c + s) nc = c + s;
    if ((double)nc > (double)T::max_off - 1) return;
    if (krealloc(&cf, nc + 1)) return;
    for (int64_t x = c; x <= nc; x++) cf[x] = -1;
    lp->col_file_factor *= (double)nc / (double)(c + 1);
    cf_cap = static_cast<O>(nc);
    work += nc - c + 1;
  }
  // Room for `need` slots at the column file's used end: compression first;
  // growth (by 30 % at least) when less than a fifth of the capacity would
  // stay free; 1001 when the room is still short.
  int room_cols(int64_t need) {
    auto free_slots = [&]() { return (int64_t)cf_cap - (int64_t)cf_used; };
    if (free_slots() >= need) return 0;
    compress_col_file();
    if ((double)(free_slots() - need) < 0.2 * (double)cf_cap) grow_col_file(need - free_slots());
    return free_slots() >= need ? 0 : ZRVERR_NO_MEMORY;
  }
  // Removes row i from column q's block.
  void col_remove_row(int q, int i) {
    O b = cbeg[q];
    int n = ccnt[q];
    for (int e = 0; e < n; e++) {
      if (cf[b + e] == i) {
        cf[b + e] = cf[b + n - 1];
        cf[b + n - 1] = -1;
        ccnt[q] = n - 1;
        work += e + 1;
        return;
      }
    }
    work += n;
  }
  // Adds row i to column q's block.
  int col_add_row(int q, int i) {
    O b = cbeg[q];
    int n = ccnt[q];
    O end = b + n;
    if (end == cf_used) {
      if (cf_used >= cf_cap) {
        int st = room_cols(1);
        if (st) return st;
        b = cbeg[q];
        end = b + n;
        return col_add_row(q, i);
      }
      cf[end] = i;
      cf_used++;
      ccnt[q] = n + 1;
      work += 1;
      return 0;
    }
    if (cf[end] == -1) {
      cf[end] = i;
      ccnt[q] = n + 1;
      work += 1;
      return 0;
    }
    return move_col_and_add(q, i);
  }
  int move_col_and_add(int q, int i) {
    int n = ccnt[q];
    int st = room_cols(n + 3);
    if (st) return st;
    O b = cbeg[q];
    O w = cf_used;
    cf[w] = q;
    for (int e = 0; e < n; e++) {
      cf[w + 1 + e] = cf[b + e];
      cf[b + e] = -1;
    }
    cf[b - 1] = -1;
    cf[w + 1 + n] = i;
    cbeg[q] = w + 1;
    ccnt[q] = n + 1;
    cf_used = w + n + 3; // one spare slot
    work += 2 * (int64_t)n + 3;
    return 0;
  }

  // ---- the steps ------------------------------------------------------------
  void build_active_rows() {
    int32_t *c = rc();
    R *v = rv();
    const LuColumns &M = lp->cols;
    if (m == 0) {
      used = 0;
      return;
    }
    f->u_row_beg[0] = 1;
    for (int r = 1; r < m; r++) f->u_row_beg[r] = f->u_row_beg[r - 1] + f->u_row_len[r - 1] + 1;
    for (int r = 0; r < m; r++) f->u_row_end[r] = f->u_row_beg[r]; // fill positions
    for (int j = 0; j < count; j++) {
      int vv = var_of(j);
      if (is_struct(vv)) {
        int64_t b = M.beg[vv];
        for (int e = 0; e < M.cnt[vv]; e++) {
          int i = M.idx[b + e];
          if (!row_in(i)) continue;
          O s = f->u_row_end[i]++;
          c[s] = j;
          v[s] = R(M.val[b + e]);
        }
      } else if (is_extra(vv)) {
        int i = M.extra_row[vv - M.n];
        if (!row_in(i)) continue;
        O s = f->u_row_end[i]++;
        c[s] = j;
        v[s] = R(M.extra_coef[vv - M.n]);
      }
    }
    for (int r = 0; r < m; r++) c[f->u_row_beg[r] - 1] = f->u_row_len[r] > 0 ? r : -1;
    used = f->u_row_beg[m - 1] + f->u_row_len[m - 1];
    for (int r = 0; r < m; r++) row_done[r] = mask && !mask[r] ? 1 : 0;
    for (int j = 0; j < count; j++) col_done[j] = 0;
    work += (int64_t)used + 2 * (int64_t)m + count;
  }

  // Entry j's value in row i, and its slot (or -1).
  O find_in_row(int i, int j) {
    O b = f->u_row_beg[i];
    int n = f->u_row_len[i];
    for (int e = 0; e < n; e++)
      if (rc()[b + e] == j) {
        work += e + 1;
        return b + e;
      }
    work += n;
    return -1;
  }

  int row_singleton_pass() {
    const LuColumns &M = lp->cols;
    int qn = 0;
    for (int r = 0; r < m; r++) {
      f->u_row_end[r] = f->u_row_len[r];
      if (!row_done[r] && f->u_row_len[r] == 1) list[qn++] = r;
    }
    work += m;
    for (int qi = 0; qi < qn; qi++) {
      int r = list[qi];
      if (row_done[r]) continue;
      if (f->u_row_len[r] == 0) {
        rc()[f->u_row_beg[r] - 1] = -1;
        continue;
      }
      O b = f->u_row_beg[r];
      O s = -1;
      for (O x = b; x < b + f->u_row_end[r]; x++)
        if (rc()[x] >= 0 && !col_done[rc()[x]]) {
          s = x;
          break;
        }
      work += 1 + (s < 0 ? (int64_t)f->u_row_end[r] : (int64_t)(s - b));
      if (s < 0) continue;
      R a = rv()[s];
      int j = rc()[s];
      if (!(lu_abs(a) >= R(tol))) continue;
      int v = var_of(j);
      int64_t need = is_struct(v) ? M.cnt[v] : 1;
      if ((int64_t)lend + 1 - (int64_t)used < need) {
        purge_done_columns();
        O lim = lend + 1;
        if (room_rows(need, &lim, false)) return ZRVERR_NO_MEMORY;
        // Block lengths after the compression.
        for (int x = 0; x < m; x++) f->u_row_end[x] = f->u_row_len[x];
        b = f->u_row_beg[r];
        s = find_in_row(r, j);
      }
      const int k = pivots;
      f->diag_inv[k] = R(1) / a;
      O blen = f->u_row_end[r];
      rc()[b - 1] = -1;
      for (O x = b; x < b + blen; x++) rc()[x] = -1;
      f->u_row_len[r] = 0;
      f->u_row_end[r] = 0;
      f->pos_row[k] = r;
      f->ustep_col[k] = j;
      row_done[r] = 1;
      col_done[j] = 1;
      R ninv = R(-1) / a;
      int nl = 0;
      auto add_l = [&](int i, R bval) {
        if (row_done[i]) return;
        rc()[lend] = i;
        rv()[lend] = bval * ninv;
        lend--;
        nl++;
        if (--f->u_row_len[i] == 1) list[qn++] = i;
      };
      if (is_struct(v)) {
        int64_t bb = M.beg[v];
        for (int e = 0; e < M.cnt[v]; e++) add_l(M.idx[bb + e], R(M.val[bb + e]));
      }
      f->l_beg[k] = lend + 1;
      llen[k] = nl;
      lbeg_count = k + 1;
      remaining -= nl + 1;
      pivots++;
      work += 2 + (int64_t)blen + (is_struct(v) ? M.cnt[v] : 0);
    }
    purge_done_columns();
    return 0;
  }

  void col_singleton_pass(int32_t *cnt) {
    const LuColumns &M = lp->cols;
    int qn = 0;
    for (int j = 0; j < count; j++)
      if (!col_done[j] && cnt[j] == 1) list[qn++] = j;
    work += count;
    for (int qi = 0; qi < qn; qi++) {
      int j = list[qi];
      if (col_done[j] || cnt[j] != 1) continue;
      int v = var_of(j);
      int r = -1;
      R a = 0;
      bool slack = false;
      if (is_struct(v)) {
        int64_t bb = M.beg[v];
        for (int e = 0; e < M.cnt[v]; e++) {
          int i = M.idx[bb + e];
          work++;
          if (!row_done[i]) {
            r = i;
            a = R(M.val[bb + e]);
            break;
          }
        }
      } else if (is_extra(v)) {
        r = M.extra_row[v - M.n];
        a = R(M.extra_coef[v - M.n]);
        slack = true;
        if (row_done[r]) r = -1;
      }
      if (r < 0 || !(lu_abs(a) >= R(tol))) continue;
      const int k = pivots;
      int c = --f->u_row_len[r];
      O b = f->u_row_beg[r];
      if (c == 0) {
        f->diag_inv[k] = R(1) / a;
        rc()[b - 1] = -1;
        rc()[b] = -1;
      } else {
        O s = b;
        for (O x = b; x <= b + c; x++)
          if (rc()[x] == j) {
            s = x;
            break;
          }
        work += s - b + 1;
        rc()[s] = rc()[b + c];
        rv()[s] = rv()[b + c];
        rc()[b + c] = -1;
        // A slack's coefficient is +1 or -1: its U row stays or is negated.
        R sc = R(1) / a;
        f->diag_inv[k] = sc;
        for (int e = 0; e < c; e++) {
          if (!(slack && sc == R(1))) rv()[b + e] = rv()[b + e] * sc;
          int q = rc()[b + e];
          if (--cnt[q] == 1) list[qn++] = q;
        }
        remaining -= c;
      }
      f->pos_row[k] = r;
      f->ustep_col[k] = j;
      col_done[j] = 1;
      row_done[r] = 1;
      f->l_beg[k] = lend + 1;
      llen[k] = 0;
      lbeg_count = k + 1;
      remaining -= 1;
      pivots++;
      work += 2 * (int64_t)c + 1;
    }
  }

  // ---- Markowitz phase -----------------------------------------------------
  R row_max(int i) { return f->u_row_len[i] > 0 ? lu_abs(rv()[f->u_row_beg[i]]) : R(0); }

  void max_first(int i) {
    O b = f->u_row_beg[i];
    int n = f->u_row_len[i];
    if (n < 2) return;
    O best = b;
    R bm = lu_abs(rv()[b]);
    for (O s = b + 1; s < b + n; s++) {
      R a = lu_abs(rv()[s]);
      if (a > bm) {
        bm = a;
        best = s;
      }
    }
    if (best != b) {
      std::swap(rc()[b], rc()[best]);
      std::swap(rv()[b], rv()[best]);
    }
    work += n;
  }

  // Finds the next pivot; returns 0 with (r, c, slot) or 1256.
  int search(int *pr, int *pc, O *pslot) {
    const int lim = std::min(std::max(m, count), 32767);
    double best = 1e75;
    R bestmag = 0;
    int br = -1, bc = -1;
    O bs = -1;
    int examined = 0;
    // Column singletons.
    for (int j = cb.head[1]; j >= 0;) {
      int nx = cb.next[j];
      int i = cf[cbeg[j]];
      O s = find_in_row(i, j);
      if (s >= 0 && lu_abs(rv()[s]) > R(tol)) {
        *pr = i;
        *pc = j;
        *pslot = s;
        return 0;
      }
      cb.park(j);
      j = nx;
    }
    // Row singletons.
    for (int i = rb.head[1]; i >= 0;) {
      int nx = rb.next[i];
      O s = f->u_row_beg[i];
      work++;
      if (lu_abs(rv()[s]) > R(tol)) {
        *pr = i;
        *pc = rc()[s];
        *pslot = s;
        return 0;
      }
      rb.park(i);
      i = nx;
    }
    const R ru = R(u), rt = R(tol);
    for (int j = 2; j <= lim; j++) {
      for (int c = cb.head[j]; c >= 0;) {
        int nx = cb.next[c];
        bool any = false;
        O b = cbeg[c];
        for (int e = 0; e < ccnt[c]; e++) {
          int i = cf[b + e];
          O s = find_in_row(i, c);
          if (s < 0) continue;
          R a = lu_abs(rv()[s]);
          if (!(a >= ru * row_max(i)) || !(a >= rt)) continue;
          any = true;
          double cost = (double)(f->u_row_len[i] - 1) * (double)(j - 1);
          if (cost < best || (cost == best && a > bestmag)) {
            best = cost;
            bestmag = a;
            br = i;
            bc = c;
            bs = s;
          }
        }
        examined++;
        if (!any) cb.park(c);
        if (best <= (double)(j - 1) * (j - 1)) goto done;
        if (examined >= 2 && br >= 0) goto done;
        c = nx;
      }
      for (int i = rb.head[j]; i >= 0;) {
        int nx = rb.next[i];
        bool any = false;
        O b = f->u_row_beg[i];
        R rm = row_max(i);
        for (int e = 0; e < f->u_row_len[i]; e++) {
          R a = lu_abs(rv()[b + e]);
          if (!(a >= ru * rm) || !(a >= rt)) continue;
          any = true;
          int q = rc()[b + e];
          double cost = (double)(j - 1) * (double)(ccnt[q] - 1);
          if (cost < best || (cost == best && a > bestmag)) {
            best = cost;
            bestmag = a;
            br = i;
            bc = q;
            bs = b + e;
          }
        }
        work += f->u_row_len[i];
        examined++;
        if (!any) rb.park(i);
        if (best <= (double)j * (j - 1)) goto done;
        if (examined >= 2 && br >= 0) goto done;
        i = nx;
      }
    }
  done:
    if (br < 0) return ZRVERR_SINGULAR;
    *pr = br;
    *pc = bc;
    *pslot = bs;
    return 0;
  }

  // Eliminates pivot (r, c) with 1/p; the pivot row's other columns are in
  // plist[0..np-1], marked 1 in cmark, their unscaled values in scat.
  //
  // Every updated row keeps its largest magnitude first. The update tracks a
  // running maximum K at offset H: when the row's old first entry is the
  // eliminated one or is itself updated, K starts at the drop tolerance with
  // no offset, and J = |old first| - 1e-10 remembers what an untouched entry
  // would have to beat; otherwise K = |old first| + 1e-10 at offset 0, which
  // an updated entry must exceed to take the front. After a drop or a
  // compression of the row file the row is scanned whole.
  int eliminate(int r, int c, R pinv, int np, int k) {
    const R margin = R(1e-10);
    // Rows to update: c's block except r.
    O b = cbeg[c];
    int nrows = 0;
    for (int e = 0; e < ccnt[c]; e++) {
      int i = cf[b + e];
      cf[b + e] = -1;
      if (i != r) list[nrows++] = i;
    }
    cf[b - 1] = -1;
    work += ccnt[c] + 1;
    ccnt[c] = 0;
    for (int t = 0; t < nrows; t++) {
      int i = list[t];
      O s = find_in_row(i, c);
      O rb0 = f->u_row_beg[i];
      R bval = rv()[s];
      // Running maximum of the row.
      const bool lost = s == rb0 || cmark[rc()[rb0]] == 1;
      R J = 0, K;
      int H;
      if (lost) {
        J = lu_abs(rv()[rb0]) - margin;
        K = drop;
        H = -1;
      } else {
        K = lu_abs(rv()[rb0]) + margin;
        H = 0;
      }
      R l = pinv * (-bval);
      rc()[lend] = i;
      rv()[lend] = l;
      lend--;
      // b leaves the row: the last entry takes its slot.
      int M = f->u_row_len[i] - 1;
      rc()[s] = rc()[rb0 + M];
      rv()[s] = rv()[rb0 + M];
      rc()[rb0 + M] = -1;
      // Update pass, in row order. Without a drop it stops once every
      // marked column has been met; from the first drop on the rest of the
      // row is updated and packed down in order.
      int hits = 0, dropped = 0, walked = 0;
      for (int e = 0; e < M; e++) {
        if (dropped == 0 && hits == np) break;
        O x = rb0 + e;
        int q = rc()[x];
        walked++;
        if (cmark[q] == 1) {
          cmark[q] = 2;
          hits++;
          R a = rv()[x] + l * scat[q];
          if (lu_abs(a) < drop) {
            col_remove_row(q, i);
            dropped++;
            continue;
          }
          if (dropped == 0 && lu_abs(a) > K) {
            K = lu_abs(a);
            H = e;
          }
          rv()[x] = a;
        }
        if (dropped > 0) {
          rc()[x - dropped] = q;
          rv()[x - dropped] = rv()[x];
        }
      }
      if (dropped > 0) {
        for (O x = rb0 + M - dropped; x < rb0 + M; x++) rc()[x] = -1;
        M -= dropped;
      }
      f->u_row_len[i] = M;
      work += 2 + walked;
      if (growth > 0 && K > R(growth)) return LU_NUMERICS;
      ework += M;
      const int F = np - hits;
      remaining += F - dropped;
      fill += F - dropped;
      if (F > 0) {
        // One fill entry takes the slot that b (or a drop) freed; more move
        // the row to the end of the row file with room for all of them.
        O rbeg = rb0;
        bool moved = false;
        if (F > 1) {
          O lim = f->l_beg[k];
          int st = room_rows((int64_t)M + F + 1, &lim, false);
          if (st) return st;
          rbeg = f->u_row_beg[i];
          O w = used;
          rc()[w] = i;
          for (int e = 0; e < M; e++) {
            rc()[w + 1 + e] = rc()[rbeg + e];
            rv()[w + 1 + e] = rv()[rbeg + e];
            rc()[rbeg + e] = -1;
          }
          rc()[rbeg - 1] = -1;
          f->u_row_beg[i] = w + 1;
          used = w + 1 + M + F;
          rbeg = w + 1;
          moved = true;
          work += 2 * (int64_t)M + 1;
        }
        for (int e = 0; e < np; e++) {
          int q = plist[e];
          if (cmark[q] == 2) {
            cmark[q] = 1;
            continue;
          }
          R a = l * scat[q];
          if (lu_abs(a) < drop) {
            remaining--;
            fill--;
            if (moved) used--;
            continue;
          }
          const int off = f->u_row_len[i];
          rc()[rbeg + off] = q;
          rv()[rbeg + off] = a;
          f->u_row_len[i] = off + 1;
          if (dropped == 0 && lu_abs(a) > K) {
            K = lu_abs(a);
            H = off;
          }
          int st = col_add_row(q, i);
          if (st) return st;
        }
        work += np;
      } else {
        for (int e = 0; e < np; e++) cmark[plist[e]] = 1;
        work += np;
      }
      const int len = f->u_row_len[i];
      if (len == 0) {
        rc()[f->u_row_beg[i] - 1] = -1;
        continue;
      }
      // Max-first upkeep.
      const O rb = f->u_row_beg[i];
      if (dropped > 0 || compressed || (lost && H < 0)) {
        H = 0;
        R best = lu_abs(rv()[rb]);
        for (int e = 1; e < len; e++)
          if (lu_abs(rv()[rb + e]) > best) {
            best = lu_abs(rv()[rb + e]);
            H = e;
          }
        work += len;
      } else if (lost && !(K > J)) {
        // The updated maximum may lie below an entry this update did not
        // touch (a column outside the pivot row).
        for (int e = 0; e < len; e++)
          if (cmark[rc()[rb + e]] == 0 && lu_abs(rv()[rb + e]) > K) {
            K = lu_abs(rv()[rb + e]);
            H = e;
          }
        work += len;
      }
      if (H > 0) {
        std::swap(rc()[rb], rc()[rb + H]);
        std::swap(rv()[rb], rv()[rb + H]);
      }
    }
    llen[k] = nrows;
    return 0;
  }

  int markowitz_loop() {
    while (pivots < m) {
      if (lp->poll_termination == 1 && lp->env) {
        int st = limit_check_termination(lp->env);
        if (st) return st;
      }
      int a = m - pivots;
      if (!mask && (double)remaining > f->dense_density * (double)a * (double)a + 1e-10) return 0;
      compressed = false;
      int r, c;
      O s;
      int st = search(&r, &c, &s);
      if (st) return st;
      const int k = pivots;
      int cnt_c = ccnt[c];
      // Room for the L column: cnt_c - 1 slots below the L end.
      O lb = lend - cnt_c + 2;
      if (lb < used) {
        O lim = lb;
        st = room_rows(0, &lim, false);
        if (st) return st;
        lb = lend - cnt_c + 2;
        s = find_in_row(r, c);
      }
      f->l_beg[k] = lb;
      lbeg_count = k + 1;
      f->pos_row[k] = r;
      f->ustep_col[k] = c;
      row_done[r] = 1;
      col_done[c] = 1;
      R p = rv()[s];
      R pinv = R(1) / p;
      f->diag_inv[k] = pinv;
      // Lines whose counts change leave their buckets.
      for (int e = 0; e < cnt_c; e++) rb.remove(cf[cbeg[c] + e]);
      rb.unlink(r);
      cb.unlink(c);
      O rb0 = f->u_row_beg[r];
      int n = f->u_row_len[r] - 1;
      for (int e = 0; e <= n; e++) {
        int q = rc()[rb0 + e];
        if (q != c) cb.remove(q);
      }
      // Take the pivot out of row r.
      rc()[s] = rc()[rb0 + n];
      rv()[s] = rv()[rb0 + n];
      rc()[rb0 + n] = -1;
      f->u_row_len[r] = n;
      if (n == 0) rc()[rb0 - 1] = -1;
      remaining -= cnt_c + n;
      ework += cnt_c + n;
      // Bucket removals: 3 per line and 1 per call.
      work += 3 * ((int64_t)cnt_c + n + 1) + 2 + n;
      for (int e = 0; e < n; e++) {
        O x = rb0 + e;
        int q = rc()[x];
        scat[q] = rv()[x];
        rv()[x] = rv()[x] * pinv;
        cmark[q] = 1;
        plist[e] = q;
        col_remove_row(q, r);
      }
      st = eliminate(r, c, pinv, n, k);
      if (st) return st;
      // L rows back into the row buckets, pivot-row columns into theirs:
      // 5 per line and 1 per call.
      work += 5 * ((int64_t)llen[k] + n) + 2;
      for (int t = 0; t < llen[k]; t++) {
        int i = list[t];
        if (rb.where[i] == rb.parked)
          rb.readmit(i, f->u_row_len[i]);
        else
          rb.insert(i, f->u_row_len[i]);
      }
      for (int e = 0; e < n; e++) {
        int q = plist[e];
        cmark[q] = 0;
        if (ccnt[q] == 0) cf[cbeg[q] - 1] = -1;
        if (cb.where[q] == cb.parked) {
          if (ccnt[q] == 1) cb.readmit(q, 1);
        } else {
          cb.insert(q, ccnt[q]);
        }
      }
      pivots++;
    }
    return 0;
  }

  // Parked lines that are not done go back to the buckets of their counts.
  void unpark_all() {
    int64_t lines = 0;
    for (int i = rb.head[rb.parked]; i >= 0;) {
      int nx = rb.next[i];
      if (!row_done[i]) {
        rb.readmit(i, f->u_row_len[i]);
        lines++;
      }
      i = nx;
    }
    for (int j = cb.head[cb.parked]; j >= 0;) {
      int nx = cb.next[j];
      if (!col_done[j]) {
        cb.readmit(j, ccnt[j]);
        lines++;
      }
      j = nx;
    }
    work += 5 * lines + 2;
  }

  // Dense factorization of the remaining active submatrix: rows by row
  // buckets, basis columns by column buckets, partial pivoting along rows.
  // With nr rows and nc basis columns left (nc = nr in a refactorization) it
  // charges: the column walk 2 per column and 1 per bucket; the row walk and
  // gather 5 per row, 4 per entry and 1 per bucket; a compaction 2 per slot
  // scanned and 4 per entry moved; 8 per element searched for a pivot; per
  // pivot (2 (nc - r) + 1) x (its L entries) + 1; 2 per column renumbered, 1
  // per pivot and 3 per L entry completed, 2 per U entry written; and
  // nr x nc + 1 when a borrowed block is zeroed.
  int dense_factor(int trial) {
    int *rows = list, *colsl = plist;
    int nr = 0, nc = 0;
    const int nb = std::max(m, count) + 1;
    for (int b = 0; b < nb; b++) {
      for (int j = cb.head[b]; j >= 0; j = cb.next[j])
        if (!col_done[j]) colsl[nc++] = j;
      for (int i = rb.head[b]; i >= 0; i = rb.next[i])
        if (!row_done[i]) {
          rows[nr++] = i;
          work += 5 + 4 * (int64_t)f->u_row_len[i];
        }
    }
    work += 2 * (int64_t)nc + 2 * (int64_t)nb;
    if (nr == 0) return 0;
    // A refactorization has as many basis columns as rows left.
    if (!trial && nc != nr) return ZRVERR_SINGULAR;
    const double lim_off = lu_slot_limit<R, O>();
    if ((double)(nr + 1) * (double)nc > lim_off) return LU_OFFSETS;
    const int64_t nn = (int64_t)nr * nc;
    ework += 2.0 * (double)nr * (double)nr * (double)nr / 3.0;
    // Dense position of each remaining basis column.
    int32_t *cpos = cmark;
    for (int e = 0; e < nc; e++) cpos[colsl[e]] = e;
    // The block: the value array of the row-wise copy of L when it is large
    // enough (it is rebuilt after the factorization), else a zeroed block.
    if ((double)nr * (double)nc > (double)T::alloc_limit) return LU_DENSE_NO_MEMORY;
    R *blk = nullptr;
    struct Free {
      R *p = nullptr;
      ~Free() { mem_free(&p); }
    } fr;
    if (f->lrow_val && (int64_t)f->lrow_len >= nn) {
      blk = f->lrow_val;
      for (int64_t x = 0; x < nn; x++) blk[x] = R(0);
      work += nn + 1;
    } else {
      fr.p = blk = static_cast<R *>(mem_calloc(nn > 0 ? (uint64_t)nn : 1, sizeof(R)));
      if (!blk) return LU_DENSE_NO_MEMORY;
    }
    for (int rr = 0; rr < nr; rr++) {
      int i = rows[rr];
      O b = f->u_row_beg[i];
      for (int e = 0; e < f->u_row_len[i]; e++) blk[(int64_t)rr * nc + cpos[rc()[b + e]]] = rv()[b + e];
    }
    // Room for the dense factors: at most nr x (nc - 1) slots between the
    // used end and the L end. Compaction first (segments lose their header
    // slots), then growth by exactly the shortfall.
    const double need_d = (double)nr * (double)(nc > 0 ? nc - 1 : 0);
    if (need_d > lim_off) return LU_OFFSETS;
    const int64_t need = (int64_t)need_d;
    if ((int64_t)lend - (int64_t)used < need) pack_row_file(false, 4);
    if ((int64_t)lend - (int64_t)used < need) {
      const int64_t oc = f->rowfile_len;
      const double ncap_d = (double)oc + need_d - ((double)lend - (double)used);
      if (ncap_d > lim_off - 1) return LU_OFFSETS;
      const int64_t ncap = oc + need - ((int64_t)lend - (int64_t)used);
      if (!resize_row_file(ncap)) return LU_DENSE_NO_MEMORY;
      if (oc > 0 && oc < ncap && !f->files_compressed) lp->row_file_factor *= (double)ncap / (double)oc;
    }
    for (int e = 0; e < nc; e++) perm[e] = e;
    int status = 0;
    O l_run = lend;
    const int p0 = pivots;
    int npiv = std::min(nr, nc);
    for (int rr = 0; rr < nr; rr++) {
      R *row = blk + (int64_t)rr * nc;
      const int k = p0 + rr;
      f->pos_row[k] = rows[rr];
      if (rr >= nc) {
        status = ZRVERR_SINGULAR;
        continue;
      }
      int pc = rr;
      R pm = lu_abs(row[rr]);
      for (int c = rr + 1; c < nc; c++) {
        R a = lu_abs(row[c]);
        if (a > pm) {
          pm = a;
          pc = c;
        }
      }
      work += 8 * (int64_t)(nc - rr);
      if (!(pm >= R(tol))) {
        status = ZRVERR_SINGULAR;
        f->l_beg[k] = l_run + 1;
        llen[k] = 0;
        continue;
      }
      R a = row[pc];
      int nl = 0;
      for (int ss = rr + 1; ss < nr; ss++) {
        R e = blk[(int64_t)ss * nc + pc];
        if (e != R(0)) {
          rc()[l_run] = ss;
          rv()[l_run] = -e;
          l_run--;
          nl++;
        }
      }
      f->l_beg[k] = l_run + 1;
      llen[k] = nl;
      lbeg_count = k + 1;
      row_done[rows[rr]] = 1;
      std::swap(perm[pc], perm[rr]);
      for (int t = 0; t < rr; t++) std::swap(blk[(int64_t)t * nc + pc], blk[(int64_t)t * nc + rr]);
      for (int t = rr; t < nr; t++) blk[(int64_t)t * nc + pc] = blk[(int64_t)t * nc + rr];
      R ainv = R(1) / a;
      row[rr] = ainv;
      for (int c = rr + 1; c < nc; c++) row[c] *= ainv;
      for (O x = l_run + 1; x < l_run + 1 + nl; x++) {
        int ss = rc()[x];
        R me = rv()[x];
        R *srow = blk + (int64_t)ss * nc;
        for (int c = rr + 1; c < nc; c++) srow[c] += row[c] * me;
      }
      work += (int64_t)(2 * (nc - rr) + 1) * nl + 1;
    }
    // Final column order.
    for (int c = 0; c < nc && p0 + c < count; c++) {
      int j = colsl[perm[c]];
      if (p0 + c < m) f->ustep_col[p0 + c] = j;
    }
    work += 2 * (int64_t)nc;
    if (status == 0 || trial) {
      for (int rr = 0; rr < npiv; rr++) {
        const int k = p0 + rr;
        if (!row_done[rows[rr]]) continue;
        f->diag_inv[k] = blk[(int64_t)rr * nc + rr];
        for (O x = f->l_beg[k]; x < f->l_beg[k] + llen[k]; x++) {
          rv()[x] *= f->diag_inv[k];
          rc()[x] = rows[rc()[x]];
        }
        work += 1 + 3 * (int64_t)llen[k];
      }
    }
    if (status == ZRVERR_SINGULAR || trial) {
      for (int rr = 0; rr < npiv; rr++)
        if (row_done[rows[rr]]) col_done[f->ustep_col[p0 + rr]] = 1;
      work += 2 * (int64_t)npiv;
      if (status == 0) {
        fill += (int64_t)lend - (int64_t)l_run;
        lend = l_run;
        pivots += npiv;
      }
      return status;
    }
    // U rows of the dense pivots.
    int64_t uent = 0;
    for (int rr = 0; rr < npiv; rr++) {
      const int k = p0 + rr;
      int i = rows[rr];
      R *row = blk + (int64_t)rr * nc;
      f->u_row_beg[i] = used;
      int cntu = 0;
      for (int c = rr + 1; c < nc; c++) {
        if (row[c] != R(0)) {
          rc()[used] = f->ustep_col[p0 + c];
          rv()[used] = row[c];
          used++;
          cntu++;
        }
      }
      f->u_row_len[i] = cntu;
      uent += cntu;
      col_done[f->ustep_col[k]] = 1;
      work += 2 * (int64_t)cntu;
    }
    int64_t lkept = (int64_t)lend - (int64_t)l_run;
    fill += lkept + uent + npiv - (int64_t)remaining;
    remaining = 0;
    lend = l_run;
    pivots += npiv;
    return 0;
  }
};

} // namespace

// ---------------------------------------------------------------------------
// Row copy of U, laid out from the column file.
template <class R, class O> void lu_build_row_file(LuFactorT<R, O> *f, int m, TickCounter *ticks) {
  O S = f->rowfile_last;
  if (m == 0) {
    f->rowfile_end = S;
    return;
  }
  int64_t T = 0;
  for (int p = 0; p < m; p++) T += f->u_row_len[p];
  bool packed = T > ((int64_t)S - m) / 2;
  int64_t st = 0;
  for (int p = 0; p < m; p++) {
    f->u_row_beg[p] = f->u_row_end[p] = static_cast<O>(st);
    st += packed ? f->u_row_len[p] : 2 * (int64_t)f->u_row_len[p] + 1;
  }
  f->rowfile_end = std::min<O>(S, f->u_row_beg[m - 1] + f->u_row_len[m - 1]);
  for (int64_t x = 0; x <= (int64_t)S; x++) f->u_row_col[x] = -1;
  for (int c = 0; c < m; c++) {
    for (O e = f->u_col_beg[c]; e < f->u_col_end[c]; e++) {
      int p = f->u_col_pos[e];
      O s = f->u_row_end[p]++;
      f->u_row_col[s] = c;
      f->u_row_val[s] = f->u_col_val[e];
    }
  }
  tick_add(ticks, (uint64_t)(2 * m + 2 * T + S + 1));
}

template <class R, class O>
int lu_factor_kernel(LuProblem *lp, const int *header, int count, int **work_block, int **row_done_out, double u,
                     double tol, double growth_limit, int **col_done_out, int trial, const int *mask,
                     double *ratio_out, TickCounter *ticks) {
  using T = LuTraits<R, O>;
  auto *f = static_cast<LuFactorT<R, O> *>(lp->factor);
  const int m = f->dim;
  const int mx = std::max(m, count);
  Kernel<R, O> K;
  K.lp = lp;
  K.f = f;
  K.ticks = ticks;
  K.header = header;
  K.count = count;
  K.m = m;
  K.mx = mx;
  K.mask = mask;
  K.u = u;
  K.tol = tol;
  K.growth = growth_limit;

  // Order of the singleton passes from the growth of the last period.
  if (f->prev_update_count != 0 && f->factor_nnz != 0) {
    double g = ((double)m + f->nnz_total - (double)f->factor_nnz) / (double)f->factor_nnz / f->prev_update_count;
    if (f->kernel_mode == 1 && g < 7.5e-5)
      f->kernel_mode = 0;
    else if (f->kernel_mode == 0 && g > 1.5e-4)
      f->kernel_mode = 1;
  }

  lu_invalidate_t(f);
  if (*work_block) mem_free(work_block);
  KernelScratch scratch;
  int32_t *cnt;
  if (count <= m) {
    // A square basis borrows the factor object's storage: the done flags
    // live in the spike's buffers, the work lists in the leaving-row
    // vector's, the marks and column counts in work_aux, the L lengths in
    // row_pos (rewritten at the end) and the scattered pivot row in
    // work_dense. Each value buffer holds at least two int arrays of m.
    K.row_done = f->spike.indices;
    K.col_done = reinterpret_cast<int32_t *>(f->spike.values);
    K.list = f->leaving_row.indices;
    K.plist = reinterpret_cast<int32_t *>(f->leaving_row.values);
    K.perm = K.plist + m;
    K.cmark = reinterpret_cast<int32_t *>(f->work_aux);
    cnt = K.cmark + m;
    K.llen = f->row_pos;
    K.scat = f->work_dense;
  } else {
    int *wb = static_cast<int *>(mem_alloc(sizeof(int) * ((uint64_t)m + mx) + 1));
    if (!wb) return ZRVERR_NO_MEMORY;
    *work_block = wb;
    K.row_done = wb;
    K.col_done = wb + m;
    cnt = scratch.get<int32_t>(mx);
    K.cmark = scratch.get<int32_t>(mx);
    K.scat = scratch.get<R>(mx);
    K.list = scratch.get<int32_t>(mx);
    K.plist = scratch.get<int32_t>(mx);
    K.perm = scratch.get<int32_t>(mx);
    K.llen = scratch.get<int32_t>(m);
    if (!cnt || !K.cmark || !K.scat || !K.list || !K.plist || !K.perm || !K.llen) return ZRVERR_NO_MEMORY;
  }
  *row_done_out = K.row_done;
  *col_done_out = K.col_done;
  for (int j = 0; j < mx; j++) K.cmark[j] = 0;

  // Counting.
  const LuColumns &M = lp->cols;
  for (int r = 0; r < m; r++) f->u_row_len[r] = 0;
  int64_t t = 0;
  for (int j = 0; j < mx; j++) cnt[j] = 0;
  for (int j = 0; j < count; j++) {
    int v = header[j];
    if (K.is_struct(v)) {
      int64_t b = M.beg[v];
      for (int e = 0; e < M.cnt[v]; e++) {
        int i = M.idx[b + e];
        if (!K.row_in(i)) continue;
        cnt[j]++;
        f->u_row_len[i]++;
      }
    } else if (K.is_extra(v)) {
      int i = M.extra_row[v - M.n];
      if (K.row_in(i)) {
        cnt[j] = 1;
        f->u_row_len[i]++;
      }
    }
    t += cnt[j];
  }
  tick_add(ticks, (uint64_t)(t + count + m));
  const double slots = lu_slot_limit<R, O>();
  if ((double)t > slots || (slots - m) / lp->row_file_factor < (double)t) return LU_OFFSETS;
  f->basis_nnz = f->cur_basis_nnz = static_cast<O>(t);

  // Row file.
  int64_t cap = m + (int64_t)(lp->row_file_factor * (double)t);
  if (cap < m + t + 1) cap = m + t + 1;
  if (!f->u_row_col || !f->u_row_val || (int64_t)f->rowfile_len < cap) {
    if (krealloc(&f->u_row_col, cap + 1) || krealloc(&f->u_row_val, cap)) return ZRVERR_NO_MEMORY;
    f->rowfile_len = static_cast<O>(cap);
  }
  f->l_row = f->u_row_col;
  f->l_val = f->u_row_val;
  for (int64_t x = 0; x <= (int64_t)f->rowfile_len; x++) f->u_row_col[x] = -1;
  K.work += (int64_t)f->rowfile_len + 1;
  K.build_active_rows();
  K.lend = f->rowfile_len - 1;
  K.remaining = static_cast<O>(t);
  K.pivots = 0;

  // Singleton passes.
  int st = 0;
  if (f->kernel_mode == 1) {
    K.col_singleton_pass(cnt);
    f->l_trivial = K.pivots;
    st = K.row_singleton_pass();
    f->singleton_count = K.pivots;
  } else {
    st = K.row_singleton_pass();
    f->singleton_count = K.pivots;
    K.col_singleton_pass(cnt);
    f->l_trivial = 0;
  }
  f->elim_work = (double)(t - (int64_t)K.remaining);

  int cf_fail = 0;
  if (!st && K.pivots < m) {
    // Column file.
    int64_t rem = K.remaining;
    if ((double)rem >= (slots - (mx - K.pivots)) / lp->col_file_factor) {
      st = LU_OFFSETS;
    } else {
      int64_t ccap = (int64_t)((rem + 1) * lp->col_file_factor) + (mx - K.pivots) + 1;
      K.cf = kalloc<int32_t>(ccap + 1);
      K.cf_cap = static_cast<O>(ccap);
      K.cbeg = scratch.get<O>((int64_t)mx + 1);
      K.ccnt = cnt;
      int32_t *heads = scratch.get<int32_t>(2 * ((int64_t)mx + 2));
      int32_t *nodes = scratch.get<int32_t>(3 * (int64_t)m + 3 * (int64_t)mx);
      if (!K.cf || !K.cbeg || !heads || !nodes) {
        st = ZRVERR_NO_MEMORY;
        cf_fail = 1;
      } else {
        for (int64_t x = 0; x <= ccap; x++) K.cf[x] = -1;
        K.work += ccap + 1 + count;
        O w = 0;
        for (int j = 0; j < count; j++) {
          cnt[j] = 0;
          if (K.col_done[j]) continue;
          int v = header[j];
          if (!K.is_struct(v)) {
            if (K.is_extra(v)) {
              int i = M.extra_row[v - M.n];
              if (!K.row_done[i]) {
                K.cf[w] = j;
                K.cbeg[j] = w + 1;
                K.cf[w + 1] = i;
                cnt[j] = 1;
                w += 2;
              }
            }
            continue;
          }
          int64_t b = M.beg[v];
          O hdr = w;
          int n = 0;
          for (int e = 0; e < M.cnt[v]; e++) {
            int i = M.idx[b + e];
            if (K.row_done[i]) continue;
            K.cf[hdr + 1 + n] = i;
            n++;
          }
          K.work += M.cnt[v];
          if (n > 0) {
            K.cf[hdr] = j;
            K.cbeg[j] = hdr + 1;
            cnt[j] = n;
            w = hdr + 1 + n;
          }
        }
        K.cf_used = w;
        K.rb.head = heads;
        K.cb.head = heads + mx + 2;
        K.rb.next = nodes;
        K.rb.prev = nodes + m;
        K.rb.where = nodes + 2 * m;
        K.cb.next = nodes + 3 * m;
        K.cb.prev = nodes + 3 * m + mx;
        K.cb.where = nodes + 3 * m + 2 * mx;
        K.rb.parked = K.cb.parked = mx + 1;
        // Bucket set-up: the heads cleared, then 5 per line pushed.
        for (int x = 0; x < 2 * (mx + 2); x++) heads[x] = -1;
        int64_t lines = 0;
        for (int i = 0; i < m; i++) {
          K.rb.where[i] = -1;
          if (!K.row_done[i]) {
            K.rb.push(i, f->u_row_len[i]);
            lines++;
          }
        }
        for (int j = 0; j < mx; j++) {
          K.cb.where[j] = -1;
          if (j < count && !K.col_done[j]) {
            K.cb.push(j, cnt[j]);
            lines++;
          }
        }
        K.work += 5 * lines + 2 * ((int64_t)mx + 2) + 1;
        for (int i = 0; i < m; i++)
          if (!K.row_done[i]) K.max_first(i);
        st = K.markowitz_loop();
        K.unpark_all();
        if (st == 0 && K.pivots < count && !mask && K.pivots < m) st = K.dense_factor(trial);
      }
    }
  } else if (!st && K.pivots < count && count > m) {
    // Every row is pivoted; surplus basis columns stay unpivoted.
  }
  mem_free(&K.cf);

  // L lengths of every position taken.
  for (int k = 0; k < std::min(K.pivots, m); k++) f->l_end[k] = f->l_beg[k] + K.llen[k];

  int q = st == 0 ? std::min(count, m) : std::min(K.pivots, m);
  if (st == 0 && !trial) {
    // Finalization.
    int64_t fill = K.fill;
    f->factor_nnz = static_cast<O>(t + fill);
    f->nnz_total = (double)(t + fill) - m;
    f->cost_sum = (double)(t + fill);
    f->cost_avg = 1e75;
    // U rows by position (the row starts are per row until here).
    // The starts and ends of U's column copy serve as temporaries until
    // that copy is built.
    O *tmp = f->u_col_beg;
    O *tlen = f->u_col_end;
    {
      for (int r = 0; r < m; r++) {
        tmp[r] = f->u_row_beg[r];
        tlen[r] = f->u_row_len[r];
      }
      for (int k = 0; k < m; k++) {
        int r = f->pos_row[k];
        f->u_row_beg[k] = tmp[r];
        f->u_row_len[k] = static_cast<int32_t>(tlen[r]);
        f->u_row_end[k] = tmp[r] + tlen[r];
      }
      f->hyper_off = 0.3 * (double)t > (double)fill ? 0 : 1;
      int64_t nl = (int64_t)f->rowfile_len - 1 - (int64_t)K.lend;
      // Row-wise copy of L.
      if (f->hyper_off) {
        f->nnz_l = static_cast<O>(nl);
        f->lrow_len = 0;
        mem_free(&f->lrow_pos);
        mem_free(&f->lrow_val);
        mem_free(&f->lrow_beg);
        mem_free(&f->lrow_end);
      } else {
        if (nl == 0) {
          mem_free(&f->lrow_pos);
          mem_free(&f->lrow_val);
          f->lrow_len = 0;
        } else if (!f->lrow_pos || !f->lrow_val || (int64_t)f->lrow_len < nl) {
          if (krealloc(&f->lrow_pos, nl) || krealloc(&f->lrow_val, nl)) st = ZRVERR_NO_MEMORY;
          f->lrow_len = static_cast<O>(nl);
        }
        if (!st && (!f->lrow_beg || !f->lrow_end)) {
          if (krealloc(&f->lrow_beg, m) || krealloc(&f->lrow_end, m)) st = ZRVERR_NO_MEMORY;
        }
        if (!st) {
          // Count by row, prefix sums, place (position, value) walking the L
          // columns from the last position down.
          for (int r = 0; r < m; r++) tlen[r] = 0;
          for (int k = 0; k < m; k++)
            for (O x = f->l_beg[k]; x < f->l_end[k]; x++) tlen[f->u_row_col[x]]++;
          O acc = 0;
          for (int r = 0; r < m; r++) {
            tmp[r] = acc;
            acc += tlen[r];
          }
          for (int k = m - 1; k >= 0; k--)
            for (O x = f->l_beg[k]; x < f->l_end[k]; x++) {
              int r = f->u_row_col[x];
              O s = tmp[r]++;
              f->lrow_pos[s] = k;
              f->lrow_val[s] = f->u_row_val[x];
            }
          for (int k = 0; k < m; k++) {
            int r = f->pos_row[k];
            f->lrow_end[k] = tmp[r];
            f->lrow_beg[k] = tmp[r] - tlen[r];
          }
          f->nnz_l = acc;
        }
      }
      // Column copy of U.
      if (!st) {
        int64_t d = 0;
        for (int k = 0; k < m; k++) d += f->u_row_len[k];
        double lim = (double)T::max_off;
        double lmt = std::min((double)d + (double)f->colfile_extra_cap, lim);
        double want = std::min((double)d + (double)lp->u_col_extra, lim);
        f->colfile_limit = static_cast<O>(lmt);
        int64_t wc = (int64_t)want;
        if (wc == 0) {
          mem_free(&f->u_col_pos);
          mem_free(&f->u_col_val);
          f->colfile_len = 0;
        } else if ((int64_t)f->colfile_len < wc || !f->u_col_pos || !f->u_col_val) {
          if (krealloc(&f->u_col_pos, wc) || krealloc(&f->u_col_val, wc))
            st = ZRVERR_NO_MEMORY;
          else
            f->colfile_len = static_cast<O>(wc);
        }
        if (!st) {
          int32_t *cc = f->list_scratch;
          for (int c = 0; c < m; c++) cc[c] = 0;
          for (int k = 0; k < m; k++)
            for (O x = f->u_row_beg[k]; x < f->u_row_end[k]; x++) cc[f->u_row_col[x]]++;
          f->u_trivial = m;
          for (int k = 0; k < m; k++)
            if (cc[f->ustep_col[k]] != 0) {
              f->u_trivial = k;
              break;
            }
          O acc = 0;
          for (int c = 0; c < m; c++) {
            f->u_col_beg[c] = f->u_col_end[c] = acc;
            acc += cc[c];
          }
          for (int k = 0; k < m; k++)
            for (O x = f->u_row_beg[k]; x < f->u_row_end[k]; x++) {
              int c = f->u_row_col[x];
              O s = f->u_col_end[c]++;
              f->u_col_pos[s] = k;
              f->u_col_val[s] = f->u_row_val[x];
            }
          f->colfile_end = m > 0 ? acc : 0;
          f->rowfile_last = K.lend;
          lu_build_row_file(f, m, ticks);
          st = eta_file_reserve(&f->etas, std::min<int64_t>(2147483647, lp->eta_cap_hint));
          for (int k = 0; k < m; k++) {
            f->col_ustep[f->ustep_col[k]] = k;
            f->ustep_pos[k] = f->pos_ustep[k] = k;
            f->row_pos[f->pos_row[k]] = k;
          }
          tick_add(ticks, (uint64_t)(8 * m + 4 * d + 3 * nl));
        }
      }
    }
  }

  // Pivot-ratio test.
  if (!trial) {
    R big = 1, small = 1;
    for (int k = 0; k < q; k++) {
      R a = lu_abs(f->diag_inv[k]);
      if (a > big) big = a;
      if (a < small) small = a;
    }
    R ratio = big / small;
    if (ratio_out) {
      *ratio_out = (double)ratio;
    } else if ((ratio > R(1e9) && R(u) < R(0.1)) || (ratio > R(1e10) && R(u) < R(0.2)) ||
               (ratio > R(1e11) && R(u) < R(0.3)) || (ratio > R(1e12) && R(u) < R(0.5)) ||
               (ratio > R(1e13) && R(u) < R(0.9999899999))) {
      st = LU_NUMERICS;
    }
  }
  tick_add(ticks, (uint64_t)K.work + (uint64_t)q);
  f->elim_work += K.ework;

  if (st == 0 && !trial) {
    f->factored = 1;
  } else if (st == ZRVERR_SINGULAR && mask) {
    f->factored = 1;
  } else {
    if (st == ZRVERR_NO_MEMORY && !cf_fail) {
      mem_free(&f->l_own_row);
      mem_free(&f->l_own_val);
      eta_file_reserve(&f->etas, 0);
      mem_free(&f->u_col_pos);
      mem_free(&f->u_col_val);
      mem_free(&f->lrow_end);
      mem_free(&f->lrow_beg);
      mem_free(&f->lrow_pos);
      mem_free(&f->lrow_val);
      mem_free(&f->u_row_col);
      mem_free(&f->u_row_val);
      f->l_row = nullptr;
      f->l_val = nullptr;
      f->colfile_len = f->colfile_limit = f->rowfile_len = f->lrow_len = 0;
    }
    lu_invalidate_t(f);
  }
  if (st == 0 && !trial) mem_free(work_block);
  return st;
}

#define LU_KERNEL_INST(R, O)                                                                                     \
  template void lu_build_row_file<R, O>(LuFactorT<R, O> *, int, TickCounter *);                                 \
  template int lu_factor_kernel<R, O>(LuProblem *, const int *, int, int **, int **, double, double, double,    \
                                      int **, int, const int *, double *, TickCounter *);
LU_INSTANTIATE(LU_KERNEL_INST)
