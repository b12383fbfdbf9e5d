// The heuristic runner: every primal heuristic of the MIP is started by its
// method id through mip_heuristic_manager, which sizes a deterministic tick
// budget from what the method and all methods earned and cost before (the
// heuristic statistics of the solve record), runs the method under that
// budget, records the outcome, and after a new incumbent writes the node-log
// line and asks whether the whole search may stop.
//
// The methods themselves are entries of the method table, one file per
// method; an id without an entry runs nothing (ids 1 and 25 never run
// anything).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "mip/run/control_record.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct BbNode;
struct HeuristicCall;
struct MipWorker;
struct Stopwatch;

// What the heuristics need of the search, which sits above them: the search
// hands its operations with every call (HeuristicCall::search_ops), tests
// hand their own. A null operation: nothing is packed or rebuilt
// (ZRVERR_UNSUPPORTED where that is needed), no line is written, the search
// never ends early.
struct HeurSearchOps {
  // Packs the node from the node LP so that it can be rebuilt.
  int (*pack_node)(Environment *env, Problem *node_lp, MipData *mip, const char *ctype, BbNode *node);
  // Rebuilds the node's subproblem on the node LP (bounds, rows, basis)
  // over the bounds lb, ub (columns then rows; null: the root bounds).
  int (*node_subproblem)(Environment *env, Problem *mip_problem, MipSolveRecord *solve, Problem *node_lp,
                         MipData *mip, const char *ctype, const double *lb, const double *ub, BbNode *node);
  // The node-log line of a new incumbent a heuristic found.
  int (*incumbent_line)(Environment *env, MipSolveRecord *solve, MipControl *control, Problem *lp, double value,
                        int32_t open_nodes, int64_t iterations, int32_t thread);
  // The search-done test (the rules of the search's limit checks).
  int (*search_done_status)(Environment *env, Problem *mip_problem, MipSolveRecord *solve, int64_t solution_limit);
  // The node LP's row count when the node was packed (-1: not packed), from
  // which the restore drops the rows a heuristic added.
  int32_t (*node_rows)(const BbNode *node);
  // The line of an incumbent a heuristic found before the search has a node
  // log line to give ("Found incumbent of value ..."), its time and ticks
  // read off the watch (null: 0), value in the minimisation form and sense
  // the objective sense.
  void (*found_line)(Environment *env, MipSolveRecord *solve, const Stopwatch *watch, int sense, double value);
  // MIP presolve of lp in place (its presolve record attached to lp, the
  // reduced problem in it, none when every column went): 0, the presolve
  // stop statuses ZRVERR_PRESOLVE_ABORTED, ZRVERR_PRESOLVE_TIME_LIMIT and
  // ZRVERR_PRESOLVE_TICK_LIMIT, or another failure. Null while the search
  // has no MIP presolve: the heuristics that need one do nothing.
  int (*mip_presolve)(Environment *env, Problem *lp);
};

// What every method, service and schedule of the heuristics is handed by
// its caller and hands on unchanged.
struct HeurContext {
  const HeurSearchOps *search;  // the search's operations (may be null)
  Environment *env;
  MipSolveRecord *solve;   // the thread's solve record (statistics, incumbent, pool, node log)
  Problem *mip_problem;    // the MIP the search works on: column types, sets, indicators
  void *neighbourhood;     // the neighbourhood searches' shared context (none yet)
  Problem *lp;             // the working LP: the thread's node LP, which heuristics change and restore
  MipData *mip;            // the working LP's MIP data; its control record is the thread's
  MipLpContext *buffer;    // the node LP's solve context
  BbNode *node;            // the node (the root at the root; may be null)
  // The node's working bounds, columns then rows (null: the solve record's
  // root bounds).
  const double *work_lb;
  const double *work_ub;
  int32_t thread;          // the thread's index in the incumbent state
  int32_t cut_thread = 0;  // the thread's slot in the solve record's cut-pool set
  int32_t thread_count;
  int32_t open_nodes;      // added to the open nodes of a node-log line
  int64_t pending_iterations;  // added to the iterations of a node-log line
  // The column types as the search uses them (an integer column the search
  // treats as continuous is 'C' here); null: the MIP problem's own.
  const char *search_ctype = nullptr;
};

// The context of the heuristics on a node LP: the search's operations, the
// environment, the solve record, the MIP problem, the node LP lp with its
// MIP data and solve context, and the node; the root bounds, thread 0 of 1.
void heur_context_init(HeurContext *ctx, const HeurSearchOps *search, Environment *env, MipSolveRecord *solve,
                       Problem *mip_problem, Problem *lp, MipData *mip, MipLpContext *buffer, BbNode *node);
// The context of a point of call of the heuristic table.
void heur_context_from_call(const HeuristicCall *call, HeurContext *ctx);
// A worker's point of call of the heuristic table at node of depth (timing): its
// environment, problems, solve record, node LP with its MIP data, control
// record and solve context, its bound arrays, thread slot and index (its incumbent record), and the
// incumbent's thread count; nothing added to a node-log line's open nodes.
void heur_call_for_worker(MipWorker *w, uint32_t timing, BbNode *node, int64_t depth, const HeurSearchOps *search,
                          HeuristicCall *call);
// A worker's context at node: that of its point of call, with the worker's
// index in the incumbent state (the one its node solutions are accepted
// under) as the thread.
void heur_context_for_worker(MipWorker *w, BbNode *node, const HeurSearchOps *search, HeurContext *ctx);
// The thread's control record (the working LP's), or null.
MipControl *heur_control(const HeurContext *ctx);
// The working bounds: the context's, else the solve record's root bounds.
const double *heur_work_lb(const HeurContext *ctx);
const double *heur_work_ub(const HeurContext *ctx);

// The heuristic nesting of the control record (heur_nesting), raised for
// the guard's life: the drivers, the runner, the services and the methods
// that count themselves there get it back on every path.
struct HeurNestingGuard {
  MipControl *control;
  explicit HeurNestingGuard(MipControl *c) : control(c) { ++control->heur_nesting; }
  ~HeurNestingGuard() { --control->heur_nesting; }
  HeurNestingGuard(const HeurNestingGuard &) = delete;
  HeurNestingGuard &operator=(const HeurNestingGuard &) = delete;
};

// What the runner hands a method besides the context.
struct HeurMethodRun {
  int32_t id;
  const double *point;      // the start of shift search (id 8) and fixing (id 9): the node LP solution
  int32_t start_index;      // the MIP start a repair or a start search is about; -1 none
  int32_t variant;          // fix-and-propagate (ids 3 to 6: 0 to 3), fixing dives (14 to 17: -1 to 2),
                            // start searches (11 to 13), neighbourhood mode (19 to 32)
  // Neighbourhood searches: the neighbourhood limits (2100000000: none) and
  // the work limit in raw tick units (0: none).
  int32_t neighbourhood_limit;
  int32_t second_limit;
  uint64_t work_limit;
  // Bit-flip search: its work and effort settings, halved away from the
  // root.
  int64_t flip_work;
  double flip_effort;
};

// A method: 0 or a status; *found 1 when it installed a new incumbent, whose
// objective goes to *objective.
typedef int (*HeurMethodFn)(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective);

// One heuristic method: its id (2 to 34), name and function. Each method's
// file registers its entry when the library loads.
struct HeurMethodEntry {
  int32_t id;
  const char *name;
  HeurMethodFn run;
};

// The method table by id; tests swap entries and put them back.
struct HeurMethodTable {
  const HeurMethodEntry *entry[MIP_HEUR_METHOD_COUNT];
};
extern HeurMethodTable heur_method_table;

// 0; ZRVERR_BAD_ARGUMENT for an id outside 2 to 34 other than 25, an entry
// without name or function, or an id taken already.
int heur_method_register(const HeurMethodEntry *entry);

// Registers a method file's entries when the library loads: one static
// object per file, e.g. const HeurMethodRegistration registration{&kEntry};
struct HeurMethodRegistration {
  HeurMethodRegistration(std::initializer_list<const HeurMethodEntry *> entries) {
    for (const HeurMethodEntry *e : entries) heur_method_register(e);
  }
};

// Runs method id (1 to 34) under its budget; found and objective may be
// null (1 and the new incumbent's objective when one was installed, else 0
// and 1e75). point and start_index as in HeurMethodRun. 0, a status of the
// method (never one of the deterministic-limit family, which counts as a
// normal end), of the budget's limit record, of the node-log line or of the
// search-done test; ZRVERR_BAD_ARGUMENT for an id outside 1 to 34.
int mip_heuristic_manager(const HeurContext *ctx, int32_t id, const double *point, int32_t start_index,
                          int32_t *found, double *objective);

// The MIP starts the set-up kept for repair, each tried by the start search
// (id 11) and then the repair sub-MIP (id 26). 0 or the first status.
int heur_delayed_mip_starts(const HeurContext *ctx, int32_t *found, double *objective);

// The budget rule, apart for tests: the tick budget of a method from its
// and all methods' statistics. Zero or less: the method does not run.
struct HeurBudgetInput {
  int32_t id;
  int64_t successes;       // of the id
  int64_t failures;
  double ticks_id;         // ticks (not raw units) the id used
  double ticks_all;        // ticks all methods used
  double ticks_lp;         // ticks of the run's LP solves
  int64_t nodes;           // nodes processed so far
  double effort;           // the effort multiplier setting (negative: its absolute value always)
  double base_effort;      // the base effort factor setting
  int64_t heur_freq;       // ZRV_PARAM_HEURFREQ
  int64_t rins_freq;       // ZRV_PARAM_RINSHEUR
  // The per-node window: the node's limit in raw units (all ones: none),
  // the raw units spent in the node, and whether the record is past the
  // node's start (node_counter > node_mark).
  uint64_t node_tick_limit;
  uint64_t node_ticks_used;
  int32_t past_node_start;
};
double heur_budget_ticks(const HeurBudgetInput *in);
