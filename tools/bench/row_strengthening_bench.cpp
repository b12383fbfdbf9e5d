// Cost of row strengthening on MIPLIB rows: every row of a model, read
// through the exported interface at its own bounds and types, is handed to
// mippre_tighten_row in mode 3 (>= rows negated, equality and ranged rows as
// their two <= sides). Prints per model the rows, their entries, the codes
// reached and the microseconds per call (best of the repeats, each repeat
// copying every row afresh). Linked with the static core.
//
//   row_strengthening_bench [--data DIR] [--repeat N] [MODEL ...]
//
// Models default to air04, p2756, mas74 and misc06, read from DIR/miplib3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "root_model_bench.h"
#include "mip/prop/row_strengthening.h"
#include "zarno.h"

namespace {

// The model's rows as <= rows over its bounds and types.
struct LeRows {
  std::vector<int> begin;  // one more than the rows
  std::vector<int32_t> ind;
  std::vector<double> val, rhs;
  std::vector<double> lb, ub;
  std::string ctype;
  void add(const int32_t *cols, const double *vals, int len, double sign, double b) {
    for (int k = 0; k < len; ++k) ind.push_back(cols[k]), val.push_back(sign * vals[k]);
    rhs.push_back(sign * b);
    begin.push_back(static_cast<int>(ind.size()));
  }
};

int read_rows(ZRVENVptr env, const std::string &file, LeRows *out) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "bench");
  if (!lp) return st ? st : 1;
  st = ZRVreadcopyprob(env, lp, file.c_str(), nullptr);
  const int m = st ? 0 : ZRVgetnumrows(env, lp), n = st ? 0 : ZRVgetnumcols(env, lp);
  const int nz = st ? 0 : ZRVgetnumnz(env, lp);
  std::vector<int> beg(m + 1), cols(std::max(nz, 1));
  std::vector<double> vals(std::max(nz, 1)), rhs(m), rng(m);
  std::vector<char> sense(m);
  out->lb.resize(n);
  out->ub.resize(n);
  out->ctype.assign(n, 'C');
  int got = 0, surplus = 0;
  if (!st && m > 0) st = ZRVgetrows(env, lp, &got, beg.data(), cols.data(), vals.data(), nz, &surplus, 0, m - 1);
  if (!st && m > 0) st = ZRVgetsense(env, lp, sense.data(), 0, m - 1);
  if (!st && m > 0) st = ZRVgetrhs(env, lp, rhs.data(), 0, m - 1);
  if (!st && m > 0) st = ZRVgetrngval(env, lp, rng.data(), 0, m - 1);
  if (!st && n > 0) st = ZRVgetlb(env, lp, out->lb.data(), 0, n - 1);
  if (!st && n > 0) st = ZRVgetub(env, lp, out->ub.data(), 0, n - 1);
  if (!st && n > 0) st = ZRVgetctype(env, lp, out->ctype.data(), 0, n - 1);
  ZRVfreeprob(env, &lp);
  if (st) return st;
  beg[m] = got;
  out->begin.assign(1, 0);
  for (int i = 0; i < m; ++i) {
    const int32_t *c = cols.data() + beg[i];
    const double *v = vals.data() + beg[i];
    const int len = beg[i + 1] - beg[i];
    switch (sense[i]) {
      case 'L': out->add(c, v, len, 1, rhs[i]); break;
      case 'G': out->add(c, v, len, -1, rhs[i]); break;
      case 'E':
        out->add(c, v, len, 1, rhs[i]);
        out->add(c, v, len, -1, rhs[i]);
        break;
      case 'R': {  // rhs <= a x <= rhs + range (a negative range swaps the sides)
        const double lo = std::min(rhs[i], rhs[i] + rng[i]), hi = std::max(rhs[i], rhs[i] + rng[i]);
        out->add(c, v, len, 1, hi);
        out->add(c, v, len, -1, lo);
        break;
      }
      default: break;
    }
  }
  return 0;
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int repeats) {
  LeRows rows;
  if (const int st = read_rows(env, dir + "/miplib3/" + name + ".mps.gz", &rows)) {
    std::printf("%-8s not read (%d)\n", name.c_str(), st);
    return 1;
  }
  const int count = static_cast<int>(rows.rhs.size());
  std::vector<int32_t> ind(rows.ind.size() + 1);
  std::vector<double> val(rows.val.size() + 1);
  int64_t codes[5] = {}, after = 0;
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    std::copy(rows.ind.begin(), rows.ind.end(), ind.begin());
    std::copy(rows.val.begin(), rows.val.end(), val.begin());
    int64_t kept = 0, seen[5] = {};
    const auto t0 = BenchClock::now();
    for (int i = 0; i < count; ++i) {
      int32_t n = rows.begin[i + 1] - rows.begin[i], code = 0;
      double b = rows.rhs[i];
      if (mippre_tighten_row(env, rows.ctype.data(), rows.lb.data(), rows.ub.data(), 3, &n, &b,
                             ind.data() + rows.begin[i], val.data() + rows.begin[i], nullptr, &code))
        return 1;
      ++seen[code];
      kept += n;
    }
    best = std::min(best, std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
    std::copy(seen, seen + 5, codes);
    after = kept;
  }
  std::printf("%-8s %6d <= rows %8zu entries (%lld after)  codes 0:%lld 1:%lld 2:%lld 3:%lld  %8.3f us/row\n",
              name.c_str(), count, rows.ind.size(), static_cast<long long>(after), static_cast<long long>(codes[0]),
              static_cast<long long>(codes[1]), static_cast<long long>(codes[2]), static_cast<long long>(codes[3]),
              count ? best / count : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, "--repeat", 20, {"air04", "p2756", "mas74", "misc06"});
  return bench_each_model(args, [&](ZRVENVptr env, const std::string &m) { return run_model(env, args.dir, m, args.count); });
}
