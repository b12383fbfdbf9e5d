// Grabbing open nodes and active cuts from a remote solver: the answer is
// sized and fetched through the solver's root, checked before use, its row
// ends turned into starts, and turned into node records under the solver's
// node. A scripted solver answers with exactly the arrays a test gives.
#include "distmip/grab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "scripted_root.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// One node as the export describes it.
struct ExportNode {
  double bound;
  std::vector<int32_t> bind;
  std::vector<double> bval;
  std::string blu;
  // Rows: right-hand side, sense and the row's (column, value) pairs.
  struct Row {
    double rhs;
    char sense;
    std::vector<std::pair<int32_t, double>> nz;
  };
  std::vector<Row> rows;
};

// A solver whose node export answers with the given nodes, honouring the
// space protocol (entries written while they fit, 1207 with the surpluses
// when any space is short), after an optional change of the written arrays.
struct GrabScript : ScriptedRoot {
  std::vector<ExportNode> nodes;
  std::function<void(int64_t *count, int64_t *begins, int64_t *row_begins, int32_t *bind, char *blu, int64_t *ends,
                     char *sense, int64_t *nb, int64_t *nr, int64_t *nn)>
      corrupt;
  int calls = 0;

  GrabScript() { set_ext(DIST_SLOT_GRABNODES, &grab); }

  static int grab(Environment *env, void *, int64_t *node_count, double *node_bounds, int64_t *bound_count,
                  int64_t *begins, int32_t *bind, double *bval, char *blu, int64_t bspace, int64_t *bsur,
                  int64_t *row_count, int64_t *row_begins, double *rhs, char *sense, int64_t rspace, int64_t *rsur,
                  int64_t *nz_count, int64_t *ends, int32_t *ind, double *val, int64_t zspace, int64_t *zsur,
                  int64_t max_nodes) {
    GrabScript *s = of<GrabScript>(env);
    s->calls += 1;
    int64_t k = 0, b = 0, r = 0, z = 0;
    for (; k < static_cast<int64_t>(s->nodes.size()) && k < max_nodes; ++k) {
      const ExportNode &n = s->nodes[size_t(k)];
      if (node_bounds) node_bounds[k] = n.bound;
      if (begins) begins[k] = b;
      if (row_begins) row_begins[k] = r;
      for (size_t q = 0; q < n.bind.size(); ++q, ++b)
        if (b < bspace) bind[b] = n.bind[q], bval[b] = n.bval[q], blu[b] = n.blu[q];
      for (const auto &row : n.rows) {
        const int64_t len = static_cast<int64_t>(row.nz.size());
        if (z + len <= zspace)
          for (int64_t q = 0; q < len; ++q) ind[z + q] = row.nz[size_t(q)].first, val[z + q] = row.nz[size_t(q)].second;
        z += len;
        if (r < rspace) rhs[r] = row.rhs, sense[r] = row.sense, ends[r] = z;
        ++r;
      }
    }
    *node_count = k;
    *bound_count = std::min(b, bspace);
    *row_count = std::min(r, rspace);
    *nz_count = std::min(z, zspace);
    *bsur = bspace - b, *rsur = rspace - r, *zsur = zspace - z;
    if (*bsur < 0 || *rsur < 0 || *zsur < 0) return ZRVERR_ARRAY_TOO_SHORT;
    *bound_count = b, *row_count = r, *nz_count = z;
    if (s->corrupt)
      s->corrupt(node_count, begins, row_begins, bind, blu, ends, sense, bound_count, row_count, nz_count);
    return 0;
  }
};

// Two nodes with two rows each, the rows' coefficients all different.
std::vector<ExportNode> two_nodes() {
  return {
      {5.0, {1, 3}, {1.0, 0.0}, "LU", {{4.0, 'L', {{0, 1.0}, {2, 2.0}}}, {7.0, 'G', {{1, 3.0}, {3, 4.0}, {4, 5.0}}}}},
      {6.0, {2}, {1.0}, "L", {{8.0, 'E', {{2, 6.0}}}, {9.0, 'L', {{0, 7.0}, {4, 8.0}}}}},
  };
}

struct Built {
  GrabBuffers b{};
  BoundMergeScratch scratch{};
  NodeHeap heap{};
  ~Built() {
    grab_buffers_free(&b);
    bound_merge_free(&scratch);
    node_heap_free(&heap);
  }
};

// The rows of a node's head set as (rhs, sense, pairs).
std::vector<ExportNode::Row> head_rows(const DistNode *n) {
  std::vector<ExportNode::Row> out;
  const SharedCutSet *s = n->rows;
  for (int32_t r = 0; r < s->rows; ++r) {
    ExportNode::Row row{s->rhs[r], s->sense[r], {}};
    for (int64_t q = s->start[r]; q < s->start[r + 1]; ++q) row.nz.push_back({s->ind[q], s->val[q]});
    out.push_back(row);
  }
  return out;
}

TEST(Grab, RowsKeepTheirOwnCoefficients) {
  GrabScript solver;
  solver.nodes = two_nodes();
  Built t;
  // Room for nothing at first: the sizes come with 1207.
  ASSERT_EQ(grab_nodes_fetch(&solver.env, nullptr, 5, 10, &t.b), 0);
  EXPECT_EQ(solver.calls, 2);
  EXPECT_EQ(t.b.count, 2);
  EXPECT_EQ(t.b.rows, 4);
  EXPECT_EQ(t.b.nonzeros, 8);
  const std::vector<int64_t> starts(t.b.row_start, t.b.row_start + 5);
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 2, 5, 6, 8}));
  int64_t created = 0;
  double last = 0;
  ASSERT_EQ(grab_build_nodes(&t.b, nullptr, 1.0, kDistNoBound, 5, &t.scratch, &t.heap, &created, &last), 0);
  ASSERT_EQ(created, 2);
  EXPECT_EQ(last, 6.0);
  for (int k = 0; k < 2; ++k) {
    DistNode *n = nullptr;
    node_heap_pop_live(&t.heap, kDistNoBound, &n);
    ASSERT_NE(n, nullptr);
    const ExportNode &want = solver.nodes[size_t(k)];
    EXPECT_EQ(n->bound, want.bound);
    const auto rows = head_rows(n);
    ASSERT_EQ(rows.size(), want.rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].rhs, want.rows[r].rhs);
      EXPECT_EQ(rows[r].sense, want.rows[r].sense);
      EXPECT_EQ(rows[r].nz, want.rows[r].nz) << "node " << k << " row " << r;
    }
    EXPECT_EQ(n->rows->start[n->rows->rows], n->rows->nonzeros);
    node_release(&n);
  }
}

// Every malformed answer is refused before anything is built from it.
TEST(Grab, MalformedAnswersAreRefused) {
  using Corrupt = std::function<void(int64_t *, int64_t *, int64_t *, int32_t *, char *, int64_t *, char *, int64_t *,
                                     int64_t *, int64_t *)>;
  struct Case {
    const char *what;
    Corrupt corrupt;
  };
  const std::vector<Case> cases = {
      {"column index -1", [](auto, auto, auto, int32_t *bind, auto, auto, auto, auto, auto, auto) { bind[0] = -1; }},
      {"column index ncols", [](auto, auto, auto, int32_t *bind, auto, auto, auto, auto, auto, auto) { bind[1] = 5; }},
      {"letter X", [](auto, auto, auto, auto, char *blu, auto, auto, auto, auto, auto) { blu[0] = 'X'; }},
      {"sense R", [](auto, auto, auto, auto, auto, auto, char *sense, auto, auto, auto) { sense[2] = 'R'; }},
      {"more nodes than asked",
       [](int64_t *count, auto, auto, auto, auto, auto, auto, auto, auto, auto) { *count = 11; }},
      {"first begin not 0",
       [](auto, int64_t *begins, auto, auto, auto, auto, auto, auto, auto, auto) { begins[0] = 1; }},
      {"begin past the bound total",
       [](auto, int64_t *begins, auto, auto, auto, auto, auto, auto, auto, auto) { begins[1] = 4; }},
      {"row begin past the rows",
       [](auto, auto, int64_t *rb, auto, auto, auto, auto, auto, auto, auto) { rb[1] = 5; }},
      {"row ends decreasing", [](auto, auto, auto, auto, auto, int64_t *ends, auto, auto, auto, auto) { ends[1] = 1; }},
      {"row end past the non-zeros",
       [](auto, auto, auto, auto, auto, int64_t *ends, auto, auto, auto, auto) { ends[3] = 9; }},
      {"bound total beyond the space",
       [](auto, auto, auto, auto, auto, auto, auto, int64_t *nb, auto, auto) { *nb += 100; }},
      {"negative row total", [](auto, auto, auto, auto, auto, auto, auto, auto, int64_t *nr, auto) { *nr = -1; }},
      {"non-zero total beyond the last end",
       [](auto, auto, auto, auto, auto, auto, auto, auto, auto, int64_t *nn) { *nn -= 1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GrabScript solver;
    solver.nodes = two_nodes();
    solver.corrupt = c.corrupt;
    Built t;
    EXPECT_EQ(grab_nodes_fetch(&solver.env, nullptr, 5, 10, &t.b), ZRVERR_PROTOCOL);
  }
  // A NaN value is refused as well.
  GrabScript solver;
  solver.nodes = two_nodes();
  solver.nodes[1].bval[0] = std::nan("");
  Built t;
  EXPECT_EQ(grab_nodes_fetch(&solver.env, nullptr, 5, 10, &t.b), ZRVERR_PROTOCOL);
}

// Random damage to a sound answer: every word of the reply may be replaced
// by a nearby or wild value. Each reply is either refused with 1812 or
// builds nodes whose every index lies in range (the sanitizer build catches
// any access outside the arrays).
TEST(Grab, RandomlyDamagedAnswers) {
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  auto damage = [&next](int64_t v) -> int64_t {
    switch (next() % 6) {
      case 0: return v + 1;
      case 1: return v - 1;
      case 2: return -v;
      case 3: return static_cast<int64_t>(next() % 64);
      default: return v;
    }
  };
  int refused = 0, taken = 0;
  for (int round = 0; round < 3000; ++round) {
    GrabScript solver;
    solver.nodes = two_nodes();
    solver.corrupt = [&](int64_t *count, int64_t *begins, int64_t *row_begins, int32_t *bind, char *blu,
                         int64_t *ends, char *sense, int64_t *nb, int64_t *nr, int64_t *nn) {
      const int words = 1 + int(next() % 3);
      for (int w = 0; w < words; ++w) {
        switch (next() % 10) {
          case 0: *count = damage(*count); break;
          case 1: begins[next() % 2] = damage(begins[0]); break;
          case 2: row_begins[next() % 2] = damage(row_begins[1]); break;
          case 3: bind[next() % 3] = int32_t(damage(bind[0])); break;
          case 4: blu[next() % 3] = "LUBX"[next() % 4]; break;
          case 5: ends[next() % 4] = damage(ends[next() % 4]); break;
          case 6: sense[next() % 4] = "LGER"[next() % 4]; break;
          case 7: *nb = damage(*nb); break;
          case 8: *nr = damage(*nr); break;
          default: *nn = damage(*nn); break;
        }
      }
    };
    Built t;
    const int st = grab_nodes_fetch(&solver.env, nullptr, 5, 10, &t.b);
    if (st) {
      EXPECT_EQ(st, ZRVERR_PROTOCOL);
      ++refused;
      continue;
    }
    ++taken;
    ASSERT_EQ(grab_build_nodes(&t.b, nullptr, 1.0, kDistNoBound, 5, &t.scratch, &t.heap, nullptr, nullptr), 0);
    for (int64_t k = 0; k < t.heap.count; ++k) {
      const DistNode *n = t.heap.items[k];
      for (int32_t q = 0; q < n->nbounds; ++q) ASSERT_TRUE(n->bound_ind[q] >= 0 && n->bound_ind[q] < 5);
      const SharedCutSet *r = n->rows;
      for (int32_t row = 0; row < r->rows; ++row) ASSERT_LE(r->start[row], r->start[row + 1]);
      for (int64_t q = 0; q < r->nonzeros; ++q) ASSERT_TRUE(r->ind[q] >= 0 && r->ind[q] < 5);
    }
  }
  EXPECT_GT(refused, 1000);
  EXPECT_GT(taken, 100);  // damage that keeps the answer sound (a value left as it was)
}

// A solver that answers 1207 without naming missing room, or keeps asking,
// is not called forever.
TEST(Grab, EndlessSizingIsRefused) {
  struct Greedy : ScriptedRoot {
    int calls = 0;
    Greedy() {
      set_ext(DIST_SLOT_GRABNODES,
              +[](Environment *env, void *, int64_t *, double *, int64_t *, int64_t *, int32_t *, double *, char *,
                  int64_t, int64_t *bsur, int64_t *, int64_t *, double *, char *, int64_t, int64_t *rsur, int64_t *,
                  int64_t *, int32_t *, double *, int64_t, int64_t *zsur, int64_t) {
                Greedy *g = of<Greedy>(env);
                *bsur = g->calls++ == 0 ? 0 : -1;  // first: no room named at all
                *rsur = *zsur = 0;
                return int(ZRVERR_ARRAY_TOO_SHORT);
              });
    }
  } greedy;
  GrabBuffers b{};
  EXPECT_EQ(grab_nodes_fetch(&greedy.env, nullptr, 5, 4, &b), ZRVERR_PROTOCOL);
  EXPECT_EQ(greedy.calls, 1);
  grab_buffers_free(&b);
  // A request beyond any tree (a count a solver reported) is asked for in a
  // size the master can hold.
  GrabScript solver;
  solver.nodes = two_nodes();
  ASSERT_EQ(grab_nodes_fetch(&solver.env, nullptr, 5, INT64_MAX, &b), 0);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.node_capacity, int64_t(1) << 20);
  grab_buffers_free(&b);
  // A root without the export answers 1811.
  ScriptedRoot bare;
  EXPECT_EQ(grab_nodes_fetch(&bare.env, nullptr, 5, 4, &b), ZRVERR_UNSUPPORTED);
  grab_buffers_free(&b);
}

TEST(Grab, BoundMerge) {
  struct Case {
    const char *what;
    std::vector<int32_t> pind;
    std::string plu;
    std::vector<double> pval;
    std::vector<int32_t> cind;
    std::string clu;
    std::vector<double> cval;
    std::vector<int32_t> ind;
    std::string lu;
    std::vector<double> val;
  };
  const std::vector<Case> cases = {
      {"lower and upper meet", {5}, "L", {0.0}, {5}, "U", {0.0}, {5}, "B", {0.0}},
      {"the child's write wins", {1}, "U", {3.0}, {1}, "U", {2.0}, {1}, "U", {2.0}},
      {"a repeated index gives nothing more", {2, 2}, "LU", {0.0, 4.0}, {2}, "L", {1.0}, {2, 2}, "LU", {1.0, 4.0}},
      {"both from the parent, a new column from the child",
       {0},
       "B",
       {1.0},
       {3, 0},
       "LL",
       {2.0, 1.0},
       {0, 3},
       "BL",
       {1.0, 2.0}},
  };
  BoundMergeScratch s{};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(bound_changes_merge(&s, 6, int32_t(c.pind.size()), c.pind.data(), c.plu.data(), c.pval.data(),
                                  int64_t(c.cind.size()), c.cind.data(), c.clu.data(), c.cval.data()),
              0);
    EXPECT_EQ(std::vector<int32_t>(s.ind, s.ind + s.count), c.ind);
    EXPECT_EQ(std::string(s.lu, s.lu + s.count), c.lu);
    EXPECT_EQ(std::vector<double>(s.val, s.val + s.count), c.val);
    // The dense entries are clean again for the next merge.
    for (int32_t j = 0; j < 6; ++j) {
      EXPECT_EQ(s.lower[j], -1e20);
      EXPECT_EQ(s.upper[j], 1e20);
    }
  }
  const int32_t bad = 6;
  const char l = 'L';
  const double v = 0;
  EXPECT_EQ(bound_changes_merge(&s, 6, 0, nullptr, nullptr, nullptr, 1, &bad, &l, &v), ZRVERR_BAD_ARGUMENT);
  bound_merge_free(&s);
}

// Under a parent: merged bounds, the parent's chains shared, its id, the
// larger bound; a node above the cutoff is not built.
TEST(Grab, NodesUnderAParent) {
  GrabScript solver;
  solver.nodes = two_nodes();
  solver.nodes[0].bound = 2.0;   // below the parent's bound
  solver.nodes[1].bound = 50.0;  // above the cutoff
  Built t;
  ASSERT_EQ(grab_nodes_fetch(&solver.env, nullptr, 5, 10, &t.b), 0);
  DistNode *parent = nullptr;
  ASSERT_EQ(dist_node_create(1, 1, 1, &parent), 0);
  parent->id = 42;
  parent->bound = 3.0;
  parent->bound_ind[0] = 3, parent->bound_lu[0] = 'L', parent->bound_val[0] = 0.0;
  parent->rows->rhs[0] = 1, parent->rows->sense[0] = 'L', parent->rows->start[0] = 0, parent->rows->start[1] = 1;
  parent->rows->ind[0] = 0, parent->rows->val[0] = 1;
  int64_t created = 0;
  double last = -1;
  ASSERT_EQ(grab_build_nodes(&t.b, parent, 1.0, 10.0, 5, &t.scratch, &t.heap, &created, &last), 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(last, 3.0);
  ASSERT_EQ(t.heap.count, 1);
  DistNode *n = t.heap.items[0];
  EXPECT_EQ(n->parent_id, 42);
  EXPECT_EQ(n->bound, 3.0);
  // Parent 'L' 0 and child 'U' 0 on column 3 meet; column 1 comes from the child.
  EXPECT_EQ(std::vector<int32_t>(n->bound_ind, n->bound_ind + n->nbounds), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(std::string(n->bound_lu, n->bound_lu + n->nbounds), "BL");
  EXPECT_EQ(n->rows->parent, parent->rows);
  EXPECT_EQ(parent->rows->refs, 2);
  node_heap_free(&t.heap);
  EXPECT_EQ(parent->rows->refs, 1);
  node_release(&parent);
}

// Memory running out at any allocation of a grab under a parent: 1001,
// nothing leaked, the parent's chain references back where they were.
TEST(Grab, OutOfMemoryAtEveryStep) {
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    GrabScript solver;
    solver.nodes = two_nodes();
    DistNode *parent = nullptr;
    ASSERT_EQ(dist_node_create(1, 0, 0, &parent), 0);
    parent->bound_ind[0] = 0, parent->bound_lu[0] = 'U', parent->bound_val[0] = 1.0;
    int st = 0;
    {
      Built t;
      mem_fail_after(k);
      st = grab_nodes_fetch(&solver.env, nullptr, 5, 10, &t.b);
      if (!st) st = grab_build_nodes(&t.b, parent, 1.0, kDistNoBound, 5, &t.scratch, &t.heap, nullptr, nullptr);
      const bool fired = mem_fail_after(0) == 0;
      if (!fired) {
        EXPECT_EQ(st, 0);
        EXPECT_EQ(t.heap.count, 2);
      } else {
        EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      }
      if (!fired) {
        node_heap_free(&t.heap);
        EXPECT_EQ(parent->rows->refs, 1);
        node_release(&parent);
        break;
      }
    }
    EXPECT_EQ(parent->rows->refs, 1);
    node_release(&parent);
  }
}

// Active cuts: sized, fetched, placed at the head of the chosen chain once.
struct CutsScript : ScriptedRoot {
  int calls = 0;
  int32_t bad_index = 0;
  CutsScript() {
    set_ext(DIST_SLOT_GRABACTIVECUTS,
            +[](Environment *env, void *, int32_t *cut_count, int64_t *nz_count, int64_t *begins, int32_t *ind,
                double *val, char *sense, double *rhs, int32_t cspace, int64_t zspace, int32_t *csur,
                int64_t *zsur) {
              CutsScript *s = of<CutsScript>(env);
              s->calls += 1;
              *csur = cspace - 2, *zsur = zspace - 3;
              if (*csur < 0 || *zsur < 0) return int(ZRVERR_ARRAY_TOO_SHORT);
              *cut_count = 2, *nz_count = 3;
              begins[0] = 0, begins[1] = 2;
              ind[0] = 0, ind[1] = 1, ind[2] = s->bad_index;
              val[0] = 1, val[1] = 2, val[2] = 3;
              sense[0] = 'L', sense[1] = 'G';
              rhs[0] = 5, rhs[1] = 6;
              return 0;
            });
  }
};

TEST(Grab, ActiveCuts) {
  for (int32_t placement : {ACTIVE_CUTS_AS_ROWS, ACTIVE_CUTS_AS_USER_CUTS}) {
    SCOPED_TRACE(placement);
    CutsScript solver;
    DistNode *n = nullptr;
    ASSERT_EQ(dist_node_create(0, 0, 0, &n), 0);
    SharedCutSet *old_head = n->rows;
    ASSERT_EQ(grab_active_cuts(&solver.env, nullptr, 4, placement, n), 0);
    EXPECT_EQ(solver.calls, 2);
    EXPECT_EQ(n->cuts_grabbable, 0);
    SharedCutSet *set = placement == ACTIVE_CUTS_AS_ROWS ? n->rows : n->cuts;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->rows, 2);
    EXPECT_EQ(std::vector<int64_t>(set->start, set->start + 3), (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(set->parent, placement == ACTIVE_CUTS_AS_ROWS ? old_head : nullptr);
    // Taken once only.
    ASSERT_EQ(grab_active_cuts(&solver.env, nullptr, 4, placement, n), 0);
    EXPECT_EQ(solver.calls, 2);
    node_release(&n);
  }
  CutsScript bad;
  bad.bad_index = 4;
  DistNode *n = nullptr;
  ASSERT_EQ(dist_node_create(0, 0, 0, &n), 0);
  EXPECT_EQ(grab_active_cuts(&bad.env, nullptr, 4, ACTIVE_CUTS_AS_ROWS, n), ZRVERR_PROTOCOL);
  EXPECT_EQ(n->rows->parent, nullptr);
  EXPECT_EQ(n->cuts, nullptr);
  EXPECT_EQ(n->cuts_grabbable, 1);
  // Placement -1 never asks.
  EXPECT_EQ(grab_active_cuts(&bad.env, nullptr, 4, ACTIVE_CUTS_NEVER, n), 0);
  EXPECT_EQ(bad.calls, 2);
  node_release(&n);
}

}  // namespace

namespace {

// A grab from a busy solver: its node's active cuts first, which the grabbed
// nodes then inherit as rows; the super-node count takes every node taken
// out of the solver's tree, the one beyond the cutoff too, which gets no
// record.
TEST(Grab, FromABusySolver) {
  struct Both : GrabScript {
    Both() {
      // Two active cuts on columns 0 and 1.
      set_ext(DIST_SLOT_GRABACTIVECUTS,
              +[](Environment *, void *, int32_t *cut_count, int64_t *nz_count, int64_t *begins, int32_t *ind,
                  double *val, char *sense, double *rhs, int32_t cspace, int64_t zspace, int32_t *csur,
                  int64_t *zsur) {
                *csur = cspace - 2, *zsur = zspace - 2;
                if (*csur < 0 || *zsur < 0) return int(ZRVERR_ARRAY_TOO_SHORT);
                *cut_count = 2, *nz_count = 2;
                begins[0] = 0, begins[1] = 1;
                ind[0] = 0, ind[1] = 1, val[0] = val[1] = 1.0;
                sense[0] = sense[1] = 'L', rhs[0] = rhs[1] = 1.0;
                return 0;
              });
    }
  } solver;
  solver.nodes = two_nodes();
  solver.nodes[1].bound = 50.0;  // beyond the cutoff
  Built t;
  DistNode *parent = nullptr;
  ASSERT_EQ(dist_node_create(0, 0, 0, &parent), 0);
  int64_t super = 3, got = -1;
  double last = 0;
  const GrabRun run{.ncols = 5,
                    .objsen = 1.0,
                    .cutoff = 10.0,
                    .placement = ACTIVE_CUTS_AS_ROWS,
                    .buffers = &t.b,
                    .scratch = &t.scratch,
                    .super_nodes = &super};
  GrabTarget target{.env = &solver.env, .lp = nullptr, .node = parent, .heap = &t.heap};
  ASSERT_EQ(distmip_grab_nodes(&run, &target, 10, &got, &last), 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(super, 5);
  EXPECT_EQ(t.b.count, 2);
  EXPECT_EQ(last, 5.0);
  EXPECT_EQ(parent->cuts_grabbable, 0);
  ASSERT_EQ(parent->rows->rows, 2) << "the active cuts head the parent's rows";
  ASSERT_EQ(t.heap.count, 1);
  DistNode *child = t.heap.items[0];
  EXPECT_EQ(child->rows->parent, parent->rows);
  DistNode *all = nullptr;
  ASSERT_EQ(cutset_chain_gather(child->rows, &all), 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->rows->rows, 4) << "the parent's active cuts and the child's own rows";
  node_release(&all);
  node_heap_free(&t.heap);
  node_release(&parent);
}

// The grab round trip on a real search: a node-limited MIP on lseu whose
// cut callback adds two local cuts x_a + (t + 2) x_b <= t + 3 at every call
// (valid for binaries, each with its own coefficients), so that the open
// nodes hold several local rows. Two identical runs: one read through the
// exported node export as its documentation describes it (rows by their
// ends), the other through the master's grab into node records; both must
// give the same nodes, and every row the cut it was.
struct LocalCuts {
  int t = 0;
  int ncols = 0;
  // Added cuts, normalised: (column, coefficient) pairs sorted by column
  // and divided by the largest magnitude, and the right-hand side likewise.
  std::vector<std::pair<std::vector<std::pair<int32_t, double>>, double>> added;
};

std::pair<std::vector<std::pair<int32_t, double>>, double> normalised(std::vector<std::pair<int32_t, double>> nz,
                                                                        double rhs) {
  std::sort(nz.begin(), nz.end());
  double big = 0;
  for (auto &e : nz) big = std::max(big, std::fabs(e.second));
  for (auto &e : nz) e.second /= big;
  return {nz, rhs / big};
}

int add_local_cuts(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<LocalCuts *>(handle);
  *action = 0;
  for (int k = 0; k < 2; ++k) {
    const int t = c->t++;
    int ind[2] = {t % c->ncols, (t + 1) % c->ncols};
    double val[2] = {1.0, t + 2.0};
    if (ZRVcutcallbackaddlocal(env, cbdata, wherefrom, 2, t + 3.0, 'L', ind, val) == 0)
      c->added.push_back(normalised({{ind[0], val[0]}, {ind[1], val[1]}}, t + 3.0));
  }
  return 0;
}

// One open node: its bound, its bound changes (sorted) and its rows.
struct NodeView {
  double bound;
  std::vector<std::tuple<int32_t, char, double>> changes;
  std::vector<std::tuple<double, char, std::vector<std::pair<int32_t, double>>>> rows;
  auto key() const { return std::tie(bound, changes, rows); }
  bool operator<(const NodeView &o) const { return key() < o.key(); }
  bool operator==(const NodeView &o) const { return key() == o.key(); }
};

struct StoppedSearch {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  LocalCuts cuts;
  bool ok = false;
  explicit StoppedSearch(int preind) {
    const std::string rel = miplib3_file("lseu");
    if (!test_data_has(rel)) return;
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "lseu");
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    cuts.ncols = ZRVgetnumcols(env, lp);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20), 0);
    EXPECT_EQ(ZRVsetusercutcallbackfunc(env, add_local_cuts, &cuts), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 105);
    ok = true;
  }
  ~StoppedSearch() {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
};

// The nodes as the exported node export describes them, read by its
// documentation (row r spans from the end of row r - 1 to its own end).
std::vector<NodeView> exported_nodes(ZRVENVptr env, ZRVLPptr lp) {
  ZRVINT64 n = 0, b = 0, bs = 0, r = 0, rs = 0, z = 0, zs = 0;
  EXPECT_EQ(ZRVLEgrabnodes(env, lp, &n, nullptr, &b, nullptr, nullptr, nullptr, nullptr, 0, &bs, &r, nullptr, nullptr,
                           nullptr, 0, &rs, &z, nullptr, nullptr, nullptr, 0, &zs, 1000),
            ZRVERR_ARRAY_TOO_SHORT);
  const ZRVINT64 nodes = n, nb = -bs, nr = -rs, nz = -zs;
  std::vector<double> bound(size_t(nodes) + 1), bval(size_t(nb) + 1), rhs(size_t(nr) + 1), val(size_t(nz) + 1);
  std::vector<ZRVINT64> bbeg(size_t(nodes) + 1), rbeg(size_t(nodes) + 1), ends(size_t(nr) + 1);
  std::vector<int> bind(size_t(nb) + 1), ind(size_t(nz) + 1);
  std::vector<char> blu(size_t(nb) + 1), sense(size_t(nr) + 1);
  EXPECT_EQ(ZRVLEgrabnodes(env, lp, &n, bound.data(), &b, bbeg.data(), bind.data(), bval.data(), blu.data(), nb, &bs,
                           &r, rbeg.data(), rhs.data(), sense.data(), nr, &rs, &z, ends.data(), ind.data(), val.data(),
                           nz, &zs, 1000),
            0);
  bbeg[size_t(n)] = b;
  rbeg[size_t(n)] = r;
  std::vector<NodeView> out;
  for (ZRVINT64 k = 0; k < n; ++k) {
    NodeView v{bound[size_t(k)], {}, {}};
    for (ZRVINT64 q = bbeg[size_t(k)]; q < bbeg[size_t(k) + 1]; ++q)
      v.changes.emplace_back(bind[size_t(q)], blu[size_t(q)], bval[size_t(q)]);
    std::sort(v.changes.begin(), v.changes.end());
    for (ZRVINT64 row = rbeg[size_t(k)]; row < rbeg[size_t(k) + 1]; ++row) {
      std::vector<std::pair<int32_t, double>> nzs;
      for (ZRVINT64 q = row == 0 ? 0 : ends[size_t(row) - 1]; q < ends[size_t(row)]; ++q)
        nzs.push_back({ind[size_t(q)], val[size_t(q)]});
      v.rows.emplace_back(rhs[size_t(row)], sense[size_t(row)], nzs);
    }
    out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// With presolve the search runs on the reduced problem and its nodes come
// back through the presolve maps in the model's columns, rows as they were.
class StoppedSearchRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(StoppedSearchRoundTrip, NodesRebuildRowByRow) {
  StoppedSearch a(GetParam());
  if (!a.ok) GTEST_SKIP() << test_data_missing(miplib3_file("lseu"));
  const std::vector<NodeView> want = exported_nodes(a.env, a.lp);
  StoppedSearch b(GetParam());
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.cuts.added, a.cuts.added) << "the two searches must be the same";
  Built t;
  const int32_t ncols = ZRVgetnumcols(b.env, b.lp);
  ASSERT_EQ(grab_nodes_fetch(b.env, b.lp, ncols, 1000, &t.b), 0);
  int64_t created = 0;
  ASSERT_EQ(grab_build_nodes(&t.b, nullptr, 1.0, kDistNoBound, ncols, &t.scratch, &t.heap, &created, nullptr), 0);
  EXPECT_EQ(ZRVgetnodeleftcnt(b.env, b.lp), 0) << "the grabbed nodes left the tree";
  std::vector<NodeView> got;
  int multi = 0;
  for (int64_t k = 0; k < t.heap.count; ++k) {
    const DistNode *n = t.heap.items[k];
    NodeView v{n->bound, {}, {}};
    for (int32_t q = 0; q < n->nbounds; ++q) v.changes.emplace_back(n->bound_ind[q], n->bound_lu[q], n->bound_val[q]);
    std::sort(v.changes.begin(), v.changes.end());
    const SharedCutSet *s = n->rows;
    EXPECT_EQ(s->parent, nullptr);
    for (int32_t r = 0; r < s->rows; ++r) {
      std::vector<std::pair<int32_t, double>> nzs;
      for (int64_t q = s->start[r]; q < s->start[r + 1]; ++q) nzs.push_back({s->ind[q], s->val[q]});
      // Every row is one of the cuts the callback added, whole.
      const auto norm = normalised(nzs, s->rhs[r]);
      bool found = false;
      for (const auto &c : b.cuts.added)
        found = found || (c.first.size() == norm.first.size() && std::fabs(c.second - norm.second) < 1e-12 &&
                          std::equal(c.first.begin(), c.first.end(), norm.first.begin(), [](auto &x, auto &y) {
                            return x.first == y.first && std::fabs(x.second - y.second) < 1e-12;
                          }));
      EXPECT_TRUE(found) << "node " << k << " row " << r << " is no cut the search held";
      v.rows.emplace_back(s->rhs[r], s->sense[r], nzs);
    }
    multi += s->rows >= 2;
    got.push_back(v);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(created, int64_t(want.size()));
  EXPECT_GE(multi, 2) << "the round trip needs nodes with several local rows";
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Presolve, StoppedSearchRoundTrip, ::testing::Values(0, 1));

}  // namespace

#include "distmip/transfer.h"

namespace {

// Grabbing and dealing on a real tree: a stopped search on lseu stands for
// a busy solver, two idle solvers beside it. The bound-driven mode grabs its
// open nodes through the solver's root and deals them, idle solvers first;
// every node leaves the tree once, and the best of the dealt bounds and the
// incumbent never passes the published optimum. A grab that empties the
// tree finishes the busy solver's node (a search resumed on an empty tree
// would start the node over): its nodes join its totals, the processed
// count stays, and it is dealt to as an idle solver.
struct RealTree {
  ZRVENVptr env;
  ZRVLPptr lp;
  GrabBuffers buffers{};
  BoundMergeScratch scratch{};
  int64_t super = 0;
  GrabRun run{};
  NodeHeap heaps[3]{};
  NodeHeap master{};
  TransferSolver rec[3]{};
};

// target_cap bounds the nodes the bound-driven mode wants: a small one
// leaves the busy solver's tree part of its nodes.
void deal_real_tree(int64_t target_cap) {
  const std::string rel = miplib3_file("lseu");
  int st = 0;
  RealTree t{};
  t.env = ZRVopenZARNO(&st);
  t.lp = ZRVcreateprob(t.env, &st, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(t.env, t.lp, data_path(rel).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(t.env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(t.env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(t.env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(t.env, ZRV_PARAM_NODELIM, 30), 0);
  ASSERT_EQ(ZRVmipopt(t.env, t.lp), 0);
  const int64_t open = ZRVLgetnodeleftcnt(t.env, t.lp);
  ASSERT_GT(open, 1);
  double incumbent = 1e75, subtree = 0;
  if (ZRVgetobjval(t.env, t.lp, &incumbent)) incumbent = 1e75;
  ASSERT_EQ(ZRVgetbestobjval(t.env, t.lp, &subtree), 0);
  t.run = GrabRun{.ncols = ZRVgetnumcols(t.env, t.lp),
                  .objsen = 1.0,
                  .cutoff = kDistNoBound,
                  .placement = ACTIVE_CUTS_NEVER,
                  .buffers = &t.buffers,
                  .scratch = &t.scratch,
                  .super_nodes = &t.super};
  for (int i = 0; i < 3; ++i) {
    t.rec[i] = TransferSolver{};
    t.rec[i].heap = &t.heaps[i];
    t.rec[i].subtree_bound = -kDistNoBound;
  }
  // Solver 0 works on the root node record.
  ASSERT_EQ(dist_node_create(0, 0, 0, &t.rec[0].node), 0);
  t.rec[0].subtree_bound = subtree;
  t.rec[0].open_left = open;
  const int64_t processed = ZRVLgetnodecnt(t.env, t.lp);
  t.rec[0].progress_nodes = processed;
  TransferSolver *ptr[3] = {&t.rec[0], &t.rec[1], &t.rec[2]};
  TransferView view{.nsolvers = 3,
                    .solvers = ptr,
                    .master = &t.master,
                    .settings = {.rule = TAKE_BACK_NEVER, .mode = TRANSFER_BOUND_DRIVEN, .per_grab = 16,
                                 .target_cap = target_cap, .gap = 0.05},
                    .cutoff = kDistNoBound,
                    .actions = {.context = &t,
                                .grab = [](void *c, int32_t i, int64_t n, int64_t *got, double *last) {
                                  RealTree *r = static_cast<RealTree *>(c);
                                  EXPECT_EQ(i, 0) << "only the busy solver is asked";
                                  GrabTarget target{.env = r->env, .lp = r->lp, .node = r->rec[i].node,
                                                    .heap = r->rec[i].heap};
                                  const int st = distmip_grab_nodes(&r->run, &target, n, got, last);
                                  if (!st) transfer_after_grab(&r->rec[i], r->buffers.count);
                                  return st;
                                },
                                .take_back = [](void *, int32_t, int32_t) { return int(ZRVERR_UNSUPPORTED); }}};
  TransferStock stock{};
  transfer_take_stock(&view, &stock);
  ASSERT_EQ(transfer_balance(&view, &stock), 0);
  const int64_t wanted = std::min<int64_t>(3 * 16, target_cap);
  const int64_t moved = std::min(open, wanted);
  EXPECT_EQ(t.super, moved);
  EXPECT_EQ(ZRVLgetnodeleftcnt(t.env, t.lp), open - moved) << "grabbed nodes left the tree";
  EXPECT_EQ(t.heaps[0].count + t.heaps[1].count + t.heaps[2].count + t.master.count, moved);
  EXPECT_GE(t.heaps[1].count, 1);
  EXPECT_GE(t.heaps[2].count, 1);
  TransferCounts after{};
  transfer_node_counts(&view, &after);
  EXPECT_EQ(after.processed, processed) << "grabbing neither adds nor loses processed nodes";
  if (moved == open) {
    EXPECT_EQ(t.rec[0].node, nullptr) << "the emptied tree finished the node";
    EXPECT_EQ(t.rec[0].nodes_done, processed);
    EXPECT_EQ(t.rec[0].progress_nodes, 0);
    EXPECT_EQ(t.rec[0].open_left, 0);
    EXPECT_GE(t.heaps[0].count, 1) << "dealt to as an idle solver";
  } else {
    EXPECT_NE(t.rec[0].node, nullptr);
    EXPECT_EQ(t.rec[0].open_left, open - moved);
  }
  double best = incumbent;
  for (auto &h : t.heaps)
    for (int64_t k = 0; k < h.count; ++k) {
      EXPECT_GE(h.items[k]->bound, subtree - 1e-6) << "no node beats the tree's bound";
      best = std::min(best, h.items[k]->bound);
    }
  EXPECT_LE(best, miplib3_optimum("lseu") + 1e-6);
  node_release(&t.rec[0].node);
  for (auto &h : t.heaps) node_heap_free(&h);
  node_heap_free(&t.master);
  grab_buffers_free(&t.buffers);
  bound_merge_free(&t.scratch);
  ZRVfreeprob(t.env, &t.lp);
  ZRVcloseZARNO(&t.env);
}

TEST(GrabRoundTrip, BoundDrivenDealingOfARealTree) {
  const std::string rel = miplib3_file("lseu");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  for (const int64_t cap : {INT64_MAX, int64_t{2}}) {
    SCOPED_TRACE(cap);
    deal_real_tree(cap);
  }
}

}  // namespace
