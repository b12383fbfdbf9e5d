// The texts of the solution statuses: the long text ZRVgetstatstring hands
// out and the short text of the MIP node log. The table is static and
// read-only, so lookups are safe from any thread.
#include <cstring>

#include "solution/query.h"

namespace {

// Translates a numeric solution status into a long or short text written to the caller's buffer.
// Both query functions scan one constant table through find_status and copy the chosen text with
// put_text. The return value tells whether the code was known: the buffer itself when it was, null
// when it was not, with a fallback text in the buffer either way.
struct StatusTextEntry {
  // Zero is reserved for the end row, so it can't be given to a real status.
  int code;
  // Not unique: 109 and 116 both read "error termination", and 11 and 107 both read "time limit
  // exceeded", so a text can't be mapped back to its code.
  const char *text;
  // At most 18 characters except for codes 128 (27) and 133 (20), which matters to anyone lining
  // these up in a fixed-width column.
  const char *short_text;
};

// Every code once, ended by the row with code 0.
const StatusTextEntry kStatusTexts[] = {
    {1, "optimal", "optimal"},
    {2, "unbounded", "unbounded"},
    {3, "infeasible", "infeasible"},
    {4, "unbounded or infeasible", "unbd or infeasible"},
    {5, "optimal with unscaled infeasibilities", "opt/unscaled inf."},
    {6, "non-optimal", "non-optimal"},
    {10, "iteration limit exceeded", "iter lim exceeded"},
    {11, "time limit exceeded", "time lim exceeded"},
    {12, "objective limit exceeded", "obj limit exceeded"},
    {13, "user aborted", "user aborted"},
    {14, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {15, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {16, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {17, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {18, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {19, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {20, "optimal face unbounded", "opt face unbounded"},
    {21, "primal objective limit exceeded", "prim olim exceeded"},
    {22, "dual objective limit exceeded", "dual olim exceeded"},
    {23, "feasible solution", "feasible solution"},
    {24, "satisfies first-order optimality conditions", "first order"},
    {25, "deterministic time limit exceeded", "dettilim exceeded"},
    {30, "conflict feasible", "conflict feasible"},
    {31, "minimal conflict", "minimal conflict"},
    {32, "non-minimal conflict", "non-min conflict"},
    {33, "conflict time limit exceeded", "conf timelim exc."},
    {34, "conflict iteration limit exceeded", "conf iterlim exc."},
    {35, "conflict node limit exceeded", "conf nodelim exc."},
    {36, "conflict objective limit exceeded", "conf objlim exc."},
    {37, "conflict memory limit exceeded", "conf memlim exc."},
    {38, "conflict user abort", "conf user abort"},
    {39, "conflict deterministic time limit exceeded", "conf dettilim exc."},
    {101, "integer optimal solution", "int optimal sol."},
    {102, "integer optimal, tolerance", "int optimal (tol)"},
    {103, "integer infeasible", "integer infeasible"},
    {104, "solution limit exceeded", "sol limit exceeded"},
    {105, "node limit exceeded", "node lim exc, feas"},
    {106, "node limit exceeded, no integer solution", "node lim, no sol"},
    {107, "time limit exceeded", "time lim exc, feas"},
    {108, "time limit exceeded, no integer solution", "time lim, no sol"},
    {109, "error termination", "error, feasible"},
    {110, "error termination, no integer solution", "error, no solution"},
    {111, "memory limit exceeded", "memory lim, feas"},
    {112, "memory limit exceeded, no integer solution", "memory lim, no sol"},
    {113, "aborted", "aborted, feasible"},
    {114, "aborted, no integer solution", "aborted, no sol"},
    {115, "integer optimal with unscaled infeasibilities", "opt, unscaled inf"},
    {116, "error termination", "error, feas, tree"},
    {117, "error termination, no integer solution, no tree", "error, no sol,tree"},
    {118, "integer unbounded", "integer unbounded"},
    {119, "integer infeasible or unbounded", "int inf or unbound"},
    {120, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {121, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {122, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {123, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {124, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {125, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {126, "feasopt aborted", "feasopt aborted"},
    {127, "integer feasible solution", "integer feasible"},
    {128, "populate solution limit exceeded", "populate sol limit exceeded"},
    {129, "all reachable solutions enumerated, integer optimal", "enum completed"},
    {130, "all reachable solutions enumerated, pool tolerance", "enum (tol) compltd"},
    {131, "deterministic time limit exceeded", "dettilim exc, feas"},
    {132, "deterministic time limit exceeded, no integer solution", "dettilim, no sol"},
    {133, "constructed relaxation is unbounded", "relaxation unbounded"},
    {203, "iteration limit exceeded", "iter lim exc, feas"},
    {204, "iteration limit exceeded, no integer solution", "iter limit, no sol"},
    {0, nullptr, nullptr},
};

// Codes have gaps, such as 6 to 10 and 133 to 203, so they can't index the table directly. The
// scan compares every row in turn and does not depend on their order: 7 matches nothing and runs
// to the end row.
const StatusTextEntry *find_status(int code) {
  // The end test precedes the comparison, so looking up code 0 yields null and never the end row,
  // whose null texts put_text could not copy. Without that row the loop would run past the array.
  for (const StatusTextEntry *e = kStatusTexts; e->code != 0; ++e)
    if (e->code == code) return e;
  return nullptr;
}

// The buffer's size is not passed in, so the caller must provide room for the longest text: 55
// bytes for the long form (code 132, 54 characters) and 28 for the short form (code 128).
char *put_text(char *buf, const char *text) {
  // The extra byte carries the terminating zero: "optimal" has 7 characters and 8 bytes are
  // copied. Source and destination must not overlap.
  std::memcpy(buf, text, std::strlen(text) + 1);
  return buf;
}

}  // namespace

// The environment is not used, so the lookup depends on the code alone.
char *query_get_statstring(Environment *, int code, char *buf) {
  const StatusTextEntry *e = find_status(code);
  if (!e) {
    put_text(buf, "Unknown status value");
    // Null is returned although the buffer was filled, so a caller that wants the fallback text
    // must read its own buffer and not the result.
    return nullptr;
  }
  // A row returned by find_status has a nonzero code, and such rows have both texts set, so no
  // null check is needed here.
  return put_text(buf, e->text);
}

// Follows the same return convention as the long form, with its own fallback wording, which at 18
// characters is no longer than most short texts.
char *query_get_statstring_short(int code, char *buf) {
  const StatusTextEntry *e = find_status(code);
  if (!e) {
    put_text(buf, "Unknown stat value");
    return nullptr;
  }
  return put_text(buf, e->short_text);
}
