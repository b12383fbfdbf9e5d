// Brute-force validity of the four row generators: random base rows over two
// to six integer and continuous columns with small bounds (some bounded from
// above through a binary of the row, x_j <= u_j z, some holding the slack of
// a kernel row), in both orientations, at the default and the tight
// tolerances. Every cut must hold at every point of the row's feasible set:
// all integer assignments, and for each the vertices of the polytope the
// continuous columns may take (a linear cut holds on a polytope when it holds
// at its vertices).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hand_kernel.h"
#include "mip/cuts/cut_generators.h"

namespace {

// A small deterministic generator (the same draws on every platform).
class Draw {
 public:
  explicit Draw(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int32_t below(int32_t k) { return int32_t(next() % uint64_t(k)); }
  double unit() { return double(next() >> 11) * 0x1.0p-53; }
  double between(double a, double b) { return a + (b - a) * unit(); }
  bool chance(double p) { return unit() < p; }

 private:
  uint64_t state_;
};

// One base row with its columns and kernel rows: the row reads
// sum a_j x_j <= beta (or = beta) over structural columns and slacks.
struct Instance {
  std::vector<HandColumn> columns;
  std::vector<HandRow> rows;
  std::vector<int32_t> index;
  std::vector<double> value;
  double beta = 0;
  bool equation = false;
  int32_t tag = 0;
};

// The LP point over the columns and the slacks, as the kernel holds it.
std::vector<double> kernel_point(const Instance &in) {
  HandKernel hk(in.columns, in.rows);
  return std::vector<double>(hk.x(), hk.x() + in.columns.size() + in.rows.size());
}

double nonzero_coef(Draw &d) {
  if (d.chance(0.6)) {
    int32_t k = 1 + d.below(6);
    return d.chance(0.5) ? k : -k;
  }
  double v = 0;
  while (std::fabs(v) < 0.05) v = std::round(d.between(-6, 6) * 100) / 100;
  return v;
}

// A random row: integer columns first, then continuous ones; links only
// from columns whose lower bound is 0 unless negative_links.
Instance make_instance(Draw &d, bool equation, bool negative_links) {
  Instance in;
  in.equation = equation;
  int32_t nint = 1 + d.below(4);
  int32_t ncont = d.below(3);
  bool slack = d.chance(0.3);
  if (equation && ncont == 0 && !slack) ncont = 1;
  if (nint + ncont < 2) ncont = 1;
  std::vector<int32_t> binaries;
  for (int32_t j = 0; j < nint; j++) {
    HandColumn c{0, 1, 'B', -1, 0};
    if (d.chance(0.4)) {
      binaries.push_back(j);
    } else {
      static const double lows[] = {-2, -1, 0, 0, 0, 1};
      c.type = 'I';
      c.lb = lows[d.below(6)];
      c.ub = c.lb + 1 + d.below(3);
    }
    in.columns.push_back(c);
  }
  for (int32_t j = 0; j < ncont; j++) {
    static const double lows[] = {-1, 0, 0};
    // Wider ranges in equations, whose continuous columns absorb the rest.
    static const double widths[] = {0.5, 1, 2, 3.5}, equation_widths[] = {2, 3.5, 6, 8};
    HandColumn c{lows[d.below(3)], 0, 'C', -1, 0};
    c.ub = c.lb + (equation ? equation_widths : widths)[d.below(4)];
    in.columns.push_back(c);
  }
  int32_t n = int32_t(in.columns.size());
  // Links and LP values: binaries first, then the columns they bound.
  for (int32_t z : binaries) {
    double r = d.unit();
    in.columns[z].x = r < 0.1 ? 0.0 : r < 0.2 ? 1.0 : d.between(0.05, 0.95);
  }
  for (int32_t j = 0; j < n; j++) {
    HandColumn &c = in.columns[j];
    if (c.type == 'B') continue;
    bool may_link = c.ub > 0 && (c.lb == 0 || (negative_links && c.lb < 0));
    if (!binaries.empty() && may_link && d.chance(0.5)) {
      c.link = binaries[d.below(int32_t(binaries.size()))];
      double top = c.ub * in.columns[c.link].x;
      c.x = d.chance(0.4) ? top : c.lb + d.between(0.5, 1) * (top - c.lb);
    } else if (c.type == 'I') {
      double r = d.unit();
      c.x = r < 0.15 ? c.lb : r < 0.3 ? c.ub : d.between(c.lb + 0.05, c.ub - 0.05);
    } else {
      c.x = d.between(c.lb, c.ub);
    }
  }
  if (slack) {
    HandRow row;
    bool integral = true;
    double activity = 0, low = 0, high = 0;
    for (int32_t j = 0; j < n; j++) {
      if (!d.chance(0.6) && !(j == n - 1 && row.columns.empty())) continue;
      double a = (1 + d.below(3)) * (d.chance(0.5) ? 1.0 : -1.0);
      row.columns.push_back(j);
      row.values.push_back(a);
      activity += a * in.columns[j].x;
      low += a * (a > 0 ? in.columns[j].lb : in.columns[j].ub);
      high += a * (a > 0 ? in.columns[j].ub : in.columns[j].lb);
      if (in.columns[j].type == 'C') integral = false;
    }
    row.sense = d.chance(0.5) ? 'L' : 'G';
    double t = d.chance(0.4) ? 0 : d.between(0, 1.5);
    row.rhs = row.sense == 'L' ? activity + t : activity - t;
    if (integral) row.rhs = row.sense == 'L' ? std::ceil(row.rhs) : std::floor(row.rhs);
    double implied = row.sense == 'L' ? row.rhs - low : high - row.rhs;
    row.slack_type = integral ? 'I' : 'C';
    row.slack_ub = d.chance(0.3) ? 1e20 : integral ? std::floor(implied + 1e-9) : implied;
    row.tag = 0;
    in.rows.push_back(row);
  }
  // The base row over the columns and the slack.
  double activity = 0;
  const std::vector<double> x = kernel_point(in);
  for (int32_t j = 0; j < int32_t(x.size()); j++) {
    bool absorbs = j >= n || (equation && in.columns[j].type == 'C');
    if (!absorbs && !d.chance(0.85) && in.index.size() >= 1) continue;
    double a = nonzero_coef(d);
    in.index.push_back(j);
    in.value.push_back(a);
    activity += a * x[j];
  }
  in.beta = equation ? activity : activity + (d.chance(0.5) ? 0 : d.between(0, 0.8));
  in.tag = d.below(2);
  return in;
}

// The same row the other way round: -a x <= -beta', LP point inside.
Instance reversed(const Instance &in, Draw &d, const double *x) {
  Instance out = in;
  double activity = 0;
  for (size_t k = 0; k < out.index.size(); k++) {
    activity += out.value[k] * x[out.index[k]];
    out.value[k] = -out.value[k];
  }
  out.beta = in.equation ? -activity : -(activity - (d.chance(0.5) ? 0 : d.between(0, 0.8)));
  return out;
}

constexpr int32_t kMaxColumns = 8;  // structural columns of a row, at most
constexpr int32_t kMaxContinuous = 3;

// Solves the k x k system g y = h (k <= kMaxContinuous), false when it is
// singular.
bool solve(double g[kMaxContinuous][kMaxContinuous], double h[kMaxContinuous], int32_t k, double y[kMaxContinuous]) {
  for (int32_t c = 0; c < k; c++) {
    int32_t p = c;
    for (int32_t r = c + 1; r < k; r++)
      if (std::fabs(g[r][c]) > std::fabs(g[p][c])) p = r;
    if (std::fabs(g[p][c]) < 1e-9) return false;
    for (int32_t q = 0; q < k; q++) std::swap(g[p][q], g[c][q]);
    std::swap(h[p], h[c]);
    for (int32_t r = 0; r < k; r++) {
      if (r == c) continue;
      double f = g[r][c] / g[c][c];
      for (int32_t q = c; q < k; q++) g[r][q] -= f * g[c][q];
      h[r] -= f * h[c];
    }
  }
  for (int32_t c = 0; c < k; c++) y[c] = h[c] / g[c][c];
  return true;
}

// Every point the cuts are checked at: n + m values each (slacks last).
std::vector<std::vector<double>> feasible_points(const Instance &in) {
  int32_t n = int32_t(in.columns.size()), m = int32_t(in.rows.size());
  std::vector<int32_t> ints, conts;
  for (int32_t j = 0; j < n; j++) (in.columns[j].type == 'C' ? conts : ints).push_back(j);
  int32_t k = int32_t(conts.size());
  if (n > kMaxColumns || k > kMaxContinuous) {
    ADD_FAILURE() << "a row too large for the oracle";
    return {};
  }
  // Each linear form over the n columns as (constant, coefficient per column).
  struct Form {
    double constant;
    double coef[kMaxColumns];
  };
  auto zero_form = [](double constant) {
    Form f{constant, {}};
    return f;
  };
  auto slack_form = [&](int32_t i) {
    const HandRow &r = in.rows[i];
    Form f = zero_form(r.sense == 'L' ? r.rhs : -r.rhs);
    for (size_t e = 0; e < r.columns.size(); e++) f.coef[r.columns[e]] += r.sense == 'L' ? -r.values[e] : r.values[e];
    return f;
  };
  Form row = zero_form(-in.beta);  // a x - beta
  for (size_t e = 0; e < in.index.size(); e++) {
    int32_t j = in.index[e];
    if (j < n) {
      row.coef[j] += in.value[e];
    } else {
      Form s = slack_form(j - n);
      row.constant += in.value[e] * s.constant;
      for (int32_t q = 0; q < n; q++) row.coef[q] += in.value[e] * s.coef[q];
    }
  }
  std::vector<Form> less;  // each form <= 0
  less.push_back(row);
  if (in.equation) {
    Form neg = row;
    neg.constant = -neg.constant;
    for (int32_t q = 0; q < n; q++) neg.coef[q] = -neg.coef[q];
    less.push_back(neg);
  }
  for (int32_t i = 0; i < m; i++) {
    Form s = slack_form(i);  // s >= 0 and s <= ub
    Form lo = zero_form(-s.constant);
    for (int32_t q = 0; q < n; q++) lo.coef[q] = -s.coef[q];
    less.push_back(lo);
    if (in.rows[i].slack_ub < 1e20) {
      Form hi = s;
      hi.constant -= in.rows[i].slack_ub;
      less.push_back(hi);
    }
  }
  for (int32_t j = 0; j < n; j++) {
    const HandColumn &c = in.columns[j];
    Form lo = zero_form(c.lb);
    lo.coef[j] = -1;
    Form hi = zero_form(-c.ub);
    hi.coef[j] = 1;
    less.push_back(lo);
    less.push_back(hi);
    if (c.link >= 0) {  // x_j - u_j z <= 0
      Form v = zero_form(0);
      v.coef[j] = 1;
      v.coef[c.link] = -c.ub;
      less.push_back(v);
    }
  }

  std::vector<std::vector<double>> points;
  std::vector<double> p(n + m, 0);
  std::vector<int32_t> pick(k);
  auto record = [&]() {
    for (const Form &f : less) {
      double v = f.constant;
      for (int32_t q = 0; q < n; q++) v += f.coef[q] * p[q];
      if (v > 1e-9) return;
    }
    for (int32_t i = 0; i < m; i++) {
      Form s = slack_form(i);
      double v = s.constant;
      for (int32_t q = 0; q < n; q++) v += s.coef[q] * p[q];
      p[n + i] = v;
    }
    points.push_back(p);
  };
  // Integer assignments by odometer.
  for (int32_t j : ints) p[j] = in.columns[j].lb;
  while (true) {
    if (k == 0) {
      record();
    } else {
      // Vertices of the continuous slice: k of the constraints active.
      int32_t count = int32_t(less.size());
      for (int32_t q = 0; q < k; q++) pick[q] = q;
      while (true) {
        double g[kMaxContinuous][kMaxContinuous], h[kMaxContinuous], y[kMaxContinuous];
        for (int32_t r = 0; r < k; r++) {
          const Form &f = less[pick[r]];
          double c = f.constant;
          for (int32_t j : ints) c += f.coef[j] * p[j];
          for (int32_t q = 0; q < k; q++) g[r][q] = f.coef[conts[q]];
          h[r] = -c;
        }
        if (solve(g, h, k, y)) {
          for (int32_t q = 0; q < k; q++) p[conts[q]] = y[q];
          record();
        }
        int32_t r = k - 1;
        while (r >= 0 && pick[r] == count - k + r) r--;
        if (r < 0) break;
        pick[r]++;
        for (int32_t q = r + 1; q < k; q++) pick[q] = pick[q - 1] + 1;
      }
    }
    size_t t = 0;
    while (t < ints.size()) {
      int32_t j = ints[t];
      if (p[j] + 0.5 < in.columns[j].ub) {
        p[j] += 1;
        break;
      }
      p[j] = in.columns[j].lb;
      t++;
    }
    if (t == ints.size()) break;
  }
  return points;
}

std::string describe(const Instance &in, const CutRow *cut, const double *x) {
  std::string s;
  char buf[200];
  for (size_t j = 0; j < in.columns.size(); j++) {
    const HandColumn &c = in.columns[j];
    std::snprintf(buf, sizeof buf, "x%zu %c [%g, %g] link %d x* %.17g\n", j, c.type, c.lb, c.ub, c.link, c.x);
    s += buf;
  }
  for (size_t i = 0; i < in.rows.size(); i++) {
    const HandRow &r = in.rows[i];
    s += "row";
    for (size_t e = 0; e < r.columns.size(); e++) {
      std::snprintf(buf, sizeof buf, " %+g x%d", r.values[e], r.columns[e]);
      s += buf;
    }
    std::snprintf(buf, sizeof buf, " %c %.17g slack ub %g type %c s* %.17g\n", r.sense == 'L' ? '+' : '-', r.rhs,
                  r.slack_ub, r.slack_type, x[in.columns.size() + i]);
    s += buf;
  }
  s += "base";
  for (size_t e = 0; e < in.index.size(); e++) {
    std::snprintf(buf, sizeof buf, " %+.17g c%d", in.value[e], in.index[e]);
    s += buf;
  }
  std::snprintf(buf, sizeof buf, " %s %.17g tag %d\ncut", in.equation ? "=" : "<=", in.beta, in.tag);
  s += buf;
  for (int32_t e = 0; e < cut_row_nnz(cut); e++) {
    std::snprintf(buf, sizeof buf, " %+.17g c%d", cut_row_values(cut)[e], cut_row_indices(cut)[e]);
    s += buf;
  }
  std::snprintf(buf, sizeof buf, " <= %.17g\n", cut_row_rhs(cut));
  return s + buf;
}

struct Tolerance {
  double phi, nu;
};
// The dispatcher's translations of the default and the tight tolerance code.
constexpr Tolerance kTolerances[] = {{0.05, -0.001}, {0.001, -1e-5}};

struct Tally {
  int32_t cuts[7] = {};
  int32_t rows = 0;
  int32_t vacuous = 0;
  int32_t checked_points = 0;
};

// Runs one generator on the instance and checks its cut at every point.
void run_code(int32_t code, const Instance &in, const std::vector<std::vector<double>> &points, Tally *tally,
              const Tolerance &tol) {
  HandKernel hk(in.columns, in.rows);
  CutKernelWork *kernel = hk.get();
  HeldRow base(kernel), cut(kernel);
  base.set(in.index, in.value, in.beta, in.tag);
  const double *x = hk.x();
  TickCounter ticks{};
  double violation = -1, delta = -1;
  int status = 0;
  switch (code) {
    case 3:
      status = cutgen_cmir(kernel, base.get(), x, cut.get(), &delta, &violation, &ticks, 0.5, tol.phi, tol.nu);
      break;
    case 4:
      status = cutgen_gomory(kernel, base.get(), x, nullptr, nullptr, cut.get(), tol.phi, tol.nu, &violation, &ticks);
      break;
    case 5:
      status = cutgen_strong_cg(kernel, base.get(), x, cut.get(), &violation, &ticks, 0.5, tol.phi, tol.nu);
      break;
    default:
      status = cutgen_flow_cover(kernel, base.get(), x, cut.get(), &violation, &ticks, tol.nu);
      break;
  }
  ASSERT_EQ(status, 0);
  // The base row and the links are as they were.
  ASSERT_EQ(cut_row_nnz(base.get()), int32_t(in.index.size()));
  ASSERT_EQ(cut_row_rhs(base.get()), in.beta);
  for (int32_t e = 0; e < cut_row_nnz(base.get()); e++) {
    ASSERT_EQ(cut_row_indices(base.get())[e], in.index[e]);
    ASSERT_EQ(cut_row_values(base.get())[e], in.value[e]);
  }
  for (size_t j = 0; j < hk.links().size(); j++) ASSERT_EQ(kernel->vub_link[j], hk.links()[j]) << "link of " << j;
  CutRow *c = cut.get();
  if (cut_row_nnz(c) == 0) {
    ASSERT_EQ(violation, 0) << "code " << code;
    return;
  }
  tally->cuts[code]++;
  ASSERT_GT(violation, 0) << "code " << code << "\n" << describe(in, c, x);
  double at_x = -cut_row_rhs(c);
  for (int32_t e = 0; e < cut_row_nnz(c); e++) {
    ASSERT_LT(cut_row_indices(c)[e], hk.ncols()) << "a slack column left in the cut of code " << code;
    ASSERT_TRUE(std::isfinite(cut_row_values(c)[e]));
    at_x += cut_row_values(c)[e] * x[cut_row_indices(c)[e]];
  }
  ASSERT_NEAR(violation, at_x, 1e-9 * (1 + std::fabs(cut_row_rhs(c)))) << "code " << code;
  for (const std::vector<double> &p : points) {
    double lhs = 0, size = 1 + std::fabs(cut_row_rhs(c));
    for (int32_t e = 0; e < cut_row_nnz(c); e++) {
      double t = cut_row_values(c)[e] * p[cut_row_indices(c)[e]];
      lhs += t;
      size += std::fabs(t);
    }
    if (lhs > cut_row_rhs(c) + 1e-9 * size) {
      std::string at;
      for (double v : p) at += " " + std::to_string(v);
      FAIL() << "code " << code << " phi " << tol.phi << " nu " << tol.nu << ": the cut excludes the feasible point"
             << at << "\n"
             << describe(in, c, x);
    }
  }
  tally->checked_points += int32_t(points.size());
}

void sweep(bool equation, const std::vector<int32_t> &codes, int32_t rows, uint64_t seed, Tally *tally,
           bool negative_links) {
  Draw d(seed);
  for (int32_t t = 0; t < rows; t++) {
    Instance first = make_instance(d, equation, negative_links);
    const std::vector<double> x = kernel_point(first);
    Instance second = reversed(first, d, x.data());
    for (const Instance *in : {&first, &second}) {
      std::vector<std::vector<double>> points = feasible_points(*in);
      tally->rows++;
      if (points.empty()) tally->vacuous++;
      for (int32_t code : codes)
        for (const Tolerance &tol : kTolerances) {
          run_code(code, *in, points, tally, tol);
          if (::testing::Test::HasFatalFailure()) return;
        }
    }
  }
}

TEST(GeneratorOracle, CutsOfInequalityRowsHoldAtEveryFeasiblePoint) {
  Tally tally;
  sweep(false, {3, 5, 6}, 3000, 0x5eed0001u, &tally, false);
  if (HasFatalFailure()) return;
  std::printf("inequality rows %d (%d with no feasible point), cuts: cMIR %d, strong CG %d, flow cover %d, "
              "points checked %d\n",
              tally.rows, tally.vacuous, tally.cuts[3], tally.cuts[5], tally.cuts[6], tally.checked_points);
  EXPECT_LT(tally.vacuous, tally.rows / 4);
  EXPECT_GT(tally.cuts[3], 1000);
  EXPECT_GT(tally.cuts[5], 2500);
  EXPECT_GT(tally.cuts[6], 800);
}

TEST(GeneratorOracle, CutsOfEquationRowsHoldAtEveryFeasiblePoint) {
  Tally tally;
  // The complemented MIR generator reads the same rows as inequalities,
  // whose cuts hold on the equations' points too.
  sweep(true, {3, 4}, 3000, 0x5eed0002u, &tally, false);
  if (HasFatalFailure()) return;
  std::printf("equation rows %d (%d with no feasible point), cuts: Gomory %d, cMIR %d, points checked %d\n",
              tally.rows, tally.vacuous, tally.cuts[4], tally.cuts[3], tally.checked_points);
  EXPECT_LT(tally.vacuous, tally.rows / 4);
  EXPECT_GT(tally.cuts[3], 1000);
  EXPECT_GT(tally.cuts[4], 700);
}

// Columns of negative lower bound bounded through a binary: the replacement
// w = u z - x ranges over [0, u - lb], not [0, u].
TEST(GeneratorOracle, CutsHoldWithLinksOnColumnsOfNegativeLowerBound) {
  Tally tally;
  sweep(false, {3, 5, 6}, 2000, 0x5eed0003u, &tally, true);
  if (HasFatalFailure()) return;
  sweep(true, {4}, 2000, 0x5eed0004u, &tally, true);
  if (HasFatalFailure()) return;
  std::printf("rows %d with negative lower bounds under links, cuts: cMIR %d, Gomory %d, strong CG %d, "
              "flow cover %d\n",
              tally.rows, tally.cuts[3], tally.cuts[4], tally.cuts[5], tally.cuts[6]);
  EXPECT_GT(tally.cuts[3], 500);
}

}  // namespace
