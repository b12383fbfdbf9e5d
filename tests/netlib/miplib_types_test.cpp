// Column types of the MIPLIB 3 models: the binary and integer counts of
// every model read are its file's integer columns, and a clone keeps the
// types column by column. The integer columns are counted from the file
// itself here (integer markers and integer bound types), and checked against
// the count a file states in its opening comment lines where it has one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mip/data/column_classes.h"
#include "mip/data/mip_data.h"
#include "test_data.h"
#include "zarno.h"

namespace {

struct FileCounts {
  long long integer_columns = 0;
  long long stated = -1;  // "*INTEGER:" line, -1 without one
};

// One pass over the gzip-compressed MPS file.
bool count_integer_columns(const std::string &path, FileCounts *out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  std::set<std::string> seen, integer;
  std::string section;
  bool in_markers = false;
  std::vector<char> buf(1 << 16);
  while (gzgets(f, buf.data(), static_cast<int>(buf.size()))) {
    std::string line(buf.data());
    if (line.empty() || line[0] == '\n' || line[0] == '\r') continue;
    if (line[0] == '*') {
      if (line.rfind("*INTEGER:", 0) == 0) out->stated = std::atoll(line.c_str() + 9);
      continue;
    }
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    if (t.empty()) continue;
    if (!isspace(static_cast<unsigned char>(line[0]))) {
      section = t[0];
      continue;
    }
    if (section == "COLUMNS") {
      if (t.size() >= 3 && t[1] == "'MARKER'") {
        in_markers = t[2] == "'INTORG'";
        continue;
      }
      if (seen.insert(t[0]).second && in_markers) integer.insert(t[0]);
    } else if (section == "BOUNDS" && t.size() >= 3 && (t[0] == "BV" || t[0] == "UI" || t[0] == "LI")) {
      integer.insert(t[2]);
    }
  }
  gzclose(f);
  out->integer_columns = static_cast<long long>(integer.size());
  return true;
}

std::vector<char> types_of(ZRVENVptr env, ZRVLPptr lp) {
  const int n = ZRVgetnumcols(env, lp);
  std::vector<char> t(static_cast<size_t>(n > 0 ? n : 1));
  if (n > 0 && ZRVgetctype(env, lp, t.data(), 0, n - 1) != 0) t.clear();
  return t;
}

TEST(MiplibTypes, CountsAreTheFilesIntegerColumnsAndClonesKeepTypes) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::vector<std::string> names = miplib3_models_present();
  if (names.empty()) GTEST_SKIP() << test_data_missing("miplib3/*.mps.gz");
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  for (const std::string &name : names) {
    const std::string path = data_path(miplib3_file(name));
    FileCounts file;
    ASSERT_TRUE(count_integer_columns(path, &file)) << name;
    if (file.stated >= 0) EXPECT_EQ(file.integer_columns, file.stated) << name << ": the scan of the file";
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0) << name;
    const long long counted = ZRVgetnumbin(env, lp) + ZRVgetnumint(env, lp);
    EXPECT_EQ(counted, file.integer_columns) << name;
    EXPECT_EQ(ZRVgetnumsemicont(env, lp) + ZRVgetnumsemiint(env, lp), 0) << name;

    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr) << name << " " << st;
    EXPECT_EQ(ZRVgetprobtype(env, copy), ZRVgetprobtype(env, lp)) << name;
    EXPECT_EQ(ZRVgetnumbin(env, copy), ZRVgetnumbin(env, lp)) << name;
    EXPECT_EQ(ZRVgetnumint(env, copy), ZRVgetnumint(env, lp)) << name;
    const std::vector<char> a = types_of(env, lp), b = types_of(env, copy);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name << ": the clone's column types differ";
    // The clone's MIP data with its column classes, made and freed with it.
    ASSERT_EQ(mipdata_create(env, copy), 0) << name;
    ASSERT_EQ(mipdata_colclass_create(copy), 0) << name;
    ZRVfreeprob(env, &copy);
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
}

}  // namespace
