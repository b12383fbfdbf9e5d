// Running a case of the loaders' tests in a child process: which libraries
// a process has loaded is state a case must not leave to the next one.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "test_tmp.h"

struct ChildResult {
  int code = -1;  // the child's exit code
  std::string err;  // what it wrote on standard error
};

// Runs fn in a child with the trace level set and standard error in a file;
// the child exits with fn's result (0..255).
inline ChildResult in_child(const char *trace, const std::function<int()> &fn) {
  const std::string path = test_tmp_path("stderr.txt");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (trace) setenv("VEKA_ZARNO_REMOTE_OBJECT_TRACE", trace, 1); else unsetenv("VEKA_ZARNO_REMOTE_OBJECT_TRACE");
    if (!std::freopen(path.c_str(), "w", stderr)) _exit(250);
    const int r = fn();
    std::fflush(stderr);
    _exit(r & 255);
  }
  ChildResult out;
  int status = 0;
  waitpid(pid, &status, 0);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 300;
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  out.err = ss.str();
  return out;
}

