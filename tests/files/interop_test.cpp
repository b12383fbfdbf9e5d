// Files we write are read by other tools: glpsol solves our LP and MPS files
// and clp our MPS files of a dozen Netlib models to their published optima.
#include "test_tmp.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "file_test_util.h"
#include "fileio/rwutil.h"
#include "runtime/params.h"
#include "run_command.h"

namespace {

std::map<std::string, double> read_optima() {
  std::map<std::string, double> out;
  std::ifstream in(data_path("netlib/optima.tsv"));
  std::string line, name;
  std::getline(in, line);
  double v;
  while (in >> name >> v) out[name] = v;
  return out;
}


// The number after the last occurrence of key in text.
bool number_after(const std::string &text, const std::string &key, double *v) {
  size_t p = text.rfind(key);
  if (p == std::string::npos) return false;
  p += key.size();
  while (p < text.size() && (text[p] == ' ' || text[p] == '=' || text[p] == ':')) ++p;
  char *end;
  *v = strtod(text.c_str() + p, &end);
  return end != text.c_str() + p;
}

bool tool_present(const char *name) { return run_command(std::string("command -v ") + name).size() > 0; }

// glpsol prints "Objective:  <name> = <value> (MINimum)".
bool glpsol_objective(const std::string &out, double *v) {
  size_t colon = out.rfind("Objective:");
  if (colon == std::string::npos) return false;
  size_t eq = out.find('=', colon);
  if (eq == std::string::npos) return false;
  *v = strtod(out.c_str() + eq + 1, nullptr);
  return true;
}

TEST(Interop, OtherSolversSolveOurFilesToTheOptimum) {
  if (!tool_present("glpsol") || !tool_present("clp")) GTEST_SKIP() << "glpsol or clp not installed";
  TestEnv t;
  auto optima = read_optima();
  const std::string dir = test_tmp_dir();
  // blend needs fixed-column parsing; its free-format copy serves.
  auto file = [](const std::string &name) {
    return (name == "blend" ? "netlib-free/" : "netlib/") + name + ".mps.gz";
  };
  auto models = test_data_present({"afiro", "adlittle", "blend", "boeing2", "bore3d", "capri", "e226", "israel",
                                   "kb2", "sc50a", "share2b", "vtpbase"},
                                  file);
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/*.mps.gz");
  for (const std::string &name : models) {
    std::string src = data_path(file(name));
    ReadModel m;
    char code;
    ASSERT_EQ(rw_read_model(t.env, src.c_str(), nullptr, 0, 0, nullptr, &m, &code), 0) << name;
    ModelView v;
    modelview_from_readmodel(&v, &m);
    std::string lp = dir + "interop-" + name + ".lp", mps = dir + "interop-" + name + ".mps";
    ASSERT_EQ(rw_write_view(t.env, &v, lp.c_str(), nullptr, RW_WRITE_LP), 0) << name;
    ASSERT_EQ(rw_write_view(t.env, &v, mps.c_str(), nullptr, RW_WRITE_MPS), 0) << name;
    double constant = m.objconst;
    bool has_constant = constant != 0.0;
    readmodel_free(&m);
    double want = optima.at(name), got;
    double tol = 1e-6 * std::fmax(1.0, std::fabs(want));
    // glpsol's LP reader takes no objective constant; such models are
    // checked through MPS only.
    if (!has_constant) {
      std::string g1 = run_command("glpsol --lp '" + lp + "' -o /dev/stdout 2>&1");
      ASSERT_TRUE(glpsol_objective(g1, &got)) << name << g1;
      EXPECT_NEAR(got, want, tol) << name << " glpsol LP";
    }
    std::string g2 = run_command("glpsol --freemps '" + mps + "' -o /dev/stdout 2>&1");
    ASSERT_TRUE(glpsol_objective(g2, &got)) << name << g2;
    // glpsol takes the objective row's RHS entry itself as the constant,
    // where the format (and clp) take minus it: its optimum differs by
    // twice the constant, for our file as for the original.
    EXPECT_NEAR(got, want - 2 * constant, tol) << name << " glpsol MPS";
    std::string c = run_command("clp '" + mps + "' -solve 2>&1");
    ASSERT_TRUE(number_after(c, "Optimal objective", &got)) << name << c;
    EXPECT_NEAR(got, want, tol) << name << " clp MPS";
  }
}

TEST(Interop, ShortNumberFilesReadInFixedAndFreeLayout) {
  // With short numbers and names of at most 8 bytes the MPS file pairs its
  // entries in the fixed columns of the classic layout, so a reader of
  // either layout solves it to the published optimum.
  if (!tool_present("glpsol")) GTEST_SKIP() << "glpsol not installed";
  TestEnv t;
  ASSERT_EQ(param_set_int(t.env, 1081, 0), 0);
  auto optima = read_optima();
  const std::string dir = test_tmp_dir();
  auto file = [](const std::string &name) { return "netlib/" + name + ".mps.gz"; };
  auto models = test_data_present(
      {"afiro", "adlittle", "boeing2", "bore3d", "capri", "e226", "kb2", "sc50a", "share2b"}, file);
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/*.mps.gz");
  for (const std::string &name : models) {
    std::string src = data_path(file(name));
    ReadModel m;
    char code;
    ASSERT_EQ(rw_read_model(t.env, src.c_str(), nullptr, 0, 0, nullptr, &m, &code), 0) << name;
    ModelView v;
    modelview_from_readmodel(&v, &m);
    std::string mps = dir + "short-" + name + ".mps";
    ASSERT_EQ(rw_write_view(t.env, &v, mps.c_str(), nullptr, RW_WRITE_MPS), 0) << name;
    double constant = m.objconst;
    readmodel_free(&m);
    std::ifstream in(mps);
    std::string line;
    size_t paired = 0;
    while (std::getline(in, line)) paired += line.size() == 61;
    EXPECT_GT(paired, 0u) << name;
    double want = optima.at(name), got;
    double tol = 1e-6 * std::fmax(1.0, std::fabs(want));
    for (const char *layout : {"--mps", "--freemps"}) {
      std::string g = run_command(std::string("glpsol ") + layout + " '" + mps + "' -o /dev/stdout 2>&1");
      ASSERT_TRUE(glpsol_objective(g, &got)) << name << " " << layout << g;
      // glpsol takes the objective row's RHS entry as the constant itself
      // (see above).
      EXPECT_NEAR(got, want - 2 * constant, tol) << name << " " << layout;
    }
  }
}

}  // namespace
