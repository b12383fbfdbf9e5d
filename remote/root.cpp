// The table root of remote environments. Each group table has the slots of
// the library's table of that group (the same count and order) followed by
// a zero flag word; an empty slot makes the exported function report 1811
// through this root's error-text, channel and message slots, which are
// answered here without the worker. The words beyond the library's three
// widths hold the operations only a remote solver has.
#include "remote/client.h"

#include <cstdint>

namespace {

// Common type under which functions of differing signatures share one table. A caller has to cast
// an entry back to the function's real signature before calling it, because the table keeps no
// record of it.
typedef void (*Slot)(void);

// N function pointers with the flag word right behind them; a member added in front or between
// would shift what a reader finds by position. Value initialisation (t{}) sets flags to zero and
// each slot to null, so a table starts out empty and its maker fills in only what a remote
// environment answers.
template <int N>
struct Table {
  Slot slot[N];
  uint64_t flags;
};

// The cast accepts whatever signature f has, so a function put into the wrong slot is not noticed
// at compile time.
template <class F>
Slot slot(F *f) {
  return reinterpret_cast<Slot>(f);
}

// Slot counts of the library's groups, and the words of the root.
constexpr int EXT_SLOTS = 78, MAIN_SLOTS = 230, REMOTE_SLOTS = 9, MIP_SLOTS = 132;
// The root is nine blocks of twelve words, 108 in all, which makes WORD_GROUP at 107 the last
// valid index.
constexpr int GROUPS = 12, WORDS = 9 * GROUPS;
// A word is block * 12 + group. The main group is number 2, so its plain table is word 2 and its L
// table, in block 2, is 2 * 12 + 2 = 26.
constexpr int WORD_PLAIN_MAIN = 2, WORD_L_EXT = 24, WORD_L_MAIN = 26, WORD_L_REMOTE = 27, WORD_L_MIP = 29;
// These lie past the three library blocks, which end at word 35: 65 is 5 * 12 + 5 and 98 is 8 * 12
// + 2.
constexpr int WORD_ASYNC = 65, WORD_GROUP_MODEL = 96, WORD_GROUP_PARAMS = 98, WORD_GROUP = 107;

// Main-group slots.
enum {
  // Positions in the library's main table, so they cannot be renumbered here alone. Each must stay
  // below MAIN_SLOTS, as nothing checks the index when a slot is filled.
  M_ADDFUNCDEST = 3, M_ADDROWS = 4, M_CHGBDS = 15, M_CLOSE = 32, M_CREATEPROB = 46, M_DELFUNCDEST = 53,
  M_DELROWS = 55, M_FREEPROB = 72, M_GETCHANNELS = 80, M_GETDBLPARAM = 93, M_GETDETTIME = 95,
  M_GETERRORSTRING = 99, M_GETINTPARAM = 104, M_GETLONGPARAM = 109, M_GETNUMCOLS = 113, M_GETNUMROWS = 116,
  M_GETOBJVAL = 121, M_GETSTAT = 147, M_GETX = 154, M_MSGSTR = 170, M_SETDBLPARAM = 197, M_SETDEFAULTS = 198,
  M_SETINTPARAM = 199, M_SETLONGPARAM = 201, M_SETSTRPARAM = 206, M_SOLNINFO = 211,
};
// MIP-group and extension-group slots.
enum {
  P_GETBESTOBJVAL = 32, P_GETCUTOFF = 56, P_GETMIPITCNT = 68, P_GETNODECNT = 74, P_GETNODELEFTCNT = 76,
  P_MIPOPT = 110, P_ADDUSERCUTS = 5, P_FREEUSERCUTS = 31,
};
// E_PROGRESS has to agree with the slot number given at RemoteSolveProgress in ops.h.
enum { E_RESUME = 20, E_SET_HORIZON = 21, E_SET_OBJBOUND = 22, E_PROGRESS = 23, E_FINISH = 24, E_GETROOTTICKS = 51, E_GRABACTIVECUTS = 55, E_GRABGLOBALINFO = 56, E_GRABNODES = 57 };

using namespace remote_slots;

Table<MAIN_SLOTS> make_plain_main() {
  Table<MAIN_SLOTS> t{};
  t.slot[M_CLOSE] = slot(close);
  t.slot[M_GETCHANNELS] = slot(getchannels);
  t.slot[M_GETERRORSTRING] = slot(geterrorstring);
  t.slot[M_MSGSTR] = slot(msgstr);
  t.slot[M_SETDBLPARAM] = slot(setdblparam);
  t.slot[M_SETINTPARAM] = slot(setintparam);
  t.slot[M_SETLONGPARAM] = slot(setlongparam);
  t.slot[M_SETSTRPARAM] = slot(setstrparam);
  return t;
}

// Starts from a copy of the plain table, so an entry added there appears in the L table too unless
// it is overwritten here.
Table<MAIN_SLOTS> make_l_main() {
  Table<MAIN_SLOTS> t = make_plain_main();
  t.slot[M_ADDFUNCDEST] = slot(addfuncdest);
  t.slot[M_ADDROWS] = slot(addrows);
  t.slot[M_CHGBDS] = slot(chgbds);
  t.slot[M_CREATEPROB] = slot(createprob);
  t.slot[M_DELFUNCDEST] = slot(delfuncdest);
  t.slot[M_DELROWS] = slot(delrows);
  t.slot[M_FREEPROB] = slot(freeprob);
  t.slot[M_GETDBLPARAM] = slot(getdblparam);
  t.slot[M_GETDETTIME] = slot(getdettime);
  t.slot[M_GETINTPARAM] = slot(getintparam);
  t.slot[M_GETLONGPARAM] = slot(getlongparam);
  t.slot[M_GETNUMCOLS] = slot(getnumcols);
  t.slot[M_GETNUMROWS] = slot(getnumrows);
  t.slot[M_GETOBJVAL] = slot(getobjval);
  t.slot[M_GETSTAT] = slot(getstat);
  t.slot[M_GETX] = slot(getx);
  t.slot[M_SETDEFAULTS] = slot(setdefaults);
  t.slot[M_SOLNINFO] = slot(solninfo);
  return t;
}

Table<MIP_SLOTS> make_l_mip() {
  Table<MIP_SLOTS> t{};
  t.slot[P_GETBESTOBJVAL] = slot(getbestobjval);
  t.slot[P_GETCUTOFF] = slot(getcutoff);
  t.slot[P_GETMIPITCNT] = slot(getmipitcnt);
  t.slot[P_GETNODECNT] = slot(getnodecnt);
  t.slot[P_GETNODELEFTCNT] = slot(getnodeleftcnt);
  t.slot[P_MIPOPT] = slot(mipopt);
  t.slot[P_ADDUSERCUTS] = slot(addusercuts);
  t.slot[P_FREEUSERCUTS] = slot(freeusercuts);
  return t;
}

Table<EXT_SLOTS> make_l_ext() {
  Table<EXT_SLOTS> t{};
  t.slot[E_RESUME] = slot(solve_resume);
  t.slot[E_SET_HORIZON] = slot(solve_set_horizon);
  t.slot[E_SET_OBJBOUND] = slot(solve_set_objbound);
  t.slot[E_PROGRESS] = slot(solve_progress);
  t.slot[E_FINISH] = slot(solve_finish);
  t.slot[E_GETROOTTICKS] = slot(getrootticks);
  t.slot[E_GRABACTIVECUTS] = slot(grabactivecuts);
  t.slot[E_GRABNODES] = slot(grabnodes);
  t.slot[E_GRABGLOBALINFO] = slot(grabglobalinfo);
  return t;
}

Table<REMOTE_SLOTS> make_l_remote() {
  Table<REMOTE_SLOTS> t{};
  t.slot[0] = slot(async_interrupt);
  t.slot[1] = slot(async_test);
  t.slot[6] = slot(async_lower_horizon);
  return t;
}

// The table needs its full 110 slots only to place two functions at 108 and 109; the ones before
// them stay null.
Table<110> make_async() {
  Table<110> t{};
  t.slot[108] = slot(async_mipopt);
  t.slot[109] = slot(async_free);
  return t;
}

Table<2> make_group_model() {
  Table<2> t{};
  t.slot[0] = slot(group_load_image);
  t.slot[1] = slot(group_set_objoffset);
  return t;
}

Table<53> make_group_params() {
  Table<53> t{};
  t.slot[49] = slot(group_set_dbl);
  t.slot[51] = slot(group_set_int);
  t.slot[52] = slot(group_set_long);
  return t;
}

Table<2> make_group() {
  Table<2> t{};
  t.slot[0] = slot(group_open);
  t.slot[1] = slot(group_close);
  return t;
}

// The tables are filled once during static initialisation and are constant afterwards, so threads
// can read them without a lock. They live until the program ends, which keeps the addresses held
// in root valid.
const Table<MAIN_SLOTS> plain_main = make_plain_main();
const Table<MAIN_SLOTS> l_main = make_l_main();
const Table<MIP_SLOTS> l_mip = make_l_mip();
const Table<EXT_SLOTS> l_ext = make_l_ext();
const Table<REMOTE_SLOTS> l_remote = make_l_remote();
const Table<110> async_table = make_async();
const Table<2> group_model = make_group_model();
const Table<53> group_params = make_group_params();
const Table<2> group_table = make_group();

struct Root {
  const void *word[WORDS];
};

// Stores the addresses of the tables, not their contents. A group without a table here keeps a
// null word, for example word 14, the main group of block 1.
Root make_root() {
  Root r{};
  r.word[WORD_PLAIN_MAIN] = &plain_main;
  r.word[WORD_L_EXT] = &l_ext;
  r.word[WORD_L_MAIN] = &l_main;
  r.word[WORD_L_REMOTE] = &l_remote;
  r.word[WORD_L_MIP] = &l_mip;
  r.word[WORD_ASYNC] = &async_table;
  r.word[WORD_GROUP_MODEL] = &group_model;
  r.word[WORD_GROUP_PARAMS] = &group_params;
  r.word[WORD_GROUP] = &group_table;
  return r;
}

const Root root = make_root();

}  // namespace

// The pointer refers to static storage: it is the same on each call and must not be freed.
const void *remote_root() { return &root; }
