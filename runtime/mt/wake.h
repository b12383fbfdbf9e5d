// Changing a word that other threads may sleep on (std::atomic or
// std::atomic_ref wait) and waking them.
//
// The wake skips its system call when it sees no sleeper, and it reads the
// sleeper count right after the change. A release store may still sit in the
// store buffer while that read is answered, so a thread that had just counted
// itself in, read the old value and gone to sleep was never woken (two
// threads of the Cholesky forward solve each slept on a done flag the other
// had set: dano3mip's barrier on two threads hung in about one run of 40 to
// 140). The change is therefore sequentially consistent: its full fence
// orders it before the count is read. Every word a thread sleeps on is
// changed through these two calls.
#pragma once

#include <atomic>

// Stores v into the word (a std::atomic or a std::atomic_ref) and wakes every
// thread sleeping on it.
template <class Word, class T> inline void thr_wake_store(Word &&word, T v) {
  word.store(v, std::memory_order_seq_cst);
  word.notify_all();
}

// Adds d to the word and wakes every thread sleeping on it.
template <class Word, class T> inline void thr_wake_add(Word &&word, T d) {
  word.fetch_add(d, std::memory_order_seq_cst);
  word.notify_all();
}
