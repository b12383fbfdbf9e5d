// A probing work record built from dense rows, for the tests of probing's
// propagation, its column probe and its driver. The caller fills rows,
// types and bounds (and optionally cliques, sets, lattice steps, marked row
// ranges or implications), then calls finish(); the record owns every array
// it points at, the trails over its bound arrays and the two queues.
//
// Row entries are ordered the way the MIP's row copy orders them (binary
// columns first by decreasing |a|, then general integers), so the rules
// that rely on that order see the order they get in a run.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dense_rows.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probe_work.h"
#include "mip/prop/propagation_queue.h"
#include "mip/prop/reversible_values.h"
#include "mip/run/row_copy.h"
#include "presolve/working/column_lattice.h"
#include "runtime/core.h"

struct ProbeBox {
  struct Row {
    std::vector<double> a;  // dense, one per column
    char sense;
    double rhs;
  };
  // Filled by the test.
  std::vector<Row> rows;
  std::string types;                      // n column types
  std::string slack_types;                // R row-slack types ('C' when left empty)
  std::vector<double> lower, upper;       // n column bounds (slacks get [0, 1e20])
  std::vector<std::vector<int32_t>> clique_list;  // cliques as literals +(j+1) / -(j+1)
  std::vector<int32_t> clique_kinds;      // per clique (packing when left out)
  std::vector<std::vector<int32_t>> sets;  // special ordered sets: member columns in order
  std::string set_types;                   // '1' or '2' per set
  std::vector<double> steps;               // lattice (step, offset) pairs per column; empty: none
  std::vector<double> ranges;              // row ranges; empty: over the bounds at finish()

  // Built by finish().
  int32_t n = 0, m = 0;
  std::vector<int64_t> col_begin, col_end, rcol_begin, row_begin, row_end;
  std::vector<int32_t> col_rows, row_cols;
  std::vector<double> col_values, row_values, rhs;
  std::vector<char> senses;
  std::string var_types;
  std::vector<int64_t> sos_begin, col_sos_begin;
  std::vector<int32_t> sos_cols, col_sos_list;
  std::vector<double> act_min, act_max;
  std::vector<int32_t> inf_min, inf_max;
  std::vector<int32_t> row_items, row_marks, lit_items, lit_marks;
  std::vector<int32_t> gub_fix;
  ColumnLattice lattice{};
  CliqueTable *cliques = nullptr;
  ImplicationTable *impls = nullptr;
  RevArray rev_lower{}, rev_upper{};
  PropQueue rq{}, lq{};
  ProbeWork w{};
  TickCounter ticks{};
  Environment *env = nullptr;

  ProbeBox() {
    prop_rev_clear(&rev_lower);
    prop_rev_clear(&rev_upper);
  }
  ProbeBox(const ProbeBox &) = delete;
  ProbeBox &operator=(const ProbeBox &) = delete;
  ~ProbeBox() {
    prop_rev_free(env, &rev_lower);
    prop_rev_free(env, &rev_upper);
    clique_table_free(&cliques);
    impl_table_free(&impls);
  }

  // An implication table for the record's variables (call before finish()
  // adds nothing to it; add entries with impl_add afterwards).
  void want_implications() { want_impls = true; }

  // Builds the matrices and the work record, computes the activities over
  // the bounds and creates the trails on env's block cache. False when a
  // table or trail could not be made.
  bool finish(Environment *environment) {
    env = environment;
    n = static_cast<int32_t>(types.size());
    m = static_cast<int32_t>(rows.size());
    lower.resize(n + m, 0.0);
    upper.resize(n + m, 1e20);
    if (slack_types.empty()) slack_types.assign(m, 'C');
    var_types = types + slack_types;

    dense_rows_to_columns(rows, n, &col_begin, &col_end, &col_rows, &col_values);
    row_begin.assign(m + 1, 0);
    row_end.assign(m, 0);
    row_cols.clear();
    row_values.clear();
    senses.clear();
    rhs.clear();
    for (int32_t i = 0; i < m; ++i) {
      row_begin[i] = static_cast<int64_t>(row_cols.size());
      for (int32_t j = 0; j < n; ++j)
        if (rows[i].a[j] != 0) {
          row_cols.push_back(j);
          row_values.push_back(rows[i].a[j]);
        }
      row_end[i] = static_cast<int64_t>(row_cols.size());
      mip_rowcopy_order_entries(row_end[i] - row_begin[i], row_cols.data() + row_begin[i],
                                row_values.data() + row_begin[i], types.c_str(), &ticks);
      senses.push_back(rows[i].sense);
      rhs.push_back(rows[i].rhs);
    }
    row_begin[m] = static_cast<int64_t>(row_cols.size());
    if (ranges.empty())
      for (int32_t i = 0; i < m; ++i)
        ranges.push_back(prop_row_range(row_end[i] - row_begin[i], row_cols.data() + row_begin[i],
                                        row_values.data() + row_begin[i], lower.data(), upper.data()));

    const int32_t S = static_cast<int32_t>(sets.size());
    sos_begin.assign(1, 0);
    sos_cols.clear();
    for (const auto &s : sets) {
      sos_cols.insert(sos_cols.end(), s.begin(), s.end());
      sos_begin.push_back(static_cast<int64_t>(sos_cols.size()));
    }
    col_sos_begin.assign(n + 1, 0);
    col_sos_list.clear();
    for (int32_t j = 0; j < n; ++j) {
      col_sos_begin[j] = static_cast<int64_t>(col_sos_list.size());
      for (int32_t s = 0; s < S; ++s)
        for (int32_t c : sets[s])
          if (c == j) col_sos_list.push_back(s);
    }
    col_sos_begin[n] = static_cast<int64_t>(col_sos_list.size());

    if (!clique_list.empty()) {
      if (clique_table_create(&cliques, n, 1, &ticks) != 0) return false;
      for (size_t c = 0; c < clique_list.size(); ++c) {
        const int32_t kind = c < clique_kinds.size() ? clique_kinds[c] : CLIQUE_KIND_PACKING;
        if (clique_table_add(cliques, static_cast<int32_t>(clique_list[c].size()), clique_list[c].data(), kind,
                             nullptr, &ticks) != 0)
          return false;
      }
    }
    if (want_impls && impl_table_alloc(&impls, m, n, 64, 100000, &ticks) != 0) return false;

    w = ProbeWork{};
    PropWork &v = w.view;
    v.row_count = m;
    v.col_count = n;
    v.col_begin = col_begin.data();
    v.col_end = col_end.data();
    v.col_rows = col_rows.data();
    v.col_values = col_values.data();
    v.row_begin = row_begin.data();
    v.row_end = row_end.data();
    v.row_cols = row_cols.data();
    v.row_values = row_values.data();
    v.row_senses = senses.data();
    v.row_rhs = rhs.data();
    v.col_types = types.c_str();
    v.var_types = var_types.c_str();
    v.row_ranges = ranges.data();
    v.row_ranges_plain = ranges.data();
    v.lower = lower.data();
    v.upper = upper.data();
    v.cliques = cliques;
    v.impls = impls;
    if (S > 0) {
      v.sos_count = S;
      v.sos_begin = sos_begin.data();
      v.sos_cols = sos_cols.data();
      v.sos_types = set_types.c_str();
      v.col_sos_begin = col_sos_begin.data();
      v.col_sos_list = col_sos_list.data();
    }
    if (!steps.empty()) {
      lattice.pairs = steps.data();
      lattice.count = n;
      lattice.capacity = n;
      v.lattice = &lattice;
    }
    w.senses = senses.data();
    w.var_types = var_types.c_str();
    act_min.assign(m, 0.0);
    act_max.assign(m, 0.0);
    inf_min.assign(m, 0);
    inf_max.assign(m, 0);
    w.act_min = act_min.data();
    w.act_max = act_max.data();
    w.inf_min = inf_min.data();
    w.inf_max = inf_max.data();
    w.rev_lower = &rev_lower;
    w.rev_upper = &rev_upper;
    w.impls = impls;
    gub_fix.assign(n + 2, 0);
    w.gub_fix_list = gub_fix.data();
    w.gub_fix_capacity = n + 2;
    w.ticks = &ticks;

    row_items.assign(2 * m + S + 1, 0);
    row_marks.assign(2 * m + S + 1, 0);
    lit_items.assign(2 * n + 1, 0);
    lit_marks.assign(2 * n + 1, 0);
    prop_queue_init(&rq, 2 * m + S, row_items.data(), row_marks.data(), &ticks);
    prop_queue_init(&lq, 2 * n, lit_items.data(), lit_marks.data(), &ticks);
    probe_activities_init(&w, 0);
    return prop_rev_create(env, &rev_lower, n + m, lower.data()) == 0 &&
           prop_rev_create(env, &rev_upper, n + m, upper.data()) == 0;
  }

  // The activities of row i over the bounds now, computed afresh.
  void fresh_activity(int32_t i, double *amin, int32_t *imin, double *amax, int32_t *imax) {
    const int64_t b = row_begin[i], len = row_end[i] - b;
    TickCounter t{};
    probe_row_activity(len, row_cols.data() + b, row_values.data() + b, lower.data(), upper.data(), 0, amin, imin, &t);
    probe_row_activity(len, row_cols.data() + b, row_values.data() + b, lower.data(), upper.data(), 1, amax, imax, &t);
    *amax = -*amax;
  }

 private:
  bool want_impls = false;
};
