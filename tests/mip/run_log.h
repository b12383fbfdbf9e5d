// Logs of whole runs compared between two runs: the wall-clock figures are
// all of a log that may differ, so they are blanked before comparing, and a
// difference is shown by its first line in both versions.
#pragma once

#include <regex>
#include <string>

// The log with every figure of seconds ("1.23 sec", "0.5 s") and the padding
// before it (which follows the figure's width) replaced by " T".
inline std::string log_without_seconds(const std::string &log) {
  static const std::regex seconds(" *[0-9]+\\.[0-9]+ ?(sec|s)\\b");
  return std::regex_replace(log, seconds, " T");
}

// The first line where two logs differ, both versions; empty when equal.
inline std::string log_first_difference(const std::string &a, const std::string &b) {
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  if (p == a.size() && p == b.size()) return "";
  const size_t start = a.rfind('\n', p == 0 ? 0 : p - 1);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return "first run: " + a.substr(from, a.find('\n', p) - from) + "\nsecond run: " +
         b.substr(from, b.find('\n', p) - from);
}
