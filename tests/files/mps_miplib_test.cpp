// The MIPLIB 3 models read with the size their files state in their opening
// comment lines (rows, columns, integer columns), integer markers and integer
// bounds included. The stated non-zero counts are not compared: a few files
// state counts that differ from their own entries (mas74, mas76, rentacar).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "file_test_util.h"
#include "fileio/rwutil.h"

namespace {

// The "*ROWS:", "*COLUMNS:" and "*INTEGER:" comment lines a
// MIPLIB 3 file opens with, by key; empty when the file has none.
std::map<std::string, long long> stated_sizes(const std::string &text) {
  std::map<std::string, long long> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 0; n < 20 && std::getline(in, line) && (line.empty() || line[0] == '*'); ++n) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(1, colon - 1);
    if (key == "ROWS" || key == "COLUMNS" || key == "INTEGER")
      out[key] = std::atoll(line.c_str() + colon + 1);
  }
  return out;
}

TEST(MpsMiplib, ModelsHaveTheSizeTheirFilesState) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::vector<std::string> names = miplib3_models_present();
  if (names.empty()) GTEST_SKIP() << test_data_missing("miplib3/*.mps.gz");
  TestEnv t;
  int stated = 0;
  for (const std::string &name : names) {
    ReadModel m;
    char code;
    std::string path = data_path(miplib3_file(name));
    ASSERT_EQ(rw_read_model(t.env, path.c_str(), nullptr, 0, 0, nullptr, &m, &code), 0) << name << t.errors;
    auto want = stated_sizes(read_gz(path));
    if (!want.empty()) {
      ++stated;
      int integers = 0;
      for (int j = 0; m.ctype && j < m.ncols; ++j) integers += m.ctype[j] == 'I' || m.ctype[j] == 'B';
      EXPECT_EQ(m.nrows, want["ROWS"]) << name;
      EXPECT_EQ(m.ncols, want["COLUMNS"]) << name;
      EXPECT_EQ(integers, want["INTEGER"]) << name;
    }
    readmodel_free(&m);
  }
  EXPECT_GT(stated, 0);
}

}  // namespace
