// The engine of the bit-flip search: a 0/1 assignment of every column (the
// MIP's columns, then the bit columns the search adds for small integer or
// continuous ranges) with, per row, its activity, the columns whose flip
// would repair it and a violation score measured in flips of an average
// repairing coefficient; the same for the objective against a target. A
// pass flips one column at a time, chosen by a tabu greedy scan or a
// random walk, until every row holds and the objective meets its target
// (total score 0), the steps run out or the search stalls.
//
// Everything is incremental: a flip touches only the rows of the flipped
// column. The repairing sets are circular lists with lazy deletion (an
// entry is not searched for when its column stops repairing; a list is
// compacted only when it grows past 1.5 times its live count plus 3),
// whose entries come in blocks of 4096. Random numbers come from a buffer
// of 2048 uniform draws of the thread's generator refilled at once; with
// the deterministic flag the engine draws none.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct HeurContext;
struct HeurStatBlock;

constexpr int32_t kBitflipBlockNodes = 4096;
constexpr int32_t kBitflipRandomBuffer = 2048;
constexpr double kBitflipNoTarget = 1e20;

// An entry of a repairing list: the column and its coefficient in the row
// (in the objective for the objective's list).
struct BitflipNode {
  double coef;
  int32_t col;
  BitflipNode *next;
};

struct BitflipBlock {
  BitflipBlock *next;
  BitflipNode nodes[kBitflipBlockNodes];
};

// A column written as its own 0/1 value (weight 1) plus bits k = 0 .. bits-1
// of weight 2^(k+1); its bit columns are first_bit, first_bit + 1, ...
// (numbered after the MIP's columns). lower_row: the column has a row
// "value at least its rounded lower bound" besides its upper-bound row.
struct BitflipExpansion {
  int32_t col;
  int32_t first_bit;
  int32_t bits;
  int32_t lower_row;
};

// The entries of a set of columns in a set of rows, column by column:
// column c's entries are beg[c] .. end[c] - 1 (rows numbered over all rows,
// the extra rows after the MIP's).
struct BitflipEntries {
  int64_t count = 0;
  const int64_t *beg = nullptr;
  const int64_t *end = nullptr;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
};

struct BitflipWork {
  // Links.
  Environment *env = nullptr;
  Problem *problem = nullptr;
  Problem *node_lp = nullptr;
  MipSolveRecord *solve = nullptr;
  MipData *mip = nullptr;
  const HeurContext *ctx = nullptr;  // the hand-over's context
  HeurStatBlock *gen = nullptr;      // the thread's generator

  // Rows: the MIP's (nrows), then the extra rows of the expansions
  // (nextra); rhs and sense over all of them ('L', 'G' or 'E').
  int32_t nrows = 0;
  int32_t nextra = 0;
  int32_t rows = 0;  // nrows + nextra
  double *rhs = nullptr;
  char *sense = nullptr;

  // Columns: the MIP's (ncols), then the bits (nbits); objective over all.
  int32_t ncols = 0;
  int32_t nbits = 0;
  int32_t cols = 0;  // ncols + nbits
  double *obj = nullptr;
  double obj_constant = 0.0;
  double obj_sense = 1.0;  // 1 minimise, -1 maximise

  // Entry blocks: the MIP's columns in the MIP's rows (the problem's own
  // arrays), the bits in the MIP's rows, the MIP's columns in the extra
  // rows, the bits in the extra rows. The bits' blocks are indexed by bit
  // number (0 .. nbits-1).
  BitflipEntries mip_in_mip, bits_in_mip, mip_in_extra, bits_in_extra;
  int64_t *own = nullptr;  // the arrays the work record owns for the blocks
  int32_t *own_ind = nullptr;
  double *own_val = nullptr;

  BitflipExpansion *exp = nullptr;
  int32_t nexp = 0;
  int32_t nobjcols = 0;
  int32_t *objcols = nullptr;

  unsigned char *x = nullptr;       // the assignment
  unsigned char *best_x = nullptr;  // the pass's best assignment

  // The columns flipped since the best assignment was saved.
  int32_t *flips = nullptr;
  int32_t flip_cap = 0;
  int32_t flip_count = 0;
  int32_t flip_overflow = 0;

  double *act = nullptr;
  double objval = 0.0;  // the objective of the assignment, constant included
  double *score = nullptr;
  double *lower_sum = nullptr;
  double *raise_sum = nullptr;
  double obj_make_sum = 0.0;
  double obj_score = 0.0;
  double z = 0.0;  // total score
  double target = 0.0;  // minimising-form target times the sense; +/-1e20 none

  int32_t violated = 0;  // violated rows, plus 1 while the objective misses its target
  int32_t *vlist = nullptr;
  int32_t vsize = 0;

  int32_t *lower_count = nullptr;
  int32_t *raise_count = nullptr;
  int32_t *lower_len = nullptr;
  int32_t *raise_len = nullptr;
  BitflipNode **lower_list = nullptr;
  BitflipNode **raise_list = nullptr;
  int32_t obj_make_count = 0;
  int32_t obj_len = 0;
  BitflipNode *obj_list = nullptr;

  int32_t fresh = 1;  // the per-row arrays are still zero after the build
  BitflipNode *free_nodes = nullptr;
  BitflipBlock *blocks = nullptr;

  int64_t step = 0;  // the tabu clock
  int64_t *tabu = nullptr;
  double noise = 0.04;
  unsigned char *row_mark = nullptr;
  unsigned char *col_mark = nullptr;

  int32_t rand_next = kBitflipRandomBuffer;
  double *rand_buf = nullptr;
  int32_t deterministic = 0;
  uint64_t draws = 0;  // random numbers taken (tests: none when deterministic)

  double tol = 1e-6;  // the feasibility tolerance
};

// Frees every array and node block of the record (null: nothing).
void bitflip_work_free(BitflipWork *w);

// The next uniform number in [0, 1) from the buffer, refilled from the
// thread's generator when used up. Never called in deterministic mode.
double bitflip_random(BitflipWork *w);

// The whole state from the assignment. *stuck: 1 when a violated row (or
// the objective) has no repairing column; the row in *stuck_row (-1: the
// objective). 0 or 1001.
int heur_bitflip_init_rows(BitflipWork *w, int32_t *stuck, int32_t *stuck_row);

// One pass from the current state (see the file comment): *found 1 when the
// pass ended with a complete point that the hand-over accepted, its
// objective in *objective; *best the pass's best total score. 0, 1001 or
// the termination check's status (mapped for a MIP without solution).
int heur_bitflip_pass(BitflipWork *w, int32_t *found, double *objective, double *best);

// The column to flip (-1 none) and the total score its flip would give.
int32_t heur_bitflip_pick_move(BitflipWork *w, int32_t walk, double best, double *zflip);

// What a greedy scan keeps over the lists it looks at.
struct BitflipChoice {
  int32_t col = -1;
  double score = 1e20;
  double tie = 1e20;
  int32_t ties = 0;
};
// The greedy scan of one list, against the pass's best total score best.
// list is the list's stored position (advanced to the last entry looked at);
// row the list's row (-1: the objective), lowers its direction.
void heur_bitflip_scan_candidates(BitflipWork *w, BitflipNode **list, int32_t len, int32_t row, int32_t lowers,
                                  double best, BitflipChoice *choice);

// The total score flipping column j would give; changes nothing.
double heur_bitflip_eval_flip(BitflipWork *w, int32_t j);

// Flips column j and updates the state. *stuck 1 when a row (or the
// objective) is left violated with no repairing column. 0 or 1001.
int heur_bitflip_flip(BitflipWork *w, int32_t j, int32_t *stuck);

// Keeps, in order, each listed row other than drop whose score is positive,
// once.
void heur_bitflip_compact_violated(BitflipWork *w, int32_t drop);

// Appends (col, coef) to row i's lower or raise list. 0 or 1001.
int heur_bitflip_add_decreaser(BitflipWork *w, int32_t i, int32_t col, double coef);
int heur_bitflip_add_increaser(BitflipWork *w, int32_t i, int32_t col, double coef);

// Recomputes the whole state from the assignment and compares it with the
// incremental one (activities, objective, repairing counts and sums,
// scores, Z, the violated count, and that every violated row is listed and
// every repairing column in its list): the number of mismatches beyond tol
// (a relative tolerance on the sums). For tests and checks.
int32_t bitflip_state_mismatches(const BitflipWork *w, double tol);

// The column entries of j over all rows, MIP rows first: calls f(row, coef).
template <class F> inline void bitflip_for_entries(const BitflipWork *w, int32_t j, F &&f) {
  const BitflipEntries *a = j < w->ncols ? &w->mip_in_mip : &w->bits_in_mip;
  const BitflipEntries *b = j < w->ncols ? &w->mip_in_extra : &w->bits_in_extra;
  const int32_t c = j < w->ncols ? j : j - w->ncols;
  if (a->beg)
    for (int64_t k = a->beg[c]; k < a->end[c]; ++k) f(a->ind[k], a->val[k]);
  if (b->beg)
    for (int64_t k = b->beg[c]; k < b->end[c]; ++k) f(b->ind[k], b->val[k]);
}
