// The functions a MIP control callback calls while it runs.
#include "mip/search/cbquery.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "mip/boundlist.h"
#include "mip/incumbent.h"
#include "mip/branch/children.h"
#include "mip/mipcontrol.h"
#include "mip/nodebounds.h"
#include "mip/search/cbinvoke.h"
#include "mip/search/node.h"
#include "mip/solverec.h"
#include "model/cache.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "zarno.h"

namespace {

// Answers the questions and carries out the requests a user's control callback makes while it
// runs. Most functions start in enter, which turns cbdata into the frame of the running call and
// checks the environment, the where-from code and the problems; the answer is then read from the
// frame's node, its node LP, the work problem or the control record. Column ranges are refused
// when the user should see an original problem that differs from the work problem. The two
// branching functions share create_child, which fills at most two records in the control's
// branch_workers and counts them in the frame. The incumbent is copied once into the frame's
// context and later reads are cut from that copy.
enum class Codes { All, AllBut112, Branch };

bool allowed(Codes set, int w) {
  switch (set) {
    case Codes::All: return w >= 101 && w <= 118;
    case Codes::AllBut112: return w >= 101 && w <= 118 && w != 112;
    case Codes::Branch: return w == 102 || w == 113;
  }
  return false;
}

// The checks every function makes first; *out the frame of the call.
int enter(Environment *env, void *cbdata, int wherefrom, Codes set, MipCbFrame **out) {
  // The frame may be null here. The order of the checks decides the error the user gets:
  // environment first, then where-from, then a missing frame, control or LP.
  MipCbFrame *f = mip_cb_frame_of(cbdata);
  *out = nullptr;
  if (int st = env_check(env, f ? f->ctx.work_problem : nullptr)) return st;
  if (!allowed(set, wherefrom)) return ZRVERR_BAD_ARGUMENT;
  if (!f || !f->control || !lp_is_valid(f->ctx.node_problem) || !lp_is_valid(f->ctx.work_problem))
    return ZRVERR_NOT_MIP;
  *out = f;
  // Only a return of 0 leaves *out set, so callers may use the frame without testing it again.
  return 0;
}

// The user sees the original problem (its mapping is not built yet).
bool sees_original(Environment *env, const MipCbFrame *f) {
  // When both pointers are the same problem there is nothing to map, and the parameter makes no
  // difference.
  return param_int(env, ZRV_PARAM_MIPCBREDLP) == 0 && f->ctx.problem != f->ctx.work_problem;
}

// The type of v fixes how many bytes land in the caller's variable, so the casts at the calls
// matter: an int32_t writes 4 bytes, an int64_t 8.
template <class T> void put(void *result, T v) { std::memcpy(result, &v, sizeof v); }

// For items the user receives as a 32-bit int. A value such as 3000000000 does not fit: the
// overflow error is returned and result stays untouched.
int put_narrow(void *result, int64_t v) {
  int32_t n = 0;
  if (util_long_to_int(v, &n)) return ZRVERR_INT_OVERFLOW;
  put(result, n);
  return 0;
}

// Items of one node (the node in process).
int node_item(Environment *env, const MipCbFrame *f, const BbNode *node, int64_t k, int which, void *result) {
  const MipControl *ctl = f->control;
  // Node values are turned to the problem's own sense: with objsense -1 a stored objective of -40
  // is reported as 40.
  const double sense = f->ctx.work_problem->data->objsense < 0 ? -1.0 : 1.0;
  const bool variable = node->branch_dir == 'D' || node->branch_dir == 'U';
  switch (which) {
    // Items 201 and 202 come from the control record, not from the node; a negative sum is
    // reported as 0.
    case 201: put(result, ctl->infeas_sum > 0 ? ctl->infeas_sum : 0.0); return 0;
    case 202: put(result, static_cast<int32_t>(ctl->infeas_total)); return 0;
    // The gain is added before the sign is applied: objective 10 and gain 2.5 under objsense -1
    // give -12.5.
    case 203: put(result, sense * (node->objective + node->estimate_gain)); return 0;
    case 204: return put_narrow(result, node->depth);
    case 205: put(result, sense * node->objective); return 0;
    case 206: {
      const char d = node->branch_dir;
      // Writes a single char. 'L' and 'R' branches answer 'X' here and are told apart only by item
      // 208.
      put(result, variable ? '0' : d == 'A' ? 'A' : 'X');
      return 0;
    }
    case 207: put(result, static_cast<int32_t>(variable ? node->branch_col : -1)); return 0;
    case 208:
      // The set index belongs to the work problem, so it is refused to a user who sees the
      // original; nodes not branched on a set still answer -1.
      if ((node->branch_dir == 'L' || node->branch_dir == 'R') && sees_original(env, f)) return ZRVERR_UNSUPPORTED;
      put(result, static_cast<int32_t>(node->branch_dir == 'L' || node->branch_dir == 'R' ? node->branch_set : -1));
      return 0;
    case 209: return put_narrow(result, node->seq);
    // The extension is optional; a node without one has handle 0.
    case 210: put(result, static_cast<int64_t>(node->ext ? node->ext->user_handle : 0)); return 0;
    case 211: return put_narrow(result, k);
    // Items 220, 221 and 222 are the 64-bit forms of 209, 211 and 204, and cannot overflow.
    case 220: put(result, static_cast<int64_t>(node->seq)); return 0;
    case 221: put(result, static_cast<int64_t>(k)); return 0;
    case 222: put(result, static_cast<int64_t>(node->depth)); return 0;
    default: return ZRVERR_BAD_ARGUMENT;
  }
}

bool known_item(int which) { return (which >= 201 && which <= 211) || (which >= 220 && which <= 222); }

// Answers for a search that has no node at all: depth and sequence number 0.
int no_node_item(int64_t k, int which, void *result) {
  // Items 211 and 221 echo the index asked for. Known items that need a real node fall to the
  // default and give an index error.
  switch (which) {
    case 204: case 209: put(result, int32_t{0}); return 0;
    case 220: case 222: put(result, int64_t{0}); return 0;
    case 211: return put_narrow(result, k);
    case 221: put(result, static_cast<int64_t>(k)); return 0;
    default: return ZRVERR_INDEX_RANGE;
  }
}

// begin..end against the columns of the problem the user sees.
int check_range(Environment *env, const MipCbFrame *f, const char *name, int begin, int end) {
  // Tested before the range, since begin and end would count columns of another problem.
  if (sees_original(env, f)) return ZRVERR_UNSUPPORTED;
  if (!util_check_begin_end(env, name, begin, end, 0, lp_num_cols(f->ctx.work_problem))) return ZRVERR_INDEX_RANGE;
  return 0;
}

// The bound entries of a new branch after the checks and the rounding by
// column type; 1200, or -1622 reported.
int add_bounds(Environment *env, const MipCbFrame *f, BoundChangeList *list, int count, const int *columns,
               const char *letters, const double *values) {
  const int32_t n = lp_num_cols(f->ctx.node_problem);
  const char *ctype = f->ctx.col_types;
  // All entries are checked before the first is added, so a bad column or letter leaves the list
  // as it was. The reported position counts from 1.
  for (int e = 0; e < count; ++e) {
    if (columns[e] < 0 || columns[e] >= n) return ZRVERR_INDEX_RANGE;
    const char t = letters[e];
    // A zero letter is shown as '?', because a zero byte would end the message text.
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
        // A binary column cannot reach a lower bound above 1. The entry becomes 'B' at 0.5, a
        // value no binary can take: 'L' 1.2 rounds to 2 and is replaced, while 'L' 0.3 simply
        // becomes 1.
        if (v > 1) t = 'B', v = 0.5;
      } else if (t == 'U') {
        v = std::floor(v);
        // The mirror case: 'U' -0.2 rounds to -1 and becomes 'B' at 0.5, while 'U' 0.7 becomes 0.
        if (v < 0) t = 'B', v = 0.5;
      }
    } else if (type == 'I') {
      // Rounding goes inwards, so no integer point is lost: 'L' 2.3 becomes 3 and 'U' 2.7 becomes
      // 2. 'B' entries and other column types keep their value.
      if (t == 'L') v = std::ceil(v);
      else if (t == 'U') v = std::floor(v);
    }
    // A failure here can leave earlier entries in the list; create_child clears it.
    if (int st = mipdata_bdlist_add(list, j, t, type, nullptr, v)) return st;
  }
  return 0;
}

// A new created-branch record of the frame, counted only when filled.
int create_child(Environment *env, MipCbFrame *f, int count, const int *columns, const char *letters,
                 const double *values, double estimate, void *handle, int64_t *seq) {
  MipControl *ctl = f->control;
  // A node gets at most two created branches.
  if (f->created >= 2) return ZRVERR_CALLBACK;
  if (f->created + 1 > ctl->branch_worker_count)
    if (int st = branch_worker_array_grow(&ctl->branch_workers, &ctl->branch_worker_count, f->created + 1, nullptr))
      return st;
  // Taken only after the array has grown, since growing may move the records.
  BranchChildRecord *r = &ctl->branch_workers[f->created];
  // The solver's sequence numbers in order, fresh ones beyond them.
  const int64_t s = f->created < f->solver_count ? f->solver[f->created].seq : mip_next_sequence(ctl);
  // Kind 'X' with column and set -1: the branch is described by its list of bound changes alone,
  // even when it copies a variable branch of the solver.
  branch_worker_reset(env, r, 'X', -1, -1, s, 0.0, 0.0, 0.0);
  // A list already present on the record is used again; one is created only where there is none.
  if (!r->changes) {
    int st = 0;
    if (!(r->changes = mipdata_bdlist_create(&st))) return st ? st : ZRVERR_NO_MEMORY;
  }
  // On failure the list is emptied and created is not raised, so the next attempt takes the same
  // slot.
  if (int st = add_bounds(env, f, r->changes, count, columns, letters, values)) {
    mipdata_bdlist_clear(r->changes);
    return st;
  }
  branch_worker_set_value(r, estimate);
  r->user_data = handle;
  // Counting and reporting the sequence number come last, so a failed call leaves the count
  // unchanged and the caller's preset -1 in *seq.
  ++f->created;
  if (seq) *seq = s;
  return 0;
}

}  // namespace

int mip_cb_get_nodeinfo(Environment *env, void *cbdata, int wherefrom, int64_t k, int which, void *result) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!result) return ZRVERR_NULL_POINTER;
  if (!known_item(which)) return ZRVERR_BAD_ARGUMENT;
  // Only where-from 103 may ask about an index other than 0; elsewhere the node in process is the
  // only one.
  if (wherefrom != 103 && k != 0) return ZRVERR_BAD_ARGUMENT;
  // A negative index names no node, but the two items that echo the index still answer it.
  if (k < 0) {
    if (which == 211) return put_narrow(result, k);
    if (which == 221) return put(result, k), 0;
    return ZRVERR_INDEX_RANGE;
  }
  if (k == 0 && f->node) return node_item(env, f, f->node, k, which, result);
  return no_node_item(k, which, result);
}

int mip_cb_get_seqinfo(Environment *env, void *cbdata, int wherefrom, int64_t s, int which, void *result) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!result) return ZRVERR_NULL_POINTER;
  if (!known_item(which)) return ZRVERR_BAD_ARGUMENT;
  // Without a node, sequence number 0 stands for the search itself; any other number is out of
  // range.
  if (!f->node) return s == 0 ? no_node_item(0, which, result) : ZRVERR_INDEX_RANGE;
  // Only the node in process can be found by its number; there is no search through other nodes.
  if (f->node->seq != s) return ZRVERR_INDEX_RANGE;
  if (which == 220) return put(result, s), 0;
  if (which == 209) return put_narrow(result, s);
  // The node is passed as index 0, so items 211 and 221 answer 0 here.
  return node_item(env, f, f->node, 0, which, result);
}

int mip_cb_get_lp(Environment *env, void *cbdata, int wherefrom, Problem **out) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  if (!out) return ZRVERR_NULL_POINTER;
  if (!sees_original(env, f)) {
    *out = f->ctx.work_problem;
    return 0;
  }
  // The original is handed out only while it is valid and still carries its presolve data.
  if (!lp_is_valid(f->ctx.problem) || !lp_has_presolve(f->ctx.problem)) return ZRVERR_CALLBACK;
  *out = f->ctx.problem;
  return 0;
}

int mip_cb_get_nodelp(Environment *env, void *cbdata, int wherefrom, Problem **out) {
  MipCbFrame *f = nullptr;
  // Cleared before the checks, so a refused call leaves null and not an old pointer.
  if (out) *out = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  // enter lets 103 through, so it has to be refused here.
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
  if (int st = check_range(env, f, "ZRVgetcallbacknodex", begin, end)) return st;
  if (!x) return ZRVERR_NULL_POINTER;
  if (!lp_has_solution(f->ctx.node_problem)) return ZRVERR_NO_SOLUTION;
  // The range was checked against the work problem's column count, so this relies on the node LP
  // holding the same columns in the same positions.
  return soln_get_x(env, f->ctx.node_problem, x, begin, end);
}

int mip_cb_get_ctype(Environment *env, void *cbdata, int wherefrom, char *types, int begin, int end) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::All, &f)) return st;
  if (int st = check_range(env, f, "ZRVgetctype", begin, end)) return st;
  if (!types) return ZRVERR_NULL_POINTER;
  const char *ctype = f->ctx.work_problem->data->ctype;
  // Both ends are included and the output starts at 0: begin 3 and end 5 fill types[0] to
  // types[2]. Without a type array every column is continuous.
  for (int j = begin; j <= end; ++j) types[j - begin] = ctype ? ctype[j] : 'C';
  return 0;
}

int mip_callback_create_branch(Environment *env, void *cbdata, int wherefrom, int count, const int *columns,
                               const char *letters, const double *values, double estimate, void *handle,
                               int64_t *seq) {
  (void)wherefrom;  // any point of call may create (the search reads them after a branch callback only)
  if (seq) *seq = -1;
  MipCbFrame *f = mip_cb_frame_of(cbdata);
  if (int st = env_check(env, f ? f->ctx.work_problem : nullptr)) return st;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (!f || !f->control || !lp_is_valid(f->ctx.node_problem)) return ZRVERR_NOT_MIP;
  // With count 0 the arrays may be null; the result is a branch without bound changes.
  if (count > 0 && (!columns || !letters || !values)) return ZRVERR_NULL_POINTER;
  if (sees_original(env, f)) return ZRVERR_UNSUPPORTED;
  return create_child(env, f, count, columns, letters, values, estimate, handle, seq);
}

int mip_cb_branch_as_default(Environment *env, void *cbdata, int wherefrom, int i, void *handle, int64_t *seq) {
  if (seq) *seq = -1;
  MipCbFrame *f = mip_cb_frame_of(cbdata);
  if (int st = env_check(env, f ? f->ctx.work_problem : nullptr)) return st;
  if (i < 0) return ZRVERR_BAD_ARGUMENT;
  if (!f || !f->control || !lp_is_valid(f->ctx.node_problem)) return ZRVERR_NOT_MIP;
  // create_child tests this too; testing it here makes a full frame win over a bad index i.
  if (f->created >= 2) return ZRVERR_CALLBACK;
  if (i >= f->solver_count) return ZRVERR_INDEX_RANGE;
  if (!allowed(Codes::Branch, wherefrom)) return ZRVERR_BAD_ARGUMENT;
  const BranchChildRecord *r = &f->solver[i];
  std::vector<int> cols;
  std::vector<char> lu;
  std::vector<double> bd;
  const bool variable = r->kind == 'D' || r->kind == 'U' || r->kind == 'd' || r->kind == 'u';
  if (variable && r->column >= 0) {
    char letter = 'L';
    const char dir = (r->kind == 'D' || r->kind == 'd') ? 'D' : 'U';
    // branch_child_bound returns the bound and sets letter to match, so it must run before letter
    // is stored.
    bd.push_back(branch_child_bound(dir, f->ctx.col_types[r->column], &letter, r->value));
    cols.push_back(r->column);
    lu.push_back(letter);
  }
  // The solver's further bound changes follow the branching bound in the same three parallel
  // arrays.
  for (int32_t e = 0; r->changes && e < r->changes->count; ++e) {
    cols.push_back(r->changes->indices[e]);
    lu.push_back(r->changes->types[e]);
    bd.push_back(r->changes->values[e]);
  }
  // Goes through the same checks and rounding as a user's own branch. The sequence number follows
  // the order of creation, not i: copying i = 1 first takes the number of solver[0].
  return create_child(env, f, static_cast<int>(cols.size()), cols.data(), lu.data(), bd.data(), r->estimate, handle,
                      seq);
}

int mip_cb_get_incumbent(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end) {
  MipCbFrame *f = nullptr;
  int st = enter(env, cbdata, wherefrom, Codes::All, &f);
  // Inside an informational callback the incumbent still answers.
  if (st == 1804) {
    MipCbFrame *g = mip_cb_frame_of(cbdata);
    // enter stopped at the environment check and left f null, so the where-from and frame checks
    // are repeated here in the same order.
    st = !allowed(Codes::All, wherefrom) ? ZRVERR_BAD_ARGUMENT : !g || !g->control ? ZRVERR_NOT_MIP : 0;
    f = g;
  }
  if (st) return st;
  if (!f->ctx.solve) return ZRVERR_NOT_MIP;
  if (int rst = check_range(env, f, "ZRVgetcallbackincumbent", begin, end)) return rst;
  if (!x) return ZRVERR_NULL_POINTER;
  IncumbentState *inc = f->ctx.solve->incumbent;
  if (!inc || !incumbent_exists(inc)) return ZRVERR_NO_SOLUTION;
  // The first request copies the whole vector; later ones in the same call reuse it. The calling
  // protocol frees it when the user's function returns, so a newer incumbent is not hidden by an
  // old copy.
  if (!f->ctx.buffer) {
    const int32_t n = lp_num_cols(f->ctx.work_problem);
    auto *v = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
    if (!v) return ZRVERR_NO_MEMORY;
    if (int cst = incumbent_copy_out(env, inc, nullptr, v, nullptr, nullptr, nullptr, nullptr)) {
      mem_free(&v);  // a failed build leaves no cache
      return cst;
    }
    f->ctx.buffer = v;
  }
  // The end is included: begin 2 and end 4 copy three values.
  std::memcpy(x, static_cast<const double *>(f->ctx.buffer) + begin, sizeof(double) * static_cast<size_t>(end - begin + 1));
  return 0;
}

namespace {

int node_bounds(Environment *env, void *cbdata, int wherefrom, double *out, int begin, int end, bool upper) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (int st = check_range(env, f, upper ? "ZRVgetcallbacknodeub" : "ZRVgetcallbacknodelb", begin, end)) return st;
  if (!out) return ZRVERR_NULL_POINTER;
  // These are the bounds of the node LP, so they include the branching down to this node, not just
  // the bounds of the work problem.
  return upper ? query_get_ub(env, f->ctx.node_problem, out, begin, end)
               : query_get_lb(env, f->ctx.node_problem, out, begin, end);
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
  if (int st = check_range(env, f, "ZRVgetcallbacknodeintfeas", begin, end)) return st;
  if (!feas) return ZRVERR_NULL_POINTER;
  Problem *lp = f->ctx.node_problem;
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  const char *ctype = f->ctx.work_problem->data->ctype;
  const double tol = f->control->epint;
  for (int j = begin; j <= end; ++j) {
    double v = 0, lb = 0, ub = 0;
    if (int st = soln_get_x(env, lp, &v, j, j)) return st;
    int code = 0;
    // Adding tol before the floor accepts values just below an integer. With tol 1e-5, 2.999995
    // gives 3 and a negative difference, so it is feasible; 2.3 gives 0.3 and is not.
    if (ctype && ctype[j] != 'C' && v - std::floor(v + tol) > tol) {
      code = 1;
      // A column fixed at an integral bound counts as feasible even if its LP value is slightly
      // off. If a bound cannot be read, the code stays 1.
      if (query_get_lb(env, lp, &lb, j, j) == 0 && query_get_ub(env, lp, &ub, j, j) == 0 && ub - lb < 1e-10 &&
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
  if (int st = check_range(env, f, "ZRVgetcallbackorder", begin, end)) return st;
  // Either array may be left out, but not both.
  if (!priority && !direction) return ZRVERR_NULL_POINTER;
  const MipControl *ctl = f->control;
  for (int j = begin; j <= end; ++j) {
    // Without stored priorities or directions each column answers 0.
    if (priority) priority[j - begin] = ctl->col_priority ? ctl->col_priority[j] : 0;
    if (direction) direction[j - begin] = ctl->col_direction ? ctl->col_direction[j] : 0;
  }
  return 0;
}

int mip_cb_set_userhandle(Environment *env, void *cbdata, int wherefrom, void *handle, void **old) {
  MipCbFrame *f = nullptr;
  if (int st = enter(env, cbdata, wherefrom, Codes::AllBut112, &f)) return st;
  if (!f->node) return ZRVERR_BAD_ARGUMENT;
  // The extension holds the handle, so the node needs one even if it had none before; null is
  // treated as lack of memory.
  NodeExtension *e = node_ext_get(f->node);
  if (!e) return ZRVERR_NO_MEMORY;
  // The old handle is read before it is overwritten. It is the value item 210 reports, kept as a
  // 64-bit integer, and the caller gets it back to release or reuse what it points to.
  if (old) *old = reinterpret_cast<void *>(e->user_handle);
  e->user_handle = reinterpret_cast<int64_t>(handle);
  return 0;
}
