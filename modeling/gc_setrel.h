// Relations between set variables (modeling/gc_setvar.h) and against
// constant lists: kinds 18 to 26 of the general-constraint store. They name
// no ordinary column; each becomes rows over membership binaries (and, for
// intersect, neq and neqcst, binaries of their own) when the general
// constraints are linearised. "v in X" means v is a possible value of X.
//   18 subset         P is contained in Q; strict: and P differs from Q
//   19 domain         S against a list D: subset (S in D), superset (D in S),
//                     disjoint (no value of D in S); strict, unless disjoint,
//                     makes the subset or superset proper (D counted by its
//                     distinct values)
//   20 union          P = Q united with R
//   21 intersection   P = Q intersected with R
//   22 nullintersect  P and Q hold no value in common
//   23 intersect      some value possible for both is held by both or by
//                     neither (no such value: infeasible)
//   24 eq             P = Q
//   25 neq            P differs from Q
//   26 neqcst         S differs from D on at least one possible value of S
// Set variable indices are resolved when linearised (the range message and
// 1200 before anything of the constraint is added).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_store.h"

constexpr int32_t GC_KIND_SET_SUBSET = 18;
constexpr int32_t GC_KIND_SET_DOMAIN = 19;
constexpr int32_t GC_KIND_SET_UNION = 20;
constexpr int32_t GC_KIND_SET_INTERSECTION = 21;
constexpr int32_t GC_KIND_SET_NULLINTERSECT = 22;
constexpr int32_t GC_KIND_SET_INTERSECT = 23;
constexpr int32_t GC_KIND_SET_EQ = 24;
constexpr int32_t GC_KIND_SET_NEQ = 25;
constexpr int32_t GC_KIND_SET_NEQCST = 26;

// Kinds 22 to 25.
struct SetPairCons {
  int32_t first_setvar;
  int32_t second_setvar;
};

// Kinds 18, 20 and 21: third is the strict flag of subset, R of union and
// intersection.
struct SetTripleCons {
  int32_t first_setvar;
  int32_t second_setvar;
  int32_t third;
};

struct SetDomainCons {
  int32_t first_setvar;
  int32_t const_count;
  double *const_values;  // in the same block, after the fixed part
  int32_t subset_flag, superset_flag, disjoint_flag, strict_flag;
};

struct SetConstCons {
  int32_t first_setvar;
  int32_t const_count;
  double *const_values;
};

// The handler table of a relation kind (18..26), null for another code.
const GcHandlerTable *setrel_handler_table(int32_t kind);

// The exported operations. Checks: 1003 for a negative count, 1004 for a
// missing list with a positive count, 1001. No set variable index is
// checked here. Nothing is stored on failure.
int setvar_add_subset(Environment *env, Problem *lp, int p, int q, int strict, const char *name);
int setvar_add_domain(Environment *env, Problem *lp, int s, int k, const double *values, int subset, int superset,
                      int disjoint, int strict, const char *name);
int setvar_add_union(Environment *env, Problem *lp, int p, int q, int r, const char *name);
int setvar_add_intersection(Environment *env, Problem *lp, int p, int q, int r, const char *name);
int setvar_add_nullintersect(Environment *env, Problem *lp, int p, int q, const char *name);
int setvar_add_intersect(Environment *env, Problem *lp, int p, int q, const char *name);
int setvar_add_eq(Environment *env, Problem *lp, int p, int q, const char *name);
int setvar_add_neq(Environment *env, Problem *lp, int p, int q, const char *name);
int setvar_add_neqcst(Environment *env, Problem *lp, int s, int k, const double *values, const char *name);
