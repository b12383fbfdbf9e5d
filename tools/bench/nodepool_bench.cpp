// Cost of the open-node store of the tree: microseconds per insertion plus
// selection in a steady state of N open nodes, for the depth-first, best-bound
// and best-estimate rules, with the nodes in memory (node files off) and with
// node files kept compressed in memory under a small memory target (every
// insertion above it may move a chunk out and a selection read one back).
// Each node carries 24 packed words, about what a dive of depth 20 leaves.
//
//   nodepool_bench [--ops M] [N ...]
//
// N defaults to 1000 and 100000. Linked with the static core: the tree is
// internal.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

BbNode *make_node(std::mt19937_64 &gen, int64_t seq) {
  BbNode *n = node_create();
  if (!n) return nullptr;
  std::uniform_real_distribution<double> u(0.0, 100.0);
  n->bound = u(gen);
  n->objective = n->bound + u(gen) * 0.1;
  n->infeas_sum = u(gen) * 0.05;
  n->infeas_count = static_cast<int32_t>(gen() % 30);
  n->seq = seq;
  n->depth = static_cast<int64_t>(gen() % 50);
  n->word_count = 24;
  n->words = static_cast<uint32_t *>(mem_alloc(24 * 4));
  for (int i = 0; i < 24; ++i) n->words[i] = static_cast<uint32_t>(gen() & 0xffff);
  return n;
}

// Seconds per insertion plus selection and the bytes per open node.
struct Result {
  double us;
  double bytes_per_node;
  int64_t files;
};

Result run(Environment *env, int32_t rule, int32_t mode, int64_t n, int64_t ops) {
  MipSolveRecord solve{};
  solve.bound_floor = -1e75;
  solve.estimate_reference = 0.0;
  solve.est_factor[0] = 0.5;
  solve.root_intinf_count = 30;
  // Node files: a target of a quarter of the steady state's nodes.
  const double workmem = mode ? (static_cast<double>(n) * 250.0) / 1048576.0 : 1e75;
  if (tree_create(env, &solve.tree, 0, rule, 0, mode, workmem, 1e75, ".")) return {-1, 0, 0};
  std::mt19937_64 gen(7);
  int64_t seq = 0;
  for (int64_t i = 0; i < n; ++i) {
    BbNode *node = make_node(gen, ++seq);
    tree_insert_node(env, &solve, &node, tree_node_key(env, &solve, node));
  }
  const double bytes = solve.tree->memory_total / static_cast<double>(tree_open_count(solve.tree));
  auto t0 = Clock::now();
  for (int64_t k = 0; k < ops; ++k) {
    BbNode *node = nullptr;
    tree_select_node(env, &solve, &node);
    if (node) {
      node->seq = -1;
      mip_node_free(env, &node);
    }
    node = make_node(gen, ++seq);
    if (tree_insert_node(env, &solve, &node, tree_node_key(env, &solve, node))) {
      node->seq = -1;
      mip_node_free(env, &node);
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const int64_t files = solve.tree->next_file_number;
  tree_teardown(env, &solve);
  return {1e6 * secs / static_cast<double>(ops), bytes, files};
}

}  // namespace

int main(int argc, char **argv) {
  int64_t ops = 200000;
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ops") && i + 1 < argc) ops = std::atoll(argv[++i]);
    else sizes.push_back(std::atoll(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 100000};
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  std::printf("%-8s %-14s %9s %14s %14s %8s\n", "rule", "store", "open", "us/ins+sel", "bytes/node", "chunks");
  for (int64_t n : sizes)
    for (int32_t rule : {0, 1, 2})
      for (int32_t mode : {0, 1}) {
        Result r = run(reinterpret_cast<Environment *>(env), rule, mode, n, ops);
        std::printf("%-8d %-14s %9lld %14.3f %14.1f %8lld\n", rule, mode ? "files (mem)" : "memory",
                    static_cast<long long>(n), r.us, r.bytes_per_node, static_cast<long long>(r.files));
      }
  ZRVcloseZARNO(&env);
  return 0;
}
