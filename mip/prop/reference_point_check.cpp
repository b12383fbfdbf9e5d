// Reference-point checking of node presolve (debugging build only).
#include "mip/prop/reference_point_check.h"

#ifdef ZARNO_CHECK_REFPOINT

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
std::string g_path;
std::vector<double> g_point;
bool g_loaded = false;
std::atomic<int64_t> g_violations{0};
std::atomic<int64_t> g_checked{0};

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
  const char *path = std::getenv("ZARNO_REFPOINT");
  if (!path || !*path) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_loaded || g_path != path) {
    g_path = path;
    g_point = read_point(path);
    g_loaded = true;
    std::fprintf(stderr, "refpoint: %zu values from %s\n", g_point.size(), path);
  }
  if (static_cast<int64_t>(g_point.size()) != n) return nullptr;
  return g_point.data();
}

int64_t refpoint_check(const double *x, const RefpointCheck *c) {
  if (!x || !c) return 0;
  if (c->cutoff < 1e75 && c->point_value >= c->cutoff - 1e-6 * std::max(1.0, std::fabs(c->cutoff))) return 0;
  for (int32_t j = 0; j < c->n; ++j) {
    const double m = margin(c->ctype[j], x[j]);
    if (x[j] < c->lb_before[j] - m || x[j] > c->ub_before[j] + m) return 0;  // the box never held it
  }
  // Nodes checked so far, shown at every power of ten: a run without
  // violations shows how many nodes held the point.
  const int64_t checked = ++g_checked;
  bool power = true;
  for (int64_t k = checked; k > 1 && power; k /= 10) power = k % 10 == 0;
  if (power) std::fprintf(stderr, "refpoint: %" PRId64 " nodes checked against %s\n", checked, g_path.c_str());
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

#endif
