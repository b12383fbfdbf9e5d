// File-name rules shared by every layer that forms or reads a file name: the
// compression kind given by a name's suffix, and the base name of a file (the
// name without its compression suffix, or else without its last extension).
// The file readers and writers use the first; the simplex save and recovery
// files and the reader of the restart file use the second, so that all of
// them agree on one name.
#pragma once
#include <cstddef>

// Compression kind of a file name by its suffix: 1 none, 2 gzip (".gz",
// ".z"), 3 bzip2 (".bz2"); letters in either case. Optional outputs: the
// name's length and the suffix's length (0 without one).
int io_compression_from_suffix(const char *name, size_t *length, size_t *suffix_length);

// Length of the base name of a file name: a name with a compression suffix
// loses only that suffix; any other name loses its last extension (from the
// last '.' that follows the last '/' or '\', a '.' that starts the name
// included). A null name has length 0.
size_t util_base_name_length(const char *name);

// Copies the base name of a file name with its terminating NUL into dst,
// which must hold util_base_name_length(name) + 1 bytes (the length of the
// name plus one always suffices).
void util_copy_base_name(char *dst, const char *name);
