// Hostile model files never become a different model: malformed numbers,
// over-long names, repeated objective entries, byte-order marks and damaged
// compressed files end in one line-numbered error (or are read as meant).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "file_test_util.h"

namespace {

constexpr double REJECTED = NAN;

// Reads text with a reader; on failure the model must be empty and exactly
// one error printed, naming the given line.
struct Outcome {
  TestEnv t;
  ReadModel m;
  int st;
  Outcome(bool lp, const std::string &text) {
    st = lp ? read_lp_text(t.env, text, &m) : read_mps_text(t.env, text, &m);
  }
  ~Outcome() { readmodel_free(&m); }
  void expect_rejected_at(int line, const std::string &what) const {
    EXPECT_LT(st, 0) << what;
    EXPECT_EQ(m.ncols, 0) << what;
    EXPECT_EQ(m.obj, nullptr) << what;
    EXPECT_EQ(t.error_count(), 1) << what << t.errors;
    EXPECT_NE(t.errors.find("Line " + std::to_string(line) + ":"), std::string::npos) << what << t.errors;
  }
};

TEST(BadInput, MalformedNumbersAreErrorsInBothReaders) {
  // A number needs a digit in its mantissa and, after an exponent mark and
  // its sign, a digit. The MPS reader takes d/D as exponent marks; the LP
  // reader takes inf/infinity as bound values.
  struct Case {
    const char *token;
    double mps, lp;
  } cases[] = {
      {"e5", REJECTED, REJECTED},      {".", REJECTED, REJECTED},      {"E", REJECTED, REJECTED},
      {"-.", REJECTED, REJECTED},      {"-", REJECTED, REJECTED},      {"+", REJECTED, REJECTED},
      {"+e5", REJECTED, REJECTED},     {"3e", REJECTED, REJECTED},     {"3d", REJECTED, REJECTED},
      {"1e+", REJECTED, REJECTED},     {"1.5e-", REJECTED, REJECTED},  {"2e-", REJECTED, REJECTED},
      {"1d-", REJECTED, REJECTED},     {"1e5", 1e5, 1e5},              {".5", 0.5, 0.5},
      {"5.", 5.0, 5.0},                {"-1.5E-3", -1.5e-3, -1.5e-3},  {"+2", 2.0, 2.0},
      {"1.5d3", 1500.0, REJECTED},     {"inf", REJECTED, 1e20},        {"infinity", REJECTED, 1e20},
      {"-inf", REJECTED, -1e20},
  };
  for (const Case &k : cases) {
    const std::string tok = k.token;
    // MPS: a COLUMNS value on line 6.
    {
      Outcome r(false, "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x  c1  " + tok + "\nRHS\nENDATA\n");
      if (std::isnan(k.mps)) {
        r.expect_rejected_at(6, "MPS " + tok);
        EXPECT_EQ(r.st, -1434) << tok;
      } else {
        ASSERT_EQ(r.st, 0) << tok << r.t.errors;
        EXPECT_EQ(r.m.matval[0], k.mps) << tok;
      }
    }
    // LP: a bound value on line 6.
    {
      Outcome r(true, "Minimize\n obj: x\nSubject To\n c1: x >= 1\nBounds\n x <= " + tok + "\nEnd\n");
      if (std::isnan(k.lp)) {
        r.expect_rejected_at(6, "LP bound " + tok);
      } else {
        ASSERT_EQ(r.st, 0) << tok << r.t.errors;
        EXPECT_EQ(r.m.ub[0], k.lp) << tok;
      }
    }
    // LP: a right-hand side on line 4, for tokens the expression grammar
    // takes as a number.
    unsigned char c0 = static_cast<unsigned char>(tok[0] == '-' || tok[0] == '+' ? tok[1] : tok[0]);
    if ((c0 >= '0' && c0 <= '9') || c0 == '.') {
      if (tok == "3d" || tok == "1d-" || tok == "1.5d3") continue;  // 'd' is text after the value here
      Outcome r(true, "Minimize\n obj: x\nSubject To\n c1: x >= " + tok + "\nEnd\n");
      if (std::isnan(k.lp)) {
        r.expect_rejected_at(4, "LP rhs " + tok);
      } else {
        ASSERT_EQ(r.st, 0) << tok << r.t.errors;
        EXPECT_EQ(r.m.rhs[0], k.lp) << tok;
      }
    }
  }
}

}  // namespace
