// A worker that answers the greeting properly and then breaks the wire in one
// chosen way on the next request: each mode forges one field of a frame or
// of a reply, or lets the link go silent. The master must answer 1812 within
// its timeout and keep answering 1812 on that handle.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "remote/ops.h"
#include "remote/wire.h"

namespace {

void put_u32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A raw frame with any header fields.
void raw(wire::Link *link, uint32_t magic, uint32_t version_kind, uint32_t call, uint32_t length,
         const std::vector<unsigned char> &payload) {
  std::vector<unsigned char> b(16);
  put_u32(b.data(), magic);
  put_u32(b.data() + 4, version_kind);
  put_u32(b.data() + 8, call);
  put_u32(b.data() + 12, length);
  b.insert(b.end(), payload.begin(), payload.end());
  link->send_all(b.data(), b.size());
}

}  // namespace

int main(int argc, char **argv) {
  std::string mode;
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "--fd=", 5)) fd = std::atoi(argv[i] + 5);
    if (!std::strncmp(argv[i], "--forge=", 8)) mode = argv[i] + 8;
  }
  std::unique_ptr<wire::Link> owned(wire::fd_link(fd));
  wire::Link *link = owned.get();
  for (int served = 0;; ++served) {
    wire::Frame f;
    if (wire::recv_frame(link, &f, -1)) return 0;
    wire::Reader req(f.payload);
    const int32_t op = req.i32();
    wire::Writer w;
    w.i32(0);
    if (op == wire::OP_HELLO) {
      w.i64(getpid());
      wire::send_frame(link, wire::REPLY, f.call, w.take());
      continue;
    }
    if (op == wire::OP_CLOSE) {
      wire::send_frame(link, wire::REPLY, f.call, w.take());
      return 0;
    }
    // The outputs a well-formed reply to this request would carry.
    auto outputs = [&](wire::Writer &o) {
      if (op == wire::OP_CREATEPROB) o.i32(1);
      if (op == wire::OP_GET_NUMROWS || op == wire::OP_GET_NUMCOLS) o.i64(3);
      if (op == wire::OP_ASYNC_MIPOPT) o.i32(1);
      if (op == wire::OP_ASYNC_TEST) o.i32(wire::ASYNC_PAUSED);
      if (op == wire::OP_GET_X) {
        double x[3] = {1, 2, 3};
        o.f64s(x, mode == "getx-long" ? 3 : mode == "getx-short" ? 1 : 2);
      }
      if (op == wire::OP_GRAB_ACTIVE_CUTS) {
        // One cut on column 0, or on a column the problem lacks, or with
        // begins that fall.
        int64_t beg[2] = {0, mode == "cut-begins" ? -1 : 1};
        int32_t col[2] = {0, mode == "cut-column" ? 99 : 1};
        double coef[2] = {1, 1}, rhs[2] = {1, 1};
        o.i64s(beg, 2), o.i32s(col, 2), o.f64s(coef, 2), o.bytes("LL", 2), o.f64s(rhs, 2);
      }
      if (op == wire::OP_PROGRESS) {
        o.i64(5), o.i32(1), o.i64(2), o.f64(1), o.f64(0), o.i64(3);
        double x[3] = {1, 0, 1};
        o.f64s(x, mode == "short-vector" ? 2 : 3);
      }
    };
    // Problem creation and starting a solve stay sound, so that the
    // forged reply can be one to getx, the solve's state or its progress.
    const bool setup = op == wire::OP_CREATEPROB || op == wire::OP_ASYNC_MIPOPT;
    if (setup || mode.empty()) {
      outputs(w);
      wire::send_frame(link, wire::REPLY, f.call, w.take());
      continue;
    }
    outputs(w);
    std::vector<unsigned char> good = w.take();
    const uint32_t vk = (uint32_t{wire::VERSION} << 16) | wire::REPLY;
    if (mode == "magic") raw(link, 0x12345678u, vk, f.call, good.size(), good);
    else if (mode == "version") raw(link, wire::MAGIC, (9u << 16) | wire::REPLY, f.call, good.size(), good);
    else if (mode == "kind") raw(link, wire::MAGIC, (uint32_t{wire::VERSION} << 16) | 7u, f.call, good.size(), good);
    else if (mode == "call") raw(link, wire::MAGIC, vk, f.call + 1, good.size(), good);
    else if (mode == "length") raw(link, wire::MAGIC, vk, f.call, wire::MAX_PAYLOAD + 1, good);
    else if (mode == "truncated") {
      raw(link, wire::MAGIC, vk, f.call, good.size() + 8, good);  // then nothing more: silent
      sleep(30);
    } else if (mode == "trailing") {
      good.push_back(0);
      raw(link, wire::MAGIC, vk, f.call, good.size(), good);
    } else if (mode == "count") {
      // getx's count far beyond what the frame holds.
      wire::Writer c;
      c.i32(0);
      c.i64(int64_t{1} << 40);
      std::vector<unsigned char> p = c.take();
      raw(link, wire::MAGIC, vk, f.call, p.size(), p);
    } else if (mode == "state") {
      wire::Writer s;
      s.i32(0);
      s.i32(7);
      wire::send_frame(link, wire::REPLY, f.call, s.take());
    } else if (mode == "log-channel") {
      wire::Writer l;
      l.i32(9);
      l.str("text");
      wire::send_frame(link, wire::LOG, 0, l.take());
      wire::send_frame(link, wire::REPLY, f.call, good);
    } else if (mode == "request") {
      wire::send_frame(link, wire::REQUEST, f.call, good);
    } else if (mode == "silent") {
      sleep(30);
    } else {
      wire::send_frame(link, wire::REPLY, f.call, good);  // replies whose outputs are forged
    }
    (void)served;
  }
}
