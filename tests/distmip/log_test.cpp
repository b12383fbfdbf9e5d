// The master's lines: silent at display 0, the node log's header and its
// columns formatted from minimisation-form values.
#include <gtest/gtest.h>

#include <string>

#include "captured_env.h"
#include "distmip/log.h"
#include "zarno.h"

namespace {

using LogEnv = CapturedEnv;

// The line is taken by value so that a table entry or a temporary can be passed and its address
// handed on. The returned string copies the text out of the local buffer before that buffer goes
// away.
std::string line(DistNodeLogLine l, int mark = 0) {
  char text[256];
  distmip_format_node_line(&l, mark, text, sizeof text);
  return text;
}

}  // namespace

TEST_F(LogEnv, DisplayZeroPrintsNothing) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  distmip_log(env, "Starting ramp-up.");
  distmip_log_header(env);
  DistNodeLogLine l{1, 0, 0, 0, 0, 0, 1e75, -1e75};
  distmip_log_node_line(env, &l, 1);
  // One check covers all three calls above. Captured text accumulates, so the comparison after
  // display is raised to 1 also relies on nothing having been written here.
  EXPECT_EQ(out, "");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  distmip_log(env, "Running distributed MIP on %d solver%s.", 1, "");
  distmip_log_header(env);
  EXPECT_EQ(out,
            "Running distributed MIP on 1 solver.\n"
            "\n"
            "                 Nodes   Super   SNs  Act.                                     \n"
            "        Node      Left   Nodes  Left  Slvr  Best Integer    Best Bound     Gap \n"
            "\n");
}

TEST_F(LogEnv, MasterLines) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  distmip_log_solvers(env, kDistRunningOn, 1);
  distmip_log_solvers(env, kDistSettingUp, 3);
  distmip_log_setup_time(env, 0.25, 12.5);
  distmip_log(env, "Starting ramp-up.");
  distmip_log_worker_end(env, 2, 101);
  // Both calls share this flag. Together they give one disagreement line and one disregard line,
  // so the second call must not repeat the announcement.
  int said = 0;
  distmip_log_disregard(env, &said, 1);
  distmip_log_disregard(env, &said, 0);
  // A negative solution count leaves out the solutions part altogether, while 12 is printed as a
  // plain integer.
  distmip_log_elapsed(env, 1.5, 300, -1);
  distmip_log_elapsed(env, 1.5, 300, 12);
  distmip_log_elapsed(env, 1.5, 300, 123456);
  distmip_log_elapsed(env, 1.5, 300, 99998);  // the last integer form
  // With two significant digits 99999 rounds up to 1.0e+05, one step above the last count printed
  // in full.
  distmip_log_elapsed(env, 1.5, 300, 99999);
  EXPECT_EQ(out,
            "Running distributed MIP on 1 solver.\n"
            "Setting up 3 distributed solvers.\n"
            "Setup time = 0.25 sec. (12.50 ticks)\n"
            "Starting ramp-up.\n"
            "Ramp-up : worker 2 terminated with lpstat 101\n"
            "Ramp-up : workers disagree on feasibility.\n"
            "Ramp-up : disregard worker 1 claiming infeasibility.\n"
            "Elapsed time = 1.50 sec. (300.00 ticks)\n"
            "Elapsed time = 1.50 sec. (300.00 ticks, solutions = 12)\n"
            "Elapsed time = 1.50 sec. (300.00 ticks, solutions = 1.2e+05)\n"
            "Elapsed time = 1.50 sec. (300.00 ticks, solutions = 99998)\n"
            "Elapsed time = 1.50 sec. (300.00 ticks, solutions = 1.0e+05)\n");
}

TEST(NodeLogLine, Columns) {
  struct Case {
    // After the leading sense, the five counts fill the columns from left to right, followed by
    // incumbent and bound. A count of -1 leaves its column blank, except for the node count, which
    // is raised to 0.
    DistNodeLogLine l;
    int mark;
    const char *text;
  } cases[] = {
      // No incumbent: integer and gap empty, the bound -1e75 as -inf.
      {{1, 12, 3, 2, 1, 2, 1e75, -1e75}, 0,
       "          12         3       2     1     2                        -inf         "},
      // Exponent form from 1e7 on; the gap of a distant bound shows "--- ".
      {{1, 5, 0, 0, 0, 1, 12345678.0, -2e8}, 1,
       "*          5         0       0     0     1    1.2346e+07   -2.0000e+08     --- "},
      {{1, 5, -1, -1, -1, -1, 1234567.0, 1234567.0}, 0,
       "           5                                1234567.0000  1234567.0000    0.00%"},
      // Maximisation: values in the problem's own sense; a negative node count as 0.
      {{-1, -4, 0, 0, 0, 0, -10.0, -12.5}, 0,
       "           0         0       0     0     0       10.0000       12.5000   25.00%"},
  };
  // In the maximisation case -10 and -12.5 are multiplied by the sense -1 and print as 10 and
  // 12.5, with a gap of 2.5 / 10 = 25%. Whole strings are compared, so padding and trailing blanks
  // count too.
  for (const Case &c : cases) EXPECT_EQ(line(c.l, c.mark), c.text);
}
