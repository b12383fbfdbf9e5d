// Open nodes installed into a search whose root was processed: nodes taken
// from a stopped search of a model (its presolved tree described in the
// model's columns) go into a second search of the model, whose next call
// goes on from them without processing its root again and reaches the
// published optimum; malformed descriptions install nothing.
#include "mip/search/nodes/node_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// NodeArrays in the layout of the node export.
struct NodeArrays {
  int64_t count = 0;
  std::vector<double> bound, bval, rhs, cval;
  std::vector<int64_t> bbeg, cbeg, cend;
  std::vector<int32_t> bind, cind;
  std::vector<char> btype, sense;

  int install(ZRVENVptr env, ZRVLPptr lp, int64_t *installed = nullptr) const {
    return mipdata_install_nodes(reinterpret_cast<Environment *>(env), reinterpret_cast<Problem *>(lp), count,
                                 bound.data(), bbeg.data(), bind.data(), bval.data(), btype.data(),
                                 int64_t(bind.size()), cbeg.data(), rhs.data(), sense.data(), cend.data(),
                                 cind.data(), cval.data(), int64_t(rhs.size()), installed);
  }
};

// Every open node of the stopped search of lp.
NodeArrays grab_all_nodes(ZRVENVptr env, ZRVLPptr lp) {
  NodeArrays g;
  ZRVINT64 n = 0, b = 0, bs = 0, c = 0, cs = 0, z = 0, zs = 0;
  const int sized = ZRVLEgrabnodes(env, lp, &n, nullptr, &b, nullptr, nullptr, nullptr, nullptr, 0, &bs, &c, nullptr,
                                   nullptr, nullptr, 0, &cs, &z, nullptr, nullptr, nullptr, 0, &zs, 1 << 20);
  EXPECT_TRUE(sized == 0 || sized == 1207) << sized;
  const size_t nodes = size_t(n), bounds = size_t(-bs), rows = size_t(-cs), nzs = size_t(-zs);
  g.bound.resize(nodes + 1);
  g.bbeg.resize(nodes + 1);
  g.cbeg.resize(nodes + 1);
  g.bind.resize(bounds + 1);
  g.bval.resize(bounds + 1);
  g.btype.resize(bounds + 1);
  g.rhs.resize(rows + 1);
  g.sense.resize(rows + 1);
  g.cend.resize(rows + 1);
  g.cind.resize(nzs + 1);
  g.cval.resize(nzs + 1);
  std::vector<ZRVINT64> bb(nodes + 1), cb(nodes + 1), ce(rows + 1);
  EXPECT_EQ(ZRVLEgrabnodes(env, lp, &n, g.bound.data(), &b, bb.data(), g.bind.data(), g.bval.data(), g.btype.data(),
                           ZRVINT64(bounds), &bs, &c, cb.data(), g.rhs.data(), g.sense.data(), ZRVINT64(rows), &cs, &z,
                           ce.data(), g.cind.data(), g.cval.data(), ZRVINT64(nzs), &zs, 1 << 20),
            0);
  g.count = n;
  g.bbeg.assign(bb.begin(), bb.begin() + n);
  g.cbeg.assign(cb.begin(), cb.begin() + n);
  g.cend.assign(ce.begin(), ce.begin() + c);
  g.bind.resize(size_t(b));
  g.bval.resize(size_t(b));
  g.btype.resize(size_t(b));
  g.rhs.resize(size_t(c));
  g.sense.resize(size_t(c));
  g.bound.resize(size_t(n));
  g.cind.resize(size_t(z));
  g.cval.resize(size_t(z));
  return g;
}

struct ImportSearch {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  ImportSearch(const std::string &model, int preind) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, preind);
    lp = ZRVcreateprob(env, &st, model.c_str());
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(model)).c_str(), nullptr), 0);
  }
  ~ImportSearch() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  int cols() const { return ZRVgetnumcols(env, lp); }
  void stop_after(long long nodes) {
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, nodes), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
  }
  std::vector<double> incumbent() {
    std::vector<double> x(static_cast<size_t>(cols()));
    if (ZRVgetx(env, lp, x.data(), 0, cols() - 1)) x.clear();
    return x;
  }
  // The environment's tick count when the search's record was made: a
  // search processed from its root again gets a record of its own.
  int64_t record_made() const {
    const Problem *p = reinterpret_cast<const Problem *>(lp);
    return p->mip && p->mip->solve ? p->mip->solve->start_ticks : -1;
  }
  double root_ticks() {
    double ticks = -1, seconds = -1;
    EXPECT_EQ(ZRVEgetrootticks(env, lp, &ticks, &seconds), 0);
    return ticks;
  }
};

// Stopped by the node limit, with or without a solution.
bool node_limit_stop(const ImportSearch &s) {
  const int stat = ZRVgetstat(s.env, s.lp);
  return stat == 105 || stat == 106;
}

class NodeImport : public ::testing::TestWithParam<const char *> {};

TEST_P(NodeImport, ContinuedSearchReachesTheOptimumWithoutItsRoot) {
  const std::string model = GetParam();
  SKIP_WITHOUT_TEST_DATA(miplib3_file(model));
  const double optimum = miplib3_optimum(model);
  const double tol = 1e-6 * (1 + std::fabs(optimum));

  // The nodes of a presolved search stopped by a node limit, with its
  // incumbent: together they hold the optimum.
  ImportSearch from(model, 1);
  from.stop_after(model == "p0201" ? 8 : 40);
  ASSERT_TRUE(node_limit_stop(from)) << ZRVgetstat(from.env, from.lp);
  const std::vector<double> x = from.incumbent();
  const NodeArrays nodes = grab_all_nodes(from.env, from.lp);
  ASSERT_GT(nodes.count, 1);
  // A presolved search takes no nodes described in the model's columns.
  EXPECT_EQ(nodes.install(from.env, from.lp), 1811);

  // A search of the model without presolve that processed its root.
  ImportSearch to(model, 0);
  if (!x.empty()) {
    int beg = 0, effort = 0;
    std::vector<int> ind(x.size());
    for (size_t j = 0; j < x.size(); ++j) ind[j] = int(j);
    ASSERT_EQ(ZRVaddmipstarts(to.env, to.lp, 1, int(x.size()), &beg, ind.data(), const_cast<double *>(x.data()),
                              &effort, nullptr),
              0);
  }
  EXPECT_EQ(nodes.install(to.env, to.lp), 1811) << "no root processed yet";
  to.stop_after(1);
  ASSERT_TRUE(node_limit_stop(to)) << ZRVgetstat(to.env, to.lp);
  // Its own open nodes leave; the imported ones take their place.
  grab_all_nodes(to.env, to.lp);
  ASSERT_EQ(ZRVgetnodeleftcnt(to.env, to.lp), 0);
  const double root = to.root_ticks();
  const int nodes_before = ZRVgetnodecnt(to.env, to.lp);
  const int64_t made = to.record_made();
  int64_t installed = -1;
  ASSERT_EQ(nodes.install(to.env, to.lp, &installed), 0);
  EXPECT_GT(installed, 0);
  EXPECT_LE(installed, nodes.count);
  EXPECT_EQ(ZRVgetnodeleftcnt(to.env, to.lp), installed);
  double bound = 0;
  ASSERT_EQ(ZRVgetbestobjval(to.env, to.lp, &bound), 0);
  EXPECT_LE(bound, optimum + tol);

  to.stop_after(2100000000);
  const int stat = ZRVgetstat(to.env, to.lp);
  ASSERT_TRUE(stat == 101 || stat == 102) << stat;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(to.env, to.lp, &obj), 0);
  EXPECT_NEAR(obj, optimum, tol);
  ASSERT_EQ(ZRVgetbestobjval(to.env, to.lp, &bound), 0);
  EXPECT_LE(bound, optimum + tol);
  EXPECT_GT(ZRVgetnodecnt(to.env, to.lp), nodes_before);
  EXPECT_EQ(to.root_ticks(), root);
  EXPECT_EQ(to.record_made(), made) << "the search started again from its root";
}

INSTANTIATE_TEST_SUITE_P(Miplib, NodeImport, ::testing::Values("p0201", "misc03", "stein27"));

// Each kind of malformed array: 1812, nothing installed.
TEST(NodeImportChecks, MalformedArraysInstallNothing) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  ImportSearch to("p0201", 0);
  to.stop_after(1);
  ASSERT_TRUE(node_limit_stop(to)) << ZRVgetstat(to.env, to.lp);
  grab_all_nodes(to.env, to.lp);
  const int n = to.cols();
  // Three nodes: a bound change each, the second with a row over two
  // columns; the third's domain is empty, so it is left out as pruned.
  NodeArrays good;
  good.count = 3;
  good.bound = {0.0, 0.0, 0.0};
  good.bbeg = {0, 1, 2};
  good.bind = {0, 1, 4, 4};
  good.bval = {0.0, 1.0, 1.0, 0.0};
  good.btype = {'U', 'L', 'L', 'U'};
  good.cbeg = {0, 0, 1};
  good.rhs = {1.0};
  good.sense = {'L'};
  good.cend = {2};
  good.cind = {2, 3};
  good.cval = {1.0, 1.0};
  const double nan = std::nan("");
  const std::vector<std::pair<const char *, std::function<void(NodeArrays &)>>> cases = {
      {"first bound begin not 0", [](NodeArrays &d) { d.bbeg[0] = 1; }},
      {"bound begins decrease", [](NodeArrays &d) { d.bbeg = {0, 2, 1}; }},
      {"bound begin past the changes", [](NodeArrays &d) { d.bbeg[2] = 5; }},
      {"bound column below 0", [](NodeArrays &d) { d.bind[1] = -1; }},
      {"bound column past the last", [n](NodeArrays &d) { d.bind[0] = n; }},
      {"bound letter", [](NodeArrays &d) { d.btype[0] = 'X'; }},
      {"bound value NaN", [nan](NodeArrays &d) { d.bval[1] = nan; }},
      {"node bound NaN", [nan](NodeArrays &d) { d.bound[0] = nan; }},
      {"row begin past the rows", [](NodeArrays &d) { d.cbeg[2] = 2; }},
      {"row sense", [](NodeArrays &d) { d.sense[0] = 'Q'; }},
      {"row right-hand side NaN", [nan](NodeArrays &d) { d.rhs[0] = nan; }},
      {"row end below 0", [](NodeArrays &d) { d.cend[0] = -1; }},
      {"row column past the last", [n](NodeArrays &d) { d.cind[1] = n; }},
      {"row column twice", [](NodeArrays &d) { d.cind[1] = 2; }},
      {"row value NaN", [nan](NodeArrays &d) { d.cval[0] = nan; }},
      {"negative node count", [](NodeArrays &d) { d.count = -1; }},
  };
  for (const auto &[what, spoil] : cases) {
    NodeArrays bad = good;
    spoil(bad);
    int64_t installed = -1;
    EXPECT_EQ(bad.install(to.env, to.lp, &installed), 1812) << what;
    EXPECT_EQ(installed, 0) << what;
    EXPECT_EQ(ZRVgetnodeleftcnt(to.env, to.lp), 0) << what;
  }
  int64_t installed = -1;
  EXPECT_EQ(good.install(to.env, to.lp, &installed), 0);
  EXPECT_EQ(installed, 2);
  EXPECT_EQ(ZRVgetnodeleftcnt(to.env, to.lp), 2);
}

}  // namespace
