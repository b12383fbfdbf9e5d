// Working storage and small steps of the basis and vector file readers.
#include "fileio/basfile.h"

#include <cstdarg>
#include <cstring>

#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "runtime/namesort.h"

namespace {

int32_t *sorted_index(int32_t n, char *const *names, TickCounter *ticks) {
  auto *idx = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(n) + 1)));
  if (!idx) return nullptr;
  for (int32_t i = 0; i < n; ++i) idx[i] = i;
  if (n > 1) mps_sort_names(n, names, idx, ticks);
  return idx;
}

}  // namespace

int bas_work_alloc(BasReadWork *w, int32_t ncols, int32_t nrows, char *const *colnames, char *const *rownames,
                   int nvals, TickCounter *ticks) {
  *w = BasReadWork{};
  w->ncols = ncols;
  w->nrows = nrows;
  w->colnames = colnames;
  w->rownames = rownames;
  mps_init_char_classes(w->cc);
  w->line = static_cast<char *>(mem_alloc(MPS_LINE_BUFFER));
  w->colindex = sorted_index(ncols, colnames, ticks);
  w->rowindex = sorted_index(nrows, rownames, ticks);
  bool ok = w->line && w->colindex && w->rowindex;
  for (int k = 0; k < nvals && ok; ++k) {
    uint64_t n = uint64_t(k % 2 == 0 ? ncols : nrows) + 1;
    w->vals[k] = static_cast<double *>(mem_calloc(n, sizeof(double)));
    ok = w->vals[k] != nullptr;
  }
  if (!ok) {
    bas_work_free(w);
    return ZRVERR_NO_MEMORY;
  }
  w->line[0] = '\0';
  return 0;
}

void bas_work_free(BasReadWork *w) {
  mem_free(&w->line);
  mem_free(&w->colindex);
  mem_free(&w->rowindex);
  for (double *&v : w->vals) mem_free(&v);
}

bool bas_line_begins(const char *line, const char *word) {
  for (; *word; ++word, ++line)
    if (*line == '\0' || ((*line >= 'a' && *line <= 'z') ? *line - 32 : *line) != *word) return false;
  return true;
}

int bas_next_line(Environment *env, BasReadWork *w, int *status) {
  int st = 0;
  int got = mps_read_line(env, &w->src, w->line, w->cc, &w->line_no, &st);
  if (!got) {
    w->line[0] = '\0';
    *status = st;
  }
  return got;
}

int bas_read_name_line(Environment *env, BasReadWork *w, Stream *s) {
  w->src.stream = s;
  int st = 0;
  if (bas_next_line(env, w, &st) && bas_line_begins(w->line, "NAME")) return 0;
  if (st) return st;
  file_error(env, 1441, (long long)w->line_no);
  return -1441;
}

int32_t bas_find_col(Environment *env, const BasReadWork *w, const char *name) {
  return w->ncols > 0 ? mps_lookup_name(env, w->colnames, name, w->colindex, w->ncols) : -1;
}

int32_t bas_find_row(Environment *env, const BasReadWork *w, const char *name) {
  return w->nrows > 0 ? mps_lookup_name(env, w->rownames, name, w->rowindex, w->nrows) : -1;
}

void bas_warn(Environment *env, BasReadWork *w, const char *fmt, ...) {
  if (w->warnings++ >= 20 || !env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(env->chan_warning, fmt, ap);
  va_end(ap);
}

void bas_warn_not_variable(Environment *env, BasReadWork *w, const char *name) {
  bas_warn(env, w, "Warning, line %lld: '%.255s' is not a variable.\n", (long long)w->line_no, name);
}

void bas_warn_not_row(Environment *env, BasReadWork *w, const char *name) {
  bas_warn(env, w, "Warning, line %lld: '%.255s' is not a row.\n", (long long)w->line_no, name);
}

void bas_warnings_not_printed(Environment *env, const BasReadWork *w) {
  if (w->warnings > 20) file_warning(env, "%lld warnings not printed.\n", (long long)(w->warnings - 20));
}
