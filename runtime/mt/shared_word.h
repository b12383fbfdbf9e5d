// Words that threads share without a lock: one thread may store while others
// load, so both sides use relaxed atomics (plain moves on x86-64) and never
// see a torn or stale-forever value. Writers that must not interleave still
// take their own lock around the store.
#pragma once

template <typename T>
inline T shared_load(const T *at) {
  T v;
  __atomic_load(at, &v, __ATOMIC_RELAXED);
  return v;
}

template <typename T>
inline void shared_store(T *at, T v) {
  __atomic_store(at, &v, __ATOMIC_RELAXED);
}
