// Installs a hand-made symmetric pattern set on a problem's MIP data, as the
// root would after detection: each pattern is k blocks of m columns, listed
// block by block.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/data/symmetry_patterns.h"

struct PatternSpec {
  int32_t blocks, size;
  std::vector<int32_t> columns;
};

inline int install_patterns(Environment *env, Problem *lp, const std::vector<PatternSpec> &patterns) {
  SymmPatternNode *list = nullptr, **tail = &list;
  int64_t slots = 0;
  int st = 0;
  for (const PatternSpec &p : patterns) {
    if ((st = symm_pattern_list_append(&tail, 0, p.blocks, p.size, p.columns.data()))) break;
    slots += int64_t{p.blocks} * p.size;
  }
  if (!st) st = symm_pattern_set_build(env, lp, list, static_cast<int32_t>(patterns.size()), slots);
  symm_pattern_list_free(&list);
  return st;
}
