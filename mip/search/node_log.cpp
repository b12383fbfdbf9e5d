/*
 * Turns search events into rows of the node table and the messages around them, on top of running
 * totals in a NodeLog that several handles share by reference count. A reporting call fills a
 * NodeLogLine, dispatch takes the log's write lock, and emit folds the line into the totals,
 * decides whether it is due and prints it. Lines from worker handles first pass through queue_line
 * and drain, which bring them into round-robin order however the workers happen to run. The
 * per-worker arrays live from mip_nodelog_threads_init to mip_nodelog_threads_free; without them a
 * line goes straight to emit. Objective values stay in the minimisation sense and change sign just
 * for display.
 */
#include "mip/search/node_log.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/data/result_queries.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "runtime/util.h"
#include "zarno.h"

// Starts with null pointers, and each hook is tested before its call: without pool_count the
// elapsed line leaves out the solution count, and without write_solution an incumbent file counts
// as failed to write.
NodeLogHooks nodelog_hooks = {};

namespace {

// Marks "no value yet" in the minimisation sense: the best integer starts at plus this and the
// best bound at minus this, so the first real value replaces either through a plain comparison.
constexpr double kInfinite = 1e75;
// Bounds of this magnitude or more leave the bound column blank, which covers the starting value
// of the bound too.
constexpr double kBoundShown = 9.999999999999999e35;
// Raw tick stamps are divided by this for display, so a stamp of 2621440 shows as 2.50 ticks.
constexpr double kRawPerTick = 1048576.0;
constexpr int64_t kInitialQueue = 128;

// Indexed by cut type, so the order here must match the order of the counts given to
// mip_nodelog_cut_summary; a label moved alone would name the wrong cuts.
const char *const kCutLabels[NODELOG_CUT_TYPES] = {
    "Covers",   "GUBcuts",    "Flowcuts", "Cliques",   "Fract",      "MIRcuts",    "Flowpaths",
    "Disjcuts", "Impl Bds",   "ZeroHalf", "MCF",       "Local Cov",  "Tighten",    "ObjDisj",
    "LiftProj", "User",       "Table",    "Pool",      "Local Imp",  "Discard",    "Local Cut",
    "GCS",      "EnumCover",  "UserPurge1", "UserPurge2", "Cone",    "McCormick",  "BQP"};

// Charges the work of one entry point to the process-wide counter and puts
// the environment's counter back on leaving. While a parallel search runs,
// its environment already counts on the process-wide counter and several
// workers log through it at once: then nothing is switched, so no worker
// writes the shared environment's counter pointer.
class DefaultTicks {
 public:
  // A nested instance finds the process-wide counter already in place and switches nothing, so the
  // outermost one alone restores the saved pointer. This lets entry points call one another
  // freely.
  explicit DefaultTicks(Environment *env) : env_(env) {
    if (env_ && env_->ticks && env_->ticks->current != tick_default_counter()) {
      saved_ = env_->ticks->current;
      env_->ticks->current = tick_default_counter();
      switched_ = true;
    }
  }
  ~DefaultTicks() {
    if (switched_) env_->ticks->current = saved_;
  }
  // Copying is forbidden because a second destructor would write the saved pointer back again,
  // perhaps after the counter had changed.
  DefaultTicks(const DefaultTicks &) = delete;
  DefaultTicks &operator=(const DefaultTicks &) = delete;

 private:
  Environment *env_;
  TickCounter *saved_ = nullptr;
  bool switched_ = false;
};

// Holds the log's write lock for a scope, so early returns release it too. The entry points
// declare it after DefaultTicks, hence the lock goes first and the counter is restored afterwards.
class WriteLock {
 public:
  WriteLock(Environment *env, NodeLog *log) : log_(log) { lock_rw_write(env, &log_->lock); }
  ~WriteLock() { lock_rw_unlock(&log_->lock); }
  WriteLock(const WriteLock &) = delete;
  WriteLock &operator=(const WriteLock &) = delete;

 private:
  NodeLog *log_;
};

// The defaults are markers that emit understands: -1 for open nodes or iterations leaves those
// totals alone, and cut type -2 adds no cuts. Counted stays 0, so a line takes no node number
// unless its caller says so.
void line_defaults(NodeLogLine *line) {
  std::memset(line, 0, sizeof *line);
  line->best_integer = kInfinite;
  line->best_bound = -kInfinite;
  line->iterations = -1;
  line->thread = -1;
  line->cut_type = -2;
  line->open_nodes = -1;
  line->branch_column = -1;
  line->parent_number = -1;
  line->branch_letter = 'N';
}

// The run's own copy of the setting wins; the environment parameter is read when there is no
// control record.
int32_t display_level(Environment *env, const MipControl *control) {
  return control ? control->display : param_int(env, ZRV_PARAM_MIPDISPLAY);
}

// Display level 5 forces interval 1, which makes every node's line due whatever interval is set.
int64_t node_interval(Environment *env, const MipControl *control) {
  if (display_level(env, control) == 5) return 1;
  return control ? control->display_interval : param_long(env, ZRV_PARAM_MIPINTERVAL);
}

// Elapsed run time in raw ticks, for example 2.5 ticks give 2621440. The test is written as a
// negated comparison so that a NaN also ends in stamp 0.
int64_t stamp_now(Environment *env, const MipControl *control) {
  if (!control) return 0;
  const double t = timer_elapsed_ticks(env, &control->timer);
  if (!(t >= 0.0) || t >= 1e18) return 0;
  return static_cast<int64_t>(t * kRawPerTick);
}

// The factor between stored and shown objective values: -1 for a maximisation, 1 otherwise and
// also when there is no problem data. Multiplying by it twice gives the value back.
int sense_of(const Problem *lp) { return lp && lp->data && lp->data->objsense == -1 ? -1 : 1; }

void fmt_value(char *buf, size_t size, double v) {
  std::snprintf(buf, size, std::fabs(v) < 1e7 ? "%13.4f" : "%13.5e", v);
}

// Type -1 stands for several kinds together and gets the general word, as in "Cuts: 5"; a single
// type is named by its label, so type 3 with 7 cuts gives "Cliques: 7".
void cut_text(char *buf, size_t size, int32_t type, int64_t cuts) {
  if (type == -1) std::snprintf(buf, size, "Cuts: %lld", static_cast<long long>(cuts));
  else std::snprintf(buf, size, "%s: %lld", mip_nodelog_cut_label(type), static_cast<long long>(cuts));
}

// Adds a line's cuts to the pending sum. The type stays specific while all parts agree and falls
// to -1 once they differ: covers merged with covers stay type 0, covers merged with cliques become
// -1. A type below -1 means the line brought no cuts.
void merge_cut_summary(int32_t *type, int32_t *cuts, int32_t line_type, int32_t line_cuts) {
  if (line_type < -1) return;
  *type = (*type == -2 || *type == line_type) ? line_type : -1;
  *cuts += line_cuts;
}

// Workers take turns 1 .. thread_slots - 1 (slot 0 is the solve's own).
int32_t next_worker(const NodeLog *log, int32_t w) { return w + 1 >= log->thread_slots ? 1 : w + 1; }

// Tree memory as the elapsed-time line shows it: memory of the tree and,
// for a worker's tree, of its parent, with the raw node-file bytes. Each
// tree is read under its lock, since workers of a parallel search insert
// into it meanwhile (no tree operation logs while it holds the lock).
void tree_figures(Environment *env, const MipSolveRecord *solve, double *memory, double *raw, double *stored) {
  *memory = *raw = *stored = 0.0;
  // Without a solve record or a tree all three figures stay zero.
  BbTree *tree = solve ? solve->tree : nullptr;
  // Visits the tree and then its direct parent; the step from the parent yields null, so the walk
  // ends after two trees at most.
  for (BbTree *t = tree; t; t = (t == tree ? t->parent : nullptr)) {
    const bool locked = lock_rw_read(env, &t->lock) == 0;
    *memory += t->memory_total;
    *raw += t->raw_file_bytes;
    *stored += t->stored_file_bytes;
    // The unlock depends on the result of the lock call, because releasing a lock that was not
    // obtained would upset its state.
    if (locked) lock_rw_unlock(&t->lock);
  }
}

// Prints one table row from the log's totals and the line's own node data. The caller has already
// folded the line into those totals, so the incumbent and bound columns show the state after this
// line.
void print_line(Environment *env, NodeLog *log, NodeLogLine *line, Problem *lp, int64_t n, int64_t left,
                int64_t itcnt, bool show_cuts) {
  // Printed rows are counted for counted lines alone, since this count drives both the
  // elapsed-time line and the spacing of later rows. Raising the stamp to the last reported time
  // keeps the shown time from running backwards when a worker's clock lags.
  if (line->counted) {
    log->printed_lines += 1;
    line->tick_stamp = std::max(line->tick_stamp, log->last_report_ticks);
  }
  // At display level 5 the header comes again above every row.
  if (!log->header_printed || param_int(env, ZRV_PARAM_MIPDISPLAY) == 5) {
    mip_node_log_header(env);
    log->header_printed = 1;
  }
  const int s = sense_of(lp);
  char obj[64], inner[64], bi[64] = "", bb[64] = "", it[64] = "", gap[64] = "";
  // The objective column shows the first reason that applies: a new incumbent, then infeasible,
  // cut off, an infinite objective, an LP that ended without an optimum, and last the plain
  // objective with its count of infeasibilities.
  if (line->new_incumbent) {
    if (line->heuristic) inner[0] = '\0';
    else std::snprintf(inner, sizeof inner, "%-13s %5d", "     integral", 0);
  } else if (line->status == 1) {
    std::snprintf(inner, sizeof inner, "   infeasible");
  } else if (line->status == 2) {
    std::snprintf(inner, sizeof inner, "       cutoff");
  } else if (line->objective >= kInfinite) {
    // An infinite objective with an incumbent at hand reads as a cutoff; without one there is
    // nothing to cut against, so it reads as infeasible.
    std::snprintf(inner, sizeof inner, log->incumbent_seen ? "       cutoff" : "   infeasible");
  } else if (line->status == 3 && !line->lp_optimal) {
    mip_nodelog_status_text(env, line->lp_status, inner, 13);
  } else {
    const double v = s * line->objective;
    std::snprintf(inner, sizeof inner, std::fabs(v) < 1e7 ? "%13.4f %5lld" : "%13.5e %5lld", v,
                  static_cast<long long>(line->infeasibilities));
  }
  // The number format fills 19 characters (13, a blank and 5), while the words are shorter;
  // padding them on the right keeps the later columns in place.
  std::snprintf(obj, sizeof obj, "%-19s", inner);
  // The extra test on the value matters because mip_nodelog_set_state can mark an incumbent as
  // seen while the stored best integer is still infinite; the column then stays blank.
  if (log->incumbent_seen && log->best_integer < kInfinite) fmt_value(bi, sizeof bi, s * log->best_integer);
  if (show_cuts) {
    cut_text(bb, sizeof bb, log->cut_type, log->cuts);
  } else {
    // An infinite bound matches neither branch and leaves the column empty.
    const double v = s * log->best_bound;
    if (std::fabs(v) < 1e7) std::snprintf(bb, sizeof bb, "%13.4f", v);
    else if (std::fabs(v) < kBoundShown) std::snprintf(bb, sizeof bb, "%13.5e", v);
  }
  // A heuristic solution does not belong to a particular node LP, so its row leaves the iteration
  // column blank.
  if (!line->heuristic) {
    const double v = static_cast<double>(itcnt);
    std::snprintf(it, sizeof it, v < 1e8 ? "%8.0f" : "%8.2e", v);
  }
  if (log->incumbent_seen) {
    if (log->best_bound < kBoundShown) {
      // Both values are turned to the shown sense before the gap is taken. A gap of 999.99 percent
      // or more, such as one against a bound still at its starting value, prints as dashes.
      const double g = 100.0 * mipdata_rel_gap(s, s * log->best_integer, s * log->best_bound);
      if (std::fabs(g) < 999.99) std::snprintf(gap, sizeof gap, "%7.2f%%", g);
      else std::snprintf(gap, sizeof gap, "%8s", "--- ");
    } else if (line->status != 3) {
      // A bound at or above the display limit leaves no open range below the incumbent, so the gap
      // reads zero.
      std::snprintf(gap, sizeof gap, "%7.2f%%", 0.0);
    }
  }
  char out[512];
  // The row begins with '*' for a new incumbent, and '+' after the node number marks one that came
  // from a heuristic. The newline is left off here because branch columns may follow.
  std::snprintf(out, sizeof out, "%c%6lld%c%5lld %19s %13s %13s %8s %8s", line->new_incumbent ? '*' : ' ',
                static_cast<long long>(n), line->heuristic ? '+' : ' ', static_cast<long long>(left), obj, bi, bb,
                it, gap);
  msg_puts(env, env->chan_results, out);

  // The branch columns go to the log channel, between the row's text and its newline, and just for
  // counted lines, since mip_nodelog_fill_line stores branch data for no others.
  if (param_int(env, ZRV_PARAM_MIPSEARCH) == 1 && line->counted) {
    char branch[128];
    const long long h = line->node_number;
    if (h > 0 && line->branch_column >= 0) {
      const char *name =
          lp && lp->data ? util_col_name(env, lp->data->colname, lp->data->ncols, line->branch_column) : "";
      // Cuts the name to 16 characters, the width of its column; a longer one would push the
      // columns after it out of line.
      char cut[17];
      std::snprintf(cut, sizeof cut, "%s", name ? name : "");
      char shown[32];
      std::snprintf(shown, sizeof shown, "%16s", cut);
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF, and plain char may be signed.
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line->branch_letter)));
      std::snprintf(branch, sizeof branch, "%s %c %6lld %6lld %6lld", shown, letter, h,
                    static_cast<long long>(line->parent_number), static_cast<long long>(line->depth));
    } else if (h > 0) {
      const char letter = (line->branch_letter == 'C' || line->branch_letter == 'A') ? line->branch_letter : 'X';
      std::snprintf(branch, sizeof branch, "%-16s %c %6lld %6lld %6lld", "", letter, h,
                    static_cast<long long>(line->parent_number), static_cast<long long>(line->depth));
    } else {
      std::snprintf(branch, sizeof branch, "%-16s %c %6lld %6s %6lld", "", ' ', 0LL, "",
                    static_cast<long long>(line->depth));
    }
    msg_puts(env, env->chan_log, branch);
  }
  msg_puts(env, env->chan_results, "\n");
  msg_flush_channel(env->chan_results);
  msg_flush_channel(env->chan_log);
}

// Prints the time and tree memory line and moves last_report_ticks forward. That moment is the
// start of the next waiting period in mip_nodelog_line_due, so this call also affects which rows
// come next.
void print_elapsed(Environment *env, NodeLog *log, const NodeLogLine *line, MipControl *control) {
  log->last_report_ticks = std::max(log->last_report_ticks, line->tick_stamp);
  double memory, raw, stored;
  tree_figures(env, log->solve, &memory, &raw, &stored);
  const double seconds = control ? timer_elapsed_seconds(env, &control->timer) : 0.0;
  char out[256];
  // The tree figure is the sum of memory, the estimate for carried nodes and the raw node-file
  // bytes, in units of 1048576 bytes.
  int k = std::snprintf(out, sizeof out, "Elapsed time = %.2f sec. (%.2f ticks, tree = %.2f MB", seconds,
                        static_cast<double>(log->last_report_ticks) / kRawPerTick,
                        (memory + log->carried_bytes + raw) / 1048576.0);
  // A result of -1, as when the hook is not set, leaves out the solution count. From 99999 on it
  // switches to short scientific form: 123456 shows as 1.2e+05.
  const int64_t pool = nodelog_hooks.pool_count ? nodelog_hooks.pool_count(log->solve) : -1;
  if (pool >= 0 && k > 0 && k < static_cast<int>(sizeof out)) {
    if (pool >= 99999) k += std::snprintf(out + k, sizeof out - k, ", solutions = %.1e", static_cast<double>(pool));
    else k += std::snprintf(out + k, sizeof out - k, ", solutions = %d", static_cast<int>(pool));
  }
  msg_puts(env, env->chan_results, out);
  msg_puts(env, env->chan_results, ")\n");
  // The second size appears just when the stored bytes differ from the raw ones; with no node file
  // the whole line is left out.
  if (raw > 0.0) {
    if (raw != stored)
      std::snprintf(out, sizeof out, "Nodefile size = %.2f MB (%.2f MB after compression)\n", raw / 1048576.0,
                    stored / 1048576.0);
    else
      std::snprintf(out, sizeof out, "Nodefile size = %.2f MB\n", raw / 1048576.0);
    msg_puts(env, env->chan_results, out);
  }
  msg_flush_channel(env->chan_results);
}

// Takes a value in the minimisation sense and turns it round for display. The format is chosen by
// magnitude, which the sign change does not affect.
void print_found(Environment *env, double seconds, double ticks, int sense, double value) {
  char out[160];
  const double v = sense * value;
  std::snprintf(out, sizeof out,
                std::fabs(value) >= 1e7 ? "Found incumbent of value %.7e after %.2f sec. (%.2f ticks)\n"
                                        : "Found incumbent of value %.6f after %.2f sec. (%.2f ticks)\n",
                v, seconds, ticks);
  msg_puts(env, env->chan_results, out);
}

// The incumbent file of a new incumbent: the line's copy of the values, or
// the incumbent's values now.
int write_incumbent_file(Environment *env, NodeLog *log, NodeLogLine *line, Problem *lp) {
  const char *prefix = param_str(env, ZRV_PARAM_INTSOLFILEPREFIX);
  // No prefix means that no files are wanted, which is success and uses up no file number.
  if (!prefix || !prefix[0]) return 0;
  IncumbentState *inc = log->solve ? log->solve->incumbent : nullptr;
  double *x = line->incumbent_x;
  double *own = nullptr;
  // A queued line may carry a copy of its values; without one the incumbent's present values are
  // copied, and if it has none nothing is written.
  if (!x) {
    if (!inc || !incumbent_has_x(inc)) return 0;
    // At least one element is requested so that a problem without columns does not make an empty
    // allocation look like a lack of memory.
    const int32_t n = std::max<int32_t>(incumbent_get_column_count(inc), 1);
    own = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n), sizeof(double)));
    if (!own) return ZRVERR_NO_MEMORY;
    if (int st = incumbent_copy_x(env, inc, own)) {
      mem_free(&own);
      return st;
    }
    x = own;
  }
  // Numbers go on from the record's base: with base 4 and two files written the next file ends in
  // -00007.sol.
  const int64_t number = (log->solve ? log->solve->incumbent_file_base : 0) + log->files_written + 1;
  // Counted before the write, so a failed write uses up its number and the next incumbent gets a
  // new name.
  log->files_written += 1;
  char name[1100];
  std::snprintf(name, sizeof name, "%s-%05lld.sol", prefix, static_cast<long long>(number));
  int st = nodelog_hooks.write_solution ? nodelog_hooks.write_solution(env, lp, name, x) : ZRVERR_FILE_WRITE;
  char out[1200];
  if (st == 0) {
    std::snprintf(out, sizeof out, "New incumbent written to file '%s'.\n", name);
    msg_puts(env, env->chan_results, out);
  } else {
    std::snprintf(out, sizeof out, "Unable to write new incumbent to file '%s'.\n", name);
    msg_puts(env, env->chan_error, out);
  }
  // Releases the local copy, which is null when the line's vector was used; that one belongs to
  // the line and is freed by emit.
  mem_free(&own);
  return st;
}

// Folds one line into the log's totals and prints what is due. The caller must hold the write
// lock, and lines must arrive in their final order, since node numbers and deltas depend on it.
// The line's incumbent vector is freed here in every case. The status returned is that of the
// incumbent file.
int emit(Environment *env, NodeLog *log, NodeLogLine *line, Problem *lp, MipControl *control) {
  MipSolveRecord *solve = log->solve;
  // Read before the counter goes up: the first counted line is node 0 above the base, and an
  // uncounted line shows the number of counted lines so far.
  const int64_t n = (solve ? solve->nodelog_base_nodes : 0) + log->counted_lines;
  bool may_print = true;

  if (!log->incumbent_seen) {
    log->incumbent_seen = line->incumbent_exists;
    log->best_integer = line->best_integer;
    // The first line that knows of an incumbent announces it even if it was not marked as new. It
    // is shown as a heuristic one, since this line's node did not claim it.
    if (line->incumbent_exists && !line->new_incumbent) {
      line->new_incumbent = 1;
      line->heuristic = 1;
    }
  } else if (line->best_integer < log->best_integer) {
    log->best_integer = line->best_integer;
  } else {
    // Reached when the line does not improve on the known incumbent, for instance when two workers
    // report the same value. An uncounted heuristic line then has nothing new to tell and is held
    // back. This test must come before the flags are cleared, as it reads one of them.
    if (!line->counted) may_print = line->heuristic == 0;
    line->heuristic = 0;
    line->new_incumbent = 0;
  }

  // In the minimisation sense the bound can just rise, so a line with an older, lower bound does
  // not pull the shown value back.
  log->best_bound = std::max(log->best_bound, line->best_bound);
  if (line->counted) log->counted_lines += 1;

  // Kept from before the update, because the shrinking of the carried nodes below compares the old
  // and new counts.
  const int64_t old_open = log->open_nodes;
  const int32_t w = line->thread;
  // A worker reports its own running figures, so just the change since its last report enters the
  // total: with a total of 10 and a last report of 4, a report of 6 gives 12. Adding the figure
  // itself would count its nodes again with each line.
  if (w >= 1 && w < log->thread_slots) {
    if (line->open_nodes >= 0) {
      log->open_nodes += line->open_nodes - log->thread_open[w];
      log->thread_open[w] = line->open_nodes;
    }
    if (line->iterations >= 0) {
      log->iterations += line->iterations - log->thread_iterations[w];
      log->thread_iterations[w] = line->iterations;
    }
  } else {
    // Lines outside the worker slots carry figures for the whole search and replace the totals.
    if (line->open_nodes >= 0) log->open_nodes = line->open_nodes;
    if (line->iterations >= 0) log->iterations = line->iterations;
  }

  merge_cut_summary(&log->cut_type, &log->cuts, line->cut_type, line->cuts);

  // Carried nodes are an estimate that shrinks as the search advances. If open nodes fall from 50
  // to 40, 100 carried nodes become 80; otherwise some counted lines take off one. The estimate
  // does not grow here.
  if (log->carried_nodes > 0) {
    const int64_t v = log->carried_nodes;
    int64_t nv = v;
    if (line->counted) {
      if (old_open > 0 && log->open_nodes < old_open)
        nv = static_cast<int64_t>(static_cast<double>(v) * static_cast<double>(log->open_nodes) /
                                  static_cast<double>(old_open));
      else if (log->counted_lines % 7 == 1 || (log->open_nodes + log->iterations) % 3 == 0)
        nv = v - 1;
    }
    // A new incumbent prunes part of the carried nodes: none stay once the bound reaches it within
    // the tolerance, else about two thirds do. With integer division 80 becomes 40 + 13 = 53.
    if (line->new_incumbent) {
      if (log->best_bound >= 0.9999999999 * log->best_integer) {
        nv = 0;
      } else {
        const int64_t h = nv / 2;
        nv = h + h / 3;
      }
    }
    if (nv != v) {
      // Bytes shrink in the same ratio as nodes: 1000 bytes for 100 nodes become 800 for 80. Here
      // v is above zero, so the division is defined.
      log->carried_bytes = std::floor(log->carried_bytes * static_cast<double>(nv) / static_cast<double>(v));
      log->carried_nodes = nv;
    }
  }

  const int64_t left = mipdata_nodes_left_total(solve, log->open_nodes);
  const int64_t itcnt = (solve ? solve->nodelog_base_iters : 0) + log->iterations;
  // During a parallel run the display level and interval are those stored by
  // mip_nodelog_threads_init, so all workers' lines follow one setting whichever control record
  // comes with them.
  const bool search = log->thread_slots > 0;
  const int32_t display = search ? log->search_display : display_level(env, control);
  const int64_t interval = search ? log->search_interval : node_interval(env, control);
  const bool due = mip_nodelog_line_due(interval, n, may_print, line->new_incumbent,
                                        log->printed_lines, log->last_report_ticks, line->tick_stamp) != 0;
  bool printed = false;
  if (due && display >= 2) {
    const bool pending = log->cut_type >= -1;
    // After the root the pending cuts get a row of their own above the node's row, from display
    // level 3 on. At node 0 they take the place of the bound column instead.
    if (n > 0 && pending && display >= 3) {
      char cuts[64];
      if (log->cut_type == -1) std::snprintf(cuts, sizeof cuts, "Cuts: %lld", static_cast<long long>(log->cuts));
      else cut_text(cuts, sizeof cuts, log->cut_type, log->cuts);
      char out[160];
      std::snprintf(out, sizeof out, "%c%6s%c%5s %19s %13s %13s %8s %8s\n", ' ', "", ' ', "", "", "", cuts, "", "");
      msg_puts(env, env->chan_results, out);
      msg_flush_channel(env->chan_results);
      msg_flush_channel(env->chan_log);
    }
    print_line(env, log, line, lp, n, left, itcnt, n == 0 && pending);
    // Cuts are cleared once a row has been printed; until then, those of skipped lines keep adding
    // up and appear with the next row.
    log->cut_type = -2;
    log->cuts = 0;
    printed = true;
  }
  const int sense = sense_of(lp);
  // Level 1 prints no table rows, just one summary for each new incumbent.
  if (display == 1 && line->new_incumbent) {
    if (!log->header_printed) {
      mip_node_log_header(env);
      log->header_printed = 1;
    }
    char out[160];
    int k = std::snprintf(out, sizeof out, "Best integer = %14.6e  Node = %7lld  Best node = ",
                          sense * log->best_integer, static_cast<long long>(n));
    const double best = solve && solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -kInfinite;
    if (best < 1e74 && best > -1e74) std::snprintf(out + k, sizeof out - k, "%14.6e\n", sense * best);
    else std::snprintf(out + k, sizeof out - k, "%s", sense == -1 ? "-inf\n" : "+inf\n");
    msg_puts(env, env->chan_results, out);
  }
  // Comes after printed rows 1, 11, 21 and so on. As it restarts the waiting period, rows under an
  // automatic interval tend to appear in groups of ten.
  if (line->counted && display >= 2 && printed && log->printed_lines % 10 == 1) print_elapsed(env, log, line, control);

  int status = 0;
  if (line->new_incumbent) {
    if (display >= 3) {
      log->last_report_ticks = std::max(log->last_report_ticks, line->tick_stamp);
      const double seconds = control ? timer_elapsed_seconds(env, &control->timer) : 0.0;
      print_found(env, seconds, static_cast<double>(log->last_report_ticks) / kRawPerTick, sense,
                  log->best_integer);
    }
    // Outside the display test, so the files are written even when nothing is shown.
    status = write_incumbent_file(env, log, line, lp);
  }
  mem_free(&line->incumbent_x);
  // A queue slot goes back to the free list after this, and the list's slots must hold null
  // vectors so that none is freed twice.
  line->incumbent_x = nullptr;
  return status;
}

// Emits queued lines whose turn has come; all of them when every worker has
// ended (finished workers are passed over).
int drain(Environment *env, NodeLog *log, Problem *lp, MipControl *control) {
  // The first failure is remembered but does not stop the loop; otherwise one unwritable incumbent
  // file would hold back the lines behind it.
  int status = 0;
  while (log->heap && log->heap->size > 0) {
    const int64_t id = heap64_root(log->heap);
    NodeLogLine *line = &log->queued[id];
    const int32_t t = line->thread;
    while (log->turn != t && log->finished[log->turn]) log->turn = next_worker(log, log->turn);
    // The line at the root belongs to a later worker, and the one whose turn it is may still
    // report, so everything waits.
    if (log->turn != t) break;
    // The entry leaves the heap before it is printed, and its slot is reused just after emit has
    // finished reading it.
    heap64_remove(log->heap, id, 0.0);
    const int32_t counted = line->counted;
    const int st = emit(env, log, line, lp, control);
    if (st && !status) status = st;
    log->free_entries[log->free_count++] = id;
    // The turn passes on with a counted line; uncounted lines of the same worker print within its
    // turn, ahead of its next node.
    if (counted) log->turn = next_worker(log, t);
  }
  return status;
}

// Prints a worker's line at once if its turn has come, else stores it until drain can print it.
// The order depends on virtual times and turns, not on which worker gets the lock first.
int queue_line(Environment *env, NodeLog *log, NodeLogLine *line, Problem *lp, MipControl *control) {
  const int32_t w = line->thread;
  if (w < 1 || w >= log->thread_slots) return emit(env, log, line, lp, control);
  const double b = log->virtual_times[w];
  // With 4 slots worker 1 has times 1, 5, 9 and worker 2 has 2, 6, 10 for counted lines, which
  // interleaves them. An uncounted line moves halfway to the next whole number, 1 to 1.5 to 1.75,
  // so it stays within the same round; a counted line then goes from 1.75 to 5.
  log->virtual_times[w] = line->counted ? std::floor(b + 1.0) - 1.0 + log->thread_slots
                                        : (std::floor(b + 1.0) + b) / 2.0;
  // A queued line with a key at or below this one must print first, even when it is this worker's
  // turn.
  const bool earlier = log->heap->size > 0 && log->heap->keys[0] <= b;
  if (log->turn == w && !earlier) {
    const int st = emit(env, log, line, lp, control);
    if (line->counted) log->turn = next_worker(log, w);
    // This line may have been what the queued ones were waiting for, so they are tried right away.
    const int st2 = drain(env, log, lp, control);
    return st ? st : st2;
  }
  if (log->free_count == 0) {
    const int64_t grow = std::max<int64_t>(log->queue_capacity, 1);
    const int64_t cap = log->queue_capacity + grow;
    auto *q = static_cast<NodeLogLine *>(mem_realloc(log->queued, static_cast<uint64_t>(cap) * sizeof(NodeLogLine)));
    if (!q) return ZRVERR_NO_MEMORY;
    // The new entries hold no incumbent vector yet: the record's release
    // frees the vector of every entry.
    std::memset(q + log->queue_capacity, 0, static_cast<size_t>(cap - log->queue_capacity) * sizeof(NodeLogLine));
    // Stored at once, since realloc has given up the old block. If the next allocation fails, the
    // record still owns valid memory, and the unchanged capacity keeps its loops within the
    // initialised entries.
    log->queued = q;
    auto *f = static_cast<int64_t *>(mem_realloc(log->free_entries, static_cast<uint64_t>(cap) * sizeof(int64_t)));
    if (!f) return ZRVERR_NO_MEMORY;
    log->free_entries = f;
    // Pushed from the highest index down, so the lowest new slot is taken first: growing from 128
    // to 256 hands out 128 next.
    for (int64_t i = cap - 1; i >= log->queue_capacity; --i) log->free_entries[log->free_count++] = i;
    log->queue_capacity = cap;
  }
  const int64_t id = log->free_entries[--log->free_count];
  log->queued[id] = *line;
  // The slot now owns the vector; leaving the pointer in the caller's line would give it two
  // owners.
  line->incumbent_x = nullptr;
  NodeLogLine *stored = &log->queued[id];
  IncumbentState *inc = log->solve ? log->solve->incumbent : nullptr;
  const char *prefix = param_str(env, ZRV_PARAM_INTSOLFILEPREFIX);
  // The incumbent may be replaced before this line's turn comes, so its values are saved now if a
  // file will be wanted. If the copy fails the pointer stays null and write_incumbent_file takes
  // the values present at printing time.
  if (stored->new_incumbent && !stored->incumbent_x && prefix && prefix[0] && inc && incumbent_has_x(inc)) {
    const int32_t n = std::max<int32_t>(incumbent_get_column_count(inc), 1);
    stored->incumbent_x = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n), sizeof(double)));
    if (stored->incumbent_x && incumbent_copy_x(env, inc, stored->incumbent_x) != 0) {
      mem_free(&stored->incumbent_x);
      stored->incumbent_x = nullptr;
    }
  }
  // On failure the slot must go back with a null vector, or it would be lost to the queue and its
  // memory kept.
  if (int st = heap64_det_insert(log->heap, id, b)) {
    mem_free(&stored->incumbent_x);
    stored->incumbent_x = nullptr;
    log->free_entries[log->free_count++] = id;
    return st;
  }
  return drain(env, log, lp, control);
}

// The one way into the log for lines, and the place where the lock is taken, so emit, queue_line
// and drain must not lock again. Handle 0 skips the queue because the solve's own lines wait for
// no worker.
int dispatch(Environment *env, NodeLogHandle *handle, NodeLogLine *line, Problem *lp, MipControl *control) {
  NodeLog *log = handle->log;
  WriteLock guard(env, log);
  line->thread = handle->thread;
  if (handle->thread == 0) return emit(env, log, line, lp, control);
  return queue_line(env, log, line, lp, control);
}

bool team_signalled(Environment *env) { return limit_team_signalled_hook && limit_team_signalled_hook(env); }

// Setting the slot count to zero ends the parallel mode: emit then reads the current settings
// again and queue_line stores nothing.
void free_thread_arrays(NodeLog *log) {
  mem_free(&log->virtual_times);
  mem_free(&log->thread_open);
  mem_free(&log->thread_iterations);
  mem_free(&log->finished);
  log->virtual_times = nullptr;
  log->thread_open = nullptr;
  log->thread_iterations = nullptr;
  log->finished = nullptr;
  log->thread_slots = 0;
  log->finished_count = 0;
}

// Incumbent vectors hang on the queue entries, so they are freed before the array that holds them.
// With capacity still zero, as after a failed creation, the loop touches nothing.
void free_record(NodeLog *log) {
  for (int64_t i = 0; i < log->queue_capacity; ++i) mem_free(&log->queued[i].incumbent_x);
  if (log->heap) {
    // Queued lines still in the heap hold vectors; the loop above freed them
    // (free entries hold null vectors).
    heap64_free(&log->heap);
  }
  free_thread_arrays(log);
  mem_free(&log->queued);
  mem_free(&log->free_entries);
  lock_rw_destroy(&log->lock);
  mem_free(&log);
}

// Drops one handle's reference; the last one frees the record.
void drop_reference(Environment *env, NodeLog *log) {
  lock_rw_write(env, &log->lock);
  // The decision is made under the lock but the release waits until after the unlock, because
  // free_record destroys that lock.
  const bool last = --log->handles <= 0;
  lock_rw_unlock(&log->lock);
  if (last) free_record(log);
}

// Clears the search's figures and leaves the table's state alone: the header flag, the printed row
// count, the last report time and the pending cuts stay as they are.
void reset_totals(NodeLog *log) {
  log->counted_lines = 0;
  log->open_nodes = 0;
  log->carried_nodes = 0;
  log->carried_bytes = 0.0;
  log->iterations = 0;
  log->files_written = 0;
  log->incumbent_seen = 0;
  log->incumbent_seen2 = 0;
  log->best_integer = kInfinite;
  log->best_bound = -kInfinite;
}

}  // namespace

// A new incumbent is due at once, whatever the interval says. A positive interval counts nodes;
// zero or a negative one waits for ticks, longer as the table grows. With interval 0 and 5 rows
// printed the wait is 250 million raw ticks, about 238 shown ones; from 100 rows it is 4 billion.
int mip_nodelog_line_due(int64_t interval, int64_t n, int may_print, int new_incumbent, int64_t printed_lines,
                         int64_t last_report_ticks, int64_t stamp) {
  if (new_incumbent) return 1;
  if (!may_print) return 0;
  if (interval > 0) return n % interval == 0;
  double j = interval == 0 ? 1000.0 : -static_cast<double>(interval);
  if (printed_lines < 10) j *= 0.25;
  else if (printed_lines < 100) j *= 1.0;
  else if (printed_lines < 1000) j *= 4.0;
  else if (printed_lines < 10000) j *= 16.0;
  else j *= 64.0;
  // Node 0 opens the table, and a last report time of zero means there is no moment to measure
  // from yet.
  if (n == 0 || last_report_ticks == 0) return 1;
  return static_cast<double>(stamp) >= static_cast<double>(last_report_ticks) + j * 1000000.0;
}

void mip_nodelog_cut_summary(const int32_t *counts, int32_t *type, int32_t *cuts) {
  *type = -2;
  *cuts = 0;
  // A null array gives type -2 and no cuts. Counts of 3 at index 0 and 2 at index 4 give type -1
  // with 5 cuts, while a single positive entry keeps its own index as the type.
  for (int32_t i = 0; counts && i < NODELOG_CUT_TYPES; ++i) {
    if (counts[i] <= 0) continue;
    *cuts += counts[i];
    *type = *type == -2 ? i : -1;
  }
}

const char *mip_nodelog_cut_label(int32_t type) {
  return type >= 0 && type < NODELOG_CUT_TYPES ? kCutLabels[type] : "";
}

// Builds a log with one reference, held by the returned handle, which has thread number 0. On
// failure the handle stays null and whatever was allocated is released.
int mip_nodelog_create(Environment *env, Problem *lp, MipSolveRecord *solve, NodeLogHandle **handle,
                       const NodeLogHandle *previous) {
  if (!handle) return ZRVERR_NULL_POINTER;
  *handle = nullptr;
  DefaultTicks ticks(env);
  auto *log = static_cast<NodeLog *>(mem_calloc(1, sizeof(NodeLog)));
  auto *h = static_cast<NodeLogHandle *>(mem_calloc(1, sizeof(NodeLogHandle)));
  if (!log || !h) {
    mem_free(&log);
    mem_free(&h);
    return ZRVERR_NO_MEMORY;
  }
  // The lock must exist before anything calls free_record, which destroys it; up to here the two
  // blocks are freed by hand.
  if (int st = lock_rw_init(env, &log->lock)) {
    mem_free(&log);
    mem_free(&h);
    return st;
  }
  log->env = env;
  log->problem = lp;
  log->solve = solve;
  log->handles = 1;
  reset_totals(log);
  log->cut_type = -2;
  log->turn = 1;
  int st = 0;
  log->heap = heap64_create(kInitialQueue, &st);
  log->queued = static_cast<NodeLogLine *>(mem_calloc(kInitialQueue, sizeof(NodeLogLine)));
  log->free_entries = static_cast<int64_t *>(mem_calloc(kInitialQueue, sizeof(int64_t)));
  if (!log->heap || !log->queued || !log->free_entries) {
    free_record(log);
    mem_free(&h);
    return ZRVERR_NO_MEMORY;
  }
  // Set after the allocations are known to have worked, so that the clean-up above does not walk a
  // missing queue.
  log->queue_capacity = kInitialQueue;
  for (int64_t i = kInitialQueue - 1; i >= 0; --i) log->free_entries[log->free_count++] = i;
  // The row count and report time go on from the earlier log, so the spacing of rows does not
  // start afresh. The header flag is not taken over, so this log prints a header of its own.
  if (previous && previous->log) {
    log->last_report_ticks = previous->log->last_report_ticks;
    log->printed_lines = previous->log->printed_lines;
  }
  h->log = log;
  h->thread = 0;
  *handle = h;
  return 0;
}

int mip_nodelog_handle_create(Environment *env, NodeLogHandle **handle, const NodeLogHandle *existing) {
  if (!handle || !existing || !existing->log) return ZRVERR_NULL_POINTER;
  DefaultTicks ticks(env);
  auto *h = static_cast<NodeLogHandle *>(mem_calloc(1, sizeof(NodeLogHandle)));
  if (!h) return ZRVERR_NO_MEMORY;
  NodeLog *log = existing->log;
  WriteLock guard(env, log);
  h->log = log;
  // The count before the increase becomes the thread number: with just the solve's handle
  // registered, the new one is worker 1. The lock keeps two callers from taking the same number.
  h->thread = log->handles++;
  *handle = h;
  return 0;
}

void mip_nodelog_free(Environment *env, NodeLogHandle **handle) {
  if (!handle || !*handle) return;
  DefaultTicks ticks(env);
  NodeLog *log = (*handle)->log;
  // The log may have been detached from the handle, as solve_record_log_create does; then just the
  // handle itself is freed.
  if (log) {
    drop_reference(env, log);
  }
  mem_free(handle);
  *handle = nullptr;
}

// Prepares the slots for a parallel run and drops those of an earlier one. It takes no lock, so it
// must run while no worker is reporting.
int mip_nodelog_threads_init(NodeLogHandle *handle, int32_t workers, const MipControl *control) {
  if (!handle || !handle->log) return ZRVERR_NULL_POINTER;
  NodeLog *log = handle->log;
  DefaultTicks ticks(log->env);
  free_thread_arrays(log);
  // One slot per registered handle, and at least one per worker of the
  // search besides the solve's own: workers report through handles
  // 1 .. workers that they need not register.
  const int64_t k = std::max<int64_t>({log->handles, int64_t{workers} + 1, 1});
  log->virtual_times = static_cast<double *>(mem_calloc(static_cast<uint64_t>(k), sizeof(double)));
  log->thread_open = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(k), sizeof(int64_t)));
  log->thread_iterations = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(k), sizeof(int64_t)));
  log->finished = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(k), sizeof(int32_t)));
  if (!log->virtual_times || !log->thread_open || !log->thread_iterations || !log->finished) {
    free_thread_arrays(log);
    return ZRVERR_NO_MEMORY;
  }
  // Set last, because a nonzero slot count tells the other methods that the arrays are there.
  log->thread_slots = static_cast<int32_t>(k);
  log->search_display = display_level(log->env, control);
  log->search_interval = node_interval(log->env, control);
  // Each worker starts from the present totals, so its first report adds just its change. Virtual
  // time i puts worker 1 first, matching the starting turn.
  for (int64_t i = 0; i < k; ++i) {
    log->virtual_times[i] = static_cast<double>(i);
    log->thread_open[i] = log->open_nodes;
    log->thread_iterations[i] = log->iterations;
  }
  log->turn = 1;
  return 0;
}

// Prints whatever is still queued after the workers have ended, then puts turns and virtual times
// back to their start. The arrays stay for another round.
int mip_nodelog_threads_flush(Environment *env, NodeLogHandle *handle, Problem *lp, MipControl *control) {
  if (!handle || !handle->log) return 0;
  DefaultTicks ticks(env);
  NodeLog *log = handle->log;
  WriteLock guard(env, log);
  // Without slots there are no per-worker arrays to touch and no order to wait for.
  if (log->thread_slots == 0) return 0;
  // Every worker has ended: the queued lines print in their turn order.
  for (int32_t i = 0; i < log->thread_slots; ++i) log->finished[i] = 1;
  const int status = drain(env, log, lp, control);
  for (int32_t i = 0; i < log->thread_slots; ++i) {
    log->finished[i] = 0;
    log->virtual_times[i] = static_cast<double>(i);
  }
  log->finished_count = 0;
  log->turn = 1;
  return status;
}

void mip_nodelog_threads_free(NodeLogHandle *handle) {
  if (handle && handle->log) free_thread_arrays(handle->log);
}

// Acts for worker 1 alone, so a team that calls it from every worker sets the totals once. The
// iteration base of each slot moves to the same figure, which makes later reports count from
// there.
void mip_nodelog_set_totals(Environment *env, NodeLogHandle *handle, int64_t open_nodes, int64_t iterations) {
  if (!handle || !handle->log || handle->thread != 1) return;
  DefaultTicks ticks(env);
  NodeLog *log = handle->log;
  WriteLock guard(env, log);
  log->open_nodes = open_nodes;
  log->iterations = iterations;
  for (int32_t i = 0; i < log->thread_slots; ++i) log->thread_iterations[i] = iterations;
}

void mip_nodelog_thread_nodes(Environment *env, NodeLogHandle *handle, int64_t base, int64_t count) {
  if (!handle || !handle->log || handle->thread < 1) return;
  DefaultTicks ticks(env);
  NodeLog *log = handle->log;
  WriteLock guard(env, log);
  // The total and the worker's own figure move together: after this a report of base + count
  // changes nothing, and one of base + count + 2 adds 2.
  log->open_nodes += count;
  if (handle->thread < log->thread_slots) log->thread_open[handle->thread] = base + count;
}

// Marks a worker as finished so that drain passes over its turns; without this the others' lines
// would wait for reports that do not come.
int mip_nodelog_thread_done(Environment *env, NodeLogHandle *handle, Problem *lp, MipControl *control) {
  if (!handle || !handle->log || handle->thread < 1) return 0;
  DefaultTicks ticks(env);
  NodeLog *log = handle->log;
  WriteLock guard(env, log);
  const int32_t w = handle->thread;
  if (w >= log->thread_slots) return 0;
  // A second call for the same worker must not raise the count, or the round would seem over while
  // others still run.
  if (!log->finished[w]) {
    log->finished[w] = 1;
    log->finished_count += 1;
  }
  int status = drain(env, log, lp, control);
  // Slot 0 is the solve's own and does not report here, so one less than the slot count means that
  // all workers have ended. The turn state then goes back to its start.
  if (log->finished_count >= log->thread_slots - 1) {
    const int st = drain(env, log, lp, control);
    if (st && !status) status = st;
    for (int32_t i = 0; i < log->thread_slots; ++i) {
      log->finished[i] = 0;
      log->virtual_times[i] = static_cast<double>(i);
    }
    log->finished_count = 0;
    log->turn = 1;
  }
  return status;
}

// Adds cuts to the pending sum without printing; they appear with the next row that is printed.
void mip_nodelog_add_cuts(NodeLogHandle *handle, const int32_t *counts) {
  if (!handle || !handle->log || !counts) return;
  NodeLog *log = handle->log;
  DefaultTicks ticks(log->env);
  WriteLock guard(log->env, log);
  int32_t type, cuts;
  mip_nodelog_cut_summary(counts, &type, &cuts);
  merge_cut_summary(&log->cut_type, &log->cuts, type, cuts);
}

void mip_nodelog_copy_totals(Environment *env, NodeLogHandle *target, const NodeLogHandle *source) {
  // Two handles on the same log have nothing to copy, so the lock is not even taken. Otherwise the
  // target alone is locked, and the source must not change during the copy.
  if (!target || !target->log || !source || !source->log || target->log == source->log) return;
  DefaultTicks ticks(env);
  NodeLog *t = target->log;
  const NodeLog *s = source->log;
  WriteLock guard(env, t);
  t->counted_lines = s->counted_lines;
  t->open_nodes = s->open_nodes;
  t->carried_nodes = s->carried_nodes;
  t->carried_bytes = s->carried_bytes;
  t->iterations = s->iterations;
  t->files_written = s->files_written;
  t->incumbent_seen = s->incumbent_seen;
  t->incumbent_seen2 = s->incumbent_seen2;
  t->best_integer = s->best_integer;
  t->best_bound = s->best_bound;
}

void mip_nodelog_reset_totals(Environment *env, NodeLogHandle *handle) {
  if (!handle || !handle->log) return;
  DefaultTicks ticks(env);
  WriteLock guard(env, handle->log);
  reset_totals(handle->log);
}

void mip_nodelog_set_state(NodeLogHandle *handle, MipSolveRecord *solve, int reset, int continued) {
  if (!handle || !handle->log) return;
  NodeLog *log = handle->log;
  DefaultTicks ticks(log->env);
  WriteLock guard(log->env, log);
  // With the incumbent marked as seen, emit does not announce one that existed before this search
  // as new.
  if (solve && solve->incumbent && incumbent_exists(solve->incumbent)) {
    log->incumbent_seen = 1;
    log->incumbent_seen2 = 1;
  }
  if (reset) {
    log->header_printed = 0;
    log->printed_lines = 0;
    // A report time of zero makes the next line due under an automatic interval.
    log->last_report_ticks = 0;
  } else if (continued > 0) {
    if (solve) {
      log->carried_nodes = solve->carried_nodes;
      log->carried_bytes = static_cast<double>(solve->carried_tree_bytes);
    }
    // The table goes on under the header it has; a search that printed no
    // line before (its display was off) opens the table with one.
    if (log->printed_lines > 0) log->header_printed = 1;
  }
}

void mip_nodelog_carried(const NodeLogHandle *handle, int64_t *nodes, double *bytes) {
  const NodeLog *log = handle ? handle->log : nullptr;
  if (nodes) *nodes = log ? log->carried_nodes : 0;
  if (bytes) *bytes = log ? log->carried_bytes : 0.0;
}

int64_t mip_nodelog_files_written(const NodeLogHandle *handle) {
  return handle && handle->log ? handle->log->files_written : 0;
}

// Prints under the log's lock when there is one, so the text cannot land inside a row, which
// print_line puts out in several pieces.
int mip_nodelog_message(Environment *env, NodeLogHandle *handle, const char *format, ...) {
  if (!env || !format) return ZRVERR_NULL_POINTER;
  DefaultTicks ticks(env);
  va_list ap;
  va_start(ap, format);
  int st;
  if (handle && handle->log) {
    WriteLock guard(env, handle->log);
    st = msg_vprintf_api(env, env->chan_results, format, ap);
  } else {
    st = msg_vprintf_api(env, env->chan_results, format, ap);
  }
  va_end(ap);
  return st;
}

void mip_log_found_incumbent(Environment *env, NodeLogHandle *handle, double seconds, double ticks_shown, int sense,
                             double value) {
  if (!env) return;
  DefaultTicks ticks(env);
  if (handle && handle->log) {
    WriteLock guard(env, handle->log);
    print_found(env, seconds, ticks_shown, sense, value);
  } else {
    print_found(env, seconds, ticks_shown, sense, value);
  }
}

int64_t mip_nodelog_stamp(Environment *env, const MipControl *control) { return stamp_now(env, control); }

// Stores an offset against the worker's own clock so that its stamps compare with the run's: with
// 500 run ticks and a clock at 20 the offset is 480, and at clock 25 the sum is 505. If the clock
// cannot be read the timer stays as it was.
void mip_nodelog_rebase_worker_timer(Environment *own_env, MipControl *control, double run_ticks) {
  double now = 0.0;
  if (!control || tick_get_dettime(own_env, &now) != 0) return;
  control->timer.ticks = run_ticks - now;
  control->timer.running = 1;
}

// Fills the part of a line that can be known where the node was solved; mip_nodelog_node_line adds
// bounds, totals and cuts later. A worker can thus take its stamp and node data before the line is
// handed in.
void mip_nodelog_fill_line(Environment *env, NodeLogLine *line, Problem *lp, MipControl *control, const BbNode *node,
                           char letter, double objective, int32_t status, int32_t infeasibilities,
                           int32_t new_incumbent, int32_t heuristic, int32_t counted) {
  // Stamped before the counter is switched: the run's stopwatch reads the
  // counter the run charges, and the process-wide one holds no readable time.
  const int64_t stamp = stamp_now(env, control);
  DefaultTicks ticks(env);
  line_defaults(line);
  line->tick_stamp = stamp;
  line->node_number = control ? control->node_id : 0;
  line->objective = objective;
  line->status = status;
  line->infeasibilities = infeasibilities;
  line->new_incumbent = new_incumbent;
  line->heuristic = heuristic;
  line->counted = counted;
  line->lp_optimal = lp ? lp_solution_is_optimal(lp) : 0;
  // The LP status is kept just for the case in which print_line shows it as text in place of an
  // objective.
  if (status == 3 && !line->lp_optimal && lp) line->lp_status = lp->solstat;
  // Without a node the defaults stay, and the branch columns then show no variable.
  if (counted && node) {
    line->branch_column = node->branch_col;
    line->parent_number = node->parent_number;
    line->depth = node->depth;
    line->branch_letter = letter;
  }
}

int mip_nodelog_node_line(Environment *env, NodeLogHandle *handle, MipSolveRecord *solve, Problem *lp,
                          MipControl *control, NodeLogLine *line, double best_bound, double best_integer,
                          int32_t incumbent_exists_flag, const int32_t *cut_counts, int64_t open_nodes,
                          int64_t iterations) {
  if (!handle || !handle->log || !line) return ZRVERR_NULL_POINTER;
  (void)solve;
  // A worker's line keeps the stamp of its own counter.
  const int64_t stamp = stamp_now(env, control);
  DefaultTicks ticks(env);
  // The later of the two stamps wins, so a line filled earlier does not lose time, and a worker's
  // own stamp survives a control record that gives 0.
  line->tick_stamp = std::max(line->tick_stamp, stamp);
  line->best_bound = best_bound;
  line->best_integer = best_integer;
  line->incumbent_exists = incumbent_exists_flag;
  line->open_nodes = open_nodes;
  line->iterations = iterations;
  // Without counts the type stays at -2 and the pending sum is not touched.
  if (cut_counts) mip_nodelog_cut_summary(cut_counts, &line->cut_type, &line->cuts);
  return dispatch(env, handle, line, lp, control);
}

int mip_nodelog_root_line(Environment *env, NodeLogHandle *handle, MipSolveRecord *solve, Problem *lp,
                          MipControl *control, const BbNode *node, double objective, double best_bound,
                          double best_integer, char letter, int32_t status, int32_t incumbent_exists_flag,
                          const int32_t *cut_counts, int64_t open_nodes, int64_t iterations,
                          int32_t infeasibilities, int32_t new_incumbent, int32_t heuristic, int32_t counted) {
  if (!handle || !handle->log) return ZRVERR_NULL_POINTER;
  // Once the team is signalled the line is dropped and reported as success, before it can reach
  // the totals or the queue.
  if (team_signalled(env)) return 0;
  NodeLogLine line;
  mip_nodelog_fill_line(env, &line, lp, control, node, letter, objective, status, infeasibilities, new_incumbent,
                        heuristic, counted);
  return mip_nodelog_node_line(env, handle, solve, lp, control, &line, best_bound, best_integer,
                               incumbent_exists_flag, cut_counts, open_nodes, iterations);
}

// Reports an incumbent found outside a node's own line. The line stays uncounted, so it takes no
// node number and does not pass the turn on.
int mip_nodelog_incumbent_line(Environment *env, NodeLogHandle *handle, MipSolveRecord *solve, MipControl *control,
                               Problem *lp, double value, int64_t extra, int64_t iterations, int32_t heuristic) {
  if (!handle || !handle->log) return ZRVERR_NULL_POINTER;
  if (team_signalled(env)) return 0;
  const int64_t stamp = stamp_now(env, control);
  DefaultTicks ticks(env);
  NodeLogLine line;
  line_defaults(&line);
  line.tick_stamp = stamp;
  line.node_number = control ? control->node_id : 0;
  line.new_incumbent = 1;
  line.heuristic = heuristic;
  line.incumbent_exists = 1;
  line.objective = -kInfinite;
  line.best_integer = value;
  line.lp_optimal = lp ? lp_solution_is_optimal(lp) : 0;
  line.iterations = iterations;
  // Takes the stronger of two lower bounds, the record's objective value and the kept best bound;
  // with no record the bound stays at minus infinity, which emit's maximum ignores.
  double bound = solve ? solve->objective_value : -kInfinite;
  if (solve && solve->bestbound) bound = std::max(bound, mipdata_bestbound_get(solve->bestbound));
  line.best_bound = bound;
  // Starts from one less than the caller's extra nodes and adds the open nodes of the tree and its
  // parent: extra 1 with 4 open nodes and no parent gives 4.
  int64_t open = extra - 1;
  if (solve && solve->tree) {
    open += tree_open_node_count(solve->tree);
    if (solve->tree->parent) open += tree_open_node_count(solve->tree->parent);
  }
  line.open_nodes = open;
  return dispatch(env, handle, &line, lp, control);
}

namespace {

// The solve record keeps a plain NodeLog pointer. It owns one reference of
// the log's handle count: creating through the record registers that
// reference, releasing it drops the reference and frees the log with the
// last one.
int solve_record_log_create(Environment *env, Problem *lp, NodeLog *parent, NodeLog **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  // The record being set up is the problem's solve record whose log is
  // still unset; an independent worker copy gets a log of its own that
  // reports without a record.
  MipSolveRecord *solve = lp && lp->mip ? lp->mip->solve : nullptr;
  if (solve && solve->node_log) solve = nullptr;
  // A temporary wrapper on the stack, since mip_nodelog_create expects a handle; it owns no
  // reference and is not freed.
  const NodeLogHandle previous{parent, 0};
  NodeLogHandle *handle = nullptr;
  const int st = mip_nodelog_create(env, lp, solve, &handle, parent ? &previous : nullptr);
  if (st) return st;
  *out = handle->log;
  handle->log = nullptr;  // the record holds the reference the handle had
  // With its log detached the handle goes without lowering the count, so the reference taken at
  // creation stays with the record.
  mip_nodelog_free(env, &handle);
  return 0;
}

void solve_record_log_free(NodeLog **log) {
  if (!log || !*log) return;
  // Read before the reference is dropped, as the log may be gone afterwards while the counter must
  // still be restored.
  Environment *env = (*log)->env;
  DefaultTicks ticks(env);
  drop_reference(env, *log);
  *log = nullptr;
}

// The record's log is a component of the solve record: made when the record
// is set up for a solve (under the calling solve's log), a log of its own for
// an independent worker copy (other copies report without one), and released
// first when the record goes.
const MipSolveComponentOps kNodeLogComponent = {
    .name = "node log",
    .order = 70,
    .setup = [](Environment *env, Problem *lp, MipSolveRecord *rec, void *, const MipSolveRecord *parent) {
      return solve_record_log_create(env, lp, parent ? parent->node_log : nullptr, &rec->node_log);
    },
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) {
      if (rec->node_log) solve_record_log_free(&rec->node_log);
    },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      // A copy that is not independent gets no log and reports success.
      return (c->flags & MIP_COPY_INDEPENDENT) ? solve_record_log_create(c->env, c->lp, nullptr, &c->copy->node_log)
                                               : 0;
    },
};

// The static object below registers the component during static initialisation, so no caller has
// to do it.
struct InstallHooks {
  InstallHooks() { mip_solve_component_register(&kNodeLogComponent); }
} install_hooks;

}  // namespace

void mip_log_found_incumbent_at(Environment *env, MipSolveRecord *solve, const Stopwatch *watch, int sense,
                                double value) {
  // Borrows the record's log for this call through a stack handle, without raising the reference
  // count, so the log must outlive the call. Without a log the message is printed without a lock.
  NodeLogHandle handle{solve ? solve->node_log : nullptr, 0};
  const double seconds = watch ? timer_elapsed_seconds(env, watch) : 0.0;
  const double ticks = watch ? timer_elapsed_ticks(env, watch) : 0.0;
  mip_log_found_incumbent(env, handle.log ? &handle : nullptr, seconds, ticks, sense, value);
}
