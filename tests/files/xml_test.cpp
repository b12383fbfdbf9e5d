// XML solution and MIP-start files: the writer's bytes and levels, files read
// back into a problem's start, the reader's warnings and failures (a failed
// read installs nothing), MIP starts, and the generic XML driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fileio/parsexml.h"
#include "fileio/xmlread.h"
#include "fileio/xmlwrite.h"
#include "mip/data/start_file_ops.h"
#include "model/problem.h"
#include "run_command.h"
#include "runtime/stream.h"
#include "solution/poolops.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// An independent XML parser accepts the files (one run for all of them).
bool minidom_parses(const std::vector<std::string> &paths) {
  std::string cmd = "python3 -c 'import sys, xml.dom.minidom\nfor p in sys.argv[1:]: xml.dom.minidom.parse(p)\n"
                    "print(\"ok\")'";
  for (const std::string &p : paths) cmd += " '" + p + "'";
  return run_command(cmd + " 2>&1") == "ok\n";
}
bool minidom_parses(const std::string &path) { return minidom_parses(std::vector<std::string>{path}); }

// A problem read from LP text (the name names the problem).
struct LpEnv : TestEnv {
  Problem *lp = nullptr;
  explicit LpEnv(const std::string &text, const char *name = "p") {
    int st = 0;
    lp = ZRVcreateprob(env, &st, name);
    st = ZRVEreadcopyprob(env, lp, name, text.data(), int64_t(text.size()), "LP");
    EXPECT_EQ(st, 0) << errors;
  }
  ~LpEnv() { ZRVfreeprob(env, &lp); }
  std::string write(const char *file) {
    std::string path = test_tmp_file(file);
    EXPECT_EQ(ZRVsolwrite(env, lp, path.c_str()), 0) << errors;
    return path;
  }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b; (b = text.find('\n', a)) != std::string::npos; a = b + 1) out.push_back(text.substr(a, b - a));
  if (a < text.size()) out.push_back(text.substr(a));
  return out;
}

// The value of attribute name in the first line holding it ("" when none).
std::string attr_of(const std::string &text, const std::string &name) {
  size_t p = text.find(" " + name + "=\"");
  if (p == std::string::npos) return "";
  p += name.size() + 3;
  return text.substr(p, text.find('"', p) - p);
}

const char *kOneRow = "Minimize\n obj: 2 x1\nSubject To\n c1: x1 >= 1\nEnd\n";

// The file of a problem p with row c1 and column x1 solved by the dual
// simplex: every byte but the quality element's measures, which this test
// checks by name and order.
TEST(XmlWrite, SolvedLpGivesTheDocumentedBytes) {
  LpEnv p(kOneRow);
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0) << p.errors;
  std::string path = p.write("one_row.sol");
  std::vector<std::string> got = lines_of(read_file(path));
  const std::vector<std::string> head = {
      "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
      "<ZARNOSolution version=\"1.2\">",
      " <header",
      "   problemName=\"p\"",
      "   objectiveValue=\"2\"",
      "   solutionTypeValue=\"1\"",
      "   solutionTypeString=\"basic\"",
      "   solutionStatusValue=\"1\"",
      "   solutionStatusString=\"optimal\"",
      "   solutionMethodString=\"dual\"",
      "   primalFeasible=\"1\"",
      "   dualFeasible=\"1\"",
      "   simplexIterations=\"" + std::to_string(ZRVgetitcnt(p.env, p.lp)) + "\"",
      "   writeLevel=\"1\"/>",
      " <quality",
  };
  const std::vector<std::string> tail = {
      " <linearConstraints>",
      "  <constraint name=\"c1\" index=\"0\" status=\"LL\" slack=\"0\" dual=\"2\"/>",
      " </linearConstraints>",
      " <variables>",
      "  <variable name=\"x1\" index=\"0\" status=\"BS\" value=\"1\" reducedCost=\"0\"/>",
      " </variables>",
      "</ZARNOSolution>",
  };
  ASSERT_GT(got.size(), head.size() + tail.size());
  for (size_t k = 0; k < head.size(); ++k) EXPECT_EQ(got[k], head[k]) << "line " << k + 1;
  for (size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(got[got.size() - tail.size() + k], tail[k]);
  // The quality attributes of a simplex solution, in their order; each line
  // holds one attribute after three blanks and the last ends the element.
  const char *order[] = {"epRHS", "epOpt", "maxPrimalInfeas", "maxDualInfeas", "maxPrimalResidual",
                         "maxDualResidual", "maxX", "maxPi", "maxSlack", "maxRedCost", "kappa"};
  size_t next = 0;
  size_t first = head.size(), last = got.size() - tail.size();
  ASSERT_LT(first, last);
  EXPECT_EQ(got[first], "   epRHS=\"9.9999999999999995e-07\"");
  for (size_t k = first; k < last; ++k) {
    const std::string &l = got[k];
    ASSERT_EQ(l.compare(0, 3, "   "), 0) << l;
    std::string name = l.substr(3, l.find('=') - 3);
    while (next < 11 && name != order[next]) ++next;
    EXPECT_LT(next, 11u) << "attribute out of order: " << l;
    EXPECT_EQ(l.substr(l.size() - (k + 1 == last ? 3 : 1)), k + 1 == last ? "\"/>" : "\"") << l;
  }
  EXPECT_TRUE(minidom_parses(path));
}

// Numbers take 17 significant digits, correctly rounded, trailing zeros
// dropped; infinite values are spelled out and the write fails with 1650.
TEST(XmlWrite, NumbersAndNonFiniteValues) {
  const double values[] = {1e-06, 1e-05, 0, 1e16, 123456789012345678.0, 0.001, 12, 1e17, -2.5};
  const char *texts[] = {"9.9999999999999995e-07", "1.0000000000000001e-05", "0", "10000000000000000",
                         "1.2345678901234568e+17", "0.001", "12", "1e+17", "-2.5"};
  std::string lp = "Minimize\n obj: x0\nSubject To\n c1: x0 + x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 >= 0\nBounds\n";
  for (int j = 0; j < 9; ++j) lp += " -inf <= x" + std::to_string(j) + " <= inf\n";
  lp += "End\n";
  LpEnv p(lp);
  std::string path = test_tmp_file("numbers.sol");
  ASSERT_EQ(xmlsol_write_stream(p.env, p.lp, path.c_str(), values), 0) << p.errors;
  std::string text = read_file(path);
  for (int j = 0; j < 9; ++j) {
    std::string want = "index=\"" + std::to_string(j) + "\" value=\"" + texts[j] + "\"/>";
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  EXPECT_TRUE(minidom_parses(path));
  // A vector of an LP writes no solution in its header and no duals.
  EXPECT_EQ(attr_of(text, "solutionTypeString"), "unknown");
  EXPECT_EQ(text.find("objectiveValue"), std::string::npos);
  EXPECT_EQ(text.find("reducedCost"), std::string::npos);

  double bad[9] = {0, HUGE_VAL, -HUGE_VAL, NAN, 0, 0, 0, 0, 0};
  EXPECT_EQ(xmlsol_write_stream(p.env, p.lp, path.c_str(), bad), 1650);
  text = read_file(path);
  EXPECT_NE(text.find("index=\"1\" value=\"Infinity\""), std::string::npos) << text;
  EXPECT_NE(text.find("index=\"2\" value=\"-Infinity\""), std::string::npos);
  EXPECT_NE(text.find("index=\"3\" value=\"NaN\""), std::string::npos);
}

// Names are escaped so that the file stays well-formed whatever they hold:
// markup characters as entities, TAB/LF/CR as references, other control
// bytes and broken UTF-8 as U+FFFD; long names are cut after 255 bytes on a
// character boundary.
TEST(XmlWrite, EscapingKeepsTheFileWellFormed) {
  const std::string a254(254, 'a');
  struct Case {
    std::string name, want;
  } cases[] = {
      {"a<b&\"", "a&lt;b&amp;&quot;"},
      {"it's >", "it&apos;s &gt;"},
      {std::string(300, 'x'), std::string(255, 'x')},
      {a254 + "\"tail", a254 + "&quot;"},
      {a254 + "\xC3\xA9tail", a254 + "\xC3\xA9"},  // the character is kept whole
      {a254 + "\xF0\x9F\x98\x80z", a254 + "\xF0\x9F\x98\x80"},
      {"t\tl\nc\r", "t&#9;l&#10;c&#13;"},
      {"b\x01" "e\x1F", "b\xEF\xBF\xBD" "e\xEF\xBF\xBD"},
      {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"", ""},
  };
  char buf[XMLSOL_ESCAPE_SIZE];
  for (const Case &c : cases) EXPECT_EQ(std::string(xmlsol_escape(c.name.c_str(), buf)), c.want) << c.name;

  // A problem whose names hold such bytes writes a file both parsers read.
  LpEnv p(kOneRow, "a<b&\"\t\x01\xFF");
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0) << p.errors;
  std::string path = p.write("escaped.sol");
  EXPECT_TRUE(minidom_parses(path));
  EXPECT_EQ(ZRVreadcopysol(p.env, p.lp, path.c_str()), 0) << p.errors;
}

// Writing levels on an LP: level 2 writes no constraints and, without column
// types, no variables; level 3 leaves out zero values and zero duals.
TEST(XmlWrite, WritingLevels) {
  LpEnv p("Minimize\n obj: x + y + z\nSubject To\n c1: x + y >= 1\n c2: z - y <= 5\n c3: x - 2 y >= 0\nEnd\n");
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0) << p.errors;
  double x[3], pi[3];
  ASSERT_EQ(ZRVsolution(p.env, p.lp, nullptr, nullptr, x, pi, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_WRITELEVEL, 2), 0);
  std::string text = read_file(p.write("level2.sol"));
  EXPECT_NE(text.find("writeLevel=\"2\""), std::string::npos);
  EXPECT_EQ(text.find("<variables"), std::string::npos);
  EXPECT_EQ(text.find("<linearConstraints"), std::string::npos);

  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_WRITELEVEL, 3), 0);
  text = read_file(p.write("level3.sol"));
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(text.find("index=\"" + std::to_string(j) + "\" status") != std::string::npos &&
                  text.find("<variable name=\"" + std::string(1, "xyz"[j]) + "\"") != std::string::npos,
              std::fabs(x[j]) > 2.220446049250313e-16)
        << j << "\n" << text;
  int written = 0;
  for (size_t q = text.find("<constraint "); q != std::string::npos; q = text.find("<constraint ", q + 1)) ++written;
  int nonzero = 0;
  for (double d : pi) nonzero += std::fabs(d) >= 2.220446049250313e-16;
  EXPECT_EQ(written, nonzero) << text;
  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_WRITELEVEL, 0), 0);
}

// Write, then read into a fresh copy of the model: the copy starts from the
// written solution, so the dual simplex takes no iteration, with L, G, E and
// ranged rows and for a maximization.
TEST(XmlReadCopy, WrittenSolutionRestoresTheStart) {
  const char *models[] = {
      "Minimize\n obj: x + 2 y + 3 z - w\nSubject To\n c1: x + y + z >= 2\n c2: x - y <= 1\n c3: y + z + w = 3\n"
      " c4: x - z + w >= -1\nBounds\n w <= 2\nEnd\n",
      "Maximize\n obj: 3 x + 2 y - z\nSubject To\n c1: x + y + z <= 4\n c2: x - y >= -2\n c3: x + 3 y = 3\n"
      " c4: 2 x - z >= 0\nBounds\n x <= 3\nEnd\n",
  };
  int k = 0;
  // Row c4 becomes ranged: from its right-hand side up by 5.
  auto ranged = [](LpEnv &e) {
    int i = 3;
    char r = 'R';
    double v = 5;
    ASSERT_EQ(ZRVchgsense(e.env, e.lp, 1, &i, &r), 0);
    ASSERT_EQ(ZRVchgrngval(e.env, e.lp, 1, &i, &v), 0);
  };
  for (const char *model : models) {
    LpEnv src(model);
    ranged(src);
    ASSERT_EQ(ZRVsetintparam(src.env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVdualopt(src.env, src.lp), 0) << src.errors;
    ASSERT_EQ(ZRVgetstat(src.env, src.lp), 1);
    std::string path = src.write(k++ ? "restore_max.sol" : "restore_min.sol");
    EXPECT_TRUE(minidom_parses(path));
    double obj = 0;
    ZRVgetobjval(src.env, src.lp, &obj);
    int cs[4], rs[4];
    ASSERT_EQ(ZRVgetbase(src.env, src.lp, cs, rs), 0);

    LpEnv dst(model);
    ranged(dst);
    ASSERT_EQ(ZRVsetintparam(dst.env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVreadcopysol(dst.env, dst.lp, path.c_str()), 0) << dst.errors;
    int cs2[4], rs2[4];
    ASSERT_EQ(ZRVgetbase(dst.env, dst.lp, cs2, rs2), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(cs2[j], cs[j]) << model;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs2[i], rs[i]) << model;
    ASSERT_EQ(ZRVdualopt(dst.env, dst.lp), 0) << dst.errors;
    EXPECT_EQ(ZRVgetitcnt(dst.env, dst.lp), 0) << model;
    double obj2 = 0;
    ZRVgetobjval(dst.env, dst.lp, &obj2);
    EXPECT_NEAR(obj2, obj, 1e-9);
  }
}

// The documented example file installs its values: x1 basic, c1 at its
// bound; the start then needs no iteration.
TEST(XmlReadCopy, ExampleFileInstallsItsStart) {
  const std::string file =
      "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<ZARNOSolution version=\"1.2\">\n <header\n   problemName=\"p\"\n   objectiveValue=\"2\"\n"
      "   solutionTypeValue=\"1\"\n   solutionTypeString=\"basic\"\n   solutionStatusValue=\"1\"\n"
      "   solutionStatusString=\"optimal\"\n   solutionMethodString=\"dual\"\n   primalFeasible=\"1\"\n"
      "   dualFeasible=\"1\"\n   simplexIterations=\"1\"\n   writeLevel=\"1\"/>\n <quality\n"
      "   epRHS=\"9.9999999999999995e-07\"\n   kappa=\"1\"/>\n <linearConstraints>\n"
      "  <constraint name=\"c1\" index=\"0\" status=\"LL\" slack=\"0\" dual=\"2\"/>\n </linearConstraints>\n"
      " <variables>\n  <variable name=\"x1\" index=\"0\" status=\"BS\" value=\"1\" reducedCost=\"0\"/>\n"
      " </variables>\n</ZARNOSolution>\n";
  std::string path = test_tmp_file("example.sol");
  write_text_file(path, file);
  LpEnv p(kOneRow);
  ASSERT_EQ(ZRVreadcopysol(p.env, p.lp, path.c_str()), 0) << p.errors;
  int cs = -1, rs = -1;
  ASSERT_EQ(ZRVgetbase(p.env, p.lp, &cs, &rs), 0);
  EXPECT_EQ(cs, 1);
  EXPECT_EQ(rs, 0);
  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  EXPECT_EQ(ZRVgetitcnt(p.env, p.lp), 0);
  double x = 0;
  ZRVgetx(p.env, p.lp, &x, 0, 0);
  EXPECT_EQ(x, 1);
  // The default suffix: "example" finds example.sol.
  std::string stem = path.substr(0, path.size() - 4);
  EXPECT_EQ(ZRVreadcopysol(p.env, p.lp, stem.c_str()), 0) << p.errors;
}

// The solution reader's cases against a problem with columns x1..x3 and
// rows c1, c2 (with and without names). A failing element fails the whole
// read, even when later elements and blocks succeed, and hands back nothing.
TEST(XmlRead, SolutionReaderCases) {
  char *cn[] = {(char *)"x1", (char *)"x2", (char *)"x3"};
  char *rn[] = {(char *)"c1", (char *)"c2"};
  const std::string pad = "<!-- " + std::string(12000, 'p') + " -->\n";
  auto sol = [](const std::string &body) {
    return "<?xml version=\"1.0\"?>\n<ZARNOSolution><variables>" + body + "</variables></ZARNOSolution>\n";
  };
  struct Case {
    const char *what;
    std::string text;
    bool names;
    int status;
    const char *warning;  // expected in the warnings ("" none)
    double x1;            // x[0] read, NAN when no x is handed back
    bool statuses;
  } cases[] = {
      {"plain values", sol("<variable name=\"x1\" value=\"1.5\"/><variable index=\"2\" value=\"4\"/>"), true, 0, "",
       1.5, false},
      {"three solutions",
       "<ZARNOSolutions><ZARNOSolution><variables><variable name=\"x1\" value=\"2\" status=\"BS\"/></variables>"
       "</ZARNOSolution><ZARNOSolution><variables><variable name=\"x1\" value=\"7\"/></variables></ZARNOSolution>"
       "<ZARNOSolution/></ZARNOSolutions>",
       true, 0, "Warning: more than one solution read, only first one processed.", 2, true},
      {"unknown name", sol("<variable name=\"zz\" value=\"3\"/><variable name=\"x1\" value=\"1\"/>"), true, 0,
       "Warning, line 2: 'zz' is not a variable.", 1, false},
      {"no names: index decides, a name alone is skipped silently",
       sol("<variable name=\"zz\" value=\"3\"/><variable name=\"x3\" index=\"0\" value=\"5\"/>"), false, 0, "", 5,
       false},
      {"repeated entry", sol("<variable name=\"x1\" value=\"1\"/><variable name=\"x1\" value=\"6\"/>"), true, 0,
       "Warning, line 2: repeated entry for 'x1'.", 6, false},
      {"index out of range", sol("<variable index=\"3\" value=\"1\"/><variable index=\"-1\" value=\"1\"/>"), true,
       0, "Warning, line 2: Variable index '3' out of range.", NAN, false},
      {"status XX", sol("<variable name=\"x1\" value=\"1\" status=\"XX\"/>"), true, -1551, "", NAN, false},
      {"status B", sol("<variable name=\"x1\" value=\"1\" status=\"B\"/>"), true, -1551, "", NAN, false},
      {"bad number, later elements and blocks fine",
       sol("<variable name=\"x1\" value=\"1.2.3\"/>" + pad + "<variable name=\"x2\" value=\"1\"/>" + pad +
           "<variable name=\"x3\" value=\"1\"/>"),
       true, -1434, "", NAN, false},
      {"bad status then good elements",
       sol("<variable name=\"x2\" status=\"QQ\"/><variable name=\"x1\" value=\"1\" status=\"BS\"/>"), true,
       -1551, "", NAN, false},
      {"bad index", sol("<variable index=\"1x\" value=\"1\"/>"), false, -1434, "", NAN, false},
      {"not well-formed", sol("<variable name=\"x1\" value=\"1\">"), true, -1425, "", NAN, false},
      {"row statuses only",
       "<ZARNOSolution><linearConstraints><constraint name=\"c2\" status=\"UL\" slack=\"0\" dual=\"1\"/>"
       "</linearConstraints></ZARNOSolution>",
       true, 0, "", NAN, true},
  };
  for (const Case &c : cases) {
    TestEnv t;
    MemStream s(c.text);
    XmlSolution out;
    int st = xmlsol_read_solution(t.env, s, 3, 2, c.names ? cn : nullptr, c.names ? rn : nullptr, &out);
    EXPECT_EQ(st, c.status) << c.what << "\n" << t.errors;
    if (*c.warning) EXPECT_NE(t.warnings.find(c.warning), std::string::npos) << c.what << "\n" << t.warnings;
    else EXPECT_EQ(t.warnings, "") << c.what;
    if (std::isnan(c.x1)) EXPECT_EQ(out.x, nullptr) << c.what;
    else if (out.x) EXPECT_EQ(out.x[0], c.x1) << c.what;
    else ADD_FAILURE() << c.what << ": no values";
    EXPECT_EQ(out.cstat != nullptr, c.statuses) << c.what;
    EXPECT_EQ(out.rstat != nullptr, c.statuses) << c.what;
    if (c.status == 0 && c.statuses && out.rstat) {
      EXPECT_EQ(out.rstat[1], std::isnan(c.x1) ? 2 : 0) << c.what;
    }
    if (c.status != 0) {
      EXPECT_EQ(out.cstat, nullptr);
      EXPECT_EQ(out.dj, nullptr);
      EXPECT_EQ(t.error_count(), 1) << c.what << t.errors;
    }
    xmlsol_solution_free(&out);
  }
}

// Only the first 20 warnings of a read are printed, then their count.
TEST(XmlRead, WarningsBeyondTwentyAreCounted) {
  std::string body;
  for (int k = 0; k < 25; ++k) body += "<variable name=\"u" + std::to_string(k) + "\"/>\n";
  TestEnv t;
  char *cn[] = {(char *)"x1"};
  MemStream s("<ZARNOSolution><variables>\n" + body + "</variables></ZARNOSolution>");
  XmlSolution out;
  EXPECT_EQ(xmlsol_read_solution(t.env, s, 1, 0, cn, nullptr, &out), 0);
  int printed = 0;
  for (size_t q = t.warnings.find("is not a variable"); q != std::string::npos;
       q = t.warnings.find("is not a variable", q + 1))
    ++printed;
  EXPECT_EQ(printed, 20);
  EXPECT_NE(t.warnings.find("5 warnings not printed.\n"), std::string::npos);
  xmlsol_solution_free(&out);
}

// A failed read through the exported entries leaves the start as it was and
// reports its status; bad arguments answer their codes.
TEST(XmlReadCopy, FailuresLeaveTheStartAndAnswerTheirCodes) {
  LpEnv p(kOneRow);
  int cs = 1, rs = 0;
  ASSERT_EQ(ZRVcopybase(p.env, p.lp, &cs, &rs), 0);
  const std::string bad =
      "<ZARNOSolution><linearConstraints><constraint name=\"c1\" status=\"BS\" slack=\"3\"/>"
      "</linearConstraints><variables><variable name=\"x1\" status=\"LL\" value=\"0\"/>"
      "<variable name=\"x1\" value=\"zz\"/></variables></ZARNOSolution>";
  EXPECT_EQ(ZRVEreadcopysol(p.env, p.lp, "mem", bad.data(), int64_t(bad.size())), 1434);
  int c2 = -1, r2 = -1;
  ASSERT_EQ(ZRVgetbase(p.env, p.lp, &c2, &r2), 0);
  EXPECT_EQ(c2, 1);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(p.error_count(), 1) << p.errors;

  p.clear();
  EXPECT_EQ(ZRVreadcopysol(p.env, p.lp, nullptr), 1004);
  EXPECT_EQ(ZRVEreadcopysol(p.env, p.lp, nullptr, bad.data(), 10), 1004);
  EXPECT_EQ(ZRVEreadcopysol(p.env, p.lp, "mem", nullptr, 10), 1003);
  EXPECT_EQ(ZRVreadcopysol(p.env, p.lp, test_tmp_file("no_such_file.sol").c_str()), 1423);
  EXPECT_EQ(ZRVEreadcopymipstarts(p.env, p.lp, "mem", bad.data(), 10), 3003);
  EXPECT_EQ(ZRVEreadcopysol(p.env, nullptr, "mem", bad.data(), 10), 1009);
  const std::string tiny = "<a";
  EXPECT_EQ(ZRVEreadcopysol(p.env, p.lp, "mem", tiny.data(), -5), 1425);  // a negative length reads nothing
  EXPECT_NE(p.errors.find("XML parsing error at line 1"), std::string::npos) << p.errors;
}

TEST(XmlWrite, BadArgumentsAnswerTheirCodes) {
  LpEnv p(kOneRow);
  std::string path = test_tmp_file("nothing.sol");
  EXPECT_EQ(ZRVsolwrite(p.env, p.lp, path.c_str()), 1217);  // not solved
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  EXPECT_EQ(ZRVsolwrite(p.env, p.lp, nullptr), 1421);
  EXPECT_EQ(ZRVsolwrite(p.env, p.lp, ""), 1421);
  EXPECT_EQ(ZRVsolwritesolnpool(p.env, p.lp, 0, path.c_str()), 1200);  // an empty pool
  EXPECT_EQ(ZRVsolwritesolnpool(p.env, p.lp, -7, path.c_str()), 0);     // the problem's own solution
  EXPECT_EQ(ZRVEsolwritedev(p.env, p.lp, "x.sol", nullptr), 1004);
  p.clear();
  std::string nodir = test_tmp_file("no_dir") + "/x/y.sol";
  EXPECT_EQ(ZRVsolwrite(p.env, p.lp, nodir.c_str()), 1422);
  EXPECT_NE(p.errors.find(nodir), std::string::npos);
  EXPECT_EQ(p.error_count(), 1) << p.errors;
  EXPECT_EQ(ZRVwritemipstarts(p.env, p.lp, path.c_str(), 0, 0), 3003);  // an LP has no starts
}

// All pool solutions of a problem with an empty pool: the current solution
// alone, inside the root of several solutions; written to a device too.
TEST(XmlWrite, PoolFileAndDevice) {
  LpEnv p(kOneRow);
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  std::string path = test_tmp_file("pool.sol");
  ASSERT_EQ(ZRVsolwritesolnpoolall(p.env, p.lp, path.c_str()), 0) << p.errors;
  std::string text = read_file(path);
  EXPECT_EQ(text.find("<ZARNOSolutions version=\"1.2\">\n <ZARNOSolution version=\"1.2\">\n  <header\n"),
            text.find('\n') + 1)
      << text;
  EXPECT_NE(text.find(" </ZARNOSolution>\n</ZARNOSolutions>\n"), std::string::npos);
  EXPECT_TRUE(minidom_parses(path));

  ZRVIODEVICEptr dev = nullptr;
  ASSERT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(ZRVEsolwritedev(p.env, p.lp, "dev.sol", dev), 0) << p.errors;
  std::string mem(static_cast<const char *>(ZRVEiodeviceMemoryData(dev)), ZRVEiodeviceMemoryLength(dev));
  ZRVEiodeviceClose(&dev);
  EXPECT_EQ(mem, read_file(p.write("file_form.sol")));

  // Compression follows the suffix, and the reader detects it.
  std::string gz = p.write("compressed.sol.gz");
  EXPECT_EQ(read_gz(gz), mem);
  EXPECT_EQ(ZRVreadcopysol(p.env, p.lp, gz.c_str()), 0) << p.errors;
}

// An incumbent file of a MIP (a given vector): a primal solution of the MIP
// method without duals; level 3 leaves out zero values and the rows, level 2
// keeps the discrete columns and the continuous members of an SOS.
TEST(XmlWrite, MipIncumbentFileAndDiscreteLevels) {
  LpEnv p("Minimize\n obj: x1 + x2 + x3 + x4\nSubject To\n c1: x1 + x2 + x3 + x4 >= 1\nGenerals\n x1\n"
          "SOS\n s1: S1 :: x3:1 x4:2\nEnd\n");
  ASSERT_TRUE(lp_is_mip(p.lp));
  const double x[] = {2, 0.5, 0, 0};
  std::string path = test_tmp_file("incumbent.sol");
  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_WRITELEVEL, 3), 0);
  ASSERT_EQ(xmlsol_write_stream(p.env, p.lp, path.c_str(), x), 0) << p.errors;
  std::string text = read_file(path);
  EXPECT_EQ(attr_of(text, "objectiveValue"), "2.5");
  EXPECT_EQ(attr_of(text, "solutionTypeValue"), "3");
  EXPECT_EQ(attr_of(text, "solutionStatusValue"), "127");
  EXPECT_EQ(attr_of(text, "solutionMethodString"), "mip");
  EXPECT_EQ(attr_of(text, "solutionIndex"), "-1");
  EXPECT_EQ(text.find("MIPNodes"), std::string::npos);
  EXPECT_NE(text.find("<quality\n   epInt=\"1.0000000000000001e-05\"\n   epRHS="), std::string::npos) << text;
  EXPECT_EQ(text.find("<linearConstraints"), std::string::npos);
  EXPECT_NE(text.find("<variable name=\"x1\" index=\"0\" value=\"2\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<variable name=\"x2\" index=\"1\" value=\"0.5\"/>"), std::string::npos);
  EXPECT_EQ(text.find("name=\"x3\""), std::string::npos);

  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_WRITELEVEL, 2), 0);
  ASSERT_EQ(xmlsol_write_stream(p.env, p.lp, path.c_str(), x), 0) << p.errors;
  text = read_file(path);
  EXPECT_NE(text.find("name=\"x1\""), std::string::npos);
  EXPECT_EQ(text.find("name=\"x2\""), std::string::npos);  // continuous
  EXPECT_NE(text.find("name=\"x3\""), std::string::npos);  // continuous, but in an SOS
  EXPECT_NE(text.find("name=\"x4\""), std::string::npos);
  EXPECT_TRUE(minidom_parses(path));
  ASSERT_EQ(ZRVsetintparam(p.env, ZRV_PARAM_WRITELEVEL, 0), 0);

  // A MIP reads a solution file as MIP starts: one without a start warns;
  // one with starts gives the problem that start.
  p.clear();
  const std::string none = "<ZARNOSolutions/>";
  EXPECT_EQ(ZRVEreadcopysol(p.env, p.lp, "mem", none.data(), int64_t(none.size())), 0) << p.errors;
  EXPECT_NE(p.warnings.find("Warning: no MIP start values read, no MIP start loaded."), std::string::npos);
  EXPECT_EQ(ZRVreadcopysol(p.env, p.lp, path.c_str()), 0) << p.errors;
  EXPECT_EQ(ZRVgetnummipstarts(p.env, p.lp), 1);
}

// MIP starts: the reader's cases, and starts written then read back.
TEST(XmlMipStarts, ReaderCases) {
  char *cn[] = {(char *)"x1", (char *)"x2", (char *)"x3"};
  auto header = [](const char *extra) { return std::string("<header ") + extra + "/>"; };
  {
    TestEnv t;
    MemStream s(
        "<ZARNOSolutions><ZARNOSolution>" + header("solutionName=\"first\" MIPStartEffortLevel=\"3\"") +
        "<variables><variable name=\"x2\" value=\"5\"/><variable index=\"0\"/>"
        "<variable name=\"x2\" value=\"6\"/><variable name=\"q\" value=\"1\"/></variables></ZARNOSolution>"
        "<ZARNOSolution>" + header("writeLevel=\"3\"") +
        "<variables><variable index=\"2\" value=\"1\"/></variables></ZARNOSolution></ZARNOSolutions>");
    XmlMipStarts ms;
    ASSERT_EQ(xmlsol_read_mipstarts(t.env, s, 3, cn, &ms), 0) << t.errors;
    ASSERT_EQ(ms.count(), 2);
    EXPECT_STREQ(ms.names.get(0), "first");
    EXPECT_STREQ(ms.names.get(1), "m2");
    EXPECT_EQ(ms.effort[0], 3);
    EXPECT_EQ(ms.effort[1], 0);
    EXPECT_EQ(ms.level[0], 1);
    EXPECT_EQ(ms.level[1], 3);
    ASSERT_EQ(ms.entries(), 3);
    EXPECT_EQ(ms.begins[1], 2);
    EXPECT_EQ(ms.columns[0], 1);
    EXPECT_EQ(ms.values[0], 6);    // the repeated entry replaced the first
    EXPECT_EQ(ms.values[1], 1e20);  // no value
    EXPECT_NE(t.warnings.find("repeated entry for 'x2'"), std::string::npos);
    EXPECT_NE(t.warnings.find("'q' is not a variable"), std::string::npos);

    // Completion of a level-3 start with the columns it does not list; a
    // level-4 start only with the discrete ones.
    FileVec<int32_t> cols;
    FileVec<double> vals;
    char listed[3] = {0, 0, 0};
    ASSERT_EQ(xmlsol_complete_start(&ms, 1, 3, nullptr, listed, &cols, &vals), 0);
    ASSERT_EQ(cols.size, 3);
    EXPECT_EQ(cols[0], 2);
    EXPECT_EQ(cols[1], 0);
    EXPECT_EQ(cols[2], 1);
    EXPECT_EQ(vals[1], 0.0);
    ms.level[1] = 4;
    char types[] = {'I', 'C', 'B'};
    ASSERT_EQ(xmlsol_complete_start(&ms, 1, 3, types, listed, &cols, &vals), 0);
    ASSERT_EQ(cols.size, 2);
    EXPECT_EQ(cols[1], 0);
    ASSERT_EQ(xmlsol_complete_start(&ms, 0, 3, types, listed, &cols, &vals), 0);
    EXPECT_EQ(cols.size, 2);  // level 1: as listed
    EXPECT_EQ(listed[0] + listed[1] + listed[2], 0);
  }
  {
    TestEnv t;  // a start whose first element is not its header
    MemStream s("<ZARNOSolutions><ZARNOSolution><variables><variable index=\"0\" value=\"1\"/>"
                              "</variables></ZARNOSolution></ZARNOSolutions>");
    XmlMipStarts ms;
    EXPECT_EQ(xmlsol_read_mipstarts(t.env, s, 3, cn, &ms), -1425);
    EXPECT_NE(t.errors.find("header section is missing"), std::string::npos) << t.errors;
  }
  {
    TestEnv t;  // a bad effort level fails the read
    MemStream s("<ZARNOSolution>" + header("MIPStartEffortLevel=\"x\"") + "</ZARNOSolution>");
    XmlMipStarts ms;
    EXPECT_EQ(xmlsol_read_mipstarts(t.env, s, 3, cn, &ms), -1434);
  }
  {
    TestEnv t;  // 60 starts
    std::string text = "<ZARNOSolutions>";
    for (int k = 0; k < 60; ++k)
      text += "<ZARNOSolution>" + header("") + "<variables><variable index=\"" + std::to_string(k % 3) +
              "\" value=\"" + std::to_string(k) + "\"/></variables></ZARNOSolution>";
    MemStream s(text + "</ZARNOSolutions>");
    XmlMipStarts ms;
    ASSERT_EQ(xmlsol_read_mipstarts(t.env, s, 3, nullptr, &ms), 0);
    ASSERT_EQ(ms.count(), 60);
    EXPECT_EQ(ms.values[59], 59);
    EXPECT_STREQ(ms.names.get(59), "m60");
  }
}

// What one variable or header attribute text gives: the read's status, the
// entry's column and value, and the message printed.
TEST(XmlMipStarts, NumberTexts) {
  char *cn[] = {(char *)"x1", (char *)"x2", (char *)"x3"};
  struct Case {
    const char *header, *variable;
    int status;
    int32_t column;
    double value;
    const char *message;  // nullptr: nothing printed at all
  };
  const Case cases[] = {
      {"", "name=\"x2\" value=\"2.5\"", 0, 1, 2.5, nullptr},
      {"", "name=\"x2\" value=\"-1e+30\"", 0, 1, -1e30, nullptr},
      {"", "name=\"x2\" value=\"1e+20\"", 0, 1, 1e20, nullptr},
      {"", "name=\"x2\" value=\"\"", 0, 1, 0, "Warning:  Empty numeric fields read as zeros.\n"},
      {"", "index=\"\" value=\"4\"", 0, 0, 4, "Warning:  Empty numeric fields read as zeros.\n"},
      {"MIPStartEffortLevel=\"\"", "name=\"x3\" value=\"1\"", 0, 2, 1,
       "Warning:  Empty numeric fields read as zeros.\n"},
      {"", "name=\"x2\" value=\"abc\"", -1434, -1, 0, "Line 1: Couldn't convert 'abc' to a number"},
      {"", "name=\"x2\" value=\" 1\"", -1434, -1, 0, "Line 1: Couldn't convert ' 1' to a number"},
      {"", "name=\"x2\" value=\"NaN\"", -1434, -1, 0, "Couldn't convert 'NaN' to a number"},
      {"", "name=\"x2\" value=\"-Infinity\"", -1434, -1, 0, "Couldn't convert '-Infinity' to a number"},
      {"", "index=\"1.5\" value=\"1\"", -1434, -1, 0, "Couldn't convert '1.5' to a number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.variable);
    TestEnv t;
    MemStream s(std::string("<ZARNOSolution><header ") + c.header + "/><variables><variable " + c.variable +
                "/></variables></ZARNOSolution>");
    XmlMipStarts ms;
    EXPECT_EQ(xmlsol_read_mipstarts(t.env, s, 3, c.variable[0] == 'i' ? nullptr : cn, &ms), c.status);
    if (c.message) EXPECT_NE((t.errors + t.warnings).find(c.message), std::string::npos) << t.errors << t.warnings;
    else EXPECT_EQ(t.errors + t.warnings, "");
    if (c.status != 0) continue;
    ASSERT_EQ(ms.entries(), 1);
    EXPECT_EQ(ms.columns[0], c.column);
    EXPECT_EQ(ms.values[0], c.value);
  }
}

// Starts written at each level come back with the entries the level keeps.
// The MIP starts of a file over three columns.
void read_starts_file(TestEnv *t, const std::string &path, char *const *colnames, XmlMipStarts *ms) {
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(t->env, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0, nullptr,
                           "no_encoding", IO_COMPRESS_AUTO, &s),
            0);
  EXPECT_EQ(xmlsol_read_mipstarts(t->env, s, 3, colnames, ms), 0) << t->errors;
  io_close_stream(&s);
}

TEST(XmlMipStarts, WrittenStartsReadBack) {
  LpEnv p("Minimize\n obj: x1 + x2 + x3\nSubject To\n c1: x1 + x2 + x3 >= 1\nGenerals\n x1 x3\nEnd\n");
  const int32_t cols[] = {2, 0, 1};
  const double vals[] = {4, 0, 2.5};
  std::vector<std::string> files;
  for (int level = 1; level <= 4; ++level) {
    std::string path = test_tmp_file("starts" + std::to_string(level) + ".mst");
    files.push_back(path);
    int st = 0;
    XmlSolWriter *w = xmlsol_open_writer(p.env, path.c_str(), nullptr, &st);
    ASSERT_NE(w, nullptr);
    io_puts("<ZARNOSolutions version=\"1.2\">\n", w->stream);
    w->depth = 1;
    XmlMipStartView v{0, "s&1", 2, 3, cols, vals};
    ASSERT_EQ(xmlsol_write_one_mipstart(p.env, p.lp, &v, level, w), 0);
    v.index = 1;
    v.name = nullptr;
    v.effort = 0;
    ASSERT_EQ(xmlsol_write_one_mipstart(p.env, p.lp, &v, level, w), 0);
    io_puts("</ZARNOSolutions>\n", w->stream);
    ASSERT_EQ(xmlsol_close_writer(&w), 0);
    std::string text = read_file(path);
    EXPECT_NE(text.find("  <header\n    problemName=\"p\"\n    solutionName=\"s&amp;1\"\n    solutionIndex=\"0\"\n"
                        "    MIPStartEffortLevel=\"2\"\n    writeLevel=\"" + std::to_string(level) + "\"/>\n"),
              std::string::npos)
        << text;

    TestEnv t;
    XmlMipStarts ms;
    read_starts_file(&t, path, p.lp->data->colname, &ms);
    ASSERT_EQ(ms.count(), 2);
    EXPECT_STREQ(ms.names.get(0), "s&1");
    EXPECT_STREQ(ms.names.get(1), "m2");
    EXPECT_EQ(ms.effort[0], 2);
    EXPECT_EQ(ms.level[0], level);
    // Level 2 and 4 keep the integer columns (x1, x3), 3 and 4 the non-zero
    // values.
    std::vector<int32_t> want;
    for (int k = 0; k < 3; ++k) {
      if ((level == 2 || level == 4) && cols[k] == 1) continue;
      if ((level == 3 || level == 4) && vals[k] == 0) continue;
      want.push_back(cols[k]);
    }
    ASSERT_EQ(ms.begins[1], int64_t(want.size())) << level;
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(ms.columns[int64_t(k)], want[k]) << level;
  }
  EXPECT_TRUE(minidom_parses(files));
}

// A MIP-start store and a solution pool kept by the test, installed the way
// their owners install theirs: the files must reach them with the owners'
// argument lists (begins, surplus convention, names apart).
struct TestStarts {
  struct Start {
    std::vector<int32_t> cols;
    std::vector<double> vals;
    int32_t effort;
    std::string name;
  };
  static std::vector<Start> starts;
  static int deletions;
  static int count(Environment *, Problem *, int *status) {
    if (status) *status = 0;
    return int(starts.size());
  }
  static int get(Environment *, Problem *, int64_t *nonzeros, int64_t *begins, int32_t *cols, double *vals,
                 int32_t *effort, int64_t space, int64_t *surplus, int32_t begin, int32_t end) {
    int64_t total = 0;
    for (int32_t k = begin; k <= end; ++k) total += int64_t(starts[k].cols.size());
    *nonzeros = total;
    *surplus = space - total;
    if (total > space) return 1207;
    int64_t at = 0;
    for (int32_t k = begin; k <= end; ++k) {
      begins[k - begin] = at;
      if (effort) effort[k - begin] = starts[k].effort;
      for (size_t e = 0; e < starts[k].cols.size(); ++e, ++at) {
        cols[at] = starts[k].cols[e];
        vals[at] = starts[k].vals[e];
      }
    }
    return 0;
  }
  static int get_name(Environment *, Problem *, char **names, char *store, int64_t size, int64_t *surplus,
                      int32_t begin, int32_t end) {
    EXPECT_EQ(begin, end);
    const std::string &n = starts[begin].name;
    *surplus = size - int64_t(n.size() + 1);
    if (*surplus < 0) return 1207;
    std::memcpy(store, n.c_str(), n.size() + 1);
    names[0] = store;
    return 0;
  }
  static int add(Environment *, Problem *, int32_t k, int64_t nonzeros, const int64_t *begins, const int32_t *cols,
                 const double *vals, const int32_t *effort, const char *const *names) {
    for (int32_t j = 0; j < k; ++j) {
      const int64_t end = j + 1 < k ? begins[j + 1] : nonzeros;
      starts.push_back({std::vector<int32_t>(cols + begins[j], cols + end),
                        std::vector<double>(vals + begins[j], vals + end), effort ? effort[j] : 0,
                        names && names[j] ? names[j] : ""});
    }
    return 0;
  }
  static int delete_range(Environment *, Problem *, int32_t first, int32_t last) {
    starts.erase(starts.begin() + first, starts.begin() + last + 1);
    ++deletions;
    return 0;
  }
};
std::vector<TestStarts::Start> TestStarts::starts;
int TestStarts::deletions = 0;

struct TestPool {
  static int num_solns(Environment *, Problem *, int *status) {
    if (status) *status = 0;
    return 1;
  }
  static int get_objval(Environment *, Problem *, int, double *obj) {
    *obj = 14;
    return 0;
  }
  static int get_x(Environment *, Problem *, int i, double *x, int32_t begin, int32_t end) {
    for (int32_t j = begin; j <= end; ++j) x[j - begin] = 7 + i;
    return 0;
  }
  static const char *soln_name(Environment *, Problem *, int) { return "pooled"; }
};

TEST(XmlMipStarts, FilesReachTheOwnersOperations) {
  LpEnv p("Minimize\n obj: x1 + x2 + x3\nSubject To\n c1: x1 + x2 + x3 >= 1\nGenerals\n x1 x3\nEnd\n");
  std::string out = test_tmp_file("owned.mst");
  // A problem without starts has none to write.
  EXPECT_EQ(xmlsol_write_mipstarts(p.env, p.lp, out.c_str(), 0, 0), 3020);

  const MipStartOps *owner = mipstart_ops;
  const MipStartOps ops = {TestStarts::count, TestStarts::get, TestStarts::get_name, TestStarts::add,
                           TestStarts::delete_range};
  mipstart_ops = &ops;
  TestStarts::starts = {{{0}, {9}, 1, "old"}};
  TestStarts::deletions = 0;
  const std::string text =
      "<ZARNOSolutions><ZARNOSolution><header solutionName=\"first\" MIPStartEffortLevel=\"3\"/><variables>"
      "<variable name=\"x2\" value=\"5\"/><variable name=\"x3\" value=\"1.5\"/></variables></ZARNOSolution>"
      "<ZARNOSolution><header/><variables><variable index=\"0\" value=\"2\"/></variables></ZARNOSolution>"
      "</ZARNOSolutions>";
  EXPECT_EQ(ZRVEreadcopymipstarts(p.env, p.lp, "mem", text.data(), int64_t(text.size())), 0) << p.errors;
  // The old start went once the file was read; the new ones arrived whole.
  EXPECT_EQ(TestStarts::deletions, 1);
  ASSERT_EQ(TestStarts::starts.size(), 2u);
  EXPECT_EQ(TestStarts::starts[0].name, "first");
  EXPECT_EQ(TestStarts::starts[0].effort, 3);
  EXPECT_EQ(TestStarts::starts[0].cols, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(TestStarts::starts[0].vals, (std::vector<double>{5, 1.5}));
  EXPECT_EQ(TestStarts::starts[1].name, "m2");
  EXPECT_EQ(TestStarts::starts[1].cols, (std::vector<int32_t>{0}));

  // Written back and read again: the same starts, at the default level with
  // their discrete columns only (x2 is continuous).
  ASSERT_EQ(xmlsol_write_mipstarts(p.env, p.lp, out.c_str(), 0, 1), 0) << p.errors;
  mipstart_ops = nullptr;
  XmlMipStarts ms;
  read_starts_file(&p, out, p.lp->data->colname, &ms);
  ASSERT_EQ(ms.count(), 2);
  EXPECT_STREQ(ms.names.get(0), "first");
  EXPECT_EQ(ms.effort[0], 3);
  ASSERT_EQ(ms.begins[1], 1);
  ASSERT_EQ(ms.entries(), 2);
  EXPECT_EQ(ms.columns[0], 2);
  EXPECT_EQ(ms.values[0], 1.5);
  EXPECT_EQ(ms.columns[1], 0);
  EXPECT_EQ(ms.values[1], 2);
  // With the owner gone, a file that brings starts is refused, not dropped.
  EXPECT_EQ(ZRVEreadcopymipstarts(p.env, p.lp, "mem", text.data(), int64_t(text.size())), 1811);
  mipstart_ops = owner;

  // A pool member of a solved LP is written from the pool's own values.
  LpEnv q(kOneRow);
  ASSERT_EQ(ZRVdualopt(q.env, q.lp), 0);
  std::string pooled = test_tmp_file("pooled.sol");
  EXPECT_EQ(ZRVsolwritesolnpool(q.env, q.lp, 0, pooled.c_str()), 1200);
  const SolnPoolOps pool = {TestPool::num_solns, TestPool::get_objval, TestPool::get_x, TestPool::soln_name};
  const SolnPoolOps *installed = solnpool_ops;
  solnpool_ops = &pool;
  EXPECT_EQ(ZRVsolwritesolnpool(q.env, q.lp, 0, pooled.c_str()), 0) << q.errors;
  EXPECT_EQ(ZRVsolwritesolnpool(q.env, q.lp, 1, pooled.c_str()), 1200);
  solnpool_ops = installed;
  EXPECT_NE(read_file(pooled).find("<variable name=\"x1\" index=\"0\" value=\"7\"/>"), std::string::npos)
      << read_file(pooled);
}

// A start value the file would hold as NaN or Infinity is refused before
// the file is opened: a good file there stays as it was. Every value the
// writer does write reads back as the same double.
TEST(XmlMipStarts, WrittenValuesReadBackOrNothingIsWritten) {
  LpEnv p("Minimize\n obj: x1 + x2 + x3\nSubject To\n c1: x1 + x2 + x3 >= 1\nGenerals\n x1 x3\nEnd\n");
  const MipStartOps *owner = mipstart_ops;
  const MipStartOps ops = {TestStarts::count, TestStarts::get, TestStarts::get_name, TestStarts::add,
                           TestStarts::delete_range};
  mipstart_ops = &ops;
  // x2 is continuous: the default level leaves it out, whatever it holds.
  const double extremes[] = {1e20, -1e30, 1.7976931348623157e308, 4.9e-324, -0.1};
  TestStarts::starts.clear();
  for (double v : extremes) TestStarts::starts.push_back({{0, 1, 2}, {v, NAN, -v}, 0, ""});
  const std::string out = test_tmp_file("extremes.mst");
  ASSERT_EQ(ZRVwritemipstarts(p.env, p.lp, out.c_str(), 0, 4), 0) << p.errors;
  const std::string good = read_file(out);
  XmlMipStarts ms;
  read_starts_file(&p, out, p.lp->data->colname, &ms);
  ASSERT_EQ(ms.entries(), 10);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(ms.values[2 * k], extremes[k]);
    EXPECT_EQ(ms.values[2 * k + 1], -extremes[k]);
  }
  EXPECT_EQ(p.warnings, "");

  const struct {
    double value;
    const char *message;
  } bad[] = {{NAN, "(value of column 'x3' in MIP start 'second' is NaN).\n"},
             {INFINITY, "(value of column 'x3' in MIP start 'second' is Infinity).\n"},
             {-INFINITY, "(value of column 'x3' in MIP start 'second' is -Infinity).\n"}};
  for (const auto &b : bad) {
    SCOPED_TRACE(b.message);
    p.clear();
    TestStarts::starts = {{{0}, {1}, 0, "first"}, {{0, 2}, {1, b.value}, 0, "second"}};
    EXPECT_EQ(ZRVwritemipstarts(p.env, p.lp, out.c_str(), 0, 1), 1650);
    EXPECT_NE(p.errors.find("ZARNO Error  1650: Number not representable in exponential notation " +
                            std::string(b.message)),
              std::string::npos)
        << p.errors;
    EXPECT_EQ(read_file(out), good);
    // A start outside the range written is not looked at.
    EXPECT_EQ(ZRVwritemipstarts(p.env, p.lp, out.c_str(), 0, 0), 0) << p.errors;
    write_text_file(out, good);
  }
  mipstart_ops = owner;
}

// ---------------------------------------------------------------------------
// The generic XML driver.

// Records what the callbacks saw: "<name a=v ...>" for starts, "</name>" for
// ends, and the line of every start.
struct Seen {
  std::string log;
  int stop_at = -1;  // start number whose callback fails with 77
  int starts = 0;
  static int start(XmlParseContext *ctx, void *u, const char *name, const char **attrs) {
    Seen *s = static_cast<Seen *>(u);
    s->log += "<" + std::string(name);
    for (const char **a = attrs; a[0]; a += 2) s->log += " " + std::string(a[0]) + "=" + a[1];
    s->log += "@" + std::to_string(xmlparse_line_number(ctx)) + ">";
    return s->starts++ == s->stop_at ? 77 : 0;
  }
  static int end(XmlParseContext *, void *u, const char *name) {
    static_cast<Seen *>(u)->log += "</" + std::string(name) + ">";
    return 0;
  }
};

std::string utf16le(const std::string &ascii_or_utf8, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (size_t i = 0; i < ascii_or_utf8.size(); ++i) {
    unsigned c = (unsigned char)ascii_or_utf8[i];
    if (c >= 0xC0) {  // two-byte UTF-8 characters are all this test uses
      c = ((c & 0x1F) << 6) | ((unsigned char)ascii_or_utf8[++i] & 0x3F);
    }
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

TEST(XmlDriver, EncodingsPrefixesAndFailures) {
  const char *ebcdic_declared =
      "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x40\x85\x95\x83\x96\x84\x89\x95"
      "\x87\x7E\x7F\xC9\xC2\xD4\xF0\xF3\xF7\x7F\x6F\x6E\x25\x4C\x99\x96\x96\xA3\x40\x81\x7E\x7F\xA7\x51\x7F\x6E\x4C"
      "\xA9\x81\x99\x95\x96\x7A\x94\x61\x6E\x4C\x61\x99\x96\x96\xA3\x6E";
  const char *ebcdic_plain =
      "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x6F\x6E\x4C\x99\x96\x96\xA3"
      "\x61\x6E";
  struct Case {
    const char *what;
    std::string bytes;
    int status;
    const char *log;  // what the callbacks saw ("" for a failed run)
  } cases[] = {
      {"UTF-8 with a byte-order mark, no declaration", "\xEF\xBB\xBF<root a=\"1\">\n<child/></root>", 0,
       "<root a=1@1><child@2></child></root>"},
      {"UTF-16LE with a byte-order mark, declaration without encoding",
       utf16le("<?xml version=\"1.0\"?>\n<root a=\"\xC3\xA9t\xC3\xA9\"><zarno:m/></root>", true), 0,
       "<root a=\xC3\xA9t\xC3\xA9@2><m@2></zarno:m></root>"},
      {"UTF-16LE without a byte-order mark", utf16le("<?xml version=\"1.0\"?><r/>", false), 0, "<r@1></r>"},
      {"EBCDIC naming its encoding", ebcdic_declared, 0, "<root a=x\xC3\xA9@2><m@2></zarno:m></root>"},
      {"EBCDIC without an encoding name", ebcdic_plain, 1235, ""},
      {"non-ASCII attribute, no declaration", "<root a=\"\xC3\xA9\xE2\x82\xAC\">\xC3\xA9</root>", 0,
       "<root a=\xC3\xA9\xE2\x82\xAC@1></root>"},
      {"non-ASCII in a comment before the root", "<!-- \xC3\xA9 --><r/>", 0, "<r@1></r>"},
      {"broken UTF-8 in the prolog", "<root a=\"\xC3(\"/>", -1425, ""},
      {"not well-formed", "<?xml version=\"1.0\"?>\n<a><b></a>", -1425, ""},
      {"fewer than four bytes", "<a>", 1426, ""},
      {"a callback stops the run", "<a><b/><c/></a>", 77, ""},
  };
  for (const Case &c : cases) {
    TestEnv t;
    Seen seen;
    if (c.status == 77) seen.stop_at = 1;
    XmlParseHandlers h{&seen, Seen::start, Seen::end, nullptr, nullptr, nullptr};
    Stream *s = nullptr;
    ASSERT_EQ(io_open_stream(t.env, nullptr, c.bytes.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                             c.bytes.size(), nullptr, "no_encoding", IO_COMPRESS_NONE, &s),
              0);
    int st = xmlparse_parse_stream(t.env, s, &h);
    io_close_stream(&s);
    EXPECT_EQ(st, c.status) << c.what << "\n" << t.errors;
    if (c.status == 0) {
      EXPECT_EQ(seen.log, c.log) << c.what;
    }
    if (c.status == -1425 || c.status == 77) {
      EXPECT_NE(t.errors.find("XML parsing error at line"), std::string::npos) << c.what << t.errors;
    }
    EXPECT_EQ(h.error, nullptr);  // the caller's callback is put back
  }
  // Without an environment a parse error is 1425, printed nowhere.
  Seen seen;
  XmlParseHandlers h{&seen, nullptr, nullptr, nullptr, nullptr, nullptr};
  const std::string bad = "<a></b>";
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, bad.data(), nullptr, nullptr, nullptr, "rb", nullptr, bad.size(),
                           nullptr, "no_encoding", IO_COMPRESS_NONE, &s),
            0);
  EXPECT_EQ(xmlparse_parse_stream(nullptr, s, &h), 1425);
  io_close_stream(&s);
}

TEST(XmlDriver, KeywordsAttributesAndReferences) {
  const XmlKeyword table[] = {{"machine", 1}, {"vmc", 2}, {nullptr, -9}};
  EXPECT_EQ(xmlparse_lookup_keyword("machine", table), 1);
  EXPECT_EQ(xmlparse_lookup_keyword("zarno:machine", table), 1);
  EXPECT_EQ(xmlparse_lookup_keyword("zarno:vmc", table), 2);
  EXPECT_EQ(xmlparse_lookup_keyword("Machine", table), -9);
  EXPECT_EQ(xmlparse_lookup_keyword("other:vmc", table), -9);

  const char *attrs[] = {"a", "1", "b", "2", "a", "3", nullptr};
  EXPECT_STREQ(xmlparse_get_attribute("a", "d", attrs), "1");
  EXPECT_STREQ(xmlparse_get_attribute("c", "d", attrs), "d");

  setenv("ZRV_XML_TEST_VAR", "val", 1);
  setenv("ZRV_XML_TEST_EMPTY", "", 1);
  unsetenv("ZRV_XML_TEST_UNSET");
  struct Ref {
    const char *in, *out;
  } refs[] = {
      {"$(ZRV_XML_TEST_VAR)/x", "val/x"}, {"$$5", "$5"},        {"$(ZRV_XML_TEST_UNSET)", ""},
      {"$(ZRV_XML_TEST_EMPTY)", ""},      {"a$(b", "a$(b"},     {"a$", "a$"},
      {"$x$", "$x$"},                     {"p$$(q)", "p$(q)"},  {"", ""},
  };
  for (const Ref &r : refs) {
    char *got = xmlparse_attr_string(r.in, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, r.out) << r.in;
    mem_free(&got);
  }
  struct Num {
    const char *in;
    int base, expand, valid;
    long value;
  } nums[] = {
      {"", 10, 0, 1, 0}, {"12abc", 10, 0, 0, 12}, {"0x1F", 0, 0, 1, 31}, {"017", 0, 0, 1, 15},
      {"-42", 10, 0, 1, -42}, {"$(ZRV_XML_TEST_NUM)", 10, 1, 1, 640}, {"$(ZRV_XML_TEST_NUM)", 10, 0, 0, 0},
  };
  setenv("ZRV_XML_TEST_NUM", "640", 1);
  for (const Num &n : nums) {
    int valid = -1;
    long v = -1;
    EXPECT_EQ(xmlparse_attr_int(n.in, n.base, n.expand, &valid, &v), 0);
    EXPECT_EQ(valid, n.valid) << n.in;
    EXPECT_EQ(v, n.value) << n.in;
  }
  int valid = 0;
  double d = 0;
  EXPECT_EQ(xmlparse_attr_double("2.5e1", 0, &valid, &d), 0);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(d, 25);
  EXPECT_EQ(xmlparse_attr_double("1.5x", 0, &valid, &d), 0);
  EXPECT_EQ(valid, 0);
}

}  // namespace
