// The symmetry graph of a model: vertices, edges and colours.
#include "mip/symmetry/model_graph.h"

#include <cmath>
#include <cstring>

#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "runtime/sort.h"

namespace {

// An absolute tolerance, not scaled by the size of the numbers. It applies alike to objective,
// bounds, right-hand sides, ranges and matrix values.
constexpr double kValueTolerance = 1e-10;

// Closeness is not transitive, so the colouring code compares each element with the first of its
// run and not with its neighbour. With 0, 0.8e-10 and 1.6e-10 the third value opens a new run, and
// no run drifts wider than the tolerance.
bool close(double a, double b) { return std::fabs(a - b) <= kValueTolerance; }

// The column's type for the colours: 'C' without a type array.
char column_type(const char *types, int32_t j) { return types ? types[j] : 'C'; }

// The result must stay within 0 to 3, because colour_columns reserves four colours per class and
// adds this code to the class base. Types other than 'C', 'B' and 'I' share code 3.
int64_t type_code(char t) {
  switch (t) {
    case 'C': return 0;
    case 'B': return 1;
    case 'I': return 2;
    default: return 3;
  }
}

// Column colours in sorted order (see the header). Returns the next free
// colour number.
// With scale factors (scale non-null) columns of different factors never
// share a class: a symmetry of the scaled model is then one of the model.
int64_t colour_columns(const int32_t *order, int32_t n, const char *types, const double *obj, const double *lower,
                       const double *upper, const double *scale, int32_t mip_mode, int64_t *colour,
                       TickCounter *tc) {
  // Expects order as symm_sort_columns leaves it: a class is found only as a run of neighbours, so
  // equal columns lying apart would get different colours and their symmetry would be missed.
  int64_t next = 0, class_colour = 0;
  int32_t first = -1;
  // Values are matched within the tolerance but scale factors must be exactly equal. A negative
  // first means that no class is open, so the next column starts one.
  auto same_class = [&](int32_t j) {
    return first >= 0 && close(obj[j], obj[first]) && close(lower[j], lower[first]) &&
           close(upper[j], upper[first]) && (!scale || scale[j] == scale[first]);
  };
  // All columns take part here. Class k owns colours 4k to 4k + 3 and the type picks one of them,
  // so an 'I' column in class 2 gets 4 * 2 + 2 = 10. Columns that agree in objective and bounds
  // but differ in type thus stay apart. Unused slots leave gaps in the numbering.
  if (mip_mode) {
    int64_t k = -1;
    for (int32_t t = 0; t < n; ++t) {
      const int32_t j = order[t];
      if (!same_class(j)) {
        ++k;
        first = j;
      }
      colour[j] = 4 * k + type_code(column_type(types, j));
    }
    next = 4 * (k + 1);
  } else {
    for (int32_t t = 0; t < n; ++t) {
      const int32_t j = order[t];
      // Outside MIP mode a column that is not continuous gets a colour of its own, which pins it:
      // no symmetry can move it to another column.
      if (column_type(types, j) != 'C') {
        colour[j] = next++;
        first = -1;  // a class is a run of neighbours in the order
        continue;
      }
      if (!same_class(j)) {
        first = j;
        class_colour = next++;
      }
      colour[j] = class_colour;
    }
  }
  tick_add(tc, static_cast<uint64_t>(2 * n + 1));
  return next;
}

// Row colours from base on: classes of right-hand sides; in a class 'E'
// rows take the base, 'L' base + 1, 'G' (and any other sense) base + 2, and
// ranged rows one colour per range run after these, so that a ranged row
// never shares a colour with a one-sided row or with a ranged row of
// another range. With scale factors (scale non-null) a class also ends
// where the factor changes. Returns the next free colour number.
int64_t colour_rows(const LpData *d, const double *scale, int64_t base, int64_t *colour, int32_t *order,
                    int32_t *ranged, TickCounter *tc) {
  const int32_t m = d->nrows, n = d->ncols;
  for (int32_t i = 0; i < m; ++i) order[i] = i;
  // Sorting by right-hand side turns classes into runs; the colours go to entry n + i, since row
  // vertices follow the n column vertices.
  sort_perm_by_dbl_asc(m, d->rhs, order, tc);
  int64_t Y = base;
  for (int32_t s = 0; s < m;) {
    int32_t e = s + 1;
    while (e < m && close(d->rhs[order[e]], d->rhs[order[s]]) && (!scale || scale[order[e]] == scale[order[s]])) ++e;
    int32_t ranged_count = 0;
    for (int32_t t = s; t < e; ++t) {
      const int32_t i = order[t];
      const char sense = d->sense[i];
      if (sense == 'R') {
        // Ranged rows are set aside and coloured after the one-sided rows of the class, once they
        // can be sorted by range.
        ranged[ranged_count++] = i;
        continue;
      }
      colour[n + i] = sense == 'E' ? Y : sense == 'L' ? Y + 1 : Y + 2;
    }
    // The first three colours are reserved even if no row uses them. With Y = 10 and ranged rows
    // of ranges 1, 1 and 4, the ranged rows get 13, 13 and 14 and the next class starts at 15;
    // without ranged rows it starts at 13.
    int64_t next = Y + 3;
    if (ranged_count > 0) {
      // Without a range array every ranged row counts as range 0, so those of one class share a
      // single colour.
      if (d->rngval) sort_perm_by_dbl_asc(ranged_count, d->rngval, ranged, tc);
      double first_range = 0.0;
      for (int32_t t = 0; t < ranged_count; ++t) {
        const double r = d->rngval ? d->rngval[ranged[t]] : 0.0;
        if (t == 0) {
          first_range = r;
        } else if (!close(r, first_range)) {
          ++next;
          first_range = r;
        }
        colour[n + ranged[t]] = next;
      }
      ++next;
    }
    tick_add(tc, static_cast<uint64_t>(e - s + 1));
    Y = next;
    s = e;
  }
  return Y;
}

// Appends edges as vertex pairs, the k-th at positions 2k and 2k + 1. There is no capacity check,
// so edge_cap in symm_model_graph_build has to cover every add made there.
struct Builder {
  int64_t *edges = nullptr;
  int64_t edge_count = 0;
  void add(int64_t u, int64_t v) {
    edges[2 * edge_count] = u;
    edges[2 * edge_count + 1] = v;
    ++edge_count;
  }
};

// One coefficient vertex per distinct value among an owner's entries (the
// positions pos, sorted by value): each joined to the owner, and every entry
// joined to the vertex of its value.
void coefficient_vertices(Builder *b, int64_t owner, int64_t len, const int64_t *pos, const int32_t *other,
                          int64_t other_offset, const double *val, int64_t *vertex_next, double *values,
                          int64_t value_base) {
  int64_t current = -1;
  double current_value = 0.0;
  for (int64_t t = 0; t < len; ++t) {
    const int64_t p = pos[t];
    const double a = val[p];
    // The test for t == 0 gives the first entry a vertex even when its value equals the initial
    // 0.0. Sorted values 2, 2, 5 yield two vertices and five edges: two to the owner, three to the
    // entries.
    if (t == 0 || std::fabs(a - current_value) > kValueTolerance) {
      current = (*vertex_next)++;
      current_value = a;
      // Kept per vertex so that the builder can later colour equal values alike across all owners;
      // until then equal values in two rows are merely separate vertices.
      values[current - value_base] = a;
      b->add(owner, current);
    }
    b->add(other_offset + other[p], current);
  }
}

}  // namespace

// Fills the view with pointers into the problem's indicator table without copying the arrays, so
// the view must not outlive the table. Without indicators it is left all zero, which the graph
// builder reads as none.
void symm_model_indicators(const Problem *lp, SymmIndicatorView *out) {
  std::memset(out, 0, sizeof(*out));
  const IndicatorData *t = lp_indicator_data(lp);
  if (!t || t->count <= 0) return;
  // The table's entries: state 1 is on at 1, -1 on at 0; retired entries
  // are skipped.
  out->count = t->count;
  out->sense = t->sense;
  out->rhs = t->rhs;
  out->indicator_col = t->binary_col;
  out->linked_col = t->target_col;
  out->active_value = t->state;
  out->skip = t->retired;
}

// Orders columns by objective, then upper bound within equal objectives, then lower bound within
// equal upper bounds, so that interchangeable columns become neighbours for colour_columns. Pass
// the same mode flag to both, since it decides which columns are grouped.
int symm_sort_columns(int32_t *index, int32_t n, const char *types, const double *obj, const double *lower,
                      const double *upper, int32_t all_columns, TickCounter *ticks) {
  TickCounter *tc = ticks ? ticks : tick_default_counter();
  for (int32_t j = 0; j < n; ++j) index[j] = j;
  MemArray<double> key(int64_t{n} + 1);
  if (!key.data) return ZRVERR_NO_MEMORY;
  auto real = [&](int32_t j) { return all_columns || !types || types[j] == 'C'; };
  // Columns that will not be grouped get a huge key, which moves them behind those with ordinary
  // objective values.
  for (int32_t j = 0; j < n; ++j) key.data[j] = real(j) ? obj[j] : 1e75;
  // This sort moves the keys along with the indices, so key.data is read by position afterwards.
  // The later sorts permute only index, which is why upper is read through index[w].
  sort_dbl_int_asc(n, key.data, index, tc);
  for (int32_t s = 0; s < n;) {
    if (!real(index[s])) {
      ++s;
      continue;
    }
    int32_t e = s + 1;
    while (e < n && real(index[e]) && key.data[e] - key.data[s] <= kValueTolerance) ++e;
    if (e - s >= 2) {
      // Only the slice of equal objectives is reordered, so the outer order survives.
      sort_perm_by_dbl_asc(e - s, upper, index + s, tc);
      for (int32_t u = s; u < e;) {
        int32_t w = u + 1;
        while (w < e && upper[index[w]] - upper[index[u]] <= kValueTolerance) ++w;
        if (w - u >= 2) sort_perm_by_dbl_asc(w - u, lower, index + u, tc);
        u = w;
      }
    }
    s = e;
  }
  tick_add(tc, static_cast<uint64_t>(2 * n + 1));
  return 0;
}

// Also used on half-built graphs in the builder's failure paths. A null graph is accepted.
void symm_model_graph_free(SymmModelGraph *mg) {
  if (!mg) return;
  mem_free(&mg->edges);
  mem_free(&mg->colour);
  mg->edge_count = 0;
  mg->vertex_count = 0;
}

// Consumes the edge list: it is released whether or not the conversion succeeds, while the colours
// stay with mg. Call it once per built graph, because a second call would find zero edges.
int symm_model_graph_adjacency(SymmModelGraph *mg, SymmGraph *g, TickCounter *ticks) {
  if (!mg || !g || !mg->colour) return ZRVERR_BAD_ARGUMENT;
  const int st = symm_graph_from_edges(g, mg->vertex_count, mg->colour, mg->edge_count, mg->edges, ticks);
  mem_free(&mg->edges);
  mg->edge_count = 0;
  return st;
}

// Vertices are numbered columns, rows, sets, indicator entries, then value vertices. The builder
// validates indices, picks an edge layout, adds edges, then assigns disjoint colour ranges. Null
// bounds mean the problem's own. The result is assembled locally and stored only on success, so
// after a failure a non-null out is all zero.
int symm_model_graph_build(Environment *env, const Problem *lp, const double *lower, const double *upper,
                           int32_t mip_mode, const SymmIndicatorView *indicators, SymmModelGraph *out,
                           TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  std::memset(out, 0, sizeof(*out));
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  TickCounter *tc = ticks ? ticks : lp_ticks(env);
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n < 1 || m < 0) return ZRVERR_BAD_ARGUMENT;
  if (!lower) lower = d->lb;
  if (!upper) upper = d->ub;
  const char *types = d->ctype;
  const SosStore *sos = d->sos && d->sos->count > 0 ? d->sos : nullptr;
  const int32_t S = sos ? sos->count : 0;
  // Measured from begins[0], which need not be 0; the member checks below use the same offset.
  const int64_t members = sos ? sos->begins[S] - sos->begins[0] : 0;
  SymmIndicatorView none{};
  const SymmIndicatorView *ind = indicators ? indicators : &none;
  const int32_t I = ind->count > 0 ? ind->count : 0;

  // Entries, and whether they all carry the first entry's value.
  int64_t nnz = 0;
  bool first_seen = false, all_equal = true;
  double first_value = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      // Checked here once, because the later passes use these indices for vertex numbers and row
      // counts without checking again.
      if (d->matind[p] < 0 || d->matind[p] >= m) return ZRVERR_BAD_ARGUMENT;
      if (!first_seen) {
        first_seen = true;
        first_value = d->matval[p];
      } else if (!(std::fabs(d->matval[p] - first_value) <= kValueTolerance)) {
        all_equal = false;
      }
    }
    nnz += d->matcnt[j];
  }
  tick_add(tc, static_cast<uint64_t>(nnz + n + 1));
  for (int32_t s = 0; s < S; ++s)
    if (sos->begins[s + 1] < sos->begins[s]) return ZRVERR_BAD_ARGUMENT;
  for (int64_t k = 0; k < members; ++k)
    if (sos->members[sos->begins[0] + k] < 0 || sos->members[sos->begins[0] + k] >= n) return ZRVERR_BAD_ARGUMENT;
  for (int32_t k = 0; k < I; ++k)
    if (ind->indicator_col[k] < 0 || ind->indicator_col[k] >= n || ind->linked_col[k] < 0 ||
        ind->linked_col[k] >= n)
      return ZRVERR_BAD_ARGUMENT;

  // When all entries share one value, and there are no sets or indicators, the coefficients
  // distinguish nothing and plain column-row edges suffice. Otherwise value vertices have to carry
  // the coefficients.
  const bool general = S > 0 || I > 0 || !all_equal;
  // Value vertices can hang on columns or on rows. The column layout reads the matrix as stored
  // and avoids the row-wise copy; it is chosen under memory emphasis or when there are fewer
  // columns than rows.
  const bool per_column = general && S == 0 && I == 0 && (kParamMemoryemphasis.get(env) != 0 || n < m);
  const int64_t model_vertices = int64_t{n} + m + S + I;
  // Worst case for value vertices: one per matrix entry, one per set member and one per indicator
  // entry.
  const int64_t value_cap = general ? nnz + members + I : 0;
  const int64_t vertex_cap = model_vertices + (general ? nnz + members + 2 * int64_t{I} : 0);
  // An entry costs its own edge plus at most one owner edge, hence 2 * nnz. A type 1 set needs len
  // + 1 edges, another set 2 * len, and an indicator entry 3.
  const int64_t edge_cap = general ? 2 * nnz + S + 2 * members + 3 * int64_t{I} : nnz;

  SymmModelGraph g{};
  g.column_count = n;
  g.row_count = m;
  g.sos_count = S;
  g.indicator_count = I;
  g.general = general ? 1 : 0;
  g.per_column = per_column ? 1 : 0;
  g.edges = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(2 * edge_cap + 2) * sizeof(int64_t)));
  g.colour = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(vertex_cap + 1) * sizeof(int64_t)));
  MemArray<double> values(value_cap);
  // order serves in turn for the columns, the rows and the indicator entries, so it must hold the
  // largest of these.
  MemArray<int32_t> order(int64_t{n} + m + I + 1), ranged(int64_t{m} + 1);
  if (!g.edges || !g.colour || !values.data || !order.data || !ranged.data) {
    symm_model_graph_free(&g);
    return ZRVERR_NO_MEMORY;
  }
  Builder b;
  b.edges = g.edges;
  int64_t vertex_next = model_vertices;
  const int64_t value_base = model_vertices;

  if (!general) {
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) b.add(j, n + int64_t{d->matind[p]});
    tick_add(tc, static_cast<uint64_t>(nnz + 1));
  } else if (per_column) {
    int64_t longest = 0;
    for (int32_t j = 0; j < n; ++j)
      if (d->matcnt[j] > longest) longest = d->matcnt[j];
    MemArray<int64_t> pos(longest);
    if (!pos.data) {
      symm_model_graph_free(&g);
      return ZRVERR_NO_MEMORY;
    }
    for (int32_t j = 0; j < n; ++j) {
      const int64_t len = d->matcnt[j];
      if (len <= 0) continue;
      // Positions are absolute in matval, as coefficient_vertices uses them to index both the
      // values and the row indices.
      for (int64_t t = 0; t < len; ++t) pos.data[t] = d->matbeg[j] + t;
      sort_perm64_by_dbl_asc(len, d->matval, pos.data, tc);
      coefficient_vertices(&b, j, len, pos.data, d->matind, n, d->matval, &vertex_next, values.data, value_base);
      tick_add(tc, static_cast<uint64_t>(2 * len + 1));
    }
  } else {
    // A row-wise copy of the matrix, then coefficient vertices per row.
    MemArray<int32_t> row_cnt(m), row_ind(nnz);
    MemArray<int64_t> col_end(n), row_beg(int64_t{m} + 1), row_end(m);
    MemArray<double> row_val(nnz);
    if (!row_cnt.data || !row_ind.data || !col_end.data || !row_beg.data || !row_end.data || !row_val.data) {
      symm_model_graph_free(&g);
      return ZRVERR_NO_MEMORY;
    }
    for (int32_t i = 0; i < m; ++i) row_cnt.data[i] = 0;
    for (int32_t j = 0; j < n; ++j) {
      col_end.data[j] = d->matbeg[j] + d->matcnt[j];
      for (int64_t p = d->matbeg[j]; p < col_end.data[j]; ++p) ++row_cnt.data[d->matind[p]];
    }
    presolve_build_row_copy(m, n, row_cnt.data, d->matbeg, col_end.data, d->matind, -1.0, d->matval, row_beg.data,
                            row_end.data, row_ind.data, row_val.data, tc);
    int64_t longest = 0;
    for (int32_t i = 0; i < m; ++i)
      if (row_cnt.data[i] > longest) longest = row_cnt.data[i];
    MemArray<int64_t> pos(longest);
    if (!pos.data) {
      symm_model_graph_free(&g);
      return ZRVERR_NO_MEMORY;
    }
    for (int32_t i = 0; i < m; ++i) {
      const int64_t len = row_end.data[i] - row_beg.data[i];
      if (len <= 0) continue;
      for (int64_t t = 0; t < len; ++t) pos.data[t] = row_beg.data[i] + t;
      sort_perm64_by_dbl_asc(len, row_val.data, pos.data, tc);
      // The mirror of the column layout: the owner is now row vertex n + i and the other ends are
      // columns, so their offset is 0 instead of n.
      coefficient_vertices(&b, n + int64_t{i}, len, pos.data, row_ind.data, 0, row_val.data, &vertex_next,
                           values.data, value_base);
      tick_add(tc, static_cast<uint64_t>(2 * len + 1));
    }
  }

  // Special ordered sets: type 1 one value vertex of value 1 over all
  // members; otherwise one per member carrying its position + 1, so that the
  // order of the members is kept.
  int64_t largest_set = 0;
  // Empty sets get no edges but keep their vertex, which is coloured below.
  for (int32_t s = 0; s < S; ++s) {
    const int64_t set_vertex = int64_t{n} + m + s, first = sos->begins[s], len = sos->begins[s + 1] - first;
    if (len > largest_set) largest_set = len;
    if (len <= 0) continue;
    if (sos->types[s] == '1') {
      const int64_t v = vertex_next++;
      values.data[v - value_base] = 1.0;
      b.add(set_vertex, v);
      for (int64_t k = 0; k < len; ++k) b.add(sos->members[first + k], v);
    } else {
      for (int64_t k = 0; k < len; ++k) {
        const int64_t v = vertex_next++;
        // Members 4, 7, 9 get values 1, 2, 3. Value vertices are coloured by value, so a symmetry
        // can map a member only to one at the same position.
        values.data[v - value_base] = static_cast<double>(k + 1);
        b.add(set_vertex, v);
        b.add(sos->members[first + k], v);
      }
    }
    tick_add(tc, static_cast<uint64_t>(len + 1));
  }
  // Indicator entries: a sign vertex for the active value, joined to the
  // entry and to its indicator column; the entry joined to the bounded column.
  for (int32_t k = 0; k < I; ++k) {
    // A skipped entry keeps its vertex and gets a colour below, but has no edges and so does not
    // constrain any column.
    if (ind->skip && ind->skip[k]) continue;
    const int64_t entry = int64_t{n} + m + S + k, v = vertex_next++;
    values.data[v - value_base] = ind->active_value[k] < 1 ? -1.0 : 1.0;
    b.add(entry, v);
    b.add(ind->indicator_col[k], v);
    // The linked column is joined directly while the indicator column is reached through the sign
    // vertex, which keeps the two roles distinct.
    b.add(entry, ind->linked_col[k]);
  }
  g.vertex_count = vertex_next;
  g.value_count = vertex_next - value_base;
  g.edge_count = b.edge_count;

  // Colours: columns, value vertices, rows, sets, indicators.
  if (symm_sort_columns(order.data, n, types, d->obj, lower, upper, mip_mode, tc)) {
    symm_model_graph_free(&g);
    return ZRVERR_NO_MEMORY;
  }
  // Factors count only if both arrays exist, so columns and rows are treated alike.
  const bool scaled = lp_is_scaled(lp) && d->colscale && d->rowscale;
  int64_t next = colour_columns(order.data, n, types, d->obj, lower, upper, scaled ? d->colscale : nullptr, mip_mode,
                                g.colour, tc);
  // Numbering continues from the column colours, so the ranges cannot overlap. With next = 6,
  // values 1, 1, 3 get colours 6, 6, 7 and the rows start at 8.
  if (g.value_count > 0) {
    MemArray<int64_t> vorder(g.value_count);
    if (!vorder.data) {
      symm_model_graph_free(&g);
      return ZRVERR_NO_MEMORY;
    }
    for (int64_t k = 0; k < g.value_count; ++k) vorder.data[k] = k;
    sort_perm64_by_dbl_asc(g.value_count, values.data, vorder.data, tc);
    double run_first = 0.0;
    for (int64_t t = 0; t < g.value_count; ++t) {
      const double w = values.data[vorder.data[t]];
      if (t == 0) {
        run_first = w;
      } else if (!close(w, run_first)) {
        ++next;
        run_first = w;
      }
      g.colour[value_base + vorder.data[t]] = next;
    }
    ++next;
    tick_add(tc, static_cast<uint64_t>(g.value_count + 1));
  }
  next = colour_rows(d, scaled ? d->rowscale : nullptr, next, g.colour, order.data, ranged.data, tc);
  // Y is the base the last row class would have had without ranged rows:
  // every colour from Y + 3 on is free.
  const int64_t Y = next - 3;
  for (int32_t s = 0; s < S; ++s) {
    const int64_t len = sos->begins[s + 1] - sos->begins[s];
    // Colour encodes both length and type, so only sets equal in both can be exchanged. With Y =
    // 20 and three members, type 1 gets 29 and any other type 30; an empty set gets 23 whatever
    // its type.
    g.colour[int64_t{n} + m + s] = len <= 0 ? Y + 3 : sos->types[s] == '1' ? Y + 2 * len + 3 : Y + 2 * len + 4;
  }
  if (I > 0) {
    for (int32_t k = 0; k < I; ++k) order.data[k] = k;
    sort_perm_by_dbl_asc(I, ind->rhs, order.data, tc);
    // The highest set colour is Y + 2 * largest_set + 4, so this is the first one free. Each class
    // of right-hand sides then takes three colours, one per sense group.
    int64_t base = Y + 2 * largest_set + 5;
    for (int32_t s = 0; s < I;) {
      int32_t e = s + 1;
      while (e < I && close(ind->rhs[order.data[e]], ind->rhs[order.data[s]])) ++e;
      for (int32_t t = s; t < e; ++t) {
        const int32_t k = order.data[t];
        const char sense = ind->sense[k];
        g.colour[int64_t{n} + m + S + k] = sense == 'E' ? base : sense == 'L' ? base + 1 : base + 2;
      }
      base += 3;
      s = e;
    }
    tick_add(tc, static_cast<uint64_t>(I + 1));
  }
  *out = g;
  return 0;
}
