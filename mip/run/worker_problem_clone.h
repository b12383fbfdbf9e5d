// Worker copies of a MIP problem for parallel work.
//
// Each worker of a parallel search runs on a clone environment of the calling
// environment (runtime/envclones.h: mip_clone_envs, mip_free_clone_envs).
// mip_clone_worker_open gives one worker its clone log and its own copies of
// the MIP problem's node LP and of the MIP data (control record and column
// classes). The other operations here are the copies those need, and the
// copies other parallel code takes of a basis, of a solved problem and of
// the special-ordered-set record.
//
// Clone log: "clone<i>.log" in the directory ZRV_PARAM_WORKDIR, opened for
// appending and attached to the clone environment's log channel; it is closed
// when the clone is freed. ZRV_PARAM_CLONELOG -1 never writes one, 0 writes
// one only when the calling environment has a log file, 1 always. The header
// line names the problem, the clone and the version, and is written only in
// the first run of a search, so a later run (after a restart) appends to the
// same file without a new header.
#pragma once
#include <cstdint>

#include "mip/data/column_classes.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "model/mipparts.h"
#include "model/nodelink.h"  // lp_clone_aux_record: a copy's own node link record
#include "model/problem.h"
#include "runtime/envclones.h"

// Opens worker i's view of the MIP problem lp (the problem whose MipData
// holds the run's control record, column classes and solve record; its node
// LP is lp->node) in the clone environment clone:
//   1. with open_log set, the clone log under the ZRV_PARAM_CLONELOG rule
//      (a file that cannot be opened is skipped; a directory name too long
//      for the file name is skipped the same way);
//   2. *out_lp: a full copy of the node LP registered with clone, with its
//      own node link record when the node LP has one;
//   3. *out_mip: a fresh MIP data copy (mipdata_create_clone) with a worker
//      copy of the control record (mip_control_copy, its scratch pool sized
//      by the node LP and the problem's special ordered sets) and a copy of
//      the column classes.
// On failure nothing is left: *out_lp and *out_mip are null and the status
// returned (1002 for a bad environment, 1009 without a node LP or MIP data,
// 1001 without memory). The caller frees the two copies with lp_free (in
// clone) and mipdata_clone_free before the clones are freed.
int mip_clone_worker_open(Environment *env, Problem *lp, Environment *clone, Problem **out_lp, MipData **out_mip,
                          int32_t i, int open_log);

// Frees a MIP data copy: its control record (for ncols columns), column
// classes, priority order, MIP starts, its share of symmetry data and its own
// mutex; the pointer becomes null. The solve record is the caller's (a worker
// copy of it is released through its own owner) and is not touched.
void mipdata_clone_free(MipData **copy, int32_t ncols, TickCounter *ticks);

// Replaces the column classes of the MIP data copy by a deep copy of source
// (counts, class and column arrays, the work arrays the fill made, the
// bound-change list). lp is the problem the classes describe (its column
// count sizes the column arrays). A null source leaves the copy without
// classes. 1001 without memory or for a source whose counts do not fit the
// problem (the copy keeps no classes either way), 1009 for an invalid
// problem.
int mipdata_colclass_copy(Problem *lp, MipData *copy, const ColumnClasses *source, TickCounter *ticks);

// Gives target (a copy of source's model) source's basis: when source holds
// a basic solution, target's solution record is made for that method and
// takes the column and row statuses and the basis header, and the basis is
// marked present, so that the next simplex run on target starts from it.
// Nothing happens when source has no basic solution. 1001 without memory,
// 1009 for an invalid problem, 1003 when the two models differ in size.
int lp_copy_basic_solution(Problem *source, Problem *target, TickCounter *ticks);

// A solved copy of source in env: *clone (made when null, named "solclone")
// takes source's model without scaling, its start and basis, and is solved
// by the dual simplex. A clone already held at *clone is replaced. On
// failure the clone is freed and *clone is null: 1009 for an invalid
// source, the copy's or the solve's status otherwise (1811 for a quadratic
// part no owner copies).
int lp_solution_clone(Environment *env, Problem *source, Problem **clone);

