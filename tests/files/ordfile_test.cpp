// Priority-order files: the line rules of reading, round trips through
// plain and compressed files, default names, and reads that fail leaving
// the problem's order as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fileio/ordfile.h"
#include "mip/data/mip_data.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

// A name's position is its column index, so "b" in a file comes back as 1. The casts only satisfy
// the reader's char pointer type; the literals must not be written to.
char *const kNames[] = {const_cast<char *>("a"), const_cast<char *>("b"), const_cast<char *>("c")};

struct Parsed {
  int st;
  std::vector<int32_t> cols, pri, dir;
};

// The arrays start at -9, so an entry that is counted but not stored shows up as -9 in the
// comparison. The count starts at -1 and goes straight into resize, so the reader has to set it on
// failure as well. Three slots are enough because a repeated column reuses its first slot.
Parsed parse(TestEnv *t, const std::string &text) {
  Parsed p;
  int32_t count = -1;
  p.cols.assign(3, -9);
  p.pri.assign(3, -9);
  p.dir.assign(3, -9);
  p.st = ord_read_mem(t->env, text.data(), int64_t(text.size()), 3, kNames, &count, p.cols.data(), p.pri.data(),
                      p.dir.data());
  p.cols.resize(count);
  p.pri.resize(count);
  p.dir.resize(count);
  return p;
}

TEST(OrderFile, LineRules) {
  // The expected vectors are checked on failures too: they hold the entries accepted before the
  // offending line, such as a's 1 ahead of the refused direction 'UX'.
  struct Case {
    const char *what;
    std::string text;
    int status;
    std::vector<int32_t> cols, pri, dir;
    const char *message;  // in the errors or warnings, when given
  };
  // Entries come back in file order, not column order: b, a, c gives 1, 0, 2. Directions are 1 for
  // UP, -1 for DN and 0 when blank. In the repeated case the later line overwrites in place: a had
  // slot 0 with priority 1 and ends with priority 9 and direction -1, while b stays in slot 1. A
  // priority of -0 passes as 0, but -1 is refused.
  const Case cases[] = {
      {"directions in any case", "NAMES x\n UP b 5\n dn a 3\n uP c 1\nENDATA\n", 0, {1, 0, 2}, {5, 3, 1}, {1, -1, 1},
       nullptr},
      {"blank third character", "name\n U  a 7\nENDATA\n", 0, {0}, {7}, {0}, nullptr},
      {"unknown direction", "NAME\n UP a 1\n UX b 1\n", 3012, {0}, {1}, {1}, "Unrecognized direction 'UX'"},
      {"no NAME line", "ROWS\n", 1441, {}, {}, {}, "No NAME section"},
      {"not a column", "NAME\n    zz 1\n    a 2\nENDATA\n", 0, {0}, {2}, {0}, "'zz' is not a variable"},
      {"repeated column keeps its place", "NAME\n UP a 1\n    b 2\n DN a 9\nENDATA\n", 0, {0, 1}, {9, 2}, {-1, 0},
       "repeated entry for 'a'"},
      {"priorities", "NAME\n    a\n    b 2.9\n    c -0\nENDATA\n", 0, {0, 1, 2}, {0, 2, 0}, {0, 0, 0}, nullptr},
      // Read as the format says, but never silently.
      {"missing priority is 0, warned", "NAME\n    a\nENDATA\n", 0, {0}, {0}, {0},
       "Warning:  Empty numeric fields read as zeros.\n"},
      {"fraction cut, warned", "NAME\n    b 3.7\nENDATA\n", 0, {1}, {3}, {0},
       "Warning, line 2: priority '3.7' of 'b' truncated to 3.\n"},
      {"field after the priority, warned", "NAME\n UP c 4 9 x\nENDATA\n", 0, {2}, {4}, {1},
       "Warning, line 2: extra field '9' ignored.\n"},
      {"negative priority", "NAME\n    a 1\n    b -1\n", 3006, {0}, {1}, {0}, "Negative priority entry 1"},
      {"above the limit", "NAME\n    a 2100000001\n", 1463, {}, {}, {}, "exceeds integer limit 2100000000"},
      {"at the limit", "NAME\n    a 2100000000\nENDATA\n", 0, {0}, {2100000000}, {0}, nullptr},
      {"ends at another keyword", "NAME\n    a 1\nRHS\n", 0, {0}, {1}, {0}, "'ENDATA' missing"},
      {"ends without ENDATA", "NAME\n    a 1\n", 0, {0}, {1}, {0}, "'ENDATA' missing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment for each case keeps one case's messages from satisfying the next one's
    // search.
    TestEnv t;
    Parsed p = parse(&t, c.text);
    EXPECT_EQ(p.st, c.status) << t.errors;
    EXPECT_EQ(p.cols, c.cols);
    EXPECT_EQ(p.pri, c.pri);
    EXPECT_EQ(p.dir, c.dir);
    if (c.message) EXPECT_NE((t.errors + t.warnings).find(c.message), std::string::npos) << t.errors << t.warnings;
  }
  // The 21st and later warnings are only counted.
  TestEnv t;
  std::string text = "NAME\n";
  for (int i = 0; i < 25; ++i) text += "    nope" + std::to_string(i) + " 1\n";
  // All 25 lines name unknown columns, and the read still returns 0, since such lines only warn.
  Parsed p = parse(&t, text + "ENDATA\n");
  EXPECT_EQ(p.st, 0);
  EXPECT_NE(t.warnings.find("5 warnings not printed."), std::string::npos) << t.warnings;
  // Numbering starts at 0, so nope19 is the twentieth name warned about and nope20 the first left
  // out; 25 less 20 gives the 5 reported above.
  EXPECT_EQ(t.warnings.find("nope20"), std::string::npos);
}

// There is no SetUp: each test calls make first to choose named or unnamed columns, and TearDown
// releases what make created.
class OrderFileProblem : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string warnings;
  // Static because the library calls it through a plain function pointer; the handle is the
  // address of the fixture's warnings string.
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }
  // Builds five integer columns on [0, 9]. The third name has 20 characters, longer than the 18
  // the writer pads names to, so the round trip also covers a name that overruns its field. With
  // named false the columns get no names at all.
  void make(bool named) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVCHANNELptr res, warn, err, log;
    ZRVgetchannels(env, &res, &warn, &err, &log);
    ZRVaddfuncdest(env, warn, &warnings, sink);
    lp = ZRVcreateprob(env, &st, "ord");
    double obj[5] = {1, 1, 1, 1, 1}, lb[5] = {0, 0, 0, 0, 0}, ub[5] = {9, 9, 9, 9, 9};
    char types[5] = {'I', 'I', 'I', 'I', 'I'};
    char *names[5] = {const_cast<char *>("alpha"), const_cast<char *>("b"), const_cast<char *>("a_rather_long_name_x"),
                      const_cast<char *>("d"), const_cast<char *>("e")};
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj, lb, ub, types, named ? names : nullptr), 0);
  }
  void TearDown() override {
    // The problem goes before the environment it was created in.
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  struct Order {
    int count = 0;
    std::vector<int> cols = std::vector<int>(5), pri = std::vector<int>(5), dir = std::vector<int>(5);
  };
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Five slots cover
  // the fixture's five columns, and the vectors are then cut to the stored count.
  Order get() {
    Order o;
    int surplus = 0;
    EXPECT_EQ(ZRVgetorder(env, lp, &o.count, o.cols.data(), o.pri.data(), o.dir.data(), 5, &surplus), 0);
    o.cols.resize(o.count);
    o.pri.resize(o.count);
    o.dir.resize(o.count);
    return o;
  }
};

TEST_F(OrderFileProblem, RoundTripsPlainAndCompressed) {
  make(true);
  // The three entries cover the three directions, the highest accepted priority and priority 0.
  // Their indices are not ascending, so a writer or reader that sorted them would be noticed.
  int cols[] = {2, 0, 4}, pri[] = {2100000000, 0, 7}, dir[] = {1, -1, 0};
  ASSERT_EQ(ZRVcopyorder(env, lp, 3, cols, pri, dir), 0);
  for (const char *suffix : {".ord", ".ord.gz", ".ord.bz2"}) {
    SCOPED_TRACE(suffix);
    const std::string file = test_tmp_file(std::string("o") + suffix);
    ASSERT_EQ(ZRVordwrite(env, lp, file.c_str()), 0);
    int count = 0;
    std::vector<int> rc(5), rp(5), rd(5);
    char *names[5] = {const_cast<char *>("alpha"), const_cast<char *>("b"),
                      const_cast<char *>("a_rather_long_name_x"), const_cast<char *>("d"), const_cast<char *>("e")};
    // Cleared after the write, so the check below sees only what the read says.
    warnings.clear();
    ASSERT_EQ(ZRVordread(env, file.c_str(), 5, names, &count, rc.data(), rp.data(), rd.data()), 0);
    EXPECT_EQ(warnings, "");  // a file the writer wrote reads without a word
    ASSERT_EQ(count, 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(rc[k], cols[k]);
      EXPECT_EQ(rp[k], pri[k]);
      EXPECT_EQ(rd[k], dir[k]);
    }
    // The same bytes from memory, compression detected.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reset so that the 3 expected below must come from the memory read and not from the file read
    // before it.
    count = 0;
    ASSERT_EQ(ZRVEordread(env, "tag", bytes.data(), ZRVINT64(bytes.size()), 5, names, &count, rc.data(), rp.data(),
                          rd.data()),
              0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rp[0], 2100000000);
    // A null name is refused even though the buffer itself is good.
    EXPECT_EQ(ZRVEordread(env, nullptr, bytes.data(), ZRVINT64(bytes.size()), 5, names, &count, rc.data(),
                          rp.data(), rd.data()),
              1004);
    // Read and copied back over another order.
    int one[] = {3};
    // The one array serves as both index and priority, giving column 3 priority 3. That column is
    // not in the file, so its absence afterwards shows that the read replaces the order and does
    // not merge into it.
    ASSERT_EQ(ZRVcopyorder(env, lp, 1, one, one, nullptr), 0);
    ASSERT_EQ(ZRVreadcopyorder(env, lp, file.c_str()), 0);
    Order o = get();
    EXPECT_EQ(o.cols, (std::vector<int>{2, 0, 4}));
    EXPECT_EQ(o.pri, (std::vector<int>{2100000000, 0, 7}));
    EXPECT_EQ(o.dir, (std::vector<int>{1, -1, 0}));
  }
}

TEST_F(OrderFileProblem, DefaultNamesAndFailuresKeepTheOrder) {
  make(false);
  int cols[] = {4}, pri[] = {3}, dir[] = {1};
  ASSERT_EQ(ZRVcopyorder(env, lp, 1, cols, pri, dir), 0);
  lp->mip->order->directions[0] = 2;  // a direction the exported functions refuse
  const std::string file = test_tmp_file("x.ord");
  // The writer accepts the odd direction and returns 0; the refusal comes only when the file is
  // read.
  ASSERT_EQ(ZRVordwrite(env, lp, file.c_str()), 0);
  EXPECT_NE(warnings.find("Default variable names x1, x2 ... to be created."), std::string::npos);
  const std::string text = read_gz(file);
  // Names padded to 18; a stored direction 2 is written "??".
  EXPECT_NE(text.find("NAME          ord   Priority Order\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ?? x5                            3\n"), std::string::npos) << text;
  // "??" is refused on reading, and the order stays.
  EXPECT_EQ(ZRVreadcopyorder(env, lp, file.c_str()), 3012);
  Order o = get();
  EXPECT_EQ(o.cols, (std::vector<int>{4}));
  EXPECT_EQ(o.dir, (std::vector<int>{2}));
  const std::string bad = "NAME\n UP x1 4\n    x2 -3\nENDATA\n";
  // The first line, x1 with priority 4, is valid and the error is on the second. A reader that
  // stored entries as it parsed would have put column 0 into the order; it must still hold column
  // 4 alone.
  EXPECT_EQ(ZRVEreadcopyorder(env, lp, "mem", bad.data(), ZRVINT64(bad.size())), 3006);
  EXPECT_EQ(get().cols, (std::vector<int>{4}));
  const std::string good = "NAME\n UP x1 4\n    x2 3\nENDATA\n";
  ASSERT_EQ(ZRVEreadcopyorder(env, lp, "mem", good.data(), ZRVINT64(good.size())), 0);
  // x1 and x2 resolve to columns 0 and 1 although the problem has no names, so default names work
  // for reading as well as writing.
  EXPECT_EQ(get().cols, (std::vector<int>{0, 1}));
  // Without a stored order and with no order type there is nothing to write.
  int flags = 0;
  (void)flags;
  ZRVLPptr other = ZRVcreateprob(env, &flags, "other");
  double obj[1] = {1}, lb[1] = {0}, ub[1] = {1};
  char types[1] = {'B'};
  ASSERT_EQ(ZRVnewcols(env, other, 1, obj, lb, ub, types, nullptr), 0);
  EXPECT_EQ(ZRVordwrite(env, other, file.c_str()), 3016);
  // The parameter belongs to the environment, so the same problem that gave 3016 can now be
  // written without a stored order.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPORDTYPE, 1), 0);
  EXPECT_EQ(ZRVordwrite(env, other, file.c_str()), 0);
  EXPECT_EQ(ZRVordwrite(env, other, ""), 1421);
  // Freed here because TearDown releases only the fixture's own problem and then closes the
  // environment.
  ZRVfreeprob(env, &other);
}

}  // namespace
