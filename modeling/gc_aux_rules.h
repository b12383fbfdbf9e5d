// Auxiliary-column rules: what a linearisation of general constraints
// leaves on the problem so that the values of the columns it added can be
// computed from the others (fill, head first, when a point is carried into
// the linearised problem) and the columns it removed or defined recovered
// (adjust, newest first, when a solution is carried back).
//
// Every fill operation marks with GC_AUX_FILLED each column it writes in the
// marker array when one is given (an entry of -1 stays -1): the crush of a
// point gathers the columns so marked as known. This holds for every rule.
#pragma once
#include <cstdint>

#include "model/problem.h"

constexpr int32_t GC_AUX_FILLED = 2;

struct GcAuxRuleOps {
  // Computes the rule's columns in x from the columns they depend on;
  // marks (may be null) receives GC_AUX_FILLED for each column written.
  int (*fill)(Environment *env, void *data, double *x, int32_t *marks);
  // Recovers the columns the rule removed or defined from the others.
  int (*adjust)(Environment *env, void *data, double *x);
  void (*free)(void **data, TickCounter *ticks);
};

struct GcAuxRule {
  GcAuxRule *next;
  GcAuxRule *previous;
  const GcAuxRuleOps *ops;  // owned by the kind that made the rule
  void *data;               // owned by the rule
};

// Marks column j as filled by a rule (a null array or an entry of -1 is
// left alone).
inline void gc_aux_mark_filled(int32_t *marks, int32_t j) {
  if (marks && marks[j] != -1) marks[j] = GC_AUX_FILLED;
}

// Appends a rule at the tail; the rule owns data from then on (also when
// the append fails with 1001, in which case data is freed).
int gc_aux_rule_append(Problem *lp, const GcAuxRuleOps *ops, void *data);
// The fill operation of every rule, head first; the first non-zero status.
int gc_aux_rules_apply(Environment *env, Problem *lp, double *x, int32_t *marks);
// The adjust operation of every rule, tail first; the first non-zero status.
int gc_aux_rules_adjust(Environment *env, Problem *lp, double *x);
int32_t gc_aux_rule_count(const Problem *lp);
// Frees every rule of the problem and empties the list.
void gc_aux_rules_free(Problem *lp, TickCounter *ticks);
// The same on the owner record (its release).
struct GcOwner;
void gc_aux_rules_release(GcOwner *o, TickCounter *ticks);

// A list of rules taken off a problem, so that its points can still be
// extended and recovered after the problem is gone (presolve keeps the
// rules of its private linearised copy with its record).
struct GcAuxRuleList {
  GcAuxRule *head;
  GcAuxRule *tail;
};
// Moves every rule of lp into a new list (null with no rules); lp keeps
// none. 1001 without memory, lp's rules then untouched.
int gc_aux_rules_take(Problem *lp, GcAuxRuleList **out);
int gc_aux_list_apply(Environment *env, const GcAuxRuleList *list, double *x, int32_t *marks);
int gc_aux_list_adjust(Environment *env, const GcAuxRuleList *list, double *x);
void gc_aux_list_free(GcAuxRuleList **list, TickCounter *ticks);
