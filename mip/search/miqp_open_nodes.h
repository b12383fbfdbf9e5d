// The open nodes of the searches over node relaxations (quadratic
// objectives, quadratic constraints, first-order conditions, spatial
// branching): best bound first, and among equal bounds the later node first
// (a dive) or the earlier one. The set owns its nodes.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

// Node needs a double `bound` (in the minimisation form) and an int64_t
// `seq` (its creation order).
template <class Node, bool LaterFirst = true> class MiqpOpenNodes {
 public:
  MiqpOpenNodes() = default;
  MiqpOpenNodes(const MiqpOpenNodes &) = delete;
  MiqpOpenNodes &operator=(const MiqpOpenNodes &) = delete;
  ~MiqpOpenNodes() {
    while (!open_.empty()) {
      delete open_.top();
      open_.pop();
    }
  }
  bool empty() const { return open_.empty(); }
  size_t size() const { return open_.size(); }
  // The bound of the best open node (the set must not be empty).
  double best_bound() const { return open_.top()->bound; }
  // Takes the node; a node the set cannot hold is freed with its pointer.
  void push(std::unique_ptr<Node> node) {
    open_.push(node.get());
    node.release();
  }
  std::unique_ptr<Node> pop() {
    std::unique_ptr<Node> node(open_.top());
    open_.pop();
    return node;
  }

 private:
  struct Worse {
    bool operator()(const Node *a, const Node *b) const {
      if (a->bound != b->bound) return a->bound > b->bound;
      return LaterFirst ? a->seq < b->seq : a->seq > b->seq;
    }
  };
  std::priority_queue<Node *, std::vector<Node *>, Worse> open_;
};

// The position in ints of the column of x farthest from an integer (the
// first among equals), -1 when every one is integral within eps.
inline int32_t miqp_most_fractional(const std::vector<int32_t> &ints, const std::vector<double> &x, double eps) {
  int32_t best = -1;
  double most = eps;
  for (size_t t = 0; t < ints.size(); ++t) {
    const double v = x[size_t(ints[t])];
    const double f = std::fabs(v - std::floor(v + 0.5));
    if (f > most) most = f, best = static_cast<int32_t>(t);
  }
  return best;
}
