// Dense kernels of the supernodal factorization: the symmetric update of a
// target panel's triangle, the rectangular update of its rectangle, and the
// triangular solve that turns a factorized panel's rectangle rows into rows
// of L. Each has hand-written loops for narrow operands, a BLAS path, and
// (for the updates) a blocked path working in chunks of 28 rows and 28 values
// of depth. All paths add the same products; they differ only in the order of
// the additions. Ticks are charged as fixed functions of the dimensions.
#include <cstring>

#include "barrier/cholesky/dense_blas.h"
#include "barrier/cholesky/cholesky_internal.h"

namespace {

// Position of entry (v, col) in a packed lower triangle.
inline int64_t tri(int64_t v, int64_t col) { return v * (v + 1) / 2 + col; }

// Keeps four partial sums so that additions in one step do not wait on each other. The leftover
// elements go to the first sum: with n = 6, indices 0 to 3 fill s0 to s3 and indices 4 and 5 both
// go to s0. Rounding can therefore differ in the last bits from dot2x2, which adds strictly left
// to right. A length of zero gives 0.
inline double dot(const double *a, const double *b, int32_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int32_t l = 0;
  for (; l + 4 <= n; l += 4) {
    s0 += a[l] * b[l];
    s1 += a[l + 1] * b[l + 1];
    s2 += a[l + 2] * b[l + 2];
    s3 += a[l + 3] * b[l + 3];
  }
  for (; l < n; l++) s0 += a[l] * b[l];
  return (s0 + s1) + (s2 + s3);
}

// Two rows against two copy rows: the four dot products at once.
inline void dot2x2(const double *a0, const double *a1, const double *b0, const double *b1, int32_t n, double *out) {
  double s00 = 0, s01 = 0, s10 = 0, s11 = 0;
  for (int32_t l = 0; l < n; l++) {
    double x0 = a0[l], x1 = a1[l], y0 = b0[l], y1 = b1[l];
    s00 += x0 * y0;
    s01 += x0 * y1;
    s10 += x1 * y0;
    s11 += x1 * y1;
  }
  // The order is row-major over the 2 x 2 block: a0·b0, a0·b1, a1·b0, a1·b1. The callers add
  // out[0] and out[1] to the first target row, and out[2] and out[3] to the second.
  out[0] = s00;
  out[1] = s01;
  out[2] = s10;
  out[3] = s11;
}

// Compares only the two ends, so the answer is right only for strictly increasing positions: {4,
// 5, 6} passes because 6 - 4 = 2 = count - 1, but an unsorted {3, 9, 5} would pass too. Lists of
// zero or one entry count as consecutive, which also avoids reading p[-1].
bool consecutive(const int32_t *p, int32_t count) { return count <= 1 || p[count - 1] - p[0] == count - 1; }

// Charge of the BLAS and blocked update paths.
uint64_t block_charge(int64_t R, int64_t q, int64_t K) {
  // The 64-bit parameters keep R * q * K from overflowing 32 bits, and every division truncates.
  // For R = q = K = 28 the terms are 28 + 2352 + 1 + 784 + 196 + 2 + 5488 = 8851, and the return
  // value is 7080 + 1 = 7081.
  int64_t E = R + 3 * R * q + 1 + 28 * (R / 28) * q + (R * q * K) / 112 + 2 + (R * q * K) / 4;
  if (K > 28) E += 2 * R * K + 1;
  return static_cast<uint64_t>(0.8 * static_cast<double>(E)) + 1;
}

// The BLAS path of the rectangular update.
void gemm_blas(int32_t R, int32_t q, int32_t ws, const double *below, const double *copy, double *T, int32_t d,
               int32_t wt, const int32_t *cr, const int32_t *c, double *kscratch) {
  bool ccons = consecutive(c, q);
  if (R >= 1 && q >= 1 && ccons && consecutive(cr, R)) {
    // BLAS reads the row-major arrays as column-major ones: each row of copy, below and T becomes
    // a column, with d, ws and wt as leading dimensions. The product is thus q x R and lands in T
    // as R rows of q values. The beta of 1.0 adds to T instead of overwriting it.
    blas_dgemm('T', 'N', q, R, ws, 1.0, copy, d, below, ws, 1.0, T + static_cast<int64_t>(cr[0]) * wt + c[0], wt);
    return;
  }
  // Working in row chunks bounds the scratch to CHOL_BLOCK * q doubles. It also lets a chunk whose
  // own rows are consecutive go straight into T even if the whole row list has gaps.
  for (int32_t i0 = 0; i0 < R; i0 += CHOL_BLOCK) {
    int32_t m = R - i0 < CHOL_BLOCK ? R - i0 : CHOL_BLOCK;
    const double *rows = below + static_cast<int64_t>(i0) * ws;
    if (ccons && consecutive(cr + i0, m)) {
      blas_dgemm('T', 'N', q, m, ws, 1.0, copy, d, rows, ws, 1.0, T + static_cast<int64_t>(cr[i0]) * wt + c[0], wt);
      continue;
    }
    // The product is added to the scratch with beta 1.0, so values left over from the previous
    // chunk would otherwise end up in T.
    std::memset(kscratch, 0, sizeof(double) * m * q);
    blas_dgemm('T', 'N', q, m, ws, 1.0, copy, d, rows, ws, 1.0, kscratch, q);
    for (int32_t i = 0; i < m; i++) {
      double *trow = T + static_cast<int64_t>(cr[i0 + i]) * wt;
      const double *srow = kscratch + static_cast<int64_t>(i) * q;
      for (int32_t j = 0; j < q; j++) trow[c[j]] += srow[j];
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Micro-kernels: W(i, j) += Σ_{t<depth} U(i, t)·V(j, t), 2 × 2 blocks of sums.

void blk28_micro(int32_t m, int32_t k, int32_t depth, const double *U, const double *V, double *W, int32_t su,
                 int32_t sv, int32_t sw) {
  int32_t i = 0;
  // Rows go in pairs so that dot2x2 can share its loads. An odd last column is finished inside the
  // pair, and an odd last row is handled after the loop. W is only added to, so callers can sum
  // several depth chunks into the same block.
  for (; i + 2 <= m; i += 2) {
    const double *u0 = U + static_cast<int64_t>(i) * su, *u1 = u0 + su;
    double *w0 = W + static_cast<int64_t>(i) * sw, *w1 = w0 + sw;
    int32_t j = 0;
    for (; j + 2 <= k; j += 2) {
      const double *v0 = V + static_cast<int64_t>(j) * sv, *v1 = v0 + sv;
      double s[4];
      dot2x2(u0, u1, v0, v1, depth, s);
      w0[j] += s[0];
      w0[j + 1] += s[1];
      w1[j] += s[2];
      w1[j + 1] += s[3];
    }
    if (j < k) {
      const double *v0 = V + static_cast<int64_t>(j) * sv;
      w0[j] += dot(u0, v0, depth);
      w1[j] += dot(u1, v0, depth);
    }
  }
  if (i < m) {
    const double *u0 = U + static_cast<int64_t>(i) * su;
    double *w0 = W + static_cast<int64_t>(i) * sw;
    for (int32_t j = 0; j < k; j++) w0[j] += dot(u0, V + static_cast<int64_t>(j) * sv, depth);
  }
}

void blk28_micro_sse2(int32_t m, int32_t k, int32_t depth, const double *U, const double *V, double *W, int32_t su,
                      int32_t sv, int32_t sw) {
#if defined(__SSE2__)
  // Packed two-double sums over the 2 x 2 blocks; rows start on 16-byte
  // boundaries when the caller's strides are even, but unaligned loads keep
  // the kernel safe on any row. An odd last column or row goes to the plain
  // kernel.
  const int32_t m2 = m & ~1, k2 = k & ~1;
  for (int32_t i = 0; i < m2; i += 2) {
    const double *u0 = U + static_cast<int64_t>(i) * su, *u1 = u0 + su;
    double *w0 = W + static_cast<int64_t>(i) * sw, *w1 = w0 + sw;
    for (int32_t j = 0; j < k2; j += 2) {
      const double *v0 = V + static_cast<int64_t>(j) * sv, *v1 = v0 + sv;
      __m128d s00 = _mm_setzero_pd(), s01 = _mm_setzero_pd(), s10 = _mm_setzero_pd(), s11 = _mm_setzero_pd();
      int32_t t = 0;
      for (; t + 2 <= depth; t += 2) {
        __m128d a0 = _mm_loadu_pd(u0 + t), a1 = _mm_loadu_pd(u1 + t);
        __m128d b0 = _mm_loadu_pd(v0 + t), b1 = _mm_loadu_pd(v1 + t);
        s00 = _mm_add_pd(s00, _mm_mul_pd(a0, b0));
        s01 = _mm_add_pd(s01, _mm_mul_pd(a0, b1));
        s10 = _mm_add_pd(s10, _mm_mul_pd(a1, b0));
        s11 = _mm_add_pd(s11, _mm_mul_pd(a1, b1));
      }
      double r[8];
      _mm_storeu_pd(r, s00);
      _mm_storeu_pd(r + 2, s01);
      _mm_storeu_pd(r + 4, s10);
      _mm_storeu_pd(r + 6, s11);
      // Each register holds the sums of the even and the odd depth positions separately, so its
      // two halves are added before the scalar tail joins in.
      double x00 = r[0] + r[1], x01 = r[2] + r[3], x10 = r[4] + r[5], x11 = r[6] + r[7];
      // Handles the last value of an odd depth. blk28_gemm and blk28_syrk choose this kernel only
      // for even depths, so the loop does nothing for them.
      for (; t < depth; t++) {
        x00 += u0[t] * v0[t];
        x01 += u0[t] * v1[t];
        x10 += u1[t] * v0[t];
        x11 += u1[t] * v1[t];
      }
      w0[j] += x00;
      w0[j + 1] += x01;
      w1[j] += x10;
      w1[j + 1] += x11;
    }
  }
  // The leftover column covers only the m2 paired rows, while the leftover row covers all k
  // columns, so the corner entry is added exactly once. With m = 3 and k = 5 that makes 8 entries
  // in the blocks, 2 in the column and 5 in the row, 15 in total.
  if (k2 < k) blk28_micro(m2, 1, depth, U, V + static_cast<int64_t>(k2) * sv, W + k2, su, sv, sw);
  if (m2 < m)
    blk28_micro(1, k, depth, U + static_cast<int64_t>(m2) * su, V, W + static_cast<int64_t>(m2) * sw, su, sv, sw);
#else
  blk28_micro(m, k, depth, U, V, W, su, sv, sw);
#endif
}

// ---------------------------------------------------------------------------
// Blocked updates.

void blk28_gemm(int32_t R, int32_t q, int32_t ws, const double *below, const double *copy, double *T, int32_t d,
                int32_t wt, const int32_t *cr, const int32_t *c, double *stage, double *kscratch, int aligned) {
  bool ccons = consecutive(c, q);
  for (int32_t i0 = 0; i0 < R; i0 += CHOL_BLOCK) {
    int32_t m = R - i0 < CHOL_BLOCK ? R - i0 : CHOL_BLOCK;
    const double *rows = below + static_cast<int64_t>(i0) * ws;
    // Decided per row chunk. A consecutive chunk accumulates directly in T with stride wt; any
    // other goes through kscratch, packed with stride q, and is scattered at the end. The scratch
    // must hold m * q doubles.
    bool direct = ccons && consecutive(cr + i0, m);
    double *W;
    int32_t sw;
    if (direct) {
      W = T + static_cast<int64_t>(cr[i0]) * wt + c[0];
      sw = wt;
    } else {
      W = kscratch;
      sw = q;
      std::memset(W, 0, sizeof(double) * m * q);
    }
    // Every depth chunk adds into the same W, so the sums over all ws values are complete only
    // after this loop. That is why the clearing comes before it and the scatter after it.
    for (int32_t t0 = 0; t0 < ws; t0 += CHOL_BLOCK) {
      int32_t k = ws - t0 < CHOL_BLOCK ? ws - t0 : CHOL_BLOCK;
      // With a single depth chunk the source rows are already short, so they are read in place
      // with stride ws and stage is not touched.
      if (ws <= CHOL_BLOCK) {
        blk28_micro(m, q, k, rows + t0, copy + t0, W, ws, d, sw);
        continue;
      }
      // Packs the m x k piece tightly, which turns the row stride from ws into k. The stage buffer
      // must hold up to CHOL_BLOCK * CHOL_BLOCK doubles.
      for (int32_t i = 0; i < m; i++)
        std::memcpy(stage + static_cast<int64_t>(i) * k, rows + static_cast<int64_t>(i) * ws + t0, sizeof(double) * k);
      // Parity of k is tested for each chunk, because k is the row stride of stage as well as the
      // depth. With chunks of 28, ws = 61 splits into 28, 28 and 5, and only the last one falls
      // back to the plain kernel.
      if (aligned && k % 2 == 0 && d % 2 == 0)
        blk28_micro_sse2(m, q, k, stage, copy + t0, W, k, d, sw);
      else
        blk28_micro(m, q, k, stage, copy + t0, W, k, d, sw);
    }
    if (!direct) {
      for (int32_t i = 0; i < m; i++) {
        double *trow = T + static_cast<int64_t>(cr[i0 + i]) * wt;
        const double *srow = W + static_cast<int64_t>(i) * q;
        for (int32_t j = 0; j < q; j++) trow[c[j]] += srow[j];
      }
    }
  }
}

void blk28_syrk(int32_t q, int32_t ws, const double *src, const double *copy, double *T, int32_t d,
                const int32_t *c, double *stage, double *kscratch, int aligned) {
  // Each row chunk is multiplied by the copy rows up to its own last row, so a small triangle
  // above the diagonal is computed as well and then dropped by the scatter. With q = 30 and chunks
  // of 28, the second chunk computes rows 28 and 29 against 30 columns, and entry (28, 29) is
  // never added to T.
  for (int32_t i0 = 0; i0 < q; i0 += CHOL_BLOCK) {
    int32_t m = q - i0 < CHOL_BLOCK ? q - i0 : CHOL_BLOCK;
    int32_t cols = i0 + m;  // copy rows 0 .. i0+m-1
    std::memset(kscratch, 0, sizeof(double) * q * m);
    for (int32_t t0 = 0; t0 < ws; t0 += CHOL_BLOCK) {
      int32_t k = ws - t0 < CHOL_BLOCK ? ws - t0 : CHOL_BLOCK;
      for (int32_t i = 0; i < m; i++)
        std::memcpy(stage + static_cast<int64_t>(i) * k, src + static_cast<int64_t>(i0 + i) * ws + t0,
                    sizeof(double) * k);
      if (aligned && k % 2 == 0 && d % 2 == 0)
        blk28_micro_sse2(m, cols, k, stage, copy + t0, kscratch, k, d, q);
      else
        blk28_micro(m, cols, k, stage, copy + t0, kscratch, k, d, q);
    }
    for (int32_t i = 0; i < m; i++) {
      int32_t row = i0 + i;
      int64_t v = c[row];
      const double *srow = kscratch + static_cast<int64_t>(i) * q;
      // Because the positions in c are non-negative and strictly increasing, c[row] == row forces
      // c[j] == j for every earlier j, so no index lookup is needed.
      if (v == row) {
        // Positions are the identity up to here: one contiguous run.
        double *trow = T + tri(v, 0);
        for (int32_t j = 0; j <= row; j++) trow[j] += srow[j];
      } else {
        // For c = {0, 1, 3}, row 2 goes to target row 3, which starts at 3 * 4 / 2 = 6, so its
        // three sums land at 6, 7 and 9.
        for (int32_t j = 0; j <= row; j++) T[tri(v, c[j])] += srow[j];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Update kernels.

void chol_kernel_syrk(int32_t q, int32_t ws, const double *src, const double *copy, int32_t d, double *T,
                      const int32_t *c, double *stage, double *kscratch, int flags, TickCounter *ticks) {
  // The positions in c must increase: the loops take j <= i and rely on c[j] <= c[i] to stay
  // inside the packed lower triangle. An empty update charges no ticks.
  if (q <= 0) return;
  // Only this path uses stage and kscratch. It charges about half the rectangular cost for a q x q
  // target and returns before the charge at the end of the function.
  if (ws >= 56) {
    blk28_syrk(q, ws, src, copy, T, d, c, stage, kscratch, flags & CHOL_KERNEL_ALIGNED);
    tick_add(ticks, block_charge(q, q, ws) / 2 + 1);
    return;
  }
  if (ws == 1) {
    for (int32_t i = 0; i < q; i++) {
      double a = src[i];
      int64_t base = tri(c[i], 0);
      for (int32_t j = 0; j <= i; j++) T[base + c[j]] += a * copy[static_cast<int64_t>(j) * d];
    }
  } else if (ws == 2) {
    for (int32_t i = 0; i < q; i++) {
      double a0 = src[2 * i], a1 = src[2 * i + 1];
      int64_t base = tri(c[i], 0);
      for (int32_t j = 0; j <= i; j++) {
        const double *y = copy + static_cast<int64_t>(j) * d;
        T[base + c[j]] += a0 * y[0] + a1 * y[1];
      }
    }
  } else {
    // Two target rows at a time, the columns in pairs (2 x 2 blocks of sums).
    int32_t i = 0;
    for (; i + 2 <= q; i += 2) {
      const double *a0 = src + static_cast<int64_t>(i) * ws, *a1 = a0 + ws;
      int64_t b0 = tri(c[i], 0), b1 = tri(c[i + 1], 0);
      int32_t j = 0;
      // Both rows share columns 0 to i, and since i is even here that count is odd. For i = 2,
      // columns 0 and 1 form one block, column 2 is the leftover, and the diagonal entry of row 3
      // is added separately.
      for (; j + 2 <= i + 1; j += 2) {
        const double *y0 = copy + static_cast<int64_t>(j) * d, *y1 = y0 + d;
        double s[4];
        dot2x2(a0, a1, y0, y1, ws, s);
        T[b0 + c[j]] += s[0];
        T[b0 + c[j + 1]] += s[1];
        T[b1 + c[j]] += s[2];
        T[b1 + c[j + 1]] += s[3];
      }
      if (j < i + 1) {  // odd leftover column j = i, for both rows
        const double *y0 = copy + static_cast<int64_t>(j) * d;
        T[b0 + c[j]] += dot(a0, y0, ws);
        T[b1 + c[j]] += dot(a1, y0, ws);
      }
      // Column i + 1 exists only in the second row of the pair; in the first row it would lie
      // above the diagonal.
      T[b1 + c[i + 1]] += dot(a1, copy + static_cast<int64_t>(i + 1) * d, ws);
    }
    if (i < q) {
      const double *a0 = src + static_cast<int64_t>(i) * ws;
      int64_t b0 = tri(c[i], 0);
      for (int32_t j = 0; j <= i; j++) T[b0 + c[j]] += dot(a0, copy + static_cast<int64_t>(j) * d, ws);
    }
  }
  // Entries of the triangle times (ws + 3) / 4, with the division done last. For q = 4 and ws = 5
  // this is 10 * 8 / 4 + 4 + 1 = 25.
  tick_add(ticks, static_cast<uint64_t>(q) * (q + 1) / 2 * static_cast<uint64_t>(ws + 3) / 4 + q + 1);
}

// Places every sum through cr and c individually, so unlike the blocked and BLAS paths it needs no
// ordering of the positions. It charges its own ticks, so a caller must not charge the same work
// again.
void chol_kernel_gemm_plain(int32_t R, int32_t q, int32_t ws, const double *below, const double *copy, double *T,
                            int32_t d, int32_t wt, const int32_t *cr, const int32_t *c, TickCounter *ticks) {
  int32_t i = 0;
  for (; i + 2 <= R; i += 2) {
    const double *a0 = below + static_cast<int64_t>(i) * ws, *a1 = a0 + ws;
    double *t0 = T + static_cast<int64_t>(cr[i]) * wt, *t1 = T + static_cast<int64_t>(cr[i + 1]) * wt;
    int32_t j = 0;
    for (; j + 2 <= q; j += 2) {
      const double *y0 = copy + static_cast<int64_t>(j) * d, *y1 = y0 + d;
      double s[4];
      dot2x2(a0, a1, y0, y1, ws, s);
      t0[c[j]] += s[0];
      t0[c[j + 1]] += s[1];
      t1[c[j]] += s[2];
      t1[c[j + 1]] += s[3];
    }
    if (j < q) {
      const double *y0 = copy + static_cast<int64_t>(j) * d;
      t0[c[j]] += dot(a0, y0, ws);
      t1[c[j]] += dot(a1, y0, ws);
    }
  }
  if (i < R) {
    const double *a0 = below + static_cast<int64_t>(i) * ws;
    double *t0 = T + static_cast<int64_t>(cr[i]) * wt;
    for (int32_t j = 0; j < q; j++) t0[c[j]] += dot(a0, copy + static_cast<int64_t>(j) * d, ws);
  }
  tick_add(ticks, static_cast<uint64_t>(R) * q * static_cast<uint64_t>(ws + 3) / 4 + R + 1);
}

void chol_kernel_gemm(int choice, int32_t R, int32_t q, int32_t ws, const double *below, const double *copy,
                      double *T, int32_t d, int32_t wt, const int32_t *cr, const int32_t *c, double *stage,
                      double *kscratch, int flags, TickCounter *ticks) {
  if (R <= 0 || q <= 0) return;
  // Source widths of 1 and 2 are handled before choice is looked at, so a requested BLAS or
  // blocked path has no effect on them.
  if (ws == 1) {
    for (int32_t i = 0; i < R; i++) {
      double a = below[i];
      double *trow = T + static_cast<int64_t>(cr[i]) * wt;
      for (int32_t j = 0; j < q; j++) trow[c[j]] += a * copy[static_cast<int64_t>(j) * d];
    }
    tick_add(ticks, 2 * static_cast<uint64_t>(R) * q + R + 1);
    return;
  }
  if (ws == 2) {
    for (int32_t i = 0; i < R; i++) {
      double a0 = below[2 * i], a1 = below[2 * i + 1];
      double *trow = T + static_cast<int64_t>(cr[i]) * wt;
      for (int32_t j = 0; j < q; j++) {
        const double *y = copy + static_cast<int64_t>(j) * d;
        trow[c[j]] += a0 * y[0] + a1 * y[1];
      }
    }
    tick_add(ticks, 3 * static_cast<uint64_t>(R) * q + R + 1);
    return;
  }
  int path;  // 1 hand-written, 2 BLAS, 3 blocked
  // Choice 0 decides by size: both the depth and the column count must reach CHOL_BLOCK, while R
  // plays no part. Choices 2 and 3 force their path regardless of size, and any other value means
  // the hand-written loops.
  switch (choice) {
    case 0:
      if (ws >= CHOL_BLOCK && q >= CHOL_BLOCK)
        path = (flags & CHOL_KERNEL_BLAS) ? 2 : 3;
      else
        path = 1;
      break;
    case 2: path = 2; break;
    case 3: path = 3; break;
    default: path = 1; break;
  }
  // A missing BLAS falls back to the blocked path. Both share the charge below, so the tick count
  // does not depend on whether BLAS is present.
  if (path == 2 && !blas_available()) path = 3;
  if (path == 1) {
    chol_kernel_gemm_plain(R, q, ws, below, copy, T, d, wt, cr, c, ticks);
    return;
  }
  if (path == 2)
    gemm_blas(R, q, ws, below, copy, T, d, wt, cr, c, kscratch);
  else
    blk28_gemm(R, q, ws, below, copy, T, d, wt, cr, c, stage, kscratch, flags & CHOL_KERNEL_ALIGNED);
  tick_add(ticks, block_charge(R, q, ws));
}

// ---------------------------------------------------------------------------
// Triangular solve of the rectangle rows: L11·diag(D)·l = x for every row.

void chol_kernel_trsm(int32_t R, int32_t w, double *X, const double *S, const double *inv, double *work, int flags,
                      TickCounter *ticks) {
  if (R <= 0) return;
  // The unit diagonal of L11 leaves nothing to eliminate for a single column, so only the scaling
  // by the inverse of D remains.
  if (w == 1) {
    for (int32_t i = 0; i < R; i++) X[i] *= inv[0];
    tick_add(ticks, 2 * static_cast<uint64_t>(R) + 1);
    return;
  }
  if (w == 2) {
    double s10 = S[1];
    for (int32_t i = 0; i < R; i++) {
      double x0 = X[2 * i], x1 = X[2 * i + 1];
      X[2 * i] = x0 * inv[0];
      // Elimination uses the unscaled x0, not the value just stored. With s10 = 2, inv = {0.5,
      // 0.25} and the row (4, 12), the results are 4 * 0.5 = 2 and (12 - 2 * 4) * 0.25 = 1.
      X[2 * i + 1] = (x1 - s10 * x0) * inv[1];
    }
    tick_add(ticks, 4 * static_cast<uint64_t>(R) + 1);
    return;
  }
  // The product is formed in 64 bits so that wide panels with many rows do not overflow. This
  // branch needs w * w doubles in work; the substitution below needs 2 * w, which is no more since
  // w is at least 3 here.
  if ((flags & CHOL_KERNEL_BLAS) && static_cast<int64_t>(w) * w * R >= CHOL_BLAS_TRSM_MIN_WORK && blas_available()) {
    // Strict lower triangle as a w x w column-major matrix; the rectangle is
    // w x R column-major (each row one column).
    for (int32_t i = 1; i < w; i++)
      for (int32_t j = 0; j < i; j++) work[i + static_cast<int64_t>(j) * w] = S[tri(i, j)];
    // The 'U' makes the solver take the diagonal as ones and the second 'L' keeps it out of the
    // upper part, so the entries of work not filled above may hold anything. The solve overwrites
    // X with unscaled values, and the division by D has to follow it.
    blas_dtrsm('L', 'L', 'N', 'U', w, R, 1.0, work, w, X, w);
    for (int32_t i = 0; i < R; i++) {
      double *x = X + static_cast<int64_t>(i) * w;
      for (int32_t j = 0; j < w; j++) x[j] *= inv[j];
    }
  } else {
    // Forward substitution two rows at a time, keeping the unscaled values.
    int32_t i = 0;
    for (; i + 2 <= R; i += 2) {
      double *x0 = X + static_cast<int64_t>(i) * w, *x1 = x0 + w;
      for (int32_t j = 0; j < w; j++) {
        const double *srow = S + tri(j, 0);
        double a0 = x0[j], a1 = x1[j];
        for (int32_t k = 0; k < j; k++) {
          a0 -= srow[k] * work[k];
          a1 -= srow[k] * work[w + k];
        }
        // The unscaled values stay in work, the first row in its first w entries and the second
        // row in the next w, because x0 and x1 are overwritten with scaled ones. Reading those
        // back in later columns would apply the inverse of D too early.
        work[j] = a0;
        work[w + j] = a1;
        x0[j] = a0 * inv[j];
        x1[j] = a1 * inv[j];
      }
    }
    // An odd last row runs the same recurrence alone, reusing the first w entries of work.
    if (i < R) {
      double *x0 = X + static_cast<int64_t>(i) * w;
      for (int32_t j = 0; j < w; j++) {
        const double *srow = S + tri(j, 0);
        double a0 = x0[j];
        for (int32_t k = 0; k < j; k++) a0 -= srow[k] * work[k];
        work[j] = a0;
        x0[j] = a0 * inv[j];
      }
    }
  }
  // Both branches for w >= 3 charge the same amount, so ticks do not reveal which one ran. For R =
  // 10 and w = 4 it is 10 * 4 * 5 / 2 + 10 + 1 = 111.
  tick_add(ticks, static_cast<uint64_t>(R) * w * static_cast<uint64_t>(w + 1) / 2 + R + 1);
}
