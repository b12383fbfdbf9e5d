// Run-local parameter values.
//
// A solver that needs other values than the user's for a run (no presolve
// display inside a crossover, an advanced start for a restart, an iteration
// limit of zero for a factor-only pass) opens a ParamRunScope on the
// environment and sets the values there. While the scope lives, the library's
// own readers (ParamKey::get, param_int and the other fast reads,
// param_get_*) see the scope's values; the interface getters, parameter files
// and callbacks read the user's own values, which the scope never changes.
// Scopes nest: an inner scope sees the outer scope's values and its own win.
// Ending the scope (its destructor, on every return path) drops its values.
//
// Each scope holds a copy of the five parameter blocks, so that reading a
// parameter costs the same load with or without a scope. A change of a user's
// value while scopes are open (a setter, a reset, a parameter file) is copied
// into every scope copy that does not hold a value of its own for it.
//
// Child environments a driver makes for itself copy the values the parent's
// readers see (env_copy_params), so a child starts from the run's values.
#pragma once
#include <cstdint>

#include "runtime/params.h"

class ParamRunScope {
 public:
  // Opens the scope's layer on top of the scopes open on env.
  explicit ParamRunScope(Environment *env);
  ~ParamRunScope() { end(); }
  ParamRunScope(const ParamRunScope &) = delete;
  ParamRunScope &operator=(const ParamRunScope &) = delete;

  // Sets the value the run's readers see: the parameter's own checks apply
  // (1014/1015 out of range, 1013 for a number of another type), 1001 when
  // the scope's copy cannot be made. Nothing happens without an environment.
  int set(const ParamKey<int32_t> &key, int32_t value) { return set_value(key.number, PARAM_TYPE_INT, &value); }
  int set(const ParamKey<int64_t> &key, int64_t value) { return set_value(key.number, PARAM_TYPE_LONG, &value); }
  int set(const ParamKey<double> &key, double value) { return set_value(key.number, PARAM_TYPE_DBL, &value); }
  // A string value: 1003 when it does not fit the parameter's buffer.
  int set(const ParamKey<const char *> &key, const char *value);
  int set_int(int num, int32_t value) { return set_value(num, PARAM_TYPE_INT, &value); }
  int set_long(int num, int64_t value) { return set_value(num, PARAM_TYPE_LONG, &value); }
  int set_dbl(int num, double value) { return set_value(num, PARAM_TYPE_DBL, &value); }
  // Drops the scope's values before the scope ends; a later set opens the
  // scope again on top of the scopes open then.
  void end();

 private:
  int set_value(int num, uint32_t type, const void *value);

  void open();

  Environment *env_;
  ParamOverlay *layer_ = nullptr;
};

// Copies a user's value that just changed into the open scopes on env that do
// not set that parameter themselves (called by every setter).
void param_overlay_show_user_value(Environment *env, const ParameterDef *d);
// The same for every parameter, after the blocks were replaced in bulk.
void param_overlay_show_user_values(Environment *env);
// Gives `to` as its own values the values the open scopes on `from` set.
void param_overlay_copy_values(Environment *to, Environment *from);
