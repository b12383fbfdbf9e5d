// A small MIP set up for node packing: columns of given types and bounds,
// one row over all columns (and optionally a ranged row), the MIP data with
// filled column classes and a control record, and a basis written straight
// into the start record.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/data/column_classes.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/data/column_class_fill.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "zarno.h"

// count columns of one type and box.
struct ColumnGroup {
  char type;
  double lo, up;
  int count;
};

struct Change {
  int j;
  char letter;
  double value;
  bool operator==(const Change &o) const { return j == o.j && letter == o.letter && value == o.value; }
};

inline std::vector<Change> entries_of(const BoundChangeList *l) {
  std::vector<Change> out;
  for (int32_t k = 0; l && k < l->count; ++k) out.push_back({l->indices[k], l->types[k], l->values[k]});
  return out;
}

inline void fill_list(BoundChangeList *l, const std::vector<Change> &changes) {
  ASSERT_EQ(mipdata_bdlist_reserve(l, static_cast<int32_t>(changes.size()) + 1), 0);
  l->count = 0;
  for (const Change &c : changes) {
    l->indices[l->count] = c.j;
    l->types[l->count] = c.letter;
    l->values[l->count++] = c.value;
  }
}

class PackedMip {
 public:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::vector<char> types;
  std::vector<double> lo, up;

  void open() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void close() {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
  // The columns of the groups, a row 'L' over all of them, a ranged row when asked,
  // and extra 'L' rows.
  void build(const std::vector<ColumnGroup> &groups, bool ranged, int extra_rows = 0) {
    if (lp) ZRVfreeprob(env, &lp);
    types.clear();
    lo.clear();
    up.clear();
    for (const ColumnGroup &s : groups)
      for (int k = 0; k < s.count; ++k) {
        types.push_back(s.type);
        lo.push_back(s.lo);
        up.push_back(s.up);
      }
    int st = 0;
    lp = ZRVcreateprob(env, &st, "pack");
    ASSERT_NE(lp, nullptr);
    const int n = static_cast<int>(types.size());
    std::vector<double> obj(n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    const int rows = 1 + (ranged ? 1 : 0) + extra_rows;
    for (int r = 0; r < rows; ++r) {
      std::vector<int> ind(n);
      std::vector<double> val(n, 1.0);
      for (int j = 0; j < n; ++j) ind[j] = j;
      int beg = 0;
      double rhs = 1e6;
      char sense = ranged && r == 1 ? 'R' : 'L';
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
      if (sense == 'R') {
        int i = r;
        double range = 10;
        ASSERT_EQ(ZRVchgrngval(env, lp, 1, &i, &range), 0);
      }
    }
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_colclass_create(lp), 0);
    ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
  }
  ColumnClasses *classes() const { return lp->mip->col_classes; }
  BoundChangeList *current() const { return lp->mip->control->node_changes; }
  // A basis: every fifth column basic, the others alternately at lower and
  // upper; row i basic when even, else at its bound (2 for a ranged row).
  void set_basis() {
    ASSERT_EQ(lp_start_new(lp), 0);
    LpData *d = lp->data;
    StartRecord *s = lp->start;
    s->cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (d->colcap + 1)));
    s->rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (d->rowcap + 1)));
    ASSERT_TRUE(s->cstat && s->rstat);
    for (int j = 0; j < d->ncols; ++j) s->cstat[j] = j % 5 == 0 ? 1 : (j % 2 ? 2 : 0);
    for (int i = 0; i < d->nrows; ++i) s->rstat[i] = i % 2 == 0 ? 1 : (d->sense[i] == 'R' ? 2 : 0);
  }
  std::vector<int32_t> cstat() const { return {lp->start->cstat, lp->start->cstat + lp->data->ncols}; }
  std::vector<int32_t> rstat() const { return {lp->start->rstat, lp->start->rstat + lp->data->nrows}; }
  // Root bounds with the changes applied in list order.
  void applied(const std::vector<Change> &changes, std::vector<double> *l, std::vector<double> *u) const {
    *l = lo;
    *u = up;
    int st = 0;
    BoundChangeList *list = mipdata_bdlist_create(&st);
    fill_list(list, changes);
    mipdata_bdlist_apply_to_arrays(list, l->data(), u->data(), nullptr);
    mipdata_bdlist_free(&list);
  }
};
