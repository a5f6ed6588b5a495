// Counters written only by the emulation thread and sampled by other threads
// (freeze watchdog, reports): relaxed atomics, updated without locked
// read-modify-write since there is one writer.
#pragma once

#include <atomic>
#include <type_traits>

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

// The same for a word declared a plain integer, in a header that translated
// code includes and that leaves <atomic> out: every access goes through these.
template <class T>
  requires std::is_integral_v<T>
inline T relaxed_get(const T& word) {
  return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

template <class T, class U>
  requires std::is_integral_v<T>
inline void relaxed_set(T& word, U value) {
  __atomic_store_n(&word, T(value), __ATOMIC_RELAXED);
}
