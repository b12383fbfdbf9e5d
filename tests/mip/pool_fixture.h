// A cut pool owned by a test, and the live cuts in it in slot order.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "mip/lp/cut_pool.h"

struct TestCutPool {
  CutPool *p = nullptr;
  TestCutPool() { EXPECT_EQ(cutpool_create(nullptr, 8, 64, CUTPOOL_NO_INDEX, 0, nullptr, &p), 0); }
  ~TestCutPool() { cutpool_free(&p); }
  TestCutPool(const TestCutPool &) = delete;
  TestCutPool &operator=(const TestCutPool &) = delete;
  std::vector<const Cut *> cuts() const {
    std::vector<const Cut *> out;
    for (int32_t k = 0; k < p->count; ++k)
      if (p->slots[k] && p->slots[k]->tag >= 0) out.push_back(p->slots[k]);
    return out;
  }
};
