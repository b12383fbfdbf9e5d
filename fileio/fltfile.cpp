// Solution-pool filter files: parsing into a whole set of filters first,
// installing it only after a clean parse, and writing a problem's filters.
#include "fileio/fltfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "fileio/readcopy.h"
#include "fileio/writecheck.h"
#include "mip/pool/solution_pool.h"
#include "model/edit.h"
#include "runtime/errors.h"
#include "runtime/status_codes.h"

namespace {

constexpr double FLT_INF = 1e20;
constexpr int32_t FLT_DIVERSITY = 1;
constexpr int32_t FLT_RANGE = 2;

// The filters of one file, entries of all filters in shared arrays: those
// of filter k run from first[k] to first[k + 1] (the last to the end).
struct ParsedFilters {
  std::vector<int32_t> type;
  std::vector<double> lower, upper;
  std::vector<int64_t> first;
  std::vector<std::string> names;
  std::vector<int32_t> col;
  std::vector<double> a, b;  // weight and reference value, or coefficient and unused
};

bool begins_ci(const char *text, const char *word) { return bas_line_begins(text, word); }

// A filter whose lower bound lies above its upper bound admits no solution:
// error 1233 on the lower bound, whose valid range ends at the upper bound,
// with the filter's index and where it stands; the status negated.
int report_crossed_bounds(Environment *env, int64_t k, double lower, double upper, const char *where) {
  if (env) {
    char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, err_text(ZRVERR_VALUE_RANGE), lower, (long long)k, -FLT_INF, upper);
#pragma GCC diagnostic pop
    msg_printf(env->chan_error, "ZARNO Error %5d: %s (%s: lower bound above the upper bound).\n", ZRVERR_VALUE_RANGE,
               text, where);
  }
  return -ZRVERR_VALUE_RANGE;
}

// A bound token: "-INF..." is -1e20 for a lower bound, "+INF..." or
// "INF..." is 1e20 for an upper bound; anything else must be a number.
int read_bound(Environment *env, const BasReadWork *w, const char *tok, bool lower, double *v) {
  if (lower && begins_ci(tok, "-INF")) {
    *v = -FLT_INF;
    return 0;
  }
  if (!lower && (begins_ci(tok, "+INF") || begins_ci(tok, "INF"))) {
    *v = FLT_INF;
    return 0;
  }
  return mps_parse_number(env, tok, w->cc, w->line_no, v);
}

// A filter line: opens the next filter with its name and bounds. A name that
// an earlier filter of the file has (1447), or bounds that admit nothing
// (1233), are refused: the names are how filters are found again.
int parse_filter_line(Environment *env, BasReadWork *w, ParsedFilters *p, std::unordered_set<std::string> *seen,
                      int32_t type) {
  const char *line = w->line;
  if (std::strlen(line) <= 9) {
    file_error(env, 1617, (long long)w->line_no, "");
    return -1617;
  }
  if (p->type.size() >= static_cast<size_t>(INT32_MAX)) return ZRVERR_SIZE_LIMITS;
  char name[MPS_NAME_TOKEN + 1] = "";
  char lo[MPS_SHORT_TOKEN + 1] = "";
  char up[MPS_SHORT_TOKEN + 1] = "";
  const char *pos = mps_get_name_token(env, line + 9, name, w->cc, w->line_no, &w->warnings);
  pos = mps_get_short_token(env, pos, lo, w->cc, w->line_no, &w->warnings);
  pos = mps_get_short_token(env, pos, up, w->cc, w->line_no, &w->warnings);
  double lower = 0, upper = 0;
  if (!lo[0] || !up[0]) {
    file_error(env, 1553, (long long)w->line_no);
    return -1553;
  }
  bas_warn_extra_field(env, w, pos);
  if (int st = read_bound(env, w, lo, true, &lower)) return st;
  if (int st = read_bound(env, w, up, false, &upper)) return st;
  if (!seen->insert(name).second) {
    file_error(env, 1447, (long long)w->line_no, "Filter", name);
    return -1447;
  }
  if (lower > upper) {
    char where[32];
    snprintf(where, sizeof where, "line %lld", (long long)w->line_no);
    return report_crossed_bounds(env, static_cast<int64_t>(p->type.size()), lower, upper, where);
  }
  p->type.push_back(type);
  p->lower.push_back(lower);
  p->upper.push_back(upper);
  p->first.push_back(static_cast<int64_t>(p->col.size()));
  p->names.emplace_back(name);
  return 0;
}

// An entry line of the current filter. where[j] is the position of column
// j's entry in this filter, -1 while it has none.
int parse_entry_line(Environment *env, BasReadWork *w, ParsedFilters *p, std::vector<int64_t> *where,
                     bool *empty_field) {
  char name[MPS_NAME_TOKEN + 1] = "";
  const char *pos = mps_get_name_token(env, w->line, name, w->cc, w->line_no, &w->warnings);
  if (p->type.empty()) {
    // Belongs to no filter: neither joins the first one nor reads a type.
    bas_warn(env, w, "Warning, line %lld: entry before the first filter ignored.\n", (long long)w->line_no);
    return 0;
  }
  const int32_t j = bas_lookup(env, w, false, name, 0, nullptr);
  if (j < 0) return 0;
  const bool div = p->type.back() == FLT_DIVERSITY;
  double v[2] = {0, 0};
  for (int k = 0; k < (div ? 2 : 1); ++k) {
    char num[MPS_SHORT_TOKEN + 1] = "";
    pos = mps_get_short_token(env, pos, num, w->cc, w->line_no, &w->warnings);
    if (!num[0]) *empty_field = true;
    else if (int st = mps_parse_number(env, num, w->cc, w->line_no, &v[k])) return st;
  }
  bas_warn_extra_field(env, w, pos);
  int64_t &at = (*where)[static_cast<size_t>(j)];
  if (at >= 0) {
    bas_warn(env, w, "Warning, line %lld: repeated entry for '%.255s'.\n", (long long)w->line_no, name);
    p->a[static_cast<size_t>(at)] = v[0];
    p->b[static_cast<size_t>(at)] = v[1];
    return 0;
  }
  at = static_cast<int64_t>(p->col.size());
  p->col.push_back(j);
  p->a.push_back(v[0]);
  p->b.push_back(v[1]);
  return 0;
}

// Parses the whole text; the problem is not touched.
int parse_filters(Environment *env, Stream *s, int32_t n, char *const *names, ParsedFilters *p) {
  BasReadWork w;
  TickCounter *ticks = env_counter(env);
  if (bas_work_alloc(&w, n, 0, names, nullptr, 0, ticks)) return ZRVERR_NO_MEMORY;
  int st = 0;
  bool ended = false, empty_field = false;
  try {
    std::vector<int64_t> where(static_cast<size_t>(n), -1);
    std::unordered_set<std::string> seen;
    st = bas_read_name_line(env, &w, s);
    while (!st && bas_next_line(env, &w, &st)) {
      tick_add(ticks, 1);
      const bool is_div = bas_line_begins(w.line, "DIVFILTER");
      if (is_div || bas_line_begins(w.line, "RNGFILTER")) {
        // A column may appear once in each filter.
        if (!p->type.empty())
          for (size_t e = static_cast<size_t>(p->first.back()); e < p->col.size(); ++e)
            where[static_cast<size_t>(p->col[e])] = -1;
        st = parse_filter_line(env, &w, p, &seen, is_div ? FLT_DIVERSITY : FLT_RANGE);
      } else if (bas_line_begins(w.line, "ENDATA")) {
        ended = true;
        break;
      } else {
        st = parse_entry_line(env, &w, p, &where, &empty_field);
      }
    }
  } catch (const std::bad_alloc &) {
    st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    if (empty_field) file_warning(env, "Warning:  Empty numeric fields read as zeros.\n");
    bas_warnings_not_printed(env, &w);
    if (!ended) file_warning(env, "Warning: 'ENDATA' missing.\n");
  }
  bas_work_free(&w);
  return st;
}

// Replaces the problem's filters by the parsed ones. The first refused
// addition ends the install; the filters added before it stay.
int install_filters(Environment *env, Problem *lp, const ParsedFilters &p) {
  int st = 0;
  // Without a filter set there is nothing to delete.
  const int32_t old = solnpool_num_filters(env, lp, &st);
  if (st) return st;
  if (old > 0 && (st = solnpool_del_filters(env, lp, 0, old - 1))) return st;
  if (!solnpool_get_filters(lp, nullptr) && (st = solnpool_filters_get_or_create(nullptr, env, lp))) return st;
  for (size_t k = 0; k < p.type.size(); ++k) {
    const size_t b = static_cast<size_t>(p.first[k]);
    const size_t e = k + 1 < p.type.size() ? static_cast<size_t>(p.first[k + 1]) : p.col.size();
    const int32_t cnt = static_cast<int32_t>(e - b);
    // A filter without entries still hands over arrays (of length 0).
    static const int32_t no_ind = 0;
    static const double no_val = 0;
    const int32_t *ind = cnt ? p.col.data() + b : &no_ind;
    const double *first = cnt ? p.a.data() + b : &no_val;
    const double *second = cnt ? p.b.data() + b : &no_val;
    const char *name = p.names[k].c_str();
    if (p.type[k] == FLT_DIVERSITY)
      st = solnpool_add_div_filter(env, lp, cnt, ind, first, second, p.lower[k], p.upper[k], name);
    else
      st = solnpool_add_rng_filter(env, lp, cnt, ind, first, name, p.lower[k], p.upper[k]);
    if (st) return st;
  }
  return 0;
}

int filter_reader(Environment *env, Problem *lp, Stream *s, void *) { return flt_read(env, lp, s); }

int read_source(Environment *env, Problem *lp, const char *file_name, const void *data, int64_t length,
                int from_memory) {
  Problem *use = lp;  // a problem of a fixed type reads into its fixed sub-problem
  if (!lp_resolve_fixed_for_solve(lp, &use) || !use) return ZRVERR_NO_PROBLEM;
  ReadCopySource src{file_name, data, length, from_memory};
  return rw_readcopy_run(env, use, &src, ".flt", nullptr, filter_reader, nullptr);
}

// A bound as the file holds it: the file's infinity on its own side; an
// infinite bound on the other side as the number 1e20 the reader takes.
void put_bound(Stream *s, double v, bool lower) {
  if (lower ? v <= -FLT_INF : v >= FLT_INF) io_puts(lower ? "-inf" : "inf", s);
  else io_put_double(s, "g", std::clamp(v, -FLT_INF, FLT_INF));
}

// One filter of the problem as the writer takes it.
struct FilterCopy {
  int32_t type = 0;
  double lower = 0, upper = 0;
  std::vector<int32_t> ind;
  std::vector<double> first, second;
  std::string name;
};

// Copies filter k out (room for n entries).
int copy_filter(Environment *env, Problem *lp, int32_t k, int32_t n, FilterCopy *f) {
  int32_t cnt = 0, surplus = 0;
  f->ind.resize(static_cast<size_t>(n) + 1);
  f->first.resize(static_cast<size_t>(n) + 1);
  f->second.resize(static_cast<size_t>(n) + 1);
  int st = solnpool_get_filter_type(env, lp, &f->type, k);
  if (!st && f->type == FLT_DIVERSITY)
    st = solnpool_get_div_filter(env, lp, &f->lower, &f->upper, &cnt, f->ind.data(), f->first.data(),
                                 f->second.data(), n, &surplus, k);
  else if (!st)
    st = solnpool_get_rng_filter(env, lp, &f->lower, &f->upper, &cnt, f->ind.data(), f->first.data(), n, &surplus,
                                 k);
  if (st) return st;
  f->ind.resize(static_cast<size_t>(cnt));
  f->first.resize(static_cast<size_t>(cnt));
  f->second.resize(static_cast<size_t>(cnt));
  f->name = solnpool_filter_name(env, lp, k);
  return 0;
}

// The filters must read back as they are: a number the file would hold as
// "NaN" or "Infinity" (1650), bounds that admit nothing (1233) or a name
// that an earlier filter has (1222) is refused, reported and its status
// returned negated, before anything is written.
int check_filters(Environment *env, const Problem *lp, const std::vector<FilterCopy> &filters) {
  std::unordered_set<std::string> seen;
  char detail[600], cb[32];
  for (size_t k = 0; k < filters.size(); ++k) {
    const FilterCopy &f = filters[k];
    const char *name = f.name.c_str();
    if (std::isnan(f.lower) || std::isnan(f.upper)) {
      const bool low = std::isnan(f.lower);
      snprintf(detail, sizeof detail, "%s bound of filter '%.255s'", low ? "lower" : "upper", name);
      return writecheck_report_number(env, low ? f.lower : f.upper, detail);
    }
    const double lower = std::clamp(f.lower, -FLT_INF, FLT_INF), upper = std::clamp(f.upper, -FLT_INF, FLT_INF);
    if (lower > upper) {
      snprintf(detail, sizeof detail, "filter '%.255s'", name);
      return report_crossed_bounds(env, static_cast<int64_t>(k), lower, upper, detail);
    }
    if (!seen.insert(f.name).second)
      return err_report_entry(env, ZRVERR_DUPLICATE_ENTRY, 0, "filter name '%.255s'", name);
    for (size_t e = 0; e < f.ind.size(); ++e) {
      const char *col = writecheck_name(lp_has_colnames(lp) ? lp->data->colname : nullptr, f.ind[e], 'x', cb);
      const bool div = f.type == FLT_DIVERSITY;
      if (!std::isfinite(f.first[e])) {
        snprintf(detail, sizeof detail, "%s of column '%.255s' in filter '%.255s'", div ? "weight" : "coefficient",
                 col, name);
        return writecheck_report_number(env, f.first[e], detail);
      }
      // A reference value of 1e20 or more is left out of the file.
      if (div && (std::isnan(f.second[e]) || f.second[e] == -INFINITY)) {
        snprintf(detail, sizeof detail, "reference value of column '%.255s' in filter '%.255s'", col, name);
        return writecheck_report_number(env, f.second[e], detail);
      }
    }
  }
  return 0;
}

int write_filters(Environment *env, Problem *lp, const char *file_name, IoDevice *device, bool use_device) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  if (use_device && !device) return ZRVERR_NULL_POINTER;
  if (!lp_has_colnames(lp)) file_warning(env, "Default variable names x1, x2 ... to be created.\n");
  if (!solnpool_filters_have_names(lp)) file_warning(env, "Default filter names f1, f2 ... to be created.\n");
  if (!file_name || !*file_name) return ZRVERR_FILE_NAME;
  const int32_t n = lp->data->ncols;
  // Every filter is taken and checked before the output is opened, so that
  // a refused write leaves an existing file as it was.
  std::vector<FilterCopy> filters;
  try {
    const int32_t count = solnpool_num_filters(env, lp, &st);
    filters.resize(st ? 0 : static_cast<size_t>(count));
    for (int32_t k = 0; !st && k < count; ++k) st = copy_filter(env, lp, k, n, &filters[static_cast<size_t>(k)]);
  } catch (const std::bad_alloc &) {
    st = ZRVERR_NO_MEMORY;
  }
  if (!st) st = check_filters(env, lp, filters);
  if (st) return st;
  BasOut o{};
  st = bas_out_open(env, lp, file_name, device, &o);
  const int width = std::max(o.wc, 18);
  char *field = st ? nullptr : static_cast<char *>(mem_alloc(static_cast<uint64_t>(width) + 1));
  if (!st && !field) st = ZRVERR_NO_MEMORY;
  if (!st) {
    io_printf(o.s, "NAME          %.255s   Filters\n", lp->data->name ? lp->data->name : "");
    for (const FilterCopy &f : filters) {
      io_printf(o.s, "%s  %s  ", f.type == FLT_DIVERSITY ? "DIVFILTER" : "RNGFILTER", f.name.c_str());
      put_bound(o.s, f.lower, true);
      io_puts("  ", o.s);
      put_bound(o.s, f.upper, false);
      io_puts("\n", o.s);
      for (size_t e = 0; e < f.ind.size(); ++e) {
        mps_copy_fixed_field(bas_out_col_name(&o, f.ind[e]), width, field, env_counter(env));
        io_printf(o.s, " %.255s ", field);
        io_put_double(o.s, "g", f.first[e]);
        if (f.type == FLT_DIVERSITY && f.second[e] < FLT_INF) {
          io_puts("  ", o.s);
          io_put_double(o.s, "g", f.second[e]);
        }
        io_puts("\n", o.s);
      }
      tick_add(env_counter(env), static_cast<uint64_t>(f.ind.size()) + 1);
    }
  }
  st = bas_out_close(&o, st);
  mem_free(&field);
  return st;
}

}  // namespace

int flt_read(Environment *env, Problem *lp, Stream *s) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const int32_t n = lp->data->ncols;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  if (!lp_has_colnames(lp) && n > 0) return ZRVERR_NO_NAMES;
  ParsedFilters p;
  st = parse_filters(env, s, n, n > 0 ? lp->data->colname : nullptr, &p);
  if (st) return st;
  return install_filters(env, lp, p);
}

int flt_read_file(Environment *env, Problem *lp, const char *file_name) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!file_name) return ZRVERR_NULL_POINTER;
  return read_source(env, lp, file_name, nullptr, 0, 0);
}

int flt_read_mem(Environment *env, Problem *lp, const void *tag, const void *data, int64_t length) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!tag) return ZRVERR_NULL_POINTER;
  return read_source(env, lp, "memory", data, length < 0 ? 0 : length, 1);
}

int flt_write(Environment *env, Problem *lp, const char *file_name) {
  return write_filters(env, lp, file_name, nullptr, false);
}

int flt_write_stream(Environment *env, Problem *lp, const char *file_name, IoDevice *device) {
  return write_filters(env, lp, file_name, device, true);
}
