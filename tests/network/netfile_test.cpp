// NET, DIMACS and network basis files: exact sample files, round trips,
// format recognition, writer types, bad files with their line numbers,
// damaged input that must never crash, and glpsol as the oracle for the
// optimum of files we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/netfile.h"
#include "net_fixture.h"
#include "netfile_util.h"
#include "test_tmp.h"

namespace {

class NetFile : public NetTest {
 protected:
  int read_text(NetworkProblem *net, const std::string &text, const char *name = "net.txt") {
    return ZRVENETreadcopyprob(env, net, name, text.data(), ZRVINT64(text.size()));
  }
  std::vector<double> supplies(NetworkProblem *net) {
    std::vector<double> s(ZRVNETgetnumnodes(env, net));
    if (!s.empty()) EXPECT_EQ(ZRVNETgetsupply(env, net, s.data(), 0, int(s.size()) - 1), 0);
    return s;
  }
  // Arc k as "tail>head lower upper cost" with costs as the caller sees them.
  std::vector<std::string> arcs(NetworkProblem *net) {
    const int m = ZRVNETgetnumarcs(env, net);
    std::vector<int> f(m), t(m);
    std::vector<double> l(m), u(m), c(m);
    std::vector<std::string> out;
    if (!m) return out;
    EXPECT_EQ(ZRVNETgetarcnodes(env, net, f.data(), t.data(), 0, m - 1), 0);
    EXPECT_EQ(ZRVNETgetlb(env, net, l.data(), 0, m - 1), 0);
    EXPECT_EQ(ZRVNETgetub(env, net, u.data(), 0, m - 1), 0);
    EXPECT_EQ(ZRVNETgetobj(env, net, c.data(), 0, m - 1), 0);
    for (int k = 0; k < m; k++) {
      char buf[200];
      snprintf(buf, sizeof buf, "%d>%d %.17g %.17g %.17g", f[k], t[k], l[k], u[k], c[k]);
      out.push_back(buf);
    }
    return out;
  }
  std::string node_name(NetworkProblem *net, int i) { return nameset_get(net->node_names, i) ?: "<none>"; }
  // The network keyed by names: "node supply" for every node with a supply,
  // "arc: tail -> head lower upper cost" for every arc. A network without
  // names is read with its default names.
  std::vector<std::string> by_name(NetworkProblem *net) {
    const bool named = net_has_names(net);
    if (!named) net_ensure_names(env, net);
    std::vector<std::string> out;
    const std::vector<double> s = supplies(net);
    for (size_t i = 0; i < s.size(); i++)
      if (s[i] != 0) out.push_back(node_name(net, int(i)) + " " + std::to_string(s[i]));
    const std::vector<std::string> a = arcs(net);
    for (size_t k = 0; k < a.size(); k++) {
      const NetArc &r = net->arcs[k];
      out.push_back(arc_name(net, int(k)) + ": " + node_name(net, r.tail) + " -> " + node_name(net, r.head) +
                    a[k].substr(a[k].find(' ')));
    }
    if (!named) net_clear_names(net);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string arc_name(NetworkProblem *net, int k) { return nameset_get(net->arc_names, k) ?: "<none>"; }
};

// Every section, the short and lower-case keywords, the placeholder node of a
// section that starts without nodes, comments anywhere, entries without
// blanks and the override warnings.
TEST_F(NetFile, NetSampleReadsAsWritten) {
  const std::string text =
      "\\ a comment line\n"
      "max network sample\n"
      "arcs\n"
      " a1 : s -> t \\ trailing comment\n"
      " a2:t->u\n"
      " a3 : u -> u\n"
      "SUPPLY s : 5 s : 7\n"
      "DEMAND u : 4 t : 0\n"
      "OBJECTIVE a1 : 3 a2 : -2.5e1 ghost : 1 a3 : 1D1\n"
      "BOUNDS\n"
      " 1 <= a1 <= 10\n"
      " a2 free\n"
      " a3 = 2\n"
      " a1 <= 4\n"
      " -inf <= a2\n"
      "ENDNETWORK\n"
      "anything after the end is not read ***\n";
  NetworkProblem *net = create();
  ASSERT_EQ(read_text(net, text), 0) << errors;
  EXPECT_EQ(ZRVNETgetobjsen(env, net), -1);
  char name[64];
  int surplus = 0;
  ASSERT_EQ(ZRVNETgetprobname(env, net, name, sizeof name, &surplus), 0);
  EXPECT_STREQ(name, "sample");
  ASSERT_EQ(ZRVNETgetnumnodes(env, net), 3);
  EXPECT_EQ(node_name(net, 0), "s");  // the placeholder took the first tail's name
  EXPECT_EQ(node_name(net, 1), "t");
  EXPECT_EQ(node_name(net, 2), "u");
  EXPECT_EQ(supplies(net), (std::vector<double>{7, 0, -4}));
  // Costs as given (stored negated for the maximization); a1 <= 4 sets the
  // lower bound back to 0; -inf <= a2 leaves the upper bound infinite.
  EXPECT_EQ(arcs(net), (std::vector<std::string>{"0>1 0 4 3", "1>2 -1e+20 1e+20 -25", "2>2 2 2 10"}));
  EXPECT_EQ(net->arcs[0].cost, -3.0);
  EXPECT_NE(warnings.find("Supply value for node s overridden near line 7."), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("Ignoring objective for unknown arc ghost near line 9."), std::string::npos);
  EXPECT_NE(warnings.find("Bounds for arc a1 overridden near line 14."), std::string::npos);
  EXPECT_EQ(warnings.find("Supply value for node t"), std::string::npos);
}

TEST_F(NetFile, NetBoundsEntriesSetBothBounds) {
  struct Case {
    const char *bounds;
    const char *arc;
  } cases[] = {
      {"5 <= a ENDNETWORK", "0>1 5 1e+20 0"},
      {"a >= 3", "0>1 3 1e+20 0"},
      {"a = -1", "0>1 -1 -1 0"},
      {"2 < a < 9", "0>1 2 9 0"},
      {"a FREE", "0>1 -1e+20 1e+20 0"},
      {"-inf <= a <= 1e30", "0>1 -1e+20 1e+20 0"},
      {"a <= 1e-38", "0>1 0 0 0"},
  };
  for (const Case &c : cases) {
    NetworkProblem *net = create();
    std::string text = std::string("MINIMIZE NETWORK ARCS a : x -> y BOUNDS ") + c.bounds;
    if (text.find("ENDNETWORK") == std::string::npos) text += " ENDNETWORK";
    ASSERT_EQ(read_text(net, text), 0) << c.bounds << errors;
    EXPECT_EQ(arcs(net), std::vector<std::string>{c.arc}) << c.bounds;
    ZRVNETfreeprob(env, &net);
  }
}

// Each bad file: its status and the line its message names.
TEST_F(NetFile, BadFilesGiveTheirStatusAndLine) {
  struct Case {
    const char *text;
    int status;
    const char *message;
  } cases[] = {
      {"MAXIMUM NETWORK\nENDNETWORK\n", 1537, "near line 1 "},
      {"MIN NETWORK\n", 1537, "near line 2 "},
      {"MIN NETWORK\n\nARCS a : x -> y\nBOUNDS a = b\nENDNETWORK\n", 1537, "near line 4 "},
      {"MIN NETWORK\nSUPPLY x : 1e38\nENDNETWORK\n", 1435, "Line 2: Exponent '1e38' out of range"},
      {"MIN NETWORK\nSUPPLY x : - y\nENDNETWORK\n", 1537, "near line 2 "},
      {"MIN NETWORK ARCS a : [x] -> y ENDNETWORK\n", 1537, "near line 1 "},
      {"NETWORK MIN\n", 1563, "File 'bad.net' has an incompatible format"},
      {"\n \t\r\n", 1538, nullptr},
      {"\xe9t\xe9", 1537, nullptr},
      {"p min 2 1\na 1 3 0 1 1\n", 1530, nullptr},
      {"p min 2\n", 1530, nullptr},
      {"p max 2 -1\n", 1530, nullptr},
      {"p flow 2 1\n", 1531, nullptr},
      {"p min 2 3000000000\n", 1810, nullptr},
      {"p min 2 2\nn 1 1\nn 2 -1\na 1 2 0 1 1\n", 1538, nullptr},
      {"p min 2 1\n\na 1 2 0 1 1\n", 1537, "near line 2 "},
      {"c ok\n p min 2 1\n", 1537, "near line 2 "},
      {"p min 2 2\na 1 2 0 1 1\nn 1 1\n", 1537, "near line 3 "},
      {"p min 2 1\ns flow\na 1 2 0 1 1\n", 1531, nullptr},
      {"p min 2 1\nn 3 1\na 1 2 0 1 1\n", 1530, nullptr},
      {"p min 2 1\na 1 2 0 1 nan\n", 1530, nullptr},
  };
  for (const Case &c : cases) {
    NetworkProblem *net = create("keep");
    ASSERT_EQ(ZRVNETaddnodes(env, net, 2, nullptr, nullptr), 0);
    errors.clear();
    EXPECT_EQ(read_text(net, c.text, "bad.net"), c.status) << c.text;
    if (c.message) {
      EXPECT_NE(errors.find(c.message), std::string::npos) << c.text << "\n" << errors;
    }
    // A failed read leaves an empty minimization network, which can be
    // written again.
    EXPECT_EQ(ZRVNETgetnumnodes(env, net), 0) << c.text;
    EXPECT_EQ(ZRVNETgetobjsen(env, net), 1) << c.text;
    EXPECT_EQ(ZRVNETwriteprob(env, net, test_tmp_path("empty.net").c_str(), nullptr), 0);
    ZRVNETfreeprob(env, &net);
  }
}

// A problem line announces counts that a short file cannot hold: the read
// fails at the end of the file without taking room for the announced
// network, and a later node line for a node replaces the earlier one.
TEST_F(NetFile, DimacsCountsAreNotTrusted) {
  const char *hostile[] = {"p min 2 66666666\n", "p min 2147483647 2147483647\n",
                           "p min 2147483647 3\na 1 2 0 1 1\n", "p min 66666666 2\nn 66666666 1\na 1 2 0 1 1\n"};
  for (const char *text : hostile) {
    NetworkProblem *net = create();
    EXPECT_EQ(read_text(net, text), 1538) << text;
    EXPECT_LT(net->arc_capacity, 100000) << text;
    EXPECT_LT(net->node_capacity, 100000) << text;
    ZRVNETfreeprob(env, &net);
  }
  NetworkProblem *net = create();
  ASSERT_EQ(read_text(net, "p min 3 2\nn 3 -4\nn 1 4\nn 3 -5\nn 1 5\na 1 2 0 9 1\na 2 3 0 9 1\n"), 0) << errors;
  EXPECT_EQ(supplies(net), (std::vector<double>{5, 0, -5}));
  EXPECT_EQ(arcs(net), (std::vector<std::string>{"0>1 0 9 1", "1>2 0 9 1"}));
  ZRVNETfreeprob(env, &net);
}

TEST_F(NetFile, DimacsSampleAndItsRules) {
  const std::string text =
      "c a comment\n"
      "\n"
      "p max 3 3 trailing\n"
      "n 1 10\n"
      "s min\n"
      "s max\n"
      "n 3 -10\n"
      "a 1 2 0 -1 4\n"
      "c between arcs\n"
      "a 2 3 -1e30 7 -2\n"
      "a 1 3 1 5 3\n"
      "this line is after the last arc and is not read\n";
  NetworkProblem *net = create();
  ASSERT_EQ(read_text(net, text, "dir/sub/sample.min"), 0) << errors;
  EXPECT_NE(warnings.find("Multiple definitions of objective sense"), std::string::npos);
  EXPECT_NE(results.find("Nodes 3  Arcs 3\n"), std::string::npos) << results;
  EXPECT_EQ(ZRVNETgetobjsen(env, net), -1);
  EXPECT_EQ(supplies(net), (std::vector<double>{10, 0, -10}));
  EXPECT_EQ(arcs(net), (std::vector<std::string>{"0>1 0 1e+20 4", "1>2 -1e+20 7 -2", "0>2 1 5 3"}));
  char name[64];
  int surplus = 0;
  ASSERT_EQ(ZRVNETgetprobname(env, net, name, sizeof name, &surplus), 0);
  EXPECT_STREQ(name, "sample.min");  // the file name after the last '/'
  EXPECT_FALSE(net_has_names(net));
}

// Full precision both ways: a DIMACS round trip gives the same network bit
// for bit, also for a maximization, 1234567, 0.1, and a network without arcs
// or without nodes; a NET round trip keeps names, sense and values (its
// nodes come in the order the file names them, and a node without supply
// and arcs has nothing to be written in).
TEST_F(NetFile, RoundTripsAreExact) {
  NetData d = random_network(40, 120, 7);
  d.supply[0] += 1234567;
  d.supply[1] -= 1234567;
  d.cost[0] = 0.1;
  d.low[5] = -1e20;
  d.up[5] = 1e20;
  d.objsen = -1;
  NetData no_arcs;
  no_arcs.supply = {0, 2.5, -2.5};
  NetData empty;
  for (const NetData *src : {&d, &no_arcs, &empty}) {
    for (const char *type : {"min", "net"}) {
      NetworkProblem *a = build(*src);
      const std::string path = test_tmp_path(std::string("rt.") + type);
      ASSERT_EQ(ZRVNETwriteprob(env, a, path.c_str(), nullptr), 0) << errors;
      NetworkProblem *b = create();
      ASSERT_EQ(ZRVNETreadcopyprob(env, b, path.c_str()), 0) << type << errors << slurp(path);
      EXPECT_EQ(ZRVNETgetobjsen(env, b), src->objsen);
      if (std::string(type) == "min") {
        EXPECT_EQ(supplies(b), supplies(a));
        EXPECT_EQ(arcs(b), arcs(a));
      } else {
        EXPECT_EQ(by_name(b), by_name(a));
        EXPECT_TRUE(src->nodes() == 0 || net_has_names(b));  // the default names became the file's names
        EXPECT_FALSE(net_has_names(a));                       // and were not left behind in the source
      }
      ZRVNETfreeprob(env, &a);
      ZRVNETfreeprob(env, &b);
    }
  }
  // The NET text of a small network, line by line.
  NetData s;
  s.supply = {3, -3};
  s.arc(0, 1, 0, 1e20, 2);
  NetworkProblem *one = build(s);
  ZRVNETchgname(env, one, 'n', 0, "src");
  const std::string path = test_tmp_path("one.net");
  ASSERT_EQ(ZRVNETwriteprob(env, one, path.c_str(), "NET"), 0);
  EXPECT_EQ(slurp(path),
            "\\ENCODING=ISO-8859-1\nMINIMIZE NETWORK\nSUPPLY\nsrc : 3\nn2 : -3\nARCS\na1 : src -> n2\n"
            "OBJECTIVE\na1 : 2\nBOUNDS\n 0 <= a1\nENDNETWORK\n");
}

TEST_F(NetFile, WriterTypes) {
  NetData d;
  d.supply = {1, -1};
  d.arc(0, 1, 0, 5, 1);
  NetworkProblem *net = build(d);
  const std::string dir = test_tmp_dir();
  EXPECT_EQ(ZRVNETwriteprob(env, net, (dir + "a.net.gz").c_str(), nullptr), 0);
  EXPECT_EQ(ZRVNETreadcopyprob(env, net, (dir + "a.net.gz").c_str()), 0);  // gzip detected on reading
  EXPECT_EQ(ZRVNETwriteprob(env, net, (dir + "a.gz").c_str(), nullptr), 1424);
  EXPECT_EQ(ZRVNETwriteprob(env, net, (dir + "a.x").c_str(), "NETX"), 1424);
  EXPECT_EQ(ZRVNETwriteprob(env, net, nullptr, nullptr), 1421);
  ASSERT_EQ(ZRVNETwriteprob(env, net, (dir + "b.txt").c_str(), "min"), 0);
  EXPECT_EQ(slurp(dir + "b.txt").substr(0, 2), "c ");
  ASSERT_EQ(ZRVNETwriteprob(env, net, (dir + "c.lp").c_str(), nullptr), 0);
  EXPECT_NE(slurp(dir + "c.lp").find("Subject To"), std::string::npos) << slurp(dir + "c.lp");
  errors.clear();
  EXPECT_EQ(ZRVNETwriteprob(env, net, "/nonexistent-dir/x.net", nullptr), 1422);
  EXPECT_NE(errors.find("Could not open file '/nonexistent-dir/x.net' for writing"), std::string::npos);
  // Device form: a device is required.
  EXPECT_EQ(ZRVENETwriteprobdev(env, net, "x.net", nullptr, nullptr), 1004);
}

// Damaged input never crashes the readers: every prefix of a good NET,
// DIMACS and basis file, and every single-byte change of them.
TEST_F(NetFile, DamagedFilesNeverCrash) {
  NetData d = random_network(6, 12, 3);
  NetworkProblem *net = build(d);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  const std::string dir = test_tmp_dir();
  ZRVNETwriteprob(env, net, (dir + "f.net").c_str(), nullptr);
  ZRVNETwriteprob(env, net, (dir + "f.min").c_str(), nullptr);
  ZRVNETbasewrite(env, net, (dir + "f.bas").c_str());
  const char bytes[] = {'\0', '-', ':', '\n', ' ', 'x', '9', '\\', '\xff', 'e'};
  for (const char *file : {"f.net", "f.min", "f.bas"}) {
    const std::string good = slurp(dir + file);
    ASSERT_FALSE(good.empty()) << file;
    const bool basis = std::string(file) == "f.bas";
    auto read = [&](const std::string &text) {
      NetworkProblem *t = build(d);
      if (basis) ZRVENETreadcopybase(env, t, "f", text.data(), ZRVINT64(text.size()));
      else read_text(t, text);
      ZRVNETfreeprob(env, &t);
    };
    for (size_t n = 0; n < good.size(); n += 3) read(good.substr(0, n));
    for (size_t p = 0; p < good.size(); p += 2) {
      std::string bad = good;
      bad[p] = bytes[p % sizeof bytes];
      read(bad);
    }
  }
}

// A solved network writes its basis (tree arcs paired with non-basic nodes,
// arcs at their upper bound), and a copy that reads it needs no iteration.
TEST_F(NetFile, BasisFileRestartsWithoutIterations) {
  NetData d = random_network(30, 90, 11);
  for (int k = 0; k < d.arcs(); k += 7) d.cost[k] = -5;  // some arcs end at their upper bound
  NetworkProblem *net = build(d);
  ZRVNETchgname(env, net, 'a', 0, "a_name_longer_than_eight_characters");
  solve_checked(net, d);
  const std::string path = test_tmp_path("net.bas");
  ASSERT_EQ(ZRVNETbasewrite(env, net, path.c_str()), 0) << errors;
  const std::string text = slurp(path);
  std::istringstream lines(text);
  std::string line;
  int xl = 0, ul = 0;
  std::getline(lines, line);
  EXPECT_EQ(line, "* ENCODING=ISO-8859-1");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("NAME          netbasis  Iterations ", 0), 0u) << line;
  while (std::getline(lines, line)) {
    xl += line.rfind(" XL ", 0) == 0;
    ul += line.rfind(" UL ", 0) == 0;
  }
  int upper = 0, basic = 0;
  std::vector<int> astat(d.arcs()), nstat(d.nodes());
  ASSERT_EQ(ZRVNETgetbase(env, net, astat.data(), nstat.data()), 0);
  for (int s : astat) upper += s == 2, basic += s == 1;
  EXPECT_EQ(xl, basic);  // one per tree arc
  EXPECT_GT(xl, 0);
  EXPECT_EQ(ul, upper);
  EXPECT_GT(ul, 0);

  NetworkProblem *copy = build(d);
  ZRVNETchgname(env, copy, 'a', 0, "a_name_longer_than_eight_characters");
  ASSERT_EQ(ZRVNETreadcopybase(env, copy, path.c_str()), 0) << errors;
  std::vector<int> cstat(d.arcs());
  ASSERT_EQ(ZRVNETprimopt(env, copy), 0);
  EXPECT_EQ(ZRVNETgetitcnt(env, copy), 0);
  EXPECT_EQ(ZRVNETgetstat(env, copy), 1);
  // The same from memory, on a network without names.
  NetworkProblem *plain = build(d);
  const std::string plain_path = test_tmp_path("plain.bas");
  ASSERT_EQ(ZRVNETprimopt(env, plain), 0);
  ASSERT_EQ(ZRVNETbasewrite(env, plain, plain_path.c_str()), 0);
  EXPECT_NE(warnings.find("Default arc  names a1, a2 ... being created."), std::string::npos);
  EXPECT_FALSE(net_has_names(plain));
  const std::string mem = slurp(plain_path);
  NetworkProblem *again = build(d);
  ASSERT_EQ(ZRVENETreadcopybase(env, again, "plain.bas", mem.data(), ZRVINT64(mem.size())), 0) << errors;
  ASSERT_EQ(ZRVNETprimopt(env, again), 0);
  EXPECT_EQ(ZRVNETgetitcnt(env, again), 0);
  EXPECT_FALSE(net_has_names(again));
}

TEST_F(NetFile, BasisFileErrors) {
  NetData d;
  d.supply = {1, -1};
  d.arc(0, 1, 0, 5, 1);
  NetworkProblem *net = build(d);
  EXPECT_EQ(ZRVNETbasewrite(env, net, test_tmp_path("x.bas").c_str()), 1262);  // no basis yet
  EXPECT_EQ(ZRVNETbasewrite(env, net, nullptr), 1004);
  EXPECT_EQ(ZRVNETreadcopybase(env, net, nullptr), 1004);
  EXPECT_EQ(ZRVENETbasewritedev(env, net, "x.bas", nullptr), 1004);
  struct Case {
    const char *text;
    int status;
  } cases[] = {
      {"* no name\n XL a1 n2\nENDATA\n", 1441},
      {"NAME x\n XL\nENDATA\n", 1553},
      {"NAME x\n SB a1\nENDATA\n", 1551},
      {"NAME x\n SC a1 1\nENDATA\n", 1554},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ZRVNETprimopt(env, net), 0);
    const std::string text = c.text;
    EXPECT_EQ(ZRVENETreadcopybase(env, net, "b.bas", text.data(), ZRVINT64(text.size())), c.status) << c.text;
    EXPECT_EQ(ZRVNETgetstat(env, net), 1) << "a failed read keeps the solved state";
  }
  // A file without ENDATA, lower-case indicators and unknown names: read with
  // warnings.
  const std::string ok = "NAME x\n xu a1 n2\n BS nosuch\n";
  warnings.clear();
  EXPECT_EQ(ZRVENETreadcopybase(env, net, "b.bas", ok.data(), ZRVINT64(ok.size())), 0) << errors;
  EXPECT_NE(warnings.find("'nosuch' is not a variable"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("'ENDATA' missing"), std::string::npos);
}

// glpsol solves the DIMACS files and the LP files we write to the optimum
// our network simplex finds, for the instance kinds of the oracle list.
TEST_F(NetFile, GlpsolAgreesOnOurFiles) {
  if (!have_tool("glpsol")) GTEST_SKIP() << "glpsol not installed";
  std::vector<NetData> cases;
  {
    NetData t;  // transportation
    t.supply = {20, 30, 25, -15, -35, -25};
    for (int s = 0; s < 3; s++)
      for (int k = 3; k < 6; k++) t.arc(s, k, 0, 1e20, 1 + (s * 7 + k * 3) % 11);
    cases.push_back(t);
  }
  {
    NetData a;  // assignment
    a.supply = {1, 1, 1, -1, -1, -1};
    for (int s = 0; s < 3; s++)
      for (int k = 3; k < 6; k++) a.arc(s, k, 0, 1, (s * 5 + k * 2) % 7);
    cases.push_back(a);
  }
  {
    NetData l;  // lower bounds, negative costs, a self-loop and a free arc
    l.supply = {4, 0, -4};
    l.arc(0, 1, 2, 10, -3);
    l.arc(1, 2, 0, 10, 2);
    l.arc(0, 2, 1, 3, 5);
    l.arc(1, 1, 0, 4, -1);
    l.arc(2, 1, -1e20, 1e20, 1);
    cases.push_back(l);
  }
  for (unsigned seed = 1; seed <= 3; seed++) cases.push_back(random_network(seed == 3 ? 5000 : 200, seed == 3 ? 15000 : 800, seed));
  for (size_t c = 0; c < cases.size(); c++) {
    NetworkProblem *net = build(cases[c]);
    const double ours = solve_checked(net, cases[c]);
    const std::string min = test_tmp_path("case" + std::to_string(c) + ".min");
    const std::string lp = test_tmp_path("case" + std::to_string(c) + ".lp");
    ASSERT_EQ(ZRVNETwriteprob(env, net, min.c_str(), nullptr), 0);
    ASSERT_EQ(ZRVNETwriteprob(env, net, lp.c_str(), nullptr), 0);
    // glpsol's DIMACS reader takes no negative lower bound: the free arc is
    // checked through the LP file only.
    std::vector<std::string> commands{"glpsol --lp " + lp + " -o " + lp + ".out"};
    if (*std::min_element(cases[c].low.begin(), cases[c].low.end()) >= 0)
      commands.push_back("glpsol --mincost " + min + " -o " + min + ".out");
    for (const std::string &cmd : commands) {
      run_command(cmd + " >/dev/null 2>&1");
      const std::string out = slurp(cmd.substr(cmd.rfind(' ') + 1));
      const double theirs = glpsol_objective(out);
      EXPECT_NEAR(ours, theirs, 1e-9 * (1 + std::fabs(theirs))) << cmd;
    }
    // Our reader gives back the network glpsol solved, with the same optimum.
    NetworkProblem *back = create();
    ASSERT_EQ(ZRVNETreadcopyprob(env, back, min.c_str()), 0);
    EXPECT_EQ(ZRVNETprimopt(env, back), 0);
    double again = 0;
    EXPECT_EQ(ZRVNETgetobjval(env, back, &again), 0);
    EXPECT_NEAR(again, ours, 1e-9 * (1 + std::fabs(ours)));
    ZRVNETfreeprob(env, &back);
    ZRVNETfreeprob(env, &net);
  }
}

}  // namespace
