// A plug-in table: the entries of one kind (separators, heuristics,
// propagators, presolve modules) that their owners register when the
// library starts, kept in the order a driver walks them: higher priority
// first, equal priorities by name. An owner that is not built registers
// nothing, and its driver never hears of it.
//
// Entry is a plain structure with a `name` and a `priority`. The table holds
// pointers to entries that live as long as the library (constants of the
// owner's file).
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/errors.h"

template <class Entry, int32_t Capacity>
struct PluginTable {
  int32_t count;
  const Entry *entry[Capacity];

  // 0; ZRVERR_BAD_ARGUMENT for an entry without a name, or one whose name
  // the table holds already; ZRVERR_NO_MEMORY when the table is full.
  int add(const Entry *e) {
    if (!e || !e->name) return ZRVERR_BAD_ARGUMENT;
    for (int32_t k = 0; k < count; ++k)
      if (entry[k] == e || std::strcmp(entry[k]->name, e->name) == 0) return ZRVERR_BAD_ARGUMENT;
    if (count >= Capacity) return ZRVERR_NO_MEMORY;
    int32_t at = count;
    while (at > 0 && before(e, entry[at - 1])) {
      entry[at] = entry[at - 1];
      --at;
    }
    entry[at] = e;
    ++count;
    return 0;
  }
  // Takes the entry out (nothing when it is not there).
  void remove(const Entry *e) {
    int32_t w = 0;
    for (int32_t k = 0; k < count; ++k)
      if (entry[k] != e) entry[w++] = entry[k];
    count = w;
  }
  const Entry *at(int32_t k) const { return k >= 0 && k < count ? entry[k] : nullptr; }
  // The position of an entry; -1 when it is not there.
  int32_t find(const Entry *e) const {
    for (int32_t k = 0; k < count; ++k)
      if (entry[k] == e) return k;
    return -1;
  }

 private:
  static bool before(const Entry *a, const Entry *b) {
    if (a->priority != b->priority) return a->priority > b->priority;
    return std::strcmp(a->name, b->name) < 0;
  }
};
