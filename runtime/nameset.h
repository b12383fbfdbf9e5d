// Name sets: the names of a numbered collection (columns, rows, SOS, ...),
// name i belonging to element i, all kept in one growing character pool with
// an optional hash index from name to element number.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/hashindex.h"

constexpr int64_t NAMESET_POOL_MAX = 9223372036799999999LL;

struct NameSet {
  HashIndex *index;         // name -> element number, or none
  char **names;             // one pointer into the pool per element
  char *pool;               // the names with their terminators
  int32_t compact;          // 1 when the pool has no freed gaps
  int32_t names_increment;  // growth of the names array in fixed mode
  int64_t pool_increment;   // growth of the pool in fixed mode
  int32_t names_capacity;
  int32_t count;
  int64_t pool_capacity;
  int64_t used;   // bytes up to the end of the last name
  int64_t freed;  // bytes given up since the last compaction
  int32_t letter;
  char scratch[12];
  int32_t growth_mode;      // 1 fixed increments, else proportional
  int32_t default_counter;  // no default name is above it; -1 unknown
};

// Index callbacks: the key is a pointer to a name pointer.
int nameset_hash(void *context, const void *key, int32_t bucket_count);
int nameset_equal(void *context, const void *probe, const void *stored);

NameSet *nameset_create(int32_t names_capacity, int64_t pool_capacity, int letter, int with_index, int *status);
// Builds a set around the caller's arrays and clears the caller's pointers.
NameSet *nameset_adopt(char ***names, char **pool, int32_t names_capacity, int32_t count, int64_t pool_capacity,
                       int64_t used, int letter, int *status);
void nameset_free(NameSet **pset);
int nameset_release(NameSet **pset, char ***names_out, char **pool_out, int32_t *compact_out,
                    int32_t *names_capacity_out, int32_t *count_out, int64_t *pool_capacity_out, int64_t *used_out);
int nameset_release_copy(NameSet **pset, char ***names_out, char **pool_out, int32_t *compact_out,
                         int32_t *names_capacity_out, int32_t *count_out, int64_t *pool_capacity_out,
                         int64_t *used_out);

// Queries.
int32_t nameset_count(const NameSet *set);
const char *nameset_get(const NameSet *set, int64_t i);
char **nameset_names(const NameSet *set);
int32_t nameset_find(const NameSet *set, const char *text);
int nameset_copy_name(const NameSet *set, char *buf, int64_t bufsize, int64_t *surplus, int64_t i);
int nameset_get_range(const NameSet *set, char **ptrs, char *buf, int64_t bufsize, int64_t *surplus, int64_t first,
                      int64_t last);
int64_t nameset_max_length(const NameSet *set, int64_t first, int64_t last);
const char *nameset_default_name(NameSet *set, int32_t i);
int32_t nameset_default_counter(const NameSet *set);
void nameset_set_default_counter(NameSet *set, int32_t value);
int32_t nameset_name_increment(const NameSet *set);
void nameset_set_name_increment(NameSet *set, int32_t value);
int64_t nameset_pool_increment(const NameSet *set);
void nameset_set_pool_increment(NameSet *set, int64_t value);
void nameset_set_growth_mode(NameSet *set, int32_t mode);
int64_t nameset_pool_capacity(const NameSet *set);
int64_t nameset_pool_free_bytes(const NameSet *set);

// Changes.
// Appends n names; an absent or empty text (or no array) gives a default name.
int nameset_add(NameSet *set, int64_t n, const char *const *texts, TickCounter *tc);
int32_t nameset_find_or_add(NameSet *set, const char *text, int *status, TickCounter *tc);
int nameset_reserve(NameSet *set, int64_t names, int64_t pool_bytes);
void nameset_compact(NameSet *set, int force);
int nameset_rename(NameSet *set, int64_t n, const int32_t *numbers, const char *const *texts);
int nameset_replace_placeholders(NameSet *set, int mark, const char *extra, const char *const *further,
                                 int64_t further_count, Environment *env);
void nameset_delete(NameSet *set, int64_t i);
void nameset_delete_range(NameSet *set, int64_t first, int64_t last);
void nameset_delete_marked(NameSet *set, int32_t *marks);
void nameset_clear(NameSet *set);
void nameset_truncate(NameSet *set, int64_t n);
int nameset_build_index(NameSet *set);
int nameset_warn_duplicates(const NameSet *set, const char *kind, const char *extra, const char *const *further,
                            int64_t further_count, Environment *env);
