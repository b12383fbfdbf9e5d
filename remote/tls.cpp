// TLS 1.3 with an external pre-shared key over TCP.
#include "remote/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace tls {

namespace {

// The identity both sides name the key by; the key itself stays secret.
const unsigned char IDENTITY[] = "zarno-remote-psk";
// The suite's two-byte number as it appears in the handshake, the form SSL_CIPHER_find expects. It
// has to name the same suite as the string in make_context, or key_session finds no cipher and
// yields no session.
const unsigned char AES128_GCM_SHA256[] = {0x13, 0x01};
int g_key_index = -1;
std::once_flag g_once;

// Reserves the per-SSL slot through which the callbacks reach the key. The index is shared by the
// whole process, hence call_once; make_context calls this first, so the index is set before a
// handshake uses it.
void init() {
  std::call_once(g_once, [] { g_key_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
}

// The steady clock does not follow changes of the wall clock, so a deadline computed from it
// cannot jump.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Wraps the pre-shared key in a session object, the form in which the library takes an external
// key for TLS 1.3. Key, cipher and protocol version must all be set. The result is a new object
// that passes to the library through the callbacks; null when the key, the cipher or a setter
// fails.
SSL_SESSION *key_session(SSL *ssl) {
  auto *key = static_cast<const std::vector<unsigned char> *>(SSL_get_ex_data(ssl, g_key_index));
  const SSL_CIPHER *cipher = SSL_CIPHER_find(ssl, AES128_GCM_SHA256);
  if (!key || !cipher) return nullptr;
  SSL_SESSION *s = SSL_SESSION_new();
  if (!s) return nullptr;
  if (!SSL_SESSION_set1_master_key(s, key->data(), key->size()) || !SSL_SESSION_set_cipher(s, cipher) ||
      !SSL_SESSION_set_protocol_version(s, TLS1_3_VERSION)) {
    SSL_SESSION_free(s);
    return nullptr;
  }
  return s;
}

// Client callback. The identity length leaves out the terminating zero, as find_session does on
// the other side. Returning 0 makes the library abort the handshake instead of going on without
// the key.
int use_session(SSL *ssl, const EVP_MD *, const unsigned char **id, size_t *idlen, SSL_SESSION **sess) {
  *sess = key_session(ssl);
  *id = IDENTITY;
  *idlen = sizeof IDENTITY - 1;
  return *sess ? 1 : 0;
}

// Server callback. An unknown identity gives a null session but still returns 1, which means "no
// such key" and not "the callback failed". The server context holds no certificate to fall back
// on, so that handshake then fails.
int find_session(SSL *ssl, const unsigned char *id, size_t idlen, SSL_SESSION **sess) {
  *sess = nullptr;
  // The length is compared first, so memcmp never reads past the identity the client sent.
  if (idlen == sizeof IDENTITY - 1 && std::memcmp(id, IDENTITY, idlen) == 0) *sess = key_session(ssl);
  return 1;
}

// Builds a fresh context for one connection; the TlsLink made from it frees it. Minimum and
// maximum version are both 1.3, which leaves nothing older to negotiate.
SSL_CTX *make_context(bool server) {
  init();
  SSL_CTX *ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256");
  // Without resumption tickets the server sends no extra records after the handshake, which would
  // make the client's socket readable with no data behind them.
  SSL_CTX_set_num_tickets(ctx, 0);
  if (server) SSL_CTX_set_psk_find_session_callback(ctx, find_session);
  else SSL_CTX_set_psk_use_session_callback(ctx, use_session);
  return ctx;
}

void set_timeout(int fd, double seconds) {
  struct timeval tv = {0, 0};
  if (seconds > 0) {
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    // A zero timeval means "no limit" to the kernel, so a tiny remainder such as 0.0000004 s is
    // raised to a millisecond instead of turning into an endless wait.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;
  }
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reports the oldest queued error and empties the rest, so that they are not blamed on a later
// call of this thread. The queue can be empty, for example after a timeout, hence the fixed text.
std::string ssl_error() {
  char buf[256] = "";
  unsigned long e = ERR_get_error();
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf[0] ? buf : "the handshake failed";
}

// Writing into a connection whose peer has gone raises SIGPIPE, whose
// default action ends the host program; the TLS library writes with plain
// write(), which cannot be told not to. While a session writes, the signal
// is blocked for the writing thread, and one the write raised is taken
// before the mask is put back (one pending from elsewhere is left alone).
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // This must be sampled before the write, or the destructor could not tell an older pending
    // signal from one the write raised.
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~PipeSignalBlock() {
    if (!blocked_) return;
    sigset_t pending;
    sigemptyset(&pending);
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      // The zero timeout makes this a poll: it takes the pending signal without waiting for
      // another.
      const struct timespec none = {0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    // Puts back the saved mask instead of unblocking SIGPIPE, since the host may have had it
    // blocked already.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock &) = delete;
  PipeSignalBlock &operator=(const PipeSignalBlock &) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false, blocked_ = false;
};

// One TLS session over a TCP socket. Reads and writes come from different
// threads (the worker's log frames), so each SSL call is made under the
// lock; a read waits for input outside it.
class TlsLink : public wire::Link {
 public:
  // Takes over the context, the session and the socket; the destructor releases all three.
  TlsLink(SSL_CTX *ctx, SSL *ssl, int fd) : ctx_(ctx), ssl_(ssl), fd_(fd) {}
  ~TlsLink() override {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    close(fd_);
  }
  int send_all(const void *data, size_t n) override {
    // The lock is held for the whole buffer, so frames sent by two threads cannot mix.
    std::lock_guard<std::mutex> lock(mu_);
    PipeSignalBlock no_pipe_signal;
    auto p = static_cast<const char *>(data);
    while (n > 0) {
      // SSL_write takes an int length, so larger buffers go out in pieces of at most 1 GiB.
      int w = SSL_write(ssl_, p, static_cast<int>(n > (1 << 30) ? (1 << 30) : n));
      if (w <= 0) return wire::PROTOCOL;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return 0;
  }
  int recv_all(void *data, size_t n, double timeout) override {
    const double deadline = timeout < 0 ? -1 : now_seconds() + timeout;
    auto p = static_cast<char *>(data);
    while (n > 0) {
      const double left = deadline < 0 ? -1 : deadline - now_seconds();
      if (deadline >= 0 && left <= 0) return wire::PROTOCOL;
      // wait_readable locks mu_ itself, so it has to run before the lock below is taken; the mutex
      // is not recursive.
      if (wait_readable(left) != 1) return wire::PROTOCOL;
      std::lock_guard<std::mutex> lock(mu_);
      // The rest of a record that began to arrive is bounded by the time left.
      set_timeout(fd_, left < 0 ? 0 : left);
      // A read may write too (an alert to a peer that reset the connection).
      PipeSignalBlock no_pipe_signal;
      int got = SSL_read(ssl_, p, static_cast<int>(n > (1 << 30) ? (1 << 30) : n));
      if (got <= 0) {
        int err = SSL_get_error(ssl_, got);
        // No data came out yet, for instance because the socket timeout ended the read within a
        // record. The loop goes round and the deadline check decides.
        if (err == SSL_ERROR_WANT_READ) continue;
        return wire::PROTOCOL;
      }
      p += got;
      n -= static_cast<size_t>(got);
    }
    return 0;
  }
  int wait_readable(double timeout) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Bytes already decrypted sit inside the SSL object where poll() cannot see them. Reading a
      // frame's header often leaves its payload there, and without this check the next wait could
      // hang.
      if (SSL_pending(ssl_) > 0) return 1;
    }
    return wire::poll_readable(fd_, timeout);
  }
  // Must not take mu_: a reader blocked in SSL_read holds it, and ending the socket is what wakes
  // that reader.
  void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  std::mutex mu_;
  SSL_CTX *ctx_;
  SSL *ssl_;
  int fd_;
};

// The handshake of either side, at most `timeout` seconds.
wire::Link *handshake(int fd, bool server, const std::vector<unsigned char> &key, double timeout, std::string *why) {
  SSL_CTX *ctx = make_context(server);
  SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
  if (!ssl) {
    if (ctx) SSL_CTX_free(ctx);
    close(fd);
    *why = "no TLS context";
    return nullptr;
  }
  // From here on the link owns ctx, ssl and fd, so deleting it cleans up everything. The earlier
  // failure path has to close fd itself, as callers hand it over for good.
  auto *link = new TlsLink(ctx, ssl, fd);
  // The session callbacks find the key here, during the handshake only.
  SSL_set_ex_data(ssl, g_key_index, const_cast<std::vector<unsigned char> *>(&key));
  SSL_set_fd(ssl, fd);
  set_timeout(fd, timeout);
  int r = 0;
  {
    PipeSignalBlock no_pipe_signal;
    r = server ? SSL_accept(ssl) : SSL_connect(ssl);
  }
  // The key belongs to the caller and may be gone later, so the session must not keep the pointer.
  SSL_set_ex_data(ssl, g_key_index, nullptr);
  if (r != 1) {
    *why = ssl_error();
    delete link;
    return nullptr;
  }
  // Lifts the handshake's limit; recv_all sets its own for each read.
  set_timeout(fd, 0);
  return link;
}

}  // namespace

int read_key(const std::string &path, std::vector<unsigned char> *key, std::string *why) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "the key file cannot be read";
    return 1003;
  }
  // Any permission bit for group or others is refused: 0600 passes, 0640 does not.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    *why = "the key file is open to group or others";
    return 1003;
  }
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  // Line ends at the end of the file were dropped above, so a key saved with or without a final
  // newline gives the same result, and a file of newlines alone counts as empty.
  if (bytes.empty()) {
    *why = "the key file is empty";
    return 1003;
  }
  // Hashing turns a key file of whatever length into the 32 bytes used as the TLS key. The file's
  // bytes held here are then wiped.
  key->assign(SHA256_DIGEST_LENGTH, 0);
  SHA256(bytes.data(), bytes.size(), key->data());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return 0;
}

wire::Link *connect(const std::string &host, int port, const std::vector<unsigned char> &key, double timeout,
                    std::string *why) {
  struct addrinfo hints = {}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
    *why = "the host is unknown";
    return nullptr;
  }
  // Non-blocking, so that connect() returns at once and the poll below can bound the wait.
  int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int r = fd < 0 ? -1 : ::connect(fd, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (fd < 0) {
    *why = "no socket";
    return nullptr;
  }
  if (r != 0 && errno == EINPROGRESS) {
    struct pollfd pfd = {fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    // A socket also becomes writable when the attempt fails, so SO_ERROR has to confirm that it
    // succeeded.
    r = poll(&pfd, 1, static_cast<int>(timeout * 1000.0)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                err == 0
            ? 0
            : -1;
  }
  if (r != 0) {
    close(fd);
    *why = "the connection failed";
    return nullptr;
  }
  // The handshake and the link expect a blocking socket; on a non-blocking one SSL_connect would
  // return before the peer has answered.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  // Small frames leave at once instead of waiting to be merged with later data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return handshake(fd, false, key, timeout, why);
}

// Takes a numeric IPv4 address only, as inet_pton does not resolve names. The caller owns the
// returned socket; -1 means failure, with the reason in *why.
int listen_on(const std::string &host, int *port, std::string *why) {
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(*port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    *why = "not an IPv4 address";
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t len = sizeof a;
  // getsockname reads back the port the system chose when *port was 0.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    *why = std::string("cannot listen: ") + std::strerror(errno);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// The handshake runs in the calling thread, so the next connection waits in the queue until this
// one is finished or has failed.
wire::Link *accept_one(int listener, const std::vector<unsigned char> &key, double timeout, std::string *why) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    *why = "accept failed";
    return nullptr;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return handshake(fd, true, key, timeout, why);
}

}  // namespace tls
