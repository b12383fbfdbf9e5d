// Timing of the binary problem files against MPS reading: for each model
// file given, the MPS read, the SAV write (plain and gzip) and the SAV read
// back (plain and gzip), each the best of a few runs, through the exported
// interface.
//   sav_bench [-r runs] [-d scratch-folder] model.mps[.gz] ...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "zarno.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double best_of(int runs, F fn) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const double t0 = now();
    if (fn()) return -1.0;
    const double t = now() - t0;
    if (t < best) best = t;
  }
  return best;
}

long long file_size(const std::string &p) {
  struct stat s;
  return stat(p.c_str(), &s) == 0 ? (long long)s.st_size : -1;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 3;
  std::string dir = "/tmp";
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (!strcmp(argv[a], "-r") && a + 1 < argc) runs = atoi(argv[++a]);
    else if (!strcmp(argv[a], "-d") && a + 1 < argc) dir = argv[++a];
  }
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  printf("%-14s %8s %8s %9s | %9s %9s %9s %9s %9s | %10s %10s\n", "model", "rows", "cols", "nnz", "mps read",
         "sav write", "sav read", "gz write", "gz read", "sav bytes", "gz bytes");
  for (; a < argc; ++a) {
    const std::string mps = argv[a];
    std::string base = mps.substr(mps.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    const std::string sav = dir + "/" + base + ".sav", gz = dir + "/" + base + ".sav.gz";
    ZRVLPptr lp = ZRVcreateprob(env, &st, "bench");
    const double t_mps = best_of(runs, [&] { return ZRVreadcopyprob(env, lp, mps.c_str(), nullptr); });
    const double t_w = best_of(runs, [&] { return ZRVwriteprob(env, lp, sav.c_str(), nullptr); });
    const double t_wz = best_of(runs, [&] { return ZRVwriteprob(env, lp, gz.c_str(), nullptr); });
    ZRVLPptr back = ZRVcreateprob(env, &st, "back");
    const double t_r = best_of(runs, [&] { return ZRVreadcopyprob(env, back, sav.c_str(), nullptr); });
    const double t_rz = best_of(runs, [&] { return ZRVreadcopyprob(env, back, gz.c_str(), nullptr); });
    printf("%-14s %8d %8d %9d | %9.3f %9.3f %9.3f %9.3f %9.3f | %10lld %10lld\n", base.c_str(),
           ZRVgetnumrows(env, lp), ZRVgetnumcols(env, lp), ZRVgetnumnz(env, lp), t_mps, t_w, t_r, t_wz, t_rz,
           file_size(sav), file_size(gz));
    ZRVfreeprob(env, &back);
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
  return 0;
}
