// TCP links of the transport secured with TLS 1.3 and a pre-shared key. The
// key comes from a file that only its owner may read; both sides derive the
// TLS key from the file's bytes, which never appear in arguments, messages
// or logs. There is no plaintext mode: a peer without the key, with another
// key, or speaking plain TCP fails the handshake and is dropped.
#pragma once
#include <string>
#include <vector>

#include "remote/wire.h"

namespace tls {

// Reads a key file. 0 with the derived key in *key; 1003 when the file is
// missing, empty, or readable by group or others.
int read_key(const std::string &path, std::vector<unsigned char> *key, std::string *why);

// Connects to host:port within `timeout` seconds and runs the client side of
// the handshake. The link, or null with the reason.
wire::Link *connect(const std::string &host, int port, const std::vector<unsigned char> &key, double timeout,
                    std::string *why);

// A listening socket on host (port 0 picks a free one); the port in *port.
int listen_on(const std::string &host, int *port, std::string *why);
// Accepts one connection and runs the server side of the handshake, at most
// `timeout` seconds for the handshake. Null when it failed (the connection
// is closed; the caller goes on accepting).
wire::Link *accept_one(int listener, const std::vector<unsigned char> &key, double timeout, std::string *why);

}  // namespace tls
