// Building, copying and freeing the MIP's cone record.
#include "mip/ext/cone_data.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "runtime/errors.h"

namespace {

// A column whose only matrix entry lies in a row x_c + a_t/a_c x_t = 0 of
// two entries stands for the other column of that row: (x_c)^2 equals
// (a_t/a_c)^2 (x_t)^2. *to gets t and *ratio_sq the factor, or *to = c.
struct RowCopy {
  std::vector<int64_t> beg;
  std::vector<int32_t> col;
  std::vector<double> val;
};

RowCopy row_copy(const LpData *d) {
  RowCopy r;
  r.beg.assign(size_t(d->nrows) + 1, 0);
  for (int32_t j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++r.beg[d->matind[k] + 1];
  for (int32_t i = 0; i < d->nrows; ++i) r.beg[i + 1] += r.beg[i];
  r.col.resize(r.beg[d->nrows]);
  r.val.resize(r.beg[d->nrows]);
  std::vector<int64_t> at(r.beg.begin(), r.beg.end() - 1);
  for (int32_t j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int64_t p = at[d->matind[k]]++;
      r.col[p] = j;
      r.val[p] = d->matval[k];
    }
  return r;
}

void substitute(const LpData *d, const RowCopy &rows, int32_t c, int32_t *to, double *ratio_sq) {
  *to = c;
  *ratio_sq = 1.0;
  if (c < 0 || c >= d->ncols || d->matcnt[c] != 1) return;
  const int64_t k = d->matbeg[c];
  const int32_t r = d->matind[k];
  // Only an equality ties the two: a row x_c <= x_t bounds x_c and no more.
  if (rows.beg[r + 1] - rows.beg[r] != 2 || d->sense[r] != 'E' || !(std::fabs(d->rhs[r]) < 1e-10)) return;
  const double a_c = d->matval[k];
  for (int64_t p = rows.beg[r]; p < rows.beg[r + 1]; ++p) {
    const int32_t t = rows.col[p];
    if (t == c) continue;
    const double a_t = rows.val[p];
    if ((t < c || d->matcnt[t] > 1) && std::fabs(a_t) > 1e-10 && a_c != 0.0) {
      *to = t;
      *ratio_sq = (a_t / a_c) * (a_t / a_c);
    }
  }
}


bool is_binary(const LpData *d, int32_t j) {
  if (!d->ctype || (d->ctype[j] != 'B' && d->ctype[j] != 'I')) return false;
  return d->lb[j] == 0.0 && d->ub[j] == 1.0;
}

// The sides of "column j is 0 when b is 0" that row r (two entries: j with
// a_j, b with a_b) gives at b = 0: bit 0 j <= 0, bit 1 j >= 0.
int zero_sides(const LpData *d, int32_t r, double a_j) {
  const double v = d->rhs[r] / a_j;  // j's bound at b = 0
  const char s = d->sense[r];
  if (s == 'E') return v == 0.0 ? 3 : 0;
  // 'L' with a_j > 0 and 'G' with a_j < 0 bound j above.
  const bool above = (s == 'L') == (a_j > 0);
  if (s != 'L' && s != 'G') return 0;
  return above ? (v <= 0.0 ? 1 : 0) : (v >= 0.0 ? 2 : 0);
}

// A binary b whose value 0 forces column j to 0 (-1 for none): from rows
// of j and b alone, with the bounds of j for the other side, or through a
// row a x_j + c x_k = 0 of two entries from the link of k (depth hops at
// most).
int32_t zero_link(const LpData *d, const RowCopy &rows, int32_t j, int depth) {
  const int base = (d->ub[j] <= 0.0 ? 1 : 0) | (d->lb[j] >= -1e-10 ? 2 : 0);
  int32_t found = -1;
  // Sides per binary seen in j's rows: few, so a short list serves.
  std::vector<std::pair<int32_t, int>> sides;
  for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j] && found < 0; ++k) {
    const int32_t r = d->matind[k];
    if (rows.beg[r + 1] - rows.beg[r] != 2 || d->matval[k] == 0.0) continue;
    const int64_t p = rows.col[rows.beg[r]] == j ? rows.beg[r] + 1 : rows.beg[r];
    const int32_t b = rows.col[p];
    if (b == j || !is_binary(d, b)) continue;
    const int got = zero_sides(d, r, d->matval[k]);
    if (!got) continue;
    auto at = std::find_if(sides.begin(), sides.end(), [b](const auto &e) { return e.first == b; });
    if (at == sides.end()) at = sides.insert(sides.end(), {b, base});
    at->second |= got;
    if (at->second == 3) found = b;
  }
  if (found >= 0 || depth <= 0) return found;
  for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
    const int32_t r = d->matind[k];
    if (rows.beg[r + 1] - rows.beg[r] != 2 || d->sense[r] != 'E' || d->rhs[r] != 0.0) continue;
    const int64_t p = rows.col[rows.beg[r]] == j ? rows.beg[r] + 1 : rows.beg[r];
    const int32_t o = rows.col[p];
    if (o == j || rows.val[p] == 0.0 || d->matval[k] == 0.0) continue;
    if (is_binary(d, o)) return o;  // x_j = a x_o
    if (const int32_t b = zero_link(d, rows, o, depth - 1); b >= 0) return b;
  }
  return -1;
}

// The column a row a x_j + c x_o = 0 of two entries ties j to (x_j is 0
// exactly when x_o is), the first that is not a binary; j itself for none.
int32_t tied_column(const LpData *d, const RowCopy &rows, int32_t j) {
  for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
    const int32_t r = d->matind[k];
    if (rows.beg[r + 1] - rows.beg[r] != 2 || d->sense[r] != 'E' || d->rhs[r] != 0.0 || d->matval[k] == 0.0) continue;
    const int64_t p = rows.col[rows.beg[r]] == j ? rows.beg[r] + 1 : rows.beg[r];
    const int32_t o = rows.col[p];
    if (o != j && rows.val[p] != 0.0 && !is_binary(d, o)) return o;
  }
  return j;
}

// The linear right side of cone i (head h, members raw[b+1 .. e)) when it
// has one: a member o with a row a_h h + a_o o = rhs of two entries, |a_h|
// = |a_o|, or an upper bound rho on a head that only its bound rows and
// rows it relaxes hold down, shared with no other cone. The members of
// the form go to mem, its linear part to lin_col/lin_coef, the value a
// free head may be raised to (-1e75 for none) to *floor; false for none.
bool epigraph_form(const LpData *d, const RowCopy &rows, const MipConeData *cd, int32_t i, std::vector<int32_t> &mem,
                   std::vector<int32_t> &lin_col, std::vector<double> &lin_coef, double *rhs, double *floor) {
  *floor = -1e75;
  const int64_t b = cd->cone_begin[i], e = cd->cone_begin[i + 1];
  if (e - b < 2) return false;
  const int32_t h = cd->raw_member[b];
  if (h < 0 || h >= d->ncols) return false;
  mem.assign(cd->raw_member.begin() + b + 1, cd->raw_member.begin() + e);
  if (std::find(mem.begin(), mem.end(), h) != mem.end()) return false;
  lin_col.clear();
  lin_coef.clear();
  for (int64_t k = d->matbeg[h]; k < d->matbeg[h] + d->matcnt[h]; ++k) {
    const int32_t r = d->matind[k];
    if (d->sense[r] != 'E' || rows.beg[r + 1] - rows.beg[r] != 2 || !(std::fabs(d->rhs[r]) > 1e-10)) continue;
    const int64_t p = rows.col[rows.beg[r]] == h ? rows.beg[r] + 1 : rows.beg[r];
    const int32_t o = rows.col[p];
    const double a_h = d->matval[k], a_o = rows.val[p];
    auto at = std::find(mem.begin(), mem.end(), o);
    if (o == h || at == mem.end() || !(std::fabs(std::fabs(a_h) - std::fabs(a_o)) <= 1e-10 * std::fabs(a_h))) continue;
    // h - o = delta gives h^2 - o^2 = delta (h + o); h + o = delta gives
    // delta (h - o). The cone sum x_j^2 + o^2 <= h^2 then reads sum x_j^2
    // - delta h -+ delta o <= 0.
    const double delta = d->rhs[r] / a_h;
    const bool minus = a_h * a_o < 0;
    mem.erase(at);
    lin_col = {h, o};
    lin_coef = {-delta, minus ? -delta : delta};
    *rhs = 0.0;
    return !mem.empty();
  }
  // A bounded head that may always rise to its bound: only rows of h alone
  // bound it, every other row of h holds the better for a larger h, its
  // objective is 0 and it is in no other cone.
  if (d->obj[h] != 0.0 || cd->column_begin[h + 1] - cd->column_begin[h] != 1) return false;
  double rho = d->ub[h];
  for (int64_t k = d->matbeg[h]; k < d->matbeg[h] + d->matcnt[h]; ++k) {
    const int32_t r = d->matind[k];
    const double a = d->matval[k];
    const char s = d->sense[r];
    if (a == 0.0) continue;
    if (rows.beg[r + 1] - rows.beg[r] == 1) {
      if (s == 'E' || (s == 'L' && a > 0) || (s == 'G' && a < 0)) rho = std::min(rho, d->rhs[r] / a);
      continue;
    }
    if (!((s == 'L' && a < 0) || (s == 'G' && a > 0))) return false;
  }
  if (!(rho < 1e10) || !(rho >= 0.0)) return false;
  // An integer head takes integer values only: it may be raised to the
  // largest one not above rho (never past rho, where a row would break),
  // and the form's bound covers every integer the integrality tolerance
  // lets it reach (one within 1e-5 above rho).
  *floor = rho;
  if (d->ctype && (d->ctype[h] == 'B' || d->ctype[h] == 'I')) {
    const double k = std::floor(rho + 1e-5);
    *floor = k <= rho ? k : k - 1.0;
    rho = std::max(rho, k);
  }
  *rhs = rho * rho;
  return true;
}

// Whether c is a cone exactly as the conversion writes it: squares only,
// one head of coefficient -1 and every other term +1 (signed by the sense),
// no linear part, right side 0. The forms read the record's member lists,
// which keep no coefficient, so only such cones get one.
bool is_plain_cone(const QuadConstr *c) {
  const double s = c->sense == 'L' ? 1.0 : -1.0;
  if (c->lin_count != 0 || c->rhs != 0.0 || cone_head_term(c) < 0) return false;
  int64_t heads = 0;
  for (int64_t t = 0; t < c->quad_count; ++t) {
    if (c->quad_row[t] != c->quad_col[t]) return false;
    const double v = c->quad_val[t] * s;
    if (v == -1.0) ++heads;
    else if (v != 1.0) return false;
  }
  return heads == 1;
}

void build_epigraph_forms(const LpData *d, const RowCopy &rows, const QuadConstrData *qd, MipConeData *cd) {
  const int32_t n = cd->cone_count;
  std::vector<int32_t> mem, lin_col;
  std::vector<double> lin_coef;
  bool any = false;
  cd->epi_begin.assign(1, 0);
  cd->epi_lin_begin.assign(1, 0);
  cd->epi_rhs.assign(size_t(n), 0.0);
  cd->epi_head_floor.assign(size_t(n), -1e75);
  for (int32_t i = 0; i < n; ++i) {
    double rhs = 0.0, floor = -1e75;
    if (is_plain_cone(qd->constraints[i]) && epigraph_form(d, rows, cd, i, mem, lin_col, lin_coef, &rhs, &floor)) {
      any = true;
      cd->epi_member.insert(cd->epi_member.end(), mem.begin(), mem.end());
      cd->epi_lin_col.insert(cd->epi_lin_col.end(), lin_col.begin(), lin_col.end());
      cd->epi_lin_coef.insert(cd->epi_lin_coef.end(), lin_coef.begin(), lin_coef.end());
      cd->epi_rhs[i] = rhs;
      cd->epi_head_floor[i] = floor;
    }
    cd->epi_begin.push_back(int64_t(cd->epi_member.size()));
    cd->epi_lin_begin.push_back(int64_t(cd->epi_lin_col.size()));
  }
  if (!any) {
    cd->epi_begin.clear(), cd->epi_lin_begin.clear(), cd->epi_rhs.clear(), cd->epi_head_floor.clear();
    return;
  }
  // Links of the members of the forms (the perspective cuts read them).
  bool linked = false;
  std::vector<int32_t> link(size_t(d->ncols), -1);
  if (d->ctype)
    for (int32_t j : cd->epi_member)
      if (j >= 0 && j < d->ncols && link[j] < 0) linked |= (link[j] = zero_link(d, rows, j, 2)) >= 0;
  // The other members: the column their implications are read from.
  bool open = false;
  std::vector<int32_t> via(size_t(d->ncols), -1);
  std::vector<int8_t> sign(size_t(d->ncols), 0);
  for (int32_t j : cd->epi_member) {
    if (j < 0 || j >= d->ncols || via[j] >= 0 || link[j] >= 0) continue;
    const int32_t o = tied_column(d, rows, j);
    via[j] = o;
    sign[j] = int8_t((d->lb[o] >= 0.0 ? 1 : 0) | (d->ub[o] <= 0.0 ? 2 : 0));
    open = true;
  }
  if (linked) cd->binary_link = std::move(link);
  if (open) cd->link_column = std::move(via), cd->link_sign = std::move(sign);
}

}  // namespace

int64_t cone_head_term(const QuadConstr *c) {
  if (!c) return -1;
  const double s = c->sense == 'L' ? 1.0 : -1.0;
  for (int64_t t = 0; t < c->quad_count; ++t)
    if (c->quad_val[t] * s == -1.0) return t;
  return -1;
}

int mip_cone_data_build(Environment *env, const Problem *companion, MipConeData **out) {
  (void)env;
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!companion || !companion->data) return ZRVERR_NO_PROBLEM;
  try {
    auto owned = std::make_unique<MipConeData>();
    MipConeData *cd = owned.get();
    cd->tally = std::make_shared<ConeCutTally>();
    const LpData *d = companion->data;
    const QuadConstrData *qd = lp_qc_data(companion);
    const int32_t n = qd ? qd->count : 0;
    cd->cone_count = n;
    cd->column_count = d->ncols;
    cd->cone_begin.assign(size_t(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i) {
      const QuadConstr *c = qd->constraints[i];
      cd->cone_begin[i] = cd->member_total;
      const int64_t first = cd->member_total;
      for (int64_t t = 0; t < c->quad_count; ++t) cd->raw_member.push_back(c->quad_row[t]);
      cd->member_total += c->quad_count;
      const int64_t h = cone_head_term(c);
      if (h > 0) std::swap(cd->raw_member[first], cd->raw_member[first + h]);
    }
    cd->cone_begin[n] = cd->member_total;
    cd->quad_begin = cd->cone_begin;
    RowCopy rows;
    if (n > 0) rows = row_copy(d);
    if (n > 0) {
      cd->member.resize(cd->member_total);
      cd->coef.resize(cd->member_total);
      for (int32_t i = 0; i < n; ++i)
        for (int64_t k = cd->cone_begin[i]; k < cd->cone_begin[i + 1]; ++k) {
          int32_t to = 0;
          double r2 = 1.0;
          substitute(d, rows, cd->raw_member[k], &to, &r2);
          cd->member[k] = to;
          cd->coef[k] = k == cd->cone_begin[i] ? -r2 : r2;
        }
    }
    // Column index: the cones each column occurs in.
    cd->column_begin.assign(size_t(cd->column_count) + 1, 0);
    for (int32_t j : cd->raw_member)
      if (j >= 0 && j < cd->column_count) ++cd->column_begin[j + 1];
    for (int32_t j = 0; j < cd->column_count; ++j) cd->column_begin[j + 1] += cd->column_begin[j];
    cd->column_cones.resize(cd->column_begin[cd->column_count]);
    std::vector<int64_t> at(cd->column_begin.begin(), cd->column_begin.end() - 1);
    for (int32_t i = 0; i < n; ++i)
      for (int64_t k = cd->cone_begin[i]; k < cd->cone_begin[i + 1]; ++k) {
        const int32_t j = cd->raw_member[k];
        if (j >= 0 && j < cd->column_count) cd->column_cones[at[j]++] = i;
      }
    if (n > 0) build_epigraph_forms(d, rows, qd, cd);
    *out = owned.release();
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int mip_cone_data_clone(const MipConeData *src, MipConeData **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!src) return 0;
  try {
    *out = new MipConeData(*src);
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

void mip_cone_data_free(MipConeData **data) {
  if (!data || !*data) return;
  delete *data;
  *data = nullptr;
}

int32_t mip_cone_data_count(const MipConeData *data) { return data ? data->cone_count : 0; }
int32_t mip_cone_data_member_cuts(const MipConeData *data) { return data ? data->member_cuts : 0; }

void cone_disagg_free(ConeDisaggregation **dis) {
  if (!dis || !*dis) return;
  delete *dis;
  *dis = nullptr;
}

namespace {
bool is_epigraph(const ConeDisaggregation *dis, size_t k) {
  return k < dis->kind.size() && dis->kind[k] == kConeDisaggEpigraph;
}
}  // namespace

void cone_disagg_lift(const ConeDisaggregation *dis, const double *x, int32_t count, std::vector<double> &out) {
  const int32_t total = dis ? dis->first_new_column + dis->new_column_count : count;
  out.assign(size_t(std::max(total, count)), 0.0);
  std::copy(x, x + count, out.begin());
  if (!dis) return;
  if (count < dis->first_new_column) return;  // a point without the cones' columns
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    if (is_epigraph(dis, k)) {
      for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) out[dis->column[p]] = x[dis->member[p]] * x[dis->member[p]];
      continue;
    }
    double sum = 0.0;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) sum += dis->coef[p] * x[dis->member[p]] * x[dis->member[p]];
    const double r = std::sqrt(sum);
    const bool positive = r > 1e-10;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const double v = x[dis->member[p]];
      out[dis->column[p]] = positive ? v * v / r : 0.0;
    }
    out[dis->head[k]] = positive ? r : 0.0;
  }
}

void cone_disagg_complete(const ConeDisaggregation *dis, std::vector<double> *x) {
  if (!dis || x->size() < size_t(dis->first_new_column) + size_t(dis->new_column_count)) return;
  std::vector<double> &v = *x;
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    const bool epi = is_epigraph(dis, k);
    double &head = v[size_t(dis->head[k])];
    if (k < dis->head_floor.size()) head = std::max(head, dis->head_floor[k]);
    const double h = head;
    double sum = 0.0;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const double u = v[size_t(dis->member[p])];
      v[size_t(dis->column[p])] = epi ? u * u : h > 0 ? u * u / h : 0.0;
      sum += dis->coef[p] * v[size_t(dis->column[p])];
    }
    if (!epi || !(sum > 0.0)) continue;
    // The epigraph form's linear part stands for the row tying its head to
    // a member, which a barrier's point holds to its own accuracy only; its
    // error, times the form's terms, may leave the tie row broken by more
    // than the tolerance although the cone holds. A relative deficit below
    // kTieShrink is taken from the epigraph columns in proportion (each
    // then sits below its square by that share, which its cone's tolerance
    // absorbs); a larger one is the point's own and is left.
    constexpr double kTieShrink = 1e-6;
    double room = k < dis->rhs.size() ? dis->rhs[k] : 0.0;
    for (int64_t p = dis->lin_begin[k]; p < dis->lin_begin[k + 1]; ++p)
      room -= dis->lin_coef[p] * v[size_t(dis->lin_col[p])];
    if (sum > room && room >= (1.0 - kTieShrink) * sum)
      for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) v[size_t(dis->column[p])] *= room / sum;
  }
}

double cone_norm(const MipConeData *d, int32_t i, const double *x) {
  double s = 0.0;
  for (int64_t k = d->cone_begin[i] + 1; k < d->cone_begin[i + 1]; ++k) s += x[d->raw_member[k]] * x[d->raw_member[k]];
  return std::sqrt(s);
}

double cone_max_violation(const MipConeData *data, const double *x) {
  double worst = -1e75;
  if (!data || !x) return worst;
  for (int32_t i = 0; i < data->cone_count; ++i) {
    if (data->cone_begin[i + 1] - data->cone_begin[i] < 1) continue;
    worst = std::max(worst, cone_norm(data, i, x) - x[data->raw_member[data->cone_begin[i]]]);
  }
  return worst;
}


namespace {

void destroy_slot(Environment *, void *content) {
  auto *data = static_cast<MipConeData *>(content);
  mip_cone_data_free(&data);
}
int copy_slot(Environment *, const void *src, int64_t, void **out) {
  MipConeData *copy = nullptr;
  const int st = mip_cone_data_clone(static_cast<const MipConeData *>(src), &copy);
  *out = copy;
  return st;
}
// The run's record owns its cone data; workers share it (it is only read
// during the search) and an independent copy gets its own.
struct InstallConeSlot {
  InstallConeSlot() {
    static const SlotOps ops = {destroy_slot, copy_slot};
    mipdata_slot_install_ops(MIP_SLOT_CONE, &ops);
  }
} install_cone_slot;

}  // namespace

int mip_cone_data_install(Environment *env, MipSolveRecord *solve, const Problem *lp, double violation_tol) {
  if (!solve || !lp) return ZRVERR_NULL_POINTER;
  MipConeData *data = nullptr;
  if (int st = mip_cone_data_build(env, lp, &data)) return st;
  data->violation_tol = violation_tol;
  if (int st = mipdata_set_shared_socp(env, solve, data)) {
    mip_cone_data_free(&data);
    return st;
  }
  return 0;
}

const MipConeData *mip_cone_data_of(const MipSolveRecord *solve) {
  return mipdata_slot_view<const MipConeData>(solve, MIP_SLOT_CONE);
}
