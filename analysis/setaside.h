// What an analysis run on a problem switches off for its duration and puts
// back on every exit: the problem's lazy constraints and user cuts and the
// environment's cut, lazy-constraint and user-cut callbacks. Also the limit
// record a run pushes and pops.
#pragma once
#include "model/problem.h"

struct ExtraRowSet;

// The warning texts a run prints for what it set aside.
struct SetAsideTexts {
  const char *lazy;
  const char *cuts;
  const char *callbacks;
};

class SetAside {
 public:
  SetAside() = default;
  SetAside(const SetAside &) = delete;
  SetAside &operator=(const SetAside &) = delete;
  ~SetAside() { put_back(); }
  void take(Environment *env, Problem *lp);
  // The warnings for what was set aside (nothing for what was absent).
  void warn(const SetAsideTexts *texts) const;
  void put_back();

 private:
  static constexpr int kSlots = 3;
  Problem *lp_ = nullptr;
  Environment *env_ = nullptr;
  ExtraRowSet *lazy_ = nullptr;
  ExtraRowSet *cuts_ = nullptr;
  void *words_[kSlots][2] = {};
  bool any_callback_ = false;
};

// A limit record pushed for the scope; status is the push's answer.
struct LimitScope {
  Environment *env;
  int status;
  explicit LimitScope(Environment *e);
  ~LimitScope();
  LimitScope(const LimitScope &) = delete;
  LimitScope &operator=(const LimitScope &) = delete;
};
