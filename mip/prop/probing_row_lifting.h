// Lifting of the inequality rows of a presolved MIP by the implications
// probing found on their slacks. When a binary literal (column c at value v)
// implies that the slack of row i is at least w, the row may be strengthened
// by w times the literal without losing an integer point: for an 'L' row
// a x <= b and the literal x_c = 1 it becomes a x + w x_c <= b, for x_c = 0
// a x - w x_c <= b - w; a 'G' row takes the mirrored terms. Several literals
// of one clique (at most one of them true) may be added together. A premise
// may also be the 0/1 slack of another inequality row, which is then
// replaced by its row.
//
// Per row the literals are scored, s = w (1 + 0.1 k) with k the number of
// cliques holding the literal (s = w for a slack), and the best literal or,
// when its summed score is larger, the best clique of them is taken. All
// changes are collected first and merged into the column-major matrix in
// one pass; then the solve record's row copy, row classes and row ranges are
// built again, and the implications that spoke of the rewritten rows'
// slacks are dropped. The root relaxation calls it once, after its clique
// work, when the probing level is above 1.
//
// Work is charged to the environment's tick counter: 6 units per implication
// visited, 5 per entry of a slack's row that is copied.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;

// The change buffer: (column, row, value) per change, column -1 for a
// change of the row's right-hand side. Starts with room for 1024 changes
// and doubles when full.
struct RowLiftChanges {
  int32_t *col;
  int32_t *row;
  double *value;
  int64_t count;
  int64_t capacity;
};

// Work arrays of the lifting of one problem: n columns, m rows, literal key
// (n + m) * side + variable, variables numbered columns first, then row
// slacks.
struct RowLiftWork {
  int32_t n;
  int32_t m;
  char *done;             // m: row rewritten (its slack no longer what the table says)
  double *score;          // 2 (n + m): best score of the literal in this row, 0 unset
  int64_t *entry;         // 2 (n + m): the implication the score came from
  int64_t *touched;       // keys with a score
  int64_t touched_count;
  int32_t clique_count;
  double *clique_score;   // per clique: summed score of its scored literals
  int32_t *touched_cliques;
  int64_t touched_clique_count;
};

// Work arrays for n columns, m rows and the given number of cliques, the
// change buffer empty with room for 1024 changes. 0, 1001 (nothing kept) or
// 1003 for a negative size.
int mip_lift_work_alloc(RowLiftWork *work, RowLiftChanges *changes, int32_t n, int32_t m, int32_t cliques);
void mip_lift_work_free(RowLiftWork *work, RowLiftChanges *changes);

// Appends one change. 0, or 1001 with the buffer as it was.
int mip_lift_change_add(RowLiftChanges *changes, int32_t col, int32_t row, double value);

// Lifts the rows of the problem's matrix. Runs only when the problem's root
// problem holds a presolve record and the record holds an implication table
// of the problem's size; otherwise returns 0 and changes nothing. The
// problem must be unscaled. Statuses: 0; 1001 on allocation failure, with
// the matrix and the right-hand sides as they were; the status of building
// the row copy or the row ranges again (the matrix is already replaced
// then); 1002 without an environment, 1009 for an invalid problem, 1004
// without a record.
// "Probing added %lld nonzeros." or "Probing removed %lld nonzeros." goes
// to the results channel unless ZRV_PARAM_MIPDISPLAY is 0 or the run was
// restarted (presolve repeated).
int mip_lift_rows_by_probing(Environment *env, Problem *lp, MipSolveRecord *rec);

// One 'L' or 'G' row: scores, choice and changes into the buffer; the row is
// marked done and its slack released in the record when it took a change.
// A slack premise is used only while the record holds the row copy of the
// problem. 0, 1001 (the changes of this row appended so far stay in the
// buffer), 1004 for a missing argument or root bounds, 1003 for a row or
// work arrays that do not fit the problem.
int mip_lift_row_slack(Environment *env, Problem *lp, MipSolveRecord *rec, int32_t row, RowLiftWork *work,
                       RowLiftChanges *changes);

// Merges the buffer into the matrix and the right-hand sides: changes of one
// (row, column) are summed, a coefficient that cancels to within 1e-13 is
// dropped, new entries keep a column's rows in increasing order when they
// were. *nonzero_change (may be null) gets the change of the non-zero count.
// 0, or 1001 with the problem as it was. The buffer is sorted by column.
int mip_lift_merge_changes(Environment *env, Problem *lp, RowLiftChanges *changes, int64_t *nonzero_change);
