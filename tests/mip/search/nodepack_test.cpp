// Node packing: the column classes and their widths, the field rule, and
// the round trip of a sub-problem (bound changes and basis) through the
// packed words, including changes that make a child infeasible on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "nodepack_fixture.h"

namespace {

// Checks the column classes, the field writer, and sub-problems packed into node words and
// unpacked again. A test builds a model through PackedMip, puts changes into the control record's
// node_changes and, where wanted, a basis into lp->start, then packs and unpacks one node. Packing
// reads those two records and unpacking writes them, so tests overwrite them between the two
// calls; stale contents would otherwise pass for restored ones.
class NodePackTest : public ::testing::Test, public PackedMip {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { close(); }

  // Hands over the live change list alone, with no environment and a last argument of 0. The
  // status is returned unchecked, so tests can also expect a refusal; the norms test calls
  // mip_pack_node itself because it passes an environment and 1.
  int pack(BbNode *node) {
    const SubproblemLists lists = {current(), nullptr, nullptr, nullptr};
    return mip_pack_node(nullptr, lp, lp->mip, types.data(), node, &lists, 0);
  }

  // Packs the changes (with the fixture's basis when asked), scrambles the
  // basis and the list, unpacks; returns the unpacked list.
  std::vector<Change> round_trip(BbNode *node, const std::vector<Change> &changes, bool basis,
                                 std::vector<int32_t> *cst = nullptr, std::vector<int32_t> *rst = nullptr) {
    // The model must already be built. Without the basis flag nothing is written to the start
    // record, so the node is packed with whatever basis the LP has at that moment.
    if (basis) set_basis();
    fill_list(current(), changes);
    EXPECT_EQ(pack(node), 0);
    EXPECT_EQ(node->packed, 'T');
    if (basis) {
      // The copies are taken after packing on purpose: packing may rewrite the live column status
      // to carry a fixing, and the rewritten status is what unpacking has to reproduce.
      if (cst) *cst = cstat();
      if (rst) *rst = rstat();
      // set_basis writes just 0, 1 and 2, so a 3 that survives unpacking shows a status that was
      // not restored.
      std::fill(lp->start->cstat, lp->start->cstat + lp->data->ncols, 3);
      std::fill(lp->start->rstat, lp->start->rstat + lp->data->nrows, 3);
    }
    // Emptied so that the entries returned below can come from unpacking alone.
    current()->count = 0;
    EXPECT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), 0);
    EXPECT_EQ(node->packed, 'F');
    EXPECT_EQ(node->words, nullptr);
    return entries_of(current());
  }
};

// ---------------------------------------------------------------------------
// Column classes.

struct ClassCase {
  const char *name;
  ColumnGroup col;
  // Index into class_start: the column's position must lie from class_start[c] up to, but not
  // including, class_start[c + 1].
  int expected_class;
  int value_bits;
  int root_lower;  // for bounded integer classes
};

TEST_F(NodePackTest, ColumnClassesFollowTheRootRange) {
  // The range up - lo picks the class by the bits it needs: 3 fits in two bits, 4 needs three,
  // 1023 needs ten, and 1024 would need eleven and so goes to the last class with plain 32-bit
  // values. The offset counts from the lower bound, so [-3,4] has range 7 and takes three bits. A
  // small range is not enough: with a lower bound of 2.1e9 a range of 1 still lands in the last
  // class.
  const std::vector<ClassCase> cases = {
      {"[0,3] smallest integer class", {'I', 0, 3, 1}, 2, 2, 0},
      {"[0,4] next class", {'I', 0, 4, 1}, 3, 3, 0},
      {"[0,1023] widest bounded class", {'I', 0, 1023, 1}, 10, 10, 0},
      {"[0,1024] last class, plain values", {'I', 0, 1024, 1}, 11, 32, 0},
      {"[-3,4] range 7 keeps its lower bound", {'I', -3, 4, 1}, 3, 3, -3},
      {"infinite bound", {'I', 0, 1e20, 1}, 11, 32, 0},
      {"lower bound 2.1e9", {'I', 2.1e9, 2.1e9 + 1, 1}, 11, 32, 0},
      {"binary only", {'B', 0, 1, 1}, 1, 1, 0},
      {"semi-continuous is other", {'S', 0, 5, 1}, 11, 32, 0},
  };
  for (const ClassCase &c : cases) {
    for (bool scaled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (scaled ? " scaled" : ""));
      build({{'C', 0, 5, 1}, c.col}, false);
      if (scaled) {
        // Stored bounds are the user's times the column scale factor.
        LpData *d = lp->data;
        // Sized for this model: two columns and the single row that build adds when no ranged row
        // is asked for.
        d->colscale = static_cast<double *>(mem_alloc(sizeof(double) * 2));
        d->rowscale = static_cast<double *>(mem_alloc(sizeof(double) * 1));
        d->colscale[0] = d->colscale[1] = 4.0;
        d->rowscale[0] = 1.0;
        // Filling has to divide the factor out again. Taken as stored, [0,3] would read as [0,12]
        // and need four bits instead of two. Infinite bounds are left alone because scaling must
        // not change what counts as infinite.
        for (int j = 0; j < 2; ++j) {
          if (d->lb[j] > -1e20) d->lb[j] *= 4.0;
          if (d->ub[j] < 1e20) d->ub[j] *= 4.0;
        }
        // build filled the classes before the scale factors existed, so they must be filled again
        // to see them.
        ASSERT_EQ(mip_colclass_fill(env, lp, classes()), 0);
      }
      const ColumnClasses *k = classes();
      EXPECT_EQ(k->column_order[0], 0);  // continuous first
      const int p = k->column_position[1];
      EXPECT_GE(p, k->class_start[c.expected_class]);
      EXPECT_LT(p, k->class_start[c.expected_class + 1]);
      EXPECT_EQ(k->value_bits, c.value_bits);
      // Classes 2 to 10 keep a lower bound and range per column. The entry is number 0 although
      // the column is number 1, so these arrays do not go by column index.
      if (c.expected_class >= 2 && c.expected_class <= 10) {
        EXPECT_EQ(k->root_lower[0], c.root_lower);
        EXPECT_EQ(k->root_range[0], static_cast<int>(c.col.up - c.col.lo));
      }
      if (scaled) {
        LpData *d = lp->data;
        mem_free(&d->colscale);
        mem_free(&d->rowscale);
      }
    }
  }
}

// The counts sit just past a full word or a power of two, so rounding down would show. For 1025
// columns the highest index, 1024, needs 11 bits; one bit each takes 33 words, and two status bits
// each, 16 to a word, take 65. A ranged row raises the row status to two bits because it can also
// be at its upper bound, status 2.
TEST_F(NodePackTest, ColumnClassWidths) {
  build({{'B', 0, 1, 1}}, false);
  EXPECT_EQ(classes()->col_index_bits, 1);
  EXPECT_EQ(classes()->row_status_bits, 1);
  EXPECT_EQ(classes()->compact_words, 0);
  build({{'B', 0, 1, 1025}}, true);
  EXPECT_EQ(classes()->col_index_bits, 11);
  EXPECT_EQ(classes()->row_status_bits, 2);
  EXPECT_EQ(classes()->bitmap_words, 33);
  EXPECT_EQ(classes()->col_status_words, 65);
  // Classes 2 and 3 hold 17 and 11 columns: 2 (words(17, 2) + words(11, 3)).
  build({{'I', 0, 3, 17}, {'I', 1, 8, 11}}, false);
  // At two bits 16 fields fit in a word and at three bits 10, so 17 and 11 columns each spill into
  // a second word. [1,8] has range 7, hence three bits, and the widest class sets value_bits.
  EXPECT_EQ(classes()->compact_words, 2 * (2 + 2));
  EXPECT_EQ(classes()->value_bits, 3);
}

// ---------------------------------------------------------------------------
// The field rule.

TEST_F(NodePackTest, FieldsAreWrittenHighBitsFirstAndPadded) {
  const int32_t src[] = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
  // Filled with ones so that the padding must really be cleared: the comparison with 3u << 27
  // fails if any old low bit stays.
  uint32_t words[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
  // b = 3: ten fields per word, the two top bits zero; the 11th field sits
  // alone at the highest used bits of the second word.
  EXPECT_EQ(node_pack_fields(11, src, nullptr, words, 3, nullptr), words + 2);
  // Field i lands at shift 3 * (9 - i): the first at bits 27 to 29, the tenth at bits 0 to 2.
  uint32_t first = 0;
  for (int i = 0; i < 10; ++i) first |= static_cast<uint32_t>(src[i]) << (3 * (9 - i));
  EXPECT_EQ(words[0], first);
  EXPECT_EQ(words[1], 3u << 27);
  // b = 32: plain words; negative values survive.
  const int32_t big[] = {-7, 2000000000};
  EXPECT_EQ(node_pack_fields(2, big, nullptr, words, 32, nullptr), words + 2);
  int32_t back[2] = {0, 0};
  node_unpack_fields(2, back, nullptr, words, 32, nullptr);
  EXPECT_EQ(back[0], -7);
  EXPECT_EQ(back[1], 2000000000);
  // Through a permutation, masked to the width.
  const int32_t perm[] = {2, 0, 1};
  const int32_t vals[] = {5, 6, 7};
  node_pack_fields(3, vals, perm, words, 2, nullptr);
  EXPECT_EQ(words[0], (3u << 30) | (1u << 28) | (2u << 26));
  // 9 does not fit in two bits, so an entry that unpacking skipped would stand out.
  int32_t out[3] = {9, 9, 9};
  node_unpack_fields(3, out, perm, words, 2, nullptr);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
}

// ---------------------------------------------------------------------------
// Round trips.

struct TripCase {
  const char *name;
  std::vector<ColumnGroup> cols;
  bool ranged;
  bool basis;
  std::vector<Change> changes;
  // 1 is the bitmap or compact form and 2 the list form; the cases here without a basis expect 0.
  int binary_form, integer_form;  // as stored while packed
  int value_bits;
};

// 200 binaries; 40 integers in [0, 3]; a mixed problem: 20 binaries (0..19),
// 10 integers [0,3] (20..29), 5 integers [0,4] (30..34), 1 integer [-3,4]
// (35), 1 general integer [0,5000] (36), 3 continuous (37..39).
const std::vector<ColumnGroup> kBinaries = {{'B', 0, 1, 200}};
const std::vector<ColumnGroup> kIntegers = {{'I', 0, 3, 40}};
const std::vector<ColumnGroup> kMixed = {{'B', 0, 1, 20}, {'I', 0, 3, 10}, {'I', 0, 4, 5}, {'I', -3, 4, 1},
                                     {'I', 0, 5000, 1}, {'C', -1, 7, 3}};

// Fixes binaries: a multiple of 3 goes to 1 by its lower bound, others to 0 by their upper bound.
// fixings(7, 8) is the single entry {7, 'U', 0}.
std::vector<Change> fixings(int from, int to) {
  std::vector<Change> out;
  for (int j = from; j < to; ++j) out.push_back({j, j % 3 ? 'U' : 'L', j % 3 ? 0.0 : 1.0});
  return out;
}

// Tightens integers in [0,3] without fixing them: even columns get lower bound 1, odd ones upper
// bound 2.
std::vector<Change> int_bounds(int from, int to) {
  std::vector<Change> out;
  for (int j = from; j < to; ++j) out.push_back({j, j % 2 ? 'U' : 'L', j % 2 ? 2.0 : 1.0});
  return out;
}

TEST_F(NodePackTest, RoundTripKeepsBoundsAndBasis) {
  // Touches each kind of column in kMixed. The last two entries, {10, 'U', 1} and {11, 'L', 0},
  // merely repeat root bounds, so a list that comes back without them still describes the same
  // sub-problem.
  const std::vector<Change> mixed = {{3, 'L', 1},   {4, 'U', 0},    {5, 'B', 1},     {21, 'L', 2},  {22, 'U', 1},
                                     {30, 'B', 3},  {31, 'L', 4},   {35, 'L', -1},   {35, 'U', 3},  {36, 'L', 700},
                                     {36, 'U', 4000}, {37, 'L', 0.5}, {38, 'U', 6.25}, {10, 'U', 1},  {11, 'L', 0}};
  const std::vector<TripCase> cases = {
      {"bitmap, V = 1", kBinaries, false, true, fixings(0, 150), 1, 1, 1},
      {"binary list", kBinaries, false, true, fixings(7, 8), 2, 1, 1},
      {"compact, V = k", kIntegers, false, true, int_bounds(0, 30), 1, 1, 2},
      {"integer list", kIntegers, false, true, int_bounds(4, 6), 1, 2, 2},
      {"mixed, V = 32", kMixed, false, true, mixed, 1, 1, 32},
      {"mixed with a ranged row", kMixed, true, true, mixed, 1, 1, 32},
      {"mixed without a basis", kMixed, false, false, mixed, 0, 0, 32},
      {"continuous only", kMixed, false, false, {{37, 'L', 0.5}, {39, 'B', 2}}, 0, 0, 32},
      {"no change", kMixed, false, false, {}, 0, 0, 32},
      {"no change with a basis", kMixed, true, true, {}, 2, 2, 32},
  };
  for (const TripCase &c : cases) {
    SCOPED_TRACE(c.name);
    build(c.cols, c.ranged, 3);
    EXPECT_EQ(classes()->value_bits, c.value_bits);
    // The steps of round_trip are spelt out here because the forms, the row count and the word
    // count have to be read while the node is still packed.
    BbNode *node = node_create();
    ASSERT_NE(node, nullptr);
    if (c.basis) set_basis();
    fill_list(current(), c.changes);
    ASSERT_EQ(pack(node), 0);
    EXPECT_EQ(node->packed, 'T');
    EXPECT_EQ(node->binary_form, c.binary_form);
    EXPECT_EQ(node->integer_form, c.integer_form);
    EXPECT_EQ(node->packed_rows, lp->data->nrows);
    if (!c.basis && c.changes.empty()) {
      EXPECT_EQ(node->word_count, 0);
      EXPECT_EQ(node->words, nullptr);
    }
    std::vector<int32_t> cst, rst;
    if (c.basis) {
      cst = cstat();
      rst = rstat();
      std::fill(lp->start->cstat, lp->start->cstat + lp->data->ncols, 3);
      std::fill(lp->start->rstat, lp->start->rstat + lp->data->nrows, 3);
    }
    current()->count = 0;
    ASSERT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), 0);
    EXPECT_EQ(node->packed, 'F');
    const std::vector<Change> back = entries_of(current());
    std::vector<double> l0, u0, l1, u1;
    // The resulting boxes are compared, not the lists, since entries may come back in another
    // order or without redundant ones.
    applied(c.changes, &l0, &u0);
    applied(back, &l1, &u1);
    EXPECT_EQ(l0, l1);
    EXPECT_EQ(u0, u1);
    // Continuous changes come back exactly, from the extension.
    for (const Change &ch : c.changes) {
      if (types[ch.j] != 'C') continue;
      EXPECT_NE(std::find(back.begin(), back.end(), ch), back.end()) << ch.j;
    }
    if (c.basis) {
      EXPECT_EQ(cstat(), cst);
      EXPECT_EQ(rstat(), rst);
    } else {
      // build made a new problem with no basis, and unpacking must not invent one.
      EXPECT_FALSE(lp_has_basis(lp));
    }
    mip_node_free(nullptr, &node);
  }
}

TEST_F(NodePackTest, BitmapCarriesNonbasicFixingsInTheColumnStatus) {
  build(kBinaries, false);
  set_basis();
  // Column 5 is basic, column 6 nonbasic: both fixed to 1.
  ASSERT_EQ(lp->start->cstat[5], 1);
  BbNode *node = node_create();
  // 150 fixings are enough to get the bitmap form, which the assertion on binary_form confirms
  // before the status is looked at.
  std::vector<Change> changes = fixings(10, 160);
  changes.push_back({5, 'L', 1});
  changes.push_back({6, 'L', 1});
  fill_list(current(), changes);
  ASSERT_EQ(pack(node), 0);
  ASSERT_EQ(node->binary_form, 1);
  // set_basis left column 6 at 0, its lower bound; packing moves it to 2, its upper bound, because
  // it is fixed to 1. Packing therefore changes the live start record. Basic column 5 has to stay
  // 1, so its fixing must travel outside the status.
  EXPECT_EQ(lp->start->cstat[6], 2);  // the status carries the fixing
  EXPECT_EQ(lp->start->cstat[5], 1);
  current()->count = 0;
  ASSERT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), 0);
  const std::vector<Change> back = entries_of(current());
  EXPECT_NE(std::find(back.begin(), back.end(), Change{6, 'L', 1}), back.end());
  EXPECT_NE(std::find(back.begin(), back.end(), Change{5, 'L', 1}), back.end());
  mip_node_free(nullptr, &node);
}

// Bounds outside a column's range make a child infeasible on purpose; they
// must come back as given, never masked into a feasible bound.
TEST_F(NodePackTest, OutOfRangeBoundsComeBackExactly) {
  struct Case {
    const char *name;
    std::vector<ColumnGroup> cols;
    bool basis;
    std::vector<Change> strange;
  };
  // Masking would turn these into harmless bounds: on a binary, 'U' -1 would become 1 and 'L' 2
  // would become 0; in two bits, 'L' 4 would become 0. Halves such as 0.5 have no integer field,
  // and 3e9 exceeds a signed 32-bit value.
  const std::vector<Case> cases = {
      {"binaries, list, V = 1", kBinaries, false, {{1, 'U', -1}, {2, 'L', 2}, {3, 'B', 0.5}}},
      {"binaries, bitmap", kBinaries, true, {{1, 'U', -1}, {2, 'L', 2}, {3, 'B', 0.5}}},
      {"bounded integer below its lower bound", kIntegers, true, {{4, 'U', -1}, {5, 'L', 4}, {6, 'B', 1.5}}},
      {"mixed, V = 32", kMixed, true, {{0, 'U', -1}, {1, 'L', 2}, {2, 'B', 0.5}, {35, 'U', -4}, {36, 'U', -1},
                                       {36, 'L', 3e9}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    build(c.cols, false);
    std::vector<Change> changes = fixings(10, 15);
    changes.insert(changes.end(), c.strange.begin(), c.strange.end());
    // The pure binary models get 150 more fixings, on columns 20 to 169, which overlap neither the
    // first batch nor the strange entries.
    if (c.cols.size() == 1 && c.cols[0].type == 'B') {
      const std::vector<Change> more = fixings(20, 170);
      changes.insert(changes.end(), more.begin(), more.end());
    }
    BbNode *node = node_create();
    const std::vector<Change> back = round_trip(node, changes, c.basis);
    for (const Change &s : c.strange) EXPECT_NE(std::find(back.begin(), back.end(), s), back.end()) << s.j;
    std::vector<double> l0, u0, l1, u1;
    applied(changes, &l0, &u0);
    applied(back, &l1, &u1);
    EXPECT_EQ(l0, l1);
    EXPECT_EQ(u0, u1);
    // After a full unpacking the extension must not hold on to its changes; they now live in the
    // current list.
    EXPECT_TRUE(node->ext == nullptr || node->ext->changes == nullptr);
    mip_node_free(nullptr, &node);
  }
}

TEST_F(NodePackTest, BranchingChangeOnUnpacking) {
  build({{'I', 0, 10, 2}, {'B', 0, 1, 1}, {'C', 0, 10, 1}}, false);
  struct Case {
    char dir;
    int col;
    double value;
    Change expected;
  };
  // 'U' rounds up into a lower bound and 'D' or 'd' rounds down into an upper bound, with a
  // tolerance: 2.99999999999 counts as 3, so going up gives 4 and going down gives 3. A continuous
  // column keeps its value unrounded.
  const std::vector<Case> cases = {
      {'U', 0, 2.4, {0, 'L', 3}},
      {'U', 0, 2.99999999999, {0, 'L', 4}},
      {'D', 0, 2.99999999999, {0, 'U', 3}},
      {'d', 1, 7.5, {1, 'U', 7}},
      {'U', 2, 0.3, {2, 'L', 1}},
      {'D', 3, 4.25, {3, 'U', 4.25}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.dir) + std::to_string(c.value));
    BbNode *node = node_create();
    node->branch_dir = c.dir;
    node->branch_col = c.col;
    node->branch_value = c.value;
    // Nothing packed, no basis: no words; unpacking adds only the branching.
    const std::vector<Change> back = round_trip(node, {}, false);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], c.expected);
    mip_node_free(nullptr, &node);
  }
  // An entry of the same column and letter is tightened, not repeated.
  BbNode *node = node_create();
  node->branch_dir = 'U';
  node->branch_col = 0;
  node->branch_value = 5.5;
  // Branching up from 5.5 gives lower bound 6, which must replace the packed 4 on column 0, while
  // the 8 on column 1 stays.
  const std::vector<Change> back = round_trip(node, {{0, 'L', 4}, {1, 'L', 8}}, false);
  std::vector<double> l, u;
  applied(back, &l, &u);
  EXPECT_EQ(l[0], 6);
  EXPECT_EQ(l[1], 8);
  EXPECT_EQ(std::count_if(back.begin(), back.end(), [](const Change &c) { return c.j == 0; }), 1);
  mip_node_free(nullptr, &node);
}

TEST_F(NodePackTest, BasisOnlyUnpackingKeepsTheNodePacked) {
  build(kMixed, false);
  set_basis();
  // Can be taken before packing here because neither change is on a binary, so no fixing is moved
  // into the column status.
  const std::vector<int32_t> cst = cstat();
  BbNode *node = node_create();
  fill_list(current(), {{21, 'L', 2}, {37, 'L', 0.5}});
  ASSERT_EQ(pack(node), 0);
  std::fill(lp->start->cstat, lp->start->cstat + lp->data->ncols, 3);
  current()->count = 0;
  // The last argument 1 asks for the basis alone: the change list stays empty and the node keeps
  // its words for a later full unpacking.
  ASSERT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 1), 0);
  EXPECT_EQ(cstat(), cst);
  EXPECT_EQ(node->packed, 'T');
  EXPECT_NE(node->words, nullptr);
  EXPECT_EQ(current()->count, 0);
  ASSERT_NE(node->ext, nullptr);
  // The one change in the extension is the continuous bound on column 37; the integer bound on
  // column 21 is in the words.
  EXPECT_EQ(node->ext->changes->count, 1);
  // A node already unpacked only has its counters cleared.
  ASSERT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), 0);
  // Unpacking twice must not append the changes a second time.
  const int32_t after = current()->count;
  ASSERT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), 0);
  EXPECT_EQ(current()->count, after);
  mip_node_free(nullptr, &node);
}

TEST_F(NodePackTest, RowsAddedSincePackingComeBackBasic) {
  build(kMixed, true);
  set_basis();
  const std::vector<int32_t> rst = rstat();
  BbNode *node = node_create();
  fill_list(current(), {{1, 'L', 1}});
  ASSERT_EQ(pack(node), 0);
  // Two rows more on the node LP.
  int ind[] = {0, 1};
  double val[] = {1, 1}, rhs[] = {1, 1};
  char sense[] = {'L', 'G'};
  int beg[] = {0, 1};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  // The new rows must be flushed first, or nrows would not count them yet.
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  // Whether a basis is still there after adding rows is left open. If it is, the row statuses are
  // wiped to 0 so that the basic ones below must come from unpacking.
  if (lp_has_basis(lp)) std::fill(lp->start->rstat, lp->start->rstat + lp->data->nrows, 0);
  current()->count = 0;
  ASSERT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), 0);
  const std::vector<int32_t> now = rstat();
  ASSERT_EQ(now.size(), rst.size() + 2);
  EXPECT_TRUE(std::equal(rst.begin(), rst.end(), now.begin()));
  // A basis needs as many basic variables as rows, so each row added since packing supplies its
  // own.
  EXPECT_EQ(now[rst.size()], 1);
  EXPECT_EQ(now[rst.size() + 1], 1);
  mip_node_free(nullptr, &node);
}

TEST_F(NodePackTest, FailedPackingOrUnpackingLosesNothing) {
  build(kMixed, false);
  const std::vector<Change> changes = {{3, 'L', 1}, {21, 'L', 2}, {36, 'L', 7}, {37, 'L', 0.5}, {0, 'U', -1}};
  set_basis();
  const std::vector<int32_t> cst = cstat();
  // Every allocation of packing in turn fails: the node is never 'T'; once
  // packing succeeds, unpacking gives the changes back.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Packing can write fixings into the live status, so each round starts again from the saved
    // one.
    std::copy(cst.begin(), cst.end(), lp->start->cstat);
    fill_list(current(), changes);
    BbNode *node = node_create();
    ASSERT_NE(node, nullptr);
    int st;
    bool fired;
    {
      // Kept to its own block so that the failure is no longer armed when the node is freed. fired
      // has to be read before the block ends.
      FailAllocation fail(nth);
      st = pack(node);
      fired = fail.fired();
    }
    if (fired) {
      EXPECT_NE(st, 0);
      EXPECT_NE(node->packed, 'T');
      mip_node_free(nullptr, &node);
      continue;
    }
    ASSERT_EQ(st, 0);
    // Unpacking: each failure leaves the node packed and the list as it was.
    for (int k = 1;; ++k) {
      current()->count = 0;
      FailAllocation fail(k);
      st = mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0);
      // A failed attempt leaves the node 'T', so the same node is tried again with the next k. The
      // first attempt in which nothing fires has unpacked it completely and ends the loop.
      if (!fail.fired()) break;
      EXPECT_NE(st, 0);
      EXPECT_EQ(node->packed, 'T');
    }
    ASSERT_EQ(st, 0);
    std::vector<double> l0, u0, l1, u1;
    applied(changes, &l0, &u0);
    applied(entries_of(current()), &l1, &u1);
    EXPECT_EQ(l0, l1);
    EXPECT_EQ(u0, u1);
    mip_node_free(nullptr, &node);
    break;
  }
}

TEST_F(NodePackTest, PricingNormsTravelWithTheNode) {
  // Three extra rows make m = 4, giving norms 1.5 to 4.5 and heads 0, -2, 10, -4; the mixed signs
  // show that heads survive as signed values.
  build(kMixed, false, 3);
  set_basis();
  const int m = lp->data->nrows;
  std::vector<double> norms(m);
  std::vector<int32_t> heads(m);
  for (int i = 0; i < m; ++i) {
    norms[i] = 1.5 + i;
    heads[i] = i % 2 ? -1 - i : 5 * i;
  }
  ASSERT_EQ(lp_copydnorms(env, lp, norms.data(), heads.data(), m), 0);
  BbNode *node = node_create();
  fill_list(current(), {{21, 'L', 2}});
  const SubproblemLists lists = {current(), nullptr, nullptr, nullptr};
  // Asked for: the norms are kept, though the node has no other unpacked part.
  ASSERT_EQ(mip_pack_node(env, lp, lp->mip, types.data(), node, &lists, 1), 0);
  ASSERT_NE(node->ext, nullptr);
  ASSERT_NE(node->ext->norms, nullptr);
  // Twelve bytes per row are eight for the norm and four for its head, so the reported size has to
  // include the extension's arrays.
  EXPECT_GT(node_packed_size(node), static_cast<int64_t>(sizeof(BbNode) + sizeof(NodeExtension)) + 12 * m);
  // With the count at zero, lp_has_dual_norms can hold again below only if unpacking restores it.
  lp->start->dnorm_count = 0;
  current()->count = 0;
  ASSERT_EQ(mip_unpack_node(env, lp, lp->mip, types.data(), node, 0), 0);
  ASSERT_TRUE(lp_has_dual_norms(lp));
  ASSERT_EQ(lp->start->dnorm_count, m);
  EXPECT_TRUE(std::equal(norms.begin(), norms.end(), lp->start->dnorm));
  EXPECT_TRUE(std::equal(heads.begin(), heads.end(), lp->start->dnorm_head));
  mip_node_free(nullptr, &node);
}

TEST_F(NodePackTest, PackingRefusesWhatItCannotStore) {
  build(kMixed, false);
  set_basis();
  BbNode *node = node_create();
  fill_list(current(), {{3, 'L', 1}});
  // More than 2^31 - 1 words: the tree's out-of-memory status, nothing
  // allocated, the node not packed.
  const int32_t words = classes()->col_status_words;
  // A width this large pushes the total past the limit without needing a huge model. The true
  // value is put back before the next packing, which relies on it.
  classes()->col_status_words = INT32_MAX;
  EXPECT_EQ(pack(node), ZRVERR_MIP_NO_MEMORY);
  EXPECT_NE(node->packed, 'T');
  EXPECT_EQ(node->words, nullptr);
  classes()->col_status_words = words;
  // Words that do not match the classes are refused, not read past.
  ASSERT_EQ(pack(node), 0);
  // One word short of what the classes call for. The refusal must come before anything is written,
  // so the node stays 'T' and the list stays empty.
  node->word_count -= 1;
  current()->count = 0;
  EXPECT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), ZRVERR_INTERNAL_SIZE_DIFFERS);
  EXPECT_EQ(node->packed, 'T');
  EXPECT_EQ(current()->count, 0);
  node->word_count += 1;
  // Classes made for another column count: refused before the node is
  // touched.
  const int32_t words_before = node->word_count;
  // The classes still describe 40 columns while the LP now has 41, and types has 40 entries too,
  // so the counts must be compared before a loop over the LP's columns reads either.
  ASSERT_EQ(ZRVnewcols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(pack(node), ZRVERR_INTERNAL_SIZE_DIFFERS);
  // The node still holds the words from the earlier packing; a refused call must not have replaced
  // or dropped them.
  EXPECT_EQ(node->word_count, words_before);
  EXPECT_EQ(mip_unpack_node(nullptr, lp, lp->mip, types.data(), node, 0), ZRVERR_INTERNAL_SIZE_DIFFERS);
  EXPECT_EQ(node->packed, 'T');
  mip_node_free(nullptr, &node);
}

}  // namespace
