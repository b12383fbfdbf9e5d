// The quadratic parts of a model. The problem object keeps only the quadratic
// objective's matrix; everything else about the quadratic parts it asks of,
// and tells, the record their owner attaches. A record of the test's own
// stands in for that owner; without one the model has no quadratic part.
#include <vector>

#include "model/attached.h"
#include "model/qpdata.h"
#include "model_fixture.h"
#include "solution/condition.h"
#include "solution/quadqueries.h"

namespace {

// What the owner's record holds and heard.
struct QuadOwner {
  int32_t constraints = 0, cones = 0, mip_terms = 0;
  bool keeps_q = false, equality = false, node_qcp = false, copies = true, drops_q = true;
  int32_t epigraph_col = -1;
  double epigraph_coef = 0;
  Problem *working = nullptr;
  std::vector<RecordEdit> edits;
};

QuadOwner *owner(const AttachedRecord *r) { return static_cast<QuadOwner *>(r->data); }

int ask(const Problem *, const AttachedRecord *r, const RecordQuestion *question, void *answer) {
  const QuadOwner *o = owner(r);
  if (question == &kAskQuadObjective) return o->keeps_q;
  if (question == &kAskQuadConstraints) return *static_cast<int32_t *>(answer) = o->constraints, 1;
  if (question == &kAskCones) return *static_cast<int32_t *>(answer) = o->cones, 1;
  if (question == &kAskQuadEquality) return o->equality;
  if (question == &kAskQuadEpigraph) {
    auto *q = static_cast<QuadEpigraph *>(answer);
    q->ok = q->col == o->epigraph_col && q->objcoef == o->epigraph_coef;
    return 1;
  }
  if (question == &kAskMipQuadTerms) return *static_cast<int32_t *>(answer) = o->mip_terms, 1;
  if (question == &kAskNodeQcp) return o->node_qcp;
  if (question == &kAskQpWorking) return *static_cast<Problem **>(answer) = o->working, o->working != nullptr;
  return 0;
}

int edit(Environment *, Problem *lp, AttachedRecord *r, const RecordEdit *e) {
  QuadOwner *o = owner(r);
  o->edits.push_back(*e);
  if (e->kind == REC_EDIT_OBJ_CLEARED && o->drops_q) lp->qp = nullptr;
  return 0;
}

int clone(Environment *, Problem *target, const Problem *source, const AttachedRecord *r) {
  if (!owner(r)->copies) return 0;  // the clone goes without the record
  target->qp = source->qp;          // the test's matrix is shared, never freed
  return lp_record_attach(target, r->ops, r->data) ? 0 : ZRVERR_NO_MEMORY;
}

const AttachedRecordOps kQuadOwner = {nullptr, nullptr, edit, nullptr, clone, ask, nullptr, nullptr, nullptr, nullptr};

// Q = [[2, 1], [1, 4]] over the first two of three columns, both triangles.
struct GeneralQ {
  int64_t beg[3] = {0, 2, 4};
  int32_t cnt[3] = {2, 2, 0};
  int32_t ind[4] = {0, 1, 0, 1};
  double val[4] = {2, 1, 1, 4};
  QMatrix m{0, nullptr, beg, cnt, ind, val, 2, nullptr, nullptr, 4, 4, 2};
  QpData qp{&m, nullptr, nullptr, nullptr};
};

// Q = diag(3, 0, 5).
struct SeparableQ {
  double diag[3] = {3, 0, 5};
  QMatrix m{1, diag, nullptr, nullptr, nullptr, nullptr, 2, nullptr, nullptr, 0, 2, 0};
  QpData qp{&m, nullptr, nullptr, nullptr};
};

DenseModel three_columns() {
  DenseModel m;
  m.obj = {1, 0, -1};
  m.lb = {0, 0, 0};
  m.ub = {10, 10, 10};
  m.rhs = {4};
  m.sense = {'L'};
  m.a = {{1, 1, 1}};
  return m;
}

}  // namespace

class QuadPartsTest : public ModelTest {
 protected:
  Problem *lp = nullptr;
  void SetUp() override {
    ModelTest::SetUp();
    lp = empty();
    ASSERT_EQ(load(lp, three_columns()), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  void TearDown() override {
    if (lp) lp->qp = nullptr;  // the matrices are the test's
    lp_free(env, &lp);
    ModelTest::TearDown();
  }
};

// Every predicate on the quadratic parts answers from the owner's record, and
// "none" without it.
TEST_F(QuadPartsTest, PredicatesAskTheOwnersRecord) {
  struct Row {
    const char *what;
    int (*predicate)(const Problem *);
  };
  const Row rows[] = {
      {"quadratic constraints", [](const Problem *p) { return lp_has_qconstrs(p); }},
      {"quadratic constraint data", [](const Problem *p) { return lp_has_qc_data(p); }},
      {"an equality among them", [](const Problem *p) { return lp_has_qc_equality(p, nullptr); }},
      {"a node sub-problem", [](const Problem *p) { return lp_has_node_qcp(p); }},
      {"MIP quadratic terms", [](const Problem *p) { return lp_qp_extra_record(p); }},
  };
  lp->probtype = PROBTYPE_MIQCP;
  for (const Row &r : rows) EXPECT_EQ(r.predicate(lp), 0) << r.what << " without an owner";
  EXPECT_EQ(qc_count(lp), 0);

  QuadOwner o;
  o.constraints = 2;
  o.equality = true;
  o.node_qcp = true;
  o.mip_terms = 3;
  ASSERT_NE(lp_record_attach(lp, &kQuadOwner, &o), nullptr);
  lp->probtype = PROBTYPE_MIQP;  // the MIP terms count for a quadratic objective only
  for (const Row &r : rows) EXPECT_EQ(r.predicate(lp), 1) << r.what;
  EXPECT_EQ(qc_count(lp), 2);

  // A record holding no constraints is data, but no constraints.
  o.constraints = 0;
  o.mip_terms = 0;
  EXPECT_EQ(lp_has_qc_data(lp), 1);
  EXPECT_EQ(lp_has_qconstrs(lp), 0);
  EXPECT_EQ(lp_qp_extra_record(lp), 0);
}

// The single quadratic constraint is an epigraph of the one column carrying
// the objective: the record is told which column and coefficient.
TEST_F(QuadPartsTest, EpigraphQuestionNamesTheObjectiveColumn) {
  Problem *epi = empty("epi");
  DenseModel m = three_columns();
  m.obj = {0, 0, 2};
  m.lb = {0, 0, -1e30};
  m.ub = {10, 10, 1e30};
  m.a = {{1, 1, 0}};
  ASSERT_EQ(load(epi, m), 0);
  ASSERT_EQ(lp_flush_pending(env, epi), 0);
  EXPECT_EQ(lp_is_qc_epigraph(epi, tick_default_counter()), 0);
  QuadOwner o;
  o.constraints = 1;
  o.epigraph_col = 2;
  o.epigraph_coef = 2;
  ASSERT_NE(lp_record_attach(epi, &kQuadOwner, &o), nullptr);
  EXPECT_EQ(lp_is_qc_epigraph(epi, tick_default_counter()), 1);
  o.epigraph_col = 1;
  EXPECT_EQ(lp_is_qc_epigraph(epi, tick_default_counter()), 0);
  o.epigraph_col = 2;
  o.constraints = 2;
  EXPECT_EQ(lp_is_qc_epigraph(epi, tick_default_counter()), 0);
  lp_free(env, &epi);
}

// A clone carries the quadratic objective only through its owner's record; a
// quadratic objective that no record copies refuses the clone rather than
// yield a problem without it.
TEST_F(QuadPartsTest, CloneKeepsTheQuadraticObjectiveOrRefuses) {
  GeneralQ q;
  lp->qp = &q.qp;
  lp->probtype = PROBTYPE_QP;
  int st = 0;
  Problem *c = lp_clone_full(env, lp, &st);
  EXPECT_EQ(st, ZRVERR_UNSUPPORTED) << "no owner";
  EXPECT_EQ(c, nullptr);

  QuadOwner o;
  o.keeps_q = true;
  ASSERT_NE(lp_record_attach(lp, &kQuadOwner, &o), nullptr);
  c = lp_clone_full(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->qp, &q.qp);
  EXPECT_EQ(qp_entry_count(c), 4);
  c->qp = nullptr;
  lp_free(env, &c);

  o.copies = false;
  c = lp_clone_full(env, lp, &st);
  EXPECT_EQ(st, ZRVERR_UNSUPPORTED) << "an owner that does not copy";
  EXPECT_EQ(c, nullptr);
}

// The edits the owner hears: appended columns (user and range columns), a
// clean-up of small coefficients, deleted names, and a cleared objective.
TEST_F(QuadPartsTest, OwnerHearsTheEditsItFollows) {
  QuadOwner o;
  ASSERT_NE(lp_record_attach(lp, &kQuadOwner, &o), nullptr);
  auto kinds = [&] {
    std::vector<int> k;
    for (const RecordEdit &e : o.edits) k.push_back(e.kind);
    o.edits.clear();
    return k;
  };

  const double obj[2] = {1, 1};
  ASSERT_EQ(lp_append_cols(env, lp, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(o.edits.size(), 1u);
  EXPECT_EQ(o.edits[0].kind, REC_EDIT_COLS_APPENDED);
  EXPECT_EQ(o.edits[0].col, 3);
  EXPECT_EQ(o.edits[0].ccnt, 2);
  o.edits.clear();

  ASSERT_EQ(lp_cleanup(env, lp, 1e-3), 0);
  ASSERT_EQ(o.edits.size(), 1u);
  EXPECT_EQ(o.edits[0].kind, REC_EDIT_CLEANUP);
  EXPECT_EQ(o.edits[0].value, 1e-3);
  o.edits.clear();

  ASSERT_EQ(chg_delnames(env, lp), 0);
  EXPECT_EQ(kinds(), std::vector<int>({REC_EDIT_NAMES_DELETED}));

  // Clearing the objective of a problem with quadratic constraints drops its
  // quadratic objective through the owner; one that keeps it refuses.
  GeneralQ q;
  lp->qp = &q.qp;
  lp->probtype = PROBTYPE_QCP;
  ASSERT_EQ(chg_clear_obj(env, lp), 0);
  EXPECT_EQ(lp->qp, nullptr);
  EXPECT_EQ(kinds().back(), REC_EDIT_OBJ_CLEARED);
  lp->qp = &q.qp;
  o.drops_q = false;
  EXPECT_EQ(chg_clear_obj(env, lp), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(lp->qp, &q.qp);
}

// A range row builds its range column after the user columns: the owner hears
// it as an appended column.
TEST_F(QuadPartsTest, RangeColumnsAreAnnouncedAsAppended) {
  Problem *ranged = empty("ranged");
  QuadOwner o;
  ASSERT_NE(lp_record_attach(ranged, &kQuadOwner, &o), nullptr);
  DenseModel m = three_columns();
  m.sense = {'R'};
  m.rng = {2};
  ASSERT_EQ(load(ranged, m), 0);
  o.edits.clear();
  ASSERT_EQ(lp_materialise_range_cols(ranged, tick_default_counter()), 0);
  ASSERT_EQ(o.edits.size(), 1u);
  EXPECT_EQ(o.edits[0].kind, REC_EDIT_COLS_APPENDED);
  EXPECT_EQ(o.edits[0].col, 3);
  EXPECT_EQ(o.edits[0].ccnt, 1);
  lp_free(env, &ranged);
}

// x'Qx / 2, Qx and the counts, read from the matrix: Q = [[2,1],[1,4]] and
// diag(3, 0, 5) at x = (1, 2, 3), worked by hand.
TEST_F(QuadPartsTest, QuadraticObjectiveArithmetic) {
  const double x[3] = {1, 2, 3};
  struct Case {
    const char *name;
    QpData *qp;
    double half_xqx;
    double qx[3];
    int64_t entries;
    int32_t columns;
  };
  GeneralQ g;
  SeparableQ s;
  const Case cases[] = {
      {"none", nullptr, 0, {0, 0, 0}, 0, 0},
      {"general", &g.qp, 11, {4, 9, 0}, 4, 2},
      {"separable", &s.qp, 24, {3, 0, 15}, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    lp->qp = c.qp;
    EXPECT_DOUBLE_EQ(qp_eval_half_xqx(lp, x, tick_default_counter()), c.half_xqx);
    double dj[3] = {0, 0, 0};
    qp_add_qx(lp, x, dj, tick_default_counter());
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(dj[j], c.qx[j]) << j;
    int st = -1;
    EXPECT_EQ(qp_get_numqpnz(env, lp, &st), c.entries);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(qp_get_numquad(env, lp, &st), c.columns);
    EXPECT_EQ(st, 0);
    // Copying Q out is its owner's query, which reads the matrix installed.
    int64_t nz = 0, beg[3], surplus = 0;
    int32_t ind[4];
    double val[4];
    EXPECT_EQ(qp_get_quad(env, lp, &nz, beg, ind, val, 4, &surplus, 0, 2), 0);
    EXPECT_EQ(nz, c.entries);
    EXPECT_EQ(surplus, c.qp ? 4 - c.entries : 0);  // nothing is counted without Q
  }
}

