// Operation codes of the requests a master sends to a worker, and the
// records the transport's remote-only operations fill.
#pragma once
#include <cstdint>

#include "zarno.h"

namespace wire {

enum Op : int32_t {
  OP_HELLO = 1,  // -> status, worker's process id
  OP_CLOSE,      // the worker ends after the reply
  OP_SET_INT, OP_SET_LONG, OP_SET_DBL, OP_SET_STR, OP_SET_DEFAULTS,
  OP_GET_INT, OP_GET_LONG, OP_GET_DBL,
  OP_CREATEPROB, OP_FREEPROB,
  OP_LOAD_IMAGE,      // problem id, file name (selects the format only), bytes
  OP_SET_OBJOFFSET,   // problem id, value
  OP_GET_NUMROWS, OP_GET_NUMCOLS, OP_DELROWS, OP_CHGBDS, OP_ADDROWS,
  OP_GET_DETTIME, OP_GET_STAT, OP_GET_X, OP_GET_OBJVAL, OP_SOLNINFO,
  OP_GET_BESTOBJVAL, OP_GET_CUTOFF, OP_GET_NODECNT, OP_GET_NODELEFTCNT, OP_GET_MIPITCNT,
  OP_GET_ROOTTICKS, OP_MIPOPT,
  OP_FUNCDEST,        // channel number, 1 forward its messages / 0 stop
  OP_SET_HORIZON,     // ticks, seconds
  OP_ASYNC_MIPOPT,    // problem id -> call id
  OP_ASYNC_TEST,      // call id -> state
  OP_ASYNC_INTERRUPT, // call id
  OP_ASYNC_FREE,      // call id -> the solve's status
  OP_RESUME,          // call id, ticks, seconds
  OP_SET_OBJBOUND,    // call id, value
  OP_PROGRESS,        // call id, capacity -> record, values
  OP_FINISH,          // call id
  OP_GRAB_ACTIVE_CUTS,  // problem id, cut space, non-zero space
  OP_ADD_USERCUTS,      // problem id, rows
  OP_FREE_USERCUTS,     // problem id
  OP_GRAB_NODES,        // problem id, bound, row and non-zero space, most nodes
  OP_GRAB_GLOBAL_INFO,  // problem id, bound space
  OP_LOWER_HORIZON,     // call id, ticks, seconds: never raises the horizon
  OP_COUNT
};

// States of an asynchronous solve.
enum : int32_t { ASYNC_ENDED = 0, ASYNC_RUNNING = 1, ASYNC_PAUSED = 2 };

// Channels of an environment, as numbered on the wire.
enum : int32_t { CHANNEL_RESULTS = 0, CHANNEL_WARNING = 1, CHANNEL_ERROR = 2, CHANNEL_LOG = 3, CHANNEL_COUNT = 4 };

}  // namespace wire

// The progress of a paused remote solve, filled by the progress operation of
// a remote environment (extension slot 23 of the L width). Objective values
// are in minimisation form (the value times the objective sense), 1e75 when
// there is none. The caller sets x and capacity, the room in x; at most that
// many values are delivered, and a vector is delivered whole (one value per
// column of the solved problem) or not at all.
struct RemoteSolveProgress {
  ZRVINT64 progress;   // nodes processed by the solve so far
  int32_t handover;    // 1 once the search is in its tree (nodes could be handed over)
  ZRVINT64 open_nodes; // nodes the solve still has open
  double incumbent;    // minimisation form
  double bound;        // minimisation form
  ZRVINT64 delivered;  // values written into x, 0 when none
  double *x;           // the caller's buffer
  ZRVINT64 capacity;   // doubles x holds
};
