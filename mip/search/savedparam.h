// A parameter's own stored value kept for a while, of whichever value type
// its number has, and a guard that puts the kept values back, newest last,
// when its scope ends. The MIP driver and the root relaxation keep their
// run settings this way.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/params.h"

struct SavedParam {
  int num;
  int kind;  // 0 int, 1 long, 2 double, -1 not saved
  int32_t i;
  int64_t l;
  double d;
};

inline SavedParam mip_param_save_own(Environment *env, int num) {
  SavedParam s{num, -1, 0, 0, 0.0};
  if (param_get_own_int(env, num, &s.i) == 0) s.kind = 0;
  else if (param_get_own_long(env, num, &s.l) == 0) s.kind = 1;
  else if (param_get_own_dbl(env, num, &s.d) == 0) s.kind = 2;
  return s;
}

inline void mip_param_restore_own(Environment *env, const SavedParam &s) {
  if (s.kind == 0) param_set_int(env, s.num, s.i);
  else if (s.kind == 1) param_set_long(env, s.num, s.l);
  else if (s.kind == 2) param_set_dbl(env, s.num, s.d);
}

// Parameters put back when the guard goes out of scope, newest last.
class MipParamGuard {
 public:
  explicit MipParamGuard(Environment *env) : env_(env) {}
  ~MipParamGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) mip_param_restore_own(env_, *it);
  }
  MipParamGuard(const MipParamGuard &) = delete;
  MipParamGuard &operator=(const MipParamGuard &) = delete;

  // Remembers the parameter's own value; true when it can be put back.
  bool save(int num) {
    const SavedParam s = mip_param_save_own(env_, num);
    if (s.kind < 0) return false;
    saved_.push_back(s);
    return true;
  }
  void set_int(int num, int32_t value) {
    if (save(num)) param_set_int(env_, num, value);
  }

 private:
  Environment *env_;
  std::vector<SavedParam> saved_;
};
