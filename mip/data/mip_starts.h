// MIP starts: candidate solutions, complete or partial, that a host hands to
// a problem before a MIP optimization. A problem holds its starts in one set
// hung on its MipData; start i is identified by its position.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct NameSet;

struct MipStartSet {
  int32_t count;
  int32_t capacity;           // slots of the five per-start arrays
  int32_t *effort_levels;     // -1 unset (starts built from solutions), 0 automatic, 1..4
  int32_t **start_indices;    // per start its columns, ascending, each at most once
  double **start_values;      // parallel to start_indices
  int32_t *start_nz;          // entries in use
  int32_t *start_capacity;    // entries allocated
  int32_t *identity_indices;  // 0 .. identity_count-1, template of full-length starts
  int32_t identity_count;
  int32_t refine_mode;        // non-zero while the conflict refiner evaluates a start
  NameSet *names;             // null until names are first given; default letter 'm'
};

// Effort levels.
constexpr int32_t MIPSTART_LEVEL_UNSET = -1;
constexpr int32_t MIPSTART_LEVEL_AUTO = 0;
constexpr int32_t MIPSTART_LEVEL_CHECKFEAS = 1;
constexpr int32_t MIPSTART_LEVEL_SOLVEFIXED = 2;
constexpr int32_t MIPSTART_LEVEL_SUBMIP = 3;
constexpr int32_t MIPSTART_LEVEL_REPAIR = 4;

// The operations on a problem (env may be null: work is charged to the
// process-wide counter). Each first brings the problem up to date. A failed
// add or change frees the problem's whole set: a caller that must keep its
// starts copies them first.

// Appends k starts: start j owns entries begin[j] .. begin[j+1]-1, the last
// up to z-1; effort levels and names may be null (level 0, default names).
int mipstart_add(Environment *env, Problem *lp, int32_t k, int64_t z, const int64_t *begin, const int32_t *indices,
                 const double *values, const int32_t *effort, const char *const *names);
// Merges entries into the listed starts (later values win; no entry is ever
// removed) and stores their effort levels. Data arrays all given or all null.
int mipstart_change(Environment *env, Problem *lp, int32_t k, const int32_t *positions, int64_t z,
                    const int64_t *begin, const int32_t *indices, const double *values, const int32_t *effort);
// Replaces every start by one start of level 0 without a name.
int mipstart_copy_single(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const double *values);
// Starts b..e: begins, entries and levels (level -1 given as 0); 1207 with
// a negative surplus when space is short.
int mipstart_get(Environment *env, Problem *lp, int64_t *nonzeros, int64_t *begin, int32_t *indices, double *values,
                 int32_t *effort, int64_t space, int64_t *surplus, int32_t b, int32_t e);
int32_t mipstart_count(Environment *env, Problem *lp, int *status);
int mipstart_delete_range(Environment *env, Problem *lp, int32_t b, int32_t e);
// flags: one per start, non-zero deletes; rewritten to -1 (deleted) or the
// new position.
int mipstart_delete_set(Environment *env, Problem *lp, int32_t *flags);
int mipstart_get_name(Environment *env, Problem *lp, char **names, char *store, int64_t store_size,
                      int64_t *surplus, int32_t b, int32_t e);
int mipstart_find_index(Environment *env, Problem *lp, const char *name, int32_t *index);

// The set itself.
void mipstart_free_all(MipStartSet **set);
// Column deletion: columns f..l go, higher ones move down; or columns whose
// map entry is negative go and the rest take their mapped index.
void mipstart_drop_column_range(MipStartSet *set, int32_t f, int32_t l);
void mipstart_drop_column_set(MipStartSet *set, const int32_t *map, int32_t old_count);
// A new empty set replaces the problem's (1004 without MipData, 1001).
int mipstart_install_empty(Environment *env, Problem *lp);
void mipstart_set_names(MipStartSet *set, NameSet *names);
int mipstart_has_names(const Problem *lp);
MipStartSet *mipstart_set_of(const Problem *lp);
int32_t mipstart_count_of(const MipStartSet *set);
int32_t mipstart_entry_count(const MipStartSet *set, int32_t i);
int32_t mipstart_effort_level(const MipStartSet *set, int32_t i);
void mipstart_set_effort_level(MipStartSet *set, int32_t i, int32_t level);
int32_t mipstart_swap_refine_mode(MipStartSet *set, int32_t mode);
// The stored name of start i, or "m<i+1>" in the environment's scratch
// buffer (valid until its next use).
const char *mipstart_get_name_or_default(Environment *env, const MipStartSet *set, int32_t i);

// The environment's switch that makes SAV files carry MIP starts. It is off
// in a new environment; the exported writers never turn it on.
int mipstart_serialize_on(Environment *env);
void mipstart_set_serialize(Environment *env, int on);

// The conflict of start `start` evaluated alone (the cores of
// ZRVrefinemipstartconflict and its grouped form): 3003 without column
// types, 1200 for a position out of range; the host's starts come back.
int mipstart_refine_conflict(Environment *env, Problem *lp, int32_t start, int *rows, int *cols);
int mipstart_refine_conflict_ext(Environment *env, Problem *lp, int32_t start, int64_t g, int64_t m,
                                 const double *pref, const int64_t *beg, const int32_t *ind, const char *type);
