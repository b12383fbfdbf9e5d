// The augmented form of the indefinite solver's matrix ([D1 - sQ, A'; A, D2]
// read from a problem's constraint matrix, Q and the diagonal) against the
// column form of the same K: equal entries, norms and row sums, scattered
// columns and extended-precision products, with and without the Q term.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "indef_fixture.h"
#include "model/problem.h"
#include "model/qpdata.h"

namespace {

// An augmented index below kCols names a column of A, and kCols + r names row r: index 6 is row 2.
constexpr int kCols = 4, kRows = 3, kN = kCols + kRows;

// A by columns: (row, value).
const std::vector<std::vector<std::pair<int, double>>> kA = {
    {{0, 1.0}, {2, -2.0}}, {{1, 3.0}}, {{0, 0.5}, {1, -1.0}, {2, 4.0}}, {}};
// Q (symmetric, both triangles) over the first 3 columns.
const double kQ[3][3] = {{2.0, 0.5, 0.0}, {0.5, 1.0, -0.25}, {0.0, -0.25, 3.0}};
// Covers all four columns while kQ stops at three, so only this kind of Q changes the last
// column's diagonal.
const double kQdiag[kCols] = {2.0, 1.0, 3.0, 0.5};
const double kDiag[kN] = {-1.0, -2.0, -0.5, -4.0, 0.1, 0.2, 0.3};
// Columns and rows of A are mixed (position 1 is row 2), so a routine that confuses a position
// with an augmented index returns wrong entries.
const int32_t kPerm[kN] = {3, 6, 0, 5, 1, 2, 4};  // solver position -> augmented index

// The Problem's pointers lead into this object's own members and vectors. It must outlive whatever
// reads p, and a copy would free p twice. qkind 0 means no Q, 1 a separable Q given by its
// diagonal, 2 a Q stored by columns.
struct Source {
  Problem *p = nullptr;
  LpData d{};
  QpData qp{};
  QMatrix q{};
  std::vector<int64_t> beg, end, qbeg;
  std::vector<int32_t> ind, qcnt, qind;
  std::vector<double> val, qval, qdiag;
  std::vector<char> sense;

  Source(int sense_sign, int qkind) {
    // The zeroed memory leaves p->qp null, which is how the early return for qkind 0 says that
    // there is no Q.
    p = static_cast<Problem *>(calloc(1, sizeof(Problem)));
    p->data = &d;
    d.nrows = kRows;
    d.ncols = d.ncols_total = kCols;
    d.objsense = sense_sign;
    sense.assign(kRows, 'E');
    d.sense = sense.data();
    // The size of ind before and after the pushes bounds each column as a half-open range. Column
    // 3 is empty, so both its bounds are 6.
    for (int j = 0; j < kCols; ++j) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (auto &[r, v] : kA[static_cast<size_t>(j)]) {
        ind.push_back(r);
        val.push_back(v);
      }
      end.push_back(static_cast<int64_t>(ind.size()));
    }
    // The pointers are taken only after the loop, since push_back may move the storage.
    d.matbeg = beg.data();
    d.matend = end.data();
    d.matind = ind.data();
    d.matval = val.data();
    if (qkind == 0) return;
    p->qp = &qp;
    qp.qmat = &q;
    if (qkind == 1) {
      q.separable = 1;
      qdiag.assign(kQdiag, kQdiag + kCols);
      q.diag = qdiag.data();
      return;
    }
    q.qcols = 3;
    // The columns hold 2, 3 and 2 nonzeros, so qbeg becomes 0, 2, 5 and qcnt 2, 3, 2.
    for (int j = 0; j < 3; ++j) {
      qbeg.push_back(static_cast<int64_t>(qind.size()));
      for (int i = 0; i < 3; ++i)
        if (kQ[i][j] != 0.0) {
          qind.push_back(i);
          qval.push_back(kQ[i][j]);
        }
      qcnt.push_back(static_cast<int32_t>(qind.size() - static_cast<size_t>(qbeg.back())));
    }
    q.qbeg = qbeg.data();
    q.qcnt = qcnt.data();
    q.qind = qind.data();
    q.qval = qval.data();
  }
  ~Source() { free(p); }

  // The same K, dense by augmented index.
  DenseSym dense(int qkind, int use_q) const {
    // Q enters as -objsense * Q: entry (0,0) is -1 - 2 = -3 for objsense 1 and -1 + 2 = 1 for
    // objsense -1.
    DenseSym k(kN);
    for (int i = 0; i < kN; ++i) k.at(i, i) = kDiag[i];
    for (int j = 0; j < kCols; ++j)
      for (auto &[r, v] : kA[static_cast<size_t>(j)]) k.set(kCols + r, j, v);
    if (use_q && qkind == 1)
      for (int j = 0; j < kCols; ++j) k.at(j, j) -= d.objsense * kQdiag[j];
    // kQ lists both triangles and the loops visit both, so each entry is updated on its own
    // through at().
    if (use_q && qkind == 2)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) k.at(i, j) -= d.objsense * kQ[i][j];
    return k;
  }
};

// A solver of one supernode over all positions with the augmented form.
IndefSolver *augmented_solver(Source &src, int use_q) {
  // The solver keeps src.p, so src must stay alive until the caller has freed the solver.
  IndefSolver *s = nullptr;
  int32_t nc = kN, nr = kN;
  EXPECT_EQ(indef_solver_setup(nullptr, &s, kN, 1, &nc, &nr, use_q), 0);
  IndefMatrix *m = s->matrix;
  m->source = src.p;
  memcpy(s->perm, kPerm, sizeof kPerm);
  memcpy(m->aug_diag, kDiag, sizeof kDiag);
  // Row-wise copy of A.
  m->arow_start = static_cast<int64_t *>(mem_calloc(kRows + 1, sizeof(int64_t)));
  m->arow_index = static_cast<int32_t *>(mem_alloc(src.ind.size() * sizeof(int32_t)));
  m->arow_value = static_cast<double *>(mem_alloc(src.ind.size() * sizeof(double)));
  // Counting row r in slot r + 1 lets the running sum below turn counts into starts: two entries
  // in each row give 0, 2, 4, 6.
  for (int32_t r : src.ind) ++m->arow_start[r + 1];
  for (int r = 0; r < kRows; ++r) m->arow_start[r + 1] += m->arow_start[r];
  // A separate write position per row keeps arow_start intact. Visiting the columns in ascending
  // order leaves each row's columns ascending: row 0 gets columns 0 and 2.
  std::vector<int64_t> next(m->arow_start, m->arow_start + kRows);
  for (int j = 0; j < kCols; ++j)
    for (auto &[r, v] : kA[static_cast<size_t>(j)]) {
      m->arow_index[next[static_cast<size_t>(r)]] = j;
      m->arow_value[next[static_cast<size_t>(r)]++] = v;
    }
  return s;
}

TEST(IndefForms, AugmentedAndColumnFormsAgree) {
  for (int qkind : {0, 1, 2})
    for (int use_q : {0, 1})
      for (int sense_sign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "Q kind " << qkind << " use_q " << use_q << " sense " << sense_sign);
        Source src(sense_sign, qkind);
        // With use_q set, k already contains the Q term, so the column form carries it inside its
        // values while the augmented form has to add it from the problem.
        DenseSym k = src.dense(qkind, use_q);
        LowerCols l = lower_of(k);
        DravoHandle *h = nullptr;
        ASSERT_EQ(DravoCreate(&h, 1, kN, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
        ASSERT_EQ(DravoSetValues(h, l.val.data()), 0);
        // No analysis has run on this handle, so the order is written into both maps by hand. They
        // must stay inverse to each other: kPerm[0] = 3 gives from_input[3] = 0.
        for (int i = 0; i < kN; ++i) {
          h->to_input[i] = kPerm[i];
          h->from_input[kPerm[i]] = i;
        }
        IndefSolver *sa = augmented_solver(src, use_q), *sc = nullptr;
        int32_t nc = kN, nr = kN;
        ASSERT_EQ(indef_solver_setup(nullptr, &sc, kN, 1, &nc, &nr, use_q), 0);
        sc->matrix->colform = h;
        TickCounter *tc = tick_default_counter();
        for (int i = 0; i < kN; ++i)
          for (int j = 0; j < kN; ++j) {
            double ea = indef_matrix_entry(sa->matrix, i, j, use_q, tc);
            EXPECT_EQ(ea, indef_matrix_entry(sc->matrix, i, j, use_q, tc)) << i << "," << j;
            // Exact comparison is possible because the D1 and Q values are sums of powers of two,
            // and the values 0.1 to 0.3 are only copied.
            EXPECT_EQ(ea, k.at(kPerm[i], kPerm[j])) << i << "," << j;
          }
        int st = -1;
        double na = indef_matrix_norm(sa, &st, tc);
        ASSERT_EQ(st, 0);
        double nc_ = indef_matrix_norm(sc, &st, tc);
        ASSERT_EQ(st, 0);
        // The two forms may add a row's terms in different orders, so sums are compared up to a
        // few units in the last place.
        EXPECT_DOUBLE_EQ(na, nc_);
        for (int i = 0; i < kN; ++i) {
          EXPECT_DOUBLE_EQ(sa->row_abs_sum[i], sc->row_abs_sum[i]) << i;
          EXPECT_EQ(sa->diag[i], sc->diag[i]) << i;
        }
        // A second norm without a change of state does no work.
        uint64_t before = tc->count;
        // The tick count stands for the work done: it must not move when the stored norm is
        // returned.
        EXPECT_EQ(indef_matrix_norm(sa, &st, tc), na);
        EXPECT_EQ(tc->count, before);
        // Scattered columns (input index = augmented index here).
        std::vector<int32_t> pos(kN);
        for (int i = 0; i < kN; ++i) pos[static_cast<size_t>(i)] = kN - 1 - i;
        // The reversed map sends row r to slot 6 - r. The targets start at zero, so rows without
        // an entry must still read 0 afterwards.
        for (int c = 0; c < kN; ++c) {
          std::vector<double> da(kN, 0.0), dc(kN, 0.0);
          indef_scatter_column(sa->matrix, da.data(), c, pos.data(), use_q, tc);
          indef_scatter_column(sc->matrix, dc.data(), c, pos.data(), use_q, tc);
          EXPECT_EQ(da, dc) << "column " << c;
          for (int r = 0; r < kN; ++r) EXPECT_EQ(da[static_cast<size_t>(kN - 1 - r)], k.at(r, c));
        }
        // Products in extended precision.
        std::vector<double> x(kN);
        for (int i = 0; i < kN; ++i) x[static_cast<size_t>(i)] = 0.3 * i - 1.0;
        std::vector<long double> ya(kN), yc(kN);
        ASSERT_EQ(indef_matrix_multiply_ext(nullptr, sa->matrix, x.data(), ya.data(), use_q, tc), 0);
        ASSERT_EQ(indef_matrix_multiply_ext(nullptr, sc->matrix, x.data(), yc.data(), use_q, tc), 0);
        for (int i = 0; i < kN; ++i) {
          long double want = 0;
          // Both x and the result are indexed by solver position, hence kPerm on both sides of k.
          for (int j = 0; j < kN; ++j) want += static_cast<long double>(k.at(kPerm[i], kPerm[j])) * x[static_cast<size_t>(j)];
          EXPECT_NEAR(static_cast<double>(ya[static_cast<size_t>(i)]), static_cast<double>(want), 1e-15);
          EXPECT_NEAR(static_cast<double>(yc[static_cast<size_t>(i)]), static_cast<double>(want), 1e-15);
        }
        // The solvers go before the handle because sc's matrix points to h.
        indef_solver_free(&sa, tc);
        indef_solver_free(&sc, tc);
        DravoFree(&h);
      }
}

TEST(IndefForms, AugmentedKernels) {
  Source src(-1, 2);
  src.sense = {'E', 'L', 'G'};
  // The pointer is set again because assigning to the vector may replace its storage.
  src.d.sense = src.sense.data();
  TickCounter *tc = tick_default_counter();
  // The fill of -9 exposes entries that are left unwritten; the 'E' row must come out as a written
  // 0.
  std::vector<double> y = {1.0, 2.0, 3.0}, out(kN, -9.0);
  augsys_mult_at(src.p, y.data(), out.data(), tc);
  EXPECT_EQ(out[0], 1.0 * 1 + (-2.0) * 3);
  EXPECT_EQ(out[kCols + 0], 0.0);  // 'E' row
  EXPECT_EQ(out[kCols + 1], 2.0);  // 'L'
  EXPECT_EQ(out[kCols + 2], -3.0); // 'G'
  // The last three values belong to the rows. The 5 of the 'E' row has no effect: ax[0] is 1 +
  // 0.5.
  std::vector<double> x = {1, 1, 1, 1, 5, 6, 7}, ax(kRows);
  augsys_mult_a(src.p, x.data(), ax.data(), 1, tc);
  EXPECT_EQ(ax[0], 1.5);
  EXPECT_EQ(ax[1], 3.0 - 1.0 + 6.0);
  EXPECT_EQ(ax[2], -2.0 + 4.0 - 7.0);
  // Maximization: subtracting sQx adds Qx.
  std::vector<double> z = {1, 2, 3, 4}, w(kCols, 0.0);
  augsys_sub_q_times(src.p, z.data(), w.data(), tc);
  EXPECT_DOUBLE_EQ(w[0], 2.0 + 1.0);
  EXPECT_DOUBLE_EQ(w[1], 0.5 + 2.0 - 0.75);
  EXPECT_DOUBLE_EQ(w[2], -0.5 + 9.0);
  // Q has three columns, so z[3] = 4 reaches no entry.
  EXPECT_EQ(w[3], 0.0);
}

}  // namespace
