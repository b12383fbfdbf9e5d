// Fixture of the tests of special ordered sets in presolve: a small MIP with
// column types and sets loaded through the model's own calls, its presolve
// record set up as the MIP presolve sets it up (row activities and integer
// counts computed), and readers of the record's copy of the sets.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/mipparts.h"
#include "presolve/reduction_fixture.h"
#include "presolve/working/mip_presolve_utilities.h"

// One set: its type and its members in order (weights 1, 2, 3, ...).
struct SetSpec {
  char type;
  std::vector<int32_t> members;
};

// Whether x keeps every set: at most one nonzero member in a '1' set, at
// most two in a '2' set and those adjacent.
inline bool sets_hold(const std::vector<SetSpec> &sets, const std::vector<double> &x) {
  for (const SetSpec &s : sets) {
    std::vector<size_t> nz;
    for (size_t p = 0; p < s.members.size(); ++p)
      if (std::fabs(x[static_cast<size_t>(s.members[p])]) > 1e-9) nz.push_back(p);
    if (s.type == '1' && nz.size() > 1) return false;
    if (s.type == '2' && (nz.size() > 2 || (nz.size() == 2 && nz[1] != nz[0] + 1))) return false;
  }
  return true;
}

class SosPresolveTest : public ReductionTest {
 protected:
  std::vector<SetSpec> given_sets;
  std::string given_types;

  // Loads m with the column types and sets, then sets up its record.
  void start_mip(const DenseModel &m, const std::string &types, const std::vector<SetSpec> &sets) {
    given = m;
    given_sets = sets;
    given_types = types;
    lp = empty();
    ASSERT_EQ(load(lp, m), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, types.c_str()), 0);
    if (!sets.empty()) {
      std::vector<char> t;
      std::vector<int64_t> beg;
      std::vector<int32_t> mem;
      std::vector<double> w;
      for (const SetSpec &s : sets) {
        t.push_back(s.type);
        beg.push_back(static_cast<int64_t>(mem.size()));
        for (size_t k = 0; k < s.members.size(); ++k) mem.push_back(s.members[k]), w.push_back(k + 1.0);
      }
      ASSERT_EQ(mipdata_add_sos(env, lp, static_cast<int32_t>(sets.size()), static_cast<int64_t>(mem.size()),
                                t.data(), beg.data(), mem.data(), w.data(), nullptr),
                0);
    }
    ASSERT_EQ(presolve_setup(env, lp, -1, 0), 0);
    d = lp->presolve;
    ASSERT_NE(d, nullptr);
    presolve_reset_row_activity(d, ticks());
    presolve_count_row_integers(d, ticks());
  }

  // Types of the record's sets ("" without a copy).
  std::string set_types() const {
    const SosStore *s = presolve_sos_copy(d);
    return s ? std::string(s->types, static_cast<size_t>(s->count)) : std::string();
  }
  std::vector<int32_t> set_members(int32_t k) const {
    const SosStore *s = presolve_sos_copy(d);
    return std::vector<int32_t>(s->members + s->begins[k], s->members + s->begins[k + 1]);
  }
  std::vector<int32_t> sos_map() const { return std::vector<int32_t>(d->sos_status, d->sos_status + d->sos_count); }
  // Columns presolve removed at the value zero.
  std::vector<int32_t> removed_at_zero() const {
    std::vector<int32_t> out;
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] < 0 && d->col_lb[j] == 0.0) out.push_back(j);
    return out;
  }
  // The value postsolve gives a removed column: its original bound for the
  // fates -1 and -2, the light fixing record's value for -3; nan otherwise.
  double recorded_value(int32_t j) const {
    if (d->col_status[j] == -1) return d->orig_lb[j];
    if (d->col_status[j] == -2) return d->orig_ub[j];
    if (d->col_status[j] == -3)
      for (const LightPostsolveRecord *r = d->light_stack; r; r = r->next)
        if (r->col == j && r->count < 1) return r->value;
    return NAN;
  }
};

// A dense model over the given boxes and rows, minimising obj.
inline DenseModel box_model(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                            std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs) {
  return dense(1, std::move(obj), std::move(lb), std::move(ub), std::move(a), std::move(sense), std::move(rhs));
}
