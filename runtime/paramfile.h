// Parameter files: writers, the parser into a parameter set, and the readers
// that make an environment take a file's settings all or nothing.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ParameterSet;
struct IoDevice;

constexpr int64_t PARAM_FILE_LINE_MAX = 40040;

int param_write_file(Environment *env, const char *path);
int param_write_file_ex(Environment *env, const char *path);
int param_write_device(Environment *env, const char *name, IoDevice *device);
// Parses an open stream; name is used in messages. Errors carrying a line
// number are printed here and returned negated.
int param_parse_stream(Environment *env, const char *name, Stream *stream, ParameterSet **out);
// Reads a file into a set; the environment's parameters and everything that
// hangs off them stay untouched.
int param_read_set_file(Environment *env, const char *path, ParameterSet **out);
// Makes the environment take the file's settings; on failure nothing changes.
int param_read_copy(Environment *env, const char *path);
// The same on a parameter file held in memory.
int param_read_copy_memory(Environment *env, const char *name, const void *data, int64_t length);
// Reads the file named by VEKA_ZARNO_PARAMETER_FILE into a new top-level
// environment and reports the outcome on the standard error stream.
void param_read_override_file(Environment *env);

extern "C" int ZRVEreadcopyparam(Environment *env, const char *name, const void *buffer, int64_t length);
