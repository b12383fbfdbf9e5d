// Reference-point checking of node presolve, global cuts and global bounds.
#include "mip/run/reference_point_check.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
std::string g_path;  // the file the current run named; empty: none
// Every point read in this process, by file name. A point stays where it
// was read for the life of the process: a check still holding it while
// another run names another file reads valid memory.
std::map<std::string, std::vector<double>> g_points;
std::atomic<int64_t> g_violations{0};
std::atomic<int64_t> g_checked{0};
std::atomic<bool> g_excluded{false};

// Reads the file's values; an empty vector when it cannot be read.
std::vector<double> read_point(const char *path) {
  std::vector<double> x;
  FILE *f = std::fopen(path, "r");
  if (!f) {
    std::fprintf(stderr, "refpoint: cannot open %s\n", path);
    return x;
  }
  double v = 0.0;
  while (std::fscanf(f, "%lf", &v) == 1) x.push_back(v);
  std::fclose(f);
  return x;
}

// A bound of an integer column is integral: any move past the point is near
// a unit, so the margin only absorbs the point's integrality tolerance. A continuous bound may
// move past the point by what the rows' feasibility tolerance lets through.
double margin(char t, double x) {
  const bool integral = t != 'C' && t != 'S';
  return integral ? 1e-4 : 1e-5 * std::max(1.0, std::fabs(x));
}

}  // namespace

const double *refpoint_get(int32_t n) {
  int32_t have = 0;
  const double *x = refpoint_current(&have);
  return x && have == n ? x : nullptr;
}

int64_t refpoint_check(const double *x, const RefpointCheck *c) {
  if (!x || !c) return 0;
  if (c->cutoff < 1e75 && c->point_value >= c->cutoff - 1e-6 * std::max(1.0, std::fabs(c->cutoff))) {
    g_excluded = true;
    return 0;
  }
  for (int32_t j = 0; j < c->n; ++j) {
    const double m = margin(c->ctype[j], x[j]);
    if (x[j] < c->lb_before[j] - m || x[j] > c->ub_before[j] + m) return 0;  // the box never held it
  }
  // Nodes checked so far, shown at every power of ten: a run without
  // violations shows how many nodes held the point.
  const int64_t checked = ++g_checked;
  bool power = true;
  for (int64_t k = checked; k > 1 && power; k /= 10) power = k % 10 == 0;
  if (power) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::fprintf(stderr, "refpoint: %" PRId64 " nodes checked against %s\n", checked, g_path.c_str());
  }
  int64_t found = 0;
  if (c->empty) {
    std::fprintf(stderr, "refpoint: node %" PRId64 " called empty although it holds the point (value %.12g, cutoff %.12g)\n",
                 c->node, c->point_value, c->cutoff);
    ++found;
  }
  for (int32_t j = 0; j < c->n && !c->empty; ++j) {
    const double m = margin(c->ctype[j], x[j]);
    if (c->lb_after[j] > x[j] + m) {
      std::fprintf(stderr, "refpoint: node %" PRId64 " column %d (%c) lower bound %.12g above the point's %.12g\n",
                   c->node, j, c->ctype[j], c->lb_after[j], x[j]);
      ++found;
    }
    if (c->ub_after[j] < x[j] - m) {
      std::fprintf(stderr, "refpoint: node %" PRId64 " column %d (%c) upper bound %.12g below the point's %.12g\n",
                   c->node, j, c->ctype[j], c->ub_after[j], x[j]);
      ++found;
    }
  }
  g_violations += found;
  return found;
}

int64_t refpoint_violations() { return g_violations.load(); }

void refpoint_use_file(const char *path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_path = path ? path : "";
}

const double *refpoint_current(int32_t *n) {
  *n = 0;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_path.empty()) return nullptr;
  auto it = g_points.find(g_path);
  if (it == g_points.end()) {
    it = g_points.emplace(g_path, read_point(g_path.c_str())).first;
    std::fprintf(stderr, "refpoint: %zu values from %s\n", it->second.size(), g_path.c_str());
  }
  *n = static_cast<int32_t>(it->second.size());
  return it->second.empty() ? nullptr : it->second.data();
}

bool refpoint_cutoff_excludes() { return g_excluded.load(); }

int64_t refpoint_check_bound(int32_t n, int32_t j, char ctype, double value, char bound) {
  if (refpoint_cutoff_excludes()) return 0;
  const double *x = refpoint_get(n);
  if (!x || j < 0 || j >= n) return 0;
  const double m = margin(ctype, x[j]);
  const bool bad = bound == 'L' ? value > x[j] + m : value < x[j] - m;
  if (!bad) return 0;
  std::fprintf(stderr, "refpoint: separator %s bound %.12g of column %d (%c) cuts off the point's %.12g\n",
               bound == 'L' ? "lower" : "upper", value, j, ctype, x[j]);
  ++g_violations;
  return 1;
}

int64_t refpoint_check_row(const double *x, int32_t n, int32_t nnz, const int32_t *index, const double *value,
                           char sense, double rhs, const char *what) {
  if (!x || nnz < 0 || (nnz > 0 && (!index || !value))) return 0;
  double activity = 0.0, size = std::fabs(rhs);
  for (int32_t k = 0; k < nnz; ++k) {
    if (index[k] < 0 || index[k] >= n) return 0;
    activity += value[k] * x[index[k]];
    size += std::fabs(value[k] * x[index[k]]);
  }
  // The point satisfies the model within the feasibility tolerances only.
  const double tol = 1e-6 * std::max(1.0, size);
  const double excess = sense == 'L' ? activity - rhs : sense == 'G' ? rhs - activity : std::fabs(activity - rhs);
  if (!(excess > tol)) return 0;
  std::fprintf(stderr, "refpoint: %s of %d entries (%c %.12g) is violated by %.6g at the point\n",
               what ? what : "row", nnz, sense, rhs, excess);
  ++g_violations;
  return 1;
}
