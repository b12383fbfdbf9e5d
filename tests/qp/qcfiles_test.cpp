// Quadratic constraints in model files: LP, MPS, the binary file and its
// older layout carry them in the stored normal form; the written text is
// what the formats say; readers refuse senses other than 'L' and 'G' and
// indices outside the columns, leaving the problem as it was; a random
// permutation and the type changes keep or make the container.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/qcdata.h"
#include "qp/qcstore.h"
#include "qp_fixture.h"
#include "test_tmp.h"

int lp_random_permute(Environment *env, Problem *lp);

namespace {

struct Term {
  int row, col;
  double val;
  bool operator==(const Term &o) const { return row == o.row && col == o.col && val == o.val; }
};

struct Qc {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<Term> quad;
  char sense = 'L';
  double rhs = 0;
  std::string name;  // empty: none given
  bool operator==(const Qc &o) const {
    return lind == o.lind && lval == o.lval && quad == o.quad && sense == o.sense && rhs == o.rhs;
  }
};

void PrintTo(const Qc &q, std::ostream *os) {
  *os << q.sense << " " << q.rhs << " lin";
  for (size_t k = 0; k < q.lind.size(); ++k) *os << " " << q.lind[k] << ":" << q.lval[k];
  *os << " quad";
  for (const Term &t : q.quad) *os << " (" << t.row << "," << t.col << "," << t.val << ")";
  *os << " '" << q.name << "'";
}

std::string text_of(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class QcFilesTest : public QpTest {
 protected:
  // Four named columns x, y, z, w in [0, 10] and one linear row.
  void model() {
    const char *names[4] = {"x", "y", "z", "w"};
    double obj[4] = {1, 2, 0, -1}, lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 10, 10};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, nullptr, const_cast<char **>(names)), 0);
    int beg = 0, ind[2] = {0, 3};
    double val[2] = {1, 1}, rhs = 5;
    char sense = 'L';
    const char *rname = "lin";
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, const_cast<char **>(&rname)), 0);
  }
  int add(ZRVLPptr p, const Qc &q) {
    std::vector<int> li = q.lind, r, c;
    std::vector<double> lv = q.lval, v;
    for (const Term &t : q.quad) r.push_back(t.row), c.push_back(t.col), v.push_back(t.val);
    li.push_back(0), lv.push_back(0), r.push_back(0), c.push_back(0), v.push_back(0);
    return ZRVaddqconstr(env, p, static_cast<int>(q.lind.size()), static_cast<int>(q.quad.size()), q.rhs, q.sense,
                         li.data(), lv.data(), r.data(), c.data(), v.data(), q.name.empty() ? nullptr : q.name.c_str());
  }
  Qc get(ZRVLPptr p, int i) {
    Qc q;
    int lc = 0, ls = 0, qc = 0, qs = 0;
    ZRVgetqconstr(env, p, &lc, &qc, &q.rhs, &q.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs, i);
    q.lind.resize(-ls + 1), q.lval.resize(-ls + 1);
    std::vector<int> r(-qs + 1), c(-qs + 1);
    std::vector<double> v(-qs + 1);
    EXPECT_EQ(ZRVgetqconstr(env, p, &lc, &qc, &q.rhs, &q.sense, q.lind.data(), q.lval.data(), -ls + 1, &ls, r.data(),
                            c.data(), v.data(), -qs + 1, &qs, i),
              0);
    q.lind.resize(lc), q.lval.resize(lc);
    for (int k = 0; k < qc; ++k) q.quad.push_back({r[k], c[k], v[k]});
    char buf[300] = {};
    int surplus = 0;
    if (ZRVgetqconstrname(env, p, buf, sizeof buf, &surplus, i) == 0) q.name = buf;
    return q;
  }
  std::vector<Qc> all(ZRVLPptr p) {
    std::vector<Qc> out;
    for (int i = 0; i < ZRVgetnumqconstrs(env, p); ++i) out.push_back(get(p, i));
    return out;
  }
  // A new problem read from the file.
  ZRVLPptr read_back(const std::string &path, int *status) {
    int st = 0;
    ZRVLPptr p = ZRVcreateprob(env, &st, "back");
    *status = ZRVreadcopyprob(env, p, path.c_str(), nullptr);
    return p;
  }
  // The constraints of the round trip: linear, diagonal, off-diagonal and
  // rotated terms, zeros in both parts, no terms at all.
  std::vector<Qc> constraints(bool named) {
    std::vector<Qc> q = {
        {{0, 2}, {1.5, 0.0}, {{0, 0, 1}, {1, 0, 2.5}, {3, 3, 0.0}}, 'L', 4, "cap"},
        {{}, {}, {{0, 0, 1}, {1, 1, 1}, {3, 2, -2}}, 'L', 0, "rot"},
        {{1, 3}, {-1, 2}, {}, 'G', -1.5, "lin_only"},
        {{}, {}, {{2, 1, -0.75}}, 'G', -3, "neg"},
    };
    if (!named)
      for (Qc &c : q) c.name.clear();
    return q;
  }
};

// Every format and the compressed forms give back the constraints in the
// same normal form, with their names or (without names) under the default
// names the writers give.
TEST_F(QcFilesTest, RoundTripThroughEveryFormat) {
  model();
  for (bool named : {true, false}) {
    while (ZRVgetnumqconstrs(env, lp) > 0) ASSERT_EQ(ZRVdelqconstrs(env, lp, 0, ZRVgetnumqconstrs(env, lp) - 1), 0);
    for (const Qc &q : constraints(named)) ASSERT_EQ(add(lp, q), 0) << errors;
    const std::vector<Qc> want = all(lp);
    for (const char *file : {"m.lp", "m.mps", "m.sav", "m.sav.gz", "m.lp.gz", "m.mps.gz"}) {
      SCOPED_TRACE(std::string(file) + (named ? " named" : " unnamed"));
      const std::string path = test_tmp_path(file);
      ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0) << errors;
      int st = 0;
      ZRVLPptr back = read_back(path, &st);
      ASSERT_EQ(st, 0) << errors;
      EXPECT_EQ(ZRVgetprobtype(env, back), 10);
      EXPECT_EQ(ZRVgetnumrows(env, back), 1);
      EXPECT_EQ(ZRVgetnumcols(env, back), 4);
      const std::vector<Qc> got = all(back);
      ASSERT_EQ(got.size(), want.size());
      const bool binary = std::string(file).find(".sav") != std::string::npos;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << i;
        const std::string name = named || binary ? want[i].name : "q" + std::to_string(i + 1);
        EXPECT_EQ(got[i].name, name) << i;
      }
      ZRVfreeprob(env, &back);
    }
    // The forms with generated names write every constraint as q1, q2, ...
    for (const auto &[file, type] : {std::pair{"g.lp", "RLP"}, std::pair{"g.mps", "REW"}}) {
      SCOPED_TRACE(type);
      const std::string path = test_tmp_path(file);
      ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), type), 0) << errors;
      int st = 0;
      ZRVLPptr back = read_back(path, &st);
      ASSERT_EQ(st, 0) << errors;
      const std::vector<Qc> got = all(back);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << i;
        EXPECT_EQ(got[i].name, "q" + std::to_string(i + 1)) << i;
      }
      ZRVfreeprob(env, &back);
    }
  }
}

// The written text: the LP bracket holds the stored coefficients with the
// smaller column first; QCMATRIX holds both halves of each off-diagonal term.
TEST_F(QcFilesTest, WrittenTextAsExpected) {
  model();
  ASSERT_EQ(add(lp, {{0}, {1}, {{0, 0, 1}, {1, 0, 2}}, 'L', 4, "q1"}), 0);
  ASSERT_EQ(add(lp, {{}, {}, {}, 'G', -1, "g1"}), 0);
  const std::string lpfile = test_tmp_path("w.lp"), mpsfile = test_tmp_path("w.mps");
  ASSERT_EQ(ZRVwriteprob(env, lp, lpfile.c_str(), nullptr), 0);
  ASSERT_EQ(ZRVwriteprob(env, lp, mpsfile.c_str(), nullptr), 0);
  EXPECT_EQ(text_of(lpfile), "\\ENCODING=ISO-8859-1\n\\Problem name: q\n\nMinimize\n obj: x + 2 y + 0 z - w\n"
                            "Subject To\n lin: x + w <= 5\n q1: x + [ x ^2 + 2 x * y ] <= 4\n g1: [ ] >= -1\n"
                            "Bounds\n 0 <= x <= 10\n 0 <= y <= 10\n 0 <= z <= 10\n 0 <= w <= 10\nEnd\n");
  const std::string mps_text = text_of(mpsfile);
  for (const char *piece : {"ROWS\n N  obj     \n L  lin     \n L  q1      \n G  g1      \nCOLUMNS\n",
                            "    x         lin                             1\n"
                            "    x         q1                              1\n",
                            "    rhs       q1                              4\n"
                            "    rhs       g1                             -1\n",
                            "QCMATRIX   q1\n    x         x                               1\n"
                            "    x         y                               1\n"
                            "    y         x                               1\n"
                            "QCMATRIX   g1\nENDATA\n"})
    EXPECT_NE(mps_text.find(piece), std::string::npos) << piece << "\n" << mps_text;
  // A constraint named like a row has no MPS form (its row would repeat);
  // the LP format keeps them apart.
  ASSERT_EQ(add(lp, {{}, {}, {{2, 2, 1}}, 'L', 1, "lin"}), 0);
  const std::string clash = test_tmp_path("clash.mps");
  EXPECT_EQ(std::abs(ZRVwriteprob(env, lp, clash.c_str(), nullptr)), 1445);
  EXPECT_FALSE(std::ifstream(clash).good());
  ASSERT_EQ(ZRVwriteprob(env, lp, lpfile.c_str(), nullptr), 0);
  int st = 0;
  ZRVLPptr back = read_back(lpfile, &st);
  ASSERT_EQ(st, 0) << errors;
  EXPECT_EQ(ZRVgetnumqconstrs(env, back), 3);
  EXPECT_EQ(get(back, 2).name, "lin");
  ZRVfreeprob(env, &back);
}

// Senses other than 'L' and 'G', QCMATRIX on rows that cannot carry it, a
// matrix that is not symmetric: each reader refuses with its status and the
// problem keeps its model.
TEST_F(QcFilesTest, ReadersRefuseWhatTheyCannotTake) {
  model();
  const char *head = "NAME t\nROWS\n N obj\n L l1\n E e1\n N f1\nUSERCUTS\n L u1\nCOLUMNS\n"
                     "    x obj 1 l1 1\n    x e1 1 u1 1\n    y obj 1 l1 1\nRHS\n    rhs l1 4\n";
  struct Case {
    const char *what, *file, *text;
    int status;
  } cases[] = {
      {"LP equality", "e.lp", "Minimize\n obj: x\nSubject To\n c: x + [ x ^2 ] = 4\nEnd\n", -6002},
      {"LP bracket in a cut", "u.lp", "Minimize\n obj: x\nSubject To\n c: x <= 1\nUser Cuts\n u: [ x ^2 ] <= 4\nEnd\n",
       -1605},
      {"MPS on an equality row", "e.mps", "QCMATRIX e1\n    x x 1\nENDATA\n", -6002},
      {"MPS on a free row", "f.mps", "QCMATRIX f1\n    x x 1\nENDATA\n", -1605},
      {"MPS on a user cut", "u.mps", "QCMATRIX u1\n    x x 1\nENDATA\n", -1605},
      {"MPS without a row name", "n.mps", "QCMATRIX\n    x x 1\nENDATA\n", -1486},
      {"MPS not symmetric", "s.mps", "QCMATRIX l1\n    x y 1\nENDATA\n", -5012},
      {"MPS twice for a row", "t.mps", "QCMATRIX l1\n    x x 1\nQCMATRIX l1\n    y y 1\nENDATA\n", -1445},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = test_tmp_path(c.file);
    std::string text = c.text;
    if (std::string(c.file).find(".mps") != std::string::npos) text = head + text;
    std::ofstream(path) << text;
    errors.clear();
    const int st = ZRVreadcopyprob(env, lp, path.c_str(), nullptr);
    EXPECT_TRUE(st == c.status || st == -c.status) << st << " " << errors;
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(ZRVgetnumcols(env, lp), 4);
    EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
    EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  }
  // An MPS constraint takes its row's sense, right-hand side and entries.
  const std::string ok = test_tmp_path("ok.mps");
  std::ofstream(ok) << head << "QCMATRIX l1\n    x x 2\n    x y 0.5\n    y x 0.5\nENDATA\n";
  ASSERT_EQ(ZRVreadcopyprob(env, lp, ok.c_str(), nullptr), 0) << errors;
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 1);  // e1; l1 is the constraint now
  const Qc q = get(lp, 0);
  EXPECT_EQ(q, (Qc{{0, 1}, {1, 1}, {{0, 0, 2}, {1, 0, 1}}, 'L', 4, ""}));
  EXPECT_EQ(q.name, "l1");
  // A file without quadratic constraints replaces those of the problem.
  const std::string plain = test_tmp_path("plain.lp");
  std::ofstream(plain) << "Minimize\n obj: x\nSubject To\n c: x >= 1\nEnd\n";
  ASSERT_EQ(ZRVreadcopyprob(env, lp, plain.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
}

// The binary file checks what it reads: indices outside the columns (-1 and
// n), a sense other than 'L' or 'G', numbers no model holds, and every
// truncation of a good file
// end the read with a status and leave the problem as it was.
TEST_F(QcFilesTest, DamagedBinaryFilesRefused) {
  model();
  ASSERT_EQ(add(lp, {{0, 1}, {1, 2}, {{1, 0, 1}, {2, 2, 3}}, 'L', 4, "a"}), 0);
  ASSERT_EQ(add(lp, {{3}, {1}, {{3, 3, 1}}, 'G', 1, "b"}), 0);
  const std::string good = test_tmp_path("good.sav");
  ASSERT_EQ(ZRVwriteprob(env, lp, good.c_str(), nullptr), 0);
  struct Damage {
    const char *what;
    void (*apply)(QuadConstr *c);
    int status;
  } damage[] = {
      {"linear index -1", [](QuadConstr *c) { c->lin_ind[0] = -1; }, 1561},
      {"linear index n", [](QuadConstr *c) { c->lin_ind[1] = 4; }, 1561},
      {"row index n", [](QuadConstr *c) { c->quad_row[1] = 4; }, 1561},
      {"column index -1", [](QuadConstr *c) { c->quad_col[0] = -1; }, 1561},
      {"sense E", [](QuadConstr *c) { c->sense = 'E'; }, 6002},
      {"NaN coefficient", [](QuadConstr *c) { c->quad_val[1] = NAN; }, 1225},
      {"infinite right-hand side", [](QuadConstr *c) { c->rhs = INFINITY; }, 1233},
  };
  for (const Damage &d : damage) {
    SCOPED_TRACE(d.what);
    int st = 0;
    ZRVLPptr bad = read_back(good, &st);
    ASSERT_EQ(st, 0);
    QuadConstrData *data = qc_data_of(bad);
    ASSERT_NE(data, nullptr);
    d.apply(data->constraints[0]);
    const std::string path = test_tmp_path("bad.sav");
    ASSERT_EQ(ZRVwriteprob(env, bad, path.c_str(), nullptr), 0);
    ZRVfreeprob(env, &bad);
    ZRVLPptr target = ZRVcreateprob(env, &st, "t");
    EXPECT_EQ(std::abs(ZRVreadcopyprob(env, target, path.c_str(), nullptr)), d.status);
    EXPECT_EQ(ZRVgetnumcols(env, target), 0);
    EXPECT_EQ(ZRVgetnumqconstrs(env, target), 0);
    ZRVfreeprob(env, &target);
  }
  // A number no file can state is refused before anything is written.
  {
    QuadConstrData *data = qc_data_of(lp);
    const double keep = data->constraints[1]->quad_val[0];
    data->constraints[1]->quad_val[0] = NAN;
    for (const char *file : {"nan.lp", "nan.mps"}) {
      const std::string path = test_tmp_path(file);
      std::remove(path.c_str());
      errors.clear();
      EXPECT_EQ(std::abs(ZRVwriteprob(env, lp, path.c_str(), nullptr)), 1650) << file;
      EXPECT_NE(errors.find("'b'"), std::string::npos) << errors;
      EXPECT_FALSE(std::ifstream(path).good()) << file;
    }
    data->constraints[1]->quad_val[0] = keep;
  }
  const std::string bytes = text_of(good);
  for (size_t cut = bytes.size() / 2; cut < bytes.size(); ++cut) {
    const std::string path = test_tmp_path("cut.sav");
    std::ofstream(path, std::ios::binary) << bytes.substr(0, cut);
    int st = 0;
    ZRVLPptr target = ZRVcreateprob(env, &st, "t");
    EXPECT_NE(ZRVreadcopyprob(env, target, path.c_str(), nullptr), 0) << cut;
    EXPECT_EQ(ZRVgetnumqconstrs(env, target), 0) << cut;
    ZRVfreeprob(env, &target);
  }
}

// A random permutation renumbers the constraints' columns and keeps their
// normal form and names: the slacks at the same point (moved with the
// columns) do not change.
TEST_F(QcFilesTest, PermutationKeepsEveryConstraint) {
  model();
  ASSERT_EQ(add(lp, {{0, 3}, {1, 2}, {{1, 0, 1.5}, {2, 2, 3}, {3, 1, -1}}, 'L', 4, "a"}), 0);
  ASSERT_EQ(add(lp, {{2}, {1}, {}, 'G', 1, "b"}), 0);
  double x[4] = {0.5, 1.5, 2.5, 3.5};
  double before[2];
  ASSERT_EQ(ZRVqconstrslackfromx(env, lp, x, before), 0);
  ASSERT_EQ(ZRVsetintparam(env, 1088 /* hidden: seed of the random permutation of a read */, 7), 0);
  ASSERT_EQ(lp_random_permute(env, lp), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 2);
  // The values follow the columns by name.
  double px[4];
  bool moved = false;
  for (int j = 0; j < 4; ++j) {
    char buf[8], *name = nullptr;
    int surplus = 0;
    ASSERT_EQ(ZRVgetcolname(env, lp, &name, buf, sizeof buf, &surplus, j, j), 0);
    px[j] = x[name[0] == 'x' ? 0 : name[0] == 'y' ? 1 : name[0] == 'z' ? 2 : 3];
    moved = moved || px[j] != x[j];
  }
  EXPECT_TRUE(moved);
  double after[2];
  ASSERT_EQ(ZRVqconstrslackfromx(env, lp, px, after), 0);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(get(lp, 0).name, "a");
  EXPECT_EQ(get(lp, 1).name, "b");
  for (const Term &t : get(lp, 0).quad) EXPECT_GE(t.row, t.col);
}

// Types 10 and 11 made from problems without constraints, and back.
TEST_F(QcFilesTest, TypeChangesMakeTheContainer) {
  model();
  ASSERT_EQ(ZRVchgprobtype(env, lp, 10), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
  EXPECT_NE(qc_data_of(lp), nullptr);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 11), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 11);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  EXPECT_EQ(qc_data_of(lp), nullptr);
  char types[4] = {'I', 'C', 'C', 'B'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 11), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 11);
  EXPECT_EQ(ZRVgetnumint(env, lp), 1);
  // A QCP has no integer columns.
  ASSERT_EQ(ZRVchgprobtype(env, lp, 10), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
  EXPECT_EQ(ZRVgetnumint(env, lp), 0);
  EXPECT_EQ(ZRVgetnumbin(env, lp), 0);
  ASSERT_EQ(add(lp, {{0}, {1}, {{0, 0, 1}}, 'L', 1, ""}), 0);
  // A quadratic objective's type goes without the constraints.
  ASSERT_EQ(ZRVchgprobtype(env, lp, 5), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 5);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  // An empty container written and read stays a QCP.
  ASSERT_EQ(ZRVchgprobtype(env, lp, 10), 0);
  const std::string path = test_tmp_path("empty.sav");
  ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0);
  int st = 0;
  ZRVLPptr back = read_back(path, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ZRVgetprobtype(env, back), 10);
  ZRVfreeprob(env, &back);
}

}  // namespace
