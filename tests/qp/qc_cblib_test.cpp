// Real conic models as quadratic constraints: the CBLIB models under
// ZARNO_TEST_DATA (cblib/*.cbf.gz), loaded through the exported add in cone
// form and in plain form, go through MPS, LP and the binary file and come
// back with the same rows, columns and constraints.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "qp_fixture.h"
#include "test_data.h"
#include "test_tmp.h"
#include "tools/cblib_loader.h"

namespace {

// The models small enough for a routine run (the larger ones repeat their
// families).
std::vector<std::string> cblib_models(const std::string &dir, int64_t max_bytes) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 8 || name.substr(name.size() - 7) != ".cbf.gz") continue;
    struct stat st{};
    if (stat((dir + "/" + name).c_str(), &st) == 0 && st.st_size <= max_bytes) out.push_back(name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// A constraint as the queries give it, over column names: the LP format
// numbers columns in the order it meets them, so indices may differ while
// the model is the same. Linear terms keep their order; each triplet is the
// pair of names (smaller first) with its value, the triplets sorted.
struct Stored {
  std::vector<std::pair<std::string, double>> lin;
  std::vector<std::tuple<std::string, std::string, double>> quad;
  double rhs = 0;
  char sense = 0;
  bool operator==(const Stored &o) const {
    return lin == o.lin && quad == o.quad && rhs == o.rhs && sense == o.sense;
  }
};

std::vector<std::string> column_names(ZRVENVptr env, ZRVLPptr lp) {
  const int n = ZRVgetnumcols(env, lp);
  std::vector<std::string> out;
  if (n == 0) return out;
  int surplus = 0;
  if (ZRVgetcolname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1) == 1219) {
    // No names: those the writers give, x1, x2, ...
    for (int j = 0; j < n; ++j) out.push_back("x" + std::to_string(j + 1));
    return out;
  }
  std::vector<char *> ptr(n);
  std::vector<char> store(-surplus + 1);
  ZRVgetcolname(env, lp, ptr.data(), store.data(), -surplus + 1, &surplus, 0, n - 1);
  for (char *p : ptr) out.emplace_back(p);
  return out;
}

Stored stored(ZRVENVptr env, ZRVLPptr lp, const std::vector<std::string> &names, int i) {
  Stored s;
  int lc = 0, qc = 0, ls = 0, qs = 0;
  ZRVgetqconstr(env, lp, &lc, &qc, &s.rhs, &s.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs, i);
  std::vector<int> li(-ls + 1), r(-qs + 1), c(-qs + 1);
  std::vector<double> lv(-ls + 1), v(-qs + 1);
  ZRVgetqconstr(env, lp, &lc, &qc, &s.rhs, &s.sense, li.data(), lv.data(), -ls + 1, &ls, r.data(), c.data(), v.data(),
                -qs + 1, &qs, i);
  for (int k = 0; k < lc; ++k) s.lin.push_back({names[li[k]], lv[k]});
  for (int k = 0; k < qc; ++k) {
    std::string a = names[r[k]], b = names[c[k]];
    if (b < a) std::swap(a, b);
    s.quad.push_back({a, b, v[k]});
  }
  std::sort(s.quad.begin(), s.quad.end());
  return s;
}

class QcCblibTest : public QpEnvTest {
 protected:
  void SetUp() override { open_env(); }
  void TearDown() override { ZRVcloseZARNO(&env); }
};

TEST_F(QcCblibTest, ModelsRoundTripUnchanged) {
  const std::string dir = test_data_dir() + "/cblib";
  const std::vector<std::string> models = cblib_models(dir, 700000);
  if (models.empty()) GTEST_SKIP() << "no CBLIB models (cblib/*.cbf.gz) under " << dir;
  int loaded = 0;
  for (const std::string &file : models) {
    CbfModel m;
    const std::string why = cbf_read(dir + "/" + file, &m);
    if (!why.empty()) {
      std::printf("skipped %s: %s\n", file.c_str(), why.c_str());
      continue;
    }
    for (bool cone_form : {true, false}) {
      SCOPED_TRACE(file + (cone_form ? " cone form" : " plain form"));
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(env, &st, "cbf");
      ASSERT_EQ(cbf_load(env, lp, m, cone_form), 0) << errors;
      ++loaded;
      const int nq = ZRVgetnumqconstrs(env, lp);
      ASSERT_GT(nq, 0);
      EXPECT_EQ(ZRVgetprobtype(env, lp), m.ints.empty() ? 10 : 11);
      std::vector<Stored> want;
      const std::vector<std::string> names = column_names(env, lp);
      for (int i = 0; i < nq; ++i) want.push_back(stored(env, lp, names, i));
      // Every cone's head carries the one negative coefficient.
      for (const Stored &s : want) {
        int negative = 0;
        for (const auto &t : s.quad) negative += std::get<2>(t) < 0;
        EXPECT_EQ(negative, 1);
        EXPECT_EQ(s.sense, 'L');
      }
      for (const char *suffix : {".mps", ".lp", ".sav"}) {
        SCOPED_TRACE(suffix);
        const std::string path = test_tmp_path("cbf" + std::string(suffix));
        ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0) << errors;
        ZRVLPptr back = ZRVcreateprob(env, &st, "back");
        ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0) << errors;
        EXPECT_EQ(ZRVgetnumcols(env, back), ZRVgetnumcols(env, lp));
        EXPECT_EQ(ZRVgetnumrows(env, back), ZRVgetnumrows(env, lp));
        EXPECT_EQ(ZRVgetnumnz(env, back), ZRVgetnumnz(env, lp));
        EXPECT_EQ(ZRVgetprobtype(env, back), ZRVgetprobtype(env, lp));
        ASSERT_EQ(ZRVgetnumqconstrs(env, back), nq);
        const std::vector<std::string> back_names = column_names(env, back);
        int differ = 0;
        for (int i = 0; i < nq; ++i) differ += !(stored(env, back, back_names, i) == want[i]);
        EXPECT_EQ(differ, 0);
        ZRVfreeprob(env, &back);
      }
      ZRVfreeprob(env, &lp);
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
