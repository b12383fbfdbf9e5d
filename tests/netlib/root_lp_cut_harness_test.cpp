// The cut kernel's row generators on the root LPs of MIPLIB 3 models: an
// own-rows kernel loaded from the solved LP relaxation (presolve off, so the
// node LP's columns are the model's), complemented MIR, strong
// Chvátal-Gomory and flow cover on every model row in both orientations,
// Gomory mixed-integer on the tableau row of every basic fractional integer
// column. Every cut must hold at a point checked on the model's own data: the
// best point of a search with every cut family off (its optimum where it
// reaches one). Then rounds that add the violated cuts to the LP and solve it
// again never lift its bound beyond the published optimum; the root gap each
// generator closes is printed as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mip/cut_families.h"
#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/point_check.h"
#include "mip/root_lp_kernel.h"
#include "test_data.h"
#include "zarno.h"

namespace {

const char *const kModels[] = {"p0033", "lseu",  "mod008", "p0201",  "stein27", "vpm1",
                               "egout", "bell3a", "misc03", "pp08a", "gesa2",   "qnet1"};
// The generators on model rows, and the one on tableau rows.
const int kRowCodes[] = {3, 5, 6};
constexpr int kGomory = 4;
constexpr int kRounds = 5;
// The search for the reference point stops at this deterministic time: its
// best point is checked on the model and holds every valid cut, optimal or
// not.
constexpr double kReferenceTicks = 4000;

double objective_tolerance(double z) { return 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z); }

// The best point of a search with every cut family off.
struct Reference {
  std::vector<double> x;
  double objective = 0;
  bool optimal = false;
};

// One cut as the LP takes it, with the generator that made it.
struct Cut {
  std::vector<int> index;
  std::vector<double> value;
  double rhs = 0;
  int code = -1;
  double efficacy = 0;  // violation at the LP point over the norm
};

class RootLpCutHarness : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }

  // The cuts-off search's best point, checked on the model's data; its
  // objective equals the published optimum when the search proved one.
  void reference(const std::string &name, double optimum, Reference *ref) {
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    ModelData model;
    model.read(env, lp);
    for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, kReferenceTicks), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    ref->optimal = stat == 101 || stat == 102;
    ASSERT_EQ(ZRVgetobjval(env, lp, &ref->objective), 0) << "the search found no point, status " << stat;
    ref->x.assign(model.n, 0.0);
    ASSERT_EQ(ZRVgetx(env, lp, ref->x.data(), 0, model.n - 1), 0);
    // Integer columns at their integers: the point cuts are checked at.
    for (int j = 0; j < model.n; ++j)
      if (model.ctype[j] != 'C') ref->x[j] = std::round(ref->x[j]);
    double z = 0;
    EXPECT_LT(model.violation(ref->x, &z), 1e-6) << "the reference point is feasible on the model";
    EXPECT_NEAR(z, ref->objective, 1e-6 * (1 + std::fabs(z)));
    const double s = model.sense, tol = objective_tolerance(optimum);
    if (ref->optimal) EXPECT_NEAR(ref->objective, optimum, tol);
    else EXPECT_GE(s * ref->objective, s * optimum - tol);
    ZRVfreeprob(env, &lp);
    for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
  }
};

// Derives cuts from one loaded kernel and checks each at the reference
// point, extended to the kernel's slack columns.
struct CutSweep {
  ZRVENVptr env;
  RootLpKernel *root;
  CutKernelWork *k;
  const Reference *ref;
  std::string model;
  CutRow *base = nullptr, *cut = nullptr;
  TickCounter ticks{0, 0};
  std::vector<double> ref_ext;
  int invalid = 0, slack_entries = 0, tableau_count = 0, bad_tableau_rows = 0, base_changed = 0;
  std::string first_invalid;

  CutSweep(ZRVENVptr e, RootLpKernel *r, CutKernelWork *kernel, const Reference *point, std::string name)
      : env(e), root(r), k(kernel), ref(point), model(std::move(name)) {
    cut_row_create(&base, k, &ticks);
    cut_row_create(&cut, k, &ticks);
    const int n = k->ncols, m = k->nrows;
    ref_ext.assign(ref->x.begin(), ref->x.end());
    ref_ext.resize(static_cast<size_t>(n) + m, 0.0);
    for (int i = 0; i < m; ++i) {
      if (k->sense[i] == 'E') continue;
      double activity = 0, e = 0;
      for (int64_t p = k->row_begin[i]; p < k->row_end[i]; ++p) {
        if (k->col_index[p] < n) activity += k->value[p] * ref->x[k->col_index[p]];
        else if (k->col_index[p] == n + i) e = k->value[p];
      }
      ref_ext[n + i] = e * (k->rhs[i] - activity);
    }
  }
  ~CutSweep() {
    cut_row_free(&base);
    cut_row_free(&cut);
  }
  bool ready() const { return base && cut; }

  // Checks the cut in `row` at the reference point; a valid one that the
  // LP point violates joins `out`.
  void take(const CutRow *row, int code, const char *what, int at, std::vector<Cut> *out) {
    const int nnz = cut_row_nnz(row);
    const int32_t *ind = cut_row_indices(row);
    const double *val = cut_row_values(row);
    double activity = 0, scale = 1 + std::fabs(cut_row_rhs(row)), lp = 0, norm = 0;
    bool slacks = false;
    for (int p = 0; p < nnz; ++p) {
      activity += val[p] * ref_ext[ind[p]];
      scale += std::fabs(val[p] * ref_ext[ind[p]]);
      lp += val[p] * k->x[ind[p]];
      norm += val[p] * val[p];
      if (ind[p] >= k->ncols) slacks = true;
    }
    const double violation = activity - cut_row_rhs(row);
    if (slacks) ++slack_entries;
    if (!(violation <= 1e-6 * scale)) {
      if (!invalid++) {
        char line[256];
        std::snprintf(line, sizeof line, "%s: code %d on %s %d cuts off the reference point by %g (rhs %g, %d entries)",
                      model.c_str(), code, what, at, violation, cut_row_rhs(row), nnz);
        first_invalid = line;
      }
      return;
    }
    if (!out || slacks || !(norm > 0)) return;
    const double lp_violation = lp - cut_row_rhs(row);
    if (lp_violation <= 1e-6 * (1 + std::fabs(cut_row_rhs(row)))) return;
    Cut c;
    c.index.assign(ind, ind + nnz);
    c.value.assign(val, val + nnz);
    c.rhs = cut_row_rhs(row);
    c.code = code;
    c.efficacy = lp_violation / std::sqrt(norm);
    out->push_back(std::move(c));
  }

  // Generator `code` on every model row, as it stands and negated.
  int model_rows(int code, std::vector<Cut> *out) {
    for (int i = 0; i < root->model_rows; ++i) {
      for (double t : {1.0, -1.0}) {
        cut_row_clear(base, &ticks);
        cut_row_add_kernel_row(base, k, i, &ticks, t);
        double divisor = 0, violation = 0;
        if (int st = cut_kernel_dispatch(env, root->rec, k, base, k->x, k->reduced_cost, 0.5, kCutTolDefault,
                                         k->basis, nullptr, code, cut, &divisor, &violation))
          return st;
        if (violation > 0) take(cut, code, "row", i, out);
      }
    }
    return 0;
  }

  // The best of codes 3, 5 and 6 on every model row in both orientations,
  // through the entry point the separators use; the base row must come back
  // as given.
  int best_of_rows() {
    const uint32_t mask = (1u << 3) | (1u << 5) | (1u << 6);
    for (int i = 0; i < root->model_rows; ++i) {
      cut_row_clear(base, &ticks);
      cut_row_add_kernel_row(base, k, i, &ticks, 1.0);
      const int nnz = cut_row_nnz(base);
      const double rhs = cut_row_rhs(base);
      CutRow *best = nullptr;
      int32_t code = -1;
      double divisor = 0, violation = 0;
      if (int st = cut_kernel_try_generators(env, root->rec, k, base, 1, k->x, 0.5, kCutTolDefault, k->incumbent,
                                             k->lb, k->ub, k->reduced_cost, k->basis, nullptr, mask, &best, &code,
                                             &divisor, &violation))
        return st;
      if (cut_row_nnz(base) != nnz || cut_row_rhs(base) != rhs) ++base_changed;
      if (violation > 0 && best) take(best, code, "row (best of 3, 5, 6)", i, nullptr);
    }
    return 0;
  }

  // Gomory mixed-integer cuts on the tableau row of every basic integer
  // column with a fractional LP value: row p of the basis inverse (btran of
  // the unit vector of the column's basis position) times the kernel rows,
  // with the basis statuses for both status arrays.
  int tableau_rows(std::vector<Cut> *out) {
    std::vector<double> y;
    for (int j = 0; j < k->ncols; ++j) {
      if (!RootLpKernel::fractional_basic(k, j)) continue;
      if (int st = root->tableau_row(k, j, &y, base, &ticks)) return st;
      ++tableau_count;
      // A tableau row: 1 on its own column, 0 on every other basic column.
      bool tableau = std::fabs(cut_row_get_coef(base, j, &ticks) - 1) < 1e-7;
      for (int p = 0; p < cut_row_nnz(base) && tableau; ++p) {
        const int c = cut_row_indices(base)[p];
        if (c != j && k->basis[c] == 1 && std::fabs(cut_row_values(base)[p]) > 1e-7) tableau = false;
      }
      if (!tableau) ++bad_tableau_rows;
      double divisor = 0, violation = 0;
      if (int st = cut_kernel_dispatch(env, root->rec, k, base, k->x, k->reduced_cost, 0.9999, kCutTolDefault,
                                       k->basis, k->basis, kGomory, cut, &divisor, &violation))
        return st;
      if (violation > 0) take(cut, kGomory, "tableau row of column", j, out);
    }
    return 0;
  }
};

// The cuts of the given codes on the node LP as it stands; the count of
// cuts checked, or a negative status.
int sweep(ZRVENVptr env, RootLpKernel *root, const Reference *ref, const std::string &name,
          const std::vector<int> &codes, bool with_best, std::vector<Cut> *out, CutSweep **report) {
  CutKernelWork *k = nullptr;
  if (int st = root->kernel(1, &k)) return -st;
  auto *s = new CutSweep(env, root, k, ref, name);
  int st = s->ready() ? 0 : 1001;
  for (int code : codes) {
    if (st) break;
    st = code == kGomory ? s->tableau_rows(out) : s->model_rows(code, out);
  }
  if (!st && with_best) st = s->best_of_rows();
  *report = s;
  return st ? -st : 0;
}

struct ModelFigures {
  std::string name;
  double lp = 0, optimum = 0;
  bool optimal = false;
  std::map<int, double> closed;  // code (0: all) -> gap closed
  std::map<int, int> cuts;       // code -> cuts of the first round
};

}  // namespace

// Every model of the list found: every cut holds at the reference point; a
// tableau row is one; the best-of entry point gives the base row back; five
// rounds of each generator and of all together never lift the LP bound
// beyond the published optimum. Prints the gap each one closes.
TEST_F(RootLpCutHarness, CutsHoldAndNeverPassTheOptimum) {
  const std::map<std::string, double> optima = miplib3_optima();
  std::vector<std::string> names;
  for (const char *name : kModels)
    if (optima.count(name)) names.push_back(name);
  names = test_data_present(names, miplib3_file);
  if (names.empty()) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  std::vector<ModelFigures> table;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const double optimum = optima.at(name);
    Reference ref;
    reference(name, optimum, &ref);
    if (HasFatalFailure()) return;
    RootLpKernel root;
    ASSERT_EQ(root.open(env, data_path(miplib3_file(name)), name), 0) << root.failure;
    const double s = ZRVgetobjsen(env, root.model);
    ModelFigures fig;
    fig.name = name;
    fig.optimum = optimum;
    fig.optimal = ref.optimal;
    fig.lp = root.objective();
    EXPECT_LE(s * fig.lp, s * optimum + objective_tolerance(optimum));

    // Each generator alone, then all of them, five rounds each from the
    // root LP: the first round on every row, with the best-of entry point.
    const std::vector<std::vector<int>> sets = {{3}, {kGomory}, {5}, {6}, {3, kGomory, 5, 6}};
    for (const std::vector<int> &codes : sets) {
      const int key = codes.size() == 1 ? codes[0] : 0;
      SCOPED_TRACE("codes " + std::to_string(key));
      ASSERT_EQ(root.drop_added_rows(), 0) << root.failure;
      ASSERT_EQ(root.solve(), 0) << root.failure;
      double bound = root.objective();
      const size_t cap = std::max<size_t>(200, root.model_rows);
      for (int round = 0; round < kRounds; ++round) {
        std::vector<Cut> cuts;
        CutSweep *report = nullptr;
        const int st = sweep(env, &root, &ref, name, codes, round == 0 && key == 0, &cuts, &report);
        ASSERT_EQ(st, 0) << root.failure;
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->invalid, 0) << report->first_invalid;
        EXPECT_EQ(report->slack_entries, 0) << "a cut left on slack columns";
        EXPECT_EQ(report->bad_tableau_rows, 0) << "of " << report->tableau_count << " tableau rows";
        EXPECT_EQ(report->base_changed, 0) << "the best-of entry point changed its base row";
        const bool fatal = report->invalid > 0;
        delete report;
        if (fatal) break;
        if (round == 0 && key) fig.cuts[key] = static_cast<int>(cuts.size());
        if (cuts.empty()) break;
        // The most efficacious cuts, at most cap of them, go into the LP.
        std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.efficacy > b.efficacy; });
        if (cuts.size() > cap) cuts.resize(cap);
        for (Cut &c : cuts) {
          int beg = 0;
          char sense = 'L';
          ASSERT_EQ(ZRVaddrows(env, root.node_lp, 0, 1, static_cast<int>(c.index.size()), &c.rhs, &sense, &beg,
                               c.index.data(), c.value.data(), nullptr, nullptr),
                    0);
        }
        ASSERT_EQ(root.solve(), 0) << root.failure << " after round " << round;
        bound = root.objective();
        EXPECT_LE(s * bound, s * optimum + objective_tolerance(optimum)) << "round " << round;
      }
      const double gap = optimum - fig.lp;
      const double closed = std::fabs(gap) > 1e-9 ? (bound - fig.lp) / gap : 0.0;
      fig.closed[key] = std::fabs(closed) < 5e-4 ? 0.0 : closed;  // no "-0.000" from solve noise
    }
    table.push_back(fig);
  }

  std::printf("\nRoot gap closed by five rounds of each generator's violated cuts (fraction of optimum - LP bound)\n");
  std::printf("%-8s %16s %16s %4s %6s %6s %6s %6s %6s  %s\n", "model", "LP bound", "optimum", "ref", "cMIR", "GMI",
              "sCG", "flow", "all", "first-round cuts (3/4/5/6)");
  for (const ModelFigures &f : table)
    std::printf("%-8s %16.6f %16.6f %4s %6.3f %6.3f %6.3f %6.3f %6.3f  %d/%d/%d/%d\n", f.name.c_str(), f.lp, f.optimum,
                f.optimal ? "opt" : "inc", f.closed.at(3), f.closed.at(kGomory), f.closed.at(5), f.closed.at(6),
                f.closed.at(0), f.cuts.count(3) ? f.cuts.at(3) : 0, f.cuts.count(4) ? f.cuts.at(4) : 0,
                f.cuts.count(5) ? f.cuts.at(5) : 0, f.cuts.count(6) ? f.cuts.at(6) : 0);
}
