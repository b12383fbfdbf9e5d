// The columns of A·Θ·Aᵀ formed ahead by a team of three: every column equals,
// bit for bit, the one adat_column forms alone, under each treatment of dense
// columns (none, augmented rows in factor order or permuted per solve,
// product form), and the same on one thread as on three; a factorization fed
// by the formed columns equals the one fed column by column (run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstring>

#include "barrier/normal_fixture.h"
#include "runtime/mt/team.h"

namespace {

struct FormRun {
  BarrierWork *w = nullptr;
  FormedColumns team{nullptr, 0, 0};
  int status = -1;
};

int form_on_team(Environment *env, void *arg) {
  auto *run = static_cast<FormRun *>(arg);
  run->status = adat_form_ahead(env, run->w, 3, &run->team);
  return 0;
}

// Column c of M as the engine receives it: added into a zeroed vector.
std::vector<double> column_received(Environment *env, BarrierWork *w, const FormedColumns *formed, int32_t c,
                                     int32_t span) {
  std::vector<double> x(span, 0.0);
  FactorContext ctx{w, w->factor, nullptr, 1.0, nullptr, nullptr, formed};
  adat_column(&ctx, c, x.data(), lp_ticks(env));
  return std::vector<double>(x.begin() + c, x.begin() + w->factor->dim);
}

}  // namespace

TEST_F(NormalEquationsTest, ColumnsFormedAheadOnATeamEqualTheSerialOnes) {
  // A wide model: 14 rows, 300 columns, one dense column of every row and
  // one unit dense column, 'E', 'L' and 'G' rows.
  HandLp model = with_two_dense_columns(random_lp(14, 300, 0.2, 31), 0.25, 0.5);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 3), 0);
  struct Case {
    int method, colnz;  // dense-column method and the count above which a column is dense
  } cases[] = {{0, 1000}, {1, 10}, {2, 10}, {3, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "dense method " << c.method);
    prepare(model, c.method, c.colnz, 1e-3, 1e3, 17);
    if (c.method != 0) {
      ASSERT_NE(w->dense, nullptr);
    }
    FormRun run;
    run.w = w;
    ASSERT_EQ(team_run(env, &run, form_on_team, 3, 1, 0), 0);
    ASSERT_EQ(run.status, 0);
    FormedColumns alone{nullptr, 0, 0};
    ASSERT_EQ(adat_form_ahead(env, w, 1, &alone), 0);
    const int32_t dim = w->factor->dim, span = run.team.span;
    ASSERT_GE(span, dim);
    for (int32_t col = 0; col < dim; ++col) {
      const std::vector<double> serial = column_received(env, w, nullptr, col, span);
      const std::vector<double> team = column_received(env, w, &run.team, col, span);
      const std::vector<double> one = column_received(env, w, &alone, col, span);
      ASSERT_EQ(0, std::memcmp(team.data(), serial.data(), sizeof(double) * serial.size())) << "column " << col;
      ASSERT_EQ(0, std::memcmp(one.data(), serial.data(), sizeof(double) * serial.size())) << "column " << col;
    }
    // The factor from the formed columns is the factor from adat_column.
    std::vector<std::vector<double>> factors;
    for (const FormedColumns *formed : {static_cast<const FormedColumns *>(nullptr),
                                        static_cast<const FormedColumns *>(&run.team)}) {
      FactorContext ctx{w, w->factor, nullptr, 1.0, nullptr, nullptr, formed};
      ASSERT_EQ(bar_factor_context_run(&ctx, lp_ticks(env)), 0);
      factors.emplace_back(w->factor->aux, w->factor->aux + w->factor->nnz);
      factors.back().insert(factors.back().end(), w->factor->diag, w->factor->diag + dim);
    }
    EXPECT_EQ(0, std::memcmp(factors[0].data(), factors[1].data(), sizeof(double) * factors[0].size()));
    adat_formed_free(&run.team);
    adat_formed_free(&alone);
    EXPECT_EQ(run.team.packed, nullptr);
  }
}
