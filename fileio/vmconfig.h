// The XML form of machine configurations (distmip/vm_config.h): the reader
// of a document from a file, from text or from a stream, the writer, and the
// cores of the exported functions that set, replace and delete the
// environment's configuration.
//
// An environment holds at most one configuration (Environment::vmc). A read
// builds a configuration whole or not at all; the entry points replace the
// environment's one only after a successful read.
#pragma once
#include <cstdint>

#include "distmip/vm_config.h"

// Reads a configuration. With text: a provider's name (see above) calls the
// provider with the text after the name; any other text is the document.
// Without text the named file is read (plain, gzip or bzip2). *out is NULL
// unless the result is 0. Statuses: 1001; -1425 (a placement message, printed
// already); 1425 from the XML layer; 1028, 1013, 1003 for parameters; 1003
// for a host too long for its address item; the stream layer's statuses.
int vmc_read(Environment *env, const char *file_name, const char *text, const VmcProvider *providers,
             VmConfig **out);
// The same from a stream the caller opened (no encoding) and closes.
int vmc_read_stream(Environment *env, Stream *stream, VmConfig **out);
// Prints the configuration as an XML document that reads back to the same
// machines, items, speed, flags and parameter values. 0, or 1426.
int vmc_write(const VmConfig *config, Channel *channel);

// Cores of the exported configuration functions, after the environment
// check: set from text or a provider name, from a file (empty name 1003),
// from a memory buffer (plain or compressed; `unused` is ignored; a negative
// length or a null buffer reads as empty), delete.
int vmconfig_copy(Environment *env, const char *text);
int vmconfig_readcopy(Environment *env, const char *file_name);
int vmconfig_readcopy_buffer(Environment *env, int64_t unused, const void *buffer, int64_t length);
int vmconfig_delete(Environment *env);
