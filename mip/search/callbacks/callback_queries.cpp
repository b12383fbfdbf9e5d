// The functions a MIP control callback calls while it runs.
#include "mip/search/callbacks/callback_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/run/cut_types.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/incumbent/incumbent.h"
#include "mip/branch/child_records.h"
#include "mip/run/control_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/callback_problem_view.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/quality.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "zarno.h"

namespace {

// Type and tag of the rows a branch callback gives a child.
constexpr int32_t kBranchRowType = cut_type_code(CutType::LocalCut);
constexpr int32_t kBranchRowTag = 1;

enum class Codes { All, AllBut112, AllBut103And112, Branch, Cut, Only103 };

bool allowed(Codes set, int w) {
  switch (set) {
    case Codes::All: return w >= 101 && w <= 118;
    case Codes::AllBut112: return w >= 101 && w <= 118 && w != 112;
    case Codes::AllBut103And112: return w >= 101 && w <= 118 && w != 112 && w != 103;
    case Codes::Branch: return w == 102 || w == 113;
    case Codes::Only103: return w == 103;
    case Codes::Cut: return w == 106 || w == 114 || w == 115 || w == 116;
  }
  return false;
}

// The checks every function makes first; *out the frame of the call.
int enter(Environment *env, void *cbdata, int wherefrom, Codes set, MipCbFrame **out) {
  MipCbFrame *f = mip_cb_frame_of(cbdata);
  *out = nullptr;
  if (int st = env_check(env, f ? f->ctx.work_problem : nullptr)) return st;
  if (!allowed(set, wherefrom)) return ZRVERR_BAD_ARGUMENT;
  if (!f || !f->control || !lp_is_valid(f->ctx.node_problem) || !lp_is_valid(f->ctx.work_problem))
    return ZRVERR_NOT_MIP;
  *out = f;
  return 0;
}

template <class T> void put(void *result, T v) { std::memcpy(result, &v, sizeof v); }

int put_narrow(void *result, int64_t v) {
  int32_t n = 0;
  if (util_long_to_int(v, &n)) return ZRVERR_INT_OVERFLOW;
  put(result, n);
  return 0;
}

// Items of one node (the node in process).
int node_item(Environment *env, const MipCbFrame *f, const BbNode *node, int64_t k, int which, void *result) {
  const MipControl *ctl = f->control;
  const double sense = f->ctx.work_problem->data->objsense < 0 ? -1.0 : 1.0;
  const bool variable = node->branch_dir == 'D' || node->branch_dir == 'U';
  switch (which) {
    case 201: put(result, ctl->infeas_sum > 0 ? ctl->infeas_sum : 0.0); return 0;
    case 202: put(result, static_cast<int32_t>(ctl->infeas_total)); return 0;
    case 203: put(result, sense * (node->objective + node->estimate_gain)); return 0;
    case 204: return put_narrow(result, node->depth);
    case 205: put(result, sense * node->objective); return 0;
    case 206: {
      const char d = node->branch_dir;
      const SosStore *sos = f->ctx.work_problem->data->sos;
      const bool set = (d == 'L' || d == 'R') && sos && node->branch_set >= 0 && node->branch_set < sos->count;
      put(result, variable ? '0' : set ? sos->types[node->branch_set] : d == 'A' ? 'A' : 'X');
      return 0;
    }
    case 207: {
      int32_t col = variable ? node->branch_col : -1;
      if (col >= 0 && mip_cb_sees_original(env, f)) {
        MipCbView v;
        if (int st = mip_cb_view(env, f, &v)) return st;
        col = col < lp_num_cols(v.work) ? v.to_user[col] : -1;
      }
      put(result, col);
      return 0;
    }
    case 208: {
      int32_t set = node->branch_dir == 'L' || node->branch_dir == 'R' ? node->branch_set : -1;
      if (set >= 0 && mip_cb_sees_original(env, f)) {
        MipCbView v;
        if (int st = mip_cb_view(env, f, &v)) return st;
        int32_t original = -1;
        presolve_sos_orig_index(v.user, &original, set, env_counter(env));
        if (original < 0) return ZRVERR_CALLBACK;
        set = original;
      }
      put(result, set);
      return 0;
    }
    case 209: return put_narrow(result, node->seq);
    case 210: put(result, static_cast<int64_t>(node->ext ? node->ext->user_handle : 0)); return 0;
    case 211: return put_narrow(result, k);
    case 220: put(result, static_cast<int64_t>(node->seq)); return 0;
    case 221: put(result, static_cast<int64_t>(k)); return 0;
    case 222: put(result, static_cast<int64_t>(node->depth)); return 0;
    default: return ZRVERR_BAD_ARGUMENT;
  }
}

bool known_item(int which) { return (which >= 201 && which <= 211) || (which >= 220 && which <= 222); }

// Answers for a search that has no node at all: depth and sequence number 0.
int no_node_item(int64_t k, int which, void *result) {
  switch (which) {
    case 204: case 209: put(result, int32_t{0}); return 0;
    case 220: case 222: put(result, int64_t{0}); return 0;
    case 211: return put_narrow(result, k);
    case 221: put(result, static_cast<int64_t>(k)); return 0;
    default: return ZRVERR_INDEX_RANGE;
  }
}

// The candidate nodes of the call: those of a node-selection call, else the
// node in process when there is one.
int64_t candidates(const MipCbFrame *f) {
  return f->candidate_count > 0 ? f->candidate_count : f->node ? 1 : 0;
}

// Candidates, open nodes and nodes in node files together.
int64_t total_nodes(const MipCbFrame *f) {
  const BbTree *tree = f->ctx.solve ? f->ctx.solve->tree : nullptr;
  return candidates(f) + tree_open_count(tree) + tree_disk_count(tree);
}

// Node k of the numbering: the candidates first, then the open nodes of the
// pool in slot order, then the nodes in node files, which are not readable
// (3504); beyond them 1200.
int resolve_node(Environment *env, const MipCbFrame *f, int64_t k, BbNode **out) {
  *out = nullptr;
  const int64_t c = candidates(f);
  if (k < 0) return ZRVERR_INDEX_RANGE;
  if (k < c) {
    *out = f->candidate_count > 0 ? f->candidates[k] : f->node;
    return *out ? 0 : ZRVERR_INDEX_RANGE;
  }
  const BbTree *tree = f->ctx.solve ? f->ctx.solve->tree : nullptr;
  const int64_t o = tree_open_count(tree);
  if (k < c + o) {
    // Free slots are skipped, so that every open node has an index.
    const OpenNodePool *pool = tree->pool;
    int64_t want = k - c;
    TickCounter *ticks = env_counter(env);
    for (int64_t slot = 0; slot < pool->high_water; ++slot) {
      BbNode *node = pool->slots[slot].node;
      if (!node) continue;
      if (want-- == 0) {
        tick_add(ticks, static_cast<uint64_t>(slot) + 1);
        *out = node;
        return 0;
      }
    }
    return ZRVERR_INDEX_RANGE;
  }
  if (k < c + o + tree_disk_count(tree)) return 3504;
  return ZRVERR_INDEX_RANGE;
}

// The view of the call into *v, and begin..end against the columns of the
// problem the user sees.
int check_range(Environment *env, const MipCbFrame *f, const char *name, int begin, int end, MipCbView *v) {
  if (int st = mip_cb_view(env, f, v)) return st;
  if (!util_check_begin_end(env, name, begin, end, 0, mip_cb_view_cols(v))) return ZRVERR_INDEX_RANGE;
  return 0;
}

// The values of every column of the problem the user sees from those of
// every searched column.
int user_values(Environment *env, const MipCbView *v, const double *work_x, std::vector<double> *out) {
  out->assign(static_cast<size_t>(std::max(mip_cb_view_cols(v), lp_num_cols(v->work))) + 1, 0.0);
  return mip_cb_view_uncrush(env, v, work_x, out->data());
}

// The bound entries of a new branch after the checks and the rounding by
// column type; 1200, or -1622 reported.
int add_bounds(Environment *env, const MipCbFrame *f, BoundChangeList *list, int count, const int *columns,
               const char *letters, const double *values) {
  const int32_t n = lp_num_cols(f->ctx.node_problem);
  const char *ctype = f->ctx.col_types;
  for (int e = 0; e < count; ++e) {
    if (columns[e] < 0 || columns[e] >= n) return ZRVERR_INDEX_RANGE;
    const char t = letters[e];
    if (t != 'B' && t != 'L' && t != 'U') return err_report_entry(env, 1622, e + 1, "%c", t ? t : '?');
  }
  for (int e = 0; e < count; ++e) {
    const int32_t j = columns[e];
    char t = letters[e];
    double v = values[e];
    const char type = ctype ? ctype[j] : 'C';
    if (type == 'B') {
      if (t == 'L') {
        v = std::ceil(v);
        if (v > 1) t = 'B', v = 0.5;
      } else if (t == 'U') {
        v = std::floor(v);
        if (v < 0) t = 'B', v = 0.5;
      }
    } else if (type == 'I') {
      if (t == 'L') v = std::ceil(v);
      else if (t == 'U') v = std::floor(v);
    }
    if (int st = mipdata_bdlist_add(list, j, t, type, nullptr, v)) return st;
  }
  return 0;
}

// Prints the text of an error with its entry number on the error channel.
void print_entry_text(Environment *env, int code, long long entry) {
  char text[256];
  std::snprintf(text, sizeof text, err_text(code), entry);
  msg_printf(env->chan_error, "ZARNO Error %5d: %s.\n", code, text);
}

// Where the columns of a row given to working_row lie.
enum RowSpace : int {
  kRowUserView = 0,  // the problem the user sees (the original one when ZRV_PARAM_MIPCBREDLP says so)
  kRowSearched = 1,  // the problem searched
  kRowOwner = 2,     // the problem that owns the MIP (its own lazy constraints)
};

// A column named more than once in a row gets the sum of its coefficients
// at its first place: the pools and the node LP take a row of at most one
// entry per column (they read it into arrays of the column count).
void sum_repeated_columns(Environment *env, std::vector<int32_t> *ind, std::vector<double> *val) {
  if (ind->empty()) return;
  std::vector<int64_t> mark(static_cast<size_t>(*std::max_element(ind->begin(), ind->end())) + 1);
  const int64_t kept = sparse_merge_duplicates(ind->data(), val->data(), 0, static_cast<int64_t>(ind->size()), 0,
                                               mark.data(), env_counter(env));
  ind->resize(static_cast<size_t>(kept));
  val->resize(static_cast<size_t>(kept));
}

// One row (count, sense, indices, values, right-hand side) over the columns
// of `space` carried to the columns of the problem searched: the sense
// upper-cased into *t, the row mapped when the columns are those of the
// original problem of a presolved search. -1215 and -1201 reported, 1121
// when the row cannot be carried to the problem searched.
int working_row(Environment *env, const MipCbFrame *f, int32_t count, int sense, const int32_t *indices,
                const double *values, double *rhs, int space, char *t, std::vector<int32_t> *ind,
                std::vector<double> *val) {
  const bool working = space == kRowSearched;
  *t = static_cast<char>(sense);
  if (*t >= 'a' && *t <= 'z') *t = static_cast<char>(*t - 'a' + 'A');
  if (*t != 'E' && *t != 'G' && *t != 'L') {
    print_entry_text(env, ZRVERR_BAD_SENSE, 1);
    return -ZRVERR_BAD_SENSE;
  }
  MipCbView v;
  if (space == kRowUserView) {
    if (int st = mip_cb_view(env, f, &v)) return st;
  } else if (space == kRowOwner) {
    if (int st = mip_cb_view(env, f, &v, true)) return st;
  }
  const bool mapped = !working && v.mapped;
  Problem *user = mapped ? v.user : f->ctx.node_problem;
  const int32_t n = lp_num_cols(user);
  for (int32_t e = 0; e < count; ++e)
    if (indices[e] < 0 || indices[e] >= n) {
      print_entry_text(env, ZRVERR_COL_INDEX, indices[e]);
      return -ZRVERR_COL_INDEX;
    }
  if (mapped && count > 0) {
    const size_t room = static_cast<size_t>(std::max(count, lp_num_cols(f->ctx.work_problem))) + 1;
    ind->resize(room);
    val->resize(room);
    int32_t m = 0;
    double offset = 0;
    if (int st = crush_form(env, user, count, indices, values, &m, &offset, ind->data(), val->data(), 1)) return st;
    ind->resize(static_cast<size_t>(m));
    val->resize(static_cast<size_t>(m));
    *rhs -= offset;
  } else {
    ind->assign(indices, indices + count);
    val->assign(values, values + count);
  }
  sum_repeated_columns(env, ind, val);
  return 0;
}

// The rows of a new branch (begins checked by the caller). A row with a
// single non-zero on an integer or binary column becomes the bound it
// states, rounded inwards (a row no value of the column meets keeps the child
// empty); any other row goes into the child as a row of its subtree. Repeated
// columns of a row are summed. A row without non-zeros asks nothing when it
// holds (0 <= 1); when it fails (0 <= -1) *no_point is set.
int add_branch_rows(Environment *env, const MipCbFrame *f, BranchChildRecord *r, const BranchRows &rows,
                    bool *no_point) {
  const char *ctype = f->ctx.col_types;
  std::vector<int32_t> ind, cols;
  std::vector<double> val, bounds;
  std::vector<char> letters;
  std::vector<std::pair<int32_t, double>> terms;
  bool empty = false;
  for (int32_t i = 0; i < rows.count; ++i) {
    const int64_t b = rows.begins[i];
    const int64_t e = i + 1 < rows.count ? rows.begins[i + 1] : rows.nonzeros;
    double rhs = rows.rhs[i];
    char t = 'L';
    const int st = working_row(env, f, static_cast<int32_t>(e - b), rows.senses[i], rows.columns + b,
                               rows.values + b, &rhs, rows.working ? kRowSearched : kRowUserView, &t, &ind, &val);
    if (st == ZRVERR_CANNOT_CRUSH_FORM) msg_printf(env->chan_error, "Failed to crush general branching constraint.\n");
    if (st) return st;
    terms.clear();
    for (size_t k = 0; k < ind.size(); ++k) terms.emplace_back(ind[k], val[k]);
    std::sort(terms.begin(), terms.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    int32_t nonzeros = 0;
    for (size_t k = 0; k < terms.size(); ++k) {
      if (nonzeros > 0 && terms[static_cast<size_t>(nonzeros) - 1].first == terms[k].first)
        terms[static_cast<size_t>(nonzeros) - 1].second += terms[k].second;
      else
        terms[static_cast<size_t>(nonzeros++)] = terms[k];
    }
    terms.resize(static_cast<size_t>(nonzeros));
    std::erase_if(terms, [](const auto &x) { return !(std::fabs(x.second) > 1e-13); });
    if (terms.empty()) {
      // 0 (sense) rhs: one that holds asks nothing; one that fails leaves
      // the child without a point.
      const bool holds = t == 'L' ? rhs >= -1e-9 : t == 'G' ? rhs <= 1e-9 : std::fabs(rhs) <= 1e-9;
      if (!holds) empty = true;
      continue;
    }
    const int32_t j = terms[0].first;
    const double a = terms[0].second;
    if (terms.size() == 1 && std::fabs(a) >= 1e-10 && ctype && ctype[j] != 'C') {
      const double v = rhs / a;
      // a x <= rhs bounds x from above for a > 0, from below for a < 0.
      const bool upper_side = (t == 'L') == (a > 0);
      const double up = std::floor(v + 1e-9), down = std::ceil(v - 1e-9);
      if (t == 'E' || upper_side) {
        cols.push_back(j);
        letters.push_back('U');
        bounds.push_back(up);
      }
      if (t == 'E' || !upper_side) {
        cols.push_back(j);
        letters.push_back('L');
        bounds.push_back(down);
      }
      continue;
    }
    if (!r->cuts)
      if (int cst = cutpool_create(env, 1, 20, -2, 0, nullptr, &r->cuts)) return cst;
    ind.resize(terms.size());
    val.resize(terms.size());
    for (size_t k = 0; k < terms.size(); ++k) ind[k] = terms[k].first, val[k] = terms[k].second;
    const CutSense sense = t == 'G' ? CutSense::Greater : t == 'E' ? CutSense::Equal : CutSense::Less;
    int32_t dup = 0, slot = -1;
    if (int cst = cutpool_add_cut(env, r->cuts, kBranchRowType, kBranchRowTag, static_cast<int32_t>(terms.size()),
                                  sense, rhs, ind.data(), val.data(), &dup, &slot))
      return cst;
  }
  // A row no point meets leaves the child without a point: it is not made
  // into a node.
  if (empty) *no_point = true;
  return add_bounds(env, f, r->changes, static_cast<int>(cols.size()), cols.data(), letters.data(), bounds.data());
}

// A new created-branch record of the frame, counted only when filled.
int create_child(Environment *env, MipCbFrame *f, int count, const int *columns, const char *letters,
                 const double *values, const BranchRows &rows, double estimate, void *handle, int64_t *seq) {
  MipControl *ctl = f->control;
  if (f->created >= 2) return ZRVERR_CALLBACK;
  if (f->created + 1 > ctl->branch_worker_count)
    if (int st = branch_worker_array_grow(&ctl->branch_workers, &ctl->branch_worker_count, f->created + 1, nullptr))
      return st;
  BranchChildRecord *r = &ctl->branch_workers[f->created];
  f->created_empty[f->created] = false;
  // The solver's sequence numbers in order, fresh ones beyond them.
  const int64_t s = f->created < f->solver_count ? f->solver[f->created].seq : mip_next_sequence(ctl);
  branch_worker_reset(env, r, 'X', -1, -1, s, 0.0, 0.0, 0.0);
  if (!r->changes) {
    int st = 0;
    if (!(r->changes = mipdata_bdlist_create(&st))) return st ? st : ZRVERR_NO_MEMORY;
  }
  int st = 0;
  MipCbView v;
  if (!rows.working) st = mip_cb_view(env, f, &v);
  if (!st && !rows.working && v.mapped) {
    // Bounds on original columns: a kept column's bound goes to its
    // searched column; a removed column's bound becomes a one-non-zero row
    // on the original column, carried into the problem searched as rows are.
    std::vector<int> cols;
    std::vector<char> lu;
    std::vector<double> bd, rhs, one;
    std::vector<char> sense;
    std::vector<int64_t> beg;
    std::vector<int32_t> rcol;
    const int32_t n = mip_cb_view_cols(&v);
    for (int e = 0; e < count && !st; ++e) {
      const int32_t j = columns[e];
      const char t = letters[e];
      if (j < 0 || j >= n) st = ZRVERR_INDEX_RANGE;
      else if (t != 'B' && t != 'L' && t != 'U') st = err_report_entry(env, 1622, e + 1, "%c", t ? t : '?');
      else if (v.to_work[j] >= 0) cols.push_back(v.to_work[j]), lu.push_back(t), bd.push_back(values[e]);
      else {
        beg.push_back(static_cast<int64_t>(rcol.size()));
        rcol.push_back(j);
        one.push_back(1.0);
        sense.push_back(t == 'L' ? 'G' : t == 'U' ? 'L' : 'E');
        rhs.push_back(values[e]);
      }
    }
    if (!st) st = add_bounds(env, f, r->changes, static_cast<int>(cols.size()), cols.data(), lu.data(), bd.data());
    if (!st) st = add_branch_rows(env, f, r, rows, &f->created_empty[f->created]);
    const BranchRows removed{static_cast<int32_t>(rhs.size()), static_cast<int64_t>(rcol.size()), rhs.data(),
                             sense.data(), beg.data(), rcol.data(), one.data(), false};
    if (!st) st = add_branch_rows(env, f, r, removed, &f->created_empty[f->created]);
  } else if (!st) {
    st = add_bounds(env, f, r->changes, count, columns, letters, values);
    if (!st) st = add_branch_rows(env, f, r, rows, &f->created_empty[f->created]);
  }
  tick_add(env_counter(env), 4 * static_cast<uint64_t>(rows.count) + 1);
  if (st) {
    // Nothing half-built is left for the search.
    mipdata_bdlist_clear(r->changes);
    if (r->cuts) cutpool_clear(env, r->cuts);
    return st;
  }
  branch_worker_set_value(r, estimate);
  r->user_data = handle;
  ++f->created;
  if (seq) *seq = s;
  return 0;
}

}  // namespace

int mip_cb_get_nodeinfo(Environment *env, void *cbdata, int wherefrom, int64_t k, int which, void *result) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!result) return ZRVERR_NULL_POINTER;
  if (which == 143) {
    // The source of the point a lazy-constraint check is on: 117 from a
    // heuristic, 111 from an LP.
    if ((wherefrom != 115 && wherefrom != 116) || f->ctx.counter < 0) return ZRVERR_BAD_ARGUMENT;
    put(result, static_cast<int32_t>(f->ctx.counter));
    return 0;
  }
  if (!known_item(which)) return ZRVERR_BAD_ARGUMENT;
  if (wherefrom != 103 && k != 0) return ZRVERR_BAD_ARGUMENT;
  if (k < 0) {
    if (which == 211) return put_narrow(result, k);
    if (which == 221) return put(result, k), 0;
    return ZRVERR_INDEX_RANGE;
  }
  BbNode *node = nullptr;
  const int st = resolve_node(env, f, k, &node);
  if (st == 0) return node_item(env, f, node, k, which, result);
  if (st != ZRVERR_INDEX_RANGE) return st;
  if (which == 211) return put_narrow(result, k);
  if (which == 221) return put(result, k), 0;
  if (k == 0 && total_nodes(f) == 0) return no_node_item(k, which, result);
  return ZRVERR_INDEX_RANGE;
}

int mip_cb_get_seqinfo(Environment *env, void *cbdata, int wherefrom, int64_t s, int which, void *result) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!result) return ZRVERR_NULL_POINTER;
  if (!known_item(which)) return ZRVERR_BAD_ARGUMENT;
  if (s == 0 && total_nodes(f) == 0) return no_node_item(0, which, result);
  // The first node of the numbering that carries the sequence number: the
  // candidates, then the open nodes in slot order (one pass).
  const BbTree *tree = f->ctx.solve ? f->ctx.solve->tree : nullptr;
  const int64_t c = candidates(f);
  TickCounter *ticks = env_counter(env);
  BbNode *node = nullptr;
  int64_t k = 0;
  for (; k < c; ++k) {
    tick_add(ticks, 1);
    if (resolve_node(env, f, k, &node)) return ZRVERR_INDEX_RANGE;
    if (node->seq == s) break;
  }
  if (k == c) {
    node = nullptr;
    const OpenNodePool *pool = tree_open_count(tree) > 0 ? tree->pool : nullptr;
    for (int64_t slot = 0; pool && slot < pool->high_water && !node; ++slot) {
      BbNode *open = pool->slots[slot].node;
      if (!open) continue;
      tick_add(ticks, 1);
      if (open->seq == s) node = open;
      else ++k;
    }
    if (!node) return ZRVERR_INDEX_RANGE;
  }
  if (which == 220) return put(result, s), 0;
  if (which == 209) return put_narrow(result, s);
  if (which == 221) return put(result, k), 0;
  if (which == 211) return put_narrow(result, k);
  if (wherefrom != 103 && k != 0) return ZRVERR_BAD_ARGUMENT;
  return node_item(env, f, node, k, which, result);
}

int mip_cb_get_lp(Environment *env, void *cbdata, int wherefrom, Problem **out) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  if (!out) return ZRVERR_NULL_POINTER;
  MipCbView v;
  if (int st = mip_cb_view(env, f, &v)) return st;
  *out = v.user;
  return 0;
}

int mip_cb_get_nodelp(Environment *env, void *cbdata, int wherefrom, Problem **out) {
  MipCbFrame *f = nullptr;
  if (out) *out = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (wherefrom == 103) return ZRVERR_BAD_ARGUMENT;
  if (!out) return ZRVERR_NULL_POINTER;
  *out = f->ctx.node_problem;
  return 0;
}

int mip_cb_get_nodeobjval(Environment *env, void *cbdata, int wherefrom, double *out) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!out) return ZRVERR_NULL_POINTER;
  if (!lp_has_solution(f->ctx.node_problem)) return ZRVERR_NO_SOLUTION;
  return soln_get_objval(env, f->ctx.node_problem, out);
}

int mip_cb_get_nodex(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  MipCbView v;
  if (int st = check_range(env, f, "ZRVgetcallbacknodex", begin, end, &v)) return st;
  if (!x) return ZRVERR_NULL_POINTER;
  // A lazy-constraint check shows the point it checks, which need not be
  // the node LP's (a heuristic's point).
  if (f->point && !v.mapped) {
    std::memcpy(x, f->point + begin, sizeof(double) * static_cast<size_t>(end - begin + 1));
    return 0;
  }
  if (!f->point && !lp_has_solution(f->ctx.node_problem)) return ZRVERR_NO_SOLUTION;
  if (!v.mapped) return soln_get_x(env, f->ctx.node_problem, x, begin, end);
  const int32_t n = lp_num_cols(v.work);
  std::vector<double> work(static_cast<size_t>(n) + 1, 0.0), user;
  if (f->point) std::memcpy(work.data(), f->point, sizeof(double) * static_cast<size_t>(n));
  else if (n > 0)
    if (int st = soln_get_x(env, f->ctx.node_problem, work.data(), 0, n - 1)) return -std::abs(st);
  if (int st = user_values(env, &v, work.data(), &user)) return st;
  std::memcpy(x, user.data() + begin, sizeof(double) * static_cast<size_t>(end - begin + 1));
  return 0;
}

int mip_cb_get_ctype(Environment *env, void *cbdata, int wherefrom, char *types, int begin, int end) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  MipCbView v;
  if (int st = check_range(env, f, "ZRVgetctype", begin, end, &v)) return st;
  if (!types) return ZRVERR_NULL_POINTER;
  const char *ctype = v.user->data->ctype;
  for (int j = begin; j <= end; ++j) types[j - begin] = ctype ? ctype[j] : 'C';
  return 0;
}

int mip_callback_create_branch(Environment *env, void *cbdata, int wherefrom, int count, const int *columns,
                               const char *letters, const double *values, const BranchRows *rows, double estimate,
                               void *handle, int64_t *seq) {
  (void)wherefrom;  // any point of call may create (the search reads them after a branch callback only)
  if (seq) *seq = -1;
  MipCbFrame *f = mip_cb_frame_of(cbdata);
  if (int st = env_check(env, f ? f->ctx.work_problem : nullptr)) return st;
  const BranchRows none{};
  const BranchRows &r = rows ? *rows : none;
  if (count < 0 || r.count < 0 || r.nonzeros < 0) return ZRVERR_BAD_ARGUMENT;
  if (!f || !f->control || !lp_is_valid(f->ctx.node_problem)) return ZRVERR_NOT_MIP;
  if (count > 0 && (!columns || !letters || !values)) return ZRVERR_NULL_POINTER;
  if (r.count > 0 && (!r.rhs || !r.senses || !r.begins || (r.nonzeros > 0 && (!r.columns || !r.values))))
    return ZRVERR_NULL_POINTER;
  // Row begins ascend from 0 within the non-zeros given.
  for (int32_t i = 0; i < r.count; ++i) {
    const int64_t next = i + 1 < r.count ? r.begins[i + 1] : r.nonzeros;
    if (r.begins[i] < 0 || r.begins[i] > next || next > r.nonzeros) return ZRVERR_INDEX_RANGE;
  }
  return create_child(env, f, count, columns, letters, values, r, estimate, handle, seq);
}

int mip_cb_branch_as_default(Environment *env, void *cbdata, int wherefrom, int i, void *handle, int64_t *seq) {
  if (seq) *seq = -1;
  MipCbFrame *f = mip_cb_frame_of(cbdata);
  if (int st = env_check(env, f ? f->ctx.work_problem : nullptr)) return st;
  if (i < 0) return ZRVERR_BAD_ARGUMENT;
  if (!f || !f->control || !lp_is_valid(f->ctx.node_problem)) return ZRVERR_NOT_MIP;
  if (f->created >= 2) return ZRVERR_CALLBACK;
  if (i >= f->solver_count) return ZRVERR_INDEX_RANGE;
  if (!allowed(Codes::Branch, wherefrom)) return ZRVERR_BAD_ARGUMENT;
  // The copy is not the run's work: the process-wide counter takes it.
  TickStack *stack = env->ticks;
  TickCounter *saved = stack ? stack->current : nullptr;
  if (stack) stack->current = tick_default_counter();
  struct Restore {
    TickStack *s;
    TickCounter *t;
    ~Restore() {
      if (s) s->current = t;
    }
  } restore{stack, saved};
  const BranchChildRecord *r = &f->solver[i];
  std::vector<int> cols;
  std::vector<char> lu;
  std::vector<double> bd;
  const bool variable = r->kind == 'D' || r->kind == 'U' || r->kind == 'd' || r->kind == 'u';
  if (variable && r->column >= 0) {
    char letter = 'L';
    const char dir = (r->kind == 'D' || r->kind == 'd') ? 'D' : 'U';
    bd.push_back(branch_child_bound(dir, f->ctx.col_types[r->column], &letter, r->value));
    cols.push_back(r->column);
    lu.push_back(letter);
  }
  for (int32_t e = 0; r->changes && e < r->changes->count; ++e) {
    cols.push_back(r->changes->indices[e]);
    lu.push_back(r->changes->types[e]);
    bd.push_back(r->changes->values[e]);
  }
  // Its rows, over the columns of the problem searched.
  std::vector<double> rhs, val;
  std::vector<char> sense;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  for (int32_t slot = 0; r->cuts && slot < r->cuts->count; ++slot) {
    const Cut *c = r->cuts->slots[slot];
    if (!c || c->tag == -1) continue;
    beg.push_back(static_cast<int64_t>(ind.size()));
    rhs.push_back(c->rhs);
    sense.push_back(c->sense);
    ind.insert(ind.end(), c->indices, c->indices + c->nnz);
    val.insert(val.end(), c->values, c->values + c->nnz);
  }
  const BranchRows rows{static_cast<int32_t>(rhs.size()), static_cast<int64_t>(ind.size()), rhs.data(), sense.data(),
                        beg.data(), ind.data(), val.data(), true};
  return create_child(env, f, static_cast<int>(cols.size()), cols.data(), lu.data(), bd.data(), rows, r->estimate,
                      handle, seq);
}

int mip_cb_get_incumbent(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end) {
  MipCbFrame *f = nullptr;
  int st = enter(env, cbdata, wherefrom, Codes::All, &f);
  // Inside an informational callback the incumbent still answers, in the
  // columns of the problem the run was given.
  const bool info = st == 1804;
  if (info) {
    MipCbFrame *g = mip_cb_frame_of(cbdata);
    st = !allowed(Codes::All, wherefrom) ? ZRVERR_BAD_ARGUMENT : !g || !g->control ? ZRVERR_NOT_MIP : 0;
    f = g;
  }
  if (st) return st;
  if (!f->ctx.solve) return ZRVERR_NOT_MIP;
  MipCbView view;
  if (int vst = mip_cb_view(env, f, &view, info)) return vst;
  if (!util_check_begin_end(env, "ZRVgetcallbackincumbent", begin, end, 0, mip_cb_view_cols(&view)))
    return ZRVERR_INDEX_RANGE;
  if (!x) return ZRVERR_NULL_POINTER;
  IncumbentState *inc = f->ctx.solve->incumbent;
  if (!inc || !incumbent_exists(inc)) return ZRVERR_NO_SOLUTION;
  if (!f->ctx.buffer) {
    // The cache holds every column the user sees; a failed build leaves
    // no cache.
    const int32_t n = lp_num_cols(view.work);
    std::vector<double> work(static_cast<size_t>(n) + 1, 0.0), user;
    if (int cst = incumbent_copy_out(env, inc, nullptr, work.data(), nullptr, nullptr, nullptr, nullptr)) return cst;
    if (int ust = user_values(env, &view, work.data(), &user)) return ust;
    auto *v = static_cast<double *>(mem_alloc(sizeof(double) * user.size()));
    if (!v) return ZRVERR_NO_MEMORY;
    std::memcpy(v, user.data(), sizeof(double) * user.size());
    f->ctx.buffer = v;
  }
  std::memcpy(x, static_cast<const double *>(f->ctx.buffer) + begin, sizeof(double) * static_cast<size_t>(end - begin + 1));
  return 0;
}

namespace {

int node_bounds(Environment *env, void *cbdata, int wherefrom, double *out, int begin, int end, bool upper) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  MipCbView v;
  if (int st = check_range(env, f, upper ? "ZRVgetcallbacknodeub" : "ZRVgetcallbacknodelb", begin, end, &v))
    return st;
  if (!out) return ZRVERR_NULL_POINTER;
  if (!v.mapped)
    return upper ? query_get_ub(env, f->ctx.node_problem, out, begin, end)
                 : query_get_lb(env, f->ctx.node_problem, out, begin, end);
  // Kept columns read their searched column; removed columns what
  // presolve left them.
  for (int j = begin; j <= end; ++j) {
    const int32_t w = v.to_work[j];
    double b = 0;
    if (w < 0) b = mip_cb_view_removed_bound(&v, j, upper);
    else if (int st = upper ? query_get_ub(env, f->ctx.node_problem, &b, w, w)
                            : query_get_lb(env, f->ctx.node_problem, &b, w, w))
      return st;
    out[j - begin] = b;
  }
  tick_add(env_counter(env), static_cast<uint64_t>(end - begin + 1));
  return 0;
}

}  // namespace

int mip_cb_get_nodelb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end) {
  return node_bounds(env, cbdata, wherefrom, lb, begin, end, false);
}
int mip_cb_get_nodeub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end) {
  return node_bounds(env, cbdata, wherefrom, ub, begin, end, true);
}

int mip_cb_get_nodeintfeas(Environment *env, void *cbdata, int wherefrom, int *feas, int begin, int end) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  MipCbView view;
  if (int st = check_range(env, f, "ZRVgetcallbacknodeintfeas", begin, end, &view)) return st;
  if (!feas) return ZRVERR_NULL_POINTER;
  Problem *lp = f->ctx.node_problem;
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  const char *ctype = view.user->data->ctype;
  const double tol = f->control->epint;
  for (int j = begin; j <= end; ++j) {
    // The searched column the status is read on; a removed integer column
    // answers 2.
    const int32_t w = view.mapped ? view.to_work[j] : j;
    const bool integer = ctype && ctype[j] != 'C';
    if (w < 0) {
      feas[j - begin] = integer ? 2 : 0;
      continue;
    }
    double v = 0, lb = 0, ub = 0;
    if (int st = soln_get_x(env, lp, &v, w, w)) return st;
    int code = 0;
    if (integer && v - std::floor(v + tol) > tol) {
      code = 1;
      if (query_get_lb(env, lp, &lb, w, w) == 0 && query_get_ub(env, lp, &ub, w, w) == 0 && ub - lb < 1e-10 &&
          lb - std::floor(lb + tol) < tol)
        code = 0;
    }
    feas[j - begin] = code;
  }
  return 0;
}

int mip_cb_get_order(Environment *env, void *cbdata, int wherefrom, int *priority, int *direction, int begin,
                     int end) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  MipCbView v;
  if (int st = check_range(env, f, "ZRVgetcallbackorder", begin, end, &v)) return st;
  if (!priority && !direction) return ZRVERR_NULL_POINTER;
  const MipControl *ctl = f->control;
  for (int j = begin; j <= end; ++j) {
    // Removed columns have no order: 0.
    const int32_t w = v.mapped ? v.to_work[j] : j;
    if (priority) priority[j - begin] = ctl->col_priority && w >= 0 ? ctl->col_priority[w] : 0;
    if (direction) direction[j - begin] = ctl->col_direction && w >= 0 ? ctl->col_direction[w] : 0;
  }
  return 0;
}

int mip_cb_set_userhandle(Environment *env, void *cbdata, int wherefrom, void *handle, void **old) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!f->node) return ZRVERR_BAD_ARGUMENT;
  NodeExtension *e = node_ext_get(f->node);
  if (!e) return ZRVERR_NO_MEMORY;
  if (old) *old = reinterpret_cast<void *>(e->user_handle);
  e->user_handle = reinterpret_cast<int64_t>(handle);
  return 0;
}

namespace {

// The solver's branch i of a branch callback after the checks every branch
// query makes: where-from (1003), callback data (3003), i (1003).
int solver_branch(Environment *env, void *cbdata, int wherefrom, int i, MipCbFrame **out,
                  const BranchChildRecord **r) {
  if (int st = enter(env, cbdata, wherefrom, Codes::Branch, out)) return st;
  if (i < 0 || i >= (*out)->solver_count) return ZRVERR_BAD_ARGUMENT;
  *r = &(*out)->solver[i];
  return 0;
}

bool live_cut(const Cut *c) { return c && c->tag != -1; }

}  // namespace

int mip_cb_branch_constraint_count(Environment *env, void *cbdata, int wherefrom, int i, int *status) {
  MipCbFrame *f = nullptr;
  const BranchChildRecord *r = nullptr;
  int st = solver_branch(env, cbdata, wherefrom, i, &f, &r);
  if (status) *status = st;
  return st || !r->cuts ? 0 : cutpool_live_count(r->cuts);
}

int mip_cb_get_branch_constraints(Environment *env, void *cbdata, int wherefrom, int i, int *rows,
                                  int64_t *nonzeros, double *rhs, char *senses, int64_t *begins, int *columns,
                                  double *values, int64_t space, int64_t *surplus) {
  if (surplus) *surplus = 0;
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::Branch, &f)) return st;
  if (space > 0 && (!begins || !columns || !values)) return ZRVERR_NULL_POINTER;
  if (space < 0) return ZRVERR_BAD_ARGUMENT;
  const BranchChildRecord *r = nullptr;
  if (int st = solver_branch(env, cbdata, wherefrom, i, &f, &r)) return st;
  MipCbView view;
  if (int st = mip_cb_view(env, f, &view)) return st;
  const bool mapped = view.mapped;
  Problem *user = view.user;
  std::vector<int32_t> ind;
  std::vector<double> val;
  const size_t room = static_cast<size_t>(lp_num_cols(mapped ? user : f->ctx.work_problem)) + 1;
  int32_t count = 0;
  int64_t total = 0;
  for (int32_t slot = 0; r->cuts && slot < r->cuts->count; ++slot) {
    const Cut *c = r->cuts->slots[slot];
    if (!live_cut(c)) continue;
    double b = c->rhs;
    if (mapped) {
      ind.resize(std::max(room, static_cast<size_t>(c->nnz)));
      val.resize(ind.size());
      int32_t m = 0;
      double offset = 0;
      if (int st = uncrush_form(env, user, c->nnz, c->indices, c->values, &m, &offset, ind.data(), val.data()))
        return st;
      ind.resize(static_cast<size_t>(m));
      val.resize(static_cast<size_t>(m));
      b += offset;
    } else {
      ind.assign(c->indices, c->indices + c->nnz);
      val.assign(c->values, c->values + c->nnz);
    }
    if (begins) begins[count] = total;
    if (senses) senses[count] = c->sense;
    if (rhs) rhs[count] = b;
    for (size_t e = 0; e < ind.size(); ++e, ++total)
      if (total < space) {
        columns[total] = ind[e];
        values[total] = val[e];
      }
    ++count;
  }
  if (rows) *rows = count;
  if (nonzeros) *nonzeros = std::min(total, space);
  if (surplus) *surplus = space - total;
  return space - total < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

int mip_cb_get_sosinfo(Environment *env, void *cbdata, int wherefrom, int i, int j, int which, void *result) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut103And112, &f)) return st;
  if (!result) return ZRVERR_NULL_POINTER;
  if (which != 240 && which != 241 && which != 242 && which != 244 && which != 246 && which != 247)
    return ZRVERR_BAD_ARGUMENT;
  // The sets of the problem the user sees: those of the original problem
  // when it sees that one, its members original columns. Whether a set
  // holds is asked of the searched set it became; a set presolve removed
  // holds.
  MipCbView v;
  if (int st = mip_cb_view(env, f, &v)) return st;
  const SosStore *sos = v.user->data->sos;
  const int32_t nsets = sos ? sos->count : 0;
  if (which == 247) return put(result, nsets), 0;
  if (i < 0 || i >= nsets) return ZRVERR_INDEX_RANGE;
  int64_t b = sos->begins[i], e = sos->begins[i + 1];
  switch (which) {
    case 240: put(result, sos->types[i]); return 0;
    case 241: put(result, static_cast<int32_t>(e - b)); return 0;
    case 244:
    case 246:
      if (j < 0 || j >= e - b) return ZRVERR_INDEX_RANGE;
      if (which == 244) put(result, sos->members[b + j]);
      else put(result, sos->weights[b + j]);
      return 0;
    default: break;
  }
  int32_t set = i;
  if (v.mapped) {
    presolve_sos_map_get(v.user, i, &set);
    const SosStore *searched = v.work->data->sos;
    if (set < 0 || !searched || set >= searched->count) return put(result, int32_t{1}), 0;
    sos = searched;
    b = sos->begins[set];
    e = sos->begins[set + 1];
  }
  // 242: the node LP solution against the set; members the node fixes at 0
  // are left out.
  Problem *lp = f->ctx.node_problem;
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  const double tol = f->control->epint;
  int32_t nonzero = 0;
  int64_t first = -1, last = -1;
  for (int64_t k = b; k < e; ++k) {
    const int32_t c = sos->members[k];
    double x = 0, lb = 0, ub = 0;
    if (int st = soln_get_x(env, lp, &x, c, c)) return st;
    if (query_get_lb(env, lp, &lb, c, c) == 0 && query_get_ub(env, lp, &ub, c, c) == 0 && lb == 0 && ub == 0)
      continue;
    if (std::fabs(x) > tol) {
      ++nonzero;
      if (first < 0) first = k;
      last = k;
    }
  }
  const bool violated = sos->types[set] == '1' ? nonzero >= 2 : nonzero > 2 || (nonzero == 2 && last - first != 1);
  put(result, static_cast<int32_t>(violated ? 0 : 1));
  return 0;
}

int mip_cb_get_indicatorinfo(Environment *env, void *cbdata, int wherefrom, int i, int which, void *result) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut103And112, &f)) return st;
  if (!result) return ZRVERR_NULL_POINTER;
  if (which < 260 || which > 266) return ZRVERR_BAD_ARGUMENT;
  // The constraints of the problem the user sees (the original problem when
  // it sees that one), in its columns. Its linear part bounds one column
  // (262, 263, 265 in that column's terms) or several (262 is then -1).
  MipCbView v;
  if (int st = mip_cb_view(env, f, &v)) return st;
  const int32_t count = ind_get_count(env, v.user);
  if (which == 260) return put(result, count), 0;
  if (i < 0 || i >= count) return ZRVERR_INDEX_RANGE;
  const int32_t n = lp_num_cols(v.user);
  std::vector<int32_t> ind(static_cast<size_t>(n) + 1);
  std::vector<double> val(ind.size());
  int32_t column = -1, complemented = 0, nz = 0, surplus = 0, type = 1;
  double rhs = 0.0;
  char sense = 'L';
  if (int st = ind_get_indicator(env, v.user, &column, &complemented, &nz, &rhs, &sense, ind.data(), val.data(),
                                 n + 1, &surplus, &type, i))
    return st;
  const bool single = nz == 1 && val[0] != 0.0;
  switch (which) {
    case 261: return put(result, column), 0;
    case 262: return put(result, single ? ind[0] : int32_t{-1}), 0;
    case 263: {
      const char reversed = sense == 'L' ? 'G' : sense == 'G' ? 'L' : 'E';
      return put(result, single && val[0] < 0 ? reversed : sense), 0;
    }
    case 264: return put(result, complemented ? int32_t{1} : int32_t{0}), 0;
    case 265: return put(result, single ? rhs / val[0] : rhs), 0;
    default: break;
  }
  // 266: the point checked, else the node LP's solution, in the user's
  // columns. The indicator counts as on past one half.
  if (!f->point && !lp_has_solution(f->ctx.node_problem)) return ZRVERR_NO_SOLUTION;
  const int32_t nw = lp_num_cols(v.work);
  std::vector<double> work(static_cast<size_t>(nw) + 1, 0.0), user;
  if (f->point) std::memcpy(work.data(), f->point, sizeof(double) * static_cast<size_t>(nw));
  else if (nw > 0)
    if (int st = soln_get_x(env, f->ctx.node_problem, work.data(), 0, nw - 1)) return -std::abs(st);
  const double *x = work.data();
  if (v.mapped) {
    if (int st = user_values(env, &v, work.data(), &user)) return st;
    x = user.data();
  }
  double o = rhs;
  for (int32_t k = 0; k < nz; ++k) o -= val[k] * x[ind[k]];
  const double z = column >= 0 ? x[column] : 0.0;
  const bool on = complemented ? z < 0.5 : z > 0.5;
  const double eps = kParamEprhs.get(env);
  const int32_t shown_type = on ? (type == 2 ? 0 : 1) : (type == 1 ? 0 : 2);
  double violation = 0.0;
  if (shown_type != 0)
    violation = quality_indicator_amount(shown_type, 0, sense, on ? 1.0 : 0.0, o, eps);
  return put(result, violation > eps ? int32_t{0} : int32_t{1}), 0;
}

int mip_cb_get_nodestat(Environment *env, void *cbdata, int wherefrom, int *stat) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::Cut, &f)) return st;
  if (!stat) return ZRVERR_NULL_POINTER;
  const Problem *lp = f->ctx.node_problem;
  *stat = lp->solstat == ZRV_STAT_UNBOUNDED && lp_has_solution(lp) ? ZRV_STAT_UNBOUNDED : ZRV_STAT_OPTIMAL;
  return 0;
}

int mip_cb_get_pseudocosts(Environment *env, void *cbdata, int wherefrom, double *up, double *down, int begin,
                           int end) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  if (!f->ctx.solve) return ZRVERR_NOT_MIP;
  MipCbView v;
  if (int st = check_range(env, f, "ZRVgetcallbackpseudocosts", begin, end, &v)) return st;
  if (!up && !down) return ZRVERR_NULL_POINTER;
  PseudoCostTable *table = f->ctx.solve->pseudocosts;
  const int32_t n = branch_pseudocost_count(table);
  TickCounter *ticks = env_counter(env);
  for (int j = begin; j <= end; ++j) {
    // Removed columns have no pseudo-costs: 0.
    const int32_t w = v.mapped ? v.to_work[j] : j;
    const bool known = table && w >= 0 && w < n;
    if (up) up[j - begin] = known ? branch_pseudocost_estimate(env, table, w, 1.0) : 0.0;
    if (down) down[j - begin] = known ? branch_pseudocost_estimate(env, table, w, -1.0) : 0.0;
  }
  tick_add(ticks, static_cast<uint64_t>(end - begin + 1));
  return 0;
}

namespace {

int global_bounds(Environment *env, void *cbdata, int wherefrom, double *out, int begin, int end, bool upper) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  if (!f->ctx.solve) return ZRVERR_NOT_MIP;
  MipCbView v;
  if (int st = check_range(env, f, upper ? "ZRVgetcallbackglobalub" : "ZRVgetcallbackgloballb", begin, end, &v))
    return st;
  if (!out) return ZRVERR_NULL_POINTER;
  const double *g = upper ? f->ctx.solve->glob_ub : f->ctx.solve->glob_lb;
  for (int j = begin; j <= end; ++j) {
    // A removed column reads what presolve left it; the others their
    // searched column's global bound, before the root has recorded them the
    // problem's own.
    const int32_t w = v.mapped ? v.to_work[j] : j;
    double b = 0;
    if (w < 0) b = mip_cb_view_removed_bound(&v, j, upper);
    else if (g) b = g[w];
    else if (int st = upper ? query_get_ub(env, v.work, &b, w, w) : query_get_lb(env, v.work, &b, w, w))
      return st;
    out[j - begin] = b;
  }
  tick_add(env_counter(env), static_cast<uint64_t>(end - begin + 1));
  return 0;
}

}  // namespace

int mip_cb_get_globallb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end) {
  return global_bounds(env, cbdata, wherefrom, lb, begin, end, false);
}
int mip_cb_get_globalub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end) {
  return global_bounds(env, cbdata, wherefrom, ub, begin, end, true);
}

int mip_cb_set_node_userhandle(Environment *env, void *cbdata, int wherefrom, int64_t k, void *handle, void **old) {
  if (old) *old = nullptr;
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::Only103, &f)) return st;
  if (k < 0) return ZRVERR_BAD_ARGUMENT;
  BbNode *node = nullptr;
  if (int st = resolve_node(env, f, k, &node)) return st == ZRVERR_INDEX_RANGE ? ZRVERR_BAD_ARGUMENT : st;
  NodeExtension *e = node_ext_get(node);
  if (!e) return ZRVERR_NO_MEMORY;
  if (old) *old = reinterpret_cast<void *>(e->user_handle);
  e->user_handle = reinterpret_cast<int64_t>(handle);
  return 0;
}

namespace {

// Cut-type codes of rows a callback adds.
constexpr int32_t kCutTypeUser = cut_type_code(CutType::User);
constexpr int32_t kCutTypeUserPurge1 = cut_type_code(CutType::UserPurge1);
constexpr int32_t kCutTypeUserPurge2 = cut_type_code(CutType::UserPurge2);
constexpr int32_t kCutTypeLocal = cut_type_code(CutType::LocalCut);

// The checks both cut-adding functions make, in order: the environment,
// the where-from code and a negative count (1003), the callback data (3003),
// the arrays (1004).
int enter_cut(Environment *env, void *cbdata, int wherefrom, int count, const int *indices, const double *values,
              MipCbFrame **f) {
  *f = nullptr;
  MipCbFrame *g = mip_cb_frame_of(cbdata);
  if (int st = env_check(env, g ? g->ctx.work_problem : nullptr)) return st;
  if (count < 0 || !allowed(Codes::Cut, wherefrom)) return ZRVERR_BAD_ARGUMENT;
  if (!g || !g->control || !g->ctx.solve || !g->ctx.solve->cut_pools || !lp_is_valid(g->ctx.node_problem) ||
      !lp_is_valid(g->ctx.work_problem))
    return ZRVERR_NOT_MIP;
  if (!indices || !values) return ZRVERR_NULL_POINTER;
  *f = g;
  return 0;
}

// Whether x breaks the 'L' or 'E' row beyond the feasibility tolerance (on
// the row scaled to largest coefficient 1).
bool breaks(Environment *env, const std::vector<int32_t> &ind, const std::vector<double> &val, char t, double rhs,
            const double *x) {
  double activity = 0, largest = 0;
  for (size_t k = 0; k < ind.size(); ++k) {
    activity += val[k] * x[ind[k]];
    largest = std::max(largest, std::fabs(val[k]));
  }
  const double excess = t == 'E' ? std::fabs(activity - rhs) : activity - rhs;
  const double tol = param_dbl(env, ZRV_PARAM_EPRHS);
  return largest > 0 ? excess / largest > tol : excess > tol;
}

// One row of the problem the user sees, over the columns of the problem
// searched, as an 'L' or 'E' row (a 'G' row negated). In a lazy-constraint
// check a row the point checked violates beyond the feasibility tolerance
// (on the row scaled to largest coefficient 1) marks the point cut off.
int searched_row(Environment *env, MipCbFrame *f, int count, double *rhs, int sense, const int *indices,
                 const double *values, char *t, std::vector<int32_t> *ind, std::vector<double> *val) {
  if (int st = working_row(env, f, count, sense, indices, values, rhs, kRowUserView, t, ind, val)) return st;
  if (*t == 'G') {
    for (double &v : *val) v = -v;
    *rhs = -*rhs;
    *t = 'L';
  }
  for (double v : *val)
    if (!std::isfinite(v)) return ZRVERR_BAD_ARGUMENT;
  if (!std::isfinite(*rhs)) return ZRVERR_BAD_ARGUMENT;
  if (f->point && breaks(env, *ind, *val, *t, *rhs, f->point)) f->point_cut_off = 1;
  return 0;
}

// Adds a row of the columns searched to the control record's pending pool,
// which the caller of the callback puts on the node LP (created on first
// use); the pool normalises ind and val in place.
int add_pending(Environment *env, MipControl *ctl, int32_t type, std::vector<int32_t> &ind,
                std::vector<double> &val, CutSense sense, double rhs) {
  if (!ctl->pending_cuts)
    if (int st = cutpool_create(env, 1, 20, -2, 0, nullptr, &ctl->pending_cuts)) return st;
  int32_t duplicate = 0, slot = -1;
  return cutpool_add_cut(env, ctl->pending_cuts, type, 0, static_cast<int32_t>(ind.size()), sense, rhs, ind.data(),
                         val.data(), &duplicate, &slot);
}

// Adds one row of the problem the user sees to the thread's new-cut pool
// of the run; a point of a lazy-constraint check it violates is cut off.
// A row that cuts off a node's point which is not the node LP's (a point
// repaired on the model's data) while the LP's point holds it must still
// reach the node LP, or the repair would hand back the same point: the run's
// pool may hold the row already (the LP that had it dropped it as slack),
// and then the thread's new cuts would not bring it to this LP again; the
// pending pool shares it with the run and puts it on the LP unless the LP
// holds it.
int add_user_row(Environment *env, MipCbFrame *f, int count, double rhs, int sense, const int *indices,
                 const double *values, int32_t type) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  char t = 'L';
  if (int st = searched_row(env, f, count, &rhs, sense, indices, values, &t, &ind, &val)) return st;
  int32_t duplicate = 0, slot = -1;
  const CutSense s = t == 'E' ? CutSense::Equal : CutSense::Less;
  const MipControl *ctl = f->control;
  if (f->point && f->ctx.counter != 117 && mip_cb_below_root(f) && ctl && ctl->node_x && f->point != ctl->node_x &&
      !breaks(env, ind, val, t, rhs, ctl->node_x))
    return add_pending(env, f->control, type, ind, val, s, rhs);
  return cutpool_set_add_cut(env, f->ctx.solve->cut_pools, f->ctx.option_a, type, 0, static_cast<int32_t>(ind.size()),
                             s, rhs, ind.data(), val.data(), &duplicate, &slot);
}

// Adds one row of the problem the user sees as a row of the subtree of the
// node in process: it waits in the control record's pending local pool
// until the caller of the callback puts it on the node LP. The point of a
// lazy-constraint check on the node LP lies in that subtree, so a row it
// violates cuts it off. A heuristic's point may lie anywhere: a local row
// it violates keeps it out (unconfirmed), and the row itself is not kept,
// as nothing says it holds where the point lies.
int add_local_row(Environment *env, MipCbFrame *f, int count, double rhs, int sense, const int *indices,
                  const double *values) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  char t = 'L';
  if (int st = searched_row(env, f, count, &rhs, sense, indices, values, &t, &ind, &val)) return st;
  if (f->point && f->ctx.counter == 117) return 0;
  return add_pending(env, f->control, kCutTypeLocal, ind, val, t == 'E' ? CutSense::Equal : CutSense::Less, rhs);
}

// Cut-type code of the model's own lazy rows in the run's pools.
constexpr int32_t kCutTypeModelLazy = cut_type_code(CutType::ModelTable);

// A row x breaks, to be handed on: the point of a node LP puts it on that
// LP now (the run's pool may hold it already, found at another node, and
// then the thread's new cuts would not bring it to this LP again; the
// pending pool shares it and puts it on the LP unless the LP holds it);
// any other point hands it to the thread's new cuts.
int hand_on_lazy_row(Environment *env, MipCbFrame *f, int32_t heuristic, std::vector<int32_t> &ind,
                     std::vector<double> &val, CutSense sense, double rhs, int32_t type = kCutTypeModelLazy) {
  CutPoolSet *set = f->ctx.solve ? f->ctx.solve->cut_pools : nullptr;
  if (!heuristic && mip_cb_below_root(f) && f->control) return add_pending(env, f->control, type, ind, val, sense, rhs);
  if (!set) return 0;
  int32_t duplicate = 0, slot = -1;
  return cutpool_set_add_cut(env, set, f->ctx.option_a, type, 0, static_cast<int32_t>(ind.size()), sense, rhs,
                             ind.data(), val.data(), &duplicate, &slot);
}

// The rows of the run's lazy-constraint pool (over the columns searched)
// that x breaks beyond ZRV_PARAM_EPRHS, the same test the acceptance makes:
// each marks x cut off and is handed on. The rows are copied out under the
// pool's read lock and handed on after it.
int pool_lazy_rows(Environment *env, MipCbFrame *f, CutPool *pool, const double *x, int32_t heuristic,
                   int32_t *cut_off) {
  struct Broken {
    std::vector<int32_t> ind;
    std::vector<double> val;
    CutSense sense;
    double rhs;
  };
  std::vector<Broken> broken;
  const double tol = param_dbl(env, ZRV_PARAM_EPRHS);
  if (int st = lock_rw_read(env, &pool->lock)) return st;
  for (int32_t k = 0; k < pool->count; ++k) {
    const Cut *c = pool->slots[k];
    if (!c || c->tag < 0) continue;
    tick_add(env_counter(env), 3 * static_cast<uint64_t>(c->nnz) + 1);
    if (!(cut_violation(c, x) > tol)) continue;
    broken.push_back({std::vector<int32_t>(c->indices, c->indices + c->nnz),
                      std::vector<double>(c->values, c->values + c->nnz),
                      c->sense == 'E' ? CutSense::Equal : c->sense == 'G' ? CutSense::Greater : CutSense::Less,
                      c->rhs});
  }
  lock_rw_unlock(&pool->lock);
  for (Broken &b : broken) {
    *cut_off = 1;
    if (int st = hand_on_lazy_row(env, f, heuristic, b.ind, b.val, b.sense, b.rhs)) return st;
  }
  return 0;
}

}  // namespace

int mip_cb_model_lazy_rows(Environment *env, MipCbFrame *f, const double *x, int32_t heuristic, int32_t *cut_off) {
  *cut_off = 0;
  if (!x) return 0;
  // The loaded pool holds the model's rows over the columns searched.
  CutPool *pool = f->ctx.solve ? f->ctx.solve->lazy_cut_pool : nullptr;
  try {
    if (cutpool_live_count(pool) > 0) return pool_lazy_rows(env, f, pool, x, heuristic, cut_off);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // A record whose pool was never loaded (a search set up on its own):
  // the model's rows are carried to the columns searched one by one.
  Problem *owner = f->ctx.problem ? f->ctx.problem : f->ctx.work_problem;
  const ExtraRowSet *rows = lp_is_valid(owner) ? owner->data->lazy_cons : nullptr;
  if (!rows || rows->count <= 0) return 0;
  CutPoolSet *set = f->ctx.solve ? f->ctx.solve->cut_pools : nullptr;
  const double tol = param_dbl(env, ZRV_PARAM_EPRHS);
  // The rows are carried to the columns searched when the search runs on
  // the owner's presolved problem; otherwise (the owner itself, or a copy
  // of it) the columns are the same.
  Problem *work = f->ctx.work_problem;
  if (!lp_is_valid(work)) return ZRVERR_NULL_POINTER;
  const bool presolved = owner != work && lp_has_presolve(owner) && presolve_reduced(owner);
  if (!presolved && lp_num_cols(owner) != lp_num_cols(work)) return ZRVERR_CANNOT_CRUSH_FORM;
  const int space = presolved ? kRowOwner : kRowSearched;
  try {
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int32_t i = 0; i < rows->count; ++i) {
      const char sense = rows->sense[i];
      // A range row only data checks refuse has no range to hold: the pools
      // skip it, as they do when the rows are loaded.
      if (sense != 'L' && sense != 'G' && sense != 'E') continue;
      const int64_t b = rows->row_starts[i];
      double rhs = rows->rhs[i];
      char t = 'L';
      if (int st = working_row(env, f, static_cast<int32_t>(rows->row_starts[i + 1] - b), sense,
                               rows->col_index + b, rows->values + b, &rhs, space, &t, &ind, &val))
        return st;
      double activity = 0;
      for (size_t k = 0; k < ind.size(); ++k) activity += val[k] * x[ind[k]];
      tick_add(env_counter(env), 2 * static_cast<uint64_t>(ind.size()) + 1);
      const double excess = t == 'E' ? std::fabs(activity - rhs) : t == 'G' ? rhs - activity : activity - rhs;
      if (excess <= tol) continue;
      *cut_off = 1;
      if (t == 'G') {
        for (double &v : val) v = -v;
        rhs = -rhs;
      }
      int32_t duplicate = 0, slot = -1;
      const CutSense s = t == 'E' ? CutSense::Equal : CutSense::Less;
      const int32_t nnz = static_cast<int32_t>(ind.size());
      if (!heuristic && mip_cb_below_root(f) && f->control) {
        // The point of a node LP: the row goes on that LP now. The run's pool
        // may hold it already (found at another node), and then the thread's
        // new cuts would not bring it to this LP again; the pending pool
        // shares it and puts it on the LP unless the LP holds it.
        if (int st = add_pending(env, f->control, kCutTypeModelLazy, ind, val, s, rhs)) return st;
      } else if (set) {
        if (int st = cutpool_set_add_cut(env, set, f->ctx.option_a, kCutTypeModelLazy, 0, nnz, s, rhs, ind.data(),
                                         val.data(), &duplicate, &slot))
          return st;
      }
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

int mip_cb_cone_rows(Environment *env, MipCbFrame *f, const double *x, int32_t heuristic, int32_t *cut_off) {
  *cut_off = 0;
  const MipConeData *cones = mip_cone_data_of(f->ctx.solve);
  if (!x || !cones || cones->cone_count == 0) return 0;
  struct Row {
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
  };
  std::vector<Row> rows;
  auto collect = [](void *context, int32_t count, const int32_t *ind, const double *val, double rhs,
                    int *duplicate) -> int {
    *duplicate = 0;
    try {
      static_cast<std::vector<Row> *>(context)->push_back(
          {std::vector<int32_t>(ind, ind + count), std::vector<double>(val, val + count), rhs});
    } catch (const std::bad_alloc &) {
      return ZRVERR_NO_MEMORY;
    }
    return 0;
  };
  const ConeCutSink sink{&rows, collect};
  int32_t cuts = 0;
  // Every violated cone is cut, whatever the spread of its coefficients: a
  // candidate that breaks a cone must not come back. The cuts of its
  // disaggregation come with it.
  if (int st = cone_candidate_cuts(cones, x, cones->column_count, &sink, &cuts)) return st;
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(cones->member_total) + 1);
  try {
    for (Row &r : rows) {
      *cut_off = 1;
      if (int st = hand_on_lazy_row(env, f, heuristic, r.ind, r.val, CutSense::Less, r.rhs,
                                    cut_type_code(CutType::Cone)))
        return st;
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

int mip_cb_add_cut(Environment *env, void *cbdata, int wherefrom, int count, double rhs, int sense,
                   const int *indices, const double *values, int purge) {
  MipCbFrame *f = nullptr;
  if (int st = enter_cut(env, cbdata, wherefrom, count, indices, values, &f)) return st;
  // Lazy rows define the model: they are never purged.
  if (purge == 2 && (wherefrom == 115 || wherefrom == 116)) return ZRVERR_BAD_ARGUMENT;
  const int32_t type = purge == 0 ? kCutTypeUser : purge == 1 ? kCutTypeUserPurge1 : purge == 2 ? kCutTypeUserPurge2 : -1;
  if (type < 0) return ZRVERR_BAD_ARGUMENT;
  try {
    return add_user_row(env, f, count, rhs, sense, indices, values, type);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}

int mip_cb_add_local_cut(Environment *env, void *cbdata, int wherefrom, int count, double rhs, int sense,
                         const int *indices, const double *values) {
  MipCbFrame *f = nullptr;
  if (int st = enter_cut(env, cbdata, wherefrom, count, indices, values, &f)) return st;
  // Before the tree search every row holds wherever the search goes: the
  // row is global.
  if (!mip_cb_below_root(f)) {
    try {
      return add_user_row(env, f, count, rhs, sense, indices, values, kCutTypeUser);
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
  }
  try {
    return add_local_row(env, f, count, rhs, sense, indices, values);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}
