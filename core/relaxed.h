// Counters written only by the emulation thread and sampled by other threads
// (freeze watchdog, reports): relaxed atomics, updated without locked
// read-modify-write since there is one writer.
#pragma once

#include <atomic>

template <class T>
inline T relaxed_get(const std::atomic<T>& word) {
  return word.load(std::memory_order_relaxed);
}

template <class T, class U>
inline void relaxed_set(std::atomic<T>& word, U value) {
  word.store(T(value), std::memory_order_relaxed);
}

template <class T>
inline void relaxed_bump(std::atomic<T>& word) {
  word.store(word.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
