// A kind of solve-record component registered as an owner registers its own
// (when the test program loads): its data is one value that the worker
// copies carry, synchronise and merge, so that the tests can watch the
// record walk its components. Two kinds of it, at two places in the walk
// order, log their releases.
#pragma once
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "mip/run/solve_record.h"
#include "runtime/core.h"

namespace component_probe {

struct Data {
  int64_t value;
  int fail_clone;    // the clone of a copy of this data fails with 1811
  int merged_own;    // merge_own ran (with the main record's lock free)
  int merged;        // merge ran (under the main record's write lock)
};

// Records of every search in the program reach the probe, also those that
// sub-MIPs release on several threads at once: the log is taken under a lock.
inline std::mutex released_lock;
inline std::vector<int> released;       // the order of each released kind, in turn
inline std::atomic<int> lock_faults{0};  // a merge step that found the lock in the wrong state

// Whether the record's lock is held (for writing) by someone: a read lock
// cannot be had then.
inline bool write_locked(MipSolveRecord *rec) {
  if (pthread_rwlock_tryrdlock(&rec->lock.lock) != 0) return true;
  pthread_rwlock_unlock(&rec->lock.lock);
  return false;
}

inline Data *of(void *data) { return static_cast<Data *>(data); }

template <int Order> struct Kind {
  static inline const MipSolveComponentOps ops = {
      .name = "test probe",
      .order = Order,
      .create = [](Environment *, Problem *, MipSolveRecord *, void **data) {
        *data = mem_calloc(1, sizeof(Data));
        return *data ? 0 : ZRVERR_NO_MEMORY;
      },
      .release = [](Environment *, MipSolveRecord *, void *data, TickCounter *) {
        {
          std::lock_guard<std::mutex> hold(released_lock);
          released.push_back(Order);
        }
        mem_free(&data);
      },
      .clone = [](const MipComponentCopy *, void *src, void **data) {
        if (!src || !*data) return 0;
        if (of(src)->fail_clone) return 1811;
        of(*data)->value = of(src)->value;
        return 0;
      },
      .counts = [](Environment *, MipSolveRecord *, void *main, MipSolveRecord *, void *worker, BbTree *) {
        of(worker)->value -= of(main)->value;
      },
      .merge_own = [](Environment *, MipSolveRecord *m, void *main, MipSolveRecord *, void *) {
        if (write_locked(m)) ++lock_faults;
        of(main)->merged_own = 1;
        return 0;
      },
      .merge = [](Environment *, MipSolveRecord *m, void *main, MipSolveRecord *, void *worker) {
        if (!write_locked(m)) ++lock_faults;
        of(main)->merged = 1;
        of(main)->value += of(worker)->value;
        return 0;
      },
      .copy_back = [](Environment *, MipSolveRecord *, void *main, MipSolveRecord *, void *worker, BbTree *) {
        of(worker)->value = of(main)->value;
        return 0;
      },
  };
  struct Registration {
    Registration() {
      mip_solve_component_register(&ops);
      mip_solve_component_register(&ops);  // a second registration is kept once
    }
  };
  static inline Registration registration;
};

// Walked after every owner's kind; the second one after the first.
using First = Kind<1000>;
using Second = Kind<1001>;
// Instantiates the registrations of both kinds.
inline const void *registered[] = {&First::registration, &Second::registration};

inline Data *data_of(const MipSolveRecord *rec) { return of(mip_solve_component_data(rec, &First::ops)); }

}  // namespace component_probe
