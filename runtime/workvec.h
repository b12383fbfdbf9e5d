// Work vectors passed between solver steps: a dense array with an optional
// list of its possibly nonzero positions, and a packed list of (index, value)
// pairs. Every kernel charges fixed amounts to the counter it is given.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct DenseWorkVector {
  int32_t dim;
  int32_t count;     // pattern entries, or -1 when the pattern is unknown
  int32_t *pattern;  // first count entries: positions that may be nonzero
  double *values;
};

struct PackedSparseVector {
  int32_t count;
  int32_t *indices;
  double *values;  // in the extended-precision form: 16 bytes per value
};

// Dense work vector.
int64_t util_svec_buffer_size(int64_t n);
int64_t util_svec_buffer_size_b(int64_t n);
void util_svec_attach(DenseWorkVector *v, void *block, int32_t n);
int util_svec_alloc(DenseWorkVector *v, int32_t n);
void util_svec_free(DenseWorkVector *v);
void util_svec_clear(DenseWorkVector *v, TickCounter *tc);
void util_svec_push(DenseWorkVector *v, int32_t i, double x);
void util_svec_rebuild_pattern(DenseWorkVector *v, TickCounter *tc);
int32_t util_svec_partition_pattern(DenseWorkVector *v, const int32_t *flags, TickCounter *tc);
double util_svec_norm2_squared(const DenseWorkVector *v, TickCounter *tc);
double util_svec_max_abs(const DenseWorkVector *v, TickCounter *tc);
void util_svec_axpy_into_dense(double *y, const DenseWorkVector *v, TickCounter *tc, double x);
void util_svec_add_into_dense(double *y, const DenseWorkVector *v, TickCounter *tc);
void util_svec_add_abs_into(double *y, const DenseWorkVector *v, TickCounter *tc);
double util_svec_dot_dense(const DenseWorkVector *v, const double *y, TickCounter *tc);
void util_svec_scale(DenseWorkVector *v, TickCounter *tc, double x);
void util_svec_copy_to_dense(double *y, const DenseWorkVector *v, TickCounter *tc);

// Packed sparse vector.
int64_t util_spvec_buffer_size(int64_t n);
void util_spvec_attach(PackedSparseVector *s, void *block, int32_t n);
void util_spvec_attach_b(PackedSparseVector *s, void *block, int32_t n);
int util_spvec_alloc(PackedSparseVector *s, int32_t capacity);
void util_spvec_free(PackedSparseVector *s);
void util_set_int_zero_b(int32_t *p);
void util_set_int_zero_c(int32_t *p);
void util_spvec_push(PackedSparseVector *s, int32_t index, double x);
void util_spvec_set_unit(PackedSparseVector *s, int32_t index);
void util_spvec_copy(PackedSparseVector *dst, const PackedSparseVector *src, TickCounter *tc);
void util_spvec_delete_at(PackedSparseVector *s, int32_t k);
void util_spvec_delete_index_range(PackedSparseVector *s, int32_t a, int32_t b, TickCounter *tc);
void util_spvec_renumber(PackedSparseVector *s, const int32_t *marks, const int32_t *new_numbers, TickCounter *tc);
double util_spvec_drop_small(PackedSparseVector *s, TickCounter *tc, double tolerance);
void util_spvec_add_into_dense(double *y, const PackedSparseVector *s, TickCounter *tc);
void util_spvec_axpy_into_dense(double *y, const PackedSparseVector *s, TickCounter *tc, double x);
void util_spvec_axpy_into_ldouble(long double *y, const PackedSparseVector *s, TickCounter *tc, double x);
void util_spvec_scatter(double *y, const PackedSparseVector *s, TickCounter *tc);
void util_spvec_gather_dense(PackedSparseVector *s, const double *y, int32_t m, TickCounter *tc);
double util_spvec_dot_dense(const PackedSparseVector *s, const double *y, TickCounter *tc);
double util_spvec_norm2_squared(const PackedSparseVector *s, TickCounter *tc);
double util_spvec_max_abs(const PackedSparseVector *s, TickCounter *tc);
// s in the extended-precision form.
double util_lvec_max(const PackedSparseVector *s, TickCounter *tc);
int32_t util_spvec_max_index(const PackedSparseVector *s, TickCounter *tc);
void util_spvec_scale(PackedSparseVector *s, TickCounter *tc, double x);
