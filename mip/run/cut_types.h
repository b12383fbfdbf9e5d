// Cut types: every cut row of the MIP carries one. The number of a type is
// what the interface reports cut counts by (ZRVgetnumcuts, the callback's
// cut counts) and what the statistics of a run are indexed by, so the
// numbers below never change. A separation round selects families by a bit
// mask: the bit of a family is derived from its type, never declared again.
#pragma once
#include <cstdint>

enum class CutType : uint8_t {
  Covers = 0,               // knapsack covers
  GubCovers = 1,            // GUB covers
  FlowCovers = 2,           // flow covers (made by the MIR separator)
  Cliques = 3,
  Gomory = 4,               // Gomory fractional cuts
  Mir = 5,                  // mixed-integer rounding
  FlowPaths = 6,
  Disjunctive = 7,
  ImpliedBounds = 8,        // global implied bounds
  ZeroHalf = 9,
  Mcf = 10,                 // multi-commodity flow
  LocalCovers = 11,
  Tighten = 12,
  ObjectiveDisjunctive = 13,
  LiftProject = 14,         // lift-and-project
  User = 15,                // the user's cuts (cut callbacks, branching rows of the user)
  ModelTable = 16,          // rows of the model's user-cut and lazy-constraint tables
  Pool = 17,                // diversity-pool rows
  LocalImplied = 18,        // local implied bounds
  Reserve = 19,             // cuts set aside in the reserve pool
  LocalCut = 20,            // rows that hold in a subtree only
  Gcs = 21,                 // general-constraint cuts
  EnumCovers = 22,          // covers from the enumeration table
  UserPurge1 = 23,          // user cuts the search may purge (two kinds)
  UserPurge2 = 24,
  Cone = 25,
  McCormick = 26,
  Bqp = 27,                 // binary quadratic rows
};

// Types 0..CUT_TYPE_COUNT-1.
constexpr int32_t CUT_TYPE_COUNT = static_cast<int32_t>(CutType::Bqp) + 1;

// The number of a type, as cuts, pools and the interface carry it.
constexpr int32_t cut_type_code(CutType t) { return static_cast<int32_t>(t); }

// The bit of a family in a separation round's mask.
constexpr uint32_t cut_family_bit(CutType t) { return 1u << cut_type_code(t); }

// The bits of several families.
template <class... Types>
constexpr uint32_t cut_family_bits(Types... t) {
  return (0u | ... | cut_family_bit(t));
}
