// Paired and counted solves: the same results as the single solves on the
// patterns they promise, the spike kept for the update, counts that add or
// are set as their callers expect, and work arrays back to zero.
#include <gtest/gtest.h>

#include "tests/factor/lu_checks.h"

namespace {

// One combination of the set_build() flags; the name labels failures through SCOPED_TRACE.
struct Build {
  int extended, offsets32;
  const char *name;
};
const Build kBuilds[] = {{0, 0, "double/64"}, {0, 1, "double/32"}, {1, 0, "extended/64"}, {1, 1, "extended/32"}};

// A factored random basis with a few updates behind it.
void prepare(TestLp &t, const Build &b, int m, uint32_t seed) {
  // Twice as many columns as rows leaves plenty of nonbasic candidates for the exchanges. The
  // build is chosen before factor(), because set_build() discards an existing factor.
  t.set(m, random_columns(m, 2 * m, 2, seed));
  t.set_build(b.extended, b.offsets32);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(factor(t), 0);
  std::mt19937 g(seed);
  SolveBuffers sb(m);
  std::uniform_int_distribution<int> pick(0, t.n - 1);
  // A negative status means no exchange took place and costs only a try; a positive one fails. The
  // loop may end with fewer than 12 updates if 200 tries are used up.
  for (int done = 0, tries = 0; done < 12 && tries < 200; tries++) {
    int st = exchange_largest(t, sb, pick(g), 0.1);
    if (st < 0) continue;
    ASSERT_EQ(st, 0);
    done++;
  }
}

// Sorting by index makes spikes comparable whatever order a solve stored them in, and the values
// are narrowed to double so that all builds share one type.
template <class F> std::vector<std::pair<int, double>> spike_of(F *f) {
  std::vector<std::pair<int, double>> s;
  for (int i = 0; i < f->spike.count; i++) s.push_back({f->spike.indices[i], (double)f->spike.values[i]});
  std::sort(s.begin(), s.end());
  return s;
}
std::vector<std::pair<int, double>> spike(LuFactorBase *b) {
  return with_build(b, [](auto *f) { return spike_of(f); });
}

} // namespace

TEST(LuPair, JointFtranMatchesTheSingleSolves) {
  for (const Build &b : kBuilds) {
    SCOPED_TRACE(b.name);
    TestLp t;
    prepare(t, b, 200, 41);
    const int m = t.m;
    // The generator is seeded anew for each build, so each build sees the same sequence of draws.
    std::mt19937 g(4);
    std::uniform_real_distribution<double> d(-1, 1);
    // rho sparse (hypersparse path) and rho with many entries (dense path).
    for (int nrho : {3, 40}) {
      for (int rep = 0; rep < 5; rep++) {
        int q = (int)(g() % t.n);
        // A view into the problem's own column arrays; nothing is copied.
        PackedSparseVector aq{t.cnt[q], t.idx.data() + t.beg[q], t.val.data() + t.beg[q]};
        std::vector<int32_t> ri;
        std::vector<double> rv, rdense(m, 0.0);
        for (int e = 0; e < nrho; e++) {
          int i = (int)(g() % m);
          // A row drawn twice is skipped, so that the packed and the dense form of rho stay the
          // same vector; rho may therefore have fewer than nrho entries.
          if (rdense[i] != 0) continue;
          rdense[i] = d(g);
          ri.push_back(i);
          rv.push_back(rdense[i]);
        }
        PackedSparseVector rho{(int)ri.size(), ri.data(), rv.data()};
        // References: the single solves.
        SolveBuffers single(m);
        ftran_spike(t.f(), &single.dw, &aq, ticks());
        auto want_alpha = single.dense_result();
        // The spike lives in the factor and the paired solves below replace it, so the reference
        // is copied out now.
        auto want_spike = spike(t.f());
        std::vector<double> want_tau(m);
        ftran_dense(t.f(), want_tau.data(), rdense.data(), ticks());
        auto check = [&](SolveBuffers &sb, const std::vector<double> &tau, const char *what) {
          SCOPED_TRACE(what);
          auto alpha = sb.dense_result();
          // Alpha is compared at each position. The factor 1 + |want| makes the tolerance relative
          // for large values and absolute near zero.
          for (int c = 0; c < m; c++) EXPECT_NEAR(alpha[c], want_alpha[c], 1e-12 * (1 + std::fabs(want_alpha[c])));
          // Tau is compared only at positions in alpha's pattern; its values elsewhere are not
          // part of what the paired solve promises.
          for (int i = 0; i < sb.dw.count; i++) {
            int c = sb.dw.pattern[i];
            EXPECT_NEAR(tau[c], want_tau[c], 1e-6 * (1 + std::fabs(want_tau[c])));
          }
          auto s = spike(t.f());
          // The sizes must agree before the loop indexes both lists; on failure only the lambda
          // returns.
          ASSERT_EQ(s.size(), want_spike.size());
          for (size_t i = 0; i < s.size(); i++) {
            EXPECT_EQ(s[i].first, want_spike[i].first);
            EXPECT_NEAR(s[i].second, want_spike[i].second, 1e-13 * (1 + std::fabs(s[i].second)));
          }
          EXPECT_TRUE(work_zero(t.f()));
        };
        // The same buffers serve all variants below, so each solve also has to cope with the
        // previous result left in them.
        SolveBuffers sb(m);
        std::vector<double> tau(m, 0.0);
        ftran_pair_sparse(t.f(), &sb.dw, &aq, tau.data(), &rho, ticks());
        check(sb, tau, "sparse");
        // Counted: same results; the counts only add.
        uint64_t shared = 0, extra = 0;
        std::vector<double> tau2(m, 0.0);
        ftran_pair_sparse_counted(t.f(), &sb.dw, &aq, tau2.data(), &rho, &shared, &extra, ticks());
        check(sb, tau2, "counted");
        uint64_t s1 = shared, e1 = extra;
        std::fill(tau2.begin(), tau2.end(), 0.0);
        ftran_pair_sparse_counted(t.f(), &sb.dw, &aq, tau2.data(), &rho, &shared, &extra, ticks());
        // The same inputs cost the same work, so a second call on running counters doubles them; a
        // call that reset them would leave s1 and e1.
        EXPECT_EQ(shared, 2 * s1);
        EXPECT_EQ(extra, 2 * e1);
        // Dense and packed first right-hand side, apart and in place.
        for (int packed = 0; packed < 2; packed++) {
          std::vector<double> t3(m, 0.0), b1 = rdense;
          if (packed)
            ftran_pair_packed(t.f(), t3.data(), b1.data(), &sb.dw, &aq, ticks());
          else
            ftran_pair_dense(t.f(), t3.data(), b1.data(), &sb.dw, &aq, ticks());
          // With separate arrays the right-hand side must come back unchanged.
          EXPECT_EQ(b1, rdense);
          check(sb, t3, packed ? "packed" : "dense");
          // Here one array is both input and output: it holds rho on entry and tau on return.
          std::vector<double> t4 = rdense;
          if (packed)
            ftran_pair_packed(t.f(), t4.data(), t4.data(), &sb.dw, &aq, ticks());
          else
            ftran_pair_dense(t.f(), t4.data(), t4.data(), &sb.dw, &aq, ticks());
          check(sb, t4, packed ? "packed in place" : "dense in place");
        }
      }
    }
  }
}

TEST(LuPair, PairedBtranMatchesTheSingleSolves) {
  for (const Build &b : kBuilds) {
    SCOPED_TRACE(b.name);
    TestLp t;
    prepare(t, b, 200, 43);
    const int m = t.m;
    std::mt19937 g(8);
    SolveBuffers sb(m), one(m), aq(m);
    for (int rep = 0; rep < 8; rep++) {
      int q = (int)(g() % t.n);
      PackedSparseVector col{t.cnt[q], t.idx.data() + t.beg[q], t.val.data() + t.beg[q]};
      ftran_sparse(t.f(), &aq.dw, &col, ticks());
      // With an empty pattern there is no position to draw, and the modulus below would divide by
      // zero.
      if (aq.dw.count == 0) continue;
      int r = aq.dw.pattern[g() % aq.dw.count];
      // The nonzero fill shows up stale entries where w is checked. Both arrays start alike, so
      // the exact comparison of w2 with w also holds at positions a solve leaves untouched.
      std::vector<double> w(m, 7.0), w2(m, 7.0);
      btran_unit_and_column(t.f(), &sb.pv, r, w.data(), &aq.dw, ticks());
      auto rho = sb.packed_to_dense();
      btran_unit(t.f(), &one.pv, r, ticks());
      auto want_rho = one.packed_to_dense();
      for (int i = 0; i < m; i++) EXPECT_NEAR(rho[i], want_rho[i], 1e-12 * (1 + std::fabs(want_rho[i])));
      std::vector<double> want_w(m);
      // The temporary from dense_result() lives until the call returns, so its data pointer is
      // valid throughout.
      btran_dense(t.f(), want_w.data(), aq.dense_result().data(), ticks());
      for (int i = 0; i < m; i++)
        if (rho[i] != 0) {
          // As with tau above, w is checked only on a pattern, here the nonzeros of rho.
          EXPECT_NEAR(w[i], want_w[i], 1e-6 * (1 + std::fabs(want_w[i])));
        }
      EXPECT_TRUE(work_zero(t.f()));
      // Counted: same results; both counts are set, not added.
      uint64_t c1 = 99, c2 = 99;
      btran_unit_and_column_counted(t.f(), &sb.pv, r, w2.data(), &aq.dw, &c1, &c2, ticks());
      // Exact equality: counting may not alter the arithmetic in any way.
      EXPECT_EQ(sb.packed_to_dense(), rho);
      EXPECT_EQ(w2, w);
      uint64_t d1 = 0, d2 = 0;
      btran_unit_and_column_counted(t.f(), &sb.pv, r, w2.data(), &aq.dw, &d1, &d2, ticks());
      EXPECT_EQ(d1, c1);
      EXPECT_EQ(d2, c2);
      EXPECT_GT(c1, 0u);
    }
    // An empty alpha_q: w is zero, rho the plain row.
    aq.dw.count = 0;
    std::vector<double> w(m, 3.0);
    btran_unit_and_column(t.f(), &sb.pv, 5, w.data(), &aq.dw, ticks());
    // Here the whole of w must be overwritten, not just the part on rho's pattern, so no 3.0 may
    // survive.
    EXPECT_EQ(w, std::vector<double>(m, 0.0));
    btran_unit(t.f(), &one.pv, 5, ticks());
    EXPECT_EQ(sb.packed_to_dense(), one.packed_to_dense());
  }
}

TEST(LuPair, CountedLeavingRowAddsOnlyTheSecondPassWhenHeld) {
  for (const Build &b : kBuilds) {
    SCOPED_TRACE(b.name);
    TestLp t;
    prepare(t, b, 120, 47);
    SolveBuffers sb(t.m), plain(t.m);
    for (int r : {0, 17, 63}) {
      // The counter runs through all three calls for this r. If the first added 50 and the second
      // 20, c would go 50, 70, and the third call has to bring it to 90.
      uint64_t c = 0;
      btran_unit_cached_counted(t.f(), &sb.pv, r, &c, ticks());
      btran_unit(t.f(), &plain.pv, r, ticks());
      EXPECT_EQ(sb.packed_to_dense(), plain.packed_to_dense());
      uint64_t first = c;
      btran_unit_cached_counted(t.f(), &sb.pv, r, &c, ticks()); // held: no U^T work
      uint64_t second = c - first;
      // Equality is allowed, for a row whose first pass adds nothing to the count.
      EXPECT_LE(second, first);
      uint64_t again = c;
      btran_unit_cached_counted(t.f(), &sb.pv, r, &c, ticks());
      EXPECT_EQ(c - again, second);
      EXPECT_TRUE(work_zero(t.f()));
    }
  }
}
