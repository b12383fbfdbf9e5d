// The crossovers of known solutions: the solution crossover (id 30) keeps a
// small elite of solutions sorted by objective and solves sub-MIPs around
// it (random fixings around its best member, the box its members span, the
// agreement of random pairs); the history crossover (id 31) fixes the
// integer columns on which the incumbent and its two latest predecessors
// agree. What both share, and the pieces of id 30 that are worth testing
// apart, are declared here.
#pragma once
#include <cstdint>

struct HeurContext;
struct HeurStatBlock;
struct TickCounter;

// Slots of the elite: at most kEliteMembers members sorted by ascending
// objective (the internal minimising form), and behind them the scratch
// slot that the next sub-MIP writes into.
constexpr int32_t kEliteSlots = 20;
constexpr int32_t kEliteMembers = kEliteSlots - 1;
// How many known solutions start the elite.
constexpr int32_t kEliteStart = 10;

struct HeurElite {
  int32_t ncols = 0;
  int32_t count = 0;                 // members; slot count is the scratch slot
  double *x[kEliteSlots] = {};       // one value per column of the MIP
  double objective[kEliteSlots] = {};
};

// Moves the scratch slot's solution into the elite. A solution without
// value (1e75 or more) or one equal to a member of about the same objective
// on every integer column (ctype not 'C') stays in the scratch slot with
// objective 1e75. Otherwise it goes behind the last member that is better by
// more than the tolerance; the members behind it move up (their vectors are
// exchanged, not copied) and the vector that comes to the scratch slot is
// the next scratch. With the elite full its worst member drops out.
void heur_elite_insert(HeurElite *elite, const char *ctype, TickCounter *ticks);

// The box of the elite: of a agreeing integer columns, the number freed.
int32_t heur_crossover_box_frees(int32_t agreeing);
// A pair of members: of a agreeing integer columns, the number fixed.
int32_t heur_crossover_pair_fixes(int32_t agreeing);
// The pair of members a crossover of an elite of count >= 2 combines, from
// two draws: p in 1 .. count-1, q below p.
void heur_crossover_pair(HeurStatBlock *generator, int32_t count, int32_t *p, int32_t *q);

// The known solutions the crossovers start from: the incumbent's vector
// when it holds one, then the incumbent history's entries from the latest,
// at most max in all, into x[0..] with their objectives. *count gets the
// number copied (0 without incumbent). 0 or the status of a copy.
int heur_crossover_known_solutions(const HeurContext *ctx, double *const *x, double *objective, int32_t max,
                                   int32_t *count);
