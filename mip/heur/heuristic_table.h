// The heuristic table: at each point of the search where heuristics may run
// (before the root LP, in each pass of the root loop, at a node, after a new
// incumbent) the driver runs the registered heuristics of that timing in the
// table's order. Every heuristic is one entry (HeuristicEntry) in its own
// file, which registers it when the library starts.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipControl;
struct MipLpContext;
struct HeurSearchOps;
struct BbNode;
struct BeforeLpRoot;
struct Stopwatch;
class ParamRunScope;

// When a heuristic runs (bits: an entry may take several).
enum HeuristicTiming : uint32_t {
  HEUR_BEFORE_ROOT_LP = 1u << 0,
  HEUR_ROOT_LOOP = 1u << 1,      // each pass of the root cut loop, on the root LP's solution
  HEUR_NODE = 1u << 2,           // a node whose LP was solved, on its solution
  HEUR_NEW_INCUMBENT = 1u << 3,  // after a new incumbent was taken (the search has no such point of call
                                 // yet: it comes with the incumbent's new-incumbent event)
  HEUR_ROOT = 1u << 4,           // the root after its cut loop (also a clone of the root an auxiliary
                                 // task works on), on the root LP's solution
  HEUR_ROOT_LP = 1u << 5,        // the root right after its first LP solve, when the run asks for it
  HEUR_ROOT_LOOP_SPACED = 1u << 6,  // the root loop's passes spaced apart by work and incumbent progress
  HEUR_NODE_END = 1u << 7,       // a node after its other heuristics, whatever its LP's state
};

// The point of call: its timing and the search's context there (what a
// callback frame of the point is made from).
struct HeuristicCall {
  uint32_t timing;               // one HeuristicTiming
  Environment *env;
  Problem *user_problem;         // the problem the user gave
  Problem *mip_problem;          // the working MIP
  MipSolveRecord *solve;
  Problem *node_lp;
  MipData *mip;
  char *col_types;
  int32_t thread;
  MipControl *control;
  BbNode *node;                  // the current node (the root in the root loop)
  int64_t depth;                 // the node's depth, 0 at the root
  // What the heuristics hand on to the LP solves and the node log, and the
  // search's operations they use (mip/heur/heuristic_runner.h).
  const HeurSearchOps *search_ops = nullptr;
  MipLpContext *buffer = nullptr;       // the node LP's solve context
  void *neighbourhood = nullptr;        // the neighbourhood searches' shared context (none yet)
  // The node's working bounds, columns then rows (the worker's arrays at a
  // node; null: the solve record's root bounds).
  const double *work_lb = nullptr;
  const double *work_ub = nullptr;
  int32_t thread_count = 1;             // threads whose incumbents the neighbourhood searches merge
  // Which entries the walk takes by their sub_mip flag: -1 all, 0 those
  // without a sub-MIP, 1 those with one (the root walks the two apart, with
  // an exchange with its auxiliary threads between them).
  int32_t sub_mip_entries = -1;
  int32_t open_nodes = 1;               // added to the open nodes of a node-log line
  int64_t pending_iterations = 0;       // added to the iterations of a node-log line
  int32_t at_root = 0;                  // 1 at the root and in the root loop
  int64_t pass = 0;                     // the root loop's pass
  // The method lists the root asks for after its cut loop: 2 the full
  // lists, 1 without their randomised part (a repeated presolve follows),
  // 0 none (a clone of the root runs only the node heuristics).
  int32_t root_lists = 2;
  // At a node: its ordinal (the record's node counter over its stride; 0
  // skips the periodic node heuristics) and whether its LP solution is
  // fractional.
  int64_t node_ordinal = 0;
  int32_t fractional = 0;
  // The thread's record in the incumbent state when it is not thread (a
  // worker of a deterministic search: its index); -1: thread.
  int32_t incumbent_thread = -1;
  // Before the root LP: the root relaxation the heuristics may run beside
  // them (mip/heur/before_lp.h; null: none, the caller runs it), and the
  // run's stopwatch for the lines of their incumbents.
  BeforeLpRoot *root = nullptr;
  const Stopwatch *run_timer = nullptr;
  // The run's own parameter values (null: none), where a heuristic sets
  // what the rest of the run reads differently.
  ParamRunScope *params = nullptr;
};

// A heuristic: runs at the points of its timing, at depths up to max_depth
// (-1: any) and when the run's processed-node count is a multiple of its
// frequency (at least 1); sub_mip marks one that solves a sub-MIP. run
// reports whether it found a solution the incumbent took and that
// solution's objective: 0 or a status.
struct HeuristicEntry {
  const char *name;
  uint32_t timing;
  int32_t priority;   // higher runs first
  int32_t frequency;
  int32_t max_depth;
  bool sub_mip;
  int (*run)(const HeuristicCall *call, int32_t *found, double *objective);
};

constexpr int32_t kMaxHeuristics = 32;

// 0; ZRVERR_BAD_ARGUMENT for an entry without a name, function or timing,
// with a frequency below 1, or registered already; ZRVERR_NO_MEMORY when the
// table is full.
int mip_heuristic_register(const HeuristicEntry *entry);
void mip_heuristic_unregister(const HeuristicEntry *entry);
int32_t mip_heuristic_count(void);
const HeuristicEntry *mip_heuristic_at(int32_t k);

// Runs the heuristics of call->timing in the table's order: *found is 1 when
// one found a solution, *objective that of the last one found (left as it is
// otherwise). The first failing heuristic ends the walk with its status.
int mip_heuristics_run(const HeuristicCall *call, int32_t *found, double *objective);
