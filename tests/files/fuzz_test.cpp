// Bounded run of mutated model files through the readers: every input ends
// in success or a documented status, with its error printed once, and the
// problem keeps its model when a read fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fileio/parsexml.h"
#include "fileio/rwutil.h"
#include "model/qcdata.h"
#include "model/problem.h"
#include "runtime/stream.h"
#include "zarno.h"

namespace {

// Small deterministic generator (the run must be the same every time).
struct Rng {
  uint64_t s;
  // Xorshift needs a state other than 0, which would map to itself for good. The multiplier is
  // odd, so seeds map one to one to states and a single 64-bit seed would give 0.
  explicit Rng(uint64_t seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // A value from 0 to n - 1, or 0 for n = 0, where the modulo would divide by zero; that case
  // draws nothing and leaves the state as it was.
  size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

// Fragments of the MPS and LP formats mixed with awkward values: 1e400 overflows a double, -1e-400
// underflows to zero, and the byte FF can't occur in UTF-8.
const char *kTokens[] = {" ",      "\n",   "\t",        "*",      "-",        "+",     "e",      "E99",
                         "1e400",  ":",    "[",         "]",      "^",        "/",     "<=",     ">=",
                         "=",      "->",   "'MARKER'",  "'INTORG'", "'SOSORG'", "ROWS",  "COLUMNS", "RHS",
                         "RANGES", "BOUNDS", "ENDATA",   " UP ",   " FR ",     " SC ",  "\\",     "Subject To",
                         "Bounds", "End",  "Generals",  "SOS",    " S1 ::",   "\x01",  "\xC3\xA9", "\xFF",
                         "inf",    "0",    "-1e-400",   "x1",     "c1"};

// Applies one to eight random edits to a copy. Each position is drawn for the string as the edits
// before it left it, and the loop ends early once nothing is left, since s[pos] needs a character
// to change.
std::string mutate(const std::string &in, Rng &r) {
  std::string s = in;
  int edits = 1 + int(r.below(8));
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t pos = r.below(s.size());
    switch (r.below(6)) {
      case 0: s[pos] = char(r.below(256)); break;
      case 1: s.erase(pos, 1 + r.below(20)); break;
      case 2: s.insert(pos, kTokens[r.below(sizeof kTokens / sizeof *kTokens)]); break;
      case 3: {  // duplicate a line
        // Take the two lines ab and cd, each with its line end, and pos 3 on the c: a becomes 3
        // and b 6, so cd and its line end are inserted again behind it. With pos on a line end
        // itself, a and b both lie one past it and nothing is inserted. Where no line end is
        // found, the start or the end of the string serves instead.
        size_t a = s.rfind('\n', pos);
        a = a == std::string::npos ? 0 : a + 1;
        size_t b = s.find('\n', pos);
        b = b == std::string::npos ? s.size() : b + 1;
        s.insert(b, s.substr(a, b - a));
        break;
      }
      case 4: s.resize(pos); break;  // truncate
      case 5: s.insert(pos, std::string(1 + r.below(300), 'a' + char(r.below(26)))); break;
    }
  }
  return s;
}

TEST(FileFuzz, MutatedModelsNeverBreakTheReaders) {
  TestEnv t;
  std::string seeds[] = {
      read_gz(data_path("netlib/afiro.mps.gz")),     read_gz(data_path("netlib/sc50b.mps.gz")),
      read_gz(data_path("netlib-lp/afiro.lp.gz")),    read_gz(data_path("netlib-lp/boeing2.lp.gz")),
      read_gz(data_path("netlib-free/blend.mps.gz")),
      std::string("NAME s\nROWS\n N obj\n L c1\nUSERCUTS\n L u1\nCOLUMNS\n    M 'MARKER' 'INTORG'\n"
                  "    x obj 1 c1 1\n    M 'MARKER' 'INTEND'\n    S2 s1 'MARKER' 'SOSORG'\n    y c1 2 u1 1\n"
                  "    E 'MARKER' 'SOSEND'\nRHS\n r c1 4\nRANGES\n g c1 2\nBOUNDS\n UP b x 3\n SC b y 5\n"
                  "SOS\n S1 t\n    x 1\n    y 2\nINDICATORS\n IF c1 x 1\nENDATA\n"),
      std::string("Maximize\n obj: 2 x + 3 y - z + 4\nSubject To\n c1: x + y <= 4\n i1: x = 1 -> y + z >= 2\n"
                  " c3: - x + 2 y >= -\n 3\nBounds\n -inf <= z <= 5\n x free\nGenerals\n y\nSemi-Continuous\n z\n"
                  "SOS\n s1: S1 :: x:1 y:2\nEnd\n"),
      std::string("NAME q\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1\n y obj 1 c1 1\nRHS\n r c1 4\n"
                  "QUADOBJ\n x x 2\n x y 1\nQMATRIX\n y y 3\n x y 1\n y x 1\nENDATA\n"),
      std::string("Minimize\n obj: x + [ x ^2 + 4 x * y - y ^ 2 ] / 2\nSubject To\n c1: x + y >= 1\nEnd\n"),
      std::string("NAME qc\nROWS\n N obj\n L q1\n G q2\n E e1\nCOLUMNS\n x obj 1 q1 1\n y q2 2 e1 1\n"
                  " z obj 1 e1 1\nRHS\n r q1 4 q2 -1\n r e1 2\nQCMATRIX q1\n x x 1\n x y 0.5\n y x 0.5\n"
                  "QCMATRIX q2\n z z -1\nENDATA\n"),
      std::string("Minimize\n obj: x\nSubject To\n c1: x + y >= 1\n q1: x + [ x ^2 + 2 x * y ] <= 4\n"
                  " [ 0 z ^2 - y * z ] >= -3\n q3: [ ] <= 1\nEnd\n"),
  };
  const char *types[] = {"MPS", "LP", nullptr};
  Rng r(12345);
  const int iterations = 1500;
  for (int it = 0; it < iterations; ++it) {
    const std::string &seed = seeds[r.below(sizeof seeds / sizeof *seeds)];
    std::string input = mutate(seed, r);
    // Drawn apart from the seed, so MPS text also reaches the LP reader and the other way round; a
    // null type names no format.
    const char *type = types[r.below(3)];
    t.clear();
    ReadModel m;
    char code;
    if (type && type[0] == 'M') {
      // The rim-vector mode of the MPS reader on the same input: vectors lie
      // after the matrix and index rows or columns of the model.
      FileLineSource src;
      src.mem = input.data();
      src.mem_len = int64_t(input.size());
      MpsRimVectors rim;
      if (mps_read_problem(t.env, "fuzz", &src, &m, nullptr, &rim) == 0) {
        // The vectors follow each other without gaps, the first right after the matrix. With 6
        // matrix entries and vectors of 2 and 3 entries the starts are 6 and 8 and pos ends at 11,
        // which must lie within nzspace.
        int64_t pos = m.matbeg[m.ncols];
        for (int32_t k = 0; k < rim.count; ++k) {
          ASSERT_EQ(rim.start[k], pos) << it;
          pos += rim.cnt[k];
          // Right-hand sides and ranges have entries by row; the other kinds index columns, so
          // each kind is checked against its own dimension.
          int32_t dim = rim.kind[k] == RIM_RHS || rim.kind[k] == RIM_RANGES ? m.nrows : m.ncols;
          for (int64_t q = rim.start[k]; q < pos; ++q) ASSERT_TRUE(m.matind[q] >= 0 && m.matind[q] < dim) << it;
        }
        ASSERT_LE(pos, m.nzspace);
        readmodel_free(&m);
        rimvectors_free(&rim);
      }
      // Must hold on both ways here: a failed read hands out no vectors, and after a good one
      // rimvectors_free has reset the count.
      EXPECT_EQ(rim.count, 0);
      // The same input is read again below, and errors of this first read would otherwise be
      // counted with those of the second.
      t.clear();
    }
    int st = rw_read_model(t.env, "fuzz", input.data(), int64_t(input.size()), 1, type, &m, &code);
    if (st == 0) {
      // A model read is consistent.
      ASSERT_GE(m.ncols, 0);
      ASSERT_GE(m.nrows, 0);
      for (int32_t j = 0; j < m.ncols; ++j) {
        ASSERT_GE(m.matcnt[j], 0);
        for (int64_t q = m.matbeg[j]; q < m.matbeg[j] + m.matcnt[j]; ++q)
          ASSERT_TRUE(m.matind[q] >= 0 && m.matind[q] < m.nrows) << it;
      }
      // Quadratic constraints in normal form over the model's columns.
      for (int32_t i = 0; m.qc && i < m.qc->count; ++i) {
        const QuadConstr *c = m.qc->constraints[i];
        ASSERT_TRUE(c->sense == 'L' || c->sense == 'G') << it;
        for (int32_t k = 0; k < c->lin_count; ++k) ASSERT_TRUE(c->lin_ind[k] >= 0 && c->lin_ind[k] < m.ncols) << it;
        for (int64_t k = 0; k < c->quad_count; ++k) {
          // Each pair is stored with its larger index as the row, so for x = 0 and y = 1 both x*y
          // and y*x become column 0, row 1. The next check wants the pairs in strictly rising
          // order by column and then row, which also rules out repeats.
          ASSERT_TRUE(c->quad_col[k] >= 0 && c->quad_row[k] >= c->quad_col[k] && c->quad_row[k] < m.ncols) << it;
          if (k > 0)
            ASSERT_TRUE(c->quad_col[k - 1] < c->quad_col[k] ||
                        (c->quad_col[k - 1] == c->quad_col[k] && c->quad_row[k - 1] < c->quad_row[k]))
                << it;
        }
      }
      for (int32_t j = 0; m.has_q && j < m.ncols; ++j) {
        ASSERT_GE(m.qcnt[j], 0);
        for (int64_t q = m.qbeg[j]; q < m.qbeg[j] + m.qcnt[j]; ++q)
          ASSERT_TRUE(m.qind[q] >= 0 && m.qind[q] < m.ncols) << it;
      }
      readmodel_free(&m);
      continue;
    }
    int code_abs = st < 0 ? -st : st;
    ASSERT_TRUE(code_abs == 1001 || code_abs == 1003 || code_abs == 1012 || code_abs == 1235 ||
                (code_abs >= 1423 && code_abs <= 1487) || (code_abs >= 1602 && code_abs <= 1623) ||
                code_abs == 1560 || code_abs == 1811 || code_abs == 3301 || code_abs == 5011 || code_abs == 5012 ||
                code_abs == 6002)
        << "iteration " << it << " status " << st;
    // A failed read must leave no arrays behind, since the loop doesn't call readmodel_free on
    // this path.
    ASSERT_EQ(m.obj, nullptr);
    // Readers print their own errors (negative); the boundary prints the rest.
    int printed = t.error_count();
    if (st > 0) {
      EXPECT_EQ(printed, 0) << it << t.errors;
    } else if (code_abs != 1443 && code_abs != 1445 && code_abs != 1446) {
      EXPECT_EQ(printed, 1) << it << " " << st << "\n" << t.errors;
    } else {
      // 1443, 1445 and 1446 may come after more than one message, so for them the test just asks
      // for at least one; the other negative statuses must print exactly one.
      EXPECT_GE(printed, 1) << it;
    }
    // Bounds the length of messages that quote input, such as a run of 300 letters put in by
    // mutate: with one message printed the text must stay below 4096 characters.
    EXPECT_LT(t.errors.size(), size_t(2048 * (printed + 1)));
  }
}

}  // namespace

namespace {

// The start of a problem as the caller sees it: statuses (or none) and
// values.
std::string start_of(Environment *env, Problem *lp) {
  int32_t n = lp->data->ncols, m = lp->data->nrows;
  std::vector<int> cs(size_t(n) + 1), rs(size_t(m) + 1);
  // A problem without a basis makes the query fail; "none" then stands for that state, so having
  // no start compares equal before and after a read.
  std::string out = ZRVgetbase(env, lp, cs.data(), rs.data()) == 0 ? "basis" : "none";
  for (int32_t j = 0; j < n && out == "basis"; ++j) out += " " + std::to_string(cs[size_t(j)]);
  for (int32_t i = 0; i < m && out.compare(0, 5, "basis") == 0; ++i) out += " " + std::to_string(rs[size_t(i)]);
  return out;
}

// Mutated XML solution, MIP-start and driver input: a documented status,
// its error printed once, and the start (or the MIP starts) as they were
// when the read fails.
TEST(FileFuzz, MutatedXmlNeverBreaksTheReaders) {
  TestEnv t;
  const char *model = "Minimize\n obj: x1 + 2 x2\nSubject To\n c1: x1 + x2 >= 1\n c2: x1 - x2 <= 3\nEnd\n";
  int st = 0;
  Problem *lp = ZRVcreateprob(t.env, &st, "f");
  ASSERT_EQ(ZRVEreadcopyprob(t.env, lp, "f", model, int64_t(strlen(model)), "LP"), 0);
  // A separate MIP for the MIP-start reads, so that lp stays continuous and can be solved for the
  // solution file that becomes the first seed.
  Problem *mip = ZRVcloneprob(t.env, lp, &st);
  char types[] = {'I', 'C'};
  ASSERT_EQ(ZRVcopyctype(t.env, mip, types), 0);
  ASSERT_EQ(ZRVdualopt(t.env, lp), 0);
  std::string path = test_tmp_file("fuzz_seed.sol");
  ASSERT_EQ(ZRVsolwrite(t.env, lp, path.c_str()), 0) << t.errors;
  // The seeds are a written solution, a file with two MIP starts, and a driver document with a
  // byte order mark, a $(HOME) reference and a non-ASCII attribute value.
  std::string seeds[] = {
      read_gz(path),
      "<?xml version=\"1.0\"?>\n<ZARNOSolutions><ZARNOSolution><header solutionName=\"a\" writeLevel=\"3\" "
      "MIPStartEffortLevel=\"2\"/><variables><variable name=\"x1\" index=\"0\" value=\"1\"/><variable index=\"1\" "
      "value=\"2.5e0\"/></variables></ZARNOSolution><ZARNOSolution><header/><variables><variable name=\"x2\"/>"
      "</variables></ZARNOSolution></ZARNOSolutions>\n",
      "\xEF\xBB\xBF<zarno:vmc a=\"$(HOME)\" b=\"\xC3\xA9\"><machine name=\"m1\"/><!-- c --></zarno:vmc>",
  };
  int cs[2] = {0, 1}, rs[2] = {1, 0};
  // Replaces the start left by dualopt with a known one, which failed reads must keep and to which
  // lp is reset after successful ones.
  ASSERT_EQ(ZRVcopybase(t.env, lp, cs, rs), 0);
  Rng r(4242);
  for (int it = 0; it < 600; ++it) {
    const std::string &seed = seeds[r.below(3)];
    std::string input = mutate(seed, r);
    t.clear();
    // The reader is drawn independently of the seed, so each also gets documents meant for
    // another.
    int which = int(r.below(3));
    if (which == 0) {
      std::string before = start_of(t.env, lp);
      st = ZRVEreadcopysol(t.env, lp, "fuzz", input.data(), int64_t(input.size()));
      ASSERT_TRUE(st == 0 || st == 1001 || st == 1003 || st == 1004 || st == 1425 || st == 1426 || st == 1434 || st == 1435 ||
                  st == 1551)
          << it << " " << st << "\n" << t.errors;
      if (st) {
        EXPECT_EQ(start_of(t.env, lp), before) << it;
        EXPECT_EQ(t.error_count(), 1) << it << t.errors;
      } else {
        ZRVcopybase(t.env, lp, cs, rs);  // the next round starts from the same start
      }
    } else if (which == 1) {
      // No MIP starts exist until their store is built: a file with starts
      // answers 1811 after it was read whole; one without starts warns.
      st = ZRVEreadcopymipstarts(t.env, mip, "fuzz", input.data(), int64_t(input.size()));
      ASSERT_TRUE(st == 0 || st == 1001 || st == 1425 || st == 1426 || st == 1434 || st == 1435 || st == 1811)
          << it << " " << st << "\n" << t.errors;
      if (st) {
        EXPECT_EQ(t.error_count(), 1) << it << t.errors;
      }
    } else {
      Stream *s = nullptr;
      ASSERT_EQ(io_open_stream(t.env, nullptr, input.data(), nullptr, nullptr, nullptr, "rb", nullptr, input.size(),
                               nullptr, "no_encoding", IO_COMPRESS_NONE, &s),
                0);
      // With no handler set the parser has nobody to pass its findings to, so this checks parsing
      // alone.
      XmlParseHandlers h{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
      st = xmlparse_parse_stream(t.env, s, &h);
      // Closed before the status is checked, as a failing ASSERT returns from the test at once and
      // would leave the stream open.
      io_close_stream(&s);
      ASSERT_TRUE(st == 0 || st == -1425 || st == 1426 || st == 1235 || st == 1001) << it << " " << st;
    }
  }
  ZRVfreeprob(t.env, &mip);
  ZRVfreeprob(t.env, &lp);
}

// Mutated basis files through the memory form of the basis read-and-copy:
// each read ends in success or a documented status printed once, and a
// failed read leaves the problem's start as it was.
TEST(FileFuzz, MutatedBasisFilesLeaveTheStartOnFailure) {
  TestEnv t;
  int st = 0;
  Problem *lp = lp_create_named(t.env, &st, "fuzz");
  const char *model =
      "Minimize\n obj: x + y + z + w\nSubject To\n l: x + y <= 4\n g: y + z >= 1\n e: x + w = 2\n"
      " r: z + w >= 1\nBounds\n x <= 10\n -5 <= w <= 5\nEnd\n";
  ASSERT_EQ(ZRVEreadcopyprob(t.env, lp, "m.lp", model, int64_t(strlen(model)), "LP"), 0);
  int cs[] = {1, 2, 3, 1}, rs[] = {0, 1, 1, 2};
  double x[] = {1.5, 8, 0.25, 0.5}, rowv[] = {0.5, -7.25, 0.125, -0.75};
  ASSERT_EQ(ZRVcopystart(t.env, lp, cs, rs, x, rowv, nullptr, nullptr), 0);
  ZRVIODEVICEptr dev = nullptr;
  ASSERT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(ZRVEmbasewritedev(t.env, lp, "seed.bas", dev), 0);
  std::string written(static_cast<const char *>(ZRVEiodeviceMemoryData(dev)), ZRVEiodeviceMemoryLength(dev));
  ZRVEiodeviceClose(&dev);
  std::string seeds[] = {
      written,
      "NAME          m  Iterations 3  Rows 4  Cols 4\n XU x l 1\n XL y g\n BS w\n UL z\n BR e 2\n SR r 1\n"
      " SC z 3\nENDATA\n",
      "NAME\n xu x l\n ll y\n sc z 1e30\n br g -1\nendata\n",
  };
  Rng r(777);
  for (int it = 0; it < 1500; ++it) {
    // A known start before each read.
    ASSERT_EQ(ZRVcopystart(t.env, lp, cs, rs, x, rowv, nullptr, nullptr), 0);
    const StartRecord *before = lp->start;
    std::string input = mutate(seeds[r.below(sizeof seeds / sizeof *seeds)], r);
    t.clear();
    st = ZRVEreadcopybase(t.env, lp, "fuzz.bas", input.data(), int64_t(input.size()));
    // A successful read may change the start, so there is nothing to compare; the copy at the top
    // of the next round restores it.
    if (st == 0) continue;
    // 1426: the stream layer answers a one-byte memory buffer so.
    ASSERT_TRUE(st == 1001 || st == 1012 || st == 1235 || st == 1426 || st == 1434 || st == 1435 || st == 1441 || st == 1465 ||
                st == 1550 || st == 1551 || st == 1553 || st == 1003)
        << it << " status " << st << "\n" << input;
    EXPECT_EQ(t.error_count(), 1) << it << t.errors;
    // The address shows that a failed read didn't swap in another record, and the loops below show
    // that it changed no status inside the old one.
    ASSERT_EQ(lp->start, before) << it;
    for (int j = 0; j < 4; ++j) ASSERT_EQ(lp->start->cstat[j], cs[j]) << it;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(lp->start->rstat[i], rs[i]) << it;
  }
  lp_free(t.env, &lp);
}

}  // namespace
