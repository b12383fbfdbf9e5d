// Registration of the MIP control callbacks through the exported functions
// of the three widths: exclusions, the plain-width adapters, the getters'
// failures and the solve states a new node-deletion pair releases.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "../mip_fixture.h"
#include "mip/data/mip_data.h"
#include "mip/search/callbacks/callback_registration.h"
#include "mip/run/solve_record.h"
#include "runtime/callbacks.h"

namespace {

int branch_cb(ZRVENVptr, void *, int, void *, int, int, int, int, const int *, const int *, const char *,
              const double *, const double *, int *) {
  return 0;
}
int cut_cb(ZRVENVptr, void *, int, void *, int *) { return 0; }
int cut_cb2(ZRVENVptr, void *, int, void *, int *) { return 0; }
int heur_cb(ZRVENVptr, void *, int, void *, double *, double *, int *, int *) { return 0; }
int inc_cb(ZRVENVptr, void *, int, void *, double, double *, int *, int *) { return 0; }
int solve_cb(ZRVENVptr, void *, int, void *, int *) { return 0; }

int node_answer = 0;
void *node_handle_seen = nullptr;
int node_cb(ZRVENVptr, void *, int, void *h, int *index, int *action) {
  node_handle_seen = h;
  *index = node_answer;
  *action = 2;
  return 0;
}
int node_cb64(ZRVENVptr, void *, int, void *, ZRVINT64 *, int *) { return 0; }

int deleted_seq = -7;
int delete_cb(ZRVENVptr, int, void *, int seq, void *) {
  deleted_seq = seq;
  return 0;
}
int delete_cb64(ZRVENVptr, int, void *, ZRVINT64, void *) { return 0; }

using MipCallbackRegistration = MipTest;

// Every simple kind, in every width it exists in, stores and returns its
// pair; NULL unregisters it.
TEST_F(MipCallbackRegistration, SimpleKindsRoundTrip) {
  int handle = 0;
  void *h = nullptr;
  ZRVBRANCHCALLBACKFUNC *b = nullptr;
  EXPECT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &handle), 0);
  EXPECT_EQ(ZRVLgetbranchcallbackfunc(env, &b, &h), 0);
  EXPECT_EQ(b, branch_cb);
  EXPECT_EQ(h, &handle);
  EXPECT_EQ(ZRVSsetbranchnosolncallbackfunc(env, branch_cb, nullptr), 0);
  EXPECT_EQ(ZRVgetbranchnosolncallbackfunc(env, &b, &h), 0);
  EXPECT_EQ(b, branch_cb);
  EXPECT_EQ(h, nullptr);
  ZRVHEURISTICCALLBACKFUNC *hf = nullptr;
  EXPECT_EQ(ZRVLsetheuristiccallbackfunc(env, heur_cb, &handle), 0);
  EXPECT_EQ(ZRVSgetheuristiccallbackfunc(env, &hf, &h), 0);
  EXPECT_EQ(hf, heur_cb);
  ZRVINCUMBENTCALLBACKFUNC *inc = nullptr;
  EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, inc_cb, &handle), 0);
  EXPECT_EQ(ZRVgetincumbentcallbackfunc(env, &inc, &h), 0);
  EXPECT_EQ(inc, inc_cb);
  ZRVSOLVECALLBACKFUNC *sf = nullptr;
  EXPECT_EQ(ZRVSsetsolvecallbackfunc(env, solve_cb, &handle), 0);
  EXPECT_EQ(ZRVLgetsolvecallbackfunc(env, &sf, &h), 0);
  EXPECT_EQ(sf, solve_cb);
  EXPECT_EQ(ZRVsetsolvecallbackfunc(env, nullptr, &handle), 0);
  EXPECT_EQ(ZRVgetsolvecallbackfunc(env, &sf, &h), 0);
  EXPECT_EQ(sf, nullptr);
  EXPECT_EQ(h, &handle);  // the handle is stored with a NULL function
  EXPECT_EQ(errors, "");
}

// The cut callback and the lazy-constraint or user-cut callbacks exclude
// each other: the pair is stored and 1006 comes back without a message.
TEST_F(MipCallbackRegistration, CutKindsExcludeEachOther) {
  ZRVCUTCALLBACKFUNC *f = nullptr;
  void *h = nullptr;
  EXPECT_EQ(ZRVsetlazyconstraintcallbackfunc(env, cut_cb, nullptr), 0);
  EXPECT_EQ(ZRVSsetusercutcallbackfunc(env, cut_cb2, nullptr), 0);
  EXPECT_EQ(ZRVsetcutcallbackfunc(env, cut_cb, nullptr), 1006);
  EXPECT_EQ(ZRVgetcutcallbackfunc(env, &f, &h), 0);
  EXPECT_EQ(f, cut_cb);
  EXPECT_EQ(ZRVLsetlazyconstraintcallbackfunc(env, cut_cb2, nullptr), 1006);
  EXPECT_EQ(ZRVLgetlazyconstraintcallbackfunc(env, &f, &h), 0);
  EXPECT_EQ(f, cut_cb2);
  EXPECT_EQ(ZRVsetusercutcallbackfunc(env, nullptr, nullptr), 1006);
  EXPECT_EQ(ZRVsetcutcallbackfunc(env, nullptr, nullptr), 1006);  // lazy still set
  EXPECT_EQ(ZRVsetlazyconstraintcallbackfunc(env, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVsetcutcallbackfunc(env, cut_cb, nullptr), 0);
  EXPECT_EQ(errors, "");
}

// The plain node form goes through the adapter: the plain getter answers the
// user's function, the 64-bit getter the adapter; an S registration clears
// the plain pair; an index of -1 reaches the search as -1.
TEST_F(MipCallbackRegistration, NodeAdapterAndWidths) {
  int handle = 0;
  ZRVNODECALLBACKFUNC *plain = nullptr;
  ZRVNODECALLBACKFUNC64 *wide = nullptr;
  void *h = nullptr, *wh = nullptr;
  ASSERT_EQ(ZRVsetnodecallbackfunc(env, node_cb, &handle), 0);
  EXPECT_EQ(ZRVgetnodecallbackfunc(env, &plain, &h), 0);
  EXPECT_EQ(plain, node_cb);
  EXPECT_EQ(h, &handle);
  EXPECT_EQ(ZRVSgetnodecallbackfunc(env, &wide, &wh), 0);
  EXPECT_EQ(wide, mip_node_callback_adapter);
  // What the search calls with the pair it reads.
  for (int answer : {-1, 5, INT_MIN}) {
    node_answer = answer;
    ZRVINT64 index = 1234567890123LL;
    int action = 0;
    EXPECT_EQ(wide(env, nullptr, 103, wh, &index, &action), 0);
    EXPECT_EQ(index, answer);
    EXPECT_EQ(action, 2);
    EXPECT_EQ(node_handle_seen, &handle);
  }
  EXPECT_EQ(ZRVLsetnodecallbackfunc(env, node_cb64, &handle), 0);
  EXPECT_EQ(ZRVgetnodecallbackfunc(env, &plain, &h), 0);
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ZRVLgetnodecallbackfunc(env, &wide, &wh), 0);
  EXPECT_EQ(wide, node_cb64);
  EXPECT_EQ(wh, &handle);
  // A plain NULL clears all four words.
  ASSERT_EQ(ZRVsetnodecallbackfunc(env, node_cb, &handle), 0);
  ASSERT_EQ(ZRVsetnodecallbackfunc(env, nullptr, &handle), 0);
  EXPECT_EQ(ZRVSgetnodecallbackfunc(env, &wide, &wh), 0);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(wh, nullptr);
  EXPECT_EQ(env_has_mip_callbacks(reinterpret_cast<Environment *>(env)), 0);
}

// The plain node-deletion adapter narrows the sequence number: beyond 32
// bits it prints 1810 and skips the user's function.
TEST_F(MipCallbackRegistration, DeletionAdapterNarrows) {
  ASSERT_EQ(ZRVsetdeletenodecallbackfunc(env, delete_cb, nullptr), 0);
  ZRVDELETENODECALLBACKFUNC64 *wide = nullptr;
  void *wh = nullptr;
  ASSERT_EQ(ZRVLgetdeletenodecallbackfunc(env, &wide, &wh), 0);
  ASSERT_EQ(wide, mip_deletenode_callback_adapter);
  wide(env, 112, wh, 2147483647LL, nullptr);
  EXPECT_EQ(deleted_seq, 2147483647);
  EXPECT_EQ(errors, "");
  deleted_seq = -7;
  wide(env, 112, wh, 2147483648LL, nullptr);
  EXPECT_EQ(deleted_seq, -7);
  EXPECT_NE(errors.find("1810"), std::string::npos);
}

// Getters answer 1004 for a missing output and write nothing; a failed
// environment check empties both outputs.
TEST_F(MipCallbackRegistration, GetterFailures) {
  int handle = 0;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &handle), 0);
  ZRVBRANCHCALLBACKFUNC *b = branch_cb;
  void *h = &handle;
  EXPECT_EQ(ZRVgetbranchcallbackfunc(env, nullptr, &h), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetbranchcallbackfunc(env, &b, nullptr), ZRVERR_NULL_POINTER);
  b = branch_cb;
  EXPECT_EQ(mip_get_branch_callback(reinterpret_cast<Environment *>(env), &b, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(b, branch_cb);  // the core wrote nothing
  ZRVNODECALLBACKFUNC *n = nullptr;
  EXPECT_EQ(ZRVgetnodecallbackfunc(env, &n, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVSgetdeletenodecallbackfunc(env, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(errors, "");  // unprinted, like their other statuses

  // Inside an informational callback: 1804 and NULL outputs; setters refuse.
  auto *e = reinterpret_cast<Environment *>(env);
  e->callback_state = 1;
  b = branch_cb;
  h = &handle;
  EXPECT_EQ(ZRVgetbranchcallbackfunc(env, &b, &h), 1804);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(h, nullptr);
  ZRVDELETENODECALLBACKFUNC *d = delete_cb;
  h = &handle;
  EXPECT_EQ(ZRVgetdeletenodecallbackfunc(env, &d, &h), 1804);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, inc_cb, nullptr), 1804);
  EXPECT_EQ(ZRVSsetnodecallbackfunc(env, node_cb64, nullptr), 1804);
  e->callback_state = 0;
  ZRVINCUMBENTCALLBACKFUNC *inc = nullptr;
  EXPECT_EQ(ZRVgetincumbentcallbackfunc(env, &inc, &h), 0);
  EXPECT_EQ(inc, nullptr);
  ZRVNODECALLBACKFUNC64 *w = nullptr;
  EXPECT_EQ(ZRVSgetnodecallbackfunc(env, &w, &h), 0);
  EXPECT_EQ(w, nullptr);
  // No environment.
  b = branch_cb;
  EXPECT_EQ(ZRVgetbranchcallbackfunc(nullptr, &b, &h), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVsetbranchcallbackfunc(nullptr, branch_cb, nullptr), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(errors, "");
}

// The same node-deletion pair again keeps the problems' solve states (their
// nodes were announced to it); a new pair releases them.
TEST_F(MipCallbackRegistration, NewDeletionPairFreesSolveStates) {
  auto *e = reinterpret_cast<Environment *>(env);
  auto *p = reinterpret_cast<Problem *>(lp);
  add_cols(2);
  char types[] = {'B', 'I'};
  int idx[] = {0, 1};
  ASSERT_EQ(ZRVchgctype(env, lp, 2, idx, types), 0);
  if (!p->mip) ASSERT_EQ(mipdata_create(e, p), 0);
  auto ensure_state = [&] {
    int st = 0;
    if (!p->mip->solve) p->mip->solve = mipdata_solve_record_create(e, p, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(p->mip->solve, nullptr);
  };
  int handle = 0;
  ensure_state();
  ASSERT_EQ(ZRVsetdeletenodecallbackfunc(env, delete_cb, &handle), 0);
  EXPECT_EQ(p->mip->solve, nullptr);
  ensure_state();
  ASSERT_EQ(ZRVsetdeletenodecallbackfunc(env, delete_cb, &handle), 0);
  EXPECT_NE(p->mip->solve, nullptr);
  ASSERT_EQ(ZRVsetdeletenodecallbackfunc(env, delete_cb, nullptr), 0);  // another handle
  EXPECT_EQ(p->mip->solve, nullptr);
  ensure_state();
  ASSERT_EQ(ZRVLsetdeletenodecallbackfunc(env, delete_cb64, nullptr), 0);
  EXPECT_EQ(p->mip->solve, nullptr);
  ensure_state();
  ASSERT_EQ(ZRVSsetdeletenodecallbackfunc(env, delete_cb64, nullptr), 0);
  EXPECT_NE(p->mip->solve, nullptr);
}

}  // namespace
