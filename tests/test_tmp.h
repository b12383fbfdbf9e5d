// Scratch files of the tests. CTest runs several tests at once (each test in
// a process of its own, or in the sanitizer builds each test suite), so each
// test writes below a folder of its own, named after the test, inside the
// build's scratch folder ZARNO_TEST_TMP: two tests that use the same file
// name never overwrite each other's file.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#ifndef ZARNO_TEST_TMP
#error "ZARNO_TEST_TMP must name the build's scratch folder"
#endif

// The running test's scratch folder (made when missing), ending in '/'.
inline std::string test_tmp_dir() {
  std::string dir = ZARNO_TEST_TMP;
  mkdir(dir.c_str(), 0755);
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir += '/';
  std::string own = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-tests";
  for (char &c : own)
    if (c == '/') c = '_';  // parameterised tests carry '/' in their names
  dir += own;
  mkdir(dir.c_str(), 0755);
  return dir + '/';
}

// A file in the running test's scratch folder.
inline std::string test_tmp_path(const std::string &name) { return test_tmp_dir() + name; }
