// Set constraints on a numeric column x of the problem and one set variable
// S (modeling/gc_setvar.h): kinds 13 to 17 of the general-constraint store.
//   13 member  x = the membership binary of a value v in S (x = 0 when S
//              cannot hold v)
//   14 card    x = the number of values in S
//   15 sum     x = the sum of the weights of the values in S
//   16 min     x = the least weight of the values in S (x >= the least
//              weight of all when S is empty)
//   17 max     x = the greatest weight of the values in S (x <= the greatest
//              weight of all when S is empty)
// Weight i belongs to possible value i of S. The set variable index is
// resolved when the constraint is linearised; a weight count other than the
// number of possible values is refused then (1200), before anything is
// added. Min and max state "value i in S -> x <= w_i" (x >= w_i for max)
// as indicator constraints, which the driver's next pass takes.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_buffers.h"
#include "modeling/gc_store.h"

constexpr int32_t GC_KIND_SET_MEMBER = 13;
constexpr int32_t GC_KIND_SET_CARD = 14;
constexpr int32_t GC_KIND_SET_SUM = 15;
constexpr int32_t GC_KIND_SET_MIN = 16;
constexpr int32_t GC_KIND_SET_MAX = 17;

struct SetMemberCons {
  GcIndexList column;  // x: one entry
  int32_t setvar_index;
  double member_value;
};

struct SetCardCons {
  GcIndexList column;
  int32_t setvar_index;
};

// Kinds 15, 16 and 17.
struct SetWeightedCons {
  GcIndexList column;
  int32_t setvar_index;
  int32_t weight_count;
  double *weights;  // in the same block, after the fixed part
};

extern const GcHandlerTable kSetMemberHandlers;
extern const GcHandlerTable kSetCardHandlers;
extern const GcHandlerTable kSetSumHandlers;
extern const GcHandlerTable kSetMinHandlers;
extern const GcHandlerTable kSetMaxHandlers;

// The exported operations. Checks: 1003 for a negative weight count, 1004
// for missing weights with a positive count, x (1201 with the message of a
// column index), 1001. Nothing is stored on failure; S is not checked here.
int setvar_add_member(Environment *env, Problem *lp, int x, int set_var, double v, const char *name);
int setvar_add_card(Environment *env, Problem *lp, int x, int set_var, const char *name);
int setvar_add_sum(Environment *env, Problem *lp, int x, int set_var, int k, const double *weights,
                   const char *name);
int setvar_add_min(Environment *env, Problem *lp, int x, int set_var, int k, const double *weights,
                   const char *name);
int setvar_add_max(Environment *env, Problem *lp, int x, int set_var, int k, const double *weights,
                   const char *name);
