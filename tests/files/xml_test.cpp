// XML solution and MIP-start files and the generic XML driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_test_util.h"
#include "fileio/parsexml.h"
#include "fileio/xmlread.h"
#include "fileio/xmlwrite.h"
#include "model/problem.h"
#include "runtime/stream.h"
#include "zarno.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct LpEnv : TestEnv {
  Problem *lp = nullptr;
  explicit LpEnv(const char *text, const char *name = "p") {
    int st = 0;
    lp = ZRVcreateprob(env, &st, name);
    st = ZRVEreadcopyprob(env, lp, name, text, int64_t(strlen(text)), "LP");
    EXPECT_EQ(st, 0) << errors;
  }
  ~LpEnv() { ZRVfreeprob(env, &lp); }
};

TEST(XmlWrite, Explore) {
  LpEnv p("Minimize\n obj: 2 x1\nSubject To\n c1: x1 >= 1\nEnd\n");
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0) << p.errors;
  std::string path = test_tmp_file("explore.sol");
  ASSERT_EQ(ZRVsolwrite(p.env, p.lp, path.c_str()), 0) << p.errors;
  printf("%s", read_file(path).c_str());
}

}  // namespace
