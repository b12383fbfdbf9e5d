// The iteration log of the quadratic simplex (qp/qpslog.h).
#include "qp/qpslog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "runtime/util.h"

namespace {

// Formats one iteration of the quadratic simplex for the results channel and decides whether it is
// shown. qp_log_iteration reads the display level: from 2 up it builds a column-aligned line in a
// local buffer, otherwise it asks qp_log_wants_line and writes the short form. The caller's
// QpLogState carries the last seen phase and factorization count from one call to the next.
constexpr int32_t kAtUpper = 2;
constexpr int kNameWidth = 23;          // width of each name field
constexpr int kObjectiveColumn = 9;     // where the objective field starts
constexpr int kInColumn = 29;           // where the entering column's name starts
constexpr int kOutColumn = kInColumn + kNameWidth;
// Below this a negative value needs at most 20 characters with its six decimals, the width of the
// field.
constexpr double kFixedFormBelow = 1e11;  // larger objectives are shown with an exponent
constexpr size_t kLineBytes = 1024;

// Holds the environment's tick counter aside while the log writes.
struct UnchargedWrite {
  Environment *env;
  // The destructor ends the suspension on every return path, so an instance must be a named local
  // that outlives the writes.
  explicit UnchargedWrite(Environment *e) : env(e) { tick_suspend(env); }
  ~UnchargedWrite() { tick_restore(env); }
  UnchargedWrite(const UnchargedWrite &) = delete;
  UnchargedWrite &operator=(const UnchargedWrite &) = delete;
};

// Writes text at a fixed character position of the line, after padding up
// to it; what was there from that position on is overwritten.
void put_at(char *line, size_t *len, size_t at, const char *text) {
  while (*len < at) line[(*len)++] = ' ';
  *len = at;
  // One byte stays free for the terminator, so longer text is cut at 1023 characters.
  for (const char *p = text; *p && *len + 1 < kLineBytes; ++p) line[(*len)++] = *p;
  line[*len] = '\0';
}

// A name right-aligned in its field, cut to the field's width.
void put_name(char *line, size_t *len, size_t at, const char *name) {
  char field[kNameWidth + 1];
  // The width pads short names on the left and the precision cuts long ones: "x1" gets 21 blanks
  // before it.
  std::snprintf(field, sizeof field, "%*.*s", kNameWidth, kNameWidth, name);
  put_at(line, len, at, field);
}

const char *column_name(Environment *env, const Problem *kkt, int32_t j) {
  const LpData *d = kkt->data;
  return util_col_name(env, d->colname, d->ncols, j);
}

}  // namespace

void qp_log_line(Environment *env, int64_t iteration, int32_t phase, double objective) {
  if (!env || !env->chan_results) return;
  UnchargedWrite uncharged(env);
  if (iteration == 1) msg_printf(env->chan_results, "\nIteration log . . .\n");
  msg_printf(env->chan_results,
             phase == 1 ? "Iteration: %5lld    Phase I obj   = %20.6f\n" : "Iteration: %5lld    Objective     = %20.6f\n",
             static_cast<long long>(iteration), objective);
  msg_flush_channel(env->chan_results);
}

void qp_display_line(Environment *env, const Problem *kkt, const QpLogIteration *it) {
  if (!env || !env->chan_results || !kkt || !it) return;
  UnchargedWrite uncharged(env);
  if (it->iteration == 1)
    msg_printf(env->chan_results, "%s",
               "\nIteration           Objective     "
               "       In Variable           Out Variable\n");
  char line[kLineBytes];
  char field[64];
  size_t len = 0;
  line[0] = '\0';
  std::snprintf(field, sizeof field, it->phase == 1 ? "%6lld  I" : "%6lld   ", static_cast<long long>(it->iteration));
  put_at(line, &len, 0, field);
  std::snprintf(field, sizeof field, std::fabs(it->objective) < kFixedFormBelow ? "%20.6f" : "%20.6e", it->objective);
  put_at(line, &len, kObjectiveColumn, field);
  put_name(line, &len, kInColumn, column_name(env, kkt, it->entering));
  // A move between bounds has no leaving column, so the text naming the bound takes that field's
  // place.
  if (it->leaving >= 0) {
    put_name(line, &len, kOutColumn, column_name(env, kkt, it->leaving));
    put_at(line, &len, len, "\n");
  } else {
    put_at(line, &len, len, it->entering_status == kAtUpper ? "    goes to upper bound\n" : "    goes to lower bound\n");
  }
  // The line goes through "%s" because a column name may contain a percent sign.
  msg_printf(env->chan_results, "%s", line);
}

// Leaves the state untouched, so asking twice about one iteration gives the same answer. At level
// 1 with 3 stored factorizations and an unchanged phase, iteration 57 gets a line at count 4 but
// none at count 3.
bool qp_log_wants_line(Environment *env, const QpLogState *state, int64_t iteration, int32_t phase,
                       int64_t refactor_count) {
  if (!env || !state) return false;
  const int32_t level = kParamSimdisplay.get(env);
  return level >= 2 ||
         (level == 1 && (iteration == 1 || refactor_count > state->refactor_count || phase != state->phase));
}

void qp_log_iteration(Environment *env, const Problem *kkt, QpLogState *state, const QpLogIteration *it) {
  if (!env || !state || !it) return;
  const int32_t level = kParamSimdisplay.get(env);
  if (level >= 2) {
    qp_display_line(env, kkt, it);
  } else if (qp_log_wants_line(env, state, it->iteration, it->phase, it->refactor_count)) {
    qp_log_line(env, it->iteration, it->phase, it->objective);
    state->refactor_count = it->refactor_count;
  }
  // Stored even when no line was written, since the next call compares against the previous
  // iteration; qp_log_moved does the same when it skips this call.
  state->phase = it->phase;
}
