// The one ring of the trace and telemetry records: a power-of-two count of
// slots and the 64-bit total of records ever written; record s lives in slot
// s & (Capacity - 1). The slots are allocated, zeroed by the system, on the
// first write, so a ring that never records costs no memory, and kept for the
// whole run: report writers at exit may still read them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename Record, std::size_t Capacity>
class TraceRing {
  static_assert(Capacity != 0 && (Capacity & (Capacity - 1)) == 0, "power-of-two capacity");
  static_assert(std::is_trivially_copyable_v<Record>);

 public:
  static constexpr std::size_t kCapacity = Capacity;

  TraceRing() = default;
  TraceRing(const TraceRing&) = delete;
  TraceRing& operator=(const TraceRing&) = delete;

  // The slot of the next record; the caller fills it, then calls commit().
  Record& next() { return storage()[total_.load(std::memory_order_relaxed) & (Capacity - 1)]; }
  void commit() { total_.store(total_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  void push(const Record& record) {
    next() = record;
    commit();
  }

  uint64_t total() const { return total_.load(std::memory_order_relaxed); }

  // The newest min(n, total, Capacity) records, oldest first.
  uint32_t copy_newest(Record* out, uint32_t n) const {
    const Record* slots = slots_.load(std::memory_order_acquire);
    if (out == nullptr || n == 0 || slots == nullptr) return 0;
    const uint64_t total = this->total();
    const uint32_t count = uint32_t(std::min<uint64_t>({n, total, Capacity}));
    const uint64_t first = total - count;
    for (uint32_t i = 0; i < count; ++i) out[i] = slots[(first + i) & (Capacity - 1)];
    return count;
  }

  // Record s while it is written and not yet overwritten.
  bool get(uint64_t sequence, Record& out) const {
    const Record* slots = slots_.load(std::memory_order_acquire);
    const uint64_t total = this->total();
    if (slots == nullptr || sequence >= total || total - sequence > Capacity) return false;
    out = slots[sequence & (Capacity - 1)];
    return true;
  }

  // Clears the slots and the total.
  void reset() {
    if (Record* slots = slots_.load(std::memory_order_acquire)) std::memset(slots, 0, sizeof(Record) * Capacity);
    total_.store(0, std::memory_order_relaxed);
  }

 private:
  Record* storage() {
    Record* slots = slots_.load(std::memory_order_acquire);
    if (slots != nullptr) [[likely]]
      return slots;
    // Two writer threads may race for the first write: one allocation wins.
    Record* fresh = static_cast<Record*>(std::calloc(Capacity, sizeof(Record)));
    if (fresh == nullptr) std::abort();
    if (!slots_.compare_exchange_strong(slots, fresh, std::memory_order_acq_rel)) {
      std::free(fresh);
      return slots;
    }
    return fresh;
  }

  std::atomic<Record*> slots_{nullptr};
  std::atomic<uint64_t> total_{0};
};
