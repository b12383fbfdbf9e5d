// Every public model goes from its MPS file through the binary problem file
// (plain, gzip, onto a device) and back through a read without a type: the
// model read back equals the one written bit for bit, and the counts equal
// the published sizes. An independent BER parser walks the files written.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "run_command.h"
#include "sav/sav_fixture.h"

namespace {

// The models of a folder of the shared collection, else those bundled.
std::vector<std::string> models(const std::string &folder) {
  std::vector<std::string> out;
  DIR *d = opendir((test_data_dir() + "/" + folder).c_str());
  if (!d) d = opendir((test_data_bundled_dir() + "/" + folder).c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string f = e->d_name;
    if (f.size() > 7 && f.compare(f.size() - 7, 7, ".mps.gz") == 0) out.push_back(f.substr(0, f.size() - 7));
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool have_openssl() { return std::system("openssl version > /dev/null 2>&1") == 0; }

// Reads the model, writes it three ways and reads each back.
void round_trip(const std::string &folder, const std::string &name, bool walk) {
  SavEnv a;
  const std::string mps = data_path(folder + "/" + name + ".mps.gz");
  ASSERT_EQ(ZRVreadcopyprob(a.env, a.lp, mps.c_str(), nullptr), 0) << name << a.errors;
  const std::string plain = test_tmp_path(name + ".sav"), gz = test_tmp_path(name + ".sav.gz");
  ASSERT_EQ(ZRVwriteprob(a.env, a.lp, plain.c_str(), nullptr), 0) << name << a.errors;
  ASSERT_EQ(ZRVwriteprob(a.env, a.lp, gz.c_str(), nullptr), 0) << name << a.errors;
  const std::string bytes = sav_bytes(a.env, a.lp, "device.sav");
  EXPECT_EQ(read_text_file(plain), bytes) << name << ": file and device differ";
  EXPECT_EQ(read_gz(gz), bytes) << name << ": the gzip file holds other octets";
  for (const std::string &path : {plain, gz}) {
    SavEnv b;
    ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, path.c_str(), nullptr), 0) << path << b.errors;
    expect_same_model(a.lp, b.lp, path);
    EXPECT_EQ(b.warnings, "") << path;
  }
  SavEnv c;
  ASSERT_EQ(read_bytes(c.env, c.lp, bytes), 0) << name << c.errors;
  expect_same_model(a.lp, c.lp, name + " (memory)");
  if (walk) {
    const std::string out = run_command("openssl asn1parse -inform DER -in '" + plain + "' 2>&1 | tail -3");
    EXPECT_EQ(out.find("rror"), std::string::npos) << name << ": " << out;
    EXPECT_NE(out.find("prim:"), std::string::npos) << name << ": " << out;
  }
}

TEST(SavModels, NetlibRoundTripsBitForBit) {
  SKIP_WITHOUT_TEST_DATA("netlib/sizes.tsv");
  const auto sizes = read_sizes(data_path("netlib/sizes.tsv"));
  const std::set<std::string> fixed_only = {"blend", "forplan", "gfrd-pnc", "sierra"};
  const bool walk = have_openssl();
  const std::vector<std::string> names = models("netlib");
  if (names.empty()) GTEST_SKIP() << "no Netlib models under " << test_data_dir() << "/netlib nor in tests/data";
  for (const std::string &name : names) {
    const std::string folder = fixed_only.count(name) ? "netlib-free" : "netlib";
    round_trip(folder, name, walk);
    // Counts as published (explicit zeros are kept by the reader).
    SavEnv b;
    ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, test_tmp_path(name + ".sav").c_str(), "SAV"), 0) << name;
    auto it = sizes.find(name);
    ASSERT_NE(it, sizes.end()) << name;
    EXPECT_EQ(b.d()->nrows, it->second.rows) << name;
    EXPECT_EQ(b.d()->ncols, it->second.cols) << name;
  }
}

TEST(SavModels, Miplib3RoundTripsBitForBit) {
  const auto names = models("miplib3");
  if (names.empty()) GTEST_SKIP() << "no MIPLIB 3 models under " << test_data_dir() << "/miplib3 nor in tests/data";
  const bool walk = have_openssl();
  for (const std::string &name : names) round_trip("miplib3", name, walk);
}

}  // namespace
