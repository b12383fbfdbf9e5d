// Set variables, the constraints tying a column to a set and the relations
// between sets: refused input, the linearisation's shape at the edges, and
// solves checked against an enumeration of every choice of subsets that
// judges each constraint by its set meaning. The same models stated with
// the test's own binaries go to the peer solver through an MPS file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alloc_failure.h"
#include "indicator_problem_fixture.h"
#include "peer_solver.h"
#include "model/problem.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_setcons.h"
#include "modeling/gc_setrel.h"
#include "modeling/gc_setvar.h"
#include "modeling/gc_store.h"
#include "test_data.h"
#include "zarno.h"

namespace {
// Absolute tolerance for comparing objectives and for testing a point against a range. The test
// data are whole numbers, so two different right answers lie far further apart than this.
constexpr double kTol = 1e-6;
// tied_range does not test a tied value against this box; it uses the box only for the min or max
// of an empty set. Weights must therefore keep sums inside it. Random models reach at most 5
// values times weight 5, so 25 in size.
constexpr double kColLo = -50, kColHi = 50;  // bounds of the columns a set constraint ties
// Solution statuses as solve() returns them. They are positive, while solve() hands back a failed
// call negated, so the two cannot be confused.
constexpr int kOptimal = 101, kOptimalTol = 102, kInfeasible = 103;

// ---------------------------------------------------------------------------
// A model of sets: the test's description, its meaning by enumeration, and
// its statement through the library and through explicit binaries.

struct SetDef {
  // Declaring the constructor below suppresses the implicit default one, which random_model needs
  // for a set it fills step by step.
  SetDef() = default;
  SetDef(std::vector<double> v, std::vector<double> r = {}) : values(std::move(v)), required(std::move(r)) {}
  // The position of a value matters: value j is bit j of an enumeration mask and goes with weight
  // j of a sum, min or max. Values must be distinct. A required value missing from values is
  // allowed and makes the model infeasible.
  std::vector<double> values, required;
};

// One record serves all fourteen kinds, and each kind reads just the fields it needs. The tables
// below fill it with designated initialisers, which must follow the order of declaration, so
// moving a field breaks them. Kinds 13 to 17 tie a column, 18 to 26 are relations.
struct Cons {
  int kind;
  // For a union or intersection, a is the result and b and c are the operands.
  int a = 0, b = 0, c = 0;      // set variable indices (c: strict of subset)
  double v = 0;                 // member value
  // Weights run parallel to the possible values of set a, one for each. Constants are a free list
  // that may repeat a value or name one the set cannot hold.
  std::vector<double> list;     // weights (15..17) or constants (19, 26)
  int sub = 0, sup = 0, dis = 0, strict = 0;  // domain flags
  double obj = 0;               // objective coefficient of the tied column
};

struct SetModel {
  std::vector<SetDef> sets;
  // The order is significant: tied columns, the ranges of an enumerated choice and the entries of
  // a solution all follow it, and the first constraint is the one that link refers to.
  std::vector<Cons> cons;
  // An ordinary integer column u in [0, 3]; with link, u - x_0 <= 1 when
  // the first constraint ties a column x_0 to a member, card or sum.
  double u_obj = 0;
  bool link = false;
};

// Relies on the kinds from member to max being consecutive. Any other kind is treated as a
// relation, which is judged true or false and owns no column.
bool ties_column(int kind) { return kind >= GC_KIND_SET_MEMBER && kind <= GC_KIND_SET_MAX; }

// The model in words, for failure messages.
std::string describe(const SetModel &m) {
  std::string out;
  // Values are printed as integers, which loses nothing for the random models that use this text:
  // their values, constants and weights are whole.
  auto list = [&](const std::vector<double> &v) {
    out += "{";
    for (double x : v) out += std::to_string(int(x)) + " ";
    out += "}";
  };
  for (const SetDef &s : m.sets) {
    out += "set ";
    list(s.values);
    out += " req ";
    list(s.required);
    out += "\n";
  }
  for (const Cons &c : m.cons) {
    out += "kind " + std::to_string(c.kind) + " a " + std::to_string(c.a) + " b " + std::to_string(c.b) + " c " +
           std::to_string(c.c) + " v " + std::to_string(c.v) + " flags " + std::to_string(c.sub) +
           std::to_string(c.sup) + std::to_string(c.dis) + std::to_string(c.strict) + " obj " + std::to_string(c.obj) +
           " list ";
    list(c.list);
    out += "\n";
  }
  out += "u obj " + std::to_string(m.u_obj) + (m.link ? " linked\n" : "\n");
  return out;
}
// Min and max are left out because their column has a whole interval of values when the set is
// empty, whereas u_high needs one definite value of x_0.
bool u_linked(const SetModel &m) {
  return m.link && !m.cons.empty() && m.cons[0].kind >= GC_KIND_SET_MEMBER && m.cons[0].kind <= GC_KIND_SET_SUM;
}

// Exact comparison is right here because the numbers are copied from the model's lists and never
// computed.
bool contains(const std::vector<double> &list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// The values a choice holds: bit j of mask is possible value j.
std::vector<double> members(const SetDef &s, unsigned mask) {
  // Keeps the order of s.values. With values {4, 1, 7}, mask 5 (bits 0 and 2) gives {4, 7}, and
  // mask 0 gives the empty set.
  std::vector<double> out;
  for (size_t j = 0; j < s.values.size(); ++j)
    if (mask >> j & 1u) out.push_back(s.values[j]);
  return out;
}

// Repeats in either list make no difference, and an empty a is a subset of anything.
bool subset_of(const std::vector<double> &a, const std::vector<double> &b) {
  return std::all_of(a.begin(), a.end(), [&](double v) { return contains(b, v); });
}
// Inclusion both ways, so {2, 2} and {2} count as the same set whatever their order or length.
bool same_set(const std::vector<double> &a, const std::vector<double> &b) { return subset_of(a, b) && subset_of(b, a); }
// Counts the different values of a list, so that a constant given twice does not spoil the size
// comparison of a strict domain.
size_t distinct(const std::vector<double> &d) {
  std::vector<double> u;
  for (double v : d)
    if (!contains(u, v)) u.push_back(v);
  return u.size();
}

// Range of a tied column under a choice: [lo, hi] (a point but for the min or
// max of an empty set).
struct Range {
  // Both ends are inclusive, and lo equals hi when the choice determines the column.
  double lo, hi;
};

// Judges one relation on the held subsets alone, without any binaries, so it stays independent of
// both linear statements it is used to check. A kind without a case here counts as satisfied.
bool relation_holds(const Cons &c, const SetModel &m, const std::vector<std::vector<double>> &held) {
  auto S = [&](int i) -> const std::vector<double> & { return held[size_t(i)]; };
  auto U = [&](int i) -> const std::vector<double> & { return m.sets[size_t(i)].values; };
  switch (c.kind) {
    // Here c is the strict flag and not a set index: when it is nonzero, equal sets are rejected.
    case GC_KIND_SET_SUBSET: return subset_of(S(c.a), S(c.b)) && (!c.c || !same_set(S(c.a), S(c.b)));
    case GC_KIND_SET_DOMAIN: {
      const auto s = S(c.a);
      if (c.sub && !subset_of(s, c.list)) return false;
      if (c.sup && !subset_of(c.list, s)) return false;
      if (c.dis && std::any_of(s.begin(), s.end(), [&](double v) { return contains(c.list, v); })) return false;
      // Strict rules out equality with the list, but has no effect together with disjoint, or
      // without subset or superset. With list {2, 2} and superset, holding {2} is rejected because
      // it has one element and the list one distinct value; holding {2, 3} passes.
      if (c.strict && !c.dis && (c.sub || c.sup) && s.size() == distinct(c.list) && same_set(s, c.list)) return false;
      return true;
    }
    case GC_KIND_SET_UNION: {
      std::vector<double> u = S(c.b);
      for (double v : S(c.c))
        if (!contains(u, v)) u.push_back(v);
      return same_set(S(c.a), u);
    }
    case GC_KIND_SET_INTERSECTION: {
      std::vector<double> i;
      for (double v : S(c.b))
        if (contains(S(c.c), v)) i.push_back(v);
      return same_set(S(c.a), i);
    }
    case GC_KIND_SET_NULLINTERSECT:
      return std::none_of(S(c.a).begin(), S(c.a).end(), [&](double v) { return contains(S(c.b), v); });
    // Holds when some value possible in both sets is treated alike by them, held by both or left
    // out by both. Sets {1, 2} holding {1} and {2, 4} holding {4} satisfy it, since both leave 2
    // out. Without a common possible value it fails.
    case GC_KIND_SET_INTERSECT:
      for (double v : U(c.a))
        if (contains(U(c.b), v) && contains(S(c.a), v) == contains(S(c.b), v)) return true;
      return false;
    case GC_KIND_SET_EQ: return same_set(S(c.a), S(c.b));
    case GC_KIND_SET_NEQ: return !same_set(S(c.a), S(c.b));
    // Compares over the set's possible values, so a constant outside them is never a difference.
    // With possible values {2, 3} and constants {2, 9}, holding {2} fails, because 2 and 3 both
    // match the list, and holding {2, 3} passes.
    case GC_KIND_SET_NEQCST:
      for (double v : U(c.a))
        if (contains(S(c.a), v) != contains(c.list, v)) return true;
      return false;
  }
  return true;
}

// Gives the values a tied column may take once the subsets are chosen. Call it only for kinds that
// tie a column: the default branch treats whatever is left as min or max.
Range tied_range(const Cons &c, const SetModel &m, const std::vector<std::vector<double>> &held) {
  const SetDef &d = m.sets[size_t(c.a)];
  const auto &s = held[size_t(c.a)];
  // Finds v's position among the possible values and reads the weight at the same position. This
  // needs one weight per possible value, and a v that the set can hold, which is true of held
  // values.
  auto weight = [&](double v) { return c.list[size_t(std::find(d.values.begin(), d.values.end(), v) - d.values.begin())]; };
  switch (c.kind) {
    // The truth value becomes 1 or 0, so a value outside the possible ones forces the column to 0.
    case GC_KIND_SET_MEMBER: return {double(contains(s, c.v)), double(contains(s, c.v))};
    case GC_KIND_SET_CARD: return {double(s.size()), double(s.size())};
    case GC_KIND_SET_SUM: {
      double t = 0;
      for (double v : s) t += weight(v);
      return {t, t};
    }
    default: {
      const bool is_max = c.kind == GC_KIND_SET_MAX;
      // With weights {4, 2, 7}, an empty set leaves min anywhere in [2, 50] and max anywhere in
      // [-50, 7]. The other end comes from the column's own bound.
      if (s.empty()) {
        // Empty: only the bound of all weights holds (none without weights).
        if (c.list.empty()) return {kColLo, kColHi};
        const double all = is_max ? *std::max_element(c.list.begin(), c.list.end())
                                  : *std::min_element(c.list.begin(), c.list.end());
        return is_max ? Range{kColLo, all} : Range{all, kColHi};
      }
      // The empty case has returned above, so a first element exists to start from.
      double e = weight(s[0]);
      for (double v : s) e = is_max ? std::max(e, weight(v)) : std::min(e, weight(v));
      return {e, e};
    }
  }
}

// Walks every choice of subsets that meets the required values and every
// relation; f receives the held values and the ranges of the tied columns.
void for_each_feasible(const SetModel &m,
                       const std::function<void(const std::vector<std::vector<double>> &, const std::vector<Range> &)> &f) {
  const size_t n = m.sets.size();
  // One mask per set, counted up together like the digits of a number. All zero means that each
  // set starts empty.
  std::vector<unsigned> mask(n, 0);
  // A required value that is not possible can be met by no subset, so f is never called and
  // callers see an infeasible model.
  for (const SetDef &s : m.sets)
    if (!subset_of(s.required, s.values)) return;
  while (true) {
    std::vector<std::vector<double>> held(n);
    bool ok = true;
    for (size_t i = 0; i < n && ok; ++i) {
      held[i] = members(m.sets[i], mask[i]);
      ok = subset_of(m.sets[i].required, held[i]);
    }
    // The test of ok must come first: the loop above stops at the first set that misses a required
    // value, and the later entries of held are then still empty and would be judged wrongly.
    for (const Cons &c : m.cons)
      if (ok && !ties_column(c.kind)) ok = relation_holds(c, m, held);
    if (ok) {
      std::vector<Range> r;
      for (const Cons &c : m.cons)
        if (ties_column(c.kind)) r.push_back(tied_range(c, m, held));
      f(held, r);
    }
    // Step to the next choice: raise the first mask and carry into the next when it overflows.
    // Sets of 2 and 1 values run through (0,0), (1,0), (2,0), (3,0), (0,1) and so on, 8 choices in
    // all. A set without values has the limit 1, so it carries at once.
    size_t i = 0;
    for (; i < n; ++i) {
      if (++mask[i] < (1u << m.sets[i].values.size())) break;
      mask[i] = 0;
    }
    // The carry ran past the last set, so all choices have been seen. With no sets at all this
    // ends the walk after one visit.
    if (i == n) return;
  }
}

// The u column's range given x_0: [0, min(3, x_0 + 1)].
double u_high(const SetModel &m, const std::vector<Range> &r) {
  // r[0] belongs to x_0 because u_linked requires the first constraint to tie a column. The floor
  // reflects that u is an integer, and the tolerance keeps a value just below a whole number from
  // losing one. For x_0 = -3 the result is -2, which leaves u no value.
  return u_linked(m) ? std::min(3.0, std::floor(r[0].lo + 1 + kTol)) : 3.0;
}

// The best objective (minimised) over the enumeration; NaN when no choice is
// feasible.
double enumerate_best(const SetModel &m) {
  double best = NAN;
  for_each_feasible(m, [&](const auto &, const std::vector<Range> &r) {
    const double uh = u_high(m, r);
    // The link leaves no value for u in [0, 3], so this choice of subsets is infeasible after all.
    if (uh < 0) return;
    // The objective is linear in u, so its least value lies at an end of [0, uh]. The end 0
    // contributes 0.
    double z = std::min(0.0, m.u_obj * uh);
    size_t t = 0;
    for (const Cons &c : m.cons)
      if (ties_column(c.kind)) {
        // Each tied column can be set to its better end on its own, so the minima add up. The one
        // column coupled to u has a single value, so the link does not disturb this.
        z += std::min(c.obj * r[t].lo, c.obj * r[t].hi);
        ++t;
      }
    // A comparison with NaN is false, so the first feasible choice has to be taken by the explicit
    // test.
    if (std::isnan(best) || z < best) best = z;
  });
  return best;
}

// x (tied columns, then u) is the image of a feasible choice.
bool point_has_a_choice(const SetModel &m, const std::vector<double> &x) {
  // The solution shows columns and not subsets, so it is accepted when some feasible choice would
  // allow these column values. x must be laid out as state() builds it, since x[r.size()] is read
  // as u.
  bool found = false;
  for_each_feasible(m, [&](const auto &, const std::vector<Range> &r) {
    bool ok = true;
    for (size_t t = 0; t < r.size() && ok; ++t) ok = x[t] >= r[t].lo - kTol && x[t] <= r[t].hi + kTol;
    const double u = x[r.size()];
    ok = ok && u >= -kTol && u <= u_high(m, r) + kTol;
    found = found || ok;
  });
  return found;
}

// The fixture of all tests here. Its helpers are public because run_edge_cases and
// explicit_statement are free functions that work through a pointer to it. The using declaration
// for add keeps the inherited overloads visible beside the one defined here, which would otherwise
// hide them.
class SetConstraints : public IndicatorProblem {
 public:
  using IndicatorProblem::add;
  using IndicatorProblem::row;
  // Replaces the current problem by an empty one. Column indices, set indices and record pointers
  // taken before the call no longer apply. It returns void because ASSERT_EQ needs that, and a
  // failed assertion leaves only this function.
  void fresh(const char *name = "sets") {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, name);
    ASSERT_EQ(st, 0);
  }
  // New columns are appended, so the last index is the one just made.
  int col(double obj, double lo, double hi, char type = 'C') {
    EXPECT_EQ(ZRVnewcols(env, lp, 1, &obj, &lo, &hi, &type, nullptr), 0);
    return ZRVgetnumcols(env, lp) - 1;
  }
  // Returns the status and not an index. A set's index is its place in the order of successful
  // additions, counted from 0.
  int setvar(std::vector<double> values, std::vector<double> required = {}) {
    return ZRVEaddsetvar(env, lp, int(values.size()), values.data(), int(required.size()), required.data(), nullptr);
  }
  // data() of an empty vector may or may not be null, so the argument is made null explicitly to
  // be the same on any library.
  static double *data_or_null(std::vector<double> &v) { return v.empty() ? nullptr : v.data(); }
  // One constraint of the description through the exported functions; x is
  // its tied column.
  int add(Cons c, int x) {
    // c is taken by value because data_or_null hands out a writable pointer. For a relation x is
    // ignored, and an unknown kind yields -1, which no caller accepts as success.
    double *l = data_or_null(c.list);
    const int k = int(c.list.size());
    switch (c.kind) {
      case GC_KIND_SET_MEMBER: return ZRVEaddsetvarmember(env, lp, x, c.a, c.v, nullptr);
      case GC_KIND_SET_CARD: return ZRVEaddsetvarcard(env, lp, x, c.a, nullptr);
      case GC_KIND_SET_SUM: return ZRVEaddsetvarsum(env, lp, x, c.a, k, l, nullptr);
      case GC_KIND_SET_MIN: return ZRVEaddsetvarmin(env, lp, x, c.a, k, l, nullptr);
      case GC_KIND_SET_MAX: return ZRVEaddsetvarmax(env, lp, x, c.a, k, l, nullptr);
      case GC_KIND_SET_SUBSET: return ZRVEaddsetvarsubset(env, lp, c.a, c.b, c.c, nullptr);
      case GC_KIND_SET_DOMAIN: return ZRVEaddsetvardomain(env, lp, c.a, k, l, c.sub, c.sup, c.dis, c.strict, nullptr);
      case GC_KIND_SET_UNION: return ZRVEaddsetvarunion(env, lp, c.a, c.b, c.c, nullptr);
      case GC_KIND_SET_INTERSECTION: return ZRVEaddsetvarintersection(env, lp, c.a, c.b, c.c, nullptr);
      case GC_KIND_SET_NULLINTERSECT: return ZRVEaddsetvarnullintersect(env, lp, c.a, c.b, nullptr);
      case GC_KIND_SET_INTERSECT: return ZRVEaddsetvarintersect(env, lp, c.a, c.b, nullptr);
      case GC_KIND_SET_EQ: return ZRVEaddsetvareq(env, lp, c.a, c.b, nullptr);
      case GC_KIND_SET_NEQ: return ZRVEaddsetvarneq(env, lp, c.a, c.b, nullptr);
      case GC_KIND_SET_NEQCST: return ZRVEaddsetvarneqcst(env, lp, c.a, k, l, nullptr);
    }
    return -1;
  }
  // The model through the library: tied columns first (in constraint
  // order), then u. Returns the column count of the user's problem.
  int state(const SetModel &m) {
    fresh();
    std::vector<int> xs;
    // Columns must exist before the constraints that name them. Creating the tied ones in
    // constraint order gives solutions the layout that point_has_a_choice expects.
    for (const Cons &c : m.cons)
      if (ties_column(c.kind)) xs.push_back(col(c.obj, kColLo, kColHi));
    const int u = col(m.u_obj, 0, 3, 'I');
    if (u_linked(m)) row({u, xs[0]}, {1, -1}, 'L', 1);
    // Sets are added in the order of the description, so a, b and c can be passed to the library
    // as they stand.
    for (const SetDef &s : m.sets) EXPECT_EQ(setvar(s.values, s.required), 0);
    size_t t = 0;
    // The counter t moves on for tying kinds alone. Relations are handed column 0, which add()
    // does not use for them.
    for (const Cons &c : m.cons) EXPECT_EQ(add(c, ties_column(c.kind) ? xs[t++] : 0), 0) << c.kind;
    // u was the last column created, so this is the number of columns.
    return u + 1;
  }
  // Status, objective and the user's columns of a MIP solve.
  int solve(double *z, std::vector<double> *x) {
    // With a nonzero gap the search could stop at a point slightly worse than the best one, and
    // its objective would not match the enumeration.
    ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0.0);
    // The error code is negated to keep it apart from a solution status: error 1200 comes back as
    // -1200. In this case, and when no optimum is reported, z and x are left as they were.
    if (int st = ZRVmipopt(env, lp)) return -st;
    const int stat = ZRVgetstat(env, lp);
    if (stat == kOptimal || stat == kOptimalTol) {
      EXPECT_EQ(ZRVgetobjval(env, lp, z), 0);
      // Sized from the user's problem, not from its linearised form. Starting from NaN makes an
      // entry that was not filled fail the comparisons that follow.
      x->assign(size_t(ZRVgetnumcols(env, lp)), NAN);
      EXPECT_EQ(ZRVgetx(env, lp, x->data(), 0, int(x->size()) - 1), 0);
    }
    return stat;
  }
  // The problem's private linearised copy (freed by the caller).
  Problem *linearized_copy(int *status) {
    int st = 0;
    Problem *p = reinterpret_cast<Problem *>(lp);
    Problem *c = gc_clone_for_write(e, p, &st);
    // Only the cloning itself must succeed here. The result of the linearisation goes to the
    // caller, as some tests expect it to fail.
    EXPECT_EQ(st, 0);
    *status = gc_linearize_all(e, c, nullptr, 1);
    return c;
  }
  void free_copy(Problem **c) {
    // If the pointer is the fixture's own problem it is left alone, because fresh() still has to
    // free that one.
    if (*c != reinterpret_cast<Problem *>(lp)) lp_free(e, c);
  }
  const SetVar *user_setvar(int i) {
    // Reads the record in the user's problem and not in a linearised copy, so a test can check
    // that a run left it unchanged. The caller does not own it.
    return static_cast<const SetVar *>(gc_kind_data(gc_store_of(reinterpret_cast<Problem *>(lp)), GC_KIND_SETVAR, i));
  }
};

// Lines and text printed on the error channel while the guard lives.
class ErrorText {
 public:
  // Registers this object's address with the channel. The destructor must take it off again, or
  // later messages would be written through a dangling pointer, so the guard has to be a local
  // object that is neither copied nor moved.
  explicit ErrorText(ZRVENVptr env) : env_(env) {
    ZRVCHANNELptr res = nullptr, warn = nullptr, log = nullptr;
    ZRVgetchannels(env, &res, &warn, &err_, &log);
    if (err_) ZRVaddfuncdest(env, err_, this, collect);
  }
  ~ErrorText() {
    if (err_) ZRVdelfuncdest(env_, err_, this, collect);
  }
  bool available() const { return err_ != nullptr; }
  std::string text;

 private:
  // The channel takes a plain function and a handle, so the function is static and finds its
  // object through h.
  static void collect(void *h, const char *s) { static_cast<ErrorText *>(h)->text += s; }
  ZRVENVptr env_;
  ZRVCHANNELptr err_ = nullptr;
};

// ---------------------------------------------------------------------------
// Refused input.

TEST_F(SetConstraints, BadInputIsRefusedAndNothingIsStored) {
  add_columns(2);
  double v2[2] = {1, 2}, dup[3] = {1, 2, 1}, w[2] = {1, 1};
  // The one valid set, at index 0. It gives the change and constraint calls below something real
  // to refer to, so that each fails for the reason it names.
  ASSERT_EQ(setvar({5, 6}, {5}), 0);
  // The library calls run while the array is initialised, in the order written, before the first
  // expectation. The counts checked after the loop therefore cover all of them together.
  struct Case {
    const char *what;
    int status, got;
  } cases[] = {
      {"set: negative n", 1003, ZRVEaddsetvar(env, lp, -1, v2, 0, nullptr, nullptr)},
      {"set: negative m", 1003, ZRVEaddsetvar(env, lp, 2, v2, -2, v2, nullptr)},
      {"set: values missing", 1004, ZRVEaddsetvar(env, lp, 2, nullptr, 0, nullptr, nullptr)},
      {"set: required missing", 1004, ZRVEaddsetvar(env, lp, 2, v2, 1, nullptr, nullptr)},
      {"set: a value twice", 1222, ZRVEaddsetvar(env, lp, 3, dup, 0, nullptr, nullptr)},
      {"change: negative n", 1003, ZRVEchgsetvar(env, lp, 0, -1, v2, 0, nullptr)},
      {"change: a value twice", 1222, ZRVEchgsetvar(env, lp, 0, 3, dup, 1, v2)},
      {"change: values missing", 1004, ZRVEchgsetvar(env, lp, 0, 2, nullptr, 0, nullptr)},
      {"sum: negative k", 1003, ZRVEaddsetvarsum(env, lp, 0, 0, -1, w, nullptr)},
      {"min: negative k", 1003, ZRVEaddsetvarmin(env, lp, 0, 0, -3, w, nullptr)},
      {"max: negative k", 1003, ZRVEaddsetvarmax(env, lp, 0, 0, -1, w, nullptr)},
      {"max: weights missing", 1004, ZRVEaddsetvarmax(env, lp, 0, 0, 2, nullptr, nullptr)},
      {"domain: negative k", 1003, ZRVEaddsetvardomain(env, lp, 0, -1, v2, 1, 0, 0, 0, nullptr)},
      {"domain: list missing", 1004, ZRVEaddsetvardomain(env, lp, 0, 2, nullptr, 1, 0, 0, 0, nullptr)},
      {"neqcst: negative k", 1003, ZRVEaddsetvarneqcst(env, lp, 0, -1, v2, nullptr)},
      {"member: column n", 1201, ZRVEaddsetvarmember(env, lp, 2, 0, 5, nullptr)},
      {"card: column -1", 1201, ZRVEaddsetvarcard(env, lp, -1, 0, nullptr)},
      {"sum: column n", 1201, ZRVEaddsetvarsum(env, lp, 2, 0, 2, w, nullptr)},
      {"min: column n", 1201, ZRVEaddsetvarmin(env, lp, 7, 0, 2, w, nullptr)},
      {"max: column -1", 1201, ZRVEaddsetvarmax(env, lp, -1, 0, 2, w, nullptr)},
      {"no problem", 1009, ZRVEaddsetvarcard(env, nullptr, 0, 0, nullptr)},
      {"no environment", 1002, ZRVEaddsetvareq(nullptr, lp, 0, 0, nullptr)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.status) << c.what;
  for (int k = GC_KIND_SETVAR; k <= GC_KIND_SET_NEQCST; ++k)
    EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, k), k == GC_KIND_SETVAR ? 1 : 0) << k;
  const SetVar *s = user_setvar(0);
  ASSERT_EQ(s->value_count, 2);  // the refused changes left it as it was
  EXPECT_EQ(s->possible_values[1], 6.0);
  EXPECT_EQ(s->required_count, 1);
  // A failed allocation stores nothing, in a fresh store or beside others.
  for (int64_t nth = 1; nth <= 4; ++nth) {
    int st = 0;
    {
      // Makes the nth allocation fail, within this block only, so that the checks below can
      // allocate normally. Once nth exceeds the number of allocations the call makes, nothing
      // fires, the set is stored and the loop ends before its count check.
      FailAllocation fail(nth);
      st = setvar({1, 2, 3});
      if (!fail.fired()) break;
    }
    EXPECT_EQ(st, 1001) << nth;
    EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, GC_KIND_SETVAR), 1) << nth;
  }
}

TEST_F(SetConstraints, FailuresArePrintedNowhereButTheRangeCheck) {
  add_columns(1);
  ErrorText err(env);
  if (!err.available()) GTEST_SKIP() << "no error channel";
  double dup[2] = {3, 3};
  EXPECT_EQ(ZRVEaddsetvar(env, lp, 2, dup, 0, nullptr, nullptr), 1222);
  EXPECT_EQ(ZRVEaddsetvarsum(env, lp, 0, 0, -1, dup, nullptr), 1003);
  EXPECT_EQ(ZRVEaddsetvarneq(env, nullptr, 0, 1, nullptr), 1009);
  EXPECT_EQ(err.text, "");
  ASSERT_EQ(setvar({1, 2}), 0);
  // 7 is neither of the statuses that a query returns in these tests, so finding it unchanged
  // below shows that the failed query wrote nothing.
  int q[1] = {1}, out[1] = {7};
  // There is one set, at index 0, so index 1 is out of range. Unlike the calls above, this failure
  // also prints a message.
  EXPECT_EQ(ZRVEchgsetvar(env, lp, 1, 1, dup, 0, nullptr), 1200);
  EXPECT_NE(err.text.find("ZRVPgcGetLinGC"), std::string::npos) << err.text;
  // Cleared so that the next search finds the second call's own message and not this one again.
  err.text.clear();
  EXPECT_EQ(ZRVEgetsetvarvalues(env, lp, -1, 1, q, out), 1200);
  EXPECT_NE(err.text.find("ZRVPgcGetLinGC"), std::string::npos) << err.text;
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(user_setvar(0)->value_count, 2);
}

// ---------------------------------------------------------------------------
// Set variables.

TEST_F(SetConstraints, ValueStatusesAndChangesOfASetVariable) {
  // The objective is minimised, so the coefficient -1 makes the solver look for the largest
  // cardinality.
  const int x = col(-1, 0, 10);
  ASSERT_EQ(setvar({1, 2, 3}), 0);
  ASSERT_EQ(ZRVEaddsetvarcard(env, lp, x, 0, nullptr), 0);
  int q[4] = {2, 4, 1, 3}, out[4] = {9, 9, 9, 9};
  // -1 stands for a possible value and 0 for one the set does not have: of 2, 4, 1, 3 only 4 is
  // missing from {1, 2, 3}.
  const int expect[4] = {-1, 0, -1, -1};
  ASSERT_EQ(ZRVEgetsetvarvalues(env, lp, 0, 4, q, out), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expect[i]) << q[i];
  double z = NAN;
  std::vector<double> xs;
  ASSERT_EQ(solve(&z, &xs), kOptimal);
  EXPECT_NEAR(z, -3, kTol);  // max card = all three values
  // A solve writes no statuses: a set's value is read through its columns.
  ASSERT_EQ(ZRVEgetsetvarvalues(env, lp, 0, 4, q, out), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expect[i]) << q[i];
  double nv[5] = {4, 5, 6, 7, 8}, req[1] = {9};
  ASSERT_EQ(ZRVEchgsetvar(env, lp, 0, 5, nv, 0, nullptr), 0);
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, GC_KIND_SETVAR), 1);
  // The cardinality constraint names the set by index, so it follows the change without being
  // stated again: five values now give -5.
  ASSERT_EQ(solve(&z, &xs), kOptimal);
  EXPECT_NEAR(z, -5, kTol);
  ASSERT_EQ(ZRVEgetsetvarvalues(env, lp, 0, 4, q, out), 0);
  EXPECT_EQ(out[1], -1);  // 4 is possible now
  EXPECT_EQ(out[0], 0);
  // The change is accepted with a required value outside the possible ones; the contradiction
  // shows when the model is solved.
  ASSERT_EQ(ZRVEchgsetvar(env, lp, 0, 5, nv, 1, req), 0);  // 9 required but impossible
  EXPECT_EQ(solve(&z, &xs), kInfeasible);
}

TEST_F(SetConstraints, LinearisedSetVariables) {
  struct Case {
    const char *what;
    std::vector<double> values, required;
    int rows;                      // rows added
    // A required value raises its binary's lower bound to 1. For values {4, 1, 7} and required {7,
    // 4} the bounds are 1, 0, 1, in the order of the values.
    std::vector<double> lower;     // lower bounds of the binaries
  } cases[] = {
      {"all required values possible", {4, 1, 7}, {7, 4}, 0, {1, 0, 1}},
      {"two required values impossible", {4, 1}, {2, 1, 9}, 1, {0, 1}},
      {"no possible values", {}, {}, 0, {}},
      {"no possible values, one required", {}, {3}, 1, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    // The user's single column takes index 0, so the binaries of the set start at index 1 in the
    // copy.
    col(0, 0, 1);
    ASSERT_EQ(setvar(k.values, k.required), 0);
    ErrorText err(env);
    int st = 0;
    Problem *c = linearized_copy(&st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(err.text, "");
    const LpData *d = c->data;
    ASSERT_EQ(d->ncols, 1 + int(k.values.size()));
    ASSERT_EQ(d->nrows, k.rows);
    for (size_t j = 0; j < k.values.size(); ++j) {
      EXPECT_EQ(d->ctype[1 + j], 'B');
      EXPECT_EQ(d->lb[1 + j], k.lower[j]) << j;
      EXPECT_EQ(d->ub[1 + j], 1.0) << j;
    }
    // However many required values are impossible, there is one row: 2 and 9 both missing from {4,
    // 1} still add a single contradiction.
    if (k.rows) {
      EXPECT_EQ(d->rhs[0], 1.0);
      EXPECT_EQ(d->sense[0], 'E');
      int64_t entries = 0;
      for (int j = 0; j < d->ncols; ++j) entries += d->matcnt[j];
      EXPECT_EQ(entries, 0);  // 0 = 1
    }
    free_copy(&c);
    // The user's record keeps no columns.
    const SetVar *s = user_setvar(0);
    for (int j = 0; j < s->value_count; ++j) EXPECT_EQ(s->member_columns[j], 0);
    EXPECT_EQ(ZRVgetnumcols(env, lp), 1);
  }
}

// Min and max over a set without values read no binary: no columns, one
// empty row 0 >= 0 each, no indicator constraint.
TEST_F(SetConstraints, MinAndMaxWithoutWeightsAddOneEmptyRowEach) {
  const int x = col(1, kColLo, kColHi);
  ASSERT_EQ(setvar({}), 0);
  ASSERT_EQ(ZRVEaddsetvarmin(env, lp, x, 0, 0, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVEaddsetvarmax(env, lp, x, 0, 0, nullptr, nullptr), 0);
  int st = 0;
  Problem *c = linearized_copy(&st);
  ASSERT_EQ(st, 0);
  const LpData *d = c->data;
  EXPECT_EQ(d->ncols, 1);
  ASSERT_EQ(d->nrows, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d->sense[i], 'G');
    EXPECT_EQ(d->rhs[i], 0.0);
  }
  // The column has no entry in either row, so nothing restricts it beyond its own bounds. This is
  // the meaning tied_range gives to an empty set without weights.
  EXPECT_EQ(d->matcnt[0], 0);
  EXPECT_EQ(gc_kind_count(gc_store_of(c), GC_KIND_INDICATOR), 0);
  free_copy(&c);
}

// Deleting set variables shifts the indices the constraints hold: they are
// not renumbered.
TEST_F(SetConstraints, DeletingASetVariableShiftsTheIndicesConstraintsHold) {
  const int x = col(-1, 0, 1);
  ASSERT_EQ(setvar({1}), 0);
  ASSERT_EQ(setvar({2}), 0);
  ASSERT_EQ(setvar({3}), 0);
  ASSERT_EQ(ZRVEaddsetvarmember(env, lp, x, 1, 3.0, nullptr), 0);  // 3 in the second: never
  double z = NAN;
  std::vector<double> xs;
  ASSERT_EQ(solve(&z, &xs), kOptimal);
  EXPECT_NEAR(z, 0, kTol);
  // Removes the set {1}, leaving {2} at index 0 and {3} at index 1. The member constraint still
  // says index 1.
  ASSERT_EQ(ZRVEdelgconstrs(env, lp, GC_KIND_SETVAR, 0, 0), 0);
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, GC_KIND_SETVAR), 2);
  ASSERT_EQ(solve(&z, &xs), kOptimal);  // index 1 is the set of {3} now
  EXPECT_NEAR(z, -1, kTol);
  // Removes {3}, so {2} at index 0 is the only set left.
  ASSERT_EQ(ZRVEdelgconstrs(env, lp, GC_KIND_SETVAR, 1, 1), 0);
  EXPECT_EQ(solve(&z, &xs), -1200);  // index 1 names nothing
}

// ---------------------------------------------------------------------------
// The constraints on a column at their edges, with hand-solved optima.

struct EdgeCase {
  const char *what;
  SetModel model;
  double optimum;  // NaN: infeasible
};

// Checks each hand-computed optimum twice: against the enumeration, which guards the table and the
// test's own semantics, and then against the solver. A failed ASSERT leaves the function and skips
// the cases after it.
void run_edge_cases(SetConstraints *t, const std::vector<EdgeCase> &cases) {
  for (const EdgeCase &k : cases) {
    SCOPED_TRACE(k.what);
    // The hand answer agrees with the enumeration, then with the solver.
    const double best = enumerate_best(k.model);
    if (std::isnan(k.optimum)) EXPECT_TRUE(std::isnan(best)) << best;
    else EXPECT_NEAR(best, k.optimum, kTol);
    t->state(k.model);
    double z = NAN;
    std::vector<double> x;
    const int stat = t->solve(&z, &x);
    if (std::isnan(k.optimum)) {
      EXPECT_EQ(stat, kInfeasible);
      continue;
    }
    ASSERT_TRUE(stat == kOptimal || stat == kOptimalTol) << stat;
    EXPECT_NEAR(z, k.optimum, kTol);
    // A right objective could still come with wrong column values, so the point itself must belong
    // to some feasible choice.
    EXPECT_TRUE(point_has_a_choice(k.model, x));
  }
}

TEST_F(SetConstraints, ColumnConstraintsAtTheirEdges) {
  using K = Cons;
  // A coefficient of -1 maximises its column. With weights -2, 4, -3 the least sum takes the first
  // and third value: -5. With weights 4, 2, 7 and value 3 required, the largest min is 7, from
  // holding 3 alone. Without weights both columns run to their bounds, -50 for one and 50 times -1
  // for the other, -100 together.
  const std::vector<EdgeCase> cases = {
      {"member of a value outside the universe", {{{{1, 2}}}, {K{.kind = 13, .v = 5, .obj = -1}}}, 0},
      {"member of a required value", {{{{1, 2}, {2}}}, {K{.kind = 13, .v = 2, .obj = 1}}}, 1},
      {"card of an empty universe", {{{{}}}, {K{.kind = 14, .obj = -1}}}, 0},
      {"sum of an empty universe", {{{{}}}, {K{.kind = 15, .obj = 1}}}, 0},
      {"sum of negative weights", {{{{1, 2, 3}}}, {K{.kind = 15, .list = {-2, 4, -3}, .obj = 1}}}, -5},
      {"min of a set forced empty",
       {{{{1, 2, 3}}}, {K{.kind = 16, .list = {4, 2, 7}, .obj = 1}, K{.kind = 19, .list = {1, 2, 3}, .dis = 1}}},
       2},
      {"max of a set forced empty",
       {{{{1, 2, 3}}}, {K{.kind = 17, .list = {4, 2, 7}, .obj = -1}, K{.kind = 19, .list = {}, .sub = 1}}},
       -7},
      {"min over a required value", {{{{1, 2, 3}, {3}}}, {K{.kind = 16, .list = {4, 2, 7}, .obj = -1}}}, -7},
      {"max of two values", {{{{1, 2, 3}, {1, 2}}}, {K{.kind = 17, .list = {4, 9, 7}, .obj = 1}}}, 9},
      {"min and max without weights", {{{{}}}, {K{.kind = 16, .obj = 1}, K{.kind = 17, .obj = -1}}}, 2 * kColLo},
  };
  run_edge_cases(this, cases);
}

TEST_F(SetConstraints, WeightCountsAndMissingSetsFailWhenLinearised) {
  // The problem has a single set {1, 2} at index 0. Any other index is therefore missing, and a
  // weight list must have exactly two entries. Neither is checked when the constraint is added, so
  // the error appears at linearisation and at the solve.
  struct Case {
    const char *what;
    Cons c;
  } cases[] = {
      {"member of a missing set", Cons{.kind = 13, .a = 1, .v = 1}},
      {"card of a missing set", Cons{.kind = 14, .a = -1}},
      {"sum with one weight too few", Cons{.kind = 15, .list = {1}}},
      {"min with a weight too many", Cons{.kind = 16, .list = {1, 2, 3}}},
      {"max of a missing set", Cons{.kind = 17, .a = 3, .list = {1, 2}}},
      {"union naming a missing third", Cons{.kind = 20, .a = 0, .b = 0, .c = 4}},
      {"domain of a missing set", Cons{.kind = 19, .a = 2, .list = {1}, .sup = 1}},
      {"neq naming a missing second", Cons{.kind = 25, .a = 0, .b = 1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    const int x = col(1, 0, 10);
    ASSERT_EQ(setvar({1, 2}), 0);
    ASSERT_EQ(add(k.c, x), 0);  // accepted as given
    int st = 0;
    Problem *c = linearized_copy(&st);
    EXPECT_EQ(st, 1200);
    EXPECT_EQ(c->data->ncols, 1);  // the run was undone
    EXPECT_EQ(c->data->nrows, 0);
    EXPECT_EQ(gc_kind_count(gc_store_of(c), GC_KIND_INDICATOR), 0);
    free_copy(&c);
    double z = NAN;
    std::vector<double> xs;
    EXPECT_EQ(solve(&z, &xs), -1200);
  }
}

// ---------------------------------------------------------------------------
// Relations at their edges.

TEST_F(SetConstraints, RelationsAtTheirEdges) {
  using K = Cons;
  // Universes chosen for their overlaps: bc lies inside abc, and de has nothing in common with
  // either.
  const SetDef abc{{1, 2, 3}}, bc{{2, 3}}, de{{4, 5}};
  // card columns (maximised or minimised) read the sets' sizes.
  auto card = [](int set, double obj) { return K{.kind = 14, .a = set, .obj = obj}; };
  // The size columns make a relation visible in the objective. For the null intersection of abc
  // and bc, 2 and 3 can each go to one side only, so the sizes total 3 and the optimum is -3. For
  // bc as the union of abc and de, 1, 4 and 5 must stay out, which leaves sizes 2 and 0, so -2.
  const std::vector<EdgeCase> cases = {
      {"subset fixes out what the superset cannot hold",
       {{abc, bc}, {K{.kind = 18, .a = 0, .b = 1}, card(0, -1)}}, -2},
      {"strict subset of an equal universe",
       {{bc, bc}, {K{.kind = 18, .a = 0, .b = 1, .c = 1}, card(0, -1)}}, -1},
      {"domain superset with an impossible value",
       {{bc}, {K{.kind = 19, .list = {2, 9}, .sup = 1}}}, NAN},
      {"domain superset, strict",
       {{abc}, {K{.kind = 19, .list = {2}, .sup = 1, .strict = 1}, card(0, 1)}}, 2},
      {"domain superset, strict, a value twice",
       {{bc}, {K{.kind = 19, .list = {2, 2}, .sup = 1, .strict = 1}, card(0, 1)}}, 2},
      {"domain subset, strict, a value twice",
       {{bc}, {K{.kind = 19, .list = {2, 2, 3}, .sub = 1, .strict = 1}, card(0, -1)}}, -1},
      {"domain strict and disjoint: no cardinality",
       {{abc}, {K{.kind = 19, .list = {}, .sup = 1, .dis = 1, .strict = 1}, card(0, 1)}}, 0},
      {"domain strict alone adds nothing", {{bc}, {K{.kind = 19, .list = {2, 3}, .strict = 1}, card(0, -1)}}, -2},
      {"union fixes out what neither side may hold",
       {{bc, abc, de}, {K{.kind = 20, .a = 0, .b = 1, .c = 2}, card(1, -1), card(2, -1)}}, -2},
      {"union forces in what a side holds",
       {{bc, {{2}, {2}}, {{3}}}, {K{.kind = 20, .a = 0, .b = 1, .c = 2}, card(0, 1)}}, 1},
      {"intersection", {{{{2}}, abc, {{2, 3}, {3}}}, {K{.kind = 21, .a = 0, .b = 1, .c = 2}, card(1, -1)}}, -2},
      {"null intersection", {{abc, bc}, {K{.kind = 22, .a = 0, .b = 1}, card(0, -1), card(1, -1)}}, -3},
      {"intersect without a common value", {{bc, de}, {K{.kind = 23, .a = 0, .b = 1}}}, NAN},
      {"intersect with both leaving the common value out",
       {{{{1, 2}, {1}}, {{2, 4}, {4}}}, {K{.kind = 23, .a = 0, .b = 1}, card(0, 1), card(1, 1)}}, 2},
      {"eq fixes out what the other side cannot hold",
       {{abc, bc}, {K{.kind = 24, .a = 0, .b = 1}, card(0, -1)}}, -2},
      {"neq of disjoint universes needs a value", {{bc, de}, {K{.kind = 25, .a = 0, .b = 1}, card(0, 1), card(1, 1)}}, 1},
      {"neq of a set with itself", {{bc}, {K{.kind = 25, .a = 0, .b = 0}}}, NAN},
      {"neqcst with values outside the set",
       {{{{2, 3}, {2}}}, {K{.kind = 26, .list = {2, 9}}, card(0, 1)}}, 2},
      {"neqcst of the only possible choice", {{{{2, 3}, {2, 3}}}, {K{.kind = 26, .list = {3, 2}}}}, NAN},
  };
  run_edge_cases(this, cases);
}

// ---------------------------------------------------------------------------
// Random models against the enumeration, and against the peer solver on the
// test's own statement with explicit binaries.

SetModel random_model(std::mt19937 *gen, int round) {
  // Both ends are inclusive. All draws come from the one generator, so adding, removing or
  // reordering a draw changes every model after it.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*gen); };
  SetModel m;
  const int nsets = pick(1, 3);
  for (int i = 0; i < nsets; ++i) {
    SetDef s;
    std::vector<double> pool = {1, 2, 3, 4, 5, 6};
    std::shuffle(pool.begin(), pool.end(), *gen);
    // Takes none to five of six shuffled values, so they are distinct and pool[5] is never among
    // them.
    s.values.assign(pool.begin(), pool.begin() + pick(0, 5));
    if (pick(0, 3) == 0 && !s.values.empty()) s.required.push_back(s.values[size_t(pick(0, int(s.values.size()) - 1))]);
    // Because pool[5] is never possible, this makes the whole model infeasible, in about one set
    // of sixteen.
    if (pick(0, 15) == 0) s.required.push_back(pool[5]);  // rarely one it cannot hold
    m.sets.push_back(s);
  }
  auto any_set = [&]() { return pick(0, nsets - 1); };
  auto constant_list = [&]() {
    std::vector<double> d;
    // Repeats can occur, and 7 belongs to no set, so lists also cover duplicate and impossible
    // constants.
    for (int n = pick(0, 3); n > 0; --n) d.push_back(pick(1, 7));
    return d;
  };
  const int count = pick(2, 4);
  for (int i = 0; i < count; ++i) {
    // Every kind comes round: the first of each model cycles through them.
    const int kind = i == 0 ? GC_KIND_SET_MEMBER + round % 14 : pick(GC_KIND_SET_MEMBER, GC_KIND_SET_NEQCST);
    Cons c{.kind = kind, .a = any_set(), .b = any_set(), .c = any_set()};
    const SetDef &s = m.sets[size_t(c.a)];
    if (kind == GC_KIND_SET_MEMBER) c.v = pick(1, 7);
    // One weight for each possible value of set a, possibly none. Any other count would be
    // rejected at linearisation.
    if (kind >= GC_KIND_SET_SUM && kind <= GC_KIND_SET_MAX)
      for (size_t j = 0; j < s.values.size(); ++j) c.list.push_back(pick(-5, 5));
    // Replaces the random set index by the strict flag, which is what c means for a subset.
    if (kind == GC_KIND_SET_SUBSET) c.c = pick(0, 1);
    if (kind == GC_KIND_SET_DOMAIN) {
      c.list = constant_list();
      c.sub = pick(0, 1), c.sup = pick(0, 2) == 0, c.dis = pick(0, 3) == 0, c.strict = pick(0, 1);
    }
    if (kind == GC_KIND_SET_NEQCST) c.list = constant_list();
    if (ties_column(kind)) c.obj = pick(-2, 2);
    m.cons.push_back(c);
  }
  // Objective over the sizes of the sets too, so that relations matter.
  for (int i = 0; i < nsets; ++i) m.cons.push_back(Cons{.kind = GC_KIND_SET_CARD, .a = i, .obj = double(pick(-2, 2))});
  m.u_obj = pick(-1, 1);
  // Takes effect only in the rounds whose first constraint is a member, card or sum; see u_linked.
  m.link = true;
  return m;
}

TEST_F(SetConstraints, RandomModelsMatchTheEnumeration) {
  std::mt19937 gen(133);
  int infeasible = 0;
  for (int round = 0; round < 42; ++round) {
    const SetModel m = random_model(&gen, round);
    const double best = enumerate_best(m);
    infeasible += std::isnan(best);
    // Presolve and thread count may change the route of the search but not its answer, so each
    // model is rebuilt and solved under all four combinations.
    for (int presolve : {1, 0})
      for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " presolve " << presolve << " threads " << threads
                                        << "\n" << describe(m));
        ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve);
        ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
        const int ncols = state(m);
        double z = NAN;
        std::vector<double> x;
        const int stat = solve(&z, &x);
        if (std::isnan(best)) {
          EXPECT_EQ(stat, kInfeasible);
          continue;
        }
        ASSERT_TRUE(stat == kOptimal || stat == kOptimalTol) << stat;
        EXPECT_NEAR(z, best, kTol);
        ASSERT_EQ(int(x.size()), ncols);  // the user's problem keeps its columns
        EXPECT_TRUE(point_has_a_choice(m, x));
      }
  }
  // Guards the generator itself: at least one model must be infeasible and at least 13 of the 42
  // feasible, otherwise one side of the comparison would hardly be tested.
  EXPECT_GT(infeasible, 0);
  EXPECT_LT(infeasible, 30);
}


// The model stated by the test with explicit binaries: one per possible
// value, big-M rows for min and max, agreement binaries for intersect and
// difference binaries for neq. Column order as in state().
void explicit_statement(SetConstraints *t, const SetModel &m) {
  constexpr double M = 200;  // exceeds the spread of the tied columns and weights
  t->fresh("explicit");
  // A row with the entries of one column merged (a constraint may name one
  // set twice).
  auto put = [&](std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    // If both names are the same column p with coefficients 1 and -1, the row gets one entry of 0.
    // Several relations of a set with itself depend on this merging.
    std::vector<int> mi;
    std::vector<double> mv;
    for (size_t k = 0; k < ind.size(); ++k) {
      const auto at = std::find(mi.begin(), mi.end(), ind[k]);
      if (at == mi.end()) mi.push_back(ind[k]), mv.push_back(val[k]);
      else mv[size_t(at - mi.begin())] += val[k];
    }
    t->row(mi, mv, sense, rhs);
  };
  std::vector<int> xs;
  for (const Cons &c : m.cons)
    if (ties_column(c.kind)) xs.push_back(t->col(c.obj, kColLo, kColHi));
  const int u = t->col(m.u_obj, 0, 3, 'I');
  if (u_linked(m)) put({u, xs[0]}, {1, -1}, 'L', 1);
  // A lower bound of 1 fixes the binary, which is how a required value is stated.
  auto binary = [&](double lo) { return t->col(0, lo, 1, 'B'); };
  // Makes the model infeasible by demanding the value 1 from a column fixed at 0.
  auto impossible = [&]() { put({t->col(0, 0, 0)}, {1}, 'E', 1); };
  std::vector<std::vector<int>> b(m.sets.size());
  for (size_t i = 0; i < m.sets.size(); ++i) {
    const SetDef &d = m.sets[i];
    for (double v : d.values) b[i].push_back(binary(contains(d.required, v) ? 1 : 0));
    if (!subset_of(d.required, d.values)) impossible();
  }
  // Returns the column of value v in a set, or -1 when the set cannot hold v. Callers must test
  // for -1 before they put the result in a row.
  auto bin = [&](int set, double v) {
    const auto &vals = m.sets[size_t(set)].values;
    const auto at = std::find(vals.begin(), vals.end(), v);
    return at == vals.end() ? -1 : b[size_t(set)][size_t(at - vals.begin())];
  };
  auto values = [&](int set) { return m.sets[size_t(set)].values; };
  size_t tied = 0;
  for (const Cons &c : m.cons) {
    const int x = ties_column(c.kind) ? xs[tied++] : -1;
    const auto P = values(c.a);
    switch (c.kind) {
      case GC_KIND_SET_MEMBER:
        if (bin(c.a, c.v) >= 0) put({x, bin(c.a, c.v)}, {1, -1}, 'E', 0);
        else put({x}, {1}, 'E', 0);
        break;
      case GC_KIND_SET_CARD:
      case GC_KIND_SET_SUM: {
        std::vector<int> ind{x};
        std::vector<double> val{1};
        for (size_t j = 0; j < P.size(); ++j) {
          ind.push_back(bin(c.a, P[j]));
          val.push_back(c.kind == GC_KIND_SET_SUM ? -c.list[j] : -1);
        }
        put(ind, val, 'E', 0);
        break;
      }
      case GC_KIND_SET_MIN:
      case GC_KIND_SET_MAX: {
        const bool is_max = c.kind == GC_KIND_SET_MAX;
        // Multiplying by -1 turns max into min, so one set of rows serves both.
        const double sign = is_max ? -1 : 1;
        // e: the set is empty; s_j: value j is the extreme.
        const int e = binary(0);
        // The pick row chooses exactly one of e and the s_j. The sel row bounds x on the other
        // side by the chosen weight. With weights 4, 2, 7 and values 1 and 3 held, x <= 4 and x <=
        // 7 hold, and x must reach the chosen weight, so 4 is picked and x = 4.
        std::vector<int> pick{e}, sel{x};
        std::vector<double> ones{1}, selv{1};
        for (size_t j = 0; j < P.size(); ++j) {
          const int bj = bin(c.a, P[j]), sj = binary(0);
          // Only a held value may be the extreme, and the next row lets e be 1 only when no value
          // is held.
          put({sj, bj}, {1, -1}, 'L', 0);
          put({e, bj}, {1, 1}, 'L', 1);
          // value j held: x <= w_j (min), x >= w_j (max)
          put({x, bj}, {sign, M}, 'L', sign * c.list[j] + M);
          pick.push_back(sj), ones.push_back(1);
          sel.push_back(sj), selv.push_back(-c.list[j]);
        }
        put(pick, ones, 'E', 1);
        if (!P.empty()) {
          const double all = is_max ? *std::max_element(c.list.begin(), c.list.end())
                                    : *std::min_element(c.list.begin(), c.list.end());
          // When e is chosen, x is bounded by the extreme of all weights on one side and stays
          // free on the other, as tied_range has it for an empty set.
          sel.push_back(e), selv.push_back(-all);
          put(sel, selv, is_max ? 'L' : 'G', 0);
        }
        break;
      }
      case GC_KIND_SET_SUBSET: {
        std::vector<int> ind;
        std::vector<double> val;
        for (double v : P) {
          if (bin(c.b, v) >= 0) put({bin(c.a, v), bin(c.b, v)}, {1, -1}, 'L', 0);
          else put({bin(c.a, v)}, {1}, 'E', 0);
          // Collects the size of b minus the size of a. As a lies inside b, a difference of at
          // least 1 is the same as being strict. If both are one set the entries cancel to 0 >= 1,
          // which is rightly infeasible.
          ind.push_back(bin(c.a, v)), val.push_back(-1);
        }
        for (double v : values(c.b)) ind.push_back(bin(c.b, v)), val.push_back(1);
        if (c.c) put(ind, val, 'G', 1);
        break;
      }
      case GC_KIND_SET_DOMAIN: {
        for (double v : P) {
          // A listed value is kept out by disjoint, an unlisted one by subset.
          if (contains(c.list, v) ? c.dis : c.sub) put({bin(c.a, v)}, {1}, 'E', 0);
        }
        if (c.sup)
          for (double d : c.list) {
            if (bin(c.a, d) < 0) impossible();
            else put({bin(c.a, d)}, {1}, 'E', 1);
          }
        if (c.strict && !c.dis && c.sup) {  // a value outside D
          std::vector<int> ind;
          for (double v : P)
            if (!contains(c.list, v)) ind.push_back(bin(c.a, v));
          if (ind.empty()) impossible();
          else put(ind, std::vector<double>(ind.size(), 1), 'G', 1);
        }
        // When the list names a value the set cannot hold, the two can never be equal and no row
        // is needed. For constants {2, 3}, both possible, the row is b2 + b3 <= 1.
        if (c.strict && !c.dis && c.sub && subset_of(c.list, P)) {  // a value of D left out
          std::vector<int> ind;
          for (double v : P)
            if (contains(c.list, v)) ind.push_back(bin(c.a, v));
          if (ind.empty()) impossible();
          else put(ind, std::vector<double>(ind.size(), 1), 'L', double(ind.size()) - 1);
        }
        break;
      }
      case GC_KIND_SET_UNION:
      case GC_KIND_SET_INTERSECTION: {
        const bool uni = c.kind == GC_KIND_SET_UNION;
        for (double v : P) {
          // q or r is -1 when that operand cannot hold v. For a union it then contributes nothing,
          // and with both absent the last row reduces to p <= 0. For an intersection one absence
          // already forces p to 0.
          const int p = bin(c.a, v), q = bin(c.b, v), r = bin(c.c, v);
          if (uni) {
            if (q >= 0) put({p, q}, {1, -1}, 'G', 0);
            if (r >= 0) put({p, r}, {1, -1}, 'G', 0);
            std::vector<int> ind{p};
            std::vector<double> val{1};
            if (q >= 0) ind.push_back(q), val.push_back(-1);
            if (r >= 0 && r != q) ind.push_back(r), val.push_back(-1);
            if (q >= 0 && r == q) val.back() = -1;  // Q and R one set: P(v) <= Q(v)
            put(ind, val, 'L', 0);
          } else if (q >= 0 && r >= 0) {
            put({p, q}, {1, -1}, 'L', 0);
            put({p, r}, {1, -1}, 'L', 0);
            if (q != r) put({p, q, r}, {1, -1, -1}, 'G', -1);
            else put({p, q}, {1, -1}, 'G', 0);
          } else {
            put({p}, {1}, 'E', 0);
          }
        }
        // Values the result cannot hold still restrict the operands: a union must leave them out
        // of both, an intersection must not have them in both at once. The intersection needs one
        // row per pair, so it is written on the pass over b.
        for (int o : {c.b, c.c})
          for (double v : values(o)) {
            if (contains(P, v)) continue;
            if (uni) put({bin(o, v)}, {1}, 'E', 0);
            else if (o == c.b && bin(c.c, v) >= 0) {
              if (c.b != c.c) put({bin(c.b, v), bin(c.c, v)}, {1, 1}, 'L', 1);
              else put({bin(c.b, v)}, {1}, 'E', 0);
            }
          }
        break;
      }
      case GC_KIND_SET_NULLINTERSECT:
        for (double v : P)
          if (bin(c.b, v) >= 0) {
            if (c.a != c.b) put({bin(c.a, v), bin(c.b, v)}, {1, 1}, 'L', 1);
            else put({bin(c.a, v)}, {1}, 'E', 0);
          }
        break;
      case GC_KIND_SET_INTERSECT: {
        std::vector<int> agree;
        for (double v : P)
          if (bin(c.b, v) >= 0) {
            const int z = binary(0), p = bin(c.a, v), q = bin(c.b, v);
            // z = 1 forces p = q through these two rows. They need not force z to 1 when the sides
            // agree, since the solver is free to choose it. If both names are one set the sides
            // agree by themselves and z stays unrestricted.
            if (p != q) {
              put({z, p, q}, {1, 1, -1}, 'L', 1);
              put({z, p, q}, {1, -1, 1}, 'L', 1);
            }
            agree.push_back(z);
          }
        if (agree.empty()) impossible();
        else put(agree, std::vector<double>(agree.size(), 1), 'G', 1);
        break;
      }
      case GC_KIND_SET_EQ:
        if (c.a == c.b) break;
        for (double v : P) {
          if (bin(c.b, v) >= 0) put({bin(c.a, v), bin(c.b, v)}, {1, -1}, 'E', 0);
          else put({bin(c.a, v)}, {1}, 'E', 0);
        }
        for (double v : values(c.b))
          if (!contains(P, v)) put({bin(c.b, v)}, {1}, 'E', 0);
        break;
      case GC_KIND_SET_NEQ: {
        if (c.a == c.b) {
          impossible();
          break;
        }
        std::vector<int> terms;
        for (double v : P) {
          const int p = bin(c.a, v), q = bin(c.b, v);
          // Set b cannot hold v, so holding it in a is already a difference and its binary serves
          // as the term.
          if (q < 0) {
            terms.push_back(p);
            continue;
          }
          const int d = binary(0);  // d = |P(v) - Q(v)|
          put({d, p, q}, {1, -1, 1}, 'G', 0);
          put({d, p, q}, {1, 1, -1}, 'G', 0);
          // The upper bounds matter as much as the lower ones: without them d could be 1 while the
          // sets agree, and the final row would be met by a false difference. For p = q = 0 this
          // row gives d <= 0, for p = q = 1 the next one does.
          put({d, p, q}, {1, -1, -1}, 'L', 0);
          put({d, p, q}, {1, 1, 1}, 'L', 2);
          terms.push_back(d);
        }
        for (double v : values(c.b))
          if (!contains(P, v)) terms.push_back(bin(c.b, v));
        if (terms.empty()) impossible();
        else put(terms, std::vector<double>(terms.size(), 1), 'G', 1);
        break;
      }
      case GC_KIND_SET_NEQCST: {
        std::vector<int> ind;
        std::vector<double> val;
        // The differences are b(v) for unlisted v and 1 - b(v) for listed v, and their sum must be
        // at least 1. Moving the constants to the right lowers it by one per listed value.
        // Possible values {2, 3} and constants {2, 9} give -b2 + b3 >= 0.
        double rhs = 1;
        for (double v : P) {
          const bool in = contains(c.list, v);
          ind.push_back(bin(c.a, v)), val.push_back(in ? -1 : 1);
          rhs -= in;
        }
        // Without possible values no difference can arise, so the constraint cannot hold, as in
        // relation_holds.
        if (ind.empty()) impossible();
        else put(ind, val, 'G', rhs);
        break;
      }
    }
  }
}


TEST_F(SetConstraints, ExplicitBinariesAgreeWithThePeerAndTheEnumeration) {
  const bool peer = test_data_file_exists(highs_program());
  if (!peer) std::printf("[   NOTE   ] no peer solver at %s: only our solver is compared\n", highs_program().c_str());
  // The same seed and round numbers as in the enumeration test, so both tests see the same 42
  // models.
  std::mt19937 gen(133);
  for (int round = 0; round < 42; ++round) {
    const SetModel m = random_model(&gen, round);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << describe(m));
    const double best = enumerate_best(m);
    explicit_statement(this, m);
    double z = NAN;
    std::vector<double> x;
    // This solves the explicit rows, which contain no set constraints. A mismatch here points at
    // the test's own statement or the MIP solver and not at the library's linearisation of sets.
    const int stat = solve(&z, &x);
    if (std::isnan(best)) {
      EXPECT_EQ(stat, kInfeasible);
    } else {
      ASSERT_TRUE(stat == kOptimal || stat == kOptimalTol) << stat;
      EXPECT_NEAR(z, best, kTol);
    }
    if (!peer) continue;
    const std::string path = testing::TempDir() + "set_constraints_explicit_" + std::to_string(round) + ".mps";
    ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0);
    std::string out;
    bool infeasible = false;
    const double hz = highs_objective(path, &out, &infeasible);
    // An absent value and infeasibility both come back as NaN, so infeasibility is judged by its
    // own flag. In the feasible case a NaN fails the comparison.
    if (std::isnan(best)) EXPECT_TRUE(infeasible) << out;
    else EXPECT_NEAR(hz, best, kTol) << out;
    std::remove(path.c_str());
  }
}

// ---------------------------------------------------------------------------
// Files and widths.

TEST_F(SetConstraints, WrittenFilesReachTheSameOptimum) {
  using K = Cons;
  // Set 1 cannot hold 1, so the union keeps 1 out of sets 0 and 2. The best choice is {2}, {2, 4},
  // {4}: min -1 costs 1, max 2 costs 2, the member earns 3, the size costs 2 and u = 3 earns 3, so
  // the optimum is -1.
  const SetModel m{{{{1, 2, 3}, {2}}, {{2, 3, 4}}, {{1, 4}}},
                   {K{.kind = 16, .a = 0, .list = {5, -1, 3}, .obj = -1}, K{.kind = 17, .a = 1, .list = {2, 6, 1}, .obj = 1},
                    K{.kind = 13, .a = 2, .v = 4, .obj = -3}, K{.kind = 20, .a = 1, .b = 0, .c = 2},
                    K{.kind = 25, .a = 0, .b = 2}, K{.kind = 14, .a = 1, .obj = 1}},
                   -1};
  const double best = enumerate_best(m);
  ASSERT_FALSE(std::isnan(best));
  const int ncols = state(m);
  // Taken before the solve and compared after each write, to show that neither leaves binaries or
  // rows behind in the user's problem.
  const int nrows = ZRVgetnumrows(env, lp);
  double z = NAN;
  std::vector<double> x;
  ASSERT_EQ(solve(&z, &x), kOptimal);
  EXPECT_NEAR(z, best, kTol);
  for (const char *ext : {"lp", "mps", "sav"}) {
    SCOPED_TRACE(ext);
    const std::string path = testing::TempDir() + "set_constraints_written." + ext;
    ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZRVgetnumcols(env, lp), ncols);
    EXPECT_EQ(ZRVgetnumrows(env, lp), nrows);
    for (int k = GC_KIND_SETVAR; k <= GC_KIND_SET_NEQCST; ++k) {
      const int held = k == GC_KIND_SETVAR ? 3 : int(std::count_if(m.cons.begin(), m.cons.end(),
                                                                     [&](const Cons &c) { return c.kind == k; }));
      EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, k), held) << k;
    }
    int st = 0;
    // Read into a second problem so that the original stays available for the next format.
    ZRVLPptr back = ZRVcreateprob(env, &st, "back");
    ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
    EXPECT_GT(ZRVgetnumcols(env, back), ncols);  // the membership binaries are columns there
    ASSERT_EQ(ZRVmipopt(env, back), 0);
    double zb = NAN;
    ASSERT_EQ(ZRVgetobjval(env, back, &zb), 0);
    EXPECT_NEAR(zb, best, kTol);
    ZRVfreeprob(env, &back);
    std::remove(path.c_str());
  }
}

TEST_F(SetConstraints, EveryWidthStoresTheSameRecords) {
  add_columns(2);
  double vals[3] = {1, 2, 3}, req[1] = {2}, w[3] = {4, 5, 6}, d[2] = {3, 7};
  int q[2] = {2, 9}, out[2] = {};
  using Add = int (*)(ZRVENVptr, ZRVLPptr, int, double *, int, double *, const char *);
  const Add setvars[3] = {ZRVEaddsetvar, ZRVSEaddsetvar, ZRVLEaddsetvar};
  // Each entry point adds the same record once, so records 0, 1 and 2 of a kind must be alike. The
  // same pattern is repeated for the constraints below.
  for (Add f : setvars) ASSERT_EQ(f(env, lp, 3, vals, 1, req, "s"), 0);
  ASSERT_EQ(ZRVEaddsetvarsum(env, lp, 1, 2, 3, w, nullptr), 0);
  ASSERT_EQ(ZRVSEaddsetvarsum(env, lp, 1, 2, 3, w, nullptr), 0);
  ASSERT_EQ(ZRVLEaddsetvarsum(env, lp, 1, 2, 3, w, nullptr), 0);
  // 2.5 is no possible value of the set; the constraint is stored as given.
  ASSERT_EQ(ZRVEaddsetvarmember(env, lp, 0, 1, 2.5, nullptr), 0);
  ASSERT_EQ(ZRVSEaddsetvarmember(env, lp, 0, 1, 2.5, nullptr), 0);
  ASSERT_EQ(ZRVLEaddsetvarmember(env, lp, 0, 1, 2.5, nullptr), 0);
  ASSERT_EQ(ZRVEaddsetvardomain(env, lp, 2, 2, d, 1, 0, 1, 1, nullptr), 0);
  ASSERT_EQ(ZRVSEaddsetvardomain(env, lp, 2, 2, d, 1, 0, 1, 1, nullptr), 0);
  ASSERT_EQ(ZRVLEaddsetvardomain(env, lp, 2, 2, d, 1, 0, 1, 1, nullptr), 0);
  ASSERT_EQ(ZRVEaddsetvarunion(env, lp, 0, 1, 2, nullptr), 0);
  ASSERT_EQ(ZRVSEaddsetvarunion(env, lp, 0, 1, 2, nullptr), 0);
  ASSERT_EQ(ZRVLEaddsetvarunion(env, lp, 0, 1, 2, nullptr), 0);
  ASSERT_EQ(ZRVEaddsetvarneqcst(env, lp, 1, 2, d, nullptr), 0);
  ASSERT_EQ(ZRVSEaddsetvarneqcst(env, lp, 1, 2, d, nullptr), 0);
  ASSERT_EQ(ZRVLEaddsetvarneqcst(env, lp, 1, 2, d, nullptr), 0);
  Problem *p = reinterpret_cast<Problem *>(lp);
  void *got[3] = {};
  auto fetch = [&](int kind) {
    ASSERT_EQ(gc_get_constrs(e, p, kind, got, 0, 2), 0);
  };
  auto release = [&](int kind) {
    // Fetched records are freed through the handler of their own kind, so fetch and release must
    // be called in pairs with the same kind. The next fetch would otherwise overwrite the
    // pointers.
    for (void *&r : got) gc_handler_table(kind)->free(&r, nullptr);
  };
  fetch(GC_KIND_SETVAR);
  for (void *r : got) {
    const auto *s = static_cast<const SetVar *>(r);
    ASSERT_EQ(s->value_count, 3);
    EXPECT_EQ(s->possible_values[2], 3.0);
    ASSERT_EQ(s->required_count, 1);
    EXPECT_EQ(s->required_values[0], 2.0);
  }
  release(GC_KIND_SETVAR);
  fetch(GC_KIND_SET_SUM);
  for (void *r : got) {
    const auto *s = static_cast<const SetWeightedCons *>(r);
    EXPECT_EQ(s->column.ind[0], 1);
    EXPECT_EQ(s->setvar_index, 2);
    ASSERT_EQ(s->weight_count, 3);
    EXPECT_EQ(s->weights[1], 5.0);
  }
  release(GC_KIND_SET_SUM);
  fetch(GC_KIND_SET_MEMBER);
  for (void *r : got) EXPECT_EQ(static_cast<const SetMemberCons *>(r)->member_value, 2.5);
  release(GC_KIND_SET_MEMBER);
  fetch(GC_KIND_SET_DOMAIN);
  for (void *r : got) {
    const auto *s = static_cast<const SetDomainCons *>(r);
    ASSERT_EQ(s->const_count, 2);
    EXPECT_EQ(s->const_values[1], 7.0);
    // Each flag gets its own power of two, so two flags exchanged in storage cannot go unnoticed.
    // The arguments 1, 0, 1, 1 give 13.
    EXPECT_EQ(s->subset_flag + 2 * s->superset_flag + 4 * s->disjoint_flag + 8 * s->strict_flag, 1 + 4 + 8);
  }
  release(GC_KIND_SET_DOMAIN);
  fetch(GC_KIND_SET_UNION);
  for (void *r : got) EXPECT_EQ(static_cast<const SetTripleCons *>(r)->third, 2);
  release(GC_KIND_SET_UNION);
  fetch(GC_KIND_SET_NEQCST);
  for (void *r : got) EXPECT_EQ(static_cast<const SetConstCons *>(r)->const_values[0], 3.0);
  release(GC_KIND_SET_NEQCST);
  // Change and query in the other widths.
  double nv[2] = {9, 8};
  ASSERT_EQ(ZRVSEchgsetvar(env, lp, 1, 2, nv, 0, nullptr), 0);
  ASSERT_EQ(ZRVLEgetsetvarvalues(env, lp, 1, 2, q, out), 0);
  // Set 1 now holds {9, 8}, so of the queried 2 and 9 the first is no longer possible and the
  // second is.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], -1);
  ASSERT_EQ(ZRVLEchgsetvar(env, lp, 2, 1, nv, 1, nv), 0);
  ASSERT_EQ(ZRVSEgetsetvarvalues(env, lp, 2, 2, q, out), 0);
  // Set 2 is now {9} with 9 required, and a required value reports the same status as any possible
  // one.
  EXPECT_EQ(out[1], -1);
  // The three sets have indices 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(ZRVLEchgsetvar(env, lp, 3, 1, nv, 0, nullptr), 1200);
}

}  // namespace
