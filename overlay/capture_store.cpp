// Capture store: the load log, the freezing of outgoing overlays before a
// device load overwrites them, and the preserve thread that writes them.
#include "overlay/capture_store.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <thread>

#include "core/core.h"
#include "overlay/capture_state.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kPathLimit = 768;
// Once the log is full, new addresses are dropped, while addresses already in it are still
// updated.
constexpr uint32_t kLoadLogLimit = 4096;

struct OverlayLoadLogEntry {
  uint32_t address;
  std::vector<uint8_t> bytes;
  uint32_t flag;
};

// The mutex guards the pending list, the stop flag and the starting of the thread. Each snapshot
// has one owner: the queue, or the thread while it writes.
struct PreserveQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::unique_ptr<OverlayCaptureSnapshot>> pending;
  bool stop = false;
  std::thread thread;
};

// Only the sequence is atomic; the other fields have no lock, so the load hooks and the queries
// must not run at the same time.
struct CaptureStore {
  int32_t load_log_enabled = 0;
  int32_t armed = 0;
  std::vector<OverlayLoadLogEntry> load_log;
  std::atomic<uint64_t> write_sequence{0};
};

CaptureStore& store() {
  static CaptureStore s;
  return s;
}

// Never destroyed: a preserve thread still running at exit must not meet a
// destroyed queue.
PreserveQueue& queue() {
  static PreserveQueue* q = new PreserveQueue;
  return *q;
}

// Starts at 1 and serves frozen and live captures alike, so numbers compare across both. Relaxed
// order is enough because only the counter itself matters.
uint64_t next_sequence() { return store().write_sequence.fetch_add(1, std::memory_order_relaxed) + 1; }

// The result only borrows the snapshot's arrays, so the snapshot must outlive it.
OverlayCaptureEvidence evidence_of(const OverlayCaptureSnapshot& s) {
  return {s.mask_words,      s.page_mask.data(), s.entry_all.data(), s.entry_segments.data(),
          s.executed.data(), s.ram.data()};
}

bool page_has_execution(const uint32_t* executed, uint32_t page) {
  const uint32_t* words = executed + page * 32;  // 1,024 word bits per page
  return std::any_of(words, words + 32, [](uint32_t w) { return w != 0; });
}

void clear_page_evidence(uint32_t page) {
  // 128 bytes are the page's 32 bitmap words. The two page-level bitmaps need the same clearing to
  // agree with them; page 35 is bit 3 of word 1.
  std::memset(&psx_capture.executed[page * 32], 0, 128);
  for (auto& entry : psx_capture.entry) std::memset(&entry[page * 32], 0, 128);
  psx_capture.executed_pages[page >> 5] &= ~(1u << (page & 31));
  overlay_capture_summary[page >> 5] &= ~(1u << (page & 31));
}

void preserve_thread_body() {
  platform_thread_set_name("overlay-preserve-write");
  PreserveQueue& q = queue();
  for (;;) {
    std::unique_ptr<OverlayCaptureSnapshot> snapshot;
    bool stopping;
    {
      std::unique_lock<std::mutex> lock(q.mutex);
      // The wait also ends on stop, but the thread returns only once nothing is pending, so
      // shutdown first drains the queue.
      q.wake.wait(lock, [&] { return !q.pending.empty() || q.stop; });
      if (q.pending.empty()) return;
      snapshot = std::move(q.pending.front());
      q.pending.pop_front();
    }
    // Written without the queue lock, so a thread queueing a new snapshot does not wait for the
    // disk.
    snapshot->digest = overlay_capture_write_file(evidence_of(*snapshot), "preserve-outgoing", snapshot->sequence);
    if (snapshot->digest) continue;
    uint32_t attempts = ++snapshot->attempts;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      stopping = q.stop;
      // Until shutdown a failed snapshot is retried without limit, from the back of the queue so
      // that others get their turn. After stop, the fifth failure gives it up. The count includes
      // failures from before the stop.
      if (!stopping || attempts <= 4) q.pending.push_back(std::move(snapshot));
    }
    // Still set only when it was not moved back into the queue.
    if (snapshot) {
      platform_print_stderr(
          "varnlode: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
      continue;
    }
    // Waits 100, 200 and 300 ms after the first three failures, then one second each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempts <= 3 ? attempts * 100 : 1000));
  }
}

bool queue_snapshot(std::unique_ptr<OverlayCaptureSnapshot> snapshot) {
  // On failure the snapshot is freed with the parameter, and the caller has to capture
  // synchronously.
  if (!overlay_capture_start_writer()) return false;
  PreserveQueue& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.pending.push_back(std::move(snapshot));
  }
  q.wake.notify_one();
  return true;
}

// Another capture file has no published capture yet.
void use_capture_file(const std::string& path) {
  OverlayCaptureFiles& files = overlay_capture_files();
  {
    std::lock_guard<std::mutex> lock(files.file_mutex);
    files.path = path;
    // Without the reset, a snapshot older than the last one published to the previous file would
    // be refused as the latest here. The journal path does not follow: it is derived in
    // overlay_capture_configure_history, so set the capture path first.
    files.last_published = 0;
  }
  overlay_capture_start_writer();
}

}  // namespace

OverlayCaptureFiles& overlay_capture_files() {
  static OverlayCaptureFiles files;
  return files;
}

int32_t overlay_capture_set_path(const char* path) {
  if (!path || !*path) path = "overlay_captures.json";
  size_t length = std::strlen(path);
  if (length >= kPathLimit) {
    platform_print_stderr("varnlode: overlay capture path is too long (%zu bytes)\n", length);
    return 0;
  }
  use_capture_file(path);
  return 1;
}

void overlay_capture_set_root(const char* folder) {
  use_capture_file(std::string(folder ? folder : ".") + "/overlay_captures.json");
}

void overlay_capture_set_root_dir(const char* folder) { overlay_capture_set_root(folder); }

// Points into the stored string, so it must be fetched again after the path changes.
const char* overlay_capture_path() { return overlay_capture_files().path.c_str(); }

int32_t overlay_capture_start_writer() {
  PreserveQueue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  // A joined thread is no longer joinable, so a call after shutdown starts a new one; `stop` must
  // be cleared, or that one would quit as soon as the queue was empty.
  if (!q.thread.joinable()) {
    q.stop = false;
    try {
      q.thread = std::thread(preserve_thread_body);
    } catch (const std::system_error&) {
      return 0;
    }
  }
  return 1;
}

// Gates more than the log: the store is armed only while this is on, and until then
// overlay_capture_write returns 0 and nothing is preserved.
void overlay_capture_enable_load_log(int32_t enabled) { store().load_log_enabled = enabled; }

void overlay_capture_configure_history(int32_t durable, const char* snapshot_dir, const char* game_name) {
  OverlayCaptureFiles& files = overlay_capture_files();
  std::lock_guard<std::mutex> lock(files.file_mutex);
  files.durable = durable;
  files.snapshot_dir.clear();
  // Begins a new journal session: numbering restarts, and the forgotten digest lets the next
  // capture be recorded even if it matches the last one.
  files.addendum_sequence = 0;
  files.last_digest = 0;
  files.last_digest_valid = false;

  files.game_tag.clear();
  for (const char* c = game_name ? game_name : ""; *c && files.game_tag.size() < 63; ++c) {
    // The tag ends up in file names and unescaped JSON, so other characters become '_': "Foo: Bar"
    // turns into "Foo__Bar".
    bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-';
    files.game_tag += keep ? *c : '_';
  }
  if (files.game_tag.empty()) files.game_tag = "UNKNOWN";
  if (snapshot_dir && *snapshot_dir) files.snapshot_dir = std::string(snapshot_dir).substr(0, 599);

  size_t slash = files.path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "." : files.path.substr(0, std::min<size_t>(slash, 511));
  files.addendum_path = (folder + "/overlay_captures.addendum.jsonl").substr(0, 599);
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  // Time and process id keep the snapshot names of different runs apart although their sequences
  // start over.
  files.run_tag = (std::string(stamp) + "-p" + std::to_string(::getpid())).substr(0, 63);

  if (durable)
    platform_print_stdout("varnlode: durable overlay capture history enabled (%s%s%s)\n", files.addendum_path.c_str(),
                          files.snapshot_dir.empty() ? "" : "; immutable dir=", files.snapshot_dir.c_str());
}

const char* overlay_capture_addendum_path() { return overlay_capture_files().addendum_path.c_str(); }

void overlay_capture_note_load(uint32_t address, uint32_t length, const uint8_t* bytes) {
  CaptureStore& s = store();
  if (!length || !s.load_log_enabled) return;
  if (!s.armed) {
    if (!psx_exec_entry_reached()) return;
    s.armed = 1;
  }
  try {
    for (OverlayLoadLogEntry& entry : s.load_log) {
      // One entry per exact address: identical bytes change nothing, other bytes or another length
      // replace the old image. Overlapping loads at different addresses stay separate.
      if (entry.address != address) continue;
      if (entry.bytes.size() == length && std::memcmp(entry.bytes.data(), bytes, length) == 0) return;
      entry.bytes.assign(bytes, bytes + length);
      entry.flag = 0;
      return;
    }
    if (s.load_log.size() < kLoadLogLimit)
      s.load_log.push_back({address, std::vector<uint8_t>(bytes, bytes + length), 0});
  } catch (const std::bad_alloc&) {
    // Out of memory: the load goes unlogged.
  }
}

// Must be called while RAM still holds the outgoing code, before the load writes to it.
void overlay_capture_preserve_range(uint32_t address, uint32_t length) {
  CaptureStore& s = store();
  if (!length || !s.load_log_enabled || !s.armed) return;
  const uint32_t ram_size = psx_memory_map.ram_size;
  uint32_t start = address & psx_memory_map.ram_mask & 0x7FFFFF;
  if (start >= ram_size) return;
  // A sum that wraps around 32 bits is taken as reaching the end of RAM. The last page below comes
  // from end - 1, so 0x10800 plus 0x800 touches page 16 only.
  uint32_t end = start + length < start ? ram_size : std::min(start + length, ram_size);
  uint32_t first_page = start / kPageBytes, last_page = (end - 1) / kPageBytes;
  bool executed = false;
  for (uint32_t page = first_page; page <= last_page && !executed; ++page)
    executed = page_has_execution(psx_capture.executed, page);
  if (!executed) return;

  uint32_t from = first_page * kPageBytes, to = (last_page + 1) * kPageBytes;
  std::unique_ptr<OverlayCaptureSnapshot> snapshot = overlay_capture_snapshot(from, to);
  // Without memory or a thread, the capture is written here from live RAM, which delays the load
  // but still comes before the overwrite.
  if (!snapshot || !queue_snapshot(std::move(snapshot))) {
    if (!overlay_capture_write("preserve-sync-fallback", from, to, 1))
      platform_print_stderr("varnlode: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
  }
  // Follows the copy, which needs these bits, and happens even if saving failed: old marks would
  // otherwise be credited to the new code.
  for (uint32_t page = first_page; page <= last_page; ++page) clear_page_evidence(page);
  psx_interp_forget_ready_words();  // the interpreter marks the new code afresh
}

uint32_t overlay_capture_entries() { return uint32_t(store().load_log.size()); }

int32_t overlay_capture_armed() { return store().armed; }

uint32_t overlay_capture_load_crc(uint32_t address, uint32_t length) {
  std::vector<uint8_t> image(length, 0);
  for (const OverlayLoadLogEntry& entry : store().load_log) {
    uint64_t entry_end = uint64_t(entry.address) + entry.bytes.size();
    // Only loads wholly inside the range count, and gaps stay zero. For 0x80010000 and length
    // 0x2000, 0x800 bytes at 0x80011000 land at offset 0x1000, while 0x1800 bytes there are
    // skipped. Addresses are compared with their segment bits.
    if (entry.address < address || entry_end > uint64_t(address) + length) continue;
    std::memcpy(image.data() + (entry.address - address), entry.bytes.data(), entry.bytes.size());
  }
  return psx_crc32(image.data(), length);
}

void overlay_capture_page_mask(uint32_t* mask, uint32_t words, const uint32_t* executed, uint32_t start, uint32_t end,
                               int32_t widen) {
  std::memset(mask, 0, size_t(words) * 4);
  const uint32_t ram_size = psx_memory_map.ram_size;
  end = std::min(end, ram_size);
  if (start >= end) return;
  uint32_t last = (end - 1) / kPageBytes, first = start / kPageBytes;
  // Widening looks one page further on each side but stays inside RAM: pages 3 to 4 become 2 to 5.
  // A neighbour is marked only if code ran in it.
  if (widen && last + 1 < ram_size / kPageBytes) ++last;
  if (widen && start >= kPageBytes) --first;
  for (uint32_t page = first; page <= last && page / 32 < words; ++page)
    if (page_has_execution(executed, page)) mask[page >> 5] |= 1u << (page & 31);
}

std::unique_ptr<OverlayCaptureSnapshot> overlay_capture_snapshot(uint32_t start, uint32_t end) {
  try {
    auto s = std::make_unique<OverlayCaptureSnapshot>();
    const uint32_t ram_size = psx_memory_map.ram_size;
    // Copying all of RAM and the bitmaps lets the game overwrite both while the preserve thread
    // writes.
    s->ram.assign(psx_memory_map.ram, psx_memory_map.ram + ram_size);
    s->entry_all.assign(psx_capture.entry[0], psx_capture.entry[0] + kCaptureWords);
    s->entry_segments.assign(psx_capture.entry[1], psx_capture.entry[1] + 3 * kCaptureWords);
    s->executed.assign(psx_capture.executed, psx_capture.executed + kCaptureWords);
    s->mask_words = psx_mem_code_dirty_word_count();
    s->page_mask.resize(s->mask_words);
    overlay_capture_page_mask(s->page_mask.data(), s->mask_words, s->executed.data(), start, end, 1);
    s->sequence = next_sequence();
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint64_t overlay_capture_write(const char* reason, uint32_t start, uint32_t end, int32_t widen) {
  if (!store().armed) return 0;
  std::vector<uint32_t> mask(psx_mem_code_dirty_word_count());
  overlay_capture_page_mask(mask.data(), uint32_t(mask.size()), psx_capture.executed, start, end, widen);
  // These pointers refer to live memory, so RAM and bitmaps must stay unchanged until the write
  // returns.
  OverlayCaptureEvidence live{uint32_t(mask.size()), mask.data(),          psx_capture.entry[0],
                              psx_capture.entry[1],  psx_capture.executed, psx_memory_map.ram};
  return overlay_capture_write_file(live, reason, next_sequence());
}

uint64_t overlay_capture_dump_now() {
  return overlay_capture_write("shutdown-or-manual", 0, psx_memory_map.ram_size, 0);
}

void overlay_capture_shutdown() {
  PreserveQueue& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (!q.thread.joinable()) return;
    // Set under the lock so that the thread cannot miss it between testing its condition and going
    // to sleep. The join comes after the lock is released, since the thread needs it to drain the
    // queue.
    q.stop = true;
  }
  q.wake.notify_all();
  q.thread.join();
}
