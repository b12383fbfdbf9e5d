#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/channel.h"
#include "runtime/defnames.h"
#include "runtime/env.h"
#include "runtime/nameset.h"

extern "C" int ZRVEnsAddNames(Environment *handle, NameSet *set, int n, const char *const *names);

namespace {

struct SetFixture : ::testing::Test {
  NameSet *set = nullptr;
  TickCounter tc{0, 0};
  void make(int32_t names_cap, int64_t pool_cap, int with_index, int letter = 'x') {
    int st = -1;
    set = nameset_create(names_cap, pool_cap, letter, with_index, &st);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(st, 0);
  }
  void add(std::vector<const char *> texts) {
    ASSERT_EQ(nameset_add(set, static_cast<int64_t>(texts.size()), texts.data(), &tc), 0);
  }
  std::vector<std::string> all() const {
    std::vector<std::string> v;
    for (int32_t i = 0; i < nameset_count(set); ++i) v.emplace_back(nameset_get(set, i));
    return v;
  }
  // Every name is found under its own number (the last of equal names).
  void expect_findable() const {
    for (int32_t i = 0; i < nameset_count(set); ++i) {
      int32_t f = nameset_find(set, nameset_get(set, i));
      ASSERT_GE(f, i) << nameset_get(set, i);
      EXPECT_STREQ(nameset_get(set, f), nameset_get(set, i));
    }
  }
  void TearDown() override { nameset_free(&set); }
};

std::vector<std::string> as_strings(char **names, int64_t n) {
  std::vector<std::string> v;
  for (int64_t i = 0; i < n; ++i) v.emplace_back(names[i]);
  return v;
}

}  // namespace

TEST(DefaultNames, CounterScanAndWidth) {
  TickCounter tc{0, 0};
  const char *existing[] = {"x1", "x7", "y9", "x007", "x12a"};
  char **names = nullptr;
  char *store = nullptr;
  int64_t size = 0;
  int32_t counter = -1;
  ASSERT_EQ(lp_build_default_names(5, 8, &names, 0, &store, &size, 'x', existing, &counter, &tc), 0);
  EXPECT_EQ(as_strings(names, 3), (std::vector<std::string>{"x8", "x9", "x10"}));
  EXPECT_EQ(counter, 10);
  EXPECT_EQ(size % 8, 0);
  EXPECT_GE(size, 12);  // three names of width 4

  struct Case {
    const char *name;
    int32_t counter;
    int64_t n;
    int status;
    int32_t want;
  } cases[] = {
      {"x000000000001", -1, 0, 0, 1},            // leading zeros ignored
      {"x123456789012", -1, 0, 1209, -1},        // 12 significant digits
      {"x5", 999999999, 1000, 0, 999999999},     // usable: the names are not read
      {"x5", 1000000000, 0, 0, 5},               // above 999999999: scanned
      {"x5", 2099999000, 0, 0, 5},               // unusable: scanned
      {"x", -1, 0, 0, 0},                        // the letter alone counts as 0
      {"x99999999999", -1, 0, 0, -1},            // found, but beyond a 32-bit counter
  };
  for (const Case &c : cases) {
    int32_t ctr = c.counter;
    int64_t width = 0;
    const char *one[] = {c.name};
    EXPECT_EQ(lp_default_name_scan(1, 1 + c.n, 'x', one, &ctr, &width, &tc), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(ctr, c.want) << c.name;
    }
  }
  int64_t c64 = -1, width = 0;
  const char *big[] = {"x99999999999"};
  ASSERT_EQ(lp_default_name_width(1, 4, 'x', big, &c64, &width, &tc), 0);
  EXPECT_EQ(c64, 99999999999LL);
  EXPECT_EQ(width, 14);  // x + 12 digits of 100000000002 + terminator

  // No new names: an array of the minimum length and the settled counter.
  counter = 3;
  ASSERT_EQ(lp_build_default_names(2, 2, &names, 5, &store, &size, 'c', nullptr, &counter, &tc), 0);
  EXPECT_EQ(counter, 3);
  ASSERT_NE(names, nullptr);
  mem_free(&names);
  mem_free(&store);
}

TEST_F(SetFixture, AddsTextsAndDefaultNames) {
  make(4, 100, 1);
  add({"a", nullptr, "b"});
  EXPECT_EQ(all(), (std::vector<std::string>{"a", "x1", "b"}));
  EXPECT_EQ(nameset_default_counter(set), 2);  // set to 1 by the default name, then one more name
  // A given name of the default form moves the counter past it, so that later
  // default names do not repeat it.
  add({"x7"});
  EXPECT_EQ(nameset_default_counter(set), 7);
  ASSERT_EQ(nameset_add(set, 2, nullptr, &tc), 0);
  EXPECT_EQ(all(), (std::vector<std::string>{"a", "x1", "b", "x7", "x8", "x9"}));
  // Within one batch too: the default follows the given x12, wherever it stands.
  add({nullptr, "x12"});
  EXPECT_EQ(all().back(), "x12");
  EXPECT_STREQ(nameset_get(set, 6), "x13");
  // With an unknown counter new default names follow the highest in use, and
  // the names still to come in the batch.
  nameset_set_default_counter(set, -1);
  add({nullptr, "x20"});
  EXPECT_STREQ(nameset_get(set, 8), "x21");
  expect_findable();
  EXPECT_EQ(nameset_add(set, -1, nullptr, &tc), 1200);
  EXPECT_EQ(nameset_add(nullptr, 1, nullptr, &tc), 1004);
}

TEST_F(SetFixture, DefaultNamesInAnEmptySetBecomeItsArrays) {
  make(1, 6, 1, 'c');
  ASSERT_EQ(nameset_add(set, 12, nullptr, &tc), 0);
  EXPECT_EQ(set->names_capacity, 12);
  EXPECT_EQ(set->compact, 1);
  EXPECT_EQ(set->freed, 0);
  EXPECT_STREQ(nameset_get(set, 0), "c1");
  EXPECT_STREQ(nameset_get(set, 11), "c12");
  EXPECT_EQ(nameset_find(set, "c10"), 9);
}

TEST_F(SetFixture, NamesArrayGrowsByTheRule) {
  std::vector<std::string> store(1000);
  std::vector<const char *> texts(1000);
  for (int i = 0; i < 1000; ++i) {
    store[i] = "n" + std::to_string(i);
    texts[i] = store[i].c_str();
  }
  for (int mode : {1, 0}) {
    make(1, 6, 0);
    nameset_set_growth_mode(set, mode);
    add(texts);
    EXPECT_EQ(set->names_capacity, mode == 1 ? 2000 : 1300);
    EXPECT_EQ(nameset_count(set), 1000);
    EXPECT_STREQ(nameset_get(set, 999), "n999");
    nameset_free(&set);
  }
}

TEST_F(SetFixture, DeletionsFreeBytesAndTheNextAdditionCompacts) {
  make(10, 6, 1);
  std::vector<std::string> store(200);
  std::vector<const char *> texts(200);
  for (int i = 0; i < 200; ++i) {
    store[i] = "name" + std::to_string(1000 + i);  // 8 characters each
    texts[i] = store[i].c_str();
  }
  add(texts);
  int64_t cap = nameset_pool_capacity(set);
  // Fill the pool so that the next name does not fit.
  std::string filler(static_cast<size_t>(nameset_pool_free_bytes(set) - 1), 'f');
  add({filler.c_str()});
  ASSERT_EQ(nameset_pool_free_bytes(set), 0);
  nameset_delete_range(set, 0, 99);
  EXPECT_EQ(set->freed, 900);
  EXPECT_EQ(set->compact, 0);
  EXPECT_STREQ(nameset_get(set, 0), "name1100");
  add({"fresh"});
  EXPECT_EQ(nameset_pool_capacity(set), cap);  // compacted instead of grown
  EXPECT_EQ(set->compact, 1);
  EXPECT_EQ(nameset_count(set), 102);
  EXPECT_STREQ(nameset_get(set, 101), "fresh");
  expect_findable();

  int32_t marks[102];
  for (int i = 0; i < 102; ++i) marks[i] = i % 2 ? -5 : 0;
  nameset_delete_marked(set, marks);
  EXPECT_EQ(nameset_count(set), 51);
  EXPECT_EQ(marks[1], -1);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(marks[2], 1);
  EXPECT_EQ(marks[100], 50);
  EXPECT_STREQ(nameset_get(set, 50), filler.c_str());
  expect_findable();
  nameset_delete(set, 0);
  EXPECT_STREQ(nameset_get(set, 0), "name1102");
  expect_findable();
}

TEST_F(SetFixture, RenameShiftsLaterNamesAndKeepsLookups) {
  for (int with_index : {1, 0}) {
    make(4, 40, with_index);
    add({"a", "bb", "c", "dd", "e"});
    const int32_t nums[] = {0, 3, 2};
    const char *texts[] = {"a-much-longer-name", "d", "cc"};
    ASSERT_EQ(nameset_rename(set, 3, nums, texts), 0);
    EXPECT_EQ(all(), (std::vector<std::string>{"a-much-longer-name", "bb", "cc", "d", "e"}));
    EXPECT_EQ(nameset_find(set, "a"), -1);
    EXPECT_EQ(nameset_find(set, "dd"), -1);
    expect_findable();
    // A new text taken from the set itself is copied before names move.
    const int32_t one[] = {4};
    const char *own[] = {nameset_get(set, 0)};
    ASSERT_EQ(nameset_rename(set, 1, one, own), 0);
    EXPECT_STREQ(nameset_get(set, 4), "a-much-longer-name");
    const int32_t bad[] = {5};
    EXPECT_EQ(nameset_rename(set, 1, bad, texts), 1200);
    nameset_compact(set, 1);
    EXPECT_EQ(set->used, 19 + 3 + 3 + 2 + 19);
    expect_findable();
    nameset_free(&set);
  }
}

TEST_F(SetFixture, PlaceholdersBecomeDefaultNamesAfterTheHighestInUse) {
  make(4, 40, 1);
  add({"x3", "*", "b", "*"});
  const char *further[] = {"x9", "y100"};
  ASSERT_EQ(nameset_replace_placeholders(set, '*', "x4", further, 2, nullptr), 0);
  EXPECT_EQ(all(), (std::vector<std::string>{"x3", "x11", "b", "x13"}));
  expect_findable();
}

TEST_F(SetFixture, CopyNameAndRangeFollowTheSurplusConvention) {
  make(4, 40, 0);
  add({"ab", "cde"});
  char buf[8];
  int64_t surplus = 99;
  struct Case {
    int64_t size, i;
    int status;
    int64_t surplus;
    const char *copied;  // nullptr: nothing checked
  } cases[] = {
      {0, 1, 1207, -4, nullptr},  // asks for the size
      {0, 7, 1207, -1, nullptr},  // invalid number
      {3, 1, 1207, -1, "cde"},    // characters without the terminator
      {4, 1, 0, 0, "cde"},
      {8, 0, 0, 5, "ab"},
      {8, 9, 0, 7, ""},  // invalid number copies an empty name
  };
  for (const Case &c : cases) {
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(nameset_copy_name(set, buf, c.size, &surplus, c.i), c.status) << c.size << " " << c.i;
    EXPECT_EQ(surplus, c.surplus) << c.size << " " << c.i;
    if (c.copied) {
      EXPECT_EQ(memcmp(buf, c.copied, strlen(c.copied)), 0);
    }
  }
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(nameset_copy_name(set, nullptr, 4, &surplus, 0), 1004);

  char *ptrs[2] = {nullptr, buf};
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(nameset_get_range(set, ptrs, buf, 5, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(ptrs[0], buf);
  EXPECT_EQ(ptrs[1], nullptr);
  EXPECT_EQ(memcmp(buf, "ab\0cd#", 6), 0);  // nothing written past the buffer
  EXPECT_EQ(nameset_get_range(set, ptrs, buf, 7, &surplus, 0, 1), 0);
  EXPECT_STREQ(ptrs[1], "cde");
  EXPECT_EQ(nameset_get_range(set, ptrs, buf, 7, &surplus, 0, 2), 1200);
  EXPECT_EQ(nameset_get_range(set, ptrs, buf, 7, &surplus, 1, 0), 0);
  EXPECT_EQ(nameset_get_range(set, nullptr, nullptr, 7, &surplus, 0, 1), 1004);
  EXPECT_EQ(nameset_max_length(set, -5, 10), 3);
}

TEST_F(SetFixture, SmallQueriesAndLimits) {
  make(1, 6, 0);
  EXPECT_STREQ(nameset_default_name(set, 2147483646), "x2147483647");  // fits the 12-byte scratch
  EXPECT_EQ(nameset_default_name(set, -1), nullptr);
  EXPECT_EQ(nameset_count(nullptr), -1);
  EXPECT_EQ(nameset_get(set, 0), nullptr);
  EXPECT_EQ(nameset_find(nullptr, "a"), -1);
  EXPECT_EQ(nameset_find(set, nullptr), -1);
  nameset_set_name_increment(set, -3);
  EXPECT_EQ(nameset_name_increment(set), 0);
  EXPECT_EQ(nameset_pool_increment(nullptr), -1);
  ASSERT_EQ(nameset_reserve(set, 50, 100), 0);  // fixed increments on top of what is asked
  EXPECT_EQ(set->names_capacity, 50);
  EXPECT_EQ(nameset_pool_capacity(set), 100 + 6000);
  EXPECT_EQ(nameset_reserve(nullptr, 5, 5), 0);
  int st = 0;
  EXPECT_EQ(nameset_create(-1, 10, 'x', 0, &st), nullptr);
  EXPECT_EQ(st, 1012);
  EXPECT_EQ(nameset_create(1, NAMESET_POOL_MAX + 1, 'x', 0, &st), nullptr);
  EXPECT_EQ(st, 1012);
}

TEST_F(SetFixture, FindOrAddTruncateClearAndIndexBuild) {
  make(2, 10, 0);
  add({"p", "q", "p"});
  EXPECT_EQ(nameset_find(set, "p"), 2);  // backwards scan finds the last
  int st = -1;
  EXPECT_EQ(nameset_find_or_add(set, "r", &st, &tc), -1);  // no index
  ASSERT_EQ(nameset_build_index(set), 0);
  EXPECT_EQ(nameset_find_or_add(set, "q", &st, &tc), 1);
  EXPECT_EQ(nameset_find_or_add(set, "r", &st, &tc), 3);
  EXPECT_EQ(st, 0);
  nameset_truncate(set, 2);
  EXPECT_EQ(nameset_count(set), 2);
  EXPECT_EQ(nameset_find(set, "r"), -1);
  EXPECT_EQ(set->used, 4);
  nameset_clear(set);
  EXPECT_EQ(nameset_count(set), 0);
  EXPECT_EQ(nameset_find(set, "p"), -1);
  add({"z"});
  EXPECT_EQ(nameset_find(set, "z"), 0);
}

TEST(NameSet, AdoptAndRelease) {
  auto **names = static_cast<char **>(mem_alloc(2 * sizeof(char *)));
  auto *pool = static_cast<char *>(mem_alloc(8));
  memcpy(pool, "uv\0w\0", 5);
  names[0] = pool;
  names[1] = pool + 3;
  int st = -1;
  NameSet *set = nameset_adopt(&names, &pool, 2, 2, 8, 5, 'x', &st);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(set->freed, 5);
  TickCounter tc{0, 0};
  const char *more[] = {"longer-than-the-pool"};
  ASSERT_EQ(nameset_add(set, 1, more, &tc), 0);
  EXPECT_EQ(set->pool_capacity, 5 + 21 + 600);  // grown by the increment of an adopted set
  int32_t count = 0, cap = 0;
  int64_t used = 0;
  ASSERT_EQ(nameset_release_copy(&set, &names, &pool, nullptr, &cap, &count, nullptr, &used), 0);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(as_strings(names, 3), (std::vector<std::string>{"uv", "w", "longer-than-the-pool"}));
  mem_free(&names);
  mem_free(&pool);
  set = nameset_create(1, 6, 'x', 1, &st);
  EXPECT_EQ(nameset_release(&set, nullptr, &pool, nullptr, nullptr, nullptr, nullptr, nullptr), 1004);
  EXPECT_EQ(set, nullptr);
}

namespace {

// An open environment whose warning channel collects its text.
struct WarnEnv {
  Environment *env = nullptr;
  std::string text;
  bool made = false;
  static void take(void *handle, const char *t) { *static_cast<std::string *>(handle) += t; }
  WarnEnv() {
    int st = -1;
    env = env_open(&st);
    if (!env) return;
    if (!env->chan_warning) {
      env->chan_warning = msg_create_channel(env, &st);
      made = true;
    }
    msg_add_func_destination(env, env->chan_warning, &text, take);
  }
  ~WarnEnv() {
    if (made) msg_free_channel(env, &env->chan_warning);
    env_close(&env);
  }
};

}  // namespace

TEST_F(SetFixture, RepeatWarnings) {
  WarnEnv w;
  ASSERT_NE(w.env, nullptr);
  for (int with_index : {1, 0}) {
    make(4, 40, with_index);
    add({"r", "r", "s", "r", "r", "r", "r", "r"});  // seven equal names: six repeats
    ASSERT_EQ(nameset_warn_duplicates(set, "Row", nullptr, nullptr, 0, w.env), 0);
    EXPECT_EQ(w.text,
              "Row 'r' repeats.\nRow 'r' repeats.\nRow 'r' repeats.\nRow 'r' repeats.\nRow 'r' repeats.\n"
              "1 repeated row warnings not printed.\n");
    w.text.clear();
    nameset_free(&set);
  }
  make(4, 40, 0);
  add({"a", "b", "c"});
  const char *further[] = {"c", "zz", "a"};
  ASSERT_EQ(nameset_warn_duplicates(set, "Quadratic constraint", "b", further, 3, w.env), 0);
  EXPECT_EQ(w.text, "Quadratic constraint 'b' repeats.\nQuadratic constraint 'a' repeats.\n"
                    "Quadratic constraint 'c' repeats.\n");
  w.text.clear();
  nameset_clear(set);
  EXPECT_EQ(nameset_warn_duplicates(set, "SOS", "b", further, 3, w.env), 0);
  EXPECT_EQ(w.text, "");
}

TEST(NameSet, ExportedAdd) {
  WarnEnv w;
  ASSERT_NE(w.env, nullptr);
  int st = -1;
  NameSet *set = nameset_create(1, 6, 'x', 1, &st);
  const char *names[] = {"alpha", "", "gamma"};
  EXPECT_EQ(ZRVEnsAddNames(nullptr, set, 3, names), 1002);
  Environment bad = *w.env;
  bad.magic = 0;
  EXPECT_EQ(ZRVEnsAddNames(&bad, set, 3, names), 1002);
  EXPECT_EQ(ZRVEnsAddNames(w.env, set, 3, names), 0);
  EXPECT_EQ(ZRVEnsAddNames(w.env, set, 2, nullptr), 0);
  EXPECT_EQ(ZRVEnsAddNames(w.env, set, -1, names), 1200);
  EXPECT_EQ(ZRVEnsAddNames(w.env, nullptr, 1, names), 1004);
  ASSERT_EQ(nameset_count(set), 5);
  EXPECT_STREQ(nameset_get(set, 1), "x1");
  EXPECT_STREQ(nameset_get(set, 3), "x3");  // numbered on from the counter
  EXPECT_STREQ(nameset_get(set, 4), "x4");
  EXPECT_EQ(nameset_find(set, "gamma"), 2);
  nameset_free(&set);
}
