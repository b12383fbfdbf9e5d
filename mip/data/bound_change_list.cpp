// Bound-change lists: creation, growth, the add and merge rules, applying a
// list to bound arrays, and the packed form kept in node files.
#include "mip/data/bound_change_list.h"

#include <cstring>

namespace {

// Keeps a growable sequence of (column, letter, value) entries in three parallel arrays, where
// index k means the same entry in each. Every growth goes through regrow, which allocates before
// it touches the list, so callers can report failure with the old contents intact. Adding and
// fixing at zero first look for an entry to update through find_entry and append when there is
// none; merging folds whole bound arrays in at once. Entry order matters, because applying a list
// replays it from front to back. Packing writes the same three arrays one after another, and
// unpacking rebuilds a list that owns its arrays.
constexpr int32_t kAddGrowth = 100;  // entries added when an add finds the list full
constexpr double kInfBound = 1e20;
constexpr uint64_t kCopyCost = 3;  // ticks per entry copied

// The tick counter is optional here.
void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// Allocated entries for a requested capacity: a multiple of 4.
uint64_t room_for(int32_t capacity) { return (static_cast<uint64_t>(capacity) + 3u) & ~uint64_t{3}; }

// Moves the entries into new arrays of the given capacity (the entries that
// fit are kept). The old arrays are freed only when the list owns them.
// Nothing changes when an allocation fails.
bool regrow(BoundChangeList *l, int32_t capacity) {
  const uint64_t room = room_for(capacity);
  auto *idx = static_cast<int32_t *>(mem_alloc(room * sizeof(int32_t)));
  auto *typ = static_cast<char *>(mem_alloc(room));
  auto *val = static_cast<double *>(mem_alloc(room * sizeof(double)));
  if (!idx || !typ || !val) {
    mem_free(&idx);
    mem_free(&typ);
    mem_free(&val);
    return false;
  }
  // A capacity below the count cuts entries off the end: 10 entries moved to capacity 6 keep the
  // first 6.
  const int32_t keep = l->count < capacity ? l->count : capacity;
  if (keep > 0) {
    memcpy(idx, l->indices, static_cast<size_t>(keep) * sizeof(int32_t));
    memcpy(typ, l->types, static_cast<size_t>(keep));
    memcpy(val, l->values, static_cast<size_t>(keep) * sizeof(double));
  }
  // This must come after the copies and before the new capacity is stored, because the old
  // capacity decides whether the old arrays are freed.
  mipdata_bdlist_free_arrays(l);
  l->indices = idx;
  l->types = typ;
  l->values = val;
  l->capacity = capacity;
  l->count = keep;
  return true;
}

// Room for `needed` entries, regrown to exactly that when short.
bool ensure_room(BoundChangeList *l, int64_t needed) {
  if (needed <= l->capacity) return true;
  // The limit is tested on the 64-bit sum before it is narrowed, so a count that no int32_t can
  // hold is refused instead of wrapping.
  if (needed > INT32_MAX) return false;
  return regrow(l, static_cast<int32_t>(needed));
}

// There is no capacity check here; each caller makes room first.
void append(BoundChangeList *l, int32_t column, char bound, double value) {
  l->indices[l->count] = column;
  l->types[l->count] = bound;
  l->values[l->count] = value;
  ++l->count;
}

// Position of the first entry of the column with the letter, or -1.
int32_t find_entry(const BoundChangeList *l, int32_t column, char bound, TickCounter *ticks) {
  int32_t k = 0;
  for (; k < l->count; ++k)
    if (l->indices[k] == column && l->types[k] == bound) break;
  // The charge is the number of entries passed before the match, or the whole count when nothing
  // matches.
  charge(ticks, static_cast<uint64_t>(k));
  return k < l->count ? k : -1;
}

bool merges(char col_type) { return col_type == 'C' || col_type == 'I'; }

}  // namespace

BoundChangeList *mipdata_bdlist_create(int *status) {
  auto *l = static_cast<BoundChangeList *>(mem_calloc(1, sizeof(BoundChangeList)));
  if (status) *status = l ? 0 : ZRVERR_NO_MEMORY;
  return l;
}

// A null or empty source still gives a list, with count 0 and capacity 1. When the arrays cannot
// be allocated, the half-made list is freed and null is returned with the status.
BoundChangeList *mipdata_bdlist_clone(const BoundChangeList *source, int *status, TickCounter *ticks) {
  int st = 0;
  BoundChangeList *l = mipdata_bdlist_create(&st);
  const int32_t n = mipdata_bdlist_count(source);
  if (l && !regrow(l, n > 0 ? n : 1)) {
    mipdata_bdlist_free(&l);
    st = ZRVERR_NO_MEMORY;
  }
  if (l && n > 0) {
    memcpy(l->indices, source->indices, static_cast<size_t>(n) * sizeof(int32_t));
    memcpy(l->types, source->types, static_cast<size_t>(n));
    memcpy(l->values, source->values, static_cast<size_t>(n) * sizeof(double));
    l->count = n;
    charge(ticks, kCopyCost * static_cast<uint64_t>(n));
  }
  if (status) *status = st;
  return l;
}

void mipdata_bdlist_init_view(BoundChangeList *l, int32_t capacity, int32_t *indices, char *types, double *values) {
  if (!l) return;
  l->count = 0;
  l->capacity = capacity;
  l->indices = indices;
  l->types = types;
  l->values = values;
}

// The fields are overwritten without freeing anything, so arrays the list owns must be released
// beforehand.
void mipdata_bdlist_init_empty(BoundChangeList *l) {
  if (l) *l = BoundChangeList{};
}

// A positive capacity is the sole test for freeing. Count and capacity keep their values, so the
// list needs new arrays or a fresh initialisation before it is used again.
void mipdata_bdlist_free_arrays(BoundChangeList *l) {
  if (!l || l->capacity <= 0) return;
  mem_free(&l->indices);
  mem_free(&l->types);
  mem_free(&l->values);
}

void mipdata_bdlist_free(BoundChangeList **l) {
  if (!l || !*l) return;
  mipdata_bdlist_free_arrays(*l);
  mem_free(l);
}

void mipdata_bdlist_clear(BoundChangeList *l) {
  if (l) l->count = 0;
}

// The pointers handed out go stale as soon as an operation regrows the list, so fetch them again
// after anything that may add entries.
int32_t *mipdata_bdlist_arrays(BoundChangeList *l, int32_t **indices, char **types, double **values) {
  if (indices) *indices = l ? l->indices : nullptr;
  if (types) *types = l ? l->types : nullptr;
  if (values) *values = l ? l->values : nullptr;
  return l ? l->indices : nullptr;
}

int32_t mipdata_bdlist_capacity(const BoundChangeList *l) { return l ? l->capacity : 0; }
int32_t mipdata_bdlist_count(const BoundChangeList *l) { return l ? l->count : 0; }

void mipdata_bdlist_find(const BoundChangeList *l, int32_t column, int32_t *lower_pos, int32_t *upper_pos,
                         TickCounter *ticks) {
  int32_t lo = -1, up = -1;
  const int32_t n = mipdata_bdlist_count(l);
  for (int32_t k = 0; k < n; ++k) {
    if (l->indices[k] != column) continue;
    // The first match of each letter wins, but the scan runs to the end, which is why the charge
    // is the full count.
    if (l->types[k] == 'L' && lo < 0) lo = k;
    if (l->types[k] == 'U' && up < 0) up = k;
  }
  charge(ticks, static_cast<uint64_t>(n));
  if (lower_pos) *lower_pos = lo;
  if (upper_pos) *upper_pos = up;
}

int mipdata_bdlist_reserve(BoundChangeList *l, int32_t n) {
  if (!l) return ZRVERR_NULL_POINTER;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  return regrow(l, n > 0 ? n : 1) ? 0 : ZRVERR_NO_MEMORY;
}

int mipdata_bdlist_add(BoundChangeList *l, int32_t column, char bound, char col_type, TickCounter *ticks,
                       double value) {
  if (!l) return ZRVERR_NULL_POINTER;
  // A fixing is looked up whatever the column type, while 'L' and 'U' are looked up for 'C' and
  // 'I' columns. On an 'I' column, adding 'L' 2, then 5, then 3 leaves one entry with 5; on a
  // binary column the same calls leave three entries. An updated entry keeps its place in the
  // list.
  if (bound == 'B' || (merges(col_type) && (bound == 'L' || bound == 'U'))) {
    const int32_t k = find_entry(l, column, bound, ticks);
    if (k >= 0) {
      double &old = l->values[k];
      if (bound == 'B') old = value;
      else if (bound == 'L') old = value > old ? value : old;
      else old = value < old ? value : old;
      return 0;
    }
  }
  // Reached when no entry was updated, so a merge succeeds even in a full list. An empty list
  // without arrays gets capacity 100 here and regrows next at the 101st entry.
  if (l->count >= l->capacity && !regrow(l, l->count + kAddGrowth)) return ZRVERR_MIP_NO_MEMORY;
  append(l, column, bound, value);
  return 0;
}

int mipdata_bdlist_merge_bounds(BoundChangeList *l, double *lower, double *upper, const char *col_types,
                                int32_t ncols, TickCounter *ticks) {
  if (!l) return ZRVERR_NULL_POINTER;
  if (ncols < 0) return ZRVERR_BAD_ARGUMENT;
  if (ncols > 0 && (!lower || !upper || !col_types)) return ZRVERR_NULL_POINTER;
  // An entry that takes part: not a fixing, its column a 'C' or 'I' column
  // of the arrays. Only the first entry of a column and letter consumes the
  // array's bound; later ones find it consumed.
  auto eligible = [&](int32_t k) {
    // The range test has to precede the col_types lookup, since entries may carry negative
    // columns.
    const int32_t j = l->indices[k];
    const char t = l->types[k];
    return j >= 0 && j < ncols && (t == 'L' || t == 'U') && merges(col_types[j]);
  };
  auto given = [&](int32_t j, char t) { return t == 'L' ? lower[j] > -kInfBound : upper[j] < kInfBound; };
  // The bounds left to append are counted before anything changes, so that
  // a failed growth leaves the list and the arrays as they were.
  int64_t left = 0;
  // Starts from all given bounds, then takes off those an existing entry will absorb. With a 'C'
  // column 0, bounds [3, 8] and an entry 'L' 2, left goes from 2 to 1: the entry becomes 3 and 'U'
  // 8 is appended.
  for (int32_t j = 0; j < ncols; ++j) left += given(j, 'L') + given(j, 'U');
  for (int32_t k = 0; k < l->count; ++k) {
    if (!eligible(k) || !given(l->indices[k], l->types[k])) continue;
    bool first = true;
    // Repeated entries of one column and letter must reduce left once, since they absorb a single
    // array bound. Counting them twice would reserve too little room for the unchecked appends
    // below.
    for (int32_t q = 0; q < k && first; ++q)
      first = !(eligible(q) && l->indices[q] == l->indices[k] && l->types[q] == l->types[k]);
    left -= first;
    charge(ticks, static_cast<uint64_t>(k));
  }
  charge(ticks, static_cast<uint64_t>(ncols) + static_cast<uint64_t>(l->count));
  if (left > 0 && !ensure_room(l, l->count + left)) return ZRVERR_MIP_NO_MEMORY;
  for (int32_t k = 0; k < l->count; ++k) {
    if (!eligible(k)) continue;
    const int32_t j = l->indices[k];
    double &v = l->values[k];
    if (l->types[k] == 'L') {
      if (lower[j] > v) v = lower[j];
      // Resetting the bound keeps the final loop from appending it again and keeps later repeats
      // from taking it.
      lower[j] = -kInfBound;
    } else {
      if (upper[j] < v) v = upper[j];
      upper[j] = kInfBound;
    }
  }
  if (left <= 0) return 0;
  // The bounds still given number exactly left, so the reserved room suffices. Appended bounds
  // stay in the arrays; the merged ones were reset.
  for (int32_t j = 0; j < ncols; ++j) {
    if (given(j, 'L')) append(l, j, 'L', lower[j]);
    if (given(j, 'U')) append(l, j, 'U', upper[j]);
  }
  charge(ticks, kCopyCost * static_cast<uint64_t>(left));
  return 0;
}

int mipdata_bdlist_append_many(BoundChangeList *l, int32_t n, const int32_t *columns, TickCounter *ticks) {
  if (!l) return ZRVERR_NULL_POINTER;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  if (n == 0) return 0;
  if (!columns) return ZRVERR_NULL_POINTER;
  // Room is made for n new entries although some may only update an existing fixing. Growing up
  // front means a failure comes before the first change.
  if (!ensure_room(l, static_cast<int64_t>(l->count) + n)) return ZRVERR_MIP_NO_MEMORY;
  for (int32_t q = 0; q < n; ++q) {
    // The search also sees entries appended earlier in this loop, so a column listed twice still
    // gets one entry.
    const int32_t k = find_entry(l, columns[q], 'B', ticks);
    if (k >= 0) l->values[k] = 0.0;
    else append(l, columns[q], 'B', 0.0);
  }
  return 0;
}

int mipdata_bdlist_copy(BoundChangeList *target, const BoundChangeList *source, TickCounter *ticks) {
  if (!target) return ZRVERR_NULL_POINTER;
  const int32_t n = mipdata_bdlist_count(source);
  // Arrays that are already large enough are reused, and the target's capacity is never reduced.
  if (target->capacity < n && !regrow(target, n)) return ZRVERR_NO_MEMORY;
  if (n > 0) {
    memcpy(target->indices, source->indices, static_cast<size_t>(n) * sizeof(int32_t));
    memcpy(target->types, source->types, static_cast<size_t>(n));
    memcpy(target->values, source->values, static_cast<size_t>(n) * sizeof(double));
  }
  target->count = n;
  charge(ticks, kCopyCost * static_cast<uint64_t>(n));
  return 0;
}

// Both arrays must reach the largest column index in the list. Crossing bounds are not detected:
// 'L' 6 applied to [0, 5] leaves [6, 5]. A later 'B' overrides what earlier entries set, and later
// 'L' or 'U' entries can still tighten its result.
void mipdata_bdlist_apply_to_arrays(const BoundChangeList *l, double *lower, double *upper, TickCounter *ticks) {
  const int32_t n = mipdata_bdlist_count(l);
  if (n == 0 || !lower || !upper) return;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = l->indices[k];
    const double v = l->values[k];
    if (j < 0) continue;
    switch (l->types[k]) {
      case 'B':
        lower[j] = upper[j] = v;
        break;
      case 'L':
        if (v > lower[j]) lower[j] = v;
        break;
      case 'U':
        if (v < upper[j]) upper[j] = v;
        break;
      default:
        break;
    }
  }
  charge(ticks, static_cast<uint64_t>(n));
}

int64_t mipdata_bdlist_packed_size(const BoundChangeList *l) {
  // Each entry takes 4 + 1 + 8 = 13 bytes, so 3 entries need 4 + 39 = 43. The 64-bit product holds
  // for any int32_t count.
  return 4 + 13 * static_cast<int64_t>(mipdata_bdlist_count(l));
}

// The buffer must hold at least the packed size. With 3 entries the values begin at byte 4 + 12 +
// 3 = 19, which is why they are moved with memcpy and not through a double pointer.
char *mipdata_bdlist_pack(const BoundChangeList *l, char *buffer) {
  const int32_t n = mipdata_bdlist_count(l);
  memcpy(buffer, &n, 4);
  char *p = buffer + 4;
  if (n <= 0) return p;
  memcpy(p, l->indices, 4 * static_cast<size_t>(n));
  p += 4 * static_cast<size_t>(n);
  memcpy(p, l->types, static_cast<size_t>(n));
  p += n;
  memcpy(p, l->values, 8 * static_cast<size_t>(n));
  return p + 8 * static_cast<size_t>(n);
}

// Null can mean an empty list or a failure, and the status tells them apart. On failure the read
// position stays where it was.
BoundChangeList *mipdata_bdlist_unpack(const char **read, int *status, TickCounter *ticks) {
  int32_t n = 0;
  memcpy(&n, *read, 4);
  if (n <= 0) {
    // A negative count is no list a pack could have written.
    if (status) *status = n < 0 ? ZRVERR_BAD_ARGUMENT : 0;
    if (n == 0) *read += 4;
    return nullptr;
  }
  int st = 0;
  BoundChangeList *l = mipdata_bdlist_create(&st);
  if (l && !regrow(l, n)) {
    mipdata_bdlist_free(&l);
    st = ZRVERR_NO_MEMORY;
  }
  if (status) *status = st;
  if (!l) return nullptr;
  const char *p = *read + 4;
  memcpy(l->indices, p, 4 * static_cast<size_t>(n));
  p += 4 * static_cast<size_t>(n);
  memcpy(l->types, p, static_cast<size_t>(n));
  p += n;
  memcpy(l->values, p, 8 * static_cast<size_t>(n));
  // Set once the arrays are filled; regrow ran with count 0 and so had no entries to carry over.
  l->count = n;
  *read = p + 8 * static_cast<size_t>(n);
  charge(ticks, kCopyCost * static_cast<uint64_t>(n));
  return l;
}
