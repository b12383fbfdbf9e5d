// Generator dispatch and the entry points of the cut kernel: the tolerances
// each generator receives, the best cut of a mask by pool score in both
// orientations of the base row, classification of the cut type, and the
// hand-over to a cut pool with its counters. Scripted generators stand in
// for the table's entries where a test needs a cut of its own choosing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "alloc_failure.h"
#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_generator_table.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_selection.h"
#include "row_generator_fixture.h"
#include "zarno.h"

namespace {

// ---- scripted generators ----

std::function<int(const CutGeneratorCall &)> g_script[kCutGeneratorCount];

// The table takes a plain function, which cannot carry a script's captures. Each code therefore
// gets a function of its own that looks its script up in g_script by the template argument. The
// slot must hold a script while the function is installed, since calling an empty std::function
// throws.
template <int Code>
int scripted(const CutGeneratorCall &call) {
  return g_script[Code](call);
}
// Entry i has to be scripted<i>, because ScriptedGenerator uses the same code to choose both the
// script slot and the function to install.
constexpr CutGeneratorRun kScripted[kCutGeneratorCount] = {scripted<0>, scripted<1>, scripted<2>, scripted<3>,
                                                          scripted<4>, scripted<5>, scripted<6>};

// Puts a script in place of a code's generator while it lives.
class ScriptedGenerator {
 public:
  // The code indexes both arrays without a check, so it must lie in 0 to kCutGeneratorCount - 1.
  // Only one object per code may live at a time: the slot is shared, and the destructor empties
  // it. Scripts for different codes can live side by side.
  ScriptedGenerator(int32_t code, std::function<int(const CutGeneratorCall &)> script) : code_(code) {
    // The script is stored before the table entry changes, so the installed function finds it from
    // its first call on.
    g_script[code] = std::move(script);
    saved_ = cut_generator_replace(code, kScripted[code]);
  }
  // Undoes the constructor in reverse: the table gets its former entry back before the slot is
  // emptied, so the table never leads to an empty script.
  ~ScriptedGenerator() {
    cut_generator_replace(code_, saved_);
    g_script[code_] = nullptr;
  }
  // A copy would restore the table entry and empty the slot while the other object still relied on
  // them.
  ScriptedGenerator(const ScriptedGenerator &) = delete;
  ScriptedGenerator &operator=(const ScriptedGenerator &) = delete;

 private:
  int32_t code_;
  CutGeneratorRun saved_;
};

struct Term {
  int32_t column;
  double value;
};

// Clears the row first, so terms left from an earlier use cannot survive beside the new ones.
void fill(CutRow *row, const std::vector<Term> &terms, double rhs, TickCounter *ticks) {
  cut_row_clear(row, ticks);
  for (const Term &t : terms) cut_row_set_coef(row, t.column, ticks, t.value);
  cut_row_set_rhs(row, rhs);
}

// A script that writes the given cut and reports the given violation.
std::function<int(const CutGeneratorCall &)> emit(std::vector<Term> terms, double rhs, double violation,
                                                  int32_t tag = 1) {
  // Captures by value, because the returned script outlives the arguments of emit. The violation
  // is passed on as given and not computed from the terms, so a test can report one that disagrees
  // with the cut, such as 1 for x0 <= 1 at x0 = 0.75.
  return [=](const CutGeneratorCall &c) {
    fill(c.cut, terms, rhs, c.ticks);
    c.cut->tag = tag;
    *c.violation = violation;
    return 0;
  };
}

// ---- a kernel built by hand: n binaries at a fractional point, no rows ----

class CutKernelDispatch : public RowGeneratorTest {
 protected:
  // Must match the number of columns given to build in SetUp; it also sizes the points tested
  // against the real generators' cuts.
  static constexpr int32_t n = 3;
  CutKernelWork *k = nullptr;  // the fixture's kernel
  CutPool *pool = nullptr;

  void SetUp() override {
    build({{0, 1, 'B', -1, 0.75}, {0, 1, 'B', -1, 0.75}, {0, 1, 'B', -1, 0.2}});
    k = kernel;
    // The base row x0 + x1 <= 1.5 is tight at x = (0.75, 0.75, 0.2), as 0.75 + 0.75 = 1.5. Its
    // negation is -x0 - x1 <= -1.5, so a script can tell the two orientations apart by the sign of
    // the right-hand side.
    fill(base, {{0, 1}, {1, 1}}, 1.5, &ticks);
    // The pool compares rows up to scaling, which the duplicate test depends on.
    ASSERT_EQ(cutpool_create(nullptr, 10, 100, CUTPOOL_SCALED, 0, nullptr, &pool), 0);
  }
  void TearDown() override {
    cutpool_free(&pool);
    RowGeneratorTest::TearDown();
  }

  struct Best {
    int status;
    CutRow *row;
    int32_t code;
    double divisor, violation;
  };
  // Runs the search on the base row; passes 0 tries it as given only, passes 1 tries its negation
  // as well. The outputs start at -7, a value no test expects, so an output the kernel leaves
  // unwritten shows up as a mismatch.
  Best best_of(uint32_t mask, int32_t passes, Environment *env = nullptr) {
    Best b{-1, nullptr, -7, -7, -7};
    b.status = cut_kernel_try_generators(env, nullptr, k, base, passes, x, 0.5, kCutTolDefault, nullptr,
                                         hand->lb(), hand->ub(), nullptr, nullptr, nullptr, mask, &b.row, &b.code,
                                         &b.divisor, &b.violation);
    return b;
  }
  // Scores a row with the same point and bounds the tests hand to the kernel. The result is
  // compared for exact equality with the kernel's score, so the arguments here have to stay in
  // step with the kernel's own scoring call.
  double score_of(CutRow *row) {
    return cut_score(cut_row_nnz(row), 'L', cut_row_indices(row), cut_row_values(row), x, nullptr,
                     cut_row_rhs(row), 0.001, hand->lb(), hand->ub(), nullptr, nullptr, nullptr);
  }
  std::vector<Term> terms_of(CutRow *row) {
    std::vector<Term> t;
    for (int32_t e = 0; e < cut_row_nnz(row); ++e) t.push_back({cut_row_indices(row)[e], cut_row_values(row)[e]});
    return t;
  }
  // Exact comparison is right here: negating a double twice gives back the same value, so a base
  // row that was negated for the search and negated back must match to the last bit.
  void expect_base_as_given(int32_t origin) {
    EXPECT_EQ(cut_row_nnz(base), 2);
    EXPECT_EQ(cut_row_get_coef(base, 0, &ticks), 1.0);
    EXPECT_EQ(cut_row_get_coef(base, 1, &ticks), 1.0);
    EXPECT_EQ(cut_row_rhs(base), 1.5);
    EXPECT_EQ(base->origin, origin);
  }
};

// Mask bit of a generator code: bit(3) | bit(5) is 8 | 32 = 40.
constexpr uint32_t bit(int32_t code) { return 1u << code; }

// Used to divide a violation, which makes it independent of how the cut was scaled. An empty cut
// gives 0, so the caller must have a cut with at least one non-zero coefficient.
double largest_coefficient(const Cut *cut) {
  double m = 0;
  for (int32_t e = 0; e < cut->nnz; ++e) m = std::max(m, std::fabs(cut->values[e]));
  return m;
}

// ---- dispatch ----

TEST_F(CutKernelDispatch, ToleranceCodesAreTranslatedPerGenerator) {
  struct Case {
    int32_t code;
    double tol;
    double limit, tol2;  // limit only checked for the rounding generators 3..5
  };
  std::vector<Case> cases;
  for (int32_t code = 0; code < kCutGeneratorCount; ++code) {
    // The cover codes 0 to 2 expect a positive tol2 for the two special values, while the other
    // codes expect a small negative one. An ordinary value reaches tol2 unchanged for every code.
    if (code <= 2) {
      cases.push_back({code, 1e100, 0, 0.1});
      // This is 0.1 * 0.1 in double arithmetic, which differs from the double nearest to 0.01. The
      // comparison below is exact, so the literal cannot be shortened.
      cases.push_back({code, 1e101, 0, 0.010000000000000002});
    } else if (code <= 5) {
      cases.push_back({code, 1e100, 0.05, -0.001});
      cases.push_back({code, 1e101, 0.001, -1e-5});
      cases.push_back({code, 0.25, 0.05, 0.25});
    } else {
      cases.push_back({code, 1e100, 0, -0.001});
      cases.push_back({code, 1e101, 0, -1e-5});
    }
    // Values near the codes are ordinary tolerances.
    cases.push_back({code, 1e99, 0.05, 1e99});
    // A negative tolerance must pass through as it is and not be taken as a request for the
    // default.
    cases.push_back({code, -0.003, 0.05, -0.003});
  }
  CutRow *cut = nullptr;
  ASSERT_EQ(cut_row_create(&cut, k, &ticks), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " tol " << c.tol);
    CutGeneratorCall seen{};
    // The script copies the whole call structure, so its fields can be checked after dispatch
    // returns. It writes no cut and returns 0, which counts as success without a cut.
    ScriptedGenerator g(c.code, [&](const CutGeneratorCall &call) {
      seen = call;
      return 0;
    });
    ASSERT_EQ(cut_kernel_dispatch(nullptr, nullptr, k, base, x, nullptr, 0.5, c.tol, nullptr, nullptr, c.code,
                                  cut, nullptr, nullptr),
              0);
    EXPECT_EQ(seen.tol2, c.tol2);
    if (c.code >= 3 && c.code <= 5) {
      EXPECT_EQ(seen.limit, c.limit);
    }
  }
  cut_row_free(&cut);
}

TEST_F(CutKernelDispatch, HandsTheCallersArgumentsAndTickCounterToTheGenerator) {
  std::vector<double> rc = {0.1, 0.2, 0.3};
  std::vector<int32_t> basis = {1, 0, 0}, aux = {0, 2, 0};
  CutRow *cut = nullptr;
  ASSERT_EQ(cut_row_create(&cut, k, &ticks), 0);
  int st = -1;
  Environment *env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  // Runs once without an environment and once with one, since the source of the tick counter
  // depends on it: the default counter for null, otherwise the counter of that environment.
  for (Environment *e : {static_cast<Environment *>(nullptr), env}) {
    CutGeneratorCall seen{};
    ScriptedGenerator g(4, [&](const CutGeneratorCall &call) {
      seen = call;
      return 0;
    });
    EXPECT_EQ(cut_kernel_dispatch(e, nullptr, k, base, x, rc.data(), 0.9999, kCutTolDefault, basis.data(),
                                  aux.data(), 4, cut, nullptr, nullptr),
              0);
    // The pointers are compared by identity: the generator has to see the caller's own arrays and
    // rows, not copies of them.
    EXPECT_EQ(seen.env, e);
    EXPECT_EQ(seen.kernel, k);
    EXPECT_EQ(seen.base, base);
    EXPECT_EQ(seen.cut, cut);
    EXPECT_EQ(seen.x, x);
    EXPECT_EQ(seen.rc, rc.data());
    EXPECT_EQ(seen.basis, basis.data());
    EXPECT_EQ(seen.aux, aux.data());
    EXPECT_EQ(seen.param, 0.9999);
    EXPECT_EQ(seen.ticks, e ? env_counter(e) : tick_default_counter());
    EXPECT_NE(seen.ticks, nullptr);
  }
  ZRVcloseZARNO(&env);
  cut_row_free(&cut);
}

TEST_F(CutKernelDispatch, UnbuiltAndUnknownCodesGiveNoCutAndBadInputNeverCrashes) {
  CutRow *cut = nullptr;
  ASSERT_EQ(cut_row_create(&cut, k, &ticks), 0);
  // Codes 1 and 2 (knapsack covers) are built: tests/mip/cuts/knapsack_cover_test.cpp.
  for (int32_t code : {-1, 0, 7, 1000}) {
    SCOPED_TRACE(code);
    // The row starts with a stale term and the outputs below with -7, so the zeros checked
    // afterwards prove that dispatch resets them even when no generator yields a cut. Of the
    // codes, -1 and 7 lie just outside the table at either end, and 0 lies inside it.
    fill(cut, {{2, 1}}, 0, &ticks);
    double divisor = -7, violation = -7;
    EXPECT_EQ(cut_kernel_dispatch(nullptr, nullptr, k, base, x, nullptr, 0.5, kCutTolDefault, nullptr,
                                  nullptr, code, cut, &divisor, &violation),
              0);
    EXPECT_EQ(cut_row_nnz(cut), 0);
    EXPECT_EQ(divisor, 0);
    EXPECT_EQ(violation, 0);
  }
  double violation = -7;
  EXPECT_EQ(cut_kernel_dispatch(nullptr, nullptr, nullptr, base, x, nullptr, 0.5, kCutTolDefault, nullptr,
                                nullptr, 3, cut, nullptr, &violation),
            ZRVERR_NULL_POINTER);
  // The violation is reset to 0 on the error path too, so a caller that reads it after a failure
  // does not see an old value.
  EXPECT_EQ(violation, 0);
  EXPECT_EQ(cut_kernel_dispatch(nullptr, nullptr, k, nullptr, x, nullptr, 0.5, kCutTolDefault, nullptr,
                                nullptr, 3, cut, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(cut_kernel_dispatch(nullptr, nullptr, k, base, x, nullptr, 0.5, kCutTolDefault, nullptr, nullptr,
                                3, nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  // Both outputs start with plausible values, a real row and a valid code, so that the null row
  // and the code -1 below can only come from the failing call.
  CutRow *best = base;
  int32_t code = 5;
  EXPECT_EQ(cut_kernel_try_generators(nullptr, nullptr, nullptr, base, 1, x, 0.5, kCutTolDefault, nullptr,
                                      hand->lb(), hand->ub(), nullptr, nullptr, nullptr, ~0u, &best, &code, nullptr,
                                      nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(best, nullptr);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(cut_kernel_separate_row(nullptr, nullptr, k, nullptr, base, 1, 0.5, kCutTolDefault, x, nullptr,
                                    hand->lb(), hand->ub(), nullptr, nullptr, nullptr, ~0u, kCutTypeClassify, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(cut_kernel_best_cut(nullptr, nullptr, k, base, 1, x, 0.5, kCutTolDefault, nullptr, hand->lb(),
                                hand->ub(), nullptr, nullptr, nullptr, ~0u, nullptr, nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  // In this call the missing argument is the cut itself; the kernel and the pool are both given.
  EXPECT_EQ(cut_kernel_submit(nullptr, k, pool, nullptr, 5, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(cut_kernel_run_generator(nullptr, nullptr, nullptr, pool, base, x, 0.5, kCutTolDefault, nullptr,
                                     nullptr, nullptr, 3, 5, nullptr, nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  cut_row_free(&cut);
}

// Needs no kernel or fixture, since it only reads the table. Type and family are separate: code 4
// has the Gomory type but belongs to the MIR family, and codes 3 and 5 share the MIR type.
TEST(CutKernelGeneratorTable, ClassifiesEachCodeByItsGenerator) {
  const int32_t expected[kCutGeneratorCount] = {
      cut_type_code(CutType::GubCovers), cut_type_code(CutType::Covers), cut_type_code(CutType::LocalCovers),
      cut_type_code(CutType::Mir),       cut_type_code(CutType::Gomory), cut_type_code(CutType::Mir),
      cut_type_code(CutType::FlowCovers)};
  const int32_t family[kCutGeneratorCount] = {CUT_FAMILY_GUB, CUT_FAMILY_KNAPSACK, CUT_FAMILY_KNAPSACK, CUT_FAMILY_MIR,
                                              CUT_FAMILY_MIR, CUT_FAMILY_MIR,      CUT_FAMILY_FLOW};
  for (int32_t code = 0; code < kCutGeneratorCount; ++code) {
    EXPECT_EQ(cut_kernel_generator_type(code), expected[code]) << code;
    ASSERT_NE(cut_generator_entry(code), nullptr);
    EXPECT_EQ(cut_generator_entry(code)->code, code);
    EXPECT_EQ(cut_generator_entry(code)->family, family[code]) << code;
  }
  EXPECT_EQ(cut_kernel_generator_type(-1), -1);
  EXPECT_EQ(cut_kernel_generator_type(kCutGeneratorCount), -1);
  // kCutGeneratorCount is the first code past the end, so this checks the upper bound of the
  // lookup; the call below checks the lower bound of the replacement.
  EXPECT_EQ(cut_generator_entry(kCutGeneratorCount), nullptr);
  EXPECT_EQ(cut_generator_replace(-1, nullptr), nullptr);
}

// ---- best of a mask ----

TEST_F(CutKernelDispatch, EmptyMaskGivesNoCut) {
  // The script would give a cut violated by 0.75 if it ran, so finding none shows that the empty
  // mask kept it from being used.
  ScriptedGenerator g(3, emit({{0, 1}}, 0, 0.75));
  const Best b = best_of(0, 1);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.code, -1);
  EXPECT_EQ(b.violation, 0);
  EXPECT_EQ(b.divisor, 0);
  // The row is an empty one and not null, so callers may read it without first checking the code.
  ASSERT_NE(b.row, nullptr);
  EXPECT_EQ(cut_row_nnz(b.row), 0);
}

TEST_F(CutKernelDispatch, KeepsTheBestPoolScoreWithTiesToTheLowerCode) {
  struct Case {
    const char *name;
    std::vector<Term> cut3;
    double rhs3, violation3;
    std::vector<Term> cut5;
    double rhs5, violation5;
    int32_t code;
  };
  const Case cases[] = {
      // The same cut from both: the lower code keeps it.
      {"tie", {{0, 1}}, 0, 0.75, {{0, 1}}, 0, 0.75, 3},
      // The larger violation scores less (0.65 against 0.75): score decides.
      {"by score", {{0, 100}}, 10, 65, {{0, 1}}, 0, 0.75, 5},
      // A positive violation whose cut x satisfies or only touches scores 0
      // or less: never kept, not even as the only cut.
      {"satisfied", {{0, 1}}, 1, 1, {{0, 1}}, 0.75, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // At x0 = 0.75, 100 x0 <= 10 is violated by 75 - 10 = 65, which over the norm 100 gives 0.65;
    // x0 <= 0 gives 0.75. In the last case x0 <= 1 gives -0.25 and x0 <= 0.75 gives 0, although
    // both scripts report a violation of 1.
    ScriptedGenerator g3(3, emit(c.cut3, c.rhs3, c.violation3));
    ScriptedGenerator g5(5, emit(c.cut5, c.rhs5, c.violation5));
    const Best b = best_of(bit(3) | bit(5), 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.code, c.code);
    // The result is the kernel's own best_row buffer and not a copy, so the caller must not free
    // it.
    ASSERT_TRUE(b.row == k->best_row);
    // With every candidate refused, the violation the scripts reported must not leak out: it is 0
    // and the row is empty.
    if (c.code < 0) {
      EXPECT_EQ(b.violation, 0);
      EXPECT_EQ(cut_row_nnz(b.row), 0);
      continue;
    }
    const std::vector<Term> &terms = c.code == 3 ? c.cut3 : c.cut5;
    EXPECT_EQ(b.violation, c.code == 3 ? c.violation3 : c.violation5);
    EXPECT_EQ(cut_row_rhs(b.row), c.code == 3 ? c.rhs3 : c.rhs5);
    ASSERT_EQ(cut_row_nnz(b.row), int32_t(terms.size()));
    EXPECT_EQ(cut_row_values(b.row)[0], terms[0].value);
  }
}

TEST_F(CutKernelDispatch, NegatedBaseRowIsSearchedAndRestored) {
  base->origin = 4;  // exactly kernel row 3
  // A cut only from the negated row, which the script checks it receives.
  int32_t origin_seen = 0;
  ScriptedGenerator g(3, [&](const CutGeneratorCall &c) {
    // A positive right-hand side means the row as given (1.5), where the script yields nothing.
    // Any cut found must then come from the negated row (-1.5).
    if (cut_row_rhs(c.base) > 0) return 0;
    origin_seen = c.base->origin;
    EXPECT_EQ(cut_row_get_coef(c.base, 0, c.ticks), -1.0);
    EXPECT_EQ(cut_row_get_coef(c.base, 1, c.ticks), -1.0);
    // The cut x2 <= 0 is violated by 0.2, the value of x2 in the fixture's point.
    return emit({{2, 1}}, 0, 0.2)(c);
  });
  Best b = best_of(bit(3), 0);
  EXPECT_EQ(b.code, -1);
  expect_base_as_given(4);

  b = best_of(bit(3), 1);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.code, 3);
  EXPECT_EQ(b.violation, 0.2);
  // The origin holds the row number plus one, and its sign gives the orientation: row 3 is 4 as
  // given and -4 negated. The offset lets row 0 carry a sign as well.
  EXPECT_EQ(origin_seen, -4);
  expect_base_as_given(4);

  // A mixed base row stays mixed in the negation.
  base->origin = kCutOriginMixed;
  b = best_of(bit(3), 1);
  EXPECT_EQ(origin_seen, kCutOriginMixed);
  expect_base_as_given(kCutOriginMixed);
}

TEST_F(CutKernelDispatch, FailureInTheNegatedPassRestoresTheBaseRow) {
  base->origin = 2;
  // Code 3 finds a cut in the first pass, so a best cut already exists when code 5 fails in the
  // second. The failure must still report code -1 and violation 0, not that earlier cut.
  ScriptedGenerator g3(3, emit({{0, 1}}, 0, 0.75));
  // Fails only on the negated row, whose right-hand side is -1.5. At that moment the base row is
  // turned round, so the error path has to turn it back before returning.
  ScriptedGenerator g5(5, [](const CutGeneratorCall &c) { return cut_row_rhs(c.base) < 0 ? ZRVERR_NO_MEMORY : 0; });
  const Best b = best_of(bit(3) | bit(5), 1);
  EXPECT_EQ(b.status, ZRVERR_NO_MEMORY);
  EXPECT_EQ(b.code, -1);
  EXPECT_EQ(b.violation, 0);
  expect_base_as_given(2);
  // The kernel keeps two distinct buffers after the failure.
  EXPECT_NE(k->scratch_row, nullptr);
  EXPECT_NE(k->best_row, nullptr);
  // One buffer takes the next candidate while the other holds the best so far. If both pointers
  // named the same row, a new candidate would overwrite the best one.
  EXPECT_NE(k->scratch_row, k->best_row);
}

TEST_F(CutKernelDispatch, TieBetweenOrientationsKeepsTheFirstAndDivisorsAreRemembered) {
  // Code 3 cuts x0 <= 0 in both orientations (told apart by the tag), with
  // divisor 0 on the row as given and 4 on its negation, where it may find a
  // better cut, x0 <= -1; code 5 reports divisor 16 without a cut.
  for (bool better : {false, true}) {
    SCOPED_TRACE(better);
    ScriptedGenerator g3(3, [&](const CutGeneratorCall &c) {
      const bool negated = cut_row_rhs(c.base) < 0;
      *c.divisor = negated ? 4 : 0;
      // The better cut x0 <= -1 is violated by 0.75 + 1 = 1.75 and beats the 0.75 from the first
      // pass. Otherwise both passes give the same cut with the same score, and only the tag, 1 or
      // 2, shows which was kept.
      return emit({{0, 1}}, negated && better ? -1 : 0, negated && better ? 1.75 : 0.75, negated ? 2 : 1)(c);
    });
    ScriptedGenerator g5(5, [](const CutGeneratorCall &c) {
      *c.divisor = 16;
      return 0;
    });
    const Best b = best_of(bit(3) | bit(5), 1);
    EXPECT_EQ(b.code, 3);
    EXPECT_EQ(cut_row_tag(b.row), better ? 2 : 1);
    EXPECT_EQ(b.violation, better ? 1.75 : 0.75);
    // The first non-zero divisor, unless a later best cut brings its own.
    EXPECT_EQ(b.divisor, better ? 4 : 16);
  }
}

TEST_F(CutKernelDispatch, BufferCreationFailureIsOutOfMemoryAndLeavesTheBaseRow) {
  ScriptedGenerator g(3, emit({{0, 1}}, 0, 0.75));
  for (int64_t nth = 1; nth <= 2; ++nth) {
    // Freeing both buffers forces the next search to create them again, and it is done before the
    // failure is armed. Each round repeats it, as the search before may have left a buffer behind.
    cut_row_free(&k->scratch_row);
    cut_row_free(&k->best_row);
    FailAllocation f(nth);
    const Best b = best_of(bit(3), 1);
    // Confirms that the error below comes from the injected failure and not from some other cause.
    EXPECT_TRUE(f.fired());
    EXPECT_EQ(b.status, ZRVERR_NO_MEMORY);
    EXPECT_EQ(b.code, -1);
    expect_base_as_given(kCutOriginMixed);
  }
  // With the failure object gone, the same kernel creates its buffers anew and finds the cut, so a
  // failed search does not spoil it for later ones.
  const Best b = best_of(bit(3), 1);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.code, 3);
}

// ---- submission ----

TEST_F(CutKernelDispatch, ClassifiedCutGoesToThePoolWithTheGeneratorsType) {
  ScriptedGenerator g(2, emit({{0, 1}, {1, 1}}, 1, 0.5, 3));
  int32_t cuts = 0;
  int64_t nonzeros = 0;
  double violation = 0;
  ASSERT_EQ(cut_kernel_run_generator(nullptr, nullptr, k, pool, base, x, 0.5, kCutTolDefault, nullptr,
                                     nullptr, nullptr, 2, kCutTypeClassify, nullptr, &violation, &cuts, &nonzeros),
            0);
  // The cut x0 + x1 <= 1 has activity 1.5 at x, so the reported 0.5 is its true violation.
  EXPECT_EQ(violation, 0.5);
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(nonzeros, 2);
  ASSERT_EQ(cutpool_live_count(pool), 1);
  Cut *c = nullptr;
  ASSERT_EQ(cutpool_get_cut(pool, 0, &c), 0);
  EXPECT_EQ(c->type, cut_type_code(CutType::LocalCovers));
  EXPECT_EQ(c->sense, 'L');
  EXPECT_EQ(c->tag, 3);
  EXPECT_EQ(cut_row_nnz(k->scratch_row), 0);  // emptied by the hand-over

  // An explicit type passes unchanged.
  ScriptedGenerator g3(3, emit({{2, 1}}, 0, 0.2));
  ASSERT_EQ(cut_kernel_run_generator(nullptr, nullptr, k, pool, base, x, 0.5, kCutTolDefault, nullptr,
                                     nullptr, nullptr, 3, cut_type_code(CutType::ZeroHalf), nullptr, nullptr, &cuts,
                                     &nonzeros),
            0);
  ASSERT_EQ(cutpool_get_cut(pool, 1, &c), 0);
  EXPECT_EQ(c->type, cut_type_code(CutType::ZeroHalf));
  // The counters add up over calls and are not reset by the kernel, so a caller sets them to 0
  // once before the first call.
  EXPECT_EQ(cuts, 2);
}

TEST_F(CutKernelDispatch, DuplicateLeavesBothCountersUnchanged) {
  CutRow *cut = nullptr;
  ASSERT_EQ(cut_row_create(&cut, k, &ticks), 0);
  int32_t cuts = 0;
  int64_t nonzeros = 0;
  fill(cut, {{0, 1}, {1, 1}}, 1, &ticks);
  ASSERT_EQ(cut_kernel_submit(nullptr, k, pool, cut, 5, &cuts, &nonzeros), 0);
  EXPECT_EQ(cut_row_nnz(cut), 0);
  EXPECT_EQ(cut_row_rhs(cut), 0);
  EXPECT_EQ(cut->origin, 0);
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(nonzeros, 2);
  // The same row scaled: a duplicate for a pool that compares scaled rows.
  fill(cut, {{0, 2}, {1, 2}}, 2, &ticks);
  // Halving 2 x0 + 2 x1 <= 2 gives the cut already in the pool. A duplicate is not an error: the
  // status is 0 and the row is emptied as after an accepted cut, so only the counters tell a
  // caller that nothing was added.
  ASSERT_EQ(cut_kernel_submit(nullptr, k, pool, cut, 5, &cuts, &nonzeros), 0);
  EXPECT_EQ(cutpool_duplicate_count(pool), 1);
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(nonzeros, 2);
  EXPECT_EQ(cut_row_nnz(cut), 0);
  cut_row_free(&cut);
}

TEST_F(CutKernelDispatch, SeparateRowSubmitsTheBestAndReportsItsScore) {
  ScriptedGenerator g3(3, emit({{0, 100}}, 10, 65));
  ScriptedGenerator g5(5, emit({{0, 1}, {1, 1}}, 1, 0.5));
  int32_t code = -7, cuts = 0;
  int64_t nonzeros = 0;
  double violation = 0, score = 0;
  ASSERT_EQ(cut_kernel_separate_row(nullptr, nullptr, k, pool, base, 1, 0.5, kCutTolDefault, x, nullptr,
                                    hand->lb(), hand->ub(), nullptr, nullptr, nullptr, bit(3) | bit(5),
                                    kCutTypeClassify, &code, nullptr, &violation, &cuts, &nonzeros, &score),
            0);
  EXPECT_EQ(code, 3);  // 0.65 against 0.5 / sqrt(2)
  EXPECT_EQ(violation, 65);
  // The expected score is taken from a rebuilt copy of the winning cut, because handing a cut to
  // the pool empties the kernel's row.
  CutRow *probe = nullptr;
  ASSERT_EQ(cut_row_create(&probe, k, &ticks), 0);
  fill(probe, {{0, 100}}, 10, &ticks);
  EXPECT_EQ(score, score_of(probe));
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(nonzeros, 1);
  Cut *c = nullptr;
  ASSERT_EQ(cutpool_get_cut(pool, 0, &c), 0);
  EXPECT_EQ(c->type, cut_type_code(CutType::Mir));

  // Without a cut: score 0 and nothing submitted.
  ASSERT_EQ(cut_kernel_separate_row(nullptr, nullptr, k, pool, base, 1, 0.5, kCutTolDefault, x, nullptr,
                                    hand->lb(), hand->ub(), nullptr, nullptr, nullptr, bit(0), kCutTypeClassify,
                                    &code, nullptr, &violation, &cuts, &nonzeros, &score),
            0);
  // The scripts for codes 3 and 5 are still installed, but the mask holds only code 0. The outputs
  // of the successful call above must be overwritten, while the cut counter keeps its 1.
  EXPECT_EQ(code, -1);
  EXPECT_EQ(violation, 0);
  EXPECT_EQ(score, 0);
  EXPECT_EQ(cuts, 1);
  cut_row_free(&probe);
}

TEST_F(CutKernelDispatch, BestCutIsCopiedOutNotSubmitted) {
  CutRow *out = nullptr;
  ASSERT_EQ(cut_row_create(&out, k, &ticks), 0);
  ScriptedGenerator g(5, [](const CutGeneratorCall &c) {
    emit({{0, 1}, {1, 1}}, 1, 0.5, 6)(c);
    // Set after emit has run, since emit clears and refills the row and this value has to be the
    // last one written.
    c.cut->origin = kCutOriginMixed;
    return 0;
  });
  int32_t code = -7;
  double violation = 0;
  // Fills the target with 3 x2 <= 9, a column the new cut does not use. Reading 0 for column 2
  // afterwards shows that the copy replaces the row and does not merge into it.
  fill(out, {{2, 3}}, 9, &ticks);
  ASSERT_EQ(cut_kernel_best_cut(nullptr, nullptr, k, base, 0, x, 0.5, 0.005000000000000001, nullptr, hand->lb(),
                                hand->ub(), nullptr, nullptr, nullptr, bit(5), out, &code, nullptr, &violation),
            0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(violation, 0.5);
  EXPECT_EQ(cut_row_nnz(out), 2);
  EXPECT_EQ(cut_row_get_coef(out, 0, &ticks), 1.0);
  EXPECT_EQ(cut_row_get_coef(out, 1, &ticks), 1.0);
  EXPECT_EQ(cut_row_get_coef(out, 2, &ticks), 0.0);
  EXPECT_EQ(cut_row_rhs(out), 1);
  EXPECT_EQ(cut_row_tag(out), 6);
  EXPECT_EQ(out->origin, kCutOriginMixed);
  EXPECT_EQ(cutpool_live_count(pool), 0);

  ASSERT_EQ(cut_kernel_best_cut(nullptr, nullptr, k, base, 0, x, 0.5, kCutTolDefault, nullptr, hand->lb(),
                                hand->ub(), nullptr, nullptr, nullptr, 0, out, &code, nullptr, &violation),
            0);
  EXPECT_EQ(code, -1);
  // Without a cut the target is emptied, so the cut copied by the call before cannot be mistaken
  // for a new one.
  EXPECT_EQ(cut_row_nnz(out), 0);
  EXPECT_EQ(cut_row_rhs(out), 0);
  cut_row_free(&out);
}

// ---- the real generators on a row whose cut is certain ----

// x0 + x1 <= 1.5 over binaries at (0.75, 0.75): rounding and the flow cover
// of the cover {0, 1} give x0 + x1 <= 1, violated by 0.5, which every
// integer point of the row satisfies. The row is an inequality, so only its
// own orientation is searched.
TEST_F(CutKernelDispatch, RealGeneratorsCutTheHalfIntegralKnapsack) {
  struct Case {
    int32_t code;
    CutType type;
    const char *generator;
  };
  const Case cases[] = {{3, CutType::Mir, "complemented MIR"},
                        {5, CutType::Mir, "strong Chvatal-Gomory"},
                        {6, CutType::FlowCovers, "flow cover"}};
  uint32_t all = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.generator);
    // The generators are expected to find the same cut, and the pool would refuse the second as a
    // duplicate and leave the count at 0. Clearing also makes index 0 below the cut of the current
    // generator.
    cutpool_clear(nullptr, pool);
    int32_t found = -7, cuts = 0;
    int64_t nonzeros = 0;
    double violation = 0;
    ASSERT_EQ(cut_kernel_separate_row(nullptr, nullptr, k, pool, base, 0, 0.5, kCutTolDefault, x, nullptr,
                                      hand->lb(), hand->ub(), nullptr, nullptr, nullptr, bit(c.code), kCutTypeClassify,
                                      &found, nullptr, &violation, &cuts, &nonzeros, nullptr),
              0);
    all |= bit(c.code);
    ASSERT_EQ(found, c.code);
    EXPECT_GT(violation, 0.1);
    ASSERT_EQ(cuts, 1);
    Cut *cut = nullptr;
    ASSERT_EQ(cutpool_get_cut(pool, 0, &cut), 0);
    EXPECT_EQ(cut->type, cut_type_code(c.type));
    for (double a : {0.0, 1.0})
      for (double b : {0.0, 1.0}) {
        // Skips only (1, 1), whose activity 2 exceeds 1.5. The three points left have activity 0
        // or 1, and a valid cut may not exclude them.
        if (a + b > 1.5) continue;
        const double point[n] = {a, b, 0};
        EXPECT_LE(cut_violation(cut, point), 1e-9) << a << " " << b;
      }
    // Generators may scale their cuts differently: x0 + x1 <= 1 is violated by 0.5 and 2 x0 + 2 x1
    // <= 2 by 1, but dividing by the largest coefficient gives 0.5 for both.
    EXPECT_NEAR(cut_violation(cut, x) / largest_coefficient(cut), 0.5, 1e-9);
    expect_base_as_given(kCutOriginMixed);
  }
  // Generators that cut equally well: the lowest code keeps the cut.
  int32_t found = -7;
  // By now the mask is 8 | 32 | 64 = 104. The row, divisor and violation outputs are null here, as
  // a caller may ask for the code alone.
  ASSERT_EQ(cut_kernel_try_generators(nullptr, nullptr, k, base, 0, x, 0.5, kCutTolDefault, nullptr, hand->lb(),
                                      hand->ub(), nullptr, nullptr, nullptr, all, nullptr, &found, nullptr, nullptr),
            0);
  EXPECT_EQ(found, 3);
}

}  // namespace
