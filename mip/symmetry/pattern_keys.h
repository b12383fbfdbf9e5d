// Equality keys of columns and rows for the symmetric-pattern builders: two
// columns may correspond in neighbouring blocks only when their types, entry
// counts and bounds agree; two rows only when their senses, entry counts and
// right-hand sides agree. Values within 1e-13 count as equal.
#pragma once
#include <cmath>
#include <cstdint>

inline constexpr double kSymmKeyTolerance = 1e-13;

// 0 when both columns have the same type and entry count and bounds within
// 1e-13; nonzero otherwise.
inline int symm_column_key_differs(char type_a, int64_t count_a, char type_b, int64_t count_b, double lower_a,
                                   double upper_a, double lower_b, double upper_b) {
  if (type_a != type_b || count_a != count_b) return 1;
  if (!(std::fabs(lower_a - lower_b) <= kSymmKeyTolerance)) return 1;
  if (!(std::fabs(upper_a - upper_b) <= kSymmKeyTolerance)) return 1;
  return 0;
}

// 0 when sense and entry count agree and the right-hand sides lie within 1e-13.
inline int symm_row_key_differs(char sense_a, int64_t count_a, char sense_b, int64_t count_b, double rhs_a,
                                double rhs_b) {
  if (sense_a != sense_b || count_a != count_b) return 1;
  return std::fabs(rhs_a - rhs_b) <= kSymmKeyTolerance ? 0 : 1;
}
