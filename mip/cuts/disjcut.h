// Disjunctive cut from the two optimal bases of a split x_p <= fl or
// x_p >= ce, solved on the standard form of the node LP (sep_disj.h builds
// it and solves the branches).
//
// The cut is read off the down branch: its reduced costs on the columns
// whose status differs between the two bases (the list D), and on p the
// reduced cost plus z_d - z_u, give an inequality that the down vertex meets
// with equality and that holds over the down branch by the signs of the
// reduced costs. The same inequality, written in the nonbasic space of the
// up basis (through a BTRAN on the up basis), must have the up reduced costs
// on the columns whose status differs (the list U), which the agreement
// check confirms; columns nonbasic with the same status in both bases whose
// up coefficient has the wrong sign get the coefficient that makes it 0.
// The inequality is then strengthened on its integer columns by the split,
// its slacks are substituted out by their rows, and it is normalised.
//
// Between reading the multipliers and the checks, a depth search moves the
// multipliers along directions that keep both representations and the
// inequality's value 0 at both vertices, and that make the cut farther from
// the node point (disj_ratio_test bounds each step by the signs the bases
// ask); each stage fixes the column that blocked it. Its dense work (a
// reduced matrix of the stages' constraints over D) is allocated per
// candidate; without it the candidate gets no cut.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPoolSet;
struct Problem;

// Basis statuses (those of the basis query).
enum : int32_t { kDisjAtLower = 0, kDisjBasic = 1, kDisjAtUpper = 2, kDisjFree = 3 };

// The standard form of a node LP: every row an equation, one slack column
// per inequality or ranged row (ranged rows over their range: bounds [0,
// width]), all in the model's space. Columns 0..n-1 are the node LP's,
// n..N-1 the slacks.
struct DisjStandardForm {
  int32_t n, N, m;
  int32_t model_rows;        // rows 0..model_rows-1 are model rows, the rest cut rows
  const int64_t *col_begin;  // N + 1
  const int32_t *col_row;
  const double *col_value;
  const int64_t *row_begin;  // m + 1
  const int32_t *row_col;
  const double *row_value;
  const double *obj, *lb, *ub;  // N
  const double *rhs;            // m
  const int32_t *slack_row;     // N - n: the row of slack column n + k
  const double *slack_coef;     // N - n: its coefficient, +1 or -1
  const char *ctype;            // n: 'C' continuous, anything else integer
};

// One branch: its optimal value, reduced costs and column statuses (N).
struct DisjBranch {
  double z;
  const double *dj;
  int32_t *status;
};

// Scratch of a derivation, sized by the caller once per call.
struct DisjCutScratch {
  double *gamma;       // N
  double *mu, *nu;     // N: multipliers by column (0 off the lists)
  int32_t *in_d;       // N: 1 for a column of D
  int32_t *in_u;       // N: 1 for a column of U
  int32_t *up_row;     // N: basis row of the column in the up basis, -1 nonbasic
  double *y;           // m
  int32_t *head;       // m
  double *basic_x;     // m
  int32_t *mark_side;  // n: -1 unmarked, 0 down side, 1 up side
  double *mark_value;  // n
  int32_t *cut_index;  // n
  double *cut_value;   // n
};

// What one derivation needs besides the branches.
struct DisjCutInput {
  Environment *env;
  Problem *lp;  // the standard-form problem, its up-branch basis loaded
  const DisjStandardForm *sf;
  const double *xbar;  // N: the node point in standard form
  int32_t p;
  double fl, ce;
  int32_t tag;
  CutPoolSet *set;  // null: the cut is formed but not handed on
  int32_t thread;
  DisjCutScratch *scratch;
};

enum class DisjOutcome : int32_t {
  NoCut,     // the candidate is done
  Cut,       // the pool took the cut
  EndCall,   // the separation call ends with status 0
  NoMemory,  // the dense work was not available: no cut, warn once
};

// Largest lists the derivation takes (columns of D besides p).
constexpr int32_t kDisjMaxDifferences = 200;

// Derives the cut of one candidate and hands it to the pool: 0 or a status
// that ends the call (negated for the basis solves of the problem). The cut
// (sum value x <= rhs over the node LP's columns) stays in scratch->cut_index
// and cut_value, its size in *nnz and its right-hand side in *rhs. down->status
// and up->status are read and written back unchanged.
int disj_cut_derive(const DisjCutInput *in, const DisjBranch *down, const DisjBranch *up, DisjOutcome *outcome,
                    int32_t *nnz, double *rhs);

// The amount t an integer column's coefficient loses by the split (the
// right-hand side loses t times the column's bound on that side): v is its
// multiplier on the down side (side 0) or up side (side 1), at_lower its
// status there, mu_p and nu_p the split column's multipliers. 0 when
// |mu_p - nu_p| <= 1e-5.
double disj_split_strengthening(int32_t side, bool at_lower, double v, double mu_p, double nu_p);

// Ratio test of a step along w for the values v at positions 0..count-1,
// the column of each in column[] and the statuses by column in status[]:
// a value at its lower bound must stay >= 0, at its upper bound <= 0; a free
// position with |w| >= 1e-10 blocks at 0. t_plus >= 0 (1e75 when nothing
// blocks), t_minus <= 0 (-1e75), the blocking positions -1 when none.
struct DisjRatio {
  double t_plus;
  int32_t block_plus;
  double t_minus;
  int32_t block_minus;
};
void disj_ratio_test(int32_t count, const double *w, const int32_t *status, const int32_t *column, const double *v,
                     DisjRatio *out, TickCounter *ticks);

// Row `row` of a row-major matrix of width `width` set to the unit vector
// at `position`.
void disj_unit_row(int32_t row, int32_t width, int32_t position, double *matrix, TickCounter *ticks);
