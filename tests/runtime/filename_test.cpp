#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/filename.h"

// The base name drops a compression suffix alone, or else the last extension
// unless a directory separator comes after the last dot.
TEST(FileName, BaseName) {
  struct Case {
    const char *name, *base;
  } cases[] = {
      {"model.mps", "model"},         {"model.mps.gz", "model.mps"},  {"model.mps.BZ2", "model.mps"},
      {"model.Z", "model"},           {"model", "model"},             {"dir.d/model", "dir.d/model"},
      {"dir.d\\model", "dir.d\\model"}, {"dir/a.b.c", "dir/a.b"},     {".hidden", ""},
      {"", ""},                       {"a.", "a"},                    {"x.tgz", "x"},
      {".gz", ""},                    {"dir/.gz", "dir/"},
  };
  for (const Case &c : cases) {
    char buf[64];
    memset(buf, 'x', sizeof buf);
    util_copy_base_name(buf, c.name);
    EXPECT_STREQ(buf, c.base) << c.name;
    EXPECT_EQ(util_base_name_length(c.name), strlen(c.base)) << c.name;
  }
  EXPECT_EQ(util_base_name_length(nullptr), 0u);
  // A long name is cut without any fixed limit.
  std::string longname(5000, 'a');
  longname += ".lp.gz";
  std::string buf(longname.size() + 1, 'x');
  util_copy_base_name(&buf[0], longname.c_str());
  EXPECT_EQ(std::string(buf.c_str()), longname.substr(0, longname.size() - 3));
}
