// LP models typed at the standard input (fed here through a pipe): prompts,
// the first line that must name the objective, and rejected lines asked for
// again and taken back whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "file_test_util.h"
#include "model/qcdata.h"
#include "runtime/channel.h"
#include "runtime/nameset.h"
#include "runtime/stream.h"

namespace {

// Puts text on the process's standard input for the life of the object.
struct TypedInput {
  int saved = -1;
  explicit TypedInput(const std::string &text) {
    int fd[2];
    if (pipe(fd) != 0) return;
    EXPECT_EQ(write(fd[1], text.data(), text.size()), ssize_t(text.size()));
    close(fd[1]);
    fflush(stdin);
    saved = dup(0);
    dup2(fd[0], 0);
    close(fd[0]);
    clearerr(stdin);
  }
  ~TypedInput() {
    // Whatever the reader left unread goes, so the next test starts clean.
    while (fgetc(stdin) != EOF) {
    }
    clearerr(stdin);
    if (saved >= 0) {
      dup2(saved, 0);
      close(saved);
    }
  }
};

// An environment whose results channel serves as the prompt channel.
struct Typed : TestEnv {
  std::string prompts;
  Channel *prompt = nullptr;
  Stream *in = nullptr;
  Typed() {
    Channel *warn, *err, *log;
    env_get_channels(env, &prompt, &warn, &err, &log);
    msg_add_func_destination(env, prompt, &prompts, sink);
    io_open_stream(env, nullptr, nullptr, stdin, nullptr, nullptr, "rb", nullptr, 0, nullptr, "ISO-8859-1",
                   IO_COMPRESS_NONE, &in);
  }
  ~Typed() { io_close_stream(&in); }
  int reentries() const {
    int n = 0;
    for (size_t p = prompts.find("Please reenter last line:\n"); p != std::string::npos;
         p = prompts.find("Please reenter last line:\n", p + 1))
      ++n;
    return n;
  }
  int read(ReadModel *m) {
    FileLineSource src;
    src.stream = in;
    return lpfile_read(env, nullptr, &src, m, nullptr, prompt);
  }
};

int col(const ReadModel &m, const char *name) {
  for (int j = 0; j < m.ncols; ++j)
    if (strcmp(m.colname[j], name) == 0) return j;
  return -1;
}

TEST(LpTyped, RejectedLinesAreAskedForAgainAndTakenBack) {
  TypedInput input(
      "maximize\n obj: 2 x + 3 y\n + + >= 1\n + z\n"
      "st\n c1: x + y <= 4\n c2: x + w + + z <= 3\n c2: x + z >= 1\n c3: y +\n z <= 5\n"
      "bounds\n x <= 10\n q <= 3\n -1 <= z <= 2\n"
      "sos\n s1: S1 :: x:1 y:2 z:+\n s1: S1 :: x:1 y:2\nend\n");
  Typed t;
  ReadModel m;
  ASSERT_EQ(t.read(&m), 0) << t.errors;
  EXPECT_EQ(t.prompts.rfind("Enter new problem ['end' on a separate line terminates]:\n", 0), 0u) << t.prompts;
  EXPECT_EQ(t.reentries(), 4) << t.prompts;  // objective, c2, the unknown q, the set
  EXPECT_EQ(t.error_count(), 3) << t.errors;  // the unknown name is a warning
  // w came only with the rejected line: no column.
  ASSERT_EQ(m.ncols, 3);
  EXPECT_EQ(col(m, "w"), -1);
  int x = col(m, "x"), y = col(m, "y"), z = col(m, "z");
  EXPECT_EQ(m.obj[x], 2.0);
  EXPECT_EQ(m.obj[y], 3.0);
  EXPECT_EQ(m.obj[z], 1.0);
  ASSERT_EQ(m.nrows, 3);
  EXPECT_STREQ(m.rowname[1], "c2");
  EXPECT_EQ(m.sense[1], 'G');
  EXPECT_STREQ(m.rowname[2], "c3");  // a row over two lines
  EXPECT_EQ(m.rhs[2], 5.0);
  EXPECT_EQ(m.matcnt[z], 2);
  EXPECT_EQ(m.ub[x], 10.0);
  EXPECT_EQ(m.lb[z], -1.0);
  ASSERT_EQ(m.nsos, 1);
  EXPECT_EQ(m.sosbeg[1], 2);
  readmodel_free(&m);
}

// Quadratic constraints typed in: a rejected one is asked for again, the
// ones already taken are kept once.
TEST(LpTyped, QuadraticConstraintsTakenOnce) {
  TypedInput input(
      "minimize\n obj: x\nst\n a: x + [ y ^2 ] <= 4\n b: [ x ^2 ] = 3\n b: [ x ^2 ] >= 3\n c: x >= 1\nend\n");
  Typed t;
  ReadModel m;
  ASSERT_EQ(t.read(&m), 0) << t.errors;
  EXPECT_EQ(t.reentries(), 1) << t.prompts;
  EXPECT_EQ(t.error_count(), 1) << t.errors;
  ASSERT_NE(m.qc, nullptr);
  ASSERT_EQ(m.qc->count, 2);
  EXPECT_STREQ(nameset_get(m.qc->names, 0), "a");
  EXPECT_STREQ(nameset_get(m.qc->names, 1), "b");
  EXPECT_EQ(m.qc->constraints[1]->sense, 'G');
  EXPECT_EQ(m.nrows, 1);
  readmodel_free(&m);
}

TEST(LpTyped, TheFirstLineNamesTheObjective) {
  // Typed in, the first line must hold the objective keyword, and an error
  // on that line ends the reading; a file may start with other lines.
  const std::string late = "some text\nminimize\n obj: x\nst\n c: x >= 1\nend\n";
  {
    TypedInput input(late);
    Typed t;
    ReadModel m;
    EXPECT_EQ(t.read(&m), 1436);
  }
  {
    TypedInput input("minimize obj: x >= 2\n x\nend\n");
    Typed t;
    ReadModel m;
    EXPECT_LT(t.read(&m), 0);
    EXPECT_EQ(t.reentries(), 0);
  }
  TestEnv f;
  ReadModel m;
  EXPECT_EQ(read_lp_text(f.env, late, &m), 0) << f.errors;
  readmodel_free(&m);
}

TEST(LpTyped, AdditionsWithoutASourceAreTypedIn) {
  TypedInput input(" c9: x1 + v >= 2\n c10: x1 + + x2 <= 3\n c10: x1 <= 4\nend\n");
  Typed t;
  char *cols[] = {const_cast<char *>("x1"), const_cast<char *>("x2")};
  LpAddTarget tg{cols, 2, nullptr, 0, "obj", nullptr, 0, nullptr};
  LpAdditions a;
  ASSERT_EQ(lpfile_read_add(t.env, nullptr, &tg, &a, t.prompt), 0) << t.errors;
  EXPECT_EQ(t.prompts.rfind("Enter new constraints and bounds ['end' terminates]:\n", 0), 0u) << t.prompts;
  EXPECT_EQ(t.reentries(), 1);
  ASSERT_NE(a.rows, nullptr);
  EXPECT_EQ(a.rows->rows, 2);
  EXPECT_EQ(a.ncols_new, 1);
  lpadditions_free(&a);
}

}  // namespace
