// Priority-order files: reading into caller arrays, writing a problem's
// order, and the read-and-copy entries.
#include "fileio/ordfile.h"

#include <cstring>
#include <vector>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "fileio/readcopy.h"
#include "fileio/rwutil.h"
#include "mip/data/mip_data.h"
#include "model/edit.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"

namespace {

// Folds ASCII letters only, independent of the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// One entry line: direction, name, priority. 0 with *column -1 for a name
// that is no column (warned), else the entry; a negative status, printed.
// A priority read otherwise than it stands is not taken silently: a missing
// one (0) sets *empty_field for the warning at the end, a fraction is warned
// as it is cut, and a field after the priority is warned as it is ignored.
int parse_entry(Environment *env, BasReadWork *w, int32_t *column, int32_t *priority, int32_t *direction,
                bool *empty_field) {
  const char *line = w->line;
  *column = -1;
  char name[MPS_NAME_TOKEN + 1] = "";
  char num[MPS_SHORT_TOKEN + 1] = "";
  // The name starts at index 4, behind a blank, two direction characters and another blank, as in
  // " UP x1 10". A shorter line yields its terminator and so an empty name.
  const char *pos = strlen(line) > 4 ? line + 4 : line + strlen(line);
  pos = mps_get_name_token(env, pos, name, w->cc, w->line_no, &w->warnings);
  // An unknown name ends the line here, so a bad direction or priority behind it raises no error.
  const int32_t j = bas_lookup(env, w, false, name, 0, nullptr);
  if (j < 0) return 0;
  *direction = 0;
  // The second character is read only if the first is not the terminator, which keeps a
  // one-character line within its bounds.
  const char a = line[1], b = a ? line[2] : '\0';
  // A direction counts only when both characters are filled; with either one blank it stays 0.
  if (a && b && !mps_is_space(static_cast<unsigned char>(a)) && !mps_is_space(static_cast<unsigned char>(b))) {
    const char ua = upper(a), ub = upper(b);
    if (ua == 'U' && ub == 'P') *direction = 1;
    else if (ua == 'D' && ub == 'N') *direction = -1;
    else {
      file_error(env, 3012, (long long)w->line_no, ua, ub);
      return -3012;
    }
  }
  pos = mps_get_short_token(env, pos, num, w->cc, w->line_no, &w->warnings);
  if (!num[0]) *empty_field = true;
  bas_warn_extra_field(env, w, pos);
  double v = 0;
  if (int st = mps_parse_number(env, num, w->cc, w->line_no, &v)) return st;
  *column = j;
  if (v < 0) return -ZRVERR_NEGATIVE_PRIORITY;  // printed by the caller with the entry count
  // The limit lies below the int32_t maximum of 2147483647, so the cast that follows cannot
  // overflow.
  if (v > 2.1e9) {
    file_error(env, 1463, (long long)w->line_no, static_cast<int>(ORD_PRIORITY_LIMIT));
    return -1463;
  }
  *priority = static_cast<int32_t>(v);
  // True when the cast dropped a fraction: 2.7 is stored as 2 and warned about.
  if (v != *priority)
    bas_warn(env, w, "Warning, line %lld: priority '%s' of '%.255s' truncated to %d.\n", (long long)w->line_no, num,
             name, *priority);
  return 0;
}

int open_read(Environment *env, const char *path, const void *mem, int64_t length, Stream **s) {
  char enc[512];
  rw_file_encoding(env, enc);
  // Memory takes precedence over the path; the ".ord" suffix is tried for files only.
  if (mem) {
    const size_t len = length > 0 ? static_cast<size_t>(length) : 0;
    return io_open_stream(env, nullptr, mem, nullptr, nullptr, nullptr, "rb", nullptr, len, nullptr, enc,
                          IO_COMPRESS_AUTO, s);
  }
  return io_open_stream(env, path, nullptr, nullptr, nullptr, nullptr, "rb", ".ord", 0, nullptr, enc,
                        IO_COMPRESS_AUTO, s);
}

int read_source(Environment *env, const char *path, const void *mem, int64_t length, int32_t n,
                char *const *names, int32_t *count, int32_t *columns, int32_t *priorities, int32_t *directions) {
  // Cleared before the checks, so a caller who ignores the status still sees no entries.
  if (count) *count = 0;
  if (!count || !columns || !priorities || !directions) return ZRVERR_NULL_POINTER;
  if (!names && n > 0) return ZRVERR_NO_NAMES;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  Stream *s = nullptr;
  int st = open_read(env, path, mem, length, &s);
  if (st) return st;
  st = ord_parse(env, s, n, names, count, columns, priorities, directions);
  // Closes the stream after a failed parse too; the parse error outranks the one from closing.
  const int cst = io_close_stream(&s);
  return st ? st : cst;
}

int write_order(Environment *env, Problem *lp, const char *file_name, IoDevice *device, bool use_device) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Applied before the MIP test, since a pending change may decide whether the problem is one.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  if (use_device && !device) return ZRVERR_NULL_POINTER;
  // The stored order, or one made for this write alone.
  PriorityOrder made{};
  // A stored order is only borrowed from the problem. One generated below belongs to made and is
  // not installed in lp.
  const PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
  if (!order) {
    const int type = param_int(env, ZRV_PARAM_MIPORDTYPE);
    if (type <= 0) return ZRVERR_NO_ORDER;
    // The outputs go straight into made, which started out zeroed, so the frees at the end release
    // whatever was allocated, even after a failure.
    st = mip_gen_priority_order(env, lp, type, &made.count, &made.columns, &made.priorities, &made.directions);
    order = &made;
  }
  if (!st && !lp_has_colnames(lp))
    file_warning(env, "Default variable names x1, x2 ... to be created.\n");
  BasOut o{};
  if (!st) st = bas_out_open(env, lp, file_name, device, &o);
  // Names padded to the longest, at least 18 bytes wide.
  int32_t width = 18;
  // The scan is skipped when there is no name array, which leaves the width at 18.
  for (int32_t j = 0; !st && o.cnames && j < lp->data->ncols; ++j) {
    const int32_t len = static_cast<int32_t>(strlen(o.cnames[j]));
    if (len > width) width = len;
  }
  char *field = st ? nullptr : static_cast<char *>(mem_alloc(static_cast<uint64_t>(width) + 1));
  if (!st && !field) st = ZRVERR_NO_MEMORY;
  if (!st) {
    io_printf(o.s, "NAME          %.255s   Priority Order\n", lp->data->name ? lp->data->name : "");
    for (int32_t q = 0; q < order->count; ++q) {
      const int32_t dir = order->directions ? order->directions[q] : 0;
      // 1, -1 and 0 become "UP", "DN" and two blanks; a missing direction array counts as 0. The
      // two characters land at indexes 1 and 2 and the name at index 4, where parse_entry looks
      // for them.
      const char *dir_field = dir == 1 ? "UP" : dir == -1 ? "DN" : dir == 0 ? "  " : "??";
      mps_copy_fixed_field(bas_out_col_name(&o, order->columns[q]), width, field, env_counter(env));
      io_printf(o.s, " %s %.255s %12lld\n", dir_field, field,
                static_cast<long long>(order->priorities ? order->priorities[q] : 0));
    }
    tick_add(env_counter(env), static_cast<uint64_t>(order->count) + 1);
  }
  // Called on failure as well, with the status so far, and returns the one to report.
  st = bas_out_close(&o, st);
  mem_free(&field);
  // These are still null when the stored order was written, so the problem's own arrays are not
  // touched.
  mem_free(&made.columns);
  mem_free(&made.priorities);
  mem_free(&made.directions);
  return st;
}

// Reads an order and installs it: the old order stays on any failure.
int order_reader(Environment *env, Problem *lp, Stream *s, void *) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  // The extra element keeps data() non-null for a problem without columns; ord_parse would
  // otherwise refuse the arrays as null pointers.
  std::vector<int32_t> cols(static_cast<size_t>(n) + 1), pri(static_cast<size_t>(n) + 1),
      dir(static_cast<size_t>(n) + 1);
  // A problem without names is matched against the default names.
  BasNames nm{};
  int st = bas_names_get(lp, env_counter(env), &nm);
  if (st) return st;
  int32_t count = 0;
  st = ord_parse(env, s, n, nm.cols, &count, cols.data(), pri.data(), dir.data());
  bas_names_free(&nm);
  if (st) return st;
  // A file without usable entries is a success with a warning, and an existing order stays in
  // place.
  if (count == 0) {
    file_warning(env, "Warning:  No priority order values read or loaded.\n");
    return 0;
  }
  if (!lp->mip && (st = mipdata_create(env, lp))) return st;
  // The old order is detached, not freed, so that it can be put back if the copy fails.
  PriorityOrder *kept = lp->mip->order;
  lp->mip->order = nullptr;
  st = mipdata_copy_order(env, lp, count, cols.data(), pri.data(), dir.data());
  if (st) {
    // A partly built order is freed before the old one returns. If the MIP data itself is gone
    // after the failure, there is nowhere to put the old order and it is freed.
    if (lp->mip) {
      mipdata_order_free(&lp->mip->order);
      lp->mip->order = kept;
    } else {
      mipdata_order_free(&kept);
    }
    return st;
  }
  mipdata_order_free(&kept);
  return 0;
}

int readcopyorder(Environment *env, Problem *lp, const char *file_name, const void *buffer, int64_t length,
                  int from_memory) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  if (!file_name) return ZRVERR_NULL_POINTER;
  // Holds either source; the file name is required even when the buffer is the one read.
  ReadCopySource src{file_name, buffer, length, from_memory};
  return rw_readcopy_run(env, lp, &src, ".ord", nullptr, order_reader, nullptr);
}

}  // namespace

// The three output arrays need room for n entries. That is enough because a repeated column
// overwrites its earlier entry instead of adding one.
int ord_parse(Environment *env, Stream *s, int32_t n, char *const *names, int32_t *count, int32_t *columns,
              int32_t *priorities, int32_t *directions) {
  if (!count || !columns || !priorities || !directions) {
    if (count) *count = 0;
    return ZRVERR_NULL_POINTER;
  }
  *count = 0;
  if (!names && n > 0) return ZRVERR_NO_NAMES;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  BasReadWork w;
  TickCounter *ticks = env_counter(env);
  if (bas_work_alloc(&w, n, 0, names, nullptr, 0, ticks)) return ZRVERR_NO_MEMORY;
  // Maps a column to its position in the output arrays, with -1 for a column not seen yet.
  auto *where = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(n) + 1)));
  int st = where ? 0 : ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n && where; ++j) where[j] = -1;
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 2);
  if (!st) st = bas_read_name_line(env, &w, s);
  int32_t got = 0;
  bool ended_at_keyword = false, empty_field = false;
  while (!st && bas_next_line(env, &w, &st)) {
    tick_add(ticks, 1);
    // Entry lines begin with a blank, so any other first character marks a keyword and ends the
    // list.
    if (!mps_is_space(static_cast<unsigned char>(w.line[0]))) {
      ended_at_keyword = true;
      break;
    }
    int32_t j = -1, pri = 0, dir = 0;
    st = parse_entry(env, &w, &j, &pri, &dir, &empty_field);
    // Printed here because parse_entry does not know got, the number of entries accepted before
    // this line.
    if (st == -ZRVERR_NEGATIVE_PRIORITY) file_error(env, ZRVERR_NEGATIVE_PRIORITY, (long long)got);
    // After an error the continue leads to the loop condition, which then ends the loop; an
    // unknown name just moves on to the next line.
    if (st || j < 0) continue;
    tick_add(ticks, 4);
    if (where[j] < 0) {
      where[j] = got;
      columns[got] = j;
      priorities[got] = pri;
      directions[got] = dir;
      ++got;
    } else {
      bas_warn(env, &w, "Warning, line %lld: repeated entry for '%.255s'.\n", (long long)w.line_no, names[j]);
      // The last entry wins but keeps the first one's place. Entries x3 10, x1 5, x3 20 give x3
      // with 20, then x1 with 5, and a count of 2.
      priorities[where[j]] = pri;
      directions[where[j]] = dir;
    }
  }
  if (!st) {
    if (empty_field) file_warning(env, "Warning:  Empty numeric fields read as zeros.\n");
    bas_warnings_not_printed(env, &w);
    // The warning also appears when some other keyword ended the list. The flag is tested first,
    // because at the end of the input w.line need not hold a keyword line.
    if (!(ended_at_keyword && bas_line_begins(w.line, "ENDATA")))
      file_warning(env, "Warning: 'ENDATA' missing.\n");
  }
  *count = got;
  mem_free(&where);
  bas_work_free(&w);
  return st;
}

int ord_read(Environment *env, const char *file_name, int32_t n, const char *const *names, int32_t *count,
             int32_t *columns, int32_t *priorities, int32_t *directions) {
  // Repeats the clearing in read_source because a null file name returns before reaching it.
  if (count) *count = 0;
  if (!file_name) return ZRVERR_NULL_POINTER;
  return read_source(env, file_name, nullptr, 0, n, const_cast<char *const *>(names), count, columns, priorities,
                     directions);
}

int ord_read_mem(Environment *env, const void *data, int64_t length, int32_t n, const char *const *names,
                 int32_t *count, int32_t *columns, int32_t *priorities, int32_t *directions) {
  if (count) *count = 0;
  if (!data) return ZRVERR_NULL_POINTER;
  int st = read_source(env, nullptr, data, length, n, const_cast<char *const *>(names), count, columns, priorities,
                       directions);
  // Positive statuses are reported here, while negative ones were printed where they arose.
  if (st > 0 && env) err_report_env(env, st);
  // The caller gets a positive code in both cases, so -1463 comes back as 1463. ord_read, by
  // contrast, passes the sign on.
  return st < 0 ? -st : st;
}

int ord_write(Environment *env, Problem *lp, const char *file_name) {
  return write_order(env, lp, file_name, nullptr, false);
}

// The true flag makes write_order reject a null device rather than write to file_name.
int ord_write_stream(Environment *env, Problem *lp, const char *file_name, IoDevice *device) {
  return write_order(env, lp, file_name, device, true);
}

int rw_readcopyorder(Environment *env, Problem *lp, const char *file_name) {
  return readcopyorder(env, lp, file_name, nullptr, 0, 0);
}

int rw_readcopyorder_mem(Environment *env, Problem *lp, const char *file_name, const void *buffer, int64_t length) {
  return readcopyorder(env, lp, file_name, buffer, length, 1);
}
