// Indicator constraints: a linear constraint tied to the value of one
// column. Type 1 ("->"): when the indicator is on, the linear part holds;
// type 2 ("<-"): when the linear part holds, the indicator is on; type 3
// both. The indicator is on at 1, or at 0 when complemented. They are kind 6
// of the general-constraint store; every query looks at the store first and
// at the problem's single-column table (IndicatorData) only without one.
#pragma once
#include <cstdint>

#include "model/mipparts.h"
#include "modeling/gc_store.h"

struct IndicatorConstraint {
  GcIndexList indicator;  // one entry, or none; role 1
  SparseRowBuf row;       // the linear part; role 0
  int32_t work_index;     // -1 when made or copied
  uint8_t flags;          // bit 0 mark, bit 1 complemented, bits 2..5 the type
};

constexpr uint8_t GCIND_COMPLEMENTED = 2;
inline int32_t gcind_type(const IndicatorConstraint *c) { return (c->flags >> 2) & 15; }
inline bool gcind_complemented(const IndicatorConstraint *c) { return (c->flags & GCIND_COMPLEMENTED) != 0; }
inline int32_t gcind_column(const IndicatorConstraint *c) {
  return c->indicator.length == 1 ? c->indicator.ind[0] : -1;
}

extern const GcHandlerTable kIndicatorHandlers;

// Adds one constraint (announcing change event 11 first; the internal form
// announces nothing). 1002, 1009, 1023, 1003 (count < 0), 1004 (null arrays
// with count > 0), 1201 for an index or indicator column outside the
// columns (always), 1225/1233/1222 under the data check, 1001.
int gc_add_indicator(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented, int32_t count,
                     double rhs, char sense, const int32_t *indices, const double *values, int32_t type,
                     const char *name);
int gc_add_indicator_internal(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented,
                              int32_t count, double rhs, char sense, const int32_t *indices, const double *values,
                              int32_t type, const char *name);
// A batch, all or nothing (model/mipparts.h).
int gc_add_indicator_batch(Environment *env, Problem *lp, const IndicatorBatch *batch);

// Constraint which (trusted) from the store, else from the table; the
// surplus convention on the linear part. Outputs may be null.
int gc_get_indicator(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                     int32_t *count, double *rhs, char *sense, int32_t *indices, double *values, int32_t space,
                     int32_t *surplus, int32_t *type, int32_t which);
// The same without bringing the problem up to date (the record's answer).
int gcind_read(const Problem *lp, int32_t *indicator_column, int32_t *complemented, int32_t *count, double *rhs,
               char *sense, int32_t *indices, double *values, int32_t space, int32_t *surplus, int32_t *type,
               int32_t which, TickCounter *ticks);
// The same with its own range check (1200).
int gc_get_indicator_ext(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                         int32_t *count, double *rhs, char *sense, int32_t *indices, double *values, int32_t space,
                         int32_t *surplus, int32_t *type, int32_t which);

// The number of indicator constraints: kind 6 of the store, else the
// table's entries, else 0.
int32_t gcind_count(const Problem *lp);
// The names of the problem's indicator constraints from the same source as
// the count (the store's, else the table's), or null while none is named.
const NameSet *gcind_names(const Problem *lp);

int gcind_check(Environment *env, const void *record, const double *x);
int gcind_append_entries(Environment *env, Problem *lp, int32_t i, int32_t n, const int32_t *ind, const double *val);
double gcind_row_slack(Environment *env, Problem *lp, int32_t i, const double *x);
int32_t gcind_indicator_column(const GcStore *store, int32_t i);
int32_t gcind_sense(const GcStore *store, int32_t i);
// Adds to target, as rows without names, what the constraints imply at x:
// the linear part of every constraint whose indicator is on ("->" part),
// and the reversed linear part, moved by the feasibility tolerance, of
// every one whose indicator is off ("<-" part). The first failing add's
// status, else 0.
int gcind_rows_for_point(Environment *env, const GcStore *store, Problem *target, const double *x);
