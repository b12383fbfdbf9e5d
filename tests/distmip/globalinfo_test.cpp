// Merging the ramp-up winner's global information: only the winner is
// asked, its bounds are merged against the problem's own, duplicate cuts end
// up once, and a malformed answer is refused before use.
#include "distmip/globalinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "scripted_root.h"

namespace {

struct InfoScript : ScriptedRoot {
  std::vector<int32_t> bind;
  std::vector<double> bval;
  std::string blu;
  std::vector<double> rhs;
  std::string sense;
  std::vector<int64_t> begins;  // per row
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::function<void(int64_t *nb, int64_t *nr, int64_t *nn)> corrupt;
  int calls = 0;

  InfoScript() {
    set_ext(DIST_SLOT_GRABGLOBALINFO,
            +[](Environment *env, void *, int64_t *bound_count, int32_t *bi, double *bv, char *bl, int64_t bspace,
                int64_t *bsur, int64_t *row_count, char *sn, double *rh, int64_t rspace, int64_t *rsur,
                int64_t *nz_count, int64_t *bg, int32_t *ix, double *vl, int64_t zspace, int64_t *zsur) {
              InfoScript *s = of<InfoScript>(env);
              s->calls += 1;
              const int64_t nb = int64_t(s->bind.size()), nr = int64_t(s->rhs.size()), nn = int64_t(s->ind.size());
              *bsur = bspace - nb, *rsur = rspace - nr, *zsur = zspace - nn;
              if (*bsur < 0 || *rsur < 0 || *zsur < 0) return int(ZRVERR_ARRAY_TOO_SHORT);
              for (size_t q = 0; q < size_t(nb); ++q) bi[q] = s->bind[q], bv[q] = s->bval[q], bl[q] = s->blu[q];
              for (size_t r = 0; r < size_t(nr); ++r) rh[r] = s->rhs[r], sn[r] = s->sense[r], bg[r] = s->begins[r];
              for (int64_t q = 0; q < nn; ++q) ix[q] = s->ind[size_t(q)], vl[q] = s->val[size_t(q)];
              *bound_count = nb, *row_count = nr, *nz_count = nn;
              if (s->corrupt) s->corrupt(bound_count, row_count, nz_count);
              return 0;
            });
  }
};

// Four columns with bounds [0, 10]; the winner tightens columns 0, 2 and 3
// (column 2 twice, the weaker value later), leaves column 1 at its bound,
// and holds three cuts of which the second is the first scaled by 2.
void fill_winner(InfoScript &s) {
  s.bind = {0, 1, 2, 3, 2};
  s.bval = {2.0, 0.0, 5.0, 3.0, 7.0};
  s.blu = "LLUBU";
  s.rhs = {4.0, 8.0, 1.0};
  s.sense = "LLG";
  s.begins = {0, 2, 4};
  s.ind = {0, 1, 0, 1, 2};
  s.val = {1.0, 1.0, 2.0, 2.0, 1.0};
}

struct Merge {
  InfoScript solvers[3];
  Environment *envs[3];
  void *lps[3] = {nullptr, nullptr, nullptr};
  std::vector<double> lb = std::vector<double>(4, 0.0), ub = std::vector<double>(4, 10.0);
  GlobalInfo result{};
  Merge() {
    for (int i = 0; i < 3; ++i) envs[i] = &solvers[i].env, fill_winner(solvers[i]);
  }
  ~Merge() { global_info_reset(&result); }
  int run(int32_t winner) {
    return distmip_merge_global_info(nullptr, envs, lps, 3, winner, 4, lb.data(), ub.data(), &result);
  }
};

TEST(GlobalInfo, OnlyTheWinnerIsMerged) {
  Merge m;
  ASSERT_EQ(m.run(1), 0);
  EXPECT_EQ(m.solvers[0].calls, 0);
  EXPECT_EQ(m.solvers[2].calls, 0);
  EXPECT_GE(m.solvers[1].calls, 1);
  // Column 1's lower bound equals the problem's: no entry; column 3 is fixed.
  EXPECT_EQ(std::vector<int32_t>(m.result.bound_ind, m.result.bound_ind + m.result.bounds),
            (std::vector<int32_t>{0, 2, 3, 3}));
  EXPECT_EQ(std::string(m.result.bound_lu, m.result.bound_lu + m.result.bounds), "LULU");
  EXPECT_EQ(std::vector<double>(m.result.bound_val, m.result.bound_val + m.result.bounds),
            (std::vector<double>{2.0, 5.0, 3.0, 3.0}));
  // The duplicate cut once; each merged cut a multiple of its source, the
  // sense turned where the multiple is negative.
  ASSERT_EQ(m.result.rows, 2);
  ASSERT_EQ(m.result.nonzeros, 3);
  EXPECT_EQ(m.result.row_start[0], 0);
  EXPECT_EQ(m.result.row_start[2], 3);
  struct Source {
    std::vector<std::pair<int32_t, double>> nz;
    double rhs;
    char sense;
  };
  const std::vector<Source> sources = {{{{0, 1.0}, {1, 1.0}}, 4.0, 'L'}, {{{2, 1.0}}, 1.0, 'G'}};
  for (int64_t r = 0; r < 2; ++r) {
    const Source &src = sources[size_t(r)];
    const int64_t z0 = m.result.row_start[r];
    ASSERT_EQ(m.result.row_start[r + 1] - z0, int64_t(src.nz.size()));
    const double scale = m.result.val[z0] / src.nz[0].second;
    ASSERT_NE(scale, 0);
    for (size_t q = 0; q < src.nz.size(); ++q) {
      EXPECT_EQ(m.result.ind[z0 + int64_t(q)], src.nz[q].first);
      EXPECT_DOUBLE_EQ(m.result.val[z0 + int64_t(q)], scale * src.nz[q].second);
    }
    EXPECT_DOUBLE_EQ(m.result.rhs[r], scale * src.rhs);
    const char turned = src.sense == 'L' ? 'G' : src.sense == 'G' ? 'L' : 'E';
    EXPECT_EQ(m.result.sense[r], scale > 0 ? src.sense : turned);
  }
  EXPECT_EQ(m.run(3), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(m.run(-1), ZRVERR_BAD_ARGUMENT);
}

TEST(GlobalInfo, MalformedAnswersAreRefused) {
  struct Case {
    const char *what;
    std::function<void(InfoScript &)> change;
  };
  const std::vector<Case> cases = {
      {"column index ncols", [](InfoScript &s) { s.bind[2] = 4; }},
      {"negative column index", [](InfoScript &s) { s.ind[4] = -1; }},
      {"letter X", [](InfoScript &s) { s.blu[0] = 'X'; }},
      {"sense R", [](InfoScript &s) { s.sense[1] = 'R'; }},
      {"row starts decreasing", [](InfoScript &s) { s.begins = {0, 4, 2}; }},
      {"first row start not 0", [](InfoScript &s) { s.begins = {1, 2, 4}; }},
      {"row start past the non-zeros", [](InfoScript &s) { s.begins = {0, 2, 6}; }},
      {"NaN bound", [](InfoScript &s) { s.bval[0] = std::nan(""); }},
      {"bound count beyond the space", [](InfoScript &s) { s.corrupt = [](int64_t *nb, auto, auto) { *nb += 9; }; }},
      {"row count beyond the space", [](InfoScript &s) { s.corrupt = [](auto, int64_t *nr, auto) { *nr += 9; }; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Merge m;
    c.change(m.solvers[0]);
    EXPECT_EQ(m.run(0), ZRVERR_PROTOCOL);
  }
}

// Random damage to the winner's answer: refused with 1812, or merged into
// a result whose every index lies in range.
TEST(GlobalInfo, RandomlyDamagedAnswers) {
  uint64_t seed = 99;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  int refused = 0, merged = 0;
  for (int round = 0; round < 2000; ++round) {
    Merge m;
    InfoScript &s = m.solvers[0];
    const int64_t delta = int64_t(next() % 5) - 2;
    switch (next() % 7) {
      case 0: s.bind[next() % 5] += int32_t(delta); break;
      case 1: s.ind[next() % 5] += int32_t(delta); break;
      case 2: s.begins[next() % 3] += delta; break;
      case 3: s.blu[next() % 5] = "LUBX"[next() % 4]; break;
      case 4: s.sense[next() % 3] = "LGER"[next() % 4]; break;
      case 5: s.corrupt = [delta](int64_t *nb, int64_t *, int64_t *) { *nb += delta; }; break;
      default: s.corrupt = [delta](int64_t *, int64_t *nr, int64_t *nn) { *nr += delta, *nn -= delta; }; break;
    }
    const int st = m.run(0);
    if (st) {
      EXPECT_EQ(st, ZRVERR_PROTOCOL);
      ++refused;
      continue;
    }
    ++merged;
    for (int64_t q = 0; q < m.result.bounds; ++q) ASSERT_TRUE(m.result.bound_ind[q] >= 0 && m.result.bound_ind[q] < 4);
    for (int64_t q = 0; q < m.result.nonzeros; ++q) ASSERT_TRUE(m.result.ind[q] >= 0 && m.result.ind[q] < 4);
  }
  EXPECT_GT(refused, 500);
  EXPECT_GT(merged, 100);
}

// Memory running out anywhere in the merge gives an error status, never a
// crash or a result claimed whole.
TEST(GlobalInfo, OutOfMemoryAtEveryStep) {
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    Merge m;
    mem_fail_after(k);
    const int st = m.run(0);
    if (mem_fail_after(0) != 0) {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(m.result.rows, 2);
      break;
    }
    EXPECT_NE(st, 0);
  }
}

// Without any answer from the solver's root: 1811; the bounds alone when
// the winner knows no cuts.
TEST(GlobalInfo, EdgeAnswers) {
  ScriptedRoot bare;
  Environment *env = &bare.env;
  void *lp = nullptr;
  const double lb = 0, ub = 1;
  GlobalInfo result{};
  EXPECT_EQ(distmip_merge_global_info(nullptr, &env, &lp, 1, 0, 1, &lb, &ub, &result), ZRVERR_UNSUPPORTED);
  Merge m;
  m.solvers[0].rhs.clear(), m.solvers[0].sense.clear(), m.solvers[0].begins.clear();
  m.solvers[0].ind.clear(), m.solvers[0].val.clear();
  ASSERT_EQ(m.run(0), 0);
  EXPECT_EQ(m.result.bounds, 4);
  EXPECT_EQ(m.result.rows, 0);
  EXPECT_EQ(m.result.nonzeros, 0);
  global_info_reset(&result);
}

}  // namespace
