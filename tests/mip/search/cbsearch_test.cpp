// The branch callback's effect on the search, and the functions it calls,
// on hand-made MIPs and p0033, with one thread and with four deterministic
// threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/branch/child_records.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_progress.h"
#include "model/edit.h"
#include "runtime/ticks.h"
#include "test_tmp.h"

namespace {

// What a test's branch callback does; the handle points at it.
struct Script {
  enum Mode {
    KEEP, RECREATE, PRUNE, ROOT_CHILDREN, ROOT_ROWS, ROOT_WIDE_ROWS, AS_ROWS, STOP, FAIL, QUERIES, SETS, THREE,
    WIDE_SEQ
  };
  Mode mode = KEEP;
  // ROOT_CHILDREN: the children created at the first call, as bounds on
  // column 0 (letter, value); ROOT_ROWS: as rows x0 (sense) rhs.
  std::vector<std::vector<std::pair<char, double>>> children;
  // ROOT_WIDE_ROWS: one row per child, sum of x[cols] (sense) rhs.
  struct WideRow {
    std::vector<int> cols;
    char sense;
    double rhs;
  };
  std::vector<WideRow> wide;
  int calls = 0;
  int failures = 0;  // unexpected answers of in-callback functions
  std::atomic<int> inside{0};
  int overlaps = 0;
  int status = 0;  // returned by FAIL
  bool check_incumbent = false;  // reads the incumbent twice once there is one
  std::map<std::string, int> answers;
  std::set<long long> created;
};

int branch_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int type, int, int nodecnt, int,
              const int *beg, const int *ind, const char *lu, const double *bd, const double *est, int *action) {
  auto *s = static_cast<Script *>(handle);
  if (s->inside.fetch_add(1) != 0) ++s->overlaps;
  ++s->calls;
  *action = 0;
  auto create = [&](int k) {
    std::vector<int> i(ind + beg[k], ind + beg[k + 1]);
    std::vector<char> l(lu + beg[k], lu + beg[k + 1]);
    std::vector<double> b(bd + beg[k], bd + beg[k + 1]);
    ZRVINT64 seq = -1;
    if (ZRVSbranchcallbackbranchbds(env, cbdata, wherefrom, int(i.size()), i.data(), l.data(), b.data(), est[k],
                                    nullptr, &seq) != 0)
      ++s->failures;
    s->created.insert(seq);
  };
  if (s->check_incumbent && !s->answers.count("incumbent twice")) {
    // The first call with an incumbent: two reads agree.
    int has = 0;
    ZRVLPptr lp = nullptr;
    if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 109, &has) == 0 && has &&
        ZRVgetcallbacklp(env, cbdata, wherefrom, &lp) == 0) {
      const int n = ZRVgetnumcols(env, lp);
      std::vector<double> a(n, NAN), b(n, NAN);
      const int st1 = ZRVgetcallbackincumbent(env, cbdata, wherefrom, a.data(), 0, n - 1);
      const int st2 = ZRVgetcallbackincumbent(env, cbdata, wherefrom, b.data(), 1, n - 1);
      s->answers["incumbent twice"] = n > 1 && st1 == 0 && st2 == 0 && std::equal(b.begin(), b.end() - 1, a.begin() + 1);
    }
  }
  switch (s->mode) {
    case Script::KEEP: break;
    case Script::RECREATE:
      if (type != '0') ++s->failures;
      for (int k = 0; k < nodecnt; ++k) create(k);
      *action = 2;
      break;
    case Script::PRUNE: *action = 2; break;
    case Script::ROOT_CHILDREN:
      if (s->calls == 1) {
        for (auto &child : s->children) {
          std::vector<int> i;
          std::vector<char> l;
          std::vector<double> b;
          for (auto &[letter, value] : child) {
            i.push_back(0);
            l.push_back(letter);
            b.push_back(value);
          }
          int seq = -1;
          if (ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, int(i.size()), i.data(), l.data(), b.data(), 0.0,
                                         nullptr, &seq) != 0)
            ++s->failures;
        }
        *action = 2;
      }
      break;
    case Script::ROOT_ROWS:
      if (s->calls == 1) {
        for (auto &child : s->children) {
          std::vector<double> rhs;
          std::vector<char> sense;
          std::vector<int> rbeg, rcol;
          std::vector<double> rval;
          for (auto &[letter, value] : child) {
            rbeg.push_back(int(rcol.size()));
            rcol.push_back(0);
            rval.push_back(1.0);
            sense.push_back(letter);
            rhs.push_back(value);
          }
          int seq = -1;
          if (ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, int(rhs.size()), int(rcol.size()),
                                                 rhs.data(), sense.data(), rbeg.data(), rcol.data(), rval.data(),
                                                 0.0, nullptr, &seq) != 0)
            ++s->failures;
        }
        *action = 2;
      }
      break;
    case Script::ROOT_WIDE_ROWS:
      if (s->calls == 1) {
        for (const Script::WideRow &w : s->wide) {
          std::vector<double> val(w.cols.size(), 1.0);
          int rbeg = 0, seq = -1;
          double rhs = w.rhs;
          char sense = w.sense;
          if (ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, int(w.cols.size()), &rhs, &sense, &rbeg,
                                                 const_cast<int *>(w.cols.data()), val.data(), 0.0, nullptr,
                                                 &seq) != 0)
            ++s->failures;
        }
        *action = 2;
      }
      break;
    case Script::AS_ROWS:
      // The solver's branches again, each bound written as a row (lower
      // bounds as 'g' rows); the second child also keeps its bounds.
      for (int k = 0; k < nodecnt; ++k) {
        std::vector<double> rhs, rval;
        std::vector<char> sense;
        std::vector<int> rbeg, rcol;
        for (int e = beg[k]; e < beg[k + 1]; ++e) {
          rbeg.push_back(int(rcol.size()));
          rcol.push_back(ind[e]);
          rval.push_back(1.0);
          sense.push_back(lu[e] == 'U' ? 'L' : lu[e] == 'L' ? 'g' : 'E');
          rhs.push_back(bd[e]);
        }
        std::vector<int> i(ind + beg[k], ind + beg[k + 1]);
        std::vector<char> l(lu + beg[k], lu + beg[k + 1]);
        std::vector<double> b(bd + beg[k], bd + beg[k + 1]);
        ZRVINT64 seq = -1;
        const int st = k == 0 ? ZRVSbranchcallbackbranchconstraints(env, cbdata, wherefrom, int(rhs.size()),
                                                                     int(rcol.size()), rhs.data(), sense.data(),
                                                                     rbeg.data(), rcol.data(), rval.data(), est[k],
                                                                     nullptr, &seq)
                              : ZRVSbranchcallbackbranchgeneral(env, cbdata, wherefrom, int(i.size()), i.data(),
                                                                l.data(), b.data(), int(rhs.size()), int(rcol.size()),
                                                                rhs.data(), sense.data(), rbeg.data(), rcol.data(),
                                                                rval.data(), est[k], nullptr, &seq);
        if (st != 0) ++s->failures;
        s->created.insert(seq);
      }
      *action = 2;
      break;
    case Script::SETS:
      if (s->calls == 1) {
        int sets = -1, count = -1, member = -1, sat = -1;
        char type = 0;
        double weight = 0;
        s->answers["sets"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, -1, 0, 247, &sets) == 0 ? sets : -1;
        s->answers["type"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 0, 240, &type) == 0 ? type : -1;
        s->answers["members"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 0, 241, &count) == 0 ? count : -1;
        s->answers["member 2"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 2, 244, &member) == 0 ? member : -1;
        s->answers["weight 2"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 2, 246, &weight) == 0 ? int(weight) : -1;
        s->answers["member 3"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 3, 244, &member);
        s->answers["set 1"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 1, 0, 240, &type);
        s->answers["satisfied"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 0, 242, &sat) == 0 ? sat : -1;
        char kind = 0;
        s->answers["node kind"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 206, &kind) == 0 ? kind : -1;
      }
      break;
    case Script::STOP: *action = 1; break;
    case Script::FAIL: s->inside.fetch_sub(1); return s->status;
    case Script::THREE: {
      int c = 0;
      char u = 'U';
      double v = 0;
      int seq = -1;
      for (int k = 0; k < 3; ++k)
        s->answers["create" + std::to_string(k)] = ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, 1, &c, &u, &v,
                                                                              0.0, nullptr, &seq);
      *action = 0;
      break;
    }
    case Script::WIDE_SEQ:
      // The solver's children numbered past the 32-bit range at the root,
      // then taken over through the plain and the S width.
      if (s->calls == 1) {
        auto *frame = static_cast<MipCbFrame *>(cbdata);
        s->answers["solver children"] = frame->solver_count;
        if (frame->solver_count == 2) {
          auto *solver = const_cast<BranchChildRecord *>(frame->solver);
          solver[0].seq = (ZRVINT64{1} << 31) + 5;
          solver[1].seq = (ZRVINT64{1} << 31) + 6;
          int narrow = 7;
          s->answers["plain"] = ZRVbranchcallbackbranchasZARNO(env, cbdata, wherefrom, 0, nullptr, &narrow);
          s->answers["plain seq"] = narrow;
          ZRVINT64 wide = -1;
          s->answers["S"] = ZRVSbranchcallbackbranchasZARNO(env, cbdata, wherefrom, 1, nullptr, &wide);
          s->answers["S seq whole"] = wide == (ZRVINT64{1} << 31) + 6;
        }
      }
      break;
    case Script::QUERIES:
      if (s->calls == 1) {
        int depth = -1, idx = -1;
        long long seq64 = -1;
        s->answers["depth"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 204, &depth);
        s->answers["depth value"] = depth;
        s->answers["seq"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 220, &seq64);
        s->answers["seqinfo"] = ZRVgetcallbackseqinfo(env, cbdata, wherefrom, int(seq64), 211, &idx);
        s->answers["seqinfo index"] = idx;
        s->answers["index 1"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 1, 204, &depth);
        s->answers["item 999"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 999, &depth);
        s->answers["where 112"] = ZRVgetcallbacknodeinfo(env, cbdata, 112, 0, 204, &depth);
        s->answers["null result"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 204, nullptr);
        std::vector<double> x(5);
        s->answers["nodex"] = ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, 3);
        s->answers["nodex range"] = ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, 4);
        double obj = 0;
        s->answers["objval"] = ZRVgetcallbacknodeobjval(env, cbdata, wherefrom, &obj);
        double xo = 0;
        const double c[] = {1, -3, -3.5, -4};
        for (int j = 0; j < 4; ++j) xo += x[j] * c[j];
        s->answers["objval matches x"] = std::fabs(obj - xo) < 1e-9;
        char types[4] = {};
        s->answers["ctype"] = ZRVgetcallbackctype(env, cbdata, wherefrom, types, 0, 3);
        s->answers["ctype binary"] = types[0] == 'B' && types[3] == 'B';
        ZRVLPptr lp = nullptr, node = nullptr;
        s->answers["lp"] = ZRVgetcallbacklp(env, cbdata, wherefrom, &lp);
        s->answers["nodelp"] = ZRVgetcallbacknodelp(env, cbdata, wherefrom, &node);
        s->answers["problems given"] = lp != nullptr && node != nullptr;
        int sq = -1;
        s->answers["as default 5"] = ZRVbranchcallbackbranchasZARNO(env, cbdata, wherefrom, 5, nullptr, &sq);
        s->answers["as default where 106"] = ZRVbranchcallbackbranchasZARNO(env, cbdata, 106, 0, nullptr, &sq);
        s->answers["as default"] = ZRVbranchcallbackbranchasZARNO(env, cbdata, wherefrom, 0, nullptr, &sq);
        s->answers["as default seq"] = sq >= 0;
        int col = 9;
        char letter = 'U';
        double value = 0;
        s->answers["bad column"] = ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, 1, &col, &letter, &value, 0.0,
                                                               nullptr, &sq);
        col = 0;
        letter = 'X';
        s->answers["bad letter"] = ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, 1, &col, &letter, &value, 0.0,
                                                               nullptr, &sq);
        s->answers["neg count"] = ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, -1, &col, &letter, &value, 0.0,
                                                              nullptr, &sq);
        int has = -1, thread = -1;
        double best = 0, bound = 0;
        s->answers["info 109"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 109, &has);
        s->answers["info has incumbent"] = has;
        s->answers["info 101"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 101, &best);
        s->answers["info no incumbent value"] = best == 1e75;
        s->answers["info 102"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 102, &bound);
        s->answers["info bound below root LP"] = bound <= obj + 1e-9;
        s->answers["info 123"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 123, &thread);
        s->answers["info thread"] = thread;
        s->answers["info 999"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 999, &thread);
        std::vector<double> lbs(4), ubs(4), inc(4);
        std::vector<int> feas(4), prio(4, -1);
        s->answers["nodelb"] = ZRVgetcallbacknodelb(env, cbdata, wherefrom, lbs.data(), 0, 3);
        s->answers["nodeub"] = ZRVgetcallbacknodeub(env, cbdata, wherefrom, ubs.data(), 0, 3);
        s->answers["root bounds"] = lbs == std::vector<double>(4, 0.0) && ubs == std::vector<double>(4, 1.0);
        s->answers["intfeas"] = ZRVgetcallbacknodeintfeas(env, cbdata, wherefrom, feas.data(), 0, 3);
        int fractional = 0;
        for (int j = 0; j < 4; ++j) fractional += feas[j] != (std::fabs(x[j] - std::round(x[j])) > 1e-6 ? 1 : 0);
        s->answers["intfeas matches x"] = fractional == 0;
        s->answers["order"] = ZRVgetcallbackorder(env, cbdata, wherefrom, prio.data(), nullptr, 0, 3);
        s->answers["order none"] = prio == std::vector<int>(4, 0);
        s->answers["order no outputs"] = ZRVgetcallbackorder(env, cbdata, wherefrom, nullptr, nullptr, 0, 3);
        // No incumbent yet: 1217 both times.
        s->answers["incumbent"] = ZRVgetcallbackincumbent(env, cbdata, wherefrom, inc.data(), 0, 3);
        s->answers["incumbent again"] = ZRVgetcallbackincumbent(env, cbdata, wherefrom, inc.data(), 0, 3);
        void *old = &idx;
        s->answers["set handle"] = ZRVcallbacksetuserhandle(env, cbdata, wherefrom, s, &old);
        s->answers["old handle null"] = old == nullptr;
        // The solver's branch rows: a variable branching has none.
        int rows = -1, nz = -1, surplus = -1;
        s->answers["branch rows"] = ZRVgetcallbackbranchconstraints(env, cbdata, wherefrom, 1, &rows, &nz, nullptr,
                                                                    nullptr, nullptr, nullptr, nullptr, 0, &surplus);
        s->answers["branch rows none"] = rows == 0 && nz == 0 && surplus == 0;
        s->answers["branch rows 2"] = ZRVgetcallbackbranchconstraints(env, cbdata, wherefrom, 2, &rows, &nz, nullptr,
                                                                      nullptr, nullptr, nullptr, nullptr, 0, &surplus);
        s->answers["branch rows where 106"] = ZRVgetcallbackbranchconstraints(
            env, cbdata, 106, 0, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &surplus);
        s->answers["branch rows no surplus"] = ZRVgetcallbackbranchconstraints(
            env, cbdata, wherefrom, 0, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        s->answers["branch rows neg space"] = ZRVgetcallbackbranchconstraints(
            env, cbdata, wherefrom, 0, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, -1, &surplus);
        // Pseudo-costs, global bounds, node status, sets and indicators.
        std::vector<double> up(4, -1), down(4, -1), glb(4, -1), gub(4, -1);
        s->answers["pseudocosts"] = ZRVgetcallbackpseudocosts(env, cbdata, wherefrom, up.data(), down.data(), 0, 3);
        bool nonneg = true;
        for (int j = 0; j < 4; ++j) nonneg = nonneg && up[j] >= 0 && down[j] >= 0;
        s->answers["pseudocosts not negative"] = nonneg;
        s->answers["pseudocosts no outputs"] = ZRVgetcallbackpseudocosts(env, cbdata, wherefrom, nullptr, nullptr, 0, 3);
        s->answers["pseudocosts begin -1"] = ZRVgetcallbackpseudocosts(env, cbdata, wherefrom, up.data(), nullptr, -1, 3);
        s->answers["globallb"] = ZRVgetcallbackgloballb(env, cbdata, wherefrom, glb.data(), 0, 3);
        s->answers["globalub"] = ZRVgetcallbackglobalub(env, cbdata, wherefrom, gub.data(), 0, 3);
        s->answers["global bounds"] = glb == std::vector<double>(4, 0.0) && gub == std::vector<double>(4, 1.0);
        s->answers["ctype end 4"] = ZRVgetcallbackctype(env, cbdata, wherefrom, types, 0, 4);
        int stat = -1, sets = -1, count = -1;
        s->answers["nodestat where 102"] = ZRVgetcallbacknodestat(env, cbdata, wherefrom, &stat);
        s->answers["sosinfo 247"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 0, 247, &sets);
        s->answers["sets"] = sets;
        s->answers["sosinfo set 0"] = ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 0, 240, &sets);
        s->answers["sosinfo where 103"] = ZRVgetcallbacksosinfo(env, cbdata, 103, 0, 0, 247, &sets);
        s->answers["indicatorinfo 260"] = ZRVgetcallbackindicatorinfo(env, cbdata, wherefrom, 0, 260, &count);
        s->answers["indicators"] = count;
        s->answers["indicatorinfo 261"] = ZRVgetcallbackindicatorinfo(env, cbdata, wherefrom, 0, 261, &count);
        s->answers["indicatorinfo item 259"] = ZRVgetcallbackindicatorinfo(env, cbdata, wherefrom, 0, 259, &count);
        s->answers["node handle where 102"] = ZRVcallbacksetnodeuserhandle(env, cbdata, wherefrom, 0, s, &old);
        s->answers["seqinfo unknown"] = ZRVgetcallbackseqinfo(env, cbdata, wherefrom, 12345, 204, &depth);
        // Rows of created branches: their errors, and nothing created by them.
        double rhs = 1;
        char bad = 'X';
        int rbeg = 0, rcol = 0, bigcol = 7;
        double rval = 1;
        s->answers["row bad sense"] = ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, 1, &rhs, &bad,
                                                                          &rbeg, &rcol, &rval, 0.0, nullptr, &sq);
        char lsense = 'L';
        s->answers["row bad column"] = ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, 1, &rhs, &lsense,
                                                                           &rbeg, &bigcol, &rval, 0.0, nullptr, &sq);
        int far = 5;
        s->answers["row bad begin"] = ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, 1, &rhs, &lsense,
                                                                          &far, &rcol, &rval, 0.0, nullptr, &sq);
        s->answers["row null rhs"] = ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, 1, nullptr, &lsense,
                                                                         &rbeg, &rcol, &rval, 0.0, nullptr, &sq);
        // A row over two columns goes into the child as a row of its own
        // (x1 + x2 <= 1 keeps the optimum).
        int two[] = {1, 2}, tbeg = 0;
        double tval[] = {1, 1};
        s->answers["row two columns"] = ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, 2, &rhs, &lsense,
                                                                            &tbeg, two, tval, 0.0, nullptr, &sq);
        s->answers["row neg count"] = ZRVbranchcallbackbranchgeneral(env, cbdata, wherefrom, 0, nullptr, nullptr,
                                                                      nullptr, -1, 0, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, 0.0, nullptr, &sq);
        // A pointer that is not the running call's data counts as none.
        int junk[64] = {};
        s->answers["foreign data"] = ZRVgetcallbacknodeinfo(env, junk, wherefrom, 0, 204, &depth);
      }
      *action = 0;
      break;
  }
  s->inside.fetch_sub(1);
  return 0;
}

struct DeletionLog {
  std::mutex m;
  std::map<long long, int> seen;
};
int deletion_cb(ZRVENVptr, int wherefrom, void *handle, ZRVINT64 seq, void *) {
  auto *d = static_cast<DeletionLog *>(handle);
  std::lock_guard<std::mutex> lock(d->m);
  d->seen[seq] += wherefrom == 112 ? 1 : 1000;
  return 0;
}

class MipBranchCallback : public MipTest {
 protected:
  // min x - 3y - 3.5z - 4w, 2y + 2z + 2w <= 5, binaries: the optimum -7.5
  // has x = 0; with x = 1 the best is -6.5. The root LP is fractional.
  void small_model() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "small");
    ASSERT_NE(lp, nullptr);
    double obj[] = {1, -3, -3.5, -4}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1};
    char types[] = {'B', 'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
    double rhs = 5;
    char sense = 'L';
    int beg = 0, ind[] = {1, 2, 3};
    double val[] = {2, 2, 2};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  // Nothing but branching finds solutions.
  void plain_search(int threads) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // The callbacks need a tree: cover, MIR and flow-cover cuts close the
    // small models at the root, and so does a root heuristic's incumbent.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FLOWCOVERS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_GUBCOVERS, -1), 0);
    // Nor may a root heuristic's incumbent close them.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  }
  void bare_search() {
    plain_search(1);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, -1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_RINSHEUR, -1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTSFACTOR, 1.0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_EACHCUTLIM, 0), 0);
  }
  struct Run {
    int status = -1, stat = -1, nodes = -1, iterations = -1;
    double obj = NAN;
    std::vector<double> x;
  };
  Run run() {
    Run r;
    r.status = ZRVmipopt(env, lp);
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    r.iterations = ZRVgetmipitcnt(env, lp);
    r.x.assign(ZRVgetnumcols(env, lp), NAN);
    if (ZRVgetobjval(env, lp, &r.obj) != 0) r.obj = NAN;
    else ZRVgetx(env, lp, r.x.data(), 0, int(r.x.size()) - 1);
    return r;
  }
};

// Children that leave a binary no value stay empty through packing and
// installation: the search ends at the best point with x = 1, never at the
// model's optimum (x = 0) that a copy of the parent would find.
TEST_F(MipBranchCallback, CreatedEmptyChildStaysEmpty) {
  small_model();
  bare_search();
  using C = std::vector<std::pair<char, double>>;
  const std::vector<std::vector<C>> cases = {
      {{{'U', -1}}, {{'L', 1}}},
      {{{'L', 1}}, {{'U', -1}}},
      {{{'L', 1.5}}, {{'L', 1}}},
      {{{'L', 1}}, {{'L', 1.5}}},
      {{{'B', 0.5}}, {{'L', 1}}},
  };
  const Run plain = run();
  ASSERT_EQ(plain.status, 0);
  EXPECT_NEAR(plain.obj, -7.5, 1e-9);
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    Script s;
    s.mode = Script::ROOT_CHILDREN;
    s.children = cases[c];
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
    small_model();
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(s.failures, 0);
    ASSERT_GE(s.calls, 1);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, -6.5, 1e-9);
    EXPECT_NEAR(r.x[0], 1.0, 1e-9);
  }
}

// Children defined by rows: a row that leaves a binary no value keeps its
// child empty, and a lower-case 'g' row is a '>=' row (read as '<=' it would
// admit the optimum with x = 0).
TEST_F(MipBranchCallback, CreatedRowChildren) {
  small_model();
  bare_search();
  using C = std::vector<std::pair<char, double>>;
  const std::vector<std::vector<C>> cases = {
      {{{'g', 1}}, {{'G', 1.5}}},
      {{{'L', -1}}, {{'g', 1}}},
      {{{'E', 1}}, {{'e', 0.5}}},
      {{{'G', 1}, {'L', 1}}, {{'G', 2}}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    Script s;
    s.mode = Script::ROOT_ROWS;
    s.children = cases[c];
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
    small_model();
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(s.failures, 0);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, -6.5, 1e-9);
    EXPECT_NEAR(r.x[0], 1.0, 1e-9);
  }
  ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
}

// Children split by rows over several columns: each child's row holds in
// its subtree only. In the first case the optimum (y = 0, z = w = 1) lies in
// the second child, which the first child's row z + w <= 1 would leave
// empty; the best point with z + w <= 1 is -7.
TEST_F(MipBranchCallback, ChildrenSplitByRowsOnSeveralColumns) {
  using W = Script::WideRow;
  const std::vector<std::vector<W>> cases = {
      {W{{2, 3}, 'L', 1}, W{{2, 3}, 'G', 2}},
      {W{{2, 3}, 'G', 2}, W{{2, 3}, 'L', 1}},
      {W{{1, 2}, 'L', 1}, W{{1, 2}, 'G', 2}},
      {W{{1, 2, 3}, 'L', 1}, W{{1, 2, 3}, 'G', 2}},
      {W{{0, 2, 3}, 'E', 1}, W{{0, 2, 3}, 'L', 0}},
  };
  for (int threads : {1, 4}) {
    for (size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(testing::Message() << threads << " threads, case " << c);
      bare_search();
      plain_search(threads);
      Script s;
      s.mode = Script::ROOT_WIDE_ROWS;
      s.wide = cases[c];
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
      small_model();
      const Run r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(s.failures, 0);
      EXPECT_EQ(r.stat, 101);
      // The last case leaves out every point with x0 + z + w of 2 or 3:
      // the best is then y = w = 1, -7.
      EXPECT_NEAR(r.obj, c == 4 ? -7.0 : -7.5, 1e-9);
    }
  }
  // p0033 split on two of its columns: both children together hold every
  // point, and the optimum stays.
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    plain_search(threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    Script s;
    s.mode = Script::ROOT_WIDE_ROWS;
    s.wide = {W{{0, 1}, 'L', 1}, W{{0, 1}, 'G', 2}};
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
    ASSERT_TRUE(load("p0033"));
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(s.failures, 0);
    EXPECT_GT(s.calls, 0);
    EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
    EXPECT_NEAR(r.obj, 3089, 1e-6);
  }
  ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
}

// Every branching made again through rows (and rows with bounds) reaches
// the optimum, with one thread and with four deterministic threads, and the
// deterministic runs repeat exactly.
TEST_F(MipBranchCallback, BranchingThroughRowsReachesTheOptimum) {
  struct Model {
    const char *name;
    double optimum;
  };
  for (const Model &m : {Model{"small", -7.5}, Model{"p0033", 3089}}) {
    SCOPED_TRACE(m.name);
    const bool small = std::string(m.name) == "small";
    if (!small && !load(m.name)) GTEST_SKIP() << test_data_missing(miplib3_file(m.name));
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      plain_search(threads);
      // The callback needs branchings: no root incumbent closes the tree.
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
      Run first;
      for (int again = 0; again < 2; ++again) {
        Script s;
        s.mode = Script::AS_ROWS;
        ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
        if (small) small_model();
        else ASSERT_TRUE(load(m.name));
        const Run r = run();
        ASSERT_EQ(r.status, 0);
        EXPECT_GT(s.calls, 0);
        EXPECT_EQ(s.failures, 0);
        EXPECT_EQ(s.overlaps, 0);
        EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
        EXPECT_NEAR(r.obj, m.optimum, 1e-6);
        if (again == 0) first = r;
        else EXPECT_EQ(r.nodes, first.nodes);
      }
    }
  }
  ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
}

// Re-creating the solver's branches, in any order of calls, leaves the run
// as it was: same nodes, iterations and objective, with one thread and with
// four deterministic threads, and no two callbacks run at once.
TEST_F(MipBranchCallback, RecreatedBranchesGiveTheSameRun) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    plain_search(threads);
    // The traditional search, which any control callback selects.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 1), 0);
    Script keep;
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &keep), 0);
    ASSERT_EQ(load("p0033"), true);
    const Run plain = run();
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, nullptr, nullptr), 0);
    ASSERT_EQ(load("p0033"), true);
    const Run none = run();
    // A callback that keeps the branching changes the answer in nothing. It
    // sees the node LP solved again where the choice of the branching
    // changed its bounds, and a node that holds no point then has no
    // children: nodes and iterations may differ from a run without it.
    ASSERT_EQ(none.status, 0);
    EXPECT_NEAR(none.obj, plain.obj, 1e-9);
    ASSERT_EQ(plain.status, 0);
    EXPECT_NEAR(plain.obj, 3089, 1e-6);
    Script s;
    s.mode = Script::RECREATE;
    s.check_incumbent = true;
    DeletionLog del;
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
    ASSERT_EQ(ZRVSsetdeletenodecallbackfunc(env, deletion_cb, &del), 0);
    ASSERT_EQ(load("p0033"), true);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_GT(s.calls, 0);
    EXPECT_EQ(s.failures, 0);
    EXPECT_EQ(s.overlaps, 0);
    EXPECT_EQ(r.nodes, plain.nodes);
    EXPECT_EQ(r.iterations, plain.iterations);
    EXPECT_NEAR(r.obj, plain.obj, 1e-9);
    EXPECT_EQ(s.answers["incumbent twice"], 1);
    // Every child made was announced to the deletion callback once (the
    // tree is empty at the end), and nothing else was.
    for (long long seq : s.created) {
      auto it = del.seen.find(seq);
      EXPECT_TRUE(it != del.seen.end() && it->second == 1) << seq;
    }
    for (auto &[seq, n] : del.seen) EXPECT_EQ(n, 1) << seq;
    ASSERT_EQ(ZRVSsetdeletenodecallbackfunc(env, nullptr, nullptr), 0);
  }
  ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
}

// Action 2 without a branch prunes the node; action 1 stops the run (114
// without an incumbent); a callback's status ends the search: an error code
// as it is, anything else as 1006.
TEST_F(MipBranchCallback, ActionsAndStatuses) {
  small_model();
  bare_search();
  Script s;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
  s.mode = Script::PRUNE;
  Run r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.calls, 1);  // the root was pruned: nothing else was branched
  EXPECT_TRUE(std::isnan(r.obj));

  struct Case {
    Script::Mode mode;
    int status;
    int want_status, want_stat;
  } cases[] = {{Script::STOP, 0, 0, 114}, {Script::FAIL, 5, 1006, -1}, {Script::FAIL, 1234, 1234, -1}};
  for (const Case &c : cases) {
    s.mode = c.mode;
    s.status = c.status;
    s.calls = 0;
    small_model();
    r = run();
    EXPECT_EQ(r.status, c.want_status);
    EXPECT_EQ(s.calls, 1);  // nothing goes on after the callback's answer
    if (c.want_stat > 0) {
      EXPECT_EQ(r.stat, c.want_stat);
    }
  }
}

// Branches a callback creates with user handles and then does not use
// (action 0: the solver's branching stands; a failing status; action 1)
// become no nodes: the node-deletion callback gets each handle back once.
struct UnusedChildren {
  int action = 0, status = 0;
  std::mutex m;
  std::map<void *, int> made, deleted;
  int tokens[64] = {};
  int next = 0;
};
int unused_children_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int, const int *,
                       const int *, const char *, const double *, const double *, int *action) {
  auto *u = static_cast<UnusedChildren *>(handle);
  std::lock_guard<std::mutex> lock(u->m);
  for (int side = 0; side < 2 && u->next < 64; ++side) {
    int col = 1;
    char letter = side ? 'L' : 'U';
    double bound = side;
    void *token = &u->tokens[u->next++];
    if (ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, 1, &col, &letter, &bound, 0.0, token, nullptr) == 0)
      u->made[token]++;
  }
  *action = u->action;
  return u->status;
}
int unused_children_deletion(ZRVENVptr, int, void *handle, ZRVINT64, void *user) {
  auto *u = static_cast<UnusedChildren *>(handle);
  std::lock_guard<std::mutex> lock(u->m);
  if (user) u->deleted[user]++;
  return 0;
}

TEST_F(MipBranchCallback, UnusedCreatedBranchesGiveTheirHandlesBack) {
  struct Case {
    int action, status, want_status;
  } cases[] = {{0, 0, 0}, {0, 5, 1006}, {1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action * 10 + c.status);
    small_model();
    bare_search();
    UnusedChildren u;
    u.action = c.action;
    u.status = c.status;
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, unused_children_cb, &u), 0);
    ASSERT_EQ(ZRVSsetdeletenodecallbackfunc(env, unused_children_deletion, &u), 0);
    Run r = run();
    EXPECT_EQ(r.status, c.want_status);
    if (c.action == 0 && c.status == 0) EXPECT_NEAR(r.obj, -7.5, 1e-9);
    ZRVfreeprob(env, &lp);
    ASSERT_FALSE(u.made.empty());
    EXPECT_EQ(u.deleted, u.made);
    ASSERT_EQ(ZRVSsetdeletenodecallbackfunc(env, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, nullptr, nullptr), 0);
  }
}

// The functions a branch callback calls: node items, the node LP, creating
// branches and their errors.
TEST_F(MipBranchCallback, InCallbackFunctions) {
  small_model();
  bare_search();
  Script s;
  s.mode = Script::QUERIES;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
  Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  const std::map<std::string, int> want = {
      {"depth", 0},          {"depth value", 0},     {"seq", 0},
      {"seqinfo", 0},        {"seqinfo index", 0},   {"index 1", 1003},
      {"item 999", 1003},    {"where 112", 1003},    {"null result", 1004},
      {"nodex", 0},          {"nodex range", 1200},  {"objval", 0},
      {"objval matches x", 1}, {"ctype", 0},         {"ctype binary", 1},
      {"lp", 0},             {"nodelp", 0},          {"problems given", 1},
      {"as default 5", 1200}, {"as default where 106", 1003}, {"as default", 0},
      {"as default seq", 1}, {"bad column", 1200},   {"bad letter", 1622},
      {"neg count", 1003},   {"foreign data", 3003},
      {"info 109", 0},       {"info has incumbent", 0}, {"info 101", 0},
      {"info no incumbent value", 1}, {"info 102", 0}, {"info bound below root LP", 1},
      {"info 123", 0},       {"info thread", 0},     {"info 999", 1003},
      {"nodelb", 0},         {"nodeub", 0},          {"root bounds", 1},
      {"intfeas", 0},        {"intfeas matches x", 1}, {"order", 0},
      {"order none", 1},     {"order no outputs", 1004}, {"incumbent", 1217},
      {"incumbent again", 1217}, {"set handle", 0},  {"old handle null", 1},
      {"branch rows", 0},    {"branch rows none", 1}, {"branch rows 2", 1003},
      {"branch rows where 106", 1003}, {"branch rows no surplus", 1004}, {"branch rows neg space", 1003},
      {"pseudocosts", 0},    {"pseudocosts not negative", 1}, {"pseudocosts no outputs", 1004},
      {"pseudocosts begin -1", 1200}, {"globallb", 0}, {"globalub", 0},
      {"global bounds", 1},  {"ctype end 4", 1200}, {"nodestat where 102", 1003},
      {"sosinfo 247", 0},    {"sets", 0},            {"sosinfo set 0", 1200},
      {"sosinfo where 103", 1003}, {"indicatorinfo 260", 0}, {"indicators", 0},
      {"indicatorinfo 261", 1200}, {"indicatorinfo item 259", 1003}, {"node handle where 102", 1003},
      {"seqinfo unknown", 1200}, {"row bad sense", 1215}, {"row bad column", 1201},
      {"row bad begin", 1200}, {"row null rhs", 1004}, {"row neg count", 1003},
      {"row two columns", 0},
  };
  for (auto &[k, v] : want) EXPECT_EQ(s.answers[k], v) << k;
  // The range lines name the function (the type query as ZRVgetctype).
  for (const char *line : {"ZRVgetcallbacknodex: 'end' value 4", "ZRVgetcallbackpseudocosts: 'begin' value -1",
                           "ZRVgetctype: 'end' value 4", "Illegal sense entry 1", "Column index 7 out of range"})
    EXPECT_NE(errors.find(line), std::string::npos) << line;

  // A third branch in one call is refused.
  Script three;
  three.mode = Script::THREE;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &three), 0);
  small_model();
  r = run();
  EXPECT_EQ(three.answers["create0"], 0);
  EXPECT_EQ(three.answers["create1"], 0);
  EXPECT_EQ(three.answers["create2"], 1006);
}

// The sequence number of a child handed back by a branching call: whole in
// S, and in the plain width 1810 for a number past the 32-bit range, the
// child made all the same (the search still reaches the optimum).
TEST_F(MipBranchCallback, ChildSequenceNumbersPastThe32BitRange) {
  small_model();
  bare_search();
  Script s;
  s.mode = Script::WIDE_SEQ;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
  Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  ASSERT_EQ(s.answers["solver children"], 2);
  EXPECT_EQ(s.answers["plain"], 1810);
  EXPECT_EQ(s.answers["plain seq"], -1);  // no number rather than a wrapped one
  EXPECT_EQ(s.answers["S"], 0);
  EXPECT_EQ(s.answers["S seq whole"], 1);
  EXPECT_NE(errors.find("ZARNO Error  1810"), std::string::npos) << errors;
}

// Rows a callback adds that name a column more than once: the column counts
// once, with the sum of its coefficients (a row longer than the column count
// once ran past the node LP's arrays).
struct RepeatedColumns {
  int lazy = 0, local = 0, lazy_status = -1, local_status = -1;
};
int lazy_repeats(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *r = static_cast<RepeatedColumns *>(handle);
  *action = 0;
  int ind[6] = {3, 3, 3, 3, 3, 3};  // w six times a third: 2 w <= 1
  double val[6] = {1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0};
  r->lazy_status = ZRVcutcallbackadd(env, cbdata, wherefrom, 6, 1.0, 'L', ind, val, 0);
  ++r->lazy;
  return 0;
}
int local_repeats(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *r = static_cast<RepeatedColumns *>(handle);
  *action = 0;
  int ind[6] = {0, 1, 0, 1, 0, 1};  // x + y <= 2 in thirds: valid for binaries
  double val[6] = {1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0};
  r->local_status = ZRVcutcallbackaddlocal(env, cbdata, wherefrom, 6, 2.0, 'L', ind, val);
  ++r->local;
  return 0;
}

TEST_F(MipBranchCallback, RepeatedColumnsOfCallbackRowsAreSummed) {
  // Without presolve, and with it (the rows then mapped to the problem
  // searched).
  for (const int presolve : {0, 1}) {
    small_model();
    bare_search();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    RepeatedColumns rows;
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_repeats, &rows), 0);
    ASSERT_EQ(ZRVsetusercutcallbackfunc(env, local_repeats, &rows), 0);
    Run r = run();
    ASSERT_EQ(r.status, 0) << presolve;
    // By hand: w = 0 leaves y = z = 1 (2y + 2z = 4 <= 5), x = 0: -6.5. Were
    // only the first entry of the lazy row taken (w / 3 <= 1), -7.5.
    EXPECT_NEAR(r.obj, -6.5, 1e-9) << presolve;
    ASSERT_EQ(r.x.size(), 4u);
    EXPECT_NEAR(r.x[3], 0, 1e-9) << presolve;
    EXPECT_GT(rows.lazy, 0) << presolve;
    EXPECT_EQ(rows.lazy_status, 0) << presolve;
    if (rows.local > 0) EXPECT_EQ(rows.local_status, 0) << presolve;
    EXPECT_EQ(errors, "") << presolve;
  }
}

// Items of a special ordered set, read at the root of a model whose LP
// solution violates it (three members nonzero).
TEST_F(MipBranchCallback, SetItems) {
  small_model();
  bare_search();
  char type = '1';
  int beg = 0, members[] = {1, 2, 3};
  double weights[] = {1, 2, 3};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 3, &type, &beg, members, weights, nullptr), 0);
  Script s;
  s.mode = Script::SETS;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  ASSERT_GE(s.calls, 1);
  EXPECT_NEAR(r.obj, -4.0, 1e-9);  // one of y, z, w: w = 1
  const std::map<std::string, int> want = {
      {"sets", 1},       {"type", '1'},      {"members", 3}, {"member 2", 3}, {"weight 2", 3},
      {"member 3", 1200}, {"set 1", 1200},   {"satisfied", 0}, {"node kind", 'X'},
  };
  for (auto &[k, v] : want) EXPECT_EQ(s.answers[k], v) << k;
  ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
}

// Root children of a branch callback, each with x3 fixed one way and one
// row without non-zeros, 0 <= rhs: a row that holds asks nothing, one that
// fails leaves its child without a point. Hand-solved: x3 = 0 leaves
// x1 = x2 = 1, -6.5; x3 = 1 the model's optimum, -7.5.
struct EmptyRows {
  double rhs[2];  // of the child x3 <= 0 and of the child x3 >= 1
  int calls = 0, failures = 0;
};

int empty_rows_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int, const int *,
                  const int *, const char *, const double *, const double *, int *action) {
  auto *e = static_cast<EmptyRows *>(handle);
  if (e->calls++ > 0) return 0;
  for (int k = 0; k < 2; ++k) {
    int col = 3, rbeg = 0, none = 0;
    char letter = k == 0 ? 'U' : 'L', sense = 'L';
    double bound = k, value = 0, rhs = e->rhs[k];
    if (ZRVbranchcallbackbranchgeneral(env, cbdata, wherefrom, 1, &col, &letter, &bound, 1, 0, &rhs, &sense, &rbeg,
                                       &none, &value, 0.0, nullptr, nullptr) != 0)
      ++e->failures;
  }
  *action = 2;
  return 0;
}

TEST_F(MipBranchCallback, ChildRowsWithoutNonZeros) {
  struct Case {
    double rhs[2];
    int stat;
    double obj;
  } cases[] = {
      {{1, 0}, 101, -7.5},
      {{1, -1}, 101, -6.5},
      {{-1, 0}, 101, -7.5},
      {{-1, -1e-3}, 103, NAN},
  };
  for (int threads : {1, 4}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, rhs " << c.rhs[0] << ", " << c.rhs[1]);
      small_model();
      bare_search();
      plain_search(threads);
      EmptyRows e{{c.rhs[0], c.rhs[1]}};
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, empty_rows_cb, &e), 0);
      const Run r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(e.failures, 0);
      EXPECT_EQ(e.calls > 0, true);
      EXPECT_EQ(r.stat, c.stat);
      if (c.stat == 101) EXPECT_NEAR(r.obj, c.obj, 1e-9);
      ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
    }
  }
}

// A branch callback that splits on the most fractional integer column of the
// node's values, read at every call: strong branching fixes columns of the
// node LP before the call, and the LP solved again shows the node's values
// (it answered 1217 before). The run ends at p0033's published optimum.
struct OwnSplit {
  int calls = 0, failures = 0, no_values = 0;
};

int own_split_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int, const int *,
                 const int *, const char *, const double *, const double *, int *action) {
  auto *o = static_cast<OwnSplit *>(handle);
  ++o->calls;
  *action = 0;
  ZRVLPptr user = nullptr;
  if (ZRVgetcallbacklp(env, cbdata, wherefrom, &user) != 0) return ++o->failures, 0;
  const int n = ZRVgetnumcols(env, user);
  std::vector<double> x(n), lb(n), ub(n);
  std::vector<char> types(n);
  const int st = ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, n - 1);
  if (st != 0) {
    ++o->no_values;
    return 0;
  }
  if (ZRVgetcallbackctype(env, cbdata, wherefrom, types.data(), 0, n - 1) != 0 ||
      ZRVgetcallbacknodelb(env, cbdata, wherefrom, lb.data(), 0, n - 1) != 0 ||
      ZRVgetcallbacknodeub(env, cbdata, wherefrom, ub.data(), 0, n - 1) != 0)
    return ++o->failures, 0;
  int best = -1;
  double most = 1e-6;
  for (int j = 0; j < n; ++j) {
    if (!(lb[j] - 1e-6 <= x[j] && x[j] <= ub[j] + 1e-6)) ++o->failures;
    const double f = x[j] - std::floor(x[j]);
    if (types[j] != 'C' && std::min(f, 1 - f) > most) most = std::min(f, 1 - f), best = j;
  }
  if (best < 0) return 0;  // the solver's branching stands
  for (int k = 0; k < 2; ++k) {
    char letter = k == 0 ? 'U' : 'L';
    double bound = k == 0 ? std::floor(x[best]) : std::ceil(x[best]);
    if (ZRVbranchcallbackbranchbds(env, cbdata, wherefrom, 1, &best, &letter, &bound, 0.0, nullptr, nullptr) != 0)
      ++o->failures;
  }
  *action = 2;
  return 0;
}

TEST_F(MipBranchCallback, NodeValuesAfterStrongBranchingFixings) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ASSERT_TRUE(load("p0033"));
    plain_search(threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 3), 0);  // strong branching
    OwnSplit o;
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, own_split_cb, &o), 0);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
    EXPECT_NEAR(r.obj, 3089, 1e-6);
    EXPECT_GT(o.calls, 10);
    EXPECT_EQ(o.no_values, 0);
    EXPECT_EQ(o.failures, 0);
    ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
    ZRVsetintparam(env, ZRV_PARAM_VARSEL, 0);
  }
}

// Outside a callback: the where-from code is judged before the missing
// data.
TEST_F(MipBranchCallback, OutsideACallback) {
  int depth = 0;
  EXPECT_EQ(ZRVgetcallbacknodeinfo(env, nullptr, 112, 0, 204, &depth), 1003);
  EXPECT_EQ(ZRVgetcallbacknodeinfo(env, nullptr, 102, 0, 204, &depth), 3003);
  int seq = 0;
  EXPECT_EQ(ZRVbranchcallbackbranchasZARNO(env, nullptr, 102, 0, nullptr, &seq), 3003);
  EXPECT_EQ(seq, -1);
  ZRVLPptr p = nullptr;
  EXPECT_EQ(ZRVgetcallbacklp(nullptr, nullptr, 102, &p), ZRVERR_NO_ENVIRONMENT);
  int i = 0;
  double v = 1;
  EXPECT_EQ(ZRVcutcallbackadd(env, nullptr, 102, 1, 0.0, 'L', &i, &v, 0), 1003);
  EXPECT_EQ(ZRVcutcallbackadd(env, nullptr, 106, 1, 0.0, 'L', &i, &v, 0), 3003);
  EXPECT_EQ(ZRVcutcallbackaddlocal(env, nullptr, 115, 1, 0.0, 'L', &i, &v), 3003);
}

// What the incumbent, heuristic, node and solve callbacks of a test do;
// the handle points at it.
struct Control {
  int calls = 0;
  int action = 0;  // the user action every call answers
  int status = 0;  // the status every call returns
  bool reject = false;
  double reject_under = -1e300;  // incumbent: refuse points of lower objective
  std::vector<std::vector<double>> offers;  // heuristic: solutions offered, one per call
  int offer_check = 0;
  std::vector<double> seen_best;  // heuristic: the best integer value at each call
  std::vector<std::pair<double, double>> objectives;  // incumbent: (given, c'x)
  std::vector<int> wheres;                            // incumbent: where-from of each call
  int node_shift = -1;  // node: index = start value + shift
  bool own_solve = false;
  bool stop_with_incumbent = false;  // node: action 1 once an incumbent exists
  std::atomic<int> inside{0};
  int overlaps = 0;
  void enter() {
    if (inside.fetch_add(1) != 0) ++overlaps;
    ++calls;
  }
};

int incumbent_cb(ZRVENVptr, void *, int wherefrom, void *handle, double objval, double *x, int *isfeas, int *action) {
  auto *c = static_cast<Control *>(handle);
  c->enter();
  const double cost[] = {1, -3, -3.5, -4};
  double cx = 0;
  for (int j = 0; j < 4; ++j) cx += cost[j] * x[j];
  c->objectives.push_back({objval, cx});
  c->wheres.push_back(wherefrom);
  if (c->reject || cx < c->reject_under) *isfeas = 0;
  *action = c->action;
  c->inside.fetch_sub(1);
  return c->status;
}

int heuristic_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double *objval, double *x, int *check,
                 int *action) {
  auto *c = static_cast<Control *>(handle);
  c->enter();
  double best = 0;
  ZRVgetcallbackinfo(env, cbdata, wherefrom, 101, &best);
  c->seen_best.push_back(best);
  *action = c->action;
  if (static_cast<size_t>(c->calls) <= c->offers.size()) {
    const std::vector<double> &o = c->offers[c->calls - 1];
    std::copy(o.begin(), o.end(), x);
    *objval = -1e9;  // the search computes the value itself
    *check = c->offer_check;
    *action = 2;
  }
  c->inside.fetch_sub(1);
  return c->status;
}

int node_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, ZRVINT64 *index, int *action) {
  auto *c = static_cast<Control *>(handle);
  c->enter();
  *action = c->action;
  if (c->stop_with_incumbent) {
    int has = 0;
    ZRVgetcallbackinfo(env, cbdata, wherefrom, 109, &has);
    *action = has ? 1 : 0;
  }
  if (c->action == 2) *index += c->node_shift;
  c->inside.fetch_sub(1);
  return c->status;
}

int solve_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<Control *>(handle);
  c->enter();
  *action = c->action;
  if (c->own_solve) {
    ZRVLPptr node = nullptr;
    if (ZRVgetcallbacknodelp(env, cbdata, wherefrom, &node) == 0 && ZRVdualopt(env, node) == 0) *action = 2;
  }
  c->inside.fetch_sub(1);
  return c->status;
}

class MipControlCallbacks : public MipBranchCallback {
 protected:
  std::string log;
  std::string branch_log;  // the log channel, where a test adds it
  void capture_log() {
    Channel *res, *warn, *err, *lg;
    env_get_channels(env, &res, &warn, &err, &lg);
    msg_add_func_destination(env, res, &log, sink);
  }
  void clear_callbacks() {
    ZRVsetincumbentcallbackfunc(env, nullptr, nullptr);
    ZRVsetheuristiccallbackfunc(env, nullptr, nullptr);
    ZRVSsetnodecallbackfunc(env, nullptr, nullptr);
    ZRVsetsolvecallbackfunc(env, nullptr, nullptr);
  }
  void TearDown() override {
    clear_callbacks();
    MipBranchCallback::TearDown();
  }
};

// The incumbent callback sees each candidate with its objective in the
// user's sense; rejecting every one leaves the run without an incumbent.
TEST_F(MipControlCallbacks, IncumbentCallbackAcceptsOrRejects) {
  small_model();
  bare_search();
  Control accept;
  ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &accept), 0);
  Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.stat, 101);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  ASSERT_GT(accept.calls, 0);
  for (auto &[given, cx] : accept.objectives) EXPECT_NEAR(given, cx, 1e-9);

  // Refused points are excluded by branching: the run ends with the best
  // point the callback takes, found here by enumerating the 16 binary
  // points, or infeasible when it takes none. On 1 and 4 deterministic
  // threads.
  const double cost[] = {1, -3, -3.5, -4};
  for (int threads : {1, 4}) {
    for (double under : {-7.4, -6.9, -6.4, 1e300}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, refusing below " << under);
      double want = 1e300;
      for (int b = 0; b < 16; ++b) {
        double cx = 0;
        int knap = 0;
        for (int j = 0; j < 4; ++j) cx += cost[j] * ((b >> j) & 1), knap += j > 0 ? 2 * ((b >> j) & 1) : 0;
        if (knap <= 5 && cx >= under) want = std::min(want, cx);
      }
      Control reject;
      reject.reject_under = under;
      bare_search();
      plain_search(threads);
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &reject), 0);
      small_model();
      r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(reject.overlaps, 0);
      if (want == 1e300) {
        EXPECT_GT(reject.calls, 1);  // every integral point was offered and refused
        EXPECT_EQ(r.stat, 103);
        EXPECT_TRUE(std::isnan(r.obj));
      } else {
        EXPECT_EQ(r.stat, 101);
        EXPECT_NEAR(r.obj, want, 1e-9);
      }
    }
  }
}

// A heuristic callback's better feasible point becomes the incumbent (a '+'
// line in the log) with the objective of its values; a worse point, and a
// point that breaks a row although the user asked for no check, are
// ignored: neither reaches the incumbent callback.
TEST_F(MipControlCallbacks, HeuristicCallbackSolutions) {
  struct Case {
    std::vector<std::vector<double>> offers;
    size_t want_118;  // points that reached the incumbent callback from the heuristic
    double best_after_first;
  } cases[] = {
      {{{1, 0, 0, 1}, {1, 1, 0, 0}}, 1, -3},  // -3 taken, then -2 ignored
      {{{0, 1, 1, 1}}, 0, 1e75},              // -10.5 breaks the row
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want_118);
    clear_callbacks();
    small_model();
    bare_search();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
    log.clear();
    capture_log();
    Control h, seen;
    h.offers = c.offers;
    ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &h), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &seen), 0);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, -7.5, 1e-9);
    ASSERT_GE(h.seen_best.size(), 2u);
    EXPECT_EQ(h.seen_best[0], 1e75);
    // Never better than the true optimum: the broken point was not taken.
    for (double b : h.seen_best) EXPECT_GE(b, -7.5 - 1e-9);
    if (c.best_after_first < 1e75) {
      EXPECT_LE(h.seen_best[1], c.best_after_first);
    }
    std::vector<double> from_heuristic;
    for (size_t k = 0; k < seen.objectives.size(); ++k)
      if (seen.wheres[k] == 118) from_heuristic.push_back(seen.objectives[k].first);
    EXPECT_EQ(from_heuristic.size(), c.want_118);
    if (c.want_118 > 0) {
      EXPECT_NEAR(from_heuristic[0], -3, 1e-9);
      EXPECT_NE(log.find("+ "), std::string::npos) << log;
    }
  }
}

// A point a heuristic callback sets reaches the solution pool like any
// other found one: the search never finds the worse point (1, 0, 0, 1)
// itself (its nodes are cut off by it), yet the pool holds it after the run.
TEST_F(MipControlCallbacks, HeuristicCallbackSolutionReachesThePool) {
  clear_callbacks();
  small_model();
  bare_search();
  Control h;
  h.offers = {{1, 0, 0, 1}};
  ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &h), 0);
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.stat, 101);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  const int count = ZRVgetsolnpoolnumsolns(env, lp);
  bool pooled = false;
  for (int k = 0; k < count; ++k) {
    double v = 0;
    std::vector<double> x(4, NAN);
    ASSERT_EQ(ZRVgetsolnpoolobjval(env, lp, k, &v), 0);
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, k, x.data(), 0, 3), 0);
    if (x == std::vector<double>{1, 0, 0, 1}) {
      pooled = true;
      EXPECT_NEAR(v, -3, 1e-9);
    }
  }
  EXPECT_TRUE(pooled) << count << " pool members";
}

// A node callback taking the last open node instead of the search's choice
// reaches the same optimum, with one thread and, reproducibly, with four
// deterministic threads; no two calls overlap.
TEST_F(MipControlCallbacks, NodeCallbackChoosesTheNextNode) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    plain_search(threads);
    std::vector<int> nodes;
    for (int rep = 0; rep < (threads > 1 ? 2 : 1); ++rep) {
      Control c;
      c.action = 2;
      c.node_shift = -1;
      ASSERT_EQ(ZRVSsetnodecallbackfunc(env, node_cb, &c), 0);
      ASSERT_TRUE(load("p0033"));
      const Run r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.stat, 101);
      EXPECT_NEAR(r.obj, 3089, 1e-6);
      EXPECT_GT(c.calls, 0);
      EXPECT_EQ(c.overlaps, 0);
      nodes.push_back(r.nodes);
    }
    if (nodes.size() == 2) {
      EXPECT_EQ(nodes[0], nodes[1]);
    }
  }
}

// A solve callback that solves the node LP itself and answers 2 changes
// nothing: same optimum, nodes and iterations as without it.
TEST_F(MipControlCallbacks, SolveCallbackSolvingTheNodeLp) {
  small_model();
  bare_search();
  const Run plain = run();
  ASSERT_EQ(plain.status, 0);
  Control c;
  c.own_solve = true;
  ASSERT_EQ(ZRVsetsolvecallbackfunc(env, solve_cb, &c), 0);
  small_model();
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_GT(c.calls, 0);
  EXPECT_NEAR(r.obj, plain.obj, 1e-9);
  EXPECT_EQ(r.nodes, plain.nodes);
  EXPECT_EQ(r.stat, plain.stat);
}

// User action 1 stops the run from every kind of callback (114 without an
// incumbent, 113 with one), a non-error status is 1006, an error code
// passes through, and a node index out of range is 1200.
TEST_F(MipControlCallbacks, ActionsAndStatusesOfEachKind) {
  struct Case {
    const char *kind;
    int action, status, node_shift;
    int want_status, want_stat;
  } cases[] = {
      {"incumbent", 1, 0, 0, 0, 114}, {"incumbent", 0, 7, 0, 1006, -1}, {"incumbent", 0, 1234, 0, 1234, -1},
      {"heuristic", 1, 0, 0, 0, 114}, {"heuristic", 0, 7, 0, 1006, -1},
      {"solve", 1, 0, 0, 0, 114},     {"solve", 0, 1234, 0, 1234, -1},   {"solve", 3, 0, 0, 1006, -1},
      {"node", 1, 0, 0, 0, 114},      {"node", 0, 7, 0, 1006, -1},       {"node", 2, 0, 1000, 1200, -1},
      {"node", 2, 0, -1000, 1200, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.action) + " " + std::to_string(c.status));
    clear_callbacks();
    Control cb;
    cb.action = c.action;
    cb.status = c.status;
    cb.node_shift = c.node_shift;
    const std::string k = c.kind;
    if (k == "incumbent") {
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &cb), 0);
    }
    if (k == "heuristic") {
      ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &cb), 0);
    }
    if (k == "solve") {
      ASSERT_EQ(ZRVsetsolvecallbackfunc(env, solve_cb, &cb), 0);
    }
    if (k == "node") {
      ASSERT_EQ(ZRVSsetnodecallbackfunc(env, node_cb, &cb), 0);
    }
    small_model();
    bare_search();
    const Run r = run();
    EXPECT_EQ(r.status, c.want_status);
    EXPECT_EQ(cb.calls, 1);  // nothing goes on after the answer
    if (c.want_stat > 0) {
      EXPECT_EQ(r.stat, c.want_stat);
    }
  }
  // Stopped once an incumbent exists: 113.
  clear_callbacks();
  Control late;
  late.stop_with_incumbent = true;
  ASSERT_EQ(ZRVSsetnodecallbackfunc(env, node_cb, &late), 0);
  small_model();
  const Run r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stat, 113);
  EXPECT_LE(r.obj, -6.5 + 1e-9);
}

// Progress of long root work reaches the informational callback at most
// once per 500 ticks unless forced, stops the work with 114 when answered
// non-zero, and stays silent after a restart.
TEST_F(MipControlCallbacks, ProgressAtMostOncePer500Ticks) {
  small_model();
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  MipSolveRecord *solve = lp->mip->solve;
  ASSERT_NE(solve, nullptr);
  TickCounter *ticks = env_counter(env);
  const uint64_t period = tick_from_dettime(500.0);
  uint64_t mark = ticks->count;
  EXPECT_EQ(mip_callback_progress(env, lp, solve, lp, 0, 0.5, 107, 1, &mark, true), 0);  // none registered
  struct Seen {
    int calls = 0, status = 0;
    int phase = -1;
    double value = -1;  // the value the query gives for the call's code
  } seen;
  auto info = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *s = static_cast<Seen *>(handle);
    if (wherefrom >= 107 && wherefrom <= 110) {
      ++s->calls;
      const int which[] = {114, 116, 118, 121};
      if (ZRVgetcallbackinfo(env, cbdata, wherefrom, which[wherefrom - 107], &s->value) != 0) s->value = -2;
      if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 113, &s->phase) != 0) s->phase = -2;
    }
    return s->status;
  };
  ASSERT_EQ(ZRVsetinfocallbackfunc(env, info, &seen), 0);
  const uint64_t start = ticks->count;
  mark = start;
  ticks->count = start + period;  // exactly 500 ticks: not yet
  EXPECT_EQ(mip_callback_progress(env, lp, solve, lp, 0, 0.5, 108, 0, &mark, false), 0);
  EXPECT_EQ(seen.calls, 0);
  ticks->count = start + period + 1;
  EXPECT_EQ(mip_callback_progress(env, lp, solve, lp, 0, 0.5, 109, 0, &mark, false), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.value, 0.5);
  EXPECT_EQ(mark, start + period + 1);
  EXPECT_EQ(mip_callback_progress(env, lp, solve, lp, 0, 0.6, 110, 0, &mark, false), 0);
  EXPECT_EQ(seen.calls, 1);  // within the period
  // Forced, and through the entry the work below the search reports by.
  MipWorkProgress report{lp, solve, lp, 0, 0.7, MIP_PROGRESS_CLIQUES_PROBING, 2, &mark, true};
  EXPECT_EQ(mip_report_work_progress(env, &report), 0);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.value, 0.7);
  EXPECT_EQ(seen.phase, 2);
  seen.status = 1;
  EXPECT_EQ(mip_callback_progress(env, lp, solve, lp, 0, 0.8, 107, 2, &mark, true), 114);
  solve->summary.restart_count = 1;
  EXPECT_EQ(mip_callback_progress(env, lp, solve, lp, 0, 0.9, 107, 2, &mark, true), 0);
  EXPECT_EQ(seen.calls, 3);
  solve->summary.restart_count = 0;
  ZRVsetinfocallbackfunc(env, nullptr, nullptr);
}

// What a test's informational or MIP callback saw during the search.
struct Progress {
  int calls = 0;
  int stop_after = -1;  // answer 1 from this call on
  std::map<int, int> wheres;
  std::map<std::string, int> answers;
  std::atomic<int> inside{0};
  int overlaps = 0;
};

int progress_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *p = static_cast<Progress *>(handle);
  if (p->inside.fetch_add(1) != 0) ++p->overlaps;
  ++p->calls;
  ++p->wheres[wherefrom];
  if (wherefrom == 101 && !p->answers.count("nodes")) {
    int nodes = -1, has = -1;
    double best = 0, bound = 0;
    ZRVINT64 left = -1;
    p->answers["info 103"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 103, &nodes);
    p->answers["nodes"] = nodes;
    p->answers["info 109"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 109, &has);
    p->answers["info 101"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 101, &best);
    p->answers["info 102"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 102, &bound);
    p->answers["info 141"] = ZRVgetcallbackinfo(env, cbdata, wherefrom, 141, &left);
    p->answers["left not negative"] = left >= 0;
    // Inside the informational callback nothing else answers.
    int depth = -1;
    p->answers["nodeinfo"] = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 204, &depth);
    ZRVINCUMBENTCALLBACKFUNC *fn = nullptr;
    void *h = nullptr;
    p->answers["getter"] = ZRVgetincumbentcallbackfunc(env, &fn, &h);
  }
  const int answer = p->stop_after >= 0 && p->calls > p->stop_after ? 1 : 0;
  p->inside.fetch_sub(1);
  return answer;
}

// The informational callback is called with where-from 101 while the tree
// search runs, with one thread and with four deterministic threads; inside
// it the search's figures answer and everything else refuses with 1804. A
// non-zero answer stops the run (114 without an incumbent, 113 with one).
// The MIP callback gets the same calls and may read the node.
TEST_F(MipControlCallbacks, ProgressCallsDuringTheSearch) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    plain_search(threads);
    Progress p;
    ASSERT_EQ(ZRVsetinfocallbackfunc(env, progress_cb, &p), 0);
    ASSERT_TRUE(load("p0033"));
    Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.obj, 3089, 1e-6);
    EXPECT_GT(p.wheres[101], 0);
    EXPECT_EQ(p.overlaps, 0);
    const std::map<std::string, int> want = {
        {"info 103", 0}, {"info 109", 0}, {"info 101", 0},  {"info 102", 0},
        {"info 141", 0}, {"left not negative", 1}, {"nodeinfo", 1804}, {"getter", 1804},
    };
    for (auto &[k, v] : want) EXPECT_EQ(p.answers[k], v) << k;

    // Stopped at the first call and at a later one.
    for (int after : {0, 5}) {
      SCOPED_TRACE(after);
      Progress stop;
      stop.stop_after = after;
      ASSERT_EQ(ZRVsetinfocallbackfunc(env, progress_cb, &stop), 0);
      ASSERT_TRUE(load("p0033"));
      r = run();
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.stat == 113 || r.stat == 114) << r.stat;
      if (r.stat == 113) {
        EXPECT_GE(r.obj, 3089 - 1e-6);  // never better than the optimum
      }
      EXPECT_LE(stop.wheres[101], after + 2);  // the call that stopped, and the closing report
    }
    ASSERT_EQ(ZRVsetinfocallbackfunc(env, nullptr, nullptr), 0);
  }

  // The MIP callback: a control callback, so the traditional search; it may
  // read the node in process.
  plain_search(1);
  Progress m;
  auto mip_cb = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *p = static_cast<Progress *>(handle);
    ++p->calls;
    ++p->wheres[wherefrom];
    int depth = -1;
    const int st = ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 204, &depth);
    if (st != 0 || depth < 0) ++p->answers["node refused"];
    return 0;
  };
  ASSERT_EQ(ZRVsetmipcallbackfunc(env, mip_cb, &m), 0);
  ASSERT_TRUE(load("p0033"));
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, 3089, 1e-6);
  EXPECT_GT(m.wheres[101], 0);
  EXPECT_EQ(m.answers["node refused"], 0);
  ZRVsetmipcallbackfunc(env, nullptr, nullptr);
}

// The heuristic callback runs in the root's cut loop, before the tree: a
// solution within the gap asked for ends the run at the root, with a '+'
// line in the log.
TEST_F(MipControlCallbacks, HeuristicCallbackAtTheRoot) {
  small_model();
  bare_search();
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0.5), 0);  // the root bound is -9
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  log.clear();
  capture_log();
  Control h;
  h.offers = {{0, 0, 1, 1}};
  ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &h), 0);
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.stat, 102);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  EXPECT_EQ(r.nodes, 0);
  EXPECT_EQ(h.calls, 1);
  EXPECT_NE(log.find("+ "), std::string::npos) << log;
}

// A control callback with the search method left automatic: the warning,
// the traditional search, and the branching column, direction, node number,
// parent and depth of each logged node on the log channel.
TEST_F(MipControlCallbacks, TraditionalSearchShowsBranchColumns) {
  small_model();
  bare_search();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
  Channel *res, *warn, *err, *lg;
  env_get_channels(env, &res, &warn, &err, &lg);
  msg_add_func_destination(env, lg, &branch_log, sink);
  Control c;
  ASSERT_EQ(ZRVSsetnodecallbackfunc(env, node_cb, &c), 0);
  warnings.clear();
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  EXPECT_NE(warnings.find("Warning: Control callbacks may disable some MIP features.\n"), std::string::npos);
  int search = -1;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_MIPSEARCH, &search), 0);
  EXPECT_EQ(search, 0);
  EXPECT_NE(branch_log.find("         Variable B NodeID Parent  Depth"), std::string::npos) << branch_log;
  // A node below the root: its branching column right-aligned in 16
  // characters, the direction, its number, its parent's and its depth.
  EXPECT_TRUE(std::regex_search(branch_log, std::regex(" {0,15}\\S{1,16} [DU] +[1-9][0-9]* +[0-9]+ +[1-9][0-9]*")))
      << branch_log;
}

// Sequence number 0 while the search holds no node at all (the closing
// progress report of a search that emptied its tree) answers 0 for the
// node items; while a node is in process the lookup finds its number.
TEST_F(MipControlCallbacks, SequenceNumberZeroWithoutNodes) {
  small_model();
  bare_search();
  struct Seen {
    std::vector<std::vector<long long>> calls;  // per call: statuses and values
  } seen;
  auto cb = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *m = static_cast<Seen *>(handle);
    ZRVINT64 seq = -1, index64 = -1;
    int depth = -1, index = -1;
    std::vector<long long> c;
    c.push_back(ZRVgetcallbackseqinfo(env, cbdata, wherefrom, 0, 220, &seq));
    c.push_back(seq);
    c.push_back(ZRVgetcallbackseqinfo(env, cbdata, wherefrom, 0, 204, &depth));
    c.push_back(depth);
    c.push_back(ZRVgetcallbackseqinfo(env, cbdata, wherefrom, 0, 211, &index));
    c.push_back(index);
    c.push_back(ZRVgetcallbackseqinfo(env, cbdata, wherefrom, 0, 221, &index64));
    c.push_back(index64);
    c.push_back(ZRVgetcallbackseqinfo(env, cbdata, wherefrom, 1, 204, &depth));
    m->calls.push_back(c);
    return 0;
  };
  ASSERT_EQ(ZRVsetmipcallbackfunc(env, cb, &seen), 0);
  const Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  ASSERT_GE(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls.back(), (std::vector<long long>{0, 0, 0, 0, 0, 0, 0, 0, 1200}));
  // The root in process has no sequence number: 0 is not found there.
  EXPECT_EQ(seen.calls.front()[0], 1200);
  ZRVsetmipcallbackfunc(env, nullptr, nullptr);
}

// A loose two-row 0-1 knapsack (maximise): without cuts and heuristics the
// search keeps many nodes open.
void knapsack_model(ZRVENVptr env, ZRVLPptr lp, int n) {
  uint32_t s = 777;
  auto next = [&s](int range) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) % static_cast<uint32_t>(range));
  };
  std::vector<double> value, lb(n, 0.0), ub(n, 1.0), val;
  std::vector<int> ind;
  std::vector<char> types(n, 'B');
  std::vector<double> w[2];
  double cap[2] = {0, 0};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < 2; ++i) {
      w[i].push_back(20 + next(60));
      cap[i] += w[i].back() / 2;
    }
    value.push_back(0.5 * (w[0][j] + w[1][j]) + next(10) + 0.01 * next(97));
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < n; ++j) {
      ind.push_back(j);
      val.push_back(w[i][j]);
    }
  cap[0] = std::floor(cap[0]);
  cap[1] = std::floor(cap[1]);
  int beg[] = {0, n};
  char sense[] = {'L', 'L'};
  ASSERT_EQ(ZRVnewcols(env, lp, n, value.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 2 * n, cap, sense, beg, ind.data(), val.data(), nullptr, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
}

// Open nodes moved to node files (kept in memory, or on disk): the node
// callback numbers them after the open nodes and reading one answers 3504;
// every sequence number created through the branch callback reaches the
// node-deletion callback exactly once, including nodes that went through a
// node file and the nodes still open when a node limit ends the run.
TEST_F(MipControlCallbacks, NodeFilesAndNodeDeletion) {
  const std::string workdir = test_tmp_path("work");
  mkdir(workdir.c_str(), 0755);
  struct Probe {
    int in_file = 0, beyond = 0, open_read = 0, failures = 0;
  };
  auto probe_cb = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle, ZRVINT64 *index, int *action) {
    auto *p = static_cast<Probe *>(handle);
    *action = 0;
    const ZRVINT64 first = *index;  // the nodes in hand and the open nodes come before it
    int depth = -1;
    if (first > 0) {
      if (ZRVSgetcallbacknodeinfo(env, cbdata, wherefrom, first - 1, 204, &depth) == 0 && depth >= 0) ++p->open_read;
      else ++p->failures;
    }
    const int st = ZRVSgetcallbacknodeinfo(env, cbdata, wherefrom, first, 204, &depth);
    if (st == 3504) ++p->in_file;
    else if (st == 1200) ++p->beyond;
    else ++p->failures;
    return 0;
  };
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    bare_search();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
    for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS,
                  ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS,
                  ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
      ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_WORKMEM, 0.002), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODEFILEIND, mode), 0);
    ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_WORKDIR, workdir.c_str()), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 150), 0);
    log.clear();
    capture_log();
    Probe probe;
    Script s;
    s.mode = Script::RECREATE;
    DeletionLog del;
    ASSERT_EQ(ZRVSsetnodecallbackfunc(env, probe_cb, &probe), 0);
    ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
    ASSERT_EQ(ZRVSsetdeletenodecallbackfunc(env, deletion_cb, &del), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "knapsack");
    knapsack_model(env, lp, 24);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 105) << r.nodes;  // the node limit, with open nodes left
    EXPECT_NE(log.find("Nodefile size"), std::string::npos);
    EXPECT_GT(probe.in_file, 0);
    EXPECT_GT(probe.open_read, 0);
    EXPECT_EQ(probe.failures, 0);
    EXPECT_EQ(s.failures, 0);
    // The open nodes, in the pool and in files, go with the problem.
    ZRVfreeprob(env, &lp);
    ASSERT_GT(s.created.size(), 150u);
    for (long long seq : s.created) {
      auto it = del.seen.find(seq);
      EXPECT_TRUE(it != del.seen.end() && it->second == 1) << seq;
    }
    for (auto &[seq, n] : del.seen) EXPECT_EQ(n, 1) << seq;
    ZRVSsetdeletenodecallbackfunc(env, nullptr, nullptr);
    ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
  }
}

// A row a x (sense) rhs over the columns of the problem searched.
struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
  double excess(const double *x) const {
    double a = 0;
    for (size_t k = 0; k < ind.size(); ++k) a += val[k] * x[ind[k]];
    return sense == 'E' ? std::fabs(a - rhs) : (sense == 'L' || sense == 'l') ? a - rhs : rhs - a;
  }
};

// What a test's cut callbacks do; the handle points at it.
struct Cuts {
  std::vector<Row> rows;      // lazy: the constraints the model lacks; user cuts: the model's rows
  std::vector<int> wheres;    // where-from of each call
  std::vector<int> sources;   // lazy: item 143 of each call
  std::vector<std::vector<double>> points;  // lazy: the point of each call
  int added = 0;              // rows added
  int action = 0;
  int failures = 0;
  std::map<std::string, int> answers;  // bad input, asked at the first call
  std::vector<std::vector<double>> rays;      // lazy: the points shown at 116
  std::vector<std::vector<double>> accepted;  // points the incumbent callback saw
  size_t n = 0;                               // their length
  std::atomic<int> inside{0};
  int overlaps = 0;
  std::mutex m;
};

std::vector<double> callback_x(ZRVENVptr env, void *cbdata, int wherefrom) {
  ZRVLPptr user = nullptr;
  if (ZRVgetcallbacklp(env, cbdata, wherefrom, &user) != 0) return {};
  std::vector<double> x(ZRVgetnumcols(env, user));
  if (x.empty() || ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, int(x.size()) - 1) != 0) return {};
  return x;
}

// Adds every held row the point violates.
int lazy_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<Cuts *>(handle);
  if (c->inside.fetch_add(1) != 0) ++c->overlaps;
  c->wheres.push_back(wherefrom);
  int source = 0;
  c->sources.push_back(ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 143, &source) == 0 ? source : -1);
  const std::vector<double> x = callback_x(env, cbdata, wherefrom);
  if (x.empty()) ++c->failures;
  if (wherefrom == 116) c->rays.push_back(x);
  c->points.push_back(x);
  for (const Row &r : c->rows)
    if (!x.empty() && r.excess(x.data()) > 1e-6) {
      std::vector<int> ind = r.ind;
      std::vector<double> val = r.val;
      if (ZRVcutcallbackadd(env, cbdata, wherefrom, int(ind.size()), r.rhs, r.sense, ind.data(), val.data(), 0) != 0)
        ++c->failures;
      ++c->added;
    }
  *action = c->action;
  c->inside.fetch_sub(1);
  return 0;
}

int record_incumbent(ZRVENVptr, void *, int, void *handle, double, double *x, int *, int *) {
  auto *c = static_cast<Cuts *>(handle);
  std::lock_guard<std::mutex> lock(c->m);
  c->accepted.emplace_back(x, x + c->n);
  return 0;
}

class MipCutCallbacks : public MipControlCallbacks {
 protected:
  void TearDown() override {
    ZRVsetlazyconstraintcallbackfunc(env, nullptr, nullptr);
    ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
    MipControlCallbacks::TearDown();
  }
  // min -x - y, x binary, 0 <= y <= 10, y - 5x <= 3: the LP optimum
  // x = 1, y = 8 is integral already.
  void mixed_model() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "mixed");
    ASSERT_NE(lp, nullptr);
    double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {1, 10};
    char types[] = {'B', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
    double rhs = 3;
    char sense = 'L';
    int beg = 0, ind[] = {0, 1};
    double val[] = {-5, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
};

// Integral points a lazy-constraint callback rejects are excluded and the
// optimum stays: the callback holds constraints the model lacks, the run
// ends at the hand-solved optimum of the model with them, on 1 and 4
// deterministic threads, and every point that reaches the incumbent
// satisfies them.
TEST_F(MipCutCallbacks, IntegralPointsALazyCallbackRejectsAreExcluded) {
  struct Case {
    const char *name;
    bool mixed;
    std::vector<Row> lazy;
    double optimum;
  };
  const std::vector<Case> cases = {
      // z + w <= 1 on the knapsack: y and w, -7.
      {"z + w <= 1", false, {{{2, 3}, {1, 1}, 'L', 1}}, -7.0},
      // The same row written as -z - w >= -1 ('g'): stored negated.
      {"-z - w >= -1", false, {{{2, 3}, {-1, -1}, 'g', -1}}, -7.0},
      // Two rows: y + w <= 1 and z + w <= 1: y and z, -6.5.
      {"two rows", false, {{{1, 3}, {1, 1}, 'L', 1}, {{2, 3}, {1, 1}, 'L', 1}}, -6.5},
      // y <= 4 cuts off the integral LP point (1, 8) while x = 1 still
      // holds the optimum (1, 4): the row must reach the LP, not the
      // assignment x = 1 be dropped.
      {"mixed y <= 4", true, {{{1}, {1}, 'L', 4}}, -5.0},
  };
  for (const Case &c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      if (c.mixed) mixed_model();
      else small_model();
      bare_search();
      plain_search(threads);
      Cuts cuts;
      cuts.rows = c.lazy;
      cuts.n = c.mixed ? 2 : 4;
      ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &cuts), 0);
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, record_incumbent, &cuts), 0);
      Run r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.stat, 101);
      EXPECT_NEAR(r.obj, c.optimum, 1e-9);
      EXPECT_EQ(cuts.failures, 0);
      EXPECT_EQ(cuts.overlaps, 0);
      EXPECT_GT(cuts.added, 0);
      for (int w : cuts.wheres) EXPECT_EQ(w, 115);
      for (int s : cuts.sources) EXPECT_TRUE(s == 111 || s == 117) << s;
      for (const Row &row : c.lazy) {
        EXPECT_LE(row.excess(r.x.data()), 1e-9);
        for (auto &x : cuts.accepted) EXPECT_LE(row.excess(x.data()), 1e-6);
      }
      ZRVsetincumbentcallbackfunc(env, nullptr, nullptr);
    }
  }
}

// min 100 x - y, x binary, 0 <= y <= 10, y <= 1e7 x: the LP point
// x = 1e-6, y = 10 is integral within the tolerance but breaks the row once
// x is rounded, so it is repaired to (0, 0). The lazy callback's row (y >= 1,
// or x + y >= 1) cuts the repaired point off while the LP point holds it:
// the row must still reach the node LP and the repair hold it too, and the
// search go on to the hand-solved optimum x = 1, y = 10, objective 90. Before,
// the row never reached the LP and after fifty rounds the run ended with 1006.
TEST_F(MipCutCallbacks, ALazyRowTheRepairedPointBreaksIsEnforced) {
  const std::vector<Row> rows[] = {{{{1}, {1}, 'G', 1}}, {{{0, 1}, {1, 1}, 'G', 1}}};
  for (const std::vector<Row> &lazy : rows) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << lazy[0].ind.size() << " columns, " << threads << " threads");
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "bigm");
      ASSERT_NE(lp, nullptr);
      double obj[] = {100, -1}, lb[] = {0, 0}, ub[] = {1, 10}, rhs = 0, val[] = {-1e7, 1};
      char types[] = {'B', 'C'}, sense = 'L';
      int beg = 0, ind[] = {0, 1};
      ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
      plain_search(threads);
      Cuts cuts;
      cuts.rows = lazy;
      ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &cuts), 0);
      Run r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.stat, 101);
      EXPECT_NEAR(r.obj, 90.0, 1e-9);
      EXPECT_NEAR(r.x[0], 1.0, 1e-9);
      EXPECT_NEAR(r.x[1], 10.0, 1e-9);
      EXPECT_EQ(cuts.failures, 0);
      EXPECT_GT(cuts.added, 0);
      EXPECT_LT(cuts.points.size(), 20u);
    }
  }
}

// min -2x - y, x integer >= 0, y >= 0, x - y <= 1 is unbounded along (1, 1);
// the row x + y <= 5.5 that the lazy-constraint callback holds bounds it.
// The callback is shown the root LP's ray (116); with its row the LP
// optimum (3.25, 2.25) is fractional and the MIP optimum, by hand, is
// x = 3, y = 2.5, objective -8.5. A callback without rows leaves the model
// unbounded (118). With and without presolve, on 1 and 4 threads.
TEST_F(MipCutCallbacks, AnUnboundedRootTakesTheLazyCallbacksRows) {
  auto unbounded_model = [&]() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "unbounded");
    ASSERT_NE(lp, nullptr);
    double obj[] = {-2, -1}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    char types[] = {'I', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
    double rhs = 1;
    char sense = 'L';
    int beg = 0, ind[] = {0, 1};
    double val[] = {1, -1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  };
  const Row bounding{{0, 1}, {1, 1}, 'L', 5.5};
  for (int presolve : {0, 1}) {
    for (int threads : {1, 4}) {
      for (bool holds_row : {true, false}) {
        SCOPED_TRACE(testing::Message() << "presolve " << presolve << ", " << threads << " threads, "
                                        << (holds_row ? "bounding row" : "no row"));
        unbounded_model();
        bare_search();
        plain_search(threads);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
        Cuts cuts;
        if (holds_row) cuts.rows = {bounding};
        ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &cuts), 0);
        Run r = run();
        EXPECT_EQ(cuts.failures, 0);
        EXPECT_EQ(cuts.overlaps, 0);
        for (int w : cuts.wheres) EXPECT_TRUE(w == 115 || w == 116) << w;
        // Every direction shown is a ray of the LP without the row: it keeps
        // x - y <= 1 and the bounds, lowers the objective, and its largest
        // entry is 1e20.
        ASSERT_FALSE(cuts.rays.empty());
        for (const std::vector<double> &d : cuts.rays) {
          ASSERT_EQ(d.size(), 2u);
          EXPECT_GE(d[0], 0);
          EXPECT_GE(d[1], 0);
          EXPECT_LE(d[0] - d[1], 1e-6 * 1e20);
          EXPECT_LT(-2 * d[0] - d[1], 0);
          EXPECT_NEAR(std::max(std::fabs(d[0]), std::fabs(d[1])), 1e20, 1e8);
        }
        if (!holds_row) {
          EXPECT_EQ(r.stat, 118);
          EXPECT_EQ(cuts.added, 0);
          continue;
        }
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stat, 101);
        EXPECT_NEAR(r.obj, -8.5, 1e-9);
        EXPECT_NEAR(r.x[0], 3, 1e-9);
        EXPECT_NEAR(r.x[1], 2.5, 1e-9);
        EXPECT_GT(cuts.added, 0);
      }
    }
  }
}

// A heuristic callback's point passes the lazy-constraint check too (source
// 117): the point z = w = 1, best without the row z + w <= 1, is refused.
TEST_F(MipCutCallbacks, AHeuristicsPointPassesTheLazyCheck) {
  small_model();
  bare_search();
  Cuts cuts;
  cuts.rows = {{{2, 3}, {1, 1}, 'L', 1}};
  Control heur;
  heur.offers = {{0, 0, 1, 1}};
  ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &cuts), 0);
  ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &heur), 0);
  Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.stat, 101);
  EXPECT_NEAR(r.obj, -7.0, 1e-9);
  ASSERT_GE(heur.calls, 1);
  EXPECT_NE(std::find(cuts.sources.begin(), cuts.sources.end(), 117), cuts.sources.end());
  EXPECT_LE(cuts.rows[0].excess(r.x.data()), 1e-9);
}

// p0033 without half of its rows, the lazy-constraint callback holding
// them: the published optimum 3089, on 1 and 4 deterministic threads, with
// the search's heuristics on; the point found satisfies every removed row.
TEST_F(MipCutCallbacks, P0033WithRowsOnlyTheLazyCallbackHolds) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  // A fresh p0033 without rows 0 .. m/2 - 1, which it returns ('L' or 'G').
  auto removed_rows = [&]() {
    EXPECT_TRUE(load("p0033"));
    const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
    std::vector<Row> rows;
    for (int i = 0; i < m / 2; ++i) {
      int nz = 0, beg = 0, surplus = 0;
      std::vector<int> ind(n);
      std::vector<double> val(n);
      EXPECT_EQ(ZRVgetrows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
      char sense = 'L';
      double rhs = 0;
      ZRVgetsense(env, lp, &sense, i, i);
      ZRVgetrhs(env, lp, &rhs, i, i);
      ind.resize(nz);
      val.resize(nz);
      rows.push_back({ind, val, sense, rhs});
    }
    EXPECT_EQ(ZRVdelrows(env, lp, 0, m / 2 - 1), 0);
    return rows;
  };
  const std::vector<Row> rows = removed_rows();
  ASSERT_GT(rows.size(), 4u);
  plain_search(1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  Run relaxed = run();
  ASSERT_TRUE(relaxed.stat == 101 || relaxed.stat == 102) << relaxed.stat;
  ASSERT_LT(relaxed.obj, 3089 - 1);  // the rows matter
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    plain_search(threads);
    Cuts cuts;
    cuts.rows = removed_rows();
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &cuts), 0);
    Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;  // optimal, or within the gap tolerance
    EXPECT_NEAR(r.obj, 3089, 1e-6);
    EXPECT_EQ(cuts.failures, 0);
    EXPECT_EQ(cuts.overlaps, 0);
    for (const Row &row : rows) EXPECT_LE(row.excess(r.x.data()), 1e-6);
    ZRVsetlazyconstraintcallbackfunc(env, nullptr, nullptr);
  }
}

// Covers of the rows of the problem the callback sees, as the user-cut
// callbacks find them: for a row sum a_j x_j <= b over binaries (a 'G' row
// negated), with y_j = x_j for a_j > 0 and 1 - x_j for a_j < 0, a set C
// with sum_C |a_j| > b - sum_{a_j<0} a_j gives sum_C y_j <= |C| - 1. With
// node bounds (lb), the columns the node fixes leave the row first (those
// at 1 with their weight), and the cover is a local row of the node.
void add_covers(ZRVENVptr env, void *cbdata, int wherefrom, Cuts *c, ZRVLPptr user, const std::vector<double> &x,
                const double *lb, const double *ub) {
  const int n = int(x.size()), m = ZRVgetnumrows(env, user);
  std::vector<char> ctype(n);
  ZRVgetctype(env, user, ctype.data(), 0, n - 1);
  for (int i = 0; i < m; ++i) {
    int nz = 0, beg = 0, surplus = 0;
    std::vector<int> ind(n);
    std::vector<double> val(n);
    char sense = 'L';
    double b = 0;
    if (ZRVgetrows(env, user, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i) != 0) continue;
    ZRVgetsense(env, user, &sense, i, i);
    ZRVgetrhs(env, user, &b, i, i);
    if (sense == 'E' || sense == 'R') continue;
    const double s = sense == 'G' ? -1.0 : 1.0;
    b *= s;
    bool binaries = true;
    std::vector<std::pair<double, int>> order;  // (1 - y_j) / |a_j|, entry
    for (int k = 0; k < nz; ++k) {
      const int j = ind[k];
      const double a = s * val[k];
      if (ctype[j] != 'B') binaries = false;
      if (a < 0) b -= a;
      if (a == 0) continue;
      const double y = a > 0 ? x[j] : 1 - x[j];
      if (lb && lb[j] == ub[j]) b -= (a > 0 ? lb[j] : 1 - lb[j]) * std::fabs(a);
      else order.push_back({(1 - y) / std::fabs(a), k});
    }
    if (!binaries) continue;
    std::sort(order.begin(), order.end());
    double weight = 0, ysum = 0;
    std::vector<int> cover;
    for (auto &[key, k] : order) {
      cover.push_back(k);
      weight += std::fabs(val[k]);
      const double a = s * val[k];
      ysum += a > 0 ? x[ind[k]] : 1 - x[ind[k]];
      if (weight > b + 1e-9) break;
    }
    if (!(weight > b + 1e-9) || ysum <= double(cover.size()) - 1 + 1e-6) continue;
    // sum_{C+} x_j - sum_{C-} x_j <= |C| - 1 - |C-|
    std::vector<int> ci;
    std::vector<double> cv;
    int negatives = 0;
    for (int k : cover) {
      const double a = s * val[k];
      ci.push_back(ind[k]);
      cv.push_back(a > 0 ? 1.0 : -1.0);
      negatives += a < 0;
    }
    const double rhs = double(cover.size()) - 1 - negatives;
    const int st = lb ? ZRVcutcallbackaddlocal(env, cbdata, wherefrom, int(ci.size()), rhs, 'L', ci.data(), cv.data())
                      : ZRVcutcallbackadd(env, cbdata, wherefrom, int(ci.size()), rhs, 'L', ci.data(), cv.data(), 0);
    if (st != 0) ++c->failures;
    else ++c->added;
  }
}

int cover_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<Cuts *>(handle);
  if (c->inside.fetch_add(1) != 0) ++c->overlaps;
  c->wheres.push_back(wherefrom);
  *action = c->action;
  ZRVLPptr user = nullptr;
  const std::vector<double> x = callback_x(env, cbdata, wherefrom);
  if (x.empty() || ZRVgetcallbacklp(env, cbdata, wherefrom, &user) != 0) ++c->failures;
  else add_covers(env, cbdata, wherefrom, c, user, x, nullptr, nullptr);
  c->inside.fetch_sub(1);
  return 0;
}

// Valid covers from a user-cut callback leave the published optimum of
// p0033 and show in the cut statistics of the log; 1 and 4 deterministic
// threads, with presolve (the callback reads the problem it sees); the
// 4-thread search repeats.
TEST_F(MipCutCallbacks, UserCutsLeaveTheOptimumAndShowInTheLog) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  capture_log();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ASSERT_TRUE(load("p0033"));
    plain_search(threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    Cuts cuts;
    ASSERT_EQ(ZRVsetusercutcallbackfunc(env, cover_cb, &cuts), 0);
    log.clear();
    Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, 3089, 1e-6);
    EXPECT_EQ(cuts.failures, 0);
    EXPECT_EQ(cuts.overlaps, 0);
    EXPECT_GT(cuts.added, 0);
    for (int w : cuts.wheres) EXPECT_TRUE(w == 106 || w == 114) << w;
    const size_t at = log.find("User cuts applied:");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GT(std::atoi(log.c_str() + at + std::strlen("User cuts applied:")), 0);
    if (threads > 1) {
      // The deterministic search repeats exactly with the callback's cuts,
      // which the workers exchange only in turn.
      ASSERT_TRUE(load("p0033"));
      Cuts again;
      ASSERT_EQ(ZRVsetusercutcallbackfunc(env, cover_cb, &again), 0);
      const Run r2 = run();
      EXPECT_EQ(r2.stat, r.stat);
      EXPECT_EQ(r2.nodes, r.nodes);
      EXPECT_EQ(r2.iterations, r.iterations);
      EXPECT_EQ(again.added, cuts.added);
      EXPECT_EQ(again.wheres.size(), cuts.wheres.size());
    }
    ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
  }
}

// The cut counts of ZRVgetcallbackinfo follow the run's cut report: the
// user-cut count (134) read inside the callbacks grows to the figure of
// "User cuts applied:" in the log, which the last progress call (101, the
// end of the search) reads. Every cut item answers; the condition items
// answer 1269 (nothing counted) in a run that does not ask for them.
struct CutCounts {
  Cuts cuts;
  int last = -1, largest = -1, failures = 0;
  int kappa = 0;
  std::mutex m;
};

int count_items(ZRVENVptr env, void *cbdata, int wherefrom, CutCounts *c) {
  std::lock_guard<std::mutex> lock(c->m);
  int users = -1;
  if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 134, &users) != 0) ++c->failures;
  c->last = users;
  c->largest = std::max(c->largest, users);
  for (int which : {107, 108, 110, 111, 112, 115, 117, 119, 120, 122, 126, 133, 135, 136}) {
    int n = -1;
    if (ZRVgetcallbackinfo(env, cbdata, wherefrom, which, &n) != 0 || n < 0) ++c->failures;
  }
  double kappa = 0;
  c->kappa = ZRVgetcallbackinfo(env, cbdata, wherefrom, 127, &kappa);
  return 0;
}

TEST_F(MipCutCallbacks, CutCountsFollowTheCutReport) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  capture_log();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ASSERT_TRUE(load("p0033"));
    plain_search(threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    CutCounts counts;
    auto user_cut = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
      auto *c = static_cast<CutCounts *>(handle);
      count_items(env, cbdata, wherefrom, c);
      return cover_cb(env, cbdata, wherefrom, &c->cuts, action);
    };
    auto progress = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
      return count_items(env, cbdata, wherefrom, static_cast<CutCounts *>(handle));
    };
    ASSERT_EQ(ZRVsetusercutcallbackfunc(env, user_cut, &counts), 0);
    ASSERT_EQ(ZRVsetmipcallbackfunc(env, progress, &counts), 0);
    log.clear();
    Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.obj, 3089, 1e-6);
    EXPECT_EQ(counts.failures, 0);
    EXPECT_EQ(counts.kappa, 1269);
    const size_t at = log.find("User cuts applied:");
    ASSERT_NE(at, std::string::npos) << log;
    const int reported = std::atoi(log.c_str() + at + std::strlen("User cuts applied:"));
    EXPECT_GT(reported, 0);
    EXPECT_GT(counts.largest, 0);
    EXPECT_EQ(counts.last, reported);
    ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
    ZRVsetmipcallbackfunc(env, nullptr, nullptr);
  }
}

// With the condition statistics asked for (every basis), the condition
// items answer inside the callbacks: the class fractions add up to 1, the
// largest condition number is at least 1 and lies in the class of a
// fraction above 0, the attention level is the weighted fractions.
TEST_F(MipCutCallbacks, ConditionItemsWhenCounted) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  plain_search(1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPKAPPASTATS, 2), 0);
  struct Seen {
    int calls = 0, failures = 0;
    double v[6] = {};
  } seen;
  auto read = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *s = static_cast<Seen *>(handle);
    double v[6];
    for (int k = 0; k < 6; ++k)
      if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 127 + k, &v[k]) != 0) return 0;  // nothing counted yet
    ++s->calls;
    std::copy(v, v + 6, s->v);
    const double sum = v[0] + v[1] + v[2] + v[3];
    const double attention = v[3] + 0.3 * v[2] + 0.01 * v[1];
    const int cls = v[4] >= 1e14 ? 3 : v[4] >= 1e10 ? 2 : v[4] >= 1e7 ? 1 : 0;
    if (std::fabs(sum - 1) > 1e-12 || v[4] < 1 || !(v[cls] > 0) || std::fabs(v[5] - attention) > 1e-12)
      ++s->failures;
    return 0;
  };
  ASSERT_EQ(ZRVsetmipcallbackfunc(env, read, &seen), 0);
  Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, 3089, 1e-6);
  EXPECT_GT(seen.calls, 0);
  EXPECT_EQ(seen.failures, 0);
  ZRVsetmipcallbackfunc(env, nullptr, nullptr);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPKAPPASTATS, -1), 0);
}

// Bad input of the cut-adding functions inside a callback, and the answers
// that end a run.
int bad_input_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<Cuts *>(handle);
  *action = c->action;
  if (!c->answers.empty()) return 0;
  int ind[] = {0, 1}, bad[] = {0, 7};
  double val[] = {1, 1}, gval[] = {-1, -1}, nan_val[] = {1, NAN};
  auto add = [&](int where, int count, double rhs, int sense, int *i, double *v, int purge) {
    return ZRVcutcallbackadd(env, cbdata, where, count, rhs, sense, i, v, purge);
  };
  // Rows that hold for every point of the model (x0 + x1 <= 2).
  c->answers["valid"] = add(wherefrom, 2, 2.0, 'L', ind, val, 0);
  c->answers["'g' valid"] = add(wherefrom, 2, -2.0, 'g', ind, gval, 1);
  c->answers["where 102"] = add(102, 2, 2.0, 'L', ind, val, 0);
  c->answers["count -1"] = add(wherefrom, -1, 2.0, 'L', ind, val, 0);
  c->answers["null indices"] = add(wherefrom, 2, 2.0, 'L', nullptr, val, 0);
  c->answers["null values"] = add(wherefrom, 2, 2.0, 'L', ind, nullptr, 0);
  c->answers["purge 2 in 115"] = add(115, 2, 2.0, 'L', ind, val, 2);
  c->answers["purge 2 in 106"] = add(106, 2, 2.0, 'L', ind, val, 2);
  c->answers["purge 3"] = add(wherefrom, 2, 2.0, 'L', ind, val, 3);
  c->answers["sense x"] = add(wherefrom, 2, 2.0, 'x', ind, val, 0);
  c->answers["column 7"] = add(wherefrom, 2, 2.0, 'L', bad, val, 0);
  c->answers["nan value"] = add(wherefrom, 2, 2.0, 'L', ind, nan_val, 0);
  c->answers["foreign data"] = ZRVcutcallbackadd(env, &c->answers, wherefrom, 2, 2.0, 'L', ind, val, 0);
  c->answers["local"] = ZRVcutcallbackaddlocal(env, cbdata, wherefrom, 2, 2.0, 'L', ind, val);
  c->answers["local count -1"] = ZRVcutcallbackaddlocal(env, cbdata, wherefrom, -1, 2.0, 'L', ind, val);
  return 0;
}

TEST_F(MipCutCallbacks, BadInputAndRunEndingAnswers) {
  small_model();
  bare_search();
  Cuts cuts;
  ASSERT_EQ(ZRVsetusercutcallbackfunc(env, bad_input_cb, &cuts), 0);
  Run r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.obj, -7.5, 1e-9);  // the valid rows change nothing
  const std::map<std::string, int> want = {
      {"valid", 0},           {"'g' valid", 0},     {"where 102", 1003},      {"count -1", 1003},
      {"null indices", 1004}, {"null values", 1004}, {"purge 2 in 115", 1003}, {"purge 2 in 106", 0},
      {"purge 3", 1003},      {"sense x", 1215},    {"column 7", 1201},       {"nan value", 1003},
      {"foreign data", 3003}, {"local", 0},         {"local count -1", 1003},
  };
  ASSERT_FALSE(cuts.answers.empty());
  for (auto &[k, v] : want) EXPECT_EQ(cuts.answers[k], v) << k;
  for (const char *line : {"Illegal sense entry 1", "Column index 7 out of range"})
    EXPECT_NE(errors.find(line), std::string::npos) << line;

  // A local row below the root holds for the node's subtree: x0 <= 0 keeps
  // the optimum (x0 costs 1) and the call answers 0.
  struct Local {
    int below_root = -1;
  } local;
  auto local_cb = [](ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    *action = 0;
    ZRVINT64 depth = 0;
    if (ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 222, &depth) == 0 && depth > 0) {
      int ind[] = {0};
      double val[] = {1};
      static_cast<Local *>(handle)->below_root = ZRVcutcallbackaddlocal(env, cbdata, wherefrom, 1, 0.0, 'L', ind, val);
    }
    return 0;
  };
  ASSERT_EQ(ZRVsetusercutcallbackfunc(env, local_cb, &local), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  small_model();
  r = run();
  EXPECT_NEAR(r.obj, -7.5, 1e-9);
  if (local.below_root != -1) EXPECT_EQ(local.below_root, 0);

  // A lazy-constraint callback keeps presolve to primal reductions for the
  // run, says so on the log channel, and the parameters read as before.
  {
    std::string lines;
    Channel *res, *warn, *err, *lg;
    env_get_channels(env, &res, &warn, &err, &lg);
    msg_add_func_destination(env, lg, &lines, sink);
    Cuts none;
    ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &none), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 3), 0);
    small_model();
    r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(lines.find("Lazy constraint(s) or lazy constraint callback is present.\n"
                         "    Disabling dual reductions (ZRV_PARAM_REDUCE) in presolve.\n"),
              std::string::npos)
        << lines;
    int reduce = 0;
    ZRVgetintparam(env, ZRV_PARAM_REDUCE, &reduce);
    EXPECT_EQ(reduce, 3);
    msg_del_func_destination(env, lg, &lines, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }

  // Action 3 in a lazy-constraint check ends the run with 1006; action 1
  // ends it with 113 or 114.
  for (auto [act, want_status] : std::vector<std::pair<int, int>>{{3, 1006}, {1, 0}}) {
    SCOPED_TRACE(act);
    Cuts stop;
    stop.action = act;
    ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &stop), 0);
    small_model();
    r = run();
    EXPECT_EQ(r.status, want_status);
    if (act == 1) EXPECT_TRUE(r.stat == 113 || r.stat == 114) << r.stat;
  }
}

// Local rows from the callbacks below the root.
//
// min -0.9 y - v - 3.5 z - 4 w, 2 y + 2 v <= 3, binaries, with the lazy
// constraint z + w <= 1 + y. The root LP (v = 1, y = 0.5, z = w = 1) branches
// on y. The lazy callback knows the constraint in the subtree y = 0 as
// z + w <= 1 and adds it there as a local row; elsewhere it adds the global
// row. By enumeration the optimum is -8.4 (y = z = w = 1); the row
// z + w <= 1 applied to the whole search would give -5.
struct LocalLazy {
  int local = 0, global = 0, failures = 0;
  std::atomic<int> inside{0};
  int overlaps = 0;
};

int local_lazy_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<LocalLazy *>(handle);
  *action = 0;
  if (c->inside.fetch_add(1) != 0) ++c->overlaps;
  const std::vector<double> x = callback_x(env, cbdata, wherefrom);
  double uby = 1;
  ZRVINT64 depth = -1;
  if (x.size() != 4 || ZRVgetcallbacknodeub(env, cbdata, wherefrom, &uby, 0, 0) != 0 ||
      ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 222, &depth) != 0) {
    ++c->failures;
  } else if (x[2] + x[3] - x[0] > 1 + 1e-6) {
    if (depth > 0 && uby < 0.5) {
      int ind[] = {2, 3};
      double val[] = {1, 1};
      if (ZRVcutcallbackaddlocal(env, cbdata, wherefrom, 2, 1.0, 'L', ind, val) != 0) ++c->failures;
      ++c->local;
    } else {
      int ind[] = {0, 2, 3};
      double val[] = {-1, 1, 1};
      if (ZRVcutcallbackadd(env, cbdata, wherefrom, 3, 1.0, 'L', ind, val, 0) != 0) ++c->failures;
      ++c->global;
    }
  }
  c->inside.fetch_sub(1);
  return 0;
}

class MipLocalRows : public MipCutCallbacks {
 protected:
  void subtree_model() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "subtree");
    ASSERT_NE(lp, nullptr);
    double obj[] = {-0.9, -1, -3.5, -4}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1};
    char types[] = {'B', 'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
    double rhs = 3;
    char sense = 'L';
    int beg = 0, ind[] = {0, 1};
    double val[] = {2, 2};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  // The best point of the model under the lazy constraint and, when
  // leaked, the subtree's row z + w <= 1 everywhere.
  static double enumerate(bool leaked) {
    double best = INFINITY;
    for (int b = 0; b < 16; ++b) {
      const double y = b & 1, v = (b >> 1) & 1, z = (b >> 2) & 1, w = (b >> 3) & 1;
      if (2 * y + 2 * v > 3 || z + w > 1 + y || (leaked && z + w > 1)) continue;
      best = std::min(best, -0.9 * y - v - 3.5 * z - 4 * w);
    }
    return best;
  }
};

// A lazy callback's local row holds in its subtree only: the run ends at the
// enumerated optimum, on 1 and 4 deterministic threads, and never at the
// value the row would give applied everywhere.
TEST_F(MipLocalRows, LazyLocalRowStaysInItsSubtree) {
  const double optimum = enumerate(false);
  ASSERT_NEAR(optimum, -8.4, 1e-12);
  ASSERT_NEAR(enumerate(true), -5.0, 1e-12);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    subtree_model();
    bare_search();
    plain_search(threads);
    LocalLazy c;
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, local_lazy_cb, &c), 0);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, optimum, 1e-9);
    EXPECT_LE(r.x[2] + r.x[3] - r.x[0], 1 + 1e-9);
    EXPECT_GT(c.local, 0);  // the subtree y = 0 was reached and took its row
    EXPECT_EQ(c.failures, 0);
    EXPECT_EQ(c.overlaps, 0);
  }
}

// An integral root point the lazy callback lets through is asked about once:
// its offer as incumbent does not call the callback again. With y <= 4 the
// root loop's check lets (1, 4) through after the row cut (1, 8) off.
TEST_F(MipLocalRows, IntegralRootPointIsCheckedOnce) {
  struct Case {
    std::vector<Row> lazy;
    std::vector<double> answer;
    double optimum;
  };
  const std::vector<Case> cases = {{{}, {1, 8}, -9.0}, {{{{1}, {1}, 'L', 4}}, {1, 4}, -5.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.optimum);
    mixed_model();
    bare_search();
    Cuts cuts;
    cuts.rows = k.lazy;
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, lazy_cb, &cuts), 0);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, k.optimum, 1e-9);
    EXPECT_EQ(r.nodes, 0);
    EXPECT_EQ(std::count(cuts.points.begin(), cuts.points.end(), k.answer), 1);
    EXPECT_EQ(cuts.failures, 0);
  }
}

// Local covers: the covers of add_covers with the columns the node fixes
// taken out of the row first. At the root no row is added.
int local_cover_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<Cuts *>(handle);
  *action = 0;
  ZRVINT64 depth = 0;
  if (ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 222, &depth) != 0) {
    ++c->failures;
    return 0;
  }
  if (depth == 0) return 0;
  ZRVLPptr user = nullptr;
  const std::vector<double> x = callback_x(env, cbdata, wherefrom);
  const int n = int(x.size());
  std::vector<double> lb(n), ub(n);
  if (x.empty() || ZRVgetcallbacklp(env, cbdata, wherefrom, &user) != 0 ||
      ZRVgetcallbacknodelb(env, cbdata, wherefrom, lb.data(), 0, n - 1) != 0 ||
      ZRVgetcallbacknodeub(env, cbdata, wherefrom, ub.data(), 0, n - 1) != 0) {
    ++c->failures;
    return 0;
  }
  add_covers(env, cbdata, wherefrom, c, user, x, lb.data(), ub.data());
  return 0;
}

// The best value of the two-row knapsack of knapsack_model by dynamic
// programming over both capacities (maximise).
double knapsack_optimum(ZRVENVptr env, ZRVLPptr lp) {
  const int n = ZRVgetnumcols(env, lp);
  std::vector<double> c(n), w0(n), w1(n), cap(2);
  ZRVgetobj(env, lp, c.data(), 0, n - 1);
  ZRVgetrhs(env, lp, cap.data(), 0, 1);
  for (int j = 0; j < n; ++j) {
    ZRVgetcoef(env, lp, 0, j, &w0[j]);
    ZRVgetcoef(env, lp, 1, j, &w1[j]);
  }
  const int C0 = int(cap[0]), C1 = int(cap[1]);
  std::vector<double> best(size_t(C0 + 1) * (C1 + 1), 0.0);
  for (int j = 0; j < n; ++j)
    for (int a = C0; a >= int(w0[j]); --a)
      for (int b = C1; b >= int(w1[j]); --b) {
        const double take = best[size_t(a - int(w0[j])) * (C1 + 1) + (b - int(w1[j]))] + c[j];
        double &cell = best[size_t(a) * (C1 + 1) + b];
        if (take > cell) cell = take;
      }
  return best.back();
}

// Local covers from a user-cut callback below the root: p0033 stays at its
// published optimum (1 and 4 deterministic threads), and a knapsack whose
// open nodes go to node files (kept in memory, or on disk) ends at the
// optimum dynamic programming gives. The covers hold only where the node
// fixes columns at 1: they must leave with their node and come back with
// the nodes of its subtree, through node files too.
TEST_F(MipLocalRows, LocalUserCutsAtNodes) {
  if (load("p0033")) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "p0033, " << threads << " threads");
      ASSERT_TRUE(load("p0033"));
      plain_search(threads);
      Cuts cuts;
      ASSERT_EQ(ZRVsetusercutcallbackfunc(env, local_cover_cb, &cuts), 0);
      const Run r = run();
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.stat, 101);
      EXPECT_NEAR(r.obj, 3089, 1e-6);
      EXPECT_EQ(cuts.failures, 0);
      ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
    }
  } else {
    std::printf("%s\n", test_data_missing(miplib3_file("p0033")).c_str());
  }
  const std::string workdir = test_tmp_path("localwork");
  mkdir(workdir.c_str(), 0755);
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "node files " << mode);
    bare_search();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_WORKMEM, 0.002), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODEFILEIND, mode), 0);
    ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_WORKDIR, workdir.c_str()), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "knapsack");
    knapsack_model(env, lp, 24);
    const double optimum = knapsack_optimum(env, lp);
    log.clear();
    capture_log();
    Cuts cuts;
    ASSERT_EQ(ZRVsetusercutcallbackfunc(env, local_cover_cb, &cuts), 0);
    const Run r = run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 101);
    EXPECT_NEAR(r.obj, optimum, 1e-6);
    EXPECT_GT(cuts.added, 0);
    EXPECT_EQ(cuts.failures, 0);
    if (mode > 0) EXPECT_NE(log.find("Nodefile size"), std::string::npos);
    ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
  }
}
}  // namespace
