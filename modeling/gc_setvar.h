// Set variables: kind 12 of the general-constraint store. A set variable's
// value is a set of numbers drawn from a finite list of possible values; a
// list of required values must belong to it. It stays a record until the
// general constraints are linearised; then each possible value gets one
// binary column, its membership binary (1 when the value is in the set).
// The set constraints of kinds 13 to 26 (modeling/gc_setcons.h,
// modeling/gc_setrel.h) name set variables by their index among the kind-12
// records and resolve it only when they are linearised: the driver treats
// kinds in ascending order, so every set variable has its binaries by then.
//
// A set holds a value once: possible values must be distinct (exact
// floating-point equality; a NaN equals nothing, so it can never be matched).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_store.h"

constexpr int32_t GC_KIND_SETVAR = 12;

// The name under which every lookup of a set variable by index reports an
// index out of range.
constexpr const char *kSetVarLookupRoutine = "ZRVPgcGetLinGC";

struct SetVar {
  int32_t value_count;       // n
  double *possible_values;   // n, distinct, in the caller's order
  int32_t required_count;    // m
  double *required_values;   // m
  int32_t *member_columns;   // n: membership binary of each value; 0 until linearised
  int32_t *value_status;     // n: -1 from creation on, never written afterwards
};

extern const GcHandlerTable kSetVarHandlers;

// Position of the first entry of values equal to v, -1 when none is.
int32_t setvar_find_value(int32_t n, const double *values, double v, TickCounter *ticks);

// Set variable index of the problem: 0 and the record, or the range message
// under kSetVarLookupRoutine and 1200 (also when the problem has none).
int setvar_lookup(Environment *env, Problem *lp, int32_t index, SetVar **out);

// The membership binary of v in X after X was linearised, -1 when v is not
// a possible value of X.
int32_t setvar_member_binary(const SetVar *x, double v, TickCounter *ticks);

// The exported operations. Checks, in order: 1003 for a negative count,
// 1004 for a missing array with a positive count, 1222 "Duplicate entry"
// for a possible value given twice, 1001. Nothing is stored or changed on
// failure; chgsetvar and getsetvarvalues look the index up first (1200).
int setvar_add(Environment *env, Problem *lp, int n, const double *values, int m, const double *required,
               const char *name);
int setvar_chg(Environment *env, Problem *lp, int index, int n, const double *values, int m,
               const double *required);
// For each queried value: -1 when it is a possible value, 0 otherwise.
int setvar_get_values(Environment *env, Problem *lp, int index, int k, const int *queried, int *status_out);
