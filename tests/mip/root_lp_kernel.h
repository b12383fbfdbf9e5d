// A MIP model made ready for the cut kernel outside a MIP run, as the root
// of a search would hold it: the model with its MIP solve record and control
// record after the search set-up (global bounds, row-wise form, column
// types, cut pools), and its LP relaxation as a problem of its own, solved by
// the dual simplex, standing for the root node LP. The node LP's columns are
// the model's (no presolve), so the model is also the kernel's presolved
// problem. Used by the root-LP cut tests and the kernel benchmark.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/data/mip_data.h"
#include "mip/relaxation.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "simplex/host/basis_interface.h"
#include "zarno.h"

struct RootLpKernel {
  ZRVENVptr env = nullptr;
  ZRVLPptr model = nullptr;    // the MIP: holds the solve and control records
  ZRVLPptr node_lp = nullptr;  // its LP relaxation, the root node LP
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  std::vector<char> ctype;  // the model's column types
  int n = 0, model_rows = 0;
  std::string failure;  // what went wrong when a step answered non-zero

  RootLpKernel() = default;
  RootLpKernel(const RootLpKernel &) = delete;
  RootLpKernel &operator=(const RootLpKernel &) = delete;
  ~RootLpKernel() { close(); }

  int fail(const std::string &what, int st) {
    failure = what + " (" + std::to_string(st) + ")";
    return st ? st : -1;
  }

  // Reads the model at path twice (the MIP and its relaxation), builds the
  // records around the MIP and solves the relaxation. 0, or a status with
  // `failure` saying which step.
  int open(ZRVENVptr e, const std::string &path, const std::string &name) {
    env = e;
    int st = 0;
    node_lp = read_relaxation(env, path, name.c_str(), &ctype, &st);
    if (!node_lp) return fail("relaxation not read", st);
    model = ZRVcreateprob(env, &st, name.c_str());
    if (!model) return fail("no problem", st);
    if ((st = ZRVreadcopyprob(env, model, path.c_str(), nullptr))) return fail("model not read", st);
    if ((st = lp_flush_pending(env, model))) return fail("model not flushed", st);
    if ((st = lp_mip_record_ensure(env, model))) return fail("no MIP data", st);
    if ((st = mip_control_create(env, model))) return fail("no control record", st);
    if ((st = mipdata_solve_state_setup(env, model, 0, 1, nullptr))) return fail("no solve record", st);
    rec = model->mip->solve;
    control = model->mip->control;
    if ((st = mipdata_search_setup(env, model, rec))) return fail("search set-up", st);
    n = ZRVgetnumcols(env, model);
    model_rows = ZRVgetnumrows(env, model);
    return solve();
  }

  // Solves the node LP again (after rows were added or removed) and hands its
  // point to the control record, where the kernel load reads it.
  int solve() {
    int st = 0;
    if ((st = ZRVdualopt(env, node_lp))) return fail("node LP not solved", st);
    if (ZRVgetstat(env, node_lp) != 1) return fail("node LP not optimal", ZRVgetstat(env, node_lp));
    if ((st = ZRVgetx(env, node_lp, control->node_x, 0, n - 1))) return fail("no node LP point", st);
    return 0;
  }

  double objective() const {
    double z = 0;
    ZRVgetobjval(env, node_lp, &z);
    return z;
  }

  // A kernel for the node LP as it stands, loaded. 0, or a status with the
  // kernel freed.
  int kernel(int32_t own_rows, CutKernelWork **out) {
    *out = nullptr;
    int st = cut_kernel_create(out, model, node_lp, rec, own_rows, 1);
    if (st) return fail("kernel not made", st);
    if ((st = cut_kernel_load(env, *out, model, node_lp, rec, control))) {
      cut_kernel_free(out);
      return fail("kernel not loaded", st);
    }
    return 0;
  }

  // Whether column j is a basic integer column with a fractional value at
  // the kernel's point: the columns whose tableau rows Gomory cuts come from.
  static bool fractional_basic(const CutKernelWork *k, int32_t j) {
    if (!k->basis || k->col_type[j] == 'C' || k->basis[j] != 1) return false;
    const double f = k->x[j] - std::floor(k->x[j]);
    return f >= 1e-6 && f <= 1 - 1e-6;
  }
  // The tableau row of basic column j into row: row p of the basis inverse
  // (btran of the unit vector of j's basis position p) times the kernel
  // rows. y is scratch of the kernel's m entries.
  int tableau_row(CutKernelWork *k, int32_t j, std::vector<double> *y, CutRow *row, TickCounter *ticks) {
    int32_t position = -1;
    if (int st = splx_get_ijrow(env, node_lp, -1, j, &position)) return st;
    y->assign(k->nrows, 0.0);
    (*y)[position] = 1.0;
    if (int st = splx_btran(env, node_lp, y->data())) return st;
    cut_row_clear(row, ticks);
    for (int32_t i = 0; i < k->nrows; ++i)
      if ((*y)[i] != 0) cut_row_add_kernel_row(row, k, i, ticks, (*y)[i]);
    return 0;
  }

  // Removes the rows added to the node LP since the model's.
  int drop_added_rows() {
    const int m = ZRVgetnumrows(env, node_lp);
    if (m > model_rows) {
      if (int st = ZRVdelrows(env, node_lp, model_rows, m - 1)) return fail("rows not removed", st);
    }
    return 0;
  }

  void close() {
    if (!env) return;
    if (model) {
      if (model->mip) mipdata_solve_state_free(env, model);
      ZRVfreeprob(env, &model);
    }
    if (node_lp) ZRVfreeprob(env, &node_lp);
    rec = nullptr;
    control = nullptr;
    env = nullptr;
  }
};
