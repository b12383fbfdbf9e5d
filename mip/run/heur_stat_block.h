// The heuristics' generator and the counters of their randomised method
// list: nine 64-bit words, one block in the solve record and one in every
// control record. The generator steps state := state x 6364136223846793005
// + 1442695040888963407 (mod 2^64); a draw is bits 32 to 62 of the new
// state, a uniform number in [0, 1) that draw times 2^-31.
#pragma once
#include <cstdint>

struct HeurStatBlock {
  uint64_t random_state;
  int64_t random_seed;           // the seed the generator started from
  double rounding_variant_prob;  // 0.5: the rounding dive's share of its randomised variant
  int64_t list_failures;         // consecutive runs of the randomised list that found nothing
  int64_t list_successes[5];     // solutions of the randomised list; 1 to 4 by its methods, 0 unused
};

// A block as at the start of a run: the generator at the seed (the signed
// seed's 64-bit pattern), probability 0.5, every list counter 0. The solve
// record and the heuristics' control-record owner both start their blocks
// here.
inline void heur_statblock_seed(HeurStatBlock *block, int64_t seed) {
  *block = HeurStatBlock{};
  block->random_state = static_cast<uint64_t>(seed);
  block->random_seed = seed;
  block->rounding_variant_prob = 0.5;
}
