// Progress reports of long root work: clique growth and merging, probing,
// and the Gomory, disjunctive and MIR/flow-cover separators report how far
// they are (a value from 0 to 1) to the user's progress callbacks. The
// reporting code sits below the search, so it reaches the callbacks through
// a hook the search installs at start; unset, nothing is reported.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;

// Where-from codes of the reports.
enum : int32_t {
  MIP_PROGRESS_CLIQUES_PROBING = 107,  // phase 0 clique growth, 1 probing, 2 clique merging
  MIP_PROGRESS_GOMORY = 108,
  MIP_PROGRESS_DISJUNCTIVE = 109,
  MIP_PROGRESS_MIR_FLOW = 110,
};

// What a report carries: the problem searched, its solve record, the LP
// worked on (the problem itself when none), the thread, the value, the
// where-from code and the phase of 107, the caller's mark of its last report
// (read and written) and whether the report is forced past the 500-tick
// spacing.
struct MipWorkProgress {
  Problem *work;
  MipSolveRecord *solve;
  Problem *lp;
  int32_t thread;
  double value;
  int32_t wherefrom;
  int32_t phase;
  uint64_t *last_mark;
  bool force;
};

struct MipWorkProgressHooks {
  int (*report)(Environment *env, const MipWorkProgress *p);
};
extern MipWorkProgressHooks mip_work_progress_hooks;

// Reports progress; 0 to go on, 114 when a callback asked to stop (the work
// then ends with that status).
int mip_report_work_progress(Environment *env, const MipWorkProgress *p);
