// The record of a linearised quadratic objective: the auxiliary columns of
// the linearisation, the node problem's objective and separable Q, the KKT
// problem of the companion, clones, and the McCormick cuts and scores of the
// quadratic branching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../pool_fixture.h"
#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/branch/quadbranch.h"
#include "mip/cuts/bqp_model.h"
#include "mip/data/working_copies.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/ext/mipquad.h"
#include "mip/ext/mipquad_kkt.h"
#include "mip/ext/mipquad_polish.h"
#include "mip/prop/kkt_tighten.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/integer_infeasibility.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

using Pool = TestCutPool;

struct Qp {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> q;  // symmetric; objective c'x + 1/2 x'Qx
  std::vector<std::vector<double>> rows;
  std::vector<char> sense;
  std::vector<double> rhs;
  int objsense = 1;
  bool names = false;
};

class MipQuad : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  std::vector<ZRVLPptr> made;

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    for (ZRVLPptr &p : made) ZRVfreeprob(env, &p);
    ZRVcloseZARNO(&env);
  }

  Problem *load(Qp m) {
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, "quad");
    EXPECT_EQ(st, 0);
    made.push_back(lp);
    const int n = static_cast<int>(m.obj.size());
    std::vector<std::string> nm;
    std::vector<char *> np;
    for (int j = 0; j < n; ++j) nm.push_back("x" + std::to_string(j));
    for (auto &s : nm) np.push_back(s.data());
    EXPECT_EQ(ZRVnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), nullptr, m.names ? np.data() : nullptr),
              0);
    for (size_t r = 0; r < m.rows.size(); ++r) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j)
        if (m.rows[r][j] != 0) ind.push_back(j), val.push_back(m.rows[r][j]);
      int beg = 0;
      EXPECT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[r], &m.sense[r], &beg, ind.data(),
                           val.data(), nullptr, nullptr),
                0);
    }
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < n; ++i)
        if (m.q[i][j] != 0) ind.push_back(i), val.push_back(m.q[i][j]);
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ind.push_back(0), val.push_back(0);
    EXPECT_EQ(ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    EXPECT_EQ(ZRVchgobjsen(env, lp, m.objsense), 0);
    Problem *p = reinterpret_cast<Problem *>(lp);
    EXPECT_EQ(lp_flush_pending(reinterpret_cast<Environment *>(env), p), 0);
    return p;
  }
  Environment *e() { return reinterpret_cast<Environment *>(env); }

  // The linearised problem of m and its node problem, set up with the
  // companion.
  struct Linearised {
    Problem *mip = nullptr, *node = nullptr;
  };
  Linearised linearised(const Qp &m) {
    Linearised l;
    l.mip = load(m);
    EXPECT_EQ(mipquad_linearize(e(), l.mip), 0);
    int st = 0;
    l.node = lp_clone_full(e(), l.mip, &st);
    EXPECT_EQ(st, 0);
    made.push_back(reinterpret_cast<ZRVLPptr>(l.node));
    EXPECT_EQ(mipquad_node_setup(e(), l.mip, l.node, companion_of(m)), 0);
    return l;
  }

  // The companion of p: its rows over the first n columns, without Q.
  Problem *companion_of(const Qp &m) {
    Qp c = m;
    for (auto &row : c.q) std::fill(row.begin(), row.end(), 0.0);
    Problem *p = load(c);
    made.pop_back();  // the record takes it over
    return p;
  }
};

// The quadratic part of the objective at x, from Q as loaded.
double quad_value(const Problem *lp, const std::vector<double> &x) {
  const QMatrix *q = lp->qp->qmat;
  double v = 0;
  for (int32_t j = 0; j < lp->data->ncols; ++j) {
    if (q->separable || !q->qbeg) {
      v += 0.5 * (q->diag ? q->diag[j] : 0.0) * x[j] * x[j];
      continue;
    }
    for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) v += 0.5 * q->qval[k] * x[q->qind[k]] * x[j];
  }
  return v;
}

// Q_00 = 2, Q_11 = -4, Q_01 = 3, Q_02 = 1 over x0 in [-3, 2], x1 in [1, 4],
// x2 in [0, inf), one row.
Qp three_column_model(int objsense) {
  Qp m;
  m.obj = {1, -2, 0.5};
  m.lb = {-3, 1, 0};
  m.ub = {2, 4, kInf};
  m.q = {{2, 3, 1}, {3, -4, 0}, {1, 0, 0}};
  m.rows = {{1, 1, 1}};
  m.sense = {'L'};
  m.rhs = {6};
  m.objsense = objsense;
  m.names = true;
  return m;
}

TEST_F(MipQuad, LinearisationAppendsOneColumnPerTermAgainstTheSense) {
  struct Case {
    int objsense;
    int32_t square_col;  // the original column whose square gets a column
    double square_ub;
  };
  for (Case c : {Case{1, 1, 16}, Case{-1, 0, 9}}) {
    SCOPED_TRACE(c.objsense);
    Problem *p = load(three_column_model(c.objsense));
    ASSERT_EQ(mipquad_linearize(e(), p), 0);
    ASSERT_EQ(p->data->ncols, 6);
    const MipQuadRecord *r = mipquad_record(p);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qp_mip_record_flag(p), 1);
    EXPECT_EQ(mipquad_is_separable(p), 0);
    EXPECT_EQ(lp_qp_extra_record(p), 1);
    EXPECT_EQ(r->orig_cols, 3);
    EXPECT_EQ(r->aux_count, 3);
    ASSERT_EQ(r->square_count, 1);
    EXPECT_EQ(r->square_src[0], c.square_col);
    const int32_t sq = r->square_aux[0];
    EXPECT_EQ(p->data->lb[sq], 0);
    EXPECT_EQ(p->data->ub[sq], c.square_ub);
    // Both entries of a pair name one column; the product's bounds are the
    // corners of the box, clipped where a bound is infinite.
    auto aux_of = [&](int32_t j, int32_t i) {
      for (int64_t k = r->entry_begin[j]; k < r->entry_begin[j] + r->entry_count[j]; ++k)
        if (r->entry_row[k] == i) return r->entry_aux[k];
      return -2;
    };
    EXPECT_EQ(aux_of(0, 1), aux_of(1, 0));
    EXPECT_EQ(aux_of(0, 2), aux_of(2, 0));
    const int32_t w01 = aux_of(0, 1), w02 = aux_of(0, 2);
    EXPECT_EQ(p->data->lb[w01], -12);
    EXPECT_EQ(p->data->ub[w01], 8);
    EXPECT_EQ(p->data->lb[w02], -kInf);
    EXPECT_EQ(p->data->ub[w02], kInf);
    EXPECT_EQ(aux_of(1 - c.square_col, 1 - c.square_col), -1);  // the diagonal that agrees stays
    for (int32_t a = 3; a < 6; ++a) {
      EXPECT_EQ(p->data->obj[a], 0);
      EXPECT_EQ(p->data->matcnt[a], 0);
      EXPECT_EQ(std::string(p->data->colname[a]), "QU" + std::to_string(a - 3));
    }
  }
}

TEST_F(MipQuad, SeparableRecordAndProblemsWithoutTerms) {
  Qp m;
  m.obj = {0, 0};
  m.lb = {-1, 0};
  m.ub = {2, 1};
  m.q = {{-2, 0}, {0, 3}};
  Problem *p = load(m);
  EXPECT_EQ(qp_mip_record_flag(p), 0);
  EXPECT_EQ(mipquad_is_separable(p), 0);
  EXPECT_EQ(mipquad_kkt_problem(p), nullptr);
  mipquad_clear(e(), p);
  mipquad_free(e(), p);
  ASSERT_EQ(mipquad_linearize(e(), p), 0);
  EXPECT_EQ(qp_mip_record_flag(p), 0);
  EXPECT_EQ(mipquad_is_separable(p), 1);
  const MipQuadRecord *r = mipquad_record(p);
  EXPECT_EQ(r->aux_count, 0);
  ASSERT_EQ(r->square_count, 1);
  EXPECT_EQ(r->square_src[0], 0);
  EXPECT_EQ(p->data->ub[2], 4);
  // Its node moves only the square to its column (1/2 Q_00) and keeps the
  // other diagonal term in its separable Q.
  Problem *node = linearised(m).node;
  EXPECT_EQ(node->data->obj[2], -1);
  ASSERT_TRUE(node->qp->qmat->separable);
  EXPECT_EQ(node->qp->qmat->diag[0], 0);
  EXPECT_EQ(node->qp->qmat->diag[1], 3);
  EXPECT_EQ(node->qp->qmat->diag[2], 0);
  ASSERT_NE(mipquad_kkt_problem(node), nullptr);
  EXPECT_EQ(mipquad_kkt_problem(node)->data->ncols, 4);  // m = 0: 2n columns
  EXPECT_EQ(mipquad_kkt_problem(node)->data->nrows, 2);

  // Squares that agree with the sense need no column, and without a
  // product there is no record.
  Qp convex = m;
  convex.q = {{2, 0}, {0, 3}};
  Problem *c = load(convex);
  ASSERT_EQ(mipquad_linearize(e(), c), 0);
  EXPECT_EQ(c->data->ncols, 2);
  EXPECT_EQ(mipquad_record(c), nullptr);
  EXPECT_EQ(lp_qp_extra_record(c), 0);
}

// The node objective over the extended columns equals the true objective at
// every point whose auxiliary values are the products.
TEST_F(MipQuad, NodeObjectiveMatchesTheModelAtExactProducts) {
  for (int objsense : {1, -1}) {
    SCOPED_TRACE(objsense);
    const Qp m = three_column_model(objsense);
    Problem *node = linearised(m).node;
    const MipQuadRecord *r = mipquad_record(node);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->companion, nullptr);
    ASSERT_NE(r->kkt_problem, nullptr);
    // Only the diagonal that agrees with the sense stays in the node's Q.
    ASSERT_TRUE(node->qp->qmat->separable);
    for (int32_t j = 0; j < 6; ++j) {
      const bool kept = (objsense == 1 && j == 0) || (objsense == -1 && j == 1);
      EXPECT_EQ(node->qp->qmat->diag[j], kept ? m.q[j][j] : 0.0) << j;
    }
    for (const std::vector<double> &x3 : {std::vector<double>{1.5, 2, 3}, {-3, 4, 0.25}, {0, 1, 7}}) {
      std::vector<double> x = x3;
      x.resize(6);
      for (int32_t j = 0; j < 3; ++j)
        for (int64_t k = r->entry_begin[j]; k < r->entry_begin[j] + r->entry_count[j]; ++k)
          if (r->entry_aux[k] >= 0) x[r->entry_aux[k]] = x3[j] * x3[r->entry_row[k]];
      double truth = 0, node_value = quad_value(node, x);
      for (int32_t j = 0; j < 3; ++j) {
        truth += m.obj[j] * x3[j];
        for (int32_t i = 0; i < 3; ++i) truth += 0.5 * m.q[i][j] * x3[i] * x3[j];
      }
      for (int32_t j = 0; j < 6; ++j) node_value += node->data->obj[j] * x[j];
      EXPECT_NEAR(node_value, truth, 1e-12);
      // The companion keeps the true Q over the original columns.
      EXPECT_NEAR(quad_value(r->companion, x3) + m.obj[0] * x3[0] + m.obj[1] * x3[1] + m.obj[2] * x3[2], truth,
                  1e-12);
    }
  }
}

// The KKT problem of the companion: layout, multiplier signs by bounds and
// row senses, and the signs of a maximisation.
TEST_F(MipQuad, KktProblemLayout) {
  Qp m;
  m.obj = {1, 2, 3};
  m.lb = {-kInf, 0, -kInf};
  m.ub = {kInf, kInf, 5};
  m.q = {{2, 1, 0}, {1, 4, 0}, {0, 0, 6}};
  struct Case {
    int objsense;
    std::vector<char> sense;
  };
  for (const Case &c : {Case{1, {}}, Case{-1, {}}, Case{1, {'E', 'L', 'G'}}}) {
    Qp k = m;
    k.objsense = c.objsense;
    k.sense = c.sense;
    for (char s : c.sense) k.rows.push_back({1, 1, 1}), k.rhs.push_back(s == 'E' ? 1 : 2);
    Problem *p = load(k);
    int st = -1;
    Problem *kkt = mipquad_build_kkt(e(), p, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(kkt, nullptr);
    const LpData *d = kkt->data;
    const int32_t n = 3, mr = static_cast<int32_t>(c.sense.size());
    EXPECT_EQ(d->ncols, 2 * n + 3 * mr);
    EXPECT_EQ(d->nrows, n + 2 * mr);
    EXPECT_EQ(kkt->probtype, 0);
    EXPECT_EQ(d->objoffset, 0);
    for (int32_t r = 0; r < d->nrows; ++r) EXPECT_EQ(d->sense[r], 'E');
    const int32_t dcol = n + 2 * mr;
    // d_j: fixed at 0 for a free column, >= 0 with only a lower bound, <= 0
    // with only an upper bound.
    EXPECT_EQ(d->lb[dcol + 0], 0);
    EXPECT_EQ(d->ub[dcol + 0], 0);
    EXPECT_EQ(d->lb[dcol + 1], 0);
    EXPECT_EQ(d->ub[dcol + 1], kInf);
    EXPECT_EQ(d->lb[dcol + 2], -kInf);
    EXPECT_EQ(d->ub[dcol + 2], 0);
    const double sigma = c.objsense;
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_EQ(d->rhs[mr + j], sigma * m.obj[j]);
      // x_j carries -sigma Q_kj in the stationarity row of k.
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
        if (d->matind[e] >= mr && d->matind[e] < mr + n)
          EXPECT_EQ(d->matval[e], -sigma * m.q[d->matind[e] - mr][j]);
    }
    for (int32_t r = 0; r < mr; ++r) {
      const int32_t s = n + r, y = n + mr + r, w = dcol + n + r;
      const double rho = c.sense[r] == 'G' ? -1 : 1;
      EXPECT_EQ(d->matval[d->matbeg[s]], rho);
      EXPECT_EQ(d->matval[d->matbeg[y] + d->matcnt[y] - 1], rho);
      EXPECT_EQ(d->matind[d->matbeg[y] + d->matcnt[y] - 1], n + mr + r);
      EXPECT_EQ(d->ub[s], c.sense[r] == 'E' ? 0 : kInf);
      EXPECT_EQ(d->lb[w], c.sense[r] == 'E' ? -kInf : 0);
      EXPECT_EQ(d->ub[w], kInf);
    }
    lp_free(e(), &kkt);
  }
}

TEST_F(MipQuad, ClonesCarryTheRecordOnlyWithACompanion) {
  const Qp m = three_column_model(1);
  Problem *p = load(m);
  ASSERT_EQ(mipquad_linearize(e(), p), 0);
  int st = 0;
  Problem *plain = lp_clone_full(e(), p, &st);
  ASSERT_EQ(st, 0);
  made.push_back(reinterpret_cast<ZRVLPptr>(plain));
  EXPECT_EQ(mipquad_record(plain), nullptr);

  Problem *node = linearised(m).node;
  const MipQuadRecord *r = mipquad_record(node);
  Problem *copy = lp_clone_full(e(), node, &st);
  ASSERT_EQ(st, 0);
  made.push_back(reinterpret_cast<ZRVLPptr>(copy));
  const MipQuadRecord *c = mipquad_record(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->kkt_problem, r->kkt_problem);
  ASSERT_NE(c->kkt_problem, nullptr);
  EXPECT_EQ(c->kkt_problem->probtype, 4);
  EXPECT_EQ(c->kkt_problem->data->ncols, r->kkt_problem->data->ncols);
  EXPECT_EQ(c->kkt_problem->data->nrows, r->kkt_problem->data->nrows);
  ASSERT_NE(c->companion, nullptr);
  EXPECT_NE(c->companion, r->companion);
  EXPECT_EQ(c->companion->qp->qmat->nnz, r->companion->qp->qmat->nnz);
  ASSERT_EQ(c->entry_total, r->entry_total);
  for (int64_t k = 0; k < r->entry_total; ++k) EXPECT_EQ(c->entry_aux[k], r->entry_aux[k]);
  EXPECT_EQ(c->aux_count, r->aux_count);

  // A copy failing at any allocation leaves no partial record (and nothing
  // allocated, under the sanitizers); the growth reserves read as before.
  const int32_t rows_before = kParamRowReserve.get(e()), cols_before = kParamColReserve.get(e());
  const int64_t nz_before = kParamNzReserve.get(e());
  const int64_t allocations = allocations_made([&] {
    Problem *t = lp_clone_full(e(), node, &st);
    lp_free(e(), &t);
  });
  ASSERT_GT(allocations, 0);
  for (int64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    Problem *t = nullptr;
    {
      FailAllocation fail(nth);
      t = lp_clone_full(e(), node, &st);
    }
    if (t) {
      const MipQuadRecord *tr = mipquad_record(t);
      ASSERT_NE(tr, nullptr);
      EXPECT_NE(tr->kkt_problem, nullptr);
      EXPECT_NE(tr->companion, nullptr);
      EXPECT_EQ(tr->entry_total, r->entry_total);
      lp_free(e(), &t);
    } else {
      EXPECT_NE(st, 0);
    }
    EXPECT_EQ(kParamRowReserve.get(e()), rows_before);
    EXPECT_EQ(kParamColReserve.get(e()), cols_before);
    EXPECT_EQ(kParamNzReserve.get(e()), nz_before);
  }
}

// mipquad_clone itself on a failing allocation: the target ends without a
// record and the status says why.
TEST_F(MipQuad, FailedCloneLeavesNoRecord) {
  const Qp m = three_column_model(1);
  const Linearised l = linearised(m);
  Problem *p = l.mip, *node = l.node;
  int st = 0;
  Problem *target = lp_clone_full(e(), p, &st);  // no companion on p: no record
  made.push_back(reinterpret_cast<ZRVLPptr>(target));
  ASSERT_EQ(mipquad_record(target), nullptr);
  const int64_t allocations = allocations_made([&] {
    ASSERT_EQ(mipquad_clone(e(), target, node), 0);
    mipquad_free(e(), target);
  });
  for (int64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    FailAllocation fail(nth);
    const int rc = mipquad_clone(e(), target, node);
    if (rc != 0) EXPECT_EQ(mipquad_record(target), nullptr);
    mipquad_free(e(), target);
  }
}

// The node problem the branch and cut makes of a linearised MIP: the record
// with a companion holding the model's row over the original columns and
// the true Q, the objective of the auxiliary columns, the separable Q of
// the kept diagonal; a problem without a record gets the plain copy, and a
// failed allocation leaves no node problem behind.
TEST_F(MipQuad, NodeProblemOfALinearisedMip) {
  const Qp m = three_column_model(1);
  Problem *mip = load(m);
  ASSERT_EQ(mipquad_linearize(e(), mip), 0);
  ASSERT_EQ(mip->data->ncols, 6);
  ASSERT_EQ(mipquad_create_node_problem(e(), mip), 0);
  Problem *node = mip->node;
  ASSERT_NE(node, nullptr);
  const MipQuadRecord *r = mipquad_record(node);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->companion, nullptr);
  ASSERT_NE(r->kkt_problem, nullptr);
  EXPECT_EQ(r->companion->data->ncols, 3);
  EXPECT_EQ(r->companion->data->nrows, 1);
  EXPECT_EQ(node->data->ncols, 6);
  ASSERT_TRUE(node->qp->qmat->separable);
  EXPECT_EQ(node->qp->qmat->diag[0], 2.0);  // agrees with the sense
  EXPECT_EQ(node->qp->qmat->diag[1], 0.0);  // against it: its square's column
  // Products once per pair, ½·Q_11 on the square.
  double products = 0;
  for (int32_t j = 3; j < 6; ++j) products += node->data->obj[j];
  EXPECT_DOUBLE_EQ(products, 3 + 1 - 2);
  // The companion's Q is the model's.
  const std::vector<double> x3 = {1.5, -2, 0.5};
  double truth = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) truth += 0.5 * m.q[i][j] * x3[i] * x3[j];
  EXPECT_NEAR(quad_value(r->companion, x3), truth, 1e-12);
  // The plain refusal stays for the copy that does not set the record up.
  EXPECT_EQ(mipdata_create_node_problem(e(), mip), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(mip->node, nullptr);

  Problem *plain = load(m);
  ASSERT_EQ(mipquad_create_node_problem(e(), plain), 0);
  ASSERT_NE(plain->node, nullptr);
  EXPECT_EQ(mipquad_record(plain->node), nullptr);

  const int64_t allocations = allocations_made([&] { ASSERT_EQ(mipquad_create_node_problem(e(), mip), 0); });
  for (int64_t nth = 1; nth <= allocations; nth += std::max<int64_t>(1, allocations / 60)) {
    SCOPED_TRACE(nth);
    int rc = 0;
    {
      FailAllocation fail(nth);
      rc = mipquad_create_node_problem(e(), mip);
    }
    if (rc != 0) EXPECT_EQ(mip->node, nullptr);
    else EXPECT_NE(mipquad_kkt_problem(mip->node), nullptr);
  }
}

// Root bounding by LP: min -x0^2 over x0 - x1 <= 1, x0 + x1 <= 3 with
// x0 in [-1, 10], x1 in [0, 10]. Each row alone allows x0 up to 3; together
// they give x0 <= 2, so the square column's bound falls from 100 to 4.
TEST_F(MipQuad, RootBoundingLowersTheSquareColumnsUpperBound) {
  Qp m;
  m.obj = {0, 0};
  m.lb = {-1, 0};
  m.ub = {10, 10};
  m.q = {{-2, 0}, {0, 0}};
  m.rows = {{1, -1}, {1, 1}};
  m.sense = {'L', 'L'};
  m.rhs = {1, 3};
  Problem *node = linearised(m).node;
  ASSERT_EQ(node->data->ub[2], 100);
  std::vector<double> lo(node->data->lb, node->data->lb + 3), up(node->data->ub, node->data->ub + 3);
  const int32_t preind = kParamPreind.get(e()), advind = kParamAdvind.get(e());
  int outcome = -1;
  ASSERT_EQ(mipquad_root_bounds(e(), node, lo.data(), up.data(), &outcome, nullptr), 0);
  EXPECT_EQ(outcome, 0);
  EXPECT_NEAR(lo[0], -1, 1e-9);
  EXPECT_NEAR(up[0], 2, 1e-9);
  EXPECT_NEAR(up[2], 4, 1e-9);
  EXPECT_EQ(kParamPreind.get(e()), preind);
  EXPECT_EQ(kParamAdvind.get(e()), advind);
  // The node problem itself is untouched.
  EXPECT_EQ(node->data->ub[2], 100);

  // Every allocation of the bounding failing in turn (the clone, the child
  // environment, the solves): a status with outcome 0 or the same bounds,
  // the caller's parameters and the node problem as found.
  const int64_t allocations = allocations_made([&] {
    std::vector<double> l2(node->data->lb, node->data->lb + 3), u2(node->data->ub, node->data->ub + 3);
    ASSERT_EQ(mipquad_root_bounds(e(), node, l2.data(), u2.data(), &outcome, nullptr), 0);
  });
  ASSERT_GT(allocations, 0);
  for (int64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    std::vector<double> l2(node->data->lb, node->data->lb + 3), u2(node->data->ub, node->data->ub + 3);
    int st = 0;
    outcome = -1;
    {
      FailAllocation fail(nth);
      st = mipquad_root_bounds(e(), node, l2.data(), u2.data(), &outcome, nullptr);
    }
    if (st) EXPECT_EQ(outcome, 0) << st;
    else if (outcome == 0) EXPECT_TRUE(u2[2] >= 4 - 1e-9 && u2[2] <= 100) << u2[2];  // never past the truth
    EXPECT_EQ(kParamPreind.get(e()), preind);
    EXPECT_EQ(kParamAdvind.get(e()), advind);
    EXPECT_EQ(node->data->ub[2], 100);
  }
}

TEST_F(MipQuad, RootBoundingClassifiesWhatCannotBeBounded) {
  struct Case {
    const char *what;
    Qp m;
    int outcome;
  };
  Qp infeasible;  // pairwise sums at most 1 cannot reach a total of 1.6
  infeasible.obj = {0, 0, 0};
  infeasible.lb = {0, 0, 0};
  infeasible.ub = {1, 1, 1};
  infeasible.q = {{-2, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  infeasible.rows = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
  infeasible.sense = {'L', 'L', 'L', 'G'};
  infeasible.rhs = {1, 1, 1, 1.6};
  Qp concave_ray;  // min -x^2 on [0, inf)
  concave_ray.obj = {0};
  concave_ray.lb = {0};
  concave_ray.ub = {kInf};
  concave_ray.q = {{-2}};
  Qp convex_ray = concave_ray;  // along x0 = x1 the square 4 x1^2 wins
  convex_ray.obj = {0, 0};
  convex_ray.lb = {0, 0};
  convex_ray.ub = {kInf, kInf};
  convex_ray.q = {{-2, 0}, {0, 8}};
  convex_ray.rows = {{1, -1}};
  convex_ray.sense = {'E'};
  convex_ray.rhs = {0};
  const Case cases[] = {{"infeasible", infeasible, 103},
                        {"negative curvature", concave_ray, 118},
                        {"positive curvature", convex_ray, 133}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *node = linearised(c.m).node;
    const int32_t n = node->data->ncols;
    std::vector<double> lo(node->data->lb, node->data->lb + n), up(node->data->ub, node->data->ub + n);
    int outcome = -1;
    EXPECT_EQ(mipquad_root_bounds(e(), node, lo.data(), up.data(), &outcome, nullptr), 0);
    EXPECT_EQ(outcome, c.outcome);
  }
}

// Integer columns leave with rounded bounds: 0.99999 and 3.00001 become 1
// and 3 within EPINT.
TEST_F(MipQuad, RootBoundingRoundsIntegerBounds) {
  Qp m;
  m.obj = {0};
  m.lb = {0.99999};
  m.ub = {3.00001};
  m.q = {{-2}};
  Problem *node = linearised(m).node;
  std::vector<double> lo(node->data->lb, node->data->lb + 2), up(node->data->ub, node->data->ub + 2);
  const char ctype[2] = {'I', 'C'};
  int outcome = -1;
  ASSERT_EQ(mipquad_root_bounds(e(), node, lo.data(), up.data(), &outcome, ctype), 0);
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(lo[0], 1);
  EXPECT_EQ(up[0], 3);
}

// The binary model of the products: two rows per pair whatever the sign of
// its coefficient, none for a square, every column binary; on binary points
// the two rows hold exactly when w = x_i x_j.
TEST_F(MipQuad, BinaryModelOfTheProducts) {
  Qp m = three_column_model(1);
  m.q[0][2] = m.q[2][0] = -1;  // a pair of the other sign
  m.ub = {2, 4, 5};
  Problem *p = load(m);
  ASSERT_EQ(mipquad_linearize(e(), p), 0);
  BqpData *d = nullptr;
  ASSERT_EQ(bqp_build_model(e(), p, &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->col_count, 6);
  EXPECT_EQ(d->row_cap, 6);
  EXPECT_EQ(d->row_count, 4);
  for (int32_t j = 0; j < 6; ++j) {
    EXPECT_EQ(d->col_type[j], 'B');
    EXPECT_EQ(d->col_lower[j], 0);
    EXPECT_EQ(d->col_upper[j], 1);
  }
  const MipQuadRecord *r = mipquad_record(p);
  EXPECT_EQ(d->col_obj[0], m.obj[0]);
  EXPECT_EQ(d->col_obj[r->square_aux[0]], 0);
  for (int32_t row = 0; row < d->row_count; ++row) {
    ASSERT_EQ(d->row_begin[row + 1] - d->row_begin[row], 3);
    const int32_t *c = d->row_col + d->row_begin[row];
    EXPECT_NE(c[2], r->square_aux[0]);
    for (int xi = 0; xi <= 1; ++xi)
      for (int xj = 0; xj <= 1; ++xj)
        for (int w = 0; w <= 1; ++w) {
          const int32_t k = row - row % 2;  // the pair's 'G' row, then its 'L' row
          bool both = true;
          for (int32_t t = k; t < k + 2; ++t) {
            const double *v = d->row_value + d->row_begin[t];
            const double act = v[0] * xi + v[1] * xj + v[2] * w;
            both = both && (d->row_sense[t] == 'G' ? act >= d->row_rhs[t] : act <= d->row_rhs[t]);
          }
          EXPECT_EQ(both, w == xi * xj);
        }
  }
  BqpData *copy = nullptr;
  ASSERT_EQ(bqp_clone(e(), &copy, d), 0);
  EXPECT_EQ(copy->row_count, d->row_count);
  EXPECT_EQ(std::vector<int32_t>(copy->row_col, copy->row_col + 12), std::vector<int32_t>(d->row_col, d->row_col + 12));
  bqp_free(&copy);
  bqp_free(&d);
  EXPECT_EQ(d, nullptr);

  // A separable record gets no model.
  Qp sep;
  sep.obj = {0};
  sep.lb = {0};
  sep.ub = {1};
  sep.q = {{-2}};
  Problem *s = load(sep);
  ASSERT_EQ(mipquad_linearize(e(), s), 0);
  ASSERT_EQ(bqp_build_model(e(), s, &d), 0);
  EXPECT_EQ(d, nullptr);
}

// Product cuts from the unit box: the pair (0, 1) of x0 in [-3, 2], x1 in
// [1, 4] with its column w. u_w >= 0 reads x_w - l_1 x_0 - l_0 x_1 >= -l_0 l_1
// over the node's columns; every cut holds at exact products and cuts off
// the point it was made for.
TEST_F(MipQuad, BoxCutsOfTheProductsMapBackToTheNodeColumns) {
  Qp m = three_column_model(1);
  m.q[0][2] = m.q[2][0] = 0;  // one pair only
  Problem *p = load(m);
  ASSERT_EQ(mipquad_linearize(e(), p), 0);
  const MipQuadRecord *r = mipquad_record(p);
  ASSERT_EQ(r->aux_count, 2);
  const int32_t w = 3;
  ASSERT_EQ(r->square_aux[0], 4);
  const double *lb = p->data->lb, *ub = p->data->ub;

  BqpCut scaled{{w}, {1.0}, 'G', 0.0}, mapped;
  ASSERT_TRUE(bqp_map_cut(r, 5, lb, ub, scaled, &mapped, nullptr));
  const double ranges = 5 * 3;
  ASSERT_EQ(mapped.ind, (std::vector<int32_t>{0, 1, w}));
  EXPECT_DOUBLE_EQ(mapped.val[0], -1 / ranges);  // -l_1 / E
  EXPECT_DOUBLE_EQ(mapped.val[1], 3 / ranges);   // -l_0 / E
  EXPECT_DOUBLE_EQ(mapped.val[2], 1 / ranges);
  EXPECT_DOUBLE_EQ(mapped.rhs, 3 / ranges);      // -l_0 l_1 / E

  // Points with products too small and too large: each is cut off, and no
  // cut removes an exact product.
  const std::vector<std::vector<double>> points = {{2, 4, 0, -12, 0}, {-3, 1, 0, 8, 0}, {0, 2.5, 0, 7, 0}};
  for (const auto &x : points) {
    Pool pool;
    int32_t added = 0;
    int64_t nz = 0;
    ASSERT_EQ(bqp_separate_box(e(), r, 5, x.data(), lb, ub, 100, 1000, pool.p, &added, &nz), 0);
    EXPECT_GT(added, 0) << x[3];
    bool cut_off = false;
    for (const Cut *c : pool.cuts()) {
      EXPECT_EQ(c->type, 27);
      cut_off = cut_off || cut_violation(c, x.data()) > 1e-6;
      for (double a = -3; a <= 2; a += 0.5)
        for (double b = 1; b <= 4; b += 0.5) {
          const double pt[5] = {a, b, 0, a * b, 0};
          EXPECT_LE(cut_violation(c, pt), 1e-9);
        }
    }
    EXPECT_TRUE(cut_off);
  }

  // No budget, or a bound beyond 1e5 on a product's column: no cuts.
  const double x[5] = {2, 4, 0, -12, 0};
  int32_t added = -1;
  int64_t nz = -1;
  Pool pool;
  for (auto [cuts, nonzeros] : {std::pair<int32_t, int64_t>{0, 100}, {100, 0}}) {
    ASSERT_EQ(bqp_separate_box(e(), r, 5, x, lb, ub, cuts, nonzeros, pool.p, &added, &nz), 0);
    EXPECT_EQ(added, 0);
  }
  // Blended rounds: at a point that is the box's interior point nothing is
  // left to separate and the node's separator finishes; from a violated
  // point they find cuts that hold at exact products.
  BqpNodeState state;
  const double centre[5] = {-0.5, 2.5, 0, -1.25, 0};
  ASSERT_EQ(bqp_separate(e(), r, nullptr, 5, centre, lb, ub, 100, 1000, true, &state, pool.p, &added, &nz), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(state.state, 1);
  state.state = -1;
  ASSERT_EQ(bqp_separate(e(), r, nullptr, 5, x, lb, ub, 100, 1000, true, &state, pool.p, &added, &nz), 0);
  EXPECT_GT(added, 0);
  EXPECT_EQ(state.state, 0);
  for (const Cut *c : pool.cuts())
    for (double a = -3; a <= 2; a += 0.5)
      for (double b = 1; b <= 4; b += 0.5) {
        const double pt[5] = {a, b, 0, a * b, 0};
        EXPECT_LE(cut_violation(c, pt), 1e-9);
      }
  cutpool_clear(e(), pool.p);
  const double exact[5] = {1, 2, 0, 2, 0};
  ASSERT_EQ(bqp_separate(e(), r, nullptr, 5, exact, lb, ub, 100, 1000, false, &state, pool.p, &added, &nz), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(state.state, 1);

  std::vector<double> wide(ub, ub + 5);
  wide[1] = 2e5;
  ASSERT_EQ(bqp_separate_box(e(), r, 5, x, lb, wide.data(), 100, 1000, pool.p, &added, &nz), 0);
  EXPECT_EQ(added, 0);
  EXPECT_TRUE(pool.cuts().empty());
}

// The zero-half cuts of the binary model: three products on [0, 1]^3 at
// x = 1/2 with every product column 0 meet each pair's four bound
// inequalities, but the sum of the three 'G' rows of the model, halved and
// rounded, is the triangle inequality w01 + w02 + w12 >= x0 + x1 + x2 - 1,
// violated by 1/2. Without the model nothing is found; with it the cuts
// hold at every exact product of a grid of the box and cut the point off.
TEST_F(MipQuad, ZeroHalfCutsOfTheBinaryModelCloseATriangle) {
  Qp m;
  m.obj = {0, 0, 0};
  m.lb = {0, 0, 0};
  m.ub = {1, 1, 1};
  m.q = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  Problem *p = load(m);
  ASSERT_EQ(mipquad_linearize(e(), p), 0);
  const MipQuadRecord *r = mipquad_record(p);
  ASSERT_EQ(r->aux_count, 3);
  ASSERT_EQ(p->data->ncols, 6);
  BqpData *model = nullptr;
  ASSERT_EQ(bqp_build_model(e(), p, &model), 0);
  ASSERT_NE(model, nullptr);
  const double x[6] = {0.5, 0.5, 0.5, 0, 0, 0};
  const double *lb = p->data->lb, *ub = p->data->ub;
  int32_t added = -1;
  int64_t nz = -1;
  BqpNodeState state;
  Pool none;
  ASSERT_EQ(bqp_separate(e(), r, nullptr, 6, x, lb, ub, 100, 1000, false, &state, none.p, &added, &nz), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(state.state, 1);

  Pool pool;
  state.state = -1;
  ASSERT_EQ(bqp_separate(e(), r, model, 6, x, lb, ub, 100, 1000, false, &state, pool.p, &added, &nz), 0);
  EXPECT_GT(added, 0);
  EXPECT_EQ(state.state, 0);
  // The product column of each pair, from the record.
  int32_t col[3][3] = {};
  for (int32_t i = 0; i < 3; ++i)
    for (int64_t k = r->entry_begin[i]; k < r->entry_begin[i] + r->entry_count[i]; ++k)
      if (r->entry_aux[k] >= 0) col[i][r->entry_row[k]] = col[r->entry_row[k]][i] = r->entry_aux[k];
  bool cut_off = false;
  for (const Cut *c : pool.cuts()) {
    EXPECT_EQ(c->type, 27);
    cut_off = cut_off || cut_violation(c, x) > 0.1;
    for (double a = 0; a <= 1; a += 0.25)
      for (double b = 0; b <= 1; b += 0.25)
        for (double g = 0; g <= 1; g += 0.25) {
          double pt[6] = {a, b, g, 0, 0, 0};
          pt[col[0][1]] = a * b, pt[col[0][2]] = a * g, pt[col[1][2]] = b * g;
          EXPECT_LE(cut_violation(c, pt), 1e-9);
        }
  }
  EXPECT_TRUE(cut_off);
  // No budget: no work.
  std::vector<BqpCut> cuts;
  ASSERT_EQ(bqp_model_cuts(e(), model, std::vector<double>(x, x + 6), 0, 1000, &cuts), 0);
  EXPECT_TRUE(cuts.empty());
  // Allocations failing one at a time: 0 or 1001, and the next call finds
  // the cuts again.
  const std::vector<double> point(x, x + 6);
  std::vector<BqpCut> reference;
  const int64_t total = allocations_made([&] { ASSERT_EQ(bqp_model_cuts(e(), model, point, 100, 1000, &reference), 0); });
  ASSERT_FALSE(reference.empty());
  for (int64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(nth);
    std::vector<BqpCut> found;
    int st = 0;
    {
      FailAllocation f(nth);
      st = bqp_model_cuts(e(), model, point, 100, 1000, &found);
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    found.clear();
    ASSERT_EQ(bqp_model_cuts(e(), model, point, 100, 1000, &found), 0);
    EXPECT_EQ(found.size(), reference.size());
  }
  bqp_free(&model);

  // A record of squares alone (separable, no product entries): blended
  // rounds find nothing to do and leave the state as it was.
  Qp sq;
  sq.obj = {0};
  sq.lb = {0};
  sq.ub = {1};
  sq.q = {{-2}};
  Problem *s = load(sq);
  ASSERT_EQ(mipquad_linearize(e(), s), 0);
  const double xs[2] = {0.5, 0.1};
  state.state = -1;
  ASSERT_EQ(bqp_separate(e(), mipquad_record(s), nullptr, s->data->ncols, xs, s->data->lb, s->data->ub, 100, 1000,
                         true, &state, pool.p, &added, &nz),
            0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(state.state, -1);
}

// The root loop over linearised products ends when passes moved its bound
// (of a minimisation) by less than a hundredth of the gap to the incumbent
// left before them; with no incumbent or no gap it goes on.
TEST(BqpRootLoop, StallsWhenPassesCloseTooLittleOfTheGap) {
  struct Case {
    double before, now, incumbent;
    bool stalled;
  } cases[] = {
      {-100, -99.5, 0, true},     // 0.5 of a gap of 100
      {-100, -98, 0, false},      // 2 of 100
      {-3000, -2995, -2000, true},  // 5 of 1000
      {-3000, -2980, -2000, false},
      {-100, -100, 1e75, false},  // no incumbent
      {-100, -100, -100, false},  // no gap left
      {-100, -100, -150, false},  // a bound past the incumbent (the cutoff closes the root)
  };
  for (const Case &c : cases)
    EXPECT_EQ(bqp_root_loop_stalled(c.before, c.now, c.incumbent, 0.01), c.stalled)
        << c.before << " " << c.now << " " << c.incumbent;
}


// none, a violated product picks one of its columns, whose children get
// McCormick cuts valid on their halves; an ordinary branching on a binary
// stands, and crossing bounds make the node infeasible.
TEST_F(MipQuad, QuadraticBranchingChoosesAViolatedColumn) {
  const Qp m = three_column_model(1);
  Problem *node = linearised(m).node;
  const MipQuadRecord *r = mipquad_record(node);
  QuadCandidates cands;
  ASSERT_EQ(mip_quad_candidates(r, node->data->obj, &cands), 0);
  ASSERT_EQ(cands.column.size(), 3u);
  QuadScoreSettings settings = mip_quad_settings(e(), nullptr);
  EXPECT_EQ(settings.tolerance, 1e-5);
  EXPECT_EQ(settings.lp_weight, 0.25);
  settings.score_rule = 1;
  std::vector<double> lb(node->data->lb, node->data->lb + 6), ub(node->data->ub, node->data->ub + 6);
  ub[2] = 10;
  std::vector<double> x = {1.5, 2, 3, 3, 4.5, 4};  // every product exact
  EXPECT_EQ(quadaux_check_solution(node, x.data(), 1e-5), 1);
  QuadBranchCandidate best{};
  EXPECT_EQ(mip_quad_choose(e(), cands, 6, x.data(), lb.data(), ub.data(), nullptr, 1, &settings, -1, &best, nullptr),
            QuadBranchDecision::KeepExisting);
  x[3] = 1;  // x0 x1 = 3 above its column: the objective gains 3 per unit
  EXPECT_EQ(quadaux_check_solution(node, x.data(), 1e-5), 0);
  EXPECT_EQ(quadaux_check_squares(node, x.data(), 1e-5), 1);
  ASSERT_NE(mip_qlin_check_hook, nullptr);  // what the node's infeasibility measure asks
  EXPECT_EQ(mip_qlin_check_hook(e(), node, x.data()), 1);
  ASSERT_EQ(mip_quad_choose(e(), cands, 6, x.data(), lb.data(), ub.data(), nullptr, 1, &settings, -1, &best, nullptr),
            QuadBranchDecision::Branch);
  EXPECT_EQ(best.column, 0);
  EXPECT_DOUBLE_EQ(best.score, 6);
  EXPECT_GT(best.split, lb[0]);
  EXPECT_LT(best.split, ub[0]);
  for (char dir : {'U', 'D'}) {
    Pool pool;
    ASSERT_EQ(mip_quad_child_cuts(e(), &best, dir, lb.data(), ub.data(), pool.p), 0);
    EXPECT_EQ(lb[0], -3);
    EXPECT_EQ(ub[0], 2);
    ASSERT_FALSE(pool.cuts().empty());
    const double lo = dir == 'U' ? best.split : -3, hi = dir == 'U' ? 2 : best.split;
    for (const Cut *c : pool.cuts()) {
      EXPECT_EQ(c->type, 20);
      for (double a = lo; a <= hi + 1e-12; a += (hi - lo) / 4)
        for (double b = 1; b <= 4; b += 0.75) {
          const double pt[6] = {a, b, 0, a * b, 0, b * b};
          EXPECT_LE(cut_violation(c, pt), 1e-9);
        }
    }
  }
  EXPECT_EQ(mip_quad_choose(e(), cands, 6, x.data(), lb.data(), ub.data(), nullptr, 1, &settings, 1, &best, nullptr),
            QuadBranchDecision::KeepExisting);
  // The correction puts every auxiliary column on its product and moves
  // the objective by the columns' coefficients.
  std::vector<double> fixed = x;
  double objective = 10;
  quadaux_correct(node, node->data->obj, fixed.data(), &objective);
  EXPECT_EQ(fixed[3], 3);
  EXPECT_EQ(quadaux_check_solution(node, fixed.data(), 1e-12), 1);
  EXPECT_DOUBLE_EQ(objective, 10 + node->data->obj[3] * 2);
  fixed[5] = 3.9;  // a square below its column's value holds; above it does not
  EXPECT_EQ(quadaux_check_squares(node, fixed.data(), 1e-5), 1);
  fixed[5] = 4.1;
  EXPECT_EQ(quadaux_check_squares(node, fixed.data(), 1e-5), 0);

  ub[1] = 0.5;  // below the lower bound 1
  EXPECT_EQ(mip_quad_choose(e(), cands, 6, x.data(), lb.data(), ub.data(), nullptr, 1, &settings, -1, &best, nullptr),
            QuadBranchDecision::Infeasible);
}

// The root cuts of the three-column model: the square's secant and two
// estimators per product with finite bounds (x0 x2 has x2 unbounded above:
// one of its two); each holds at every exact point of the box.
TEST_F(MipQuad, RootMcCormickCutsOfEveryTerm) {
  const Qp m = three_column_model(1);
  Problem *node = linearised(m).node;
  Pool pool;
  ASSERT_EQ(mip_quad_root_cuts(e(), mipquad_record(node), node->data->obj, 1, node->data->lb, node->data->ub,
                               nullptr, pool.p),
            0);
  EXPECT_EQ(pool.cuts().size(), 1u + 2u + 1u);
  for (const Cut *c : pool.cuts()) {
    EXPECT_EQ(c->type, 26);
    for (double a = -3; a <= 2; a += 1.25)
      for (double b = 1; b <= 4; b += 0.75)
        for (double z : {0.0, 2.5, 40.0}) {
          const double pt[6] = {a, b, z, a * b, a * z, b * b};
          EXPECT_LE(cut_violation(c, pt), 1e-9);
        }
  }
}

// The node step of the KKT tightening: min 1/2 x^2 - 2x - y^2 on [0, 1]^2
// has its KKT points at x = 1 only (d_x = x - 2 < 0), so the node LP gets
// the local row x >= 1 through the search's pools.
TEST_F(MipQuad, KktTighteningAddsTheFixingsToTheNodeLp) {
  Qp m;
  m.obj = {-2, 0};
  m.lb = {0, 0};
  m.ub = {1, 1};
  m.q = {{1, 0}, {0, -2}};
  Problem *node = linearised(m).node;
  ASSERT_NE(mipquad_kkt_problem(node), nullptr);
  int st = 0;
  ZRVLPptr host = ZRVcreateprob(env, &st, "host");
  made.push_back(host);
  double zero = 0, one = 1;
  char binary = 'B';
  ASSERT_EQ(ZRVnewcols(env, host, 1, &zero, &zero, &one, &binary, nullptr), 0);
  Problem *h = reinterpret_cast<Problem *>(host);
  make_node_search_records(e(), h);
  const int32_t rows = node->data->nrows;
  int infeasible = -1;
  ASSERT_EQ(prop_kkt_node_tighten(e(), node, h->mip->solve, h->mip->control, nullptr, &infeasible, 0), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_EQ(node->data->nrows, rows + 1);
  ASSERT_EQ(lp_flush_pending(e(), node), 0);
  std::vector<double> row(static_cast<size_t>(node->data->ncols), 0.0);
  for (int32_t j = 0; j < node->data->ncols; ++j)
    for (int64_t k = node->data->matbeg[j]; k < node->data->matbeg[j] + node->data->matcnt[j]; ++k)
      if (node->data->matind[k] == rows) row[j] = node->data->matval[k];
  ASSERT_NE(row[0], 0);
  for (int32_t j = 1; j < node->data->ncols; ++j) EXPECT_EQ(row[j], 0);
  // x >= 1 in whichever orientation the pool stores it.
  const char sense = node->data->sense[rows];
  EXPECT_TRUE((sense == 'G' && row[0] > 0) || (sense == 'L' && row[0] < 0)) << sense << " " << row[0];
  EXPECT_DOUBLE_EQ(node->data->rhs[rows] / row[0], 1);
}

// Polishing a candidate of min x1^2 - 2 x0 x1 - 2 x1 with x0 integer in
// [0, 3], x1 in [0, 4]: with x0 = 1 the best x1 is 2 (value -4, by hand).
// The candidate (1, 0.5) with its product column at 0 is first corrected
// (w = 0.5, value -1.75), then replaced by the companion's point.
TEST_F(MipQuad, PolishingCorrectsTheProductsAndImprovesOnTheCompanion) {
  Qp m;
  m.obj = {0, -2};
  m.lb = {0, 0};
  m.ub = {3, 4};
  m.q = {{0, -2}, {-2, 2}};
  Problem *node = linearised(m).node;
  ASSERT_EQ(node->data->ncols, 3);
  const char ctype[3] = {'I', 'C', 'C'};
  std::vector<double> x = {1, 0.5, 0};
  QuadPolishResult out{};
  ASSERT_EQ(quadaux_polish_incumbent(e(), node, ctype, x.data(), -0.75, &out), 0);
  EXPECT_EQ(out.satisfied, 0);
  ASSERT_EQ(out.improved, 1);
  EXPECT_NEAR(out.objective, -4, 1e-6);
  EXPECT_EQ(x[0], 1);
  EXPECT_NEAR(x[1], 2, 1e-5);
  EXPECT_DOUBLE_EQ(x[2], x[0] * x[1]);
  // The companion's bounds are its own again.
  const Problem *comp = mipquad_companion(node);
  EXPECT_EQ(comp->data->lb[0], 0);
  EXPECT_EQ(comp->data->ub[0], 3);

  // A candidate that meets every relation is taken as it is.
  std::vector<double> exact = {2, 3, 6};
  ASSERT_EQ(quadaux_polish_incumbent(e(), node, ctype, exact.data(), -15, &out), 0);
  EXPECT_EQ(out.satisfied, 1);
  EXPECT_EQ(out.objective, -15);
}

// The linearisation failing at any allocation leaves the problem as it
// was: no column added and no record.
TEST_F(MipQuad, FailedLinearisationLeavesTheProblem) {
  const Qp m = three_column_model(1);
  Problem *probe = load(m);
  const int64_t allocations = allocations_made([&] { ASSERT_EQ(mipquad_linearize(e(), probe), 0); });
  ASSERT_GT(allocations, 0);
  for (int64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    Problem *p = load(m);
    int st = 0;
    {
      FailAllocation fail(nth);
      st = mipquad_linearize(e(), p);
    }
    if (st != 0) {
      EXPECT_EQ(p->data->ncols, 3);
      EXPECT_EQ(mipquad_record(p), nullptr);
    } else {
      EXPECT_EQ(p->data->ncols, 6);
      EXPECT_EQ(mipquad_record(p)->aux_count, 3);
    }
  }
}

}  // namespace
