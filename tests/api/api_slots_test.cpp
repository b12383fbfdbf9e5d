// The slot layout of the group tables: slot order, presence per width, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/api_catalog.h"
#include "autosrc/api_frame.h"

namespace {
std::string lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
const int kGroupSize[] = {78, 2, 230, 9, 1, 132, 47, 9, 11, 4, 1};
}  // namespace

TEST(ApiSlots, SlotOrderIsCaseInsensitiveOrderOfBaseNames) {
  for (int w = 0; w < 3; ++w) {
    std::map<int, std::vector<std::pair<int, std::string>>> groups;
    for (int i = 0; i < api_export_count; ++i) {
      const ApiExport &e = api_exports[i];
      if (e.width == w && e.group >= 0) groups[e.group].push_back({e.slot, e.base});
    }
    for (auto &[g, v] : groups) {
      std::sort(v.begin(), v.end());
      for (size_t k = 0; k + 1 < v.size(); ++k) {
        EXPECT_LT(v[k].first, v[k + 1].first) << "slot taken twice in group " << g;
        EXPECT_LT(lower(v[k].second), lower(v[k + 1].second))
            << v[k].second << " before " << v[k + 1].second << " in group " << g;
      }
      for (auto &[slot, base] : v) EXPECT_LT(slot, kGroupSize[g]) << base;
    }
  }
}

TEST(ApiSlots, NamesThatCaseSensitiveSortingWouldMisplace) {
  struct Case {
    const char *name;
    int group, slot;
  } cases[] = {
      {"ZRVNETextract", 2, 171},   {"ZRVmsgstr", 2, 170},          {"ZRVnewcols", 2, 172},
      {"ZRVEcacheNewCols", 0, 25}, {"ZRVEgetCache", 0, 40},        {"ZRVENETbasewritedev", 0, 61},
      {"ZRVEmbasewritedev", 0, 60}, {"ZRVENETwriteprobdev", 0, 62}, {"ZRVcloseZARNO", 2, 32},
      {"ZRVSNETaddarcs", 6, 0},    {"ZRVLwriteprob", 2, 229},      {"ZRVLEwriteprobdev", 0, 77},
      {"ZRVSdistmipopt", 9, 2},    {"ZRVLEreadcopyvmconfig", 10, 0}, {"ZRVgetcutcallbackfunc", 5, 55},
  };
  for (auto &c : cases) {
    const ApiExport *found = nullptr;
    for (int i = 0; i < api_export_count; ++i)
      if (api_is(api_exports[i].name, c.name)) found = &api_exports[i];
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->group, c.group) << c.name;
    EXPECT_EQ(found->slot, c.slot) << c.name;
  }
}

TEST(ApiSlots, WidthsShareTheLayoutExceptThePlainOnlyOperations) {
  std::map<std::pair<int, int>, std::set<int>> widths;  // (group, slot) -> widths
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &e = api_exports[i];
    if (e.group >= 0) widths[{e.group, e.slot}].insert(e.width);
  }
  std::set<std::pair<int, int>> plain_only = {{2, 68}, {2, 101}, {2, 191}, {2, 220},
                                              {2, 225}, {5, 15},  {5, 55},  {5, 121}};
  for (auto &[key, ws] : widths) {
    if (plain_only.count(key))
      EXPECT_EQ(ws, (std::set<int>{0})) << key.first << "/" << key.second;
    else
      EXPECT_EQ(ws, (std::set<int>{0, 1, 2})) << key.first << "/" << key.second;
  }
  // Every slot is filled except the documented empty ones.
  std::map<int, int> filled;
  for (auto &[key, ws] : widths) filled[key.first]++;
  EXPECT_EQ(filled[0], 72);
  EXPECT_EQ(filled[3], 4);
  for (int g : {1, 2, 4, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(filled[g], kGroupSize[g]) << g;
}

TEST(ApiSlots, ExportNamesCarryTheirWidthAndGroupPrefix) {
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &e = api_exports[i];
    std::string want = std::string("ZRV") + (e.width == 1 ? "S" : e.width == 2 ? "L" : "");
    if (e.group == 0 || e.group == 10) want += "E";
    if (e.group == -1 && std::string(e.name).substr(want.size(), 1) == "E") want += "E";
    EXPECT_EQ(std::string(e.name), want + e.base);
  }
}

TEST(ApiSlots, RootHoldsEveryGroupTableButTheLast) {
  const ApiDispatchRoot *root = api_root();
  for (int w = 0; w < 3; ++w) {
    for (int g = 0; g < 11; ++g) {
      const void *t = root->table[w * API_GROUPS + g];
      ASSERT_NE(t, nullptr);
      uint64_t flags = static_cast<const uint64_t *>(t)[kGroupSize[g]];
      EXPECT_EQ(flags, (g == 9 || g == 10) ? 1u : 0u) << w << "/" << g;
    }
    EXPECT_EQ(root->table[w * API_GROUPS + 11], nullptr);
  }
  // The widths beyond the local three are a null tail of the 108 words.
  static_assert(sizeof(ApiDispatchRoot) == 108 * sizeof(void *));
  for (int word = 3 * API_GROUPS; word < API_WIDTHS * API_GROUPS; ++word) EXPECT_EQ(root->table[word], nullptr) << word;
}
