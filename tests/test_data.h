// Where the tests find the public models (Netlib LPs, MIPLIB 3): the folder
// named by the environment variable ZARNO_TEST_DATA at run time (a relative
// name counts from the project root), by default ../shared/data beside the
// project. A file missing there is taken from the few small models bundled in
// tests/data, so that a fresh clone still reads and writes real models. A
// test that needs a file found in neither place skips and says which file and
// where it looked.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef ZARNO_SOURCE_DIR
#error "ZARNO_SOURCE_DIR must name the project root"
#endif

// The shared folder of public models.
inline std::string test_data_dir() {
  const char *env = std::getenv("ZARNO_TEST_DATA");
  std::string dir = env && *env ? env : "../shared/data";
  if (dir[0] != '/') dir = std::string(ZARNO_SOURCE_DIR) + "/" + dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The small models kept with the project.
inline std::string test_data_bundled_dir() { return std::string(ZARNO_SOURCE_DIR) + "/tests/data"; }

inline bool test_data_file_exists(const std::string &path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// The path of a model file given relative to the data folder (for example
// "netlib/afiro.mps.gz"): in the shared folder when there, else in tests/data
// when bundled, else the shared path (which then does not exist).
inline std::string data_path(const std::string &rel) {
  std::string shared = test_data_dir() + "/" + rel;
  if (test_data_file_exists(shared)) return shared;
  std::string bundled = test_data_bundled_dir() + "/" + rel;
  return test_data_file_exists(bundled) ? bundled : shared;
}

inline bool test_data_has(const std::string &rel) { return test_data_file_exists(data_path(rel)); }

// The one line a test prints when it skips for want of a model file.
inline std::string test_data_missing(const std::string &rel) {
  return "needs the public model file " + rel + ", found neither in " + test_data_dir() +
         " (set ZARNO_TEST_DATA to the folder of the public models) nor in tests/data";
}

// Skips the running test unless the file is found.
#define SKIP_WITHOUT_TEST_DATA(rel)                                      \
  do {                                                                   \
    if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);     \
  } while (0)

// The names of a list whose file (path_of(name), relative to the data
// folder) is found. When some are absent the test goes on with the rest and
// says once which it left out; when none is found the caller skips.
template <class PathOf>
std::vector<std::string> test_data_present(const std::vector<std::string> &names, PathOf path_of) {
  std::vector<std::string> present;
  std::string absent;
  for (const std::string &name : names) {
    if (test_data_has(path_of(name))) present.push_back(name);
    else absent += (absent.empty() ? "" : ", ") + name;
  }
  if (!absent.empty() && !present.empty())
    std::printf("[   NOTE   ] models left out, not found in %s nor in tests/data: %s\n", test_data_dir().c_str(),
                absent.c_str());
  return present;
}

// The model names a folder's optima.tsv lists (its first column, below the
// header line), in file order; empty when the file is not found.
inline std::vector<std::string> test_data_optima_names(const std::string &folder) {
  std::vector<std::string> names;
  std::ifstream in(data_path(folder + "/optima.tsv"));
  std::string line, name;
  std::getline(in, line);
  while (in >> name >> line) names.push_back(name);
  return names;
}

// Maros-Meszaros models whose Q is indefinite as the file stores it: values
// gives its entries to six digits, and its smallest eigenvalue is -1.27e-5
// against a largest of 10.8 (an inertia count on the file's entries, outside
// this library). The convexity tests refuse it, rightly; the barrier solves
// it at optimality target 2 only.
inline bool mm_stored_q_indefinite(const std::string &name) { return name == "values"; }

// The optima of a folder's optima.tsv by model name: its first two columns
// below the header line (empty when the list is absent).
inline std::map<std::string, double> test_data_optima(const std::string &folder) {
  std::map<std::string, double> m;
  std::ifstream in(data_path(folder + "/optima.tsv"));
  std::string line, name;
  std::getline(in, line);
  double v = 0;
  while (in >> name >> v) m[name] = v;
  return m;
}

// The published MIPLIB 3 optima by model name, as the list gives them (empty
// when the list is absent).
inline std::map<std::string, double> miplib3_optima() { return test_data_optima("miplib3"); }
// One model's published optimum, NaN when it is not listed.
inline double miplib3_optimum(const std::string &name) {
  const std::map<std::string, double> m = miplib3_optima();
  const auto it = m.find(name);
  return it == m.end() ? NAN : it->second;
}

// The MIPLIB 3 models: the file of a model, relative to the data folder, and
// the names listed in miplib3/optima.tsv whose files are found (empty when
// the list itself is absent).
inline std::string miplib3_file(const std::string &name) { return "miplib3/" + name + ".mps.gz"; }
inline std::vector<std::string> miplib3_models_present() {
  std::vector<std::string> names = test_data_optima_names("miplib3");
  return names.empty() ? names : test_data_present(names, miplib3_file);
}
