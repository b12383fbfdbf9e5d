// Makes one allocation of the calling thread fail while the guard lives:
// FailAllocation f(3) fails the third following allocation. fired() tells
// whether that allocation happened; the destructor disarms the countdown.
#pragma once
#include "runtime/core.h"

class FailAllocation {
 public:
  explicit FailAllocation(int64_t nth) { mem_fail_after(nth); }
  ~FailAllocation() { mem_fail_after(0); }
  FailAllocation(const FailAllocation &) = delete;
  FailAllocation &operator=(const FailAllocation &) = delete;
  // True once the chosen allocation has failed.
  bool fired() const {
    int64_t left = mem_fail_after(0);
    mem_fail_after(left);
    return left == 0;
  }
};

// The allocations a call makes on the calling thread (none of them fails).
template <class Fn> int64_t allocations_made(Fn &&fn) {
  constexpr int64_t many = int64_t{1} << 40;
  mem_fail_after(many);
  fn();
  return many - mem_fail_after(0);
}
