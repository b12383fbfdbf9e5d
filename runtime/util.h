// Small utilities: keyword matching, default names, wildcard matching, the
// environment's random generator, string helpers.
#pragma once
#include <cstdint>

#include "runtime/core.h"

extern const int32_t ZRVtolowerlookup[128];
extern const int32_t ZRVtoupperlookup[128];
extern const int32_t ZRVisspacelookup[128];

int str_prefix_match_nocase(const char *keyword, const char *text);
int str_prefix_match_nocase_b(const char *keyword, const char *text);
void str_fill_blanks(char *buf, int64_t n);
const char *util_col_name(Environment *env, char **names, int64_t n, int64_t i);
const char *util_row_name(Environment *env, char **names, int64_t n, int64_t i);
int64_t str_skip_space_len(const char *text);
int64_t str_token_len(const char *text);
int str_glob_match(const char *name, const char *pattern);
// Flags of the names matching a pattern (NULL matches all). Without names the
// kind letters 'c' and 'r' give default names; the others ('i', 'q', 's')
// are answered by the name queries installed in util_kind_name_hook.
int util_match_names_glob(Environment *env, Problem *lp, char **names, int64_t n, int kind,
                          const char *pattern, int64_t *first, int64_t *last, int **flags);
extern const char *(*util_kind_name_hook)(Environment *env, Problem *lp, int kind, int64_t i, char *buf,
                                         int64_t size);

void rand_set_state(Environment *env, uint64_t state);
int64_t rand_reset(Environment *env);
int64_t rand_get_state(Environment *env, int64_t *out);
double rand_next_double(Environment *env);
int64_t rand_next_int(Environment *env);
void rand_fill_doubles(Environment *env, int64_t n, double *out);
int rand_next_15bit(uint64_t *state);
// The random seed as the 32-bit parameter value.
int32_t rand_seed32(const Environment *env);

int32_t util_max_int(int64_t n, const int32_t *values, TickCounter *counter);
int64_t util_max_long(int64_t n, const int64_t *values, TickCounter *counter);
int64_t str_length_unchecked(const char *text);
int64_t str_length(const char *text);
char *str_duplicate(const char *text);
int str_ends_with(const char *text, const char *suffix);
int64_t str_utf16_bytes(const void *text);
int64_t str_utf32_bytes(const void *text);
int64_t str_from_uint(char *buf, uint64_t value);
// Reads one line of any length (the newline kept) into a buffer that grows by
// half its size; *buf may start NULL with capacity 0.
int str_read_line(Stream *stream, char **buf, int64_t *capacity, int64_t *length);
void util_noop_hook();

// Thread hooks of an environment, installed by a host bridge.
struct ThreadHooks {
  int (*attach)(ThreadHooks *hooks);
  int (*detach)(ThreadHooks *hooks);
  void *context;
};

extern "C" {
int ZRVEgetThreadNumber(Environment *env);
int ZRVEsetJNI(Environment *env, ThreadHooks *hooks);
int ZRVEputenv(const char *text);
double ZRVEgetbigreal(void);
}
