// Pricing bias weights: the multipliers that the pricing selectors of both
// simplex methods apply to their scores. While a record is weighted its
// weights favour structurally cheap pivots; while it is unweighted every
// weight is 1 and the selection is plain.
//
// Callers: the dual work record (one weight per basis position), the primal
// work record (one weight per column, slacks included) and the QP simplex set
// up and own a PricingBias each; the factorization reaches the refactorization
// and update operations through the hooks installed by price_install_factor_hooks
// (simplex/pricing/row_copy.h); the crossover asks for mode 0 and recomputes the row
// weights; strong branching saves and restores the dual record.
//
// Modes (PricingBias::mode):
//   0 on, weights not yet computed (unit)     4 switched off (unit)
//   1 on, row weights computed                5 troubled, row weights pending
//   2 on, column weights computed               (weights as the mode before left them)
//   3 off for now (unit)                      6 troubled, row weights kept
//                                             7 troubled, column weights kept
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

struct Problem;
struct TickCounter;

// Saved weights of a record while strong branching runs its trials.
struct PricingBiasSave {
  int32_t mode;
  double *block;  // the saved weights, or null when the mode had unit weights
};

// Bytes of one block holding the record's head and three arrays of n doubles,
// each padded to 16 bytes; -1 when the size overflows.
int64_t bias_block_size(int32_t n);
// Places the arrays in block (after the room of the head) or keeps the arrays
// the record has when block is null; count n, h -1, all weights 1; mode 4 with
// off set (pivot strategy 0), else 3 when rows x user columns < 3e7, else 0.
void bias_init(PricingBias *bias, void *block, int32_t n, int32_t rows, int32_t user_cols, int off,
               TickCounter *ticks);
// Row weights after a refactorization (the dual record).
void splx_check_weight_reset(PricingBias *bias, Problem *lp, TickCounter *ticks);
// Column weights after a refactorization (the primal record).
void bias_column_weights_after_refactor(PricingBias *bias, Problem *lp, TickCounter *ticks);
// Incremental row weights after a basis change (modes 1 and 6 only).
void bias_update_after_pivot(PricingBias *bias, Problem *lp, TickCounter *ticks);
// The Markowitz threshold was raised: 1 -> 6, 2 -> 7, 4 stays, else 5.
void bias_mark_troubled(PricingBias *bias);
// A mode request t (0..7); t > 7 is ignored.
void bias_set_mode(PricingBias *bias, uint32_t t, TickCounter *ticks);
// Saves the weights and switches the record off; 0, or 1001 with the record
// unchanged. bias_restore undoes it once; a second restore copies nothing.
int bias_save(PricingBias *bias, PricingBiasSave *slot, TickCounter *ticks);
void bias_restore(PricingBias *bias, PricingBiasSave *slot, TickCounter *ticks);

// The offset h added to entry counts (1 without a usable simplex state).
double bias_entry_offset(const Problem *lp);
// Steps after the structural forward solve of the row-weight computation:
// reach holds the path counts by basis position; caps them, decides between
// the weighted modes and mode 3, and sets entries and weights from the basis
// header. The record's h must be set.
void bias_weights_from_reach(PricingBias *bias, const Problem *lp, TickCounter *ticks);
