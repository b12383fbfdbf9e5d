// Hand-written implementations of the network group: every ZRVNET function
// but the file functions. Each one makes the network handle check
// (env_check with no problem: 1002, 1804; then 1009 for an object whose self
// word is not its own address), the argument checks of its row, the array
// checks when ZRV_PARAM_DATACHECK is on, converts names between the interface
// encoding and UTF-8, calls the core of network/ and reports its status.
// Value queries print a failure and return 0 (ZRVNETgetstat returns -1).
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/glue.h"
#include "network/netprob.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
#include "lp/optimizer_entries.h"

namespace {

// The network handle check; 0 with the working environment in *env.
int entry(ZRVENVptr h, NetworkProblem *net, Environment **env) {
  *env = api_accept_handle(h);
  // The environment is already stored in *env, so a caller can pass it to api_report even when a
  // check fails. The network is examined only after the environment has passed, so an environment
  // error wins over 1009.
  int st = api_env_check(*env, nullptr, 0);
  if (!st && !net_is_valid(net)) st = ZRVERR_NO_PROBLEM;
  return st;
}

// Index arrays under data checking: within the count, no entry twice.
int check_unique(Environment *env, int kind, int count, int n, const int *indices) {
  // A null array passes, so a routine that needs its indices must refuse null itself, as
  // api_net_NETchgbds does before it gets here.
  return indices ? util_check_index_array_unique(env, kind, count, n, indices) : 0;
}

// Node arrays under data checking: every entry within the node count.
int check_nodes(Environment *env, int count, int n, const int *nodes) {
  // Null passes here too: api_net_NETchgarcnodes leaves a missing end array to net_chg_arc_nodes.
  return nodes ? util_check_index_array(env, 'n', count, n, nodes) : 0;
}

// Ranges with the 1205/1206 line under the routine's name, then 1200.
int check_range(Environment *env, const char *routine, int begin, int end, int count) {
  // util_check_begin_end answers true for a good range, the reverse of a status, hence the swap to
  // 0 or 1200.
  return util_check_begin_end(env, routine, begin, end, 0, count) ? 0 : ZRVERR_INDEX_RANGE;
}

// Ranges of the solution queries: 1200 alone.
int check_span(const void *array, int begin, int end, int count) {
  // Tested first, so a null array with a bad range gives the null pointer status.
  if (!array) return ZRVERR_NULL_POINTER;
  // Both ends are inclusive: with 5 arcs, 0 to 4 passes and 0 to 5 gives 1200. An end below begin
  // is not refused here, so 0 to -1 goes on to the core.
  return begin < 0 || end >= count ? ZRVERR_INDEX_RANGE : 0;
}


// The handle check, then the work; the status reported.
template <class F>
int checked(ZRVENVptr h, NetworkProblem *net, F work) {
  Environment *env;
  int st = entry(h, net, &env);
  // The work runs only with a live environment and network. It should return its status and not
  // report it, because the line below reports whatever comes back.
  if (!st) st = work(env);
  return api_report(env, st);
}

// The same with the range begin..end checked under the routine's name.
template <class F>
int ranged(ZRVENVptr h, NetworkProblem *net, const char *routine, int begin, int end, bool arcs, F work) {
  return checked(h, net, [&](Environment *env) {
    // The count is read inside the lambda, which runs only after the network has passed its check.
    // Reading it while building the call would dereference a null or dead network.
    int st = check_range(env, routine, begin, end, arcs ? net->num_arcs : net->num_nodes);
    return st ? st : work(env);
  });
}

using DataQuery = int (*)(Environment *, NetworkProblem *, double *, int, int);

// Serves the problem data: a bad range is logged under the export's name, and out goes to the core
// without a null test here.
int data_query(ZRVENVptr h, NetworkProblem *net, double *out, int begin, int end, const char *routine, bool arcs,
               DataQuery core) {
  return ranged(h, net, routine, begin, end, arcs, [&](Environment *env) { return core(env, net, out, begin, end); });
}

// Serves the solution vectors. Unlike data_query it tests the output array itself and takes no
// routine name, since its range failure has no line of its own.
int solution_query(ZRVENVptr h, NetworkProblem *net, double *out, int begin, int end, bool arcs, DataQuery core) {
  return checked(h, net, [&](Environment *env) {
    int st = check_span(out, begin, end, arcs ? net->num_arcs : net->num_nodes);
    return st ? st : core(env, net, out, begin, end);
  });
}

using NameCore = int (*)(Environment *, NetworkProblem *, int, const int *, const char *const *);

int rename(ZRVENVptr h, NetworkProblem *net, int count, int *indices, char **names, NameCore core) {
  Environment *env;
  int st = entry(h, net, &env);
  // Has to come before the conversion, which takes count as the length of names.
  if (!st && count < 0) st = ZRVERR_BAD_ARGUMENT;
  EncNameList list{};
  if (!st && names) st = enc_names_to_utf8(env, names, count, &list);
  // Null names are passed on as null, so the core can tell "no names given" from a converted list.
  if (!st) st = core(env, net, count, indices, names ? list.names : nullptr);
  // Runs on every path, also when nothing was converted; that is why the list starts out zeroed.
  enc_free_names(&list);
  return api_report(env, st);
}

using IndexCore = int (*)(Environment *, NetworkProblem *, const char *, int *);

int index_of(ZRVENVptr h, NetworkProblem *net, const char *name, int *index, IndexCore core) {
  Environment *env;
  int st = entry(h, net, &env);
  // A network without names answers 1219 before the index pointer or the name is looked at.
  if (!st && !net_has_names(net)) st = 1219;
  if (!st && !index) st = ZRVERR_NULL_POINTER;
  const char *u = nullptr;
  // Set if the conversion had to allocate. It starts null so that the release below is valid when
  // the conversion was skipped.
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, name, &u, &owned);
  if (!st) st = core(env, net, u, index);
  mem_free(&owned);
  return api_report(env, st);
}

using NamesCore = int (*)(Environment *, NetworkProblem *, char **, char *, int64_t, int64_t *, int, int);

int names_of(const char *routine, ZRVENVptr h, NetworkProblem *net, char **names, char *store, int64_t size, int64_t *surplus, int begin,
             int end, bool arcs, NamesCore core) {
  // Cleared before any check, so a call that fails early leaves 0 and not the caller's old value.
  if (surplus) *surplus = 0;
  Environment *env;
  int st = entry(h, net, &env);
  // Comes before the range check: on an unnamed network even a bad range gives 1219, and no range
  // line is logged.
  if (!st && !net_has_names(net)) st = 1219;
  if (!st) st = check_range(env, routine, begin, end, arcs ? net->num_arcs : net->num_nodes);
  if (!st && size < 0) st = ZRVERR_BAD_ARGUMENT;
  if (st) return api_report(env, st);
  // The number of names asked for: 2 to 4 gives 3, and an end below begin gives 0 instead of a
  // negative count.
  const int64_t n = end >= begin ? int64_t(end) - begin + 1 : 0;
  // The core fills the buffers that the helper hands to the lambda, not names and store directly,
  // because the core works in UTF-8 and the caller's arrays use the interface encoding.
  st = api_names_out(env, names, store, size, surplus, n,
                     [&](char **inames, char *istore, int64_t isize, int64_t *isurplus) {
                       return core(env, net, inames, istore, isize, isurplus, begin, end);
                     });
  return api_report_sized(env, st, size);
}

// The 32-bit form: names_of does the work with a 64-bit surplus, which is narrowed at the end. A
// negative size stays negative when widened, so names_of still refuses it.
int names_narrow(const char *routine, ZRVENVptr h, NetworkProblem *net, char **names, char *store, int size, int *surplus, int begin,
                 int end, bool arcs, NamesCore core) {
  int64_t wide = 0;
  // A null surplus stays null on the way down; wide then keeps its 0.
  int st = names_of(routine, h, net, names, store, size, surplus ? &wide : nullptr, begin, end, arcs, core);
  return api_narrow_surplus(api_accept_handle(h), st, wide, surplus);
}

// Follows the pattern of names_of for the single problem name, with no range and no 1219 test.
// Both widths of the export end here.
int prob_name(ZRVENVptr h, NetworkProblem *net, char *buf, int64_t size, int64_t *surplus) {
  if (surplus) *surplus = 0;
  Environment *env;
  int st = entry(h, net, &env);
  if (!st && size < 0) st = ZRVERR_BAD_ARGUMENT;
  if (st) return api_report(env, st);
  st = api_name_out(env, buf, size, surplus, [&](char *ibuf, int64_t isize, int64_t *isurplus) {
    return net_get_prob_name(env, net, ibuf, isize, isurplus);
  });
  return api_report_sized(env, st, size);
}

// Value queries (rule V): a failure is printed and the value is fallback.
template <class R, class F>
R value_query(ZRVENVptr h, NetworkProblem *net, R fallback, F f) {
  Environment *env;
  int st = entry(h, net, &env);
  if (st) {
    api_report(env, st);
    // The caller sees only the fallback, so with a fallback of 0 a failed count looks like an
    // empty network; the report is the only sign of the failure.
    return fallback;
  }
  return f(env, net);
}

}  // namespace

// ---------------------------------------------------------------------------
// Object, copy and append.

ZRVNETptr api_net_NETcreateprob(ZRVENVptr h, int *status, const char *name) {
  // There is no network to check yet, so the environment is checked directly instead of through
  // entry.
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  const char *u = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, name, &u, &owned);
  // Creation is skipped after a failed check or conversion, and null is returned. Otherwise
  // net_create sets st itself, which is why it gets the address.
  NetworkProblem *net = st ? nullptr : net_create(env, u, &st);
  mem_free(&owned);
  if (st) st = api_report(env, st);
  // The status pointer is optional. It receives what api_report returned, not the raw status.
  if (status) *status = st;
  return net;
}

// Takes the address of the caller's network pointer and passes that same address to net_free.
// Statuses go back without a report, unlike in the other status-returning functions here.
int api_net_NETfreeprob(ZRVENVptr h, ZRVNETptr *net_p) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (st) return st;
  if (!net_p) return ZRVERR_NULL_POINTER;
  return net_free(env, net_p);
}

int api_net_NETcopynet(ZRVENVptr h, ZRVNETptr net, int objsen, int nnodes, double *supply, char **node_names,
                       int narcs, int *fromnode, int *tonode, double *low, double *up, double *obj,
                       char **arc_names) {
  Environment *env;
  int st = entry(h, net, &env);
  // Both counts are checked before the name conversions, which use them as array lengths.
  if (!st && (nnodes < 0 || narcs < 0)) st = ZRVERR_BAD_ARGUMENT;
  // The end arrays are required whatever narcs is, so a network of nodes alone must still pass two
  // non-null pointers.
  if (!st && (!fromnode || !tonode)) st = ZRVERR_NULL_POINTER;
  // Two lists, because either set of names may be given without the other. If the arc names fail
  // to convert, the node names already converted are still freed below.
  EncNameList nl{}, al{};
  if (!st && node_names) st = enc_names_to_utf8(env, node_names, nnodes, &nl);
  if (!st && arc_names) st = enc_names_to_utf8(env, arc_names, narcs, &al);
  if (!st)
    st = net_copy(env, net, objsen, nnodes, supply, node_names ? nl.names : nullptr, narcs, fromnode, tonode, low,
                  up, obj, arc_names ? al.names : nullptr);
  enc_free_names(&nl);
  enc_free_names(&al);
  return api_report(env, st);
}

int api_net_NETaddnodes(ZRVENVptr h, ZRVNETptr net, int nnodes, double *supply, char **names) {
  Environment *env;
  int st = entry(h, net, &env);
  // Refused before nnodes serves as the length of names. The supply array is not tested here and
  // may reach the core as null.
  if (!st && nnodes < 0) st = ZRVERR_BAD_ARGUMENT;
  EncNameList list{};
  if (!st && names) st = enc_names_to_utf8(env, names, nnodes, &list);
  if (!st) st = net_add_nodes(env, net, nnodes, supply, names ? list.names : nullptr);
  enc_free_names(&list);
  return api_report(env, st);
}

int api_net_NETaddarcs(ZRVENVptr h, ZRVNETptr net, int narcs, int *fromnode, int *tonode, double *low, double *up,
                       double *obj, char **names) {
  Environment *env;
  int st = entry(h, net, &env);
  if (!st && narcs < 0) st = ZRVERR_BAD_ARGUMENT;
  // Only the two end arrays are mandatory; bounds, objective and names go to the core as given.
  if (!st && (!fromnode || !tonode)) st = ZRVERR_NULL_POINTER;
  EncNameList list{};
  if (!st && names) st = enc_names_to_utf8(env, names, narcs, &list);
  if (!st) st = net_add_arcs(env, net, narcs, fromnode, tonode, low, up, obj, names ? list.names : nullptr);
  enc_free_names(&list);
  return api_report(env, st);
}

// ---------------------------------------------------------------------------
// Deletions and changes.

int api_net_NETdelnodes(const char *export_name, ZRVENVptr h, ZRVNETptr net, int begin, int end) {
  return ranged(h, net, export_name, begin, end, false, [&](Environment *env) { return net_delete_nodes(env, net, begin, end); });
}

// The true flag makes ranged check against the arc count; api_net_NETdelnodes passes false for the
// node count.
int api_net_NETdelarcs(const char *export_name, ZRVENVptr h, ZRVNETptr net, int begin, int end) {
  return ranged(h, net, export_name, begin, end, true, [&](Environment *env) { return net_delete_arcs(env, net, begin, end); });
}

int api_net_NETdelset(ZRVENVptr h, ZRVNETptr net, int *whichnodes, int *whicharcs) {
  return checked(h, net, [&](Environment *env) { return net_delete_set(env, net, whichnodes, whicharcs); });
}

int api_net_NETchgobjsen(ZRVENVptr h, ZRVNETptr net, int objsen) {
  return checked(h, net, [&](Environment *env) { return net_chg_objsen(env, net, objsen); });
}

int api_net_NETchgobj(ZRVENVptr h, ZRVNETptr net, int cnt, int *indices, double *obj) {
  Environment *env;
  int st = entry(h, net, &env);
  if (!st && cnt < 0) st = ZRVERR_BAD_ARGUMENT;
  // The arrays are scanned only when data checking is on. The indices come first, so a bad index
  // is found before a bad value.
  if (!st && mdl_datacheck(env)) {
    st = check_unique(env, 'a', net->num_arcs, cnt, indices);
    if (!st) st = util_check_dbl_array(env, cnt, obj);
  }
  if (!st) st = net_chg_obj(env, net, cnt, indices, obj);
  return api_report(env, st);
}

int api_net_NETchgbds(ZRVENVptr h, ZRVNETptr net, int cnt, int *indices, char *lu, double *bd) {
  Environment *env;
  int st = entry(h, net, &env);
  if (!st && cnt < 0) st = ZRVERR_BAD_ARGUMENT;
  // All three arrays must be present, even for cnt 0. This also keeps null out of the checks
  // below, whether or not data checking is on.
  if (!st && (!indices || !lu || !bd)) st = ZRVERR_NULL_POINTER;
  if (!st && mdl_datacheck(env)) {
    st = check_unique(env, 'a', net->num_arcs, cnt, indices);
    if (!st) st = util_check_bound_kinds(env, cnt, lu);
    // Checked last: an entry with both a bad bound kind and a bad number fails on the kind.
    if (!st) st = util_check_dbl_array(env, cnt, bd);
  }
  if (!st) st = net_chg_bds(env, net, cnt, indices, lu, bd);
  return api_report(env, st);
}

int api_net_NETchgsupply(ZRVENVptr h, ZRVNETptr net, int cnt, int *indices, double *supply) {
  Environment *env;
  int st = entry(h, net, &env);
  if (!st && cnt < 0) st = ZRVERR_BAD_ARGUMENT;
  if (!st && (!indices || !supply)) st = ZRVERR_NULL_POINTER;
  if (!st && mdl_datacheck(env)) {
    // Supplies belong to nodes, so the indices are checked as kind 'n' against the node count.
    st = check_unique(env, 'n', net->num_nodes, cnt, indices);
    if (!st) st = util_check_dbl_array(env, cnt, supply);
  }
  if (!st) st = net_chg_supply(env, net, cnt, indices, supply);
  return api_report(env, st);
}

int api_net_NETchgarcnodes(ZRVENVptr h, ZRVNETptr net, int cnt, int *indices, int *fromnode, int *tonode) {
  Environment *env;
  int st = entry(h, net, &env);
  if (!st && cnt < 0) st = ZRVERR_BAD_ARGUMENT;
  // Only the indices are required here. The two end arrays may be null, and check_nodes lets that
  // through.
  if (!st && !indices) st = ZRVERR_NULL_POINTER;
  if (!st && mdl_datacheck(env)) {
    // Arcs once each; many arcs may meet at one node.
    st = check_unique(env, 'a', net->num_arcs, cnt, indices);
    if (!st) st = check_nodes(env, net->num_nodes, cnt, fromnode);
    if (!st) st = check_nodes(env, net->num_nodes, cnt, tonode);
  }
  if (!st) st = net_chg_arc_nodes(env, net, cnt, indices, fromnode, tonode);
  return api_report(env, st);
}

int api_net_NETchgarcname(ZRVENVptr h, ZRVNETptr net, int cnt, int *indices, char **names) {
  return rename(h, net, cnt, indices, names, net_chg_arc_name);
}

int api_net_NETchgnodename(ZRVENVptr h, ZRVNETptr net, int cnt, int *indices, char **names) {
  return rename(h, net, cnt, indices, names, net_chg_node_name);
}

int api_net_NETchgname(ZRVENVptr h, ZRVNETptr net, int key, int index, const char *name) {
  Environment *env;
  int st = entry(h, net, &env);
  const char *u = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, name, &u, &owned);
  // The key and the index are passed on as given; this function adds only the handle check and the
  // name conversion.
  if (!st) st = net_chg_name(env, net, key, index, u);
  mem_free(&owned);
  return api_report(env, st);
}

// ---------------------------------------------------------------------------
// Queries.

int api_net_NETgetnumnodes(ZRVENVptr h, ZRVNETptr net) {
  // The parameter named n is the network that value_query has already checked, so the lambda needs
  // no test and no capture.
  return value_query(h, net, 0, [](Environment *, NetworkProblem *n) { return net_num_nodes(n); });
}

int api_net_NETgetnumarcs(ZRVENVptr h, ZRVNETptr net) {
  return value_query(h, net, 0, [](Environment *, NetworkProblem *n) { return net_num_arcs(n); });
}

int api_net_NETgetobjsen(ZRVENVptr h, ZRVNETptr net) {
  // Read straight from the object and converted to int, so 0 is returned only for a failure or a
  // stored 0.
  return value_query(h, net, 0, [](Environment *, NetworkProblem *n) { return int(n->objsen); });
}

int api_net_NETgetobj(const char *export_name, ZRVENVptr h, ZRVNETptr net, double *obj, int begin, int end) {
  return data_query(h, net, obj, begin, end, export_name, true, net_get_obj);
}

// Bounds are arc data, hence the true flag; supplies below are node data and pass false.
int api_net_NETgetlb(const char *export_name, ZRVENVptr h, ZRVNETptr net, double *low, int begin, int end) {
  return data_query(h, net, low, begin, end, export_name, true, net_get_lb);
}

int api_net_NETgetub(const char *export_name, ZRVENVptr h, ZRVNETptr net, double *up, int begin, int end) {
  return data_query(h, net, up, begin, end, export_name, true, net_get_ub);
}

int api_net_NETgetsupply(const char *export_name, ZRVENVptr h, ZRVNETptr net, double *supply, int begin, int end) {
  return data_query(h, net, supply, begin, end, export_name, false, net_get_supply);
}

int api_net_NETgetarcnodes(const char *export_name, ZRVENVptr h, ZRVNETptr net, int *fromnode, int *tonode, int begin, int end) {
  return ranged(h, net, export_name, begin, end, true, [&](Environment *env) { return net_get_arc_nodes(env, net, fromnode, tonode, begin, end); });
}

int api_net_NETgetnodearcs(const char *export_name, ZRVENVptr h, ZRVNETptr net, int *arccnt, int *arcbeg, int *arc, int arcspace,
                           int *surplus, int begin, int end) {
  // Written out instead of using ranged, because the final report has to take arcspace into
  // account and the surplus must be 0 after an early failure.
  if (surplus) *surplus = 0;
  Environment *env;
  int st = entry(h, net, &env);
  // The range selects nodes, while arcspace limits the arcs returned for them, so a valid range
  // can still need more room than was given.
  if (!st) st = check_range(env, export_name, begin, end, net->num_nodes);
  if (!st) st = net_get_node_arcs(env, net, arccnt, arcbeg, arc, arcspace, surplus, begin, end);
  return api_report_sized(env, st, arcspace);
}

int api_net_NETgetarcindex(ZRVENVptr h, ZRVNETptr net, const char *name, int *index) {
  return index_of(h, net, name, index, net_get_arc_index);
}

int api_net_NETgetnodeindex(ZRVENVptr h, ZRVNETptr net, const char *name, int *index) {
  return index_of(h, net, name, index, net_get_node_index);
}

int api_net_NETgetarcname_S(const char *export_name, ZRVENVptr h, ZRVNETptr net, char **names, char *store, ZRVINT64 size,
                            ZRVINT64 *surplus, int begin, int end) {
  return names_of(export_name, h, net, names, store, size, surplus, begin, end, true, net_get_arc_names);
}

int api_net_NETgetarcname(const char *export_name, ZRVENVptr h, ZRVNETptr net, char **names, char *store, int size, int *surplus, int begin,
                          int end) {
  return names_narrow(export_name, h, net, names, store, size, surplus, begin, end, true, net_get_arc_names);
}

int api_net_NETgetnodename_S(const char *export_name, ZRVENVptr h, ZRVNETptr net, char **names, char *store, ZRVINT64 size,
                             ZRVINT64 *surplus, int begin, int end) {
  return names_of(export_name, h, net, names, store, size, surplus, begin, end, false, net_get_node_names);
}

int api_net_NETgetnodename(const char *export_name, ZRVENVptr h, ZRVNETptr net, char **names, char *store, int size, int *surplus,
                           int begin, int end) {
  return names_narrow(export_name, h, net, names, store, size, surplus, begin, end, false, net_get_node_names);
}

int api_net_NETgetprobname_S(ZRVENVptr h, ZRVNETptr net, char *buf, ZRVINT64 size, ZRVINT64 *surplus) {
  return prob_name(h, net, buf, size, surplus);
}

// Does for the problem name what names_narrow does for name lists: a 64-bit query, then the
// surplus narrowed along with the status.
int api_net_NETgetprobname(ZRVENVptr h, ZRVNETptr net, char *buf, int size, int *surplus) {
  int64_t wide = 0;
  int st = prob_name(h, net, buf, size, surplus ? &wide : nullptr);
  return api_narrow_surplus(api_accept_handle(h), st, wide, surplus);
}

// ---------------------------------------------------------------------------
// Solve, solution, basis and status.

int api_net_NETprimopt(ZRVENVptr h, ZRVNETptr net) {
  return checked(h, net, [&](Environment *env) { return entry_network_optimizer(env, net, nullptr); });
}

// The fallback is -1 here, not 0, so a failed call can be told from a status of 0.
int api_net_NETgetstat(ZRVENVptr h, ZRVNETptr net) {
  return value_query(h, net, -1, [](Environment *, NetworkProblem *n) { return net_get_stat(n); });
}

int api_net_NETsolninfo(ZRVENVptr h, ZRVNETptr net, int *pfeas, int *dfeas) {
  return checked(h, net, [&](Environment *env) { return net_solninfo(env, net, pfeas, dfeas); });
}

int api_net_NETgetobjval(ZRVENVptr h, ZRVNETptr net, double *objval) {
  Environment *env;
  int st = entry(h, net, &env);
  // A single output value, so a null test replaces the array and range checks of the vector
  // queries.
  if (!st && !objval) st = ZRVERR_NULL_POINTER;
  if (!st) st = net_get_objval(env, net, objval);
  return api_report(env, st);
}

int api_net_NETgetx(ZRVENVptr h, ZRVNETptr net, double *x, int begin, int end) {
  return solution_query(h, net, x, begin, end, true, net_get_x);
}

int api_net_NETgetdj(ZRVENVptr h, ZRVNETptr net, double *dj, int begin, int end) {
  return solution_query(h, net, dj, begin, end, true, net_get_dj);
}

// The false flag checks the range against the nodes, as for the slacks; api_net_NETgetx and
// api_net_NETgetdj use the arcs.
int api_net_NETgetpi(ZRVENVptr h, ZRVNETptr net, double *pi, int begin, int end) {
  return solution_query(h, net, pi, begin, end, false, net_get_pi);
}

int api_net_NETgetslack(ZRVENVptr h, ZRVNETptr net, double *slack, int begin, int end) {
  return solution_query(h, net, slack, begin, end, false, net_get_slack);
}

int api_net_NETsolution(ZRVENVptr h, ZRVNETptr net, int *netstat, double *objval, double *x, double *pi,
                        double *slack, double *dj) {
  return checked(h, net, [&](Environment *env) { return net_solution(env, net, netstat, objval, x, pi, slack, dj); });
}

int api_net_NETgetbase(ZRVENVptr h, ZRVNETptr net, int *astat, int *nstat) {
  return checked(h, net, [&](Environment *env) { return net_get_base(env, net, astat, nstat); });
}

int api_net_NETcopybase(ZRVENVptr h, ZRVNETptr net, int *astat, int *nstat) {
  Environment *env;
  int st = entry(h, net, &env);
  // Both arrays are required. No lengths are passed, so the caller must supply one arc status per
  // arc and one node status per node of the current network.
  if (!st && (!astat || !nstat)) st = ZRVERR_NULL_POINTER;
  if (!st && mdl_datacheck(env)) {
    st = util_check_basis_status(env, net->num_arcs, astat);
    if (!st) st = util_check_basis_status(env, net->num_nodes, nstat);
  }
  if (!st) st = net_copy_base(env, net, astat, nstat);
  return api_report(env, st);
}

// The core function is passed directly, as it already takes the environment and the network. The
// typed zero makes the result 64 bits wide.
ZRVINT64 api_net_NETgetitcnt_S(ZRVENVptr h, ZRVNETptr net) {
  return value_query(h, net, ZRVINT64(0), net_get_itcnt_checked);
}

// The plain width's counts: 1810 reported when the count passes 32 bits.
static int narrowed_count(ZRVENVptr h, int64_t n) {
  int32_t out;
  // The return value is the count itself, so an overflow can be signalled only through the
  // environment, which is looked up again because only the handle is passed in.
  if (util_long_to_int(n, &out)) api_report(api_accept_handle(h), ZRVERR_INT_OVERFLOW);
  return out;
}

// A failed query has been reported by the 64-bit form and arrives as 0, which fits, so it is not
// reported twice.
int api_net_NETgetitcnt(ZRVENVptr h, ZRVNETptr net) { return narrowed_count(h, api_net_NETgetitcnt_S(h, net)); }

ZRVINT64 api_net_NETgetphase1cnt_S(ZRVENVptr h, ZRVNETptr net) {
  return value_query(h, net, ZRVINT64(0), net_get_phase1cnt_checked);
}

int api_net_NETgetphase1cnt(ZRVENVptr h, ZRVNETptr net) {
  return narrowed_count(h, api_net_NETgetphase1cnt_S(h, net));
}
