// The MIP parts of a problem's model data: the column types and the special
// ordered sets kept in its LpData (the user cuts and lazy constraints have
// their own header, model/extrarows.h), and the way the model reaches the
// search's record on the problem (Problem::mip, MipData), which the MIP layer
// owns.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Special ordered sets of a problem. Set i owns members begins[i] ..
// begins[i+1]-1; within a set the members are sorted by increasing weight.
struct SosStore {
  int32_t count;
  char *types;       // '1' or '2' per set
  int64_t *begins;   // count + 1
  int32_t *members;  // total + 1
  double *weights;   // total + 1
  NameSet *names;    // null: default names "s1", "s2", ...
};

// ---------------------------------------------------------------------------
// The search's record. The MIP layer makes, frees and edits it and installs
// these operations when the library loads; while they are unset no problem
// gains the record, and the calls below do nothing.
struct MipRecordOps {
  int (*create)(Environment *env, Problem *lp);
  void (*free)(Environment *env, Problem *lp);
  // The state of the last run (kept until the model changes).
  void (*free_solve_state)(Environment *env, Problem *lp);
  void (*release_shared_mutex)(MipData *mip);
  // Column deletion (map: old column -> new index, negative when deleted).
  void (*del_cols)(Problem *lp, int32_t first, int32_t last, const int32_t *map, TickCounter *ticks);
};
extern const MipRecordOps *mip_record_ops;

// Gives the problem the record when it has none (0 without the MIP layer).
int lp_mip_record_ensure(Environment *env, Problem *lp);
// Frees the record, or the state of its last run, or its share of a
// parent's mutex; each does nothing without a record.
void lp_mip_record_free(Environment *env, Problem *lp);
void lp_mip_record_free_solve_state(Environment *env, Problem *lp);
void lp_mip_record_release_shared_mutex(Problem *lp);
void lp_mip_record_del_cols(Problem *lp, int32_t first, int32_t last, const int32_t *map, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Column types and their counts.
int mipdata_install_ctype(Environment *env, Problem *lp, char *ctype);
int mipdata_create_ctype(Environment *env, Problem *lp);
int mipdata_chg_ctype(Environment *env, Problem *lp, int32_t count, const int32_t *indices, const char *types);
int mipdata_copy_ctype(Environment *env, Problem *lp, const char *types);
int mipdata_get_ctype(Environment *env, Problem *lp, char *types, int32_t begin, int32_t end);
int32_t mipdata_num_int(Environment *env, Problem *lp);
int32_t mipdata_num_bin(Environment *env, Problem *lp);
int32_t mipdata_num_semicont(Environment *env, Problem *lp);
int32_t mipdata_num_semiint(Environment *env, Problem *lp);

// The problem type: an LP, or the continuous or integer form of its model.
// The fixed types need the MIP layer and are refused.
int mipdata_change_problem_type(Environment *env, Problem *lp, int type, void *unused);

// All MIP parts of the problem's data removed (column types, sets, general
// constraints, indicators, user cuts and lazy constraints), and copied into
// a clone.
void mipdata_free_lp_mip_parts(Environment *env, Problem *lp);
int mipdata_clone_mip_parts(Environment *env, Problem *target, Problem *source);

// ---------------------------------------------------------------------------
// The SOS store. The set-adding operations take 64-bit begins that need not
// start at 0: the members of the sets are those from begins[0] up to the
// member count.
int mipdata_store_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights,
                      const char *const *names);
int mipdata_copy_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                     const int64_t *begins, const int32_t *members, const double *weights,
                     const char *const *names);
int mipdata_add_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                    const int64_t *begins, const int32_t *members, const double *weights,
                    const char *const *names);
int mipdata_add_sos_internal(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                             const int64_t *begins, const int32_t *members, const double *weights,
                             const char *const *names);
int mipdata_del_sos_range(Environment *env, Problem *lp, int32_t first, int32_t last);
int mipdata_del_sos_set(Environment *env, Problem *lp, int32_t *flags);
int mipdata_chg_sos_name(Environment *env, Problem *lp, int32_t n, const int32_t *indices,
                         const char *const *names);
int mipdata_del_sos_names(Environment *env, Problem *lp);
void mipdata_sos_record_free(SosStore **store);
void mipdata_mark_sos_columns(char *ctype_copy, const SosStore *store, TickCounter *ticks);
// Checks sets before they are stored, so that a caller that must not change
// the problem on failure (reading a model file) can refuse them first: bad
// arguments, members outside 0..ncols-1, type letters, equal weights.
int mipdata_check_sos(Environment *env, int32_t ncols, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights);
// Column deletion: members of deleted columns leave their sets, the others
// are renumbered through map (old column -> new index, negative when deleted).
int sos_del_cols(Environment *env, Problem *lp, const int32_t *map, TickCounter *ticks);

// Queries.
int32_t mipdata_sos_count(Environment *env, Problem *lp);
int32_t mipdata_sos_count_checked(Environment *env, Problem *lp);
int mipdata_get_sos(Environment *env, Problem *lp, int64_t *nmembers, char *types, int64_t *begins,
                    int32_t *members, double *weights, int64_t space, int64_t *surplus, int32_t begin,
                    int32_t end);
int mipdata_get_sosinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin,
                          int32_t end);
int mipdata_get_sos_names(Environment *env, Problem *lp, char **names, char *store, int64_t storesize,
                          int64_t *surplus, int32_t begin, int32_t end);
int mipdata_get_sosindex(Environment *env, Problem *lp, const char *name, int32_t *index);
int mipdata_has_sos_names(const Problem *lp);
int64_t mipdata_sos_name_maxlen(const Problem *lp, int32_t begin, int32_t end);
