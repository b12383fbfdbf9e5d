// Convex QCPs through presolve: the CBLIB second-order-cone models written
// as quadratic constraints in their natural form (x'x - t^2 <= 0 and
// x'x - 2yz <= 0 over columns tied to the cones' affine rows) and, beside
// them, in the cone form the conic barrier takes as it is, solved by
// ZRVbaropt. Per model and form: seconds, barrier iterations, presolve's
// share of the seconds (from the time presolve reports on the results
// channel), the objective and its relative error against the published
// optimum of optima.tsv.
// Usage: qcp_bench [-p NUMBER=VALUE]... DIR MODEL...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_params.h"

#include "tools/cblib_loader.h"
#include "tools/cone_form_loader.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

// Presolve's seconds of the last solve, read off its "Presolve time = "
// line on the results channel (NAN until one is seen).
double g_presolve_seconds = NAN;

// QCP_BENCH_LOG set: every results line (the barrier's iteration log with
// BARDISPLAY 2) echoed on stderr.
const bool g_echo = std::getenv("QCP_BENCH_LOG") != nullptr;

void ZRVPUBLIC on_results(void *, const char *msg) {
  if (g_echo) std::fputs(msg, stderr);
  static const char kTag[] = "Presolve time = ";
  if (const char *p = std::strstr(msg, kTag)) g_presolve_seconds = std::atof(p + sizeof(kTag) - 1);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A fresh problem holding m in the given form, or null (the reason printed).
ZRVLPptr load(ZRVENVptr env, const CbfModel &m, const char *name, bool cone_form) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name);
  std::string refused;
  if (lp) refused = cone_form ? cone_form::build_cone_form(env, lp, m, &st) : cone_form::build_natural_form(env, lp, m, &st);
  if (!lp || st || !refused.empty()) {
    std::printf("%-20s %-8s not built: %s status %d\n", name, cone_form ? "cone" : "natural", refused.c_str(), st);
    if (lp) ZRVfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> args;
  int code = 0;
  ZRVENVptr env = bench_open_with_args(argc, argv, 2, &args, &code);
  if (!env) return code;
  int st = 0;
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  ZRVgetchannels(env, &results, &warning, &error, &logc);
  ZRVaddfuncdest(env, results, nullptr, on_results);
  const std::map<std::string, double> optima = cbf_optima(std::string(args[0]) + "/optima.tsv");
  std::printf("%-20s %-8s %6s %9s %9s %18s %9s %9s\n", "model", "form", "iters", "seconds", "presolve", "objective",
              "rel.err", "viol");
  for (size_t a = 1; a < args.size(); ++a) {
    CbfModel m;
    const std::string file = std::string(args[0]) + "/" + args[a] + ".cbf.gz";
    const std::string why = cbf_read(file, &m);
    if (!why.empty()) {
      std::printf("%-20s not read: %s\n", args[a], why.c_str());
      continue;
    }
    for (bool cone_form : {false, true}) {
      ZRVLPptr lp = load(env, m, args[a], cone_form);
      if (!lp) continue;
      g_presolve_seconds = NAN;
      const auto t0 = std::chrono::steady_clock::now();
      st = ZRVbaropt(env, lp);
      const double secs = seconds_since(t0);
      const double pre = g_presolve_seconds;
      double obj = NAN;
      ZRVgetobjval(env, lp, &obj);
      const auto known = optima.find(args[a]);
      const double err =
          known == optima.end() ? NAN : std::fabs(obj - known->second) / std::max(1.0, std::fabs(known->second));
      // "-" where no presolve ran: a problem already in cone form goes to
      // the conic barrier as it is.
      char share[16] = "-";
      if (!std::isnan(pre)) std::snprintf(share, sizeof(share), "%.0f%%", 100.0 * pre / secs);
      // The point checked on the file's own rows and cones (per row and
      // cone, relative to its terms).
      std::vector<double> x(static_cast<size_t>(m.nvar > 0 ? m.nvar : 1), 0.0);
      const double viol = m.nvar > 0 && ZRVgetx(env, lp, x.data(), 0, m.nvar - 1) == 0 ? cone_form::cone_violation(m, x)
                                                                                     : NAN;
      std::printf("%-20s %-8s %6d %9.3f %9s %18.10g %9.1e %9.1e  status %d\n", args[a], cone_form ? "cone" : "natural",
                  ZRVgetbaritcnt(env, lp), secs, share, obj, err, viol, st ? st : ZRVgetstat(env, lp));
      ZRVfreeprob(env, &lp);
    }
  }
  ZRVdelfuncdest(env, results, nullptr, on_results);
  ZRVcloseZARNO(&env);
  return 0;
}
