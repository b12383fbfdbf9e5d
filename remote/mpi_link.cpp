// The MPI link of the transport, in a module of its own that links MPI and
// is loaded only when an MPI link is made, so that the transport library and
// the worker load on machines without MPI. A link joins this rank with one
// peer rank of the world communicator: every frame is one MPI message of the
// link's tag. Only the thread that made the link calls MPI; frames written
// by other threads (a worker's log lines from its solve thread) wait in a
// queue until that thread sends them. Sends are non-blocking and, while one
// is in flight, arriving messages are taken in, so that two ranks sending to
// each other at once never wait on each other.
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/wire.h"

namespace {

constexpr int FINALIZE_TAG = 358;  // the master's message that ends a worker
constexpr double SEND_BOUND = 120.0;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class MpiLink : public wire::Link {
 public:
  MpiLink(int peer, int tag, int finalize_tag)
      : peer_(peer), tag_(tag), finalize_tag_(finalize_tag), owner_(std::this_thread::get_id()) {}

  int send_all(const void *data, size_t n) override {
    if (closed_ || n > static_cast<size_t>(INT32_MAX)) return wire::PROTOCOL;
    auto p = static_cast<const unsigned char *>(data);
    if (std::this_thread::get_id() != owner_) {
      std::lock_guard<std::mutex> lock(queue_mu_);
      queue_.emplace_back(p, p + n);
      return 0;
    }
    if (flush()) return wire::PROTOCOL;
    return send_now(p, n);
  }

  int recv_all(void *data, size_t n, double timeout) override {
    const double deadline = timeout < 0 ? -1 : now_seconds() + timeout;
    auto out = static_cast<unsigned char *>(data);
    while (n > 0) {
      if (inbox_.empty()) {
        if (closed_ || flush()) return wire::PROTOCOL;
        int got = take_in();
        if (got < 0) return wire::PROTOCOL;
        if (got == 0) {
          if (deadline >= 0 && now_seconds() > deadline) return wire::PROTOCOL;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        continue;
      }
      std::vector<unsigned char> &front = inbox_.front();
      size_t k = std::min(n, front.size() - offset_);
      std::memcpy(out, front.data() + offset_, k);
      out += k;
      n -= k;
      offset_ += k;
      if (offset_ == front.size()) {
        inbox_.pop_front();
        offset_ = 0;
      }
    }
    return 0;
  }

  int wait_readable(double timeout) override {
    const double deadline = timeout < 0 ? -1 : now_seconds() + timeout;
    for (;;) {
      if (!inbox_.empty()) return 1;
      if (closed_ || flush()) return wire::PROTOCOL;
      int got = take_in();
      if (got < 0) return wire::PROTOCOL;
      if (got > 0) return 1;
      if (deadline >= 0 && now_seconds() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  void shutdown() override { closed_ = true; }

  bool finalized() const { return finalized_; }

 private:
  // Takes in one message from the peer if there is one: 1 taken, 0 none,
  // -1 failure or the finalisation message.
  int take_in() {
    int flag = 0;
    MPI_Status st;
    if (finalize_tag_ >= 0) {
      if (MPI_Iprobe(peer_, finalize_tag_, MPI_COMM_WORLD, &flag, &st) != MPI_SUCCESS) return -1;
      if (flag) {
        int v = 0;
        MPI_Recv(&v, 1, MPI_INT, peer_, finalize_tag_, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (v == 4) {
          finalized_ = true;
          closed_ = true;
          return -1;
        }
      }
    }
    if (MPI_Iprobe(peer_, tag_, MPI_COMM_WORLD, &flag, &st) != MPI_SUCCESS) return -1;
    if (!flag) return 0;
    int count = 0;
    if (MPI_Get_count(&st, MPI_BYTE, &count) != MPI_SUCCESS || count < 0) return -1;
    std::vector<unsigned char> msg(static_cast<size_t>(count));
    if (MPI_Recv(msg.data(), count, MPI_BYTE, peer_, tag_, MPI_COMM_WORLD, MPI_STATUS_IGNORE) != MPI_SUCCESS) return -1;
    inbox_.push_back(std::move(msg));
    return 1;
  }

  int send_now(const unsigned char *p, size_t n) {
    MPI_Request req;
    if (MPI_Isend(p, static_cast<int>(n), MPI_BYTE, peer_, tag_, MPI_COMM_WORLD, &req) != MPI_SUCCESS)
      return wire::PROTOCOL;
    const double deadline = now_seconds() + SEND_BOUND;
    for (;;) {
      int done = 0;
      if (MPI_Test(&req, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) return wire::PROTOCOL;
      if (done) return 0;
      if (take_in() < 0 || now_seconds() > deadline) {
        MPI_Cancel(&req);
        MPI_Request_free(&req);
        return wire::PROTOCOL;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  int flush() {
    for (;;) {
      std::vector<unsigned char> frame;
      {
        std::lock_guard<std::mutex> lock(queue_mu_);
        if (queue_.empty()) return 0;
        frame = std::move(queue_.front());
        queue_.pop_front();
      }
      if (send_now(frame.data(), frame.size())) return wire::PROTOCOL;
    }
  }

  int peer_, tag_, finalize_tag_;
  std::thread::id owner_;
  std::mutex queue_mu_;
  std::deque<std::vector<unsigned char>> queue_;
  std::deque<std::vector<unsigned char>> inbox_;
  size_t offset_ = 0;
  bool closed_ = false;
  bool finalized_ = false;
};

}  // namespace

extern "C" {

// A link to a peer rank; MPI must be initialised (by the host, or by the
// worker through the call below). finalize_tag -1: the link does not listen
// for the finalisation message. Null without MPI.
__attribute__((visibility("default"))) wire::Link *zarno_remote_mpi_link(int peer, int tag, int finalize_tag) {
  int up = 0, size = 0;
  if (MPI_Initialized(&up) != MPI_SUCCESS || !up) return nullptr;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (peer < 0 || peer >= size) return nullptr;
  return new MpiLink(peer, tag, finalize_tag);
}

// Initialises MPI for a worker (only its main thread calls MPI); its rank.
__attribute__((visibility("default"))) int zarno_remote_mpi_init(int *argc, char ***argv) {
  int up = 0, provided = 0, rank = -1;
  MPI_Initialized(&up);
  if (!up && MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return -1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

__attribute__((visibility("default"))) void zarno_remote_mpi_finalize() { MPI_Finalize(); }
}
