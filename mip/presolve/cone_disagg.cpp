// Disaggregating the cones of a linear node problem: new columns, tie rows.
#include "mip/presolve/cone_disagg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mip/ext/cone_data.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

// The record over new columns from first on; null when no cone qualifies.
// Cones with a linear right side (the cone data's epigraph forms) become
// kind 3, the others kind 1 when they have min_members distinct members.
std::unique_ptr<ConeDisaggregation> plan(const MipConeData *data, int32_t first, int32_t min_members) {
  auto dis = std::make_unique<ConeDisaggregation>();
  dis->first_new_column = first;
  dis->begin.push_back(0);
  dis->lin_begin.push_back(0);
  std::vector<int32_t> members;
  // The epigraph column of each column, shared by every kind-3 cone.
  std::vector<int32_t> epigraph;
  int64_t next = dis->first_new_column;
  // Members sorted, each distinct one with its multiplicity.
  auto distinct = [&members](auto &&each) {
    std::sort(members.begin(), members.end());
    for (size_t p = 0; p < members.size();) {
      size_t q = p;
      while (q < members.size() && members[q] == members[p]) ++q;
      each(members[p], static_cast<double>(q - p));
      p = q;
    }
  };
  for (int32_t i = 0; i < data->cone_count; ++i) {
    const int64_t b = data->cone_begin[i], e = data->cone_begin[i + 1];
    if (e - b < 2) continue;
    const int32_t h = data->raw_member[b];
    if (cone_has_epigraph_form(data, i)) {
      members.assign(data->epi_member.begin() + data->epi_begin[i], data->epi_member.begin() + data->epi_begin[i + 1]);
      if (epigraph.empty()) epigraph.assign(size_t(std::max(data->column_count, 0)), -1);
      dis->cone.push_back(i);
      dis->kind.push_back(kConeDisaggEpigraph);
      dis->head.push_back(h);
      distinct([&](int32_t j, double c) {
        if (epigraph[j] < 0) epigraph[j] = static_cast<int32_t>(std::min<int64_t>(next++, INT32_MAX));
        dis->member.push_back(j);
        dis->column.push_back(epigraph[j]);
        dis->coef.push_back(c);
        dis->link.push_back(cone_binary_link(data, j));
      });
      for (int64_t k = data->epi_lin_begin[i]; k < data->epi_lin_begin[i + 1]; ++k)
        dis->lin_col.push_back(data->epi_lin_col[k]), dis->lin_coef.push_back(data->epi_lin_coef[k]);
      dis->rhs.push_back(data->epi_rhs[i]);
      // Without a linear part the form is sum x_j^2 <= rho^2 of a head free
      // to rise to rho (an integer head to the largest integer below it).
      dis->head_floor.push_back(data->epi_head_floor[size_t(i)]);
    } else {
      members.assign(data->raw_member.begin() + b + 1, data->raw_member.begin() + e);
      members.erase(std::remove(members.begin(), members.end(), h), members.end());
      std::sort(members.begin(), members.end());
      int64_t count = 0;
      for (size_t p = 0; p < members.size(); ++p) count += p == 0 || members[p] != members[p - 1];
      if (count < min_members) continue;
      dis->cone.push_back(i);
      dis->kind.push_back(kConeDisaggRotated);
      dis->head.push_back(h);
      // One new column per distinct member, its multiplicity as coefficient.
      distinct([&](int32_t j, double c) {
        dis->member.push_back(j);
        dis->column.push_back(static_cast<int32_t>(std::min<int64_t>(next++, INT32_MAX)));
        dis->coef.push_back(c);
        dis->link.push_back(-1);
      });
      dis->rhs.push_back(0.0);
      dis->head_floor.push_back(-1e75);
    }
    dis->begin.push_back(static_cast<int64_t>(dis->member.size()));
    dis->lin_begin.push_back(static_cast<int64_t>(dis->lin_col.size()));
  }
  // More new columns than the cap, or than the column numbers hold: none.
  const int64_t count = next - first;
  if (count == 0 || count > kConeDisaggMaxColumns || next > INT32_MAX) return nullptr;
  dis->new_column_count = static_cast<int32_t>(count);
  return dis;
}

int build(Environment *env, const MipConeData *data, Problem *node_lp, int32_t min_members,
          ConeDisaggregation **out) {
  if (int st = lp_flush_pending(env, node_lp)) return st;
  std::unique_ptr<ConeDisaggregation> dis = plan(data, node_lp->data->ncols, min_members);
  if (!dis) return 0;
  const int32_t added = dis->new_column_count;
  // The names of the new columns must fit the problem's name store, whose
  // entries are numbered by the column count.
  if (int64_t(node_lp->data->ncols) + added > INT32_MAX) return ZRVERR_SIZE_LIMITS;
  std::vector<std::string> names(static_cast<size_t>(added));
  std::vector<const char *> name_ptr(static_cast<size_t>(added));
  for (int32_t t = 0; t < added; ++t) {
    names[t] = "QL" + std::to_string(static_cast<long long>(t));
    name_ptr[t] = names[t].c_str();
  }
  const std::vector<double> obj(size_t(added), 0.0), lb(size_t(added), 0.0), ub(size_t(added), 1e20);
  const std::vector<int64_t> cbeg(size_t(added), 0);
  if (int st = chg_add_cols(env, node_lp, added, 0, obj.data(), cbeg.data(), nullptr, nullptr, lb.data(), ub.data(),
                            name_ptr.data()))
    return st;
  if (int st = lp_flush_pending(env, node_lp)) return st;
  // The tie rows: -h + sum c_j y_j <= 0 (kind 1), sum c_j e_j + (linear
  // part) <= rhs (kind 3).
  const int32_t rows = static_cast<int32_t>(dis->cone.size());
  std::vector<int64_t> rbeg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t k = 0; k < rows; ++k) {
    rbeg.push_back(static_cast<int64_t>(ind.size()));
    if (dis->kind[k] == kConeDisaggRotated) ind.push_back(dis->head[k]), val.push_back(-1.0);
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) ind.push_back(dis->column[p]), val.push_back(dis->coef[p]);
    for (int64_t p = dis->lin_begin[k]; p < dis->lin_begin[k + 1]; ++p)
      ind.push_back(dis->lin_col[p]), val.push_back(dis->lin_coef[p]);
  }
  const std::vector<double> &rhs = dis->rhs;
  const std::vector<char> sense(size_t(rows), 'L');
  dis->first_row = node_lp->data->nrows;
  if (int st = chg_add_rows(env, node_lp, 0, rows, static_cast<int64_t>(ind.size()), rhs.data(), sense.data(),
                            rbeg.data(), ind.data(), val.data(), nullptr, nullptr))
    return st;
  if (int st = lp_flush_pending(env, node_lp)) return st;
  // Heads raised to their floors (never above their upper bounds, which
  // the floors are).
  std::vector<int32_t> heads;
  std::vector<char> lu;
  std::vector<double> floors;
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t h = dis->head[k];
    const double f = std::min(dis->head_floor[k], node_lp->data->ub[h]);
    if (f > node_lp->data->lb[h]) heads.push_back(h), lu.push_back('L'), floors.push_back(f);
  }
  if (!heads.empty())
    if (int st = chg_bds(env, node_lp, static_cast<int32_t>(heads.size()), heads.data(), lu.data(), floors.data()))
      return st;
  if (int st = lp_flush_pending(env, node_lp)) return st;
  *out = dis.release();
  return 0;
}

}  // namespace

int cone_disagg_plan(const MipConeData *data, int32_t first_new_column, int32_t min_members,
                     ConeDisaggregation **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!data) return 0;
  try {
    *out = plan(data, first_new_column, min_members).release();
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int cone_disaggregate(Environment *env, const MipConeData *data, Problem *node_lp, int32_t min_members,
                      ConeDisaggregation **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!data || !lp_is_valid(node_lp)) return ZRVERR_NO_PROBLEM;
  try {
    return build(env, data, node_lp, min_members, out);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
