// The cache of pending additions to a model: new columns, new rows, their
// coefficients and quadratic-objective entries, merged into the model in one
// pass by cache_flush.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct ChangeCache {
  int32_t base_cols;
  int32_t base_rows;
  int64_t base_nz_space;
  int32_t clean;
  int32_t col_count;
  int32_t col_space;
  double *col_obj;
  double *col_lb;
  double *col_ub;
  char *col_type;
  NameSet *col_names;
  int32_t row_count;
  int32_t row_space;
  double *row_rhs;
  char *row_sense;
  double *row_range;
  NameSet *row_names;
  int32_t coef_mode;  // 0 none, 1 row block, 2 column block, 3 triples
  int32_t block_first;
  int32_t block_count;
  int64_t coef_count;
  int64_t coef_space;
  int32_t *coef_row;
  int32_t *coef_col;
  int32_t block_len;
  int32_t block_space;
  int64_t *block_beg;
  int32_t *block_ind;
  double *coef_val;
  int64_t q_count;
  int64_t q_space;
  int32_t *q_row;
  int32_t *q_col;
  double *q_val;
  // The first column and row taken into the problem by a flush whose
  // coefficients then failed (-1: none): the coefficients stay pending, and
  // the start's reduced costs and row activities of those columns and rows
  // are adjusted once a later flush brings them.
  int32_t start_cols_from;
  int32_t start_rows_from;
};

int cache_new(ChangeCache **cache, int32_t ncols, int32_t nrows);
void cache_free(ChangeCache **cache);
void cache_clear(ChangeCache *cache);
// Drop the pending columns or rows alone (once they are in the problem).
void cache_clear_cols(ChangeCache *cache);
void cache_clear_rows(ChangeCache *cache);

// What an addition of several parts (columns, rows, their coefficients)
// found pending: a part that fails takes the earlier parts back with
// cache_restore, so that a failed call leaves the problem as it was.
struct CachePendingMark {
  int32_t cols, rows;
  int8_t clean, col_names, row_names;
};
CachePendingMark cache_mark(const ChangeCache *cache);
void cache_restore(ChangeCache *cache, const CachePendingMark *mark);

int cache_new_cols(Environment *env, Problem *lp, int32_t count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names);
int cache_new_rows(Environment *env, Problem *lp, int32_t count, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names);
int cache_new_col_coefs(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nzcnt,
                        const int64_t *beg, const int32_t *ind, const double *val);
int cache_new_row_coefs(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nzcnt,
                        const int64_t *beg, const int32_t *ind, const double *val);
int cache_new_nzs(Environment *env, Problem *lp, int64_t nzcnt, const int32_t *rowind, const int32_t *colind,
                  const double *val);
int cache_new_qnzs(Environment *env, Problem *lp, int64_t count, const int32_t *i, const int32_t *j,
                   const double *v);
int cache_coefs_to_triples(ChangeCache *cache);

void cache_set_col_bound(ChangeCache *cache, int32_t j, char which, double x);
void cache_set_obj(ChangeCache *cache, int32_t j, double x);
void cache_set_rhs(ChangeCache *cache, int32_t i, double x);
void cache_set_rngval(ChangeCache *cache, int32_t i, double x);
void cache_set_sense(ChangeCache *cache, int32_t i, char s);
int cache_set_col_type(ChangeCache *cache, int32_t j, char t, TickCounter *ticks);
int cache_rename_cols(Problem *lp, ChangeCache *cache, int32_t ncols, char **colnames, int32_t count,
                      const int32_t *indices, const char *const *names, TickCounter *ticks);
int cache_rename_rows(Problem *lp, ChangeCache *cache, int32_t nrows, char **rownames, int32_t count,
                      const int32_t *indices, const char *const *names, TickCounter *ticks);
int32_t cache_count_int_cols(const ChangeCache *cache, TickCounter *ticks);
int32_t cache_count_bin_cols(const ChangeCache *cache, TickCounter *ticks);
int32_t cache_count_semicont_cols(const ChangeCache *cache, TickCounter *ticks);
int32_t cache_count_semiint_cols(const ChangeCache *cache, TickCounter *ticks);
int cache_is_oversized(const ChangeCache *cache);
ChangeCache *cache_get(Environment *env, Problem *lp);
// The appends behind the extension interface: environment and problem checks
// (1009, 1023), negative counts (1003), then the append.
int cache_api_new_cols(Environment *env, Problem *lp, int32_t count, const double *obj, const double *lb,
                       const double *ub, const char *ctype, const char *const *names);
int cache_api_new_rows(Environment *env, Problem *lp, int32_t count, const double *rhs, const char *sense,
                       const double *rngval, const char *const *names);
int cache_api_new_nzs(Environment *env, Problem *lp, int64_t nzcnt, const int32_t *rowind, const int32_t *colind,
                      const double *val);

// Counts including pending rows and columns.
int32_t lp_num_rows(const Problem *lp);
int32_t lp_num_cols(const Problem *lp);

int cache_flush(Environment *env, Problem *lp, int raise_events);
int cache_apply_triples(Environment *env, Problem *lp, int64_t n, const int32_t *rows, const int32_t *cols,
                        const double *vals);
int cache_apply_col_block(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nz,
                          const int64_t *beg, const int32_t *ind, const double *vals);
int cache_apply_row_block(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nz,
                          const int64_t *beg, const int32_t *ind, const double *vals);
void cache_adjust_start_dj(Environment *env, Problem *lp, int32_t first_new_col);
void cache_adjust_start_rowact(Environment *env, Problem *lp, int32_t first_new_row);
