// The network problem object through the exported functions: creation and
// release, appends, deletions with renumbering, changes and the states they
// leave, queries, names, handles, and bad input.
#include <cstring>
#include <functional>

#include "net_fixture.h"
#include "runtime/serializer.h"

namespace {

// Three nodes, arcs 0->1 and 1->2, solved once: a state with a solution.
NetData chain() {
  NetData d;
  d.supply = {2, 0, -2};
  d.arc(0, 1, 0, 5, 1);
  d.arc(1, 2, 0, 5, 1);
  return d;
}

// All arc (or node) names through the exported query.
std::vector<std::string> names_of(Environment *env, NetworkProblem *net, bool arcs) {
  const int n = arcs ? ZRVNETgetnumarcs(env, net) : ZRVNETgetnumnodes(env, net);
  std::vector<char *> names(n);
  std::vector<char> store(64 * (n + 1));
  int surplus = 0;
  auto query = arcs ? ZRVNETgetarcname : ZRVNETgetnodename;
  EXPECT_EQ(query(env, net, names.data(), store.data(), int(store.size()), &surplus, 0, n - 1), 0);
  return std::vector<std::string>(names.begin(), names.end());
}
std::vector<std::string> arc_names(Environment *env, NetworkProblem *net) { return names_of(env, net, true); }
std::vector<std::string> node_names(Environment *env, NetworkProblem *net) { return names_of(env, net, false); }

}  // namespace

TEST_F(NetTest, NewObjectIsEmptyAndFreesCleanly) {
  NetworkProblem *net = create();
  EXPECT_EQ(ZRVNETgetnumnodes(env, net), 0);
  EXPECT_EQ(ZRVNETgetnumarcs(env, net), 0);
  EXPECT_EQ(ZRVNETgetobjsen(env, net), 1);
  EXPECT_EQ(ZRVNETgetstat(env, net), 0);
  char buf[8] = "xxxxxxx";
  int surplus = 0;
  EXPECT_EQ(ZRVNETgetprobname(env, net, buf, 8, &surplus), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(surplus, 7);
  int idx = 0;
  EXPECT_EQ(ZRVNETgetarcindex(env, net, "a1", &idx), 1219);

  NetworkProblem *named = create("flows");
  EXPECT_EQ(ZRVNETgetprobname(env, named, buf, 0, &surplus),
            1207);  // size query, not printed
  EXPECT_LE(surplus, -6);
  ASSERT_EQ(ZRVNETgetprobname(env, named, buf, 8, &surplus), 0);
  EXPECT_STREQ(buf, "flows");

  EXPECT_EQ(ZRVNETfreeprob(env, nullptr), 1004);
  EXPECT_EQ(ZRVNETfreeprob(env, &net), 0);
  EXPECT_EQ(net, nullptr);
  EXPECT_EQ(ZRVNETfreeprob(env, &net), 0);
  EXPECT_EQ(errors.find("1004"), std::string::npos);
  // 'named' is left to the environment, which frees it on closing.
}

TEST_F(NetTest, AppendsCreateMissingNodesAndNameConsistently) {
  NetworkProblem *net = create();
  double supply[3] = {1, 0, -1};
  ASSERT_EQ(ZRVNETaddnodes(env, net, 3, supply, nullptr), 0);
  int f = 0, t = 9;
  ASSERT_EQ(ZRVNETaddarcs(env, net, 1, &f, &t, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVNETgetnumnodes(env, net), 10);
  double s[10];
  ASSERT_EQ(ZRVNETgetsupply(env, net, s, 0, 9), 0);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[9], 0);
  double lb, ub;
  ASSERT_EQ(ZRVNETgetlb(env, net, &lb, 0, 0), 0);
  ASSERT_EQ(ZRVNETgetub(env, net, &ub, 0, 0), 0);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 1e20);

  // No arcs: both node arrays are still required.
  EXPECT_EQ(ZRVNETaddarcs(env, net, 0, &f, &t, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVNETaddarcs(env, net, 0, nullptr, &t, nullptr, nullptr, nullptr, nullptr), 1004);

  // Nodes without names on an unnamed network get none.
  ASSERT_EQ(ZRVNETaddnodes(env, net, 1, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVNETgetarcindex(env, net, "a1", &f), 1219);

  // The first given name names every element before it, with two warnings.
  NetData d;
  d.supply = {0, 0};
  d.arc(0, 1, 0, 1, 1);
  NetworkProblem *small = build(d);
  warnings.clear();
  const char *given[1] = {"sink"};
  ASSERT_EQ(ZRVNETaddnodes(env, small, 1, nullptr, const_cast<char **>(given)), 0);
  EXPECT_EQ(warnings,
            "Default arc  names a1, a2 ... being created.\nDefault "
            "node names n1, n2 ... being created.\n");
  EXPECT_EQ(arc_names(env, small), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(node_names(env, small), (std::vector<std::string>{"n1", "n2", "sink"}));
  // Further unnamed nodes of a named network get default names.
  ASSERT_EQ(ZRVNETaddnodes(env, small, 1, nullptr, nullptr), 0);
  EXPECT_EQ(node_names(env, small).back(), "n4");
  int idx = -2;
  EXPECT_EQ(ZRVNETgetnodeindex(env, small, "sink", &idx), 0);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(ZRVNETgetnodeindex(env, small, "nowhere", &idx), 0);
  EXPECT_EQ(idx, -1);
  const char *renamed[1] = {"feed"};
  int arc0 = 0;
  ASSERT_EQ(ZRVNETchgarcname(env, small, 1, &arc0, const_cast<char **>(renamed)), 0);
  ASSERT_EQ(ZRVNETchgname(env, small, 'n', 0, "source"), 0);
  EXPECT_EQ(ZRVNETgetarcindex(env, small, "feed", &idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(node_names(env, small).front(), "source");
}

TEST_F(NetTest, DeletionsRenumberAndDecideTheBasis) {
  NetData d;
  d.supply = {0, 0, 0};
  d.arc(0, 1, 0, 1, 1);
  d.arc(0, 2, 0, 1, 1);
  NetworkProblem *net = build(d);
  int nodes[3] = {0, 1, 0}, arcs[2] = {0, 0};
  ASSERT_EQ(ZRVNETdelset(env, net, nodes, arcs), 0);
  EXPECT_EQ(std::vector<int>(nodes, nodes + 3), (std::vector<int>{0, -1, 1}));
  EXPECT_EQ(std::vector<int>(arcs, arcs + 2), (std::vector<int>{-1, 0}));
  int from = -1, to = -1;
  ASSERT_EQ(ZRVNETgetarcnodes(env, net, &from, &to, 0, 0), 0);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 1);
  // Entries other than 1 keep their element.
  int keep[2] = {2, -1};
  ASSERT_EQ(ZRVNETdelset(env, net, keep, nullptr), 0);
  EXPECT_EQ(ZRVNETgetnumnodes(env, net), 2);
  EXPECT_EQ(ZRVNETdelnodes(env, net, 1, 0), 0);  // empty range

  // Deleting a nonbasic arc keeps the basis (state 1), a basic one drops it.
  NetData c = chain();
  c.arc(0, 2, 0, 5, 10);  // stays nonbasic at zero
  NetworkProblem *solved = build(c);
  solve_checked(solved, c);
  int astat[3], nstat[3];
  ASSERT_EQ(ZRVNETgetbase(env, solved, astat, nstat), 0);
  ASSERT_EQ(astat[2], 0);
  ASSERT_EQ(ZRVNETdelarcs(env, solved, 2, 2), 0);
  EXPECT_EQ(solved->state, NET_BASIS);
  EXPECT_EQ(ZRVNETgetitcnt(env, solved), 0);  // 1217, printed
  EXPECT_NE(errors.find("1217"), std::string::npos);
  solve_checked(solved, chain());
  ASSERT_EQ(ZRVNETgetbase(env, solved, astat, nstat), 0);
  ASSERT_EQ(astat[0], 1);
  ASSERT_EQ(ZRVNETdelarcs(env, solved, 0, 0), 0);
  EXPECT_EQ(solved->state, NET_NO_BASIS);
}

TEST_F(NetTest, ChangesAndTheStatesTheyLeave) {
  NetData d = chain();
  NetworkProblem *net = build(d);
  solve_checked(net, d);
  // Sense there and back restores the stored costs exactly; the costs read
  // back as given.
  ASSERT_EQ(ZRVNETchgobjsen(env, net, -1), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 0);
  EXPECT_EQ(ZRVNETgetobjsen(env, net), -1);
  double c[2];
  ASSERT_EQ(ZRVNETgetobj(env, net, c, 0, 1), 0);
  EXPECT_EQ(c[0], 1);
  ASSERT_EQ(ZRVNETchgobjsen(env, net, 1), 0);
  EXPECT_EQ(net->arcs[0].cost, 1);
  EXPECT_EQ(ZRVNETchgobjsen(env, net, 0), 1003);

  int idx[2] = {0, 1};
  char kinds[2] = {'B', 'L'};
  double bd[2] = {3, -1e30};
  ASSERT_EQ(ZRVNETchgbds(env, net, 2, idx, kinds, bd), 0);
  double lb[2], ub[2];
  ASSERT_EQ(ZRVNETgetlb(env, net, lb, 0, 1), 0);
  ASSERT_EQ(ZRVNETgetub(env, net, ub, 0, 1), 0);
  EXPECT_EQ(lb[0], 3);
  EXPECT_EQ(ub[0], 3);
  EXPECT_EQ(lb[1], -1e20);

  // An infeasible state survives cost and sense changes.
  double more = 5;
  int node0 = 0;
  ASSERT_EQ(ZRVNETchgsupply(env, net, 1, &node0, &more), 0);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  ASSERT_EQ(ZRVNETgetstat(env, net), 3);
  double cost = 7;
  ASSERT_EQ(ZRVNETchgobj(env, net, 1, &idx[1], &cost), 0);
  ASSERT_EQ(ZRVNETchgobjsen(env, net, -1), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 3);

  // With data checking, two entries for one arc are refused before any
  // change.
  param(ZRV_PARAM_DATACHECK, 1);
  int same[2] = {1, 1};
  char lu[2] = {'L', 'U'};
  double b2[2] = {0, 1};
  EXPECT_EQ(ZRVNETchgbds(env, net, 2, same, lu, b2), 1222);
  char bad[1] = {'X'};
  EXPECT_EQ(ZRVNETchgbds(env, net, 1, same, bad, b2), 1229);
  double nan = NAN;
  EXPECT_EQ(ZRVNETchgobj(env, net, 1, same, &nan), 1225);
  double inf = INFINITY;
  EXPECT_EQ(ZRVNETchgsupply(env, net, 1, same, &inf), 1233);
  int twice_from[2] = {0, 0};
  EXPECT_EQ(ZRVNETchgarcnodes(env, net, 2, same, twice_from, nullptr), 1222);
  int bad_status[2] = {0, 7};
  int nstat[3] = {1, 1, 1};
  EXPECT_EQ(ZRVNETcopybase(env, net, bad_status, nstat), 1253);
  EXPECT_EQ(ZRVNETgetstat(env, net), 3);
  // Two arcs leaving one node is an ordinary network, also under data checking.
  ASSERT_EQ(ZRVNETchgarcnodes(env, net, 2, idx, twice_from, nullptr), 0);
  int from[2] = {-1, -1};
  ASSERT_EQ(ZRVNETgetarcnodes(env, net, from, nullptr, 0, 1), 0);
  EXPECT_EQ(from[0], 0);
  EXPECT_EQ(from[1], 0);
}

TEST_F(NetTest, ASupplyChangeWithABadIndexChangesNothing) {
  // The solved network must not keep reporting its old optimum for changed
  // supplies: every index is checked before any supply is written.
  NetData d = chain();
  NetworkProblem *net = build(d);
  solve_checked(net, d);
  int idx[3] = {0, 2, 3};
  double s[3] = {4, -4, 1};
  EXPECT_EQ(ZRVNETchgsupply(env, net, 3, idx, s), 1200);
  double now[3];
  ASSERT_EQ(ZRVNETgetsupply(env, net, now, 0, 2), 0);
  EXPECT_EQ(std::vector<double>(now, now + 3), d.supply);
  EXPECT_EQ(ZRVNETgetstat(env, net), 1);
  // A good change drops the solution.
  ASSERT_EQ(ZRVNETchgsupply(env, net, 2, idx, s), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 0);
}

TEST_F(NetTest, IndicesOutsideTheArraysAreRefusedWithoutDataChecking) {
  param(ZRV_PARAM_DATACHECK, 0);
  NetData d = chain();
  NetworkProblem *net = build(d);
  struct Case {
    const char *what;
    std::function<int()> call;
    int status;
  };
  int neg[1] = {-1}, big[1] = {7}, ok[1] = {0};
  double v[1] = {1};
  char k[1] = {'L'};
  const char *xname[1] = {"x"};
  const Case cases[] = {
      {"addarcs negative tail", [&] { return ZRVNETaddarcs(env, net, 1, neg, ok, v, v, v, nullptr); }, 1230},
      {"addarcs negative head", [&] { return ZRVNETaddarcs(env, net, 1, ok, neg, v, v, v, nullptr); }, 1230},
      {"chgobj", [&] { return ZRVNETchgobj(env, net, 1, big, v); }, 1231},
      {"chgbds", [&] { return ZRVNETchgbds(env, net, 1, neg, k, v); }, 1231},
      {"chgarcnodes arc", [&] { return ZRVNETchgarcnodes(env, net, 1, big, ok, ok); }, 1231},
      {"chgarcnodes node", [&] { return ZRVNETchgarcnodes(env, net, 1, ok, neg, nullptr); }, 1230},
      {"chgarcname", [&] { return ZRVNETchgarcname(env, net, 1, big, const_cast<char **>(xname)); }, 1231},
      {"chgname", [&] { return ZRVNETchgname(env, net, 'n', -3, "x"); }, 1230},
  };
  for (const Case &c : cases) {
    errors.clear();
    EXPECT_EQ(c.call(), c.status) << c.what;
    EXPECT_NE(errors.find(std::to_string(c.status)), std::string::npos) << c.what;
  }
  EXPECT_EQ(ZRVNETgetnumarcs(env, net), 2);
  EXPECT_EQ(ZRVNETgetnumnodes(env, net), 3);
  EXPECT_FALSE(net_has_names(net));
  double c[2];
  ASSERT_EQ(ZRVNETgetobj(env, net, c, 0, 1), 0);
  EXPECT_EQ(c[0], 1);

  // A copy with a bad node index or sense leaves the object empty.
  int from[1] = {-5}, to[1] = {0};
  EXPECT_EQ(ZRVNETcopynet(env, net, 1, 1, nullptr, nullptr, 1, from, to, nullptr, nullptr, nullptr, nullptr), 1230);
  EXPECT_EQ(ZRVNETcopynet(env, net, 0, 1, nullptr, nullptr, 0, to, to, nullptr, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(ZRVNETgetnumnodes(env, net), 0);
}

TEST_F(NetTest, NodeArcListsAndTheirSizeQuery) {
  NetData d;
  d.supply = {0, 0, 0};
  d.arc(0, 1, 0, 1, 0);
  d.arc(1, 1, 0, 1, 0);  // enters and leaves node 1
  d.arc(2, 0, 0, 1, 0);
  d.arc(1, 2, 0, 1, 0);
  NetworkProblem *net = build(d);
  int count = -1, surplus = 1;
  EXPECT_EQ(ZRVNETgetnodearcs(env, net, &count, nullptr, nullptr, 0, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -6);
  EXPECT_EQ(errors, "");
  int beg[2], arcs[6];
  ASSERT_EQ(ZRVNETgetnodearcs(env, net, &count, beg, arcs, 6, &surplus, 0, 1), 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::vector<int>(beg, beg + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(std::vector<int>(arcs, arcs + 6), (std::vector<int>{0, 2, 0, 1, 1, 3}));
  EXPECT_EQ(ZRVNETgetnodearcs(env, net, &count, beg, arcs, 5, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -1);
}

TEST_F(NetTest, SolutionQueriesNeedASolution) {
  NetData d = chain();
  NetworkProblem *net = build(d);
  double x[2];
  int stat = -1;
  EXPECT_EQ(ZRVNETgetx(env, net, x, 0, 1), 1262);
  EXPECT_EQ(ZRVNETsolution(env, net, &stat, nullptr, nullptr, nullptr, nullptr, nullptr), 1262);
  EXPECT_EQ(stat, -1);
  EXPECT_EQ(ZRVNETgetitcnt(env, net), 0);
  solve_checked(net, d);
  EXPECT_EQ(ZRVNETsolution(env, net, &stat, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(stat, 1);
  EXPECT_EQ(ZRVNETgetx(env, net, x, 0, 2), 1200);
  EXPECT_EQ(ZRVNETgetx(env, net, nullptr, 0, 1), 1004);
  EXPECT_EQ(ZRVNETgetx(env, net, x, 1, 0), 0);
  int astat[2], nstat[3];
  ASSERT_EQ(ZRVNETgetbase(env, net, astat, nstat), 0);
  int roots = 0;
  for (int i = 0; i < 3; ++i) roots += nstat[i];
  EXPECT_EQ(roots, 1);  // two basic arcs and the root span three nodes

  // A loaded basis holds no solution until the next solve.
  ASSERT_EQ(ZRVNETcopybase(env, net, astat, nstat), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 0);
  EXPECT_EQ(ZRVNETgetx(env, net, x, 0, 1), 1262);
  // Statuses that do not count up to a basis are replaced by the slack basis.
  int none[3] = {0, 0, 0};
  ASSERT_EQ(ZRVNETcopybase(env, net, astat, none), 0);
  solve_checked(net, d);
}

TEST_F(NetTest, BadHandlesAndArguments) {
  NetworkProblem *net = create();
  EXPECT_EQ(ZRVNETaddnodes(nullptr, net, 1, nullptr, nullptr), 1002);
  EXPECT_EQ(ZRVNETaddnodes(env, nullptr, 1, nullptr, nullptr), 1009);
  EXPECT_EQ(ZRVNETaddnodes(env, net, -1, nullptr, nullptr), 1003);
  EXPECT_EQ(ZRVNETgetnumnodes(env, nullptr), 0);
  EXPECT_EQ(ZRVNETgetstat(env, nullptr), -1);
  int st = 0;
  EXPECT_EQ(ZRVNETcreateprob(nullptr, &st, "x"), nullptr);
  EXPECT_EQ(st, 1002);
  ASSERT_EQ(ZRVNETaddnodes(env, net, 2, nullptr, nullptr), 0);
  errors.clear();
  EXPECT_EQ(ZRVNETdelnodes(env, net, -1, 5), 1200);
  EXPECT_NE(errors.find("ZRVNETdelnodes: 'begin' value -1 is less than 0"), std::string::npos) << errors;
  EXPECT_NE(errors.find("ZRVNETdelnodes: 'end' value 5 is greater than 1"), std::string::npos) << errors;
  double s[2];
  EXPECT_EQ(ZRVNETgetsupply(env, net, s, 0, 2), 1200);
}

TEST_F(NetTest, HandlesReadBackOnlyNetworksOfThisEnvironment) {
  NetworkProblem *net = create();
  Serializer *ser = nullptr;
  ASSERT_EQ(ser_create(&ser), 0);
  ASSERT_EQ(net_store_handle(env, ser, net), 0);
  ASSERT_EQ(ser_length(ser), 16);
  Deserializer *de = nullptr;
  NetworkProblem *back = nullptr;
  ASSERT_EQ(deser_create(&de, 16, ser_payload(ser)), 0);
  ASSERT_EQ(net_load_handle(env, de, &back), 0);
  EXPECT_EQ(back, net);
  deser_destroy(de);

  // Zero bytes: no object, no failure.
  unsigned char zero[16] = {};
  ASSERT_EQ(deser_create(&de, 16, zero), 0);
  EXPECT_EQ(net_load_handle(env, de, &back), 0);
  EXPECT_EQ(back, nullptr);
  deser_destroy(de);

  // A forged handle: an address that holds something shaped like a network
  // (its first word points to itself) but is no registered network object,
  // and an address that is not readable at all, are refused unread.
  alignas(16) static unsigned char fake[sizeof(NetworkProblem)];
  void *self = fake;
  memcpy(fake, &self, sizeof self);
  for (uintptr_t address : {reinterpret_cast<uintptr_t>(fake), uintptr_t(0x10)}) {
    unsigned char bytes[16] = {};
    memcpy(bytes, &address, sizeof address);
    ASSERT_EQ(deser_create(&de, 16, bytes), 0);
    EXPECT_EQ(net_load_handle(env, de, &back), 1003);
    EXPECT_EQ(back, nullptr);
    deser_destroy(de);
  }
  // A network of another environment is refused too.
  int status = 0;
  Environment *other = env_open(&status);
  ASSERT_EQ(deser_create(&de, 16, ser_payload(ser)), 0);
  EXPECT_EQ(net_load_handle(other, de, &back), 1003);
  deser_destroy(de);
  env_close(&other);
  ser_destroy(ser);
}
