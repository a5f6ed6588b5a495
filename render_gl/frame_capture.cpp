// Command-list capture. Records are copied as they pass the executor; a
// primitive or fill landing in another display rectangle than the last one
// means the game started drawing the next frame's buffer, so the list
// switches there. Geometry items carry what the camera solver matches on.
#include "render_gl/frame_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "render_gl/hooks/framegen.h"

namespace {

constexpr int kHistory = 4;
constexpr size_t kRecordBytesStart = 1u << 20;
constexpr size_t kOffsetsStart = 8192;
constexpr size_t kGeometryStart = 4096;
// Allowed difference per coordinate: 100 matches 101.5 but not 101.6.
constexpr float kCameraMatchTolerance = 1.5f;

struct DisplayRect {
  int32_t x, y, w, h;
  // Right and bottom edges are outside: x 0 with w 320 holds 0 to 319, so displays lying side by
  // side do not overlap.
  bool contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// The lists form a ring with current as the one being filled. The precise and camera fields are
// pending data for a coming primitive, while state follows the draw area and offset across list
// switches.
struct CaptureState {
  FrameGenCommandList lists[kFrameGenLists];
  int32_t current;
  DisplayRect history[kHistory];
  int32_t history_count;
  // Index into history of the display being drawn, or -1 when none is known; it must be dropped
  // whenever history entries move.
  int32_t display_index = -1;
  bool precise_on;
  int32_t precise[6];  // x0, y0, x1, y1, x2, y2 in 16.16
  uint8_t camera[kCameraRecordBytes];
  bool camera_valid;
  uint64_t camera_count;
  FrameGenRenderState state{{0, 0, 1023, 511}, {0, 0}};
};

CaptureState capture;

// Copied with memcpy because the payload pointer carries no alignment promise.
int32_t word(const void* payload, uint32_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof(v));
  return v;
}

double real(const void* payload, uint32_t offset) {
  double v;
  std::memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof(v));
  return v;
}

uint32_t lo16(const void* payload, uint32_t offset) { return uint32_t(word(payload, offset)) & 0xFFFF; }

bool captured_op(int op) {
  return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
         op == 33 || op == 39 || op == 41;
}

// The smallest payload each op reads; shorter records are not captured.
uint32_t payload_needed(int op) {
  switch (op) {
    case 5: return 28;
    case 7: return 20;
    case 9: return 28;
    case 10: return 36;
    case 11: return 60;
    case 12: return 76;
    case 20: return 16;
    case 21: return 8;
    case 28: return 216;
    default: return 0;
  }
}

FrameGenCommandList& current_list() { return capture.lists[capture.current]; }

// Clearing keeps the vectors' capacity, so a reused list seldom allocates. The state is copied
// because the op 20 and 21 records that set it may lie in an earlier list.
void start_list(FrameGenCommandList& list) {
  list.records.clear();
  list.offsets.clear();
  list.geometry.clear();
  list.valid = false;
  list.start_state = capture.state;
  capture.precise_on = false;
  capture.camera_valid = false;
}

// Vectors grow by doubling; the first growth takes the starting capacity.
template <typename T>
bool make_room(std::vector<T>& v, size_t more, size_t start) {
  if (v.size() + more <= v.capacity()) return true;
  size_t capacity = std::max(v.capacity(), start);
  while (capacity < v.size() + more) capacity *= 2;
  try {
    v.reserve(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A record is a 16-bit op, 16 zero bits, the 32-bit unpadded size, then the payload padded with
// zeros to 4 bytes. A 6-byte payload therefore takes 16 bytes in all.
bool append_record(FrameGenCommandList& list, int op, const void* payload, uint32_t size) {
  const size_t padded = (size_t(size) + 3) & ~size_t(3);
  // Room is reserved in both vectors before either changes, so records and offsets stay in step
  // when memory runs out.
  if (!make_room(list.records, 8 + padded, kRecordBytesStart) || !make_room(list.offsets, 1, kOffsetsStart))
    return false;
  const uint32_t offset = uint32_t(list.records.size());
  const uint16_t head[2] = {uint16_t(op), 0};
  list.records.resize(offset + 8 + padded, 0);
  std::memcpy(list.records.data() + offset, head, sizeof(head));
  std::memcpy(list.records.data() + offset + 4, &size, sizeof(size));
  if (size > 0) std::memcpy(list.records.data() + offset + 8, payload, size);
  list.offsets.push_back(offset);
  return true;
}

// The corner a draw or fill starts from, to find the display it draws into.
bool target_corner(int op, const void* payload, int32_t* x, int32_t* y) {
  if (op == 7) {
    *x = word(payload, 0);
    *y = word(payload, 4);
    return true;
  }
  // Draws are placed by the draw area's corner, not by their vertices, which may lie outside the
  // display.
  if ((op >= 9 && op <= 17) || op == 28) {
    *x = capture.state.draw_area[0];
    *y = capture.state.draw_area[1];
    return true;
  }
  return false;
}

// Must run before the record is appended, so that the draw which reveals a new display opens the
// new list instead of ending the old one. A corner outside all known displays changes nothing.
void route(int op, const void* payload) {
  int32_t x = 0, y = 0;
  if (!target_corner(op, payload, &x, &y)) return;
  for (int32_t j = 0; j < capture.history_count; ++j) {
    if (!capture.history[j].contains(x, y)) continue;
    if (j == capture.display_index) return;
    // With no display known yet, what was gathered so far belongs to no known frame and is thrown
    // away; otherwise the list is handed over through the hook.
    if (capture.display_index < 0)
      start_list(current_list());
    else
      framegen_hooks.framegen_close_command_list();
    capture.display_index = j;
    return;
  }
}

// Builds the hash from the op, texture coordinates and other attributes but not the positions, so
// a triangle that only moves keeps its hash. Positions are stored apart, as three x values
// followed by three y values.
void fill_item(int op, const void* payload, FrameGenGeometryItem& item) {
  uint32_t words[11];
  int n = 0;
  int32_t px[3], py[3];
  switch (op) {
    case 9:
      words[n++] = 9;
      words[n++] = lo16(payload, 24);
      for (int i = 0; i < 3; ++i) px[i] = word(payload, 8 * i), py[i] = word(payload, 8 * i + 4);
      break;
    case 10:
      words[n++] = 10;
      for (int i = 0; i < 3; ++i) px[i] = word(payload, 12 * i), py[i] = word(payload, 12 * i + 4);
      break;
    case 11:
    case 12: {
      // Op 12 vertices have a fifth word, which is left out of the hash.
      const uint32_t stride = op == 11 ? 16 : 20;
      for (int i = 0; i < 3; ++i) {
        px[i] = word(payload, stride * i);
        py[i] = word(payload, stride * i + 4);
        words[n++] = lo16(payload, stride * i + 8) | lo16(payload, stride * i + 12) << 16;
      }
      const uint32_t tail = op == 11 ? 48 : 60;
      words[n++] = uint32_t(op);
      words[n++] = lo16(payload, tail);
      words[n++] = lo16(payload, tail + 4);
      words[n++] = lo16(payload, tail + 8);
      if (op == 12) words[n++] = uint32_t(word(payload, 72));
      break;
    }
    default:  // 28: projected vertices of eight doubles each
      for (int i = 0; i < 3; ++i) {
        // Texture coordinates keep four fractional bits: 10.5 becomes 168. Rounding is downward,
        // also below zero, before the cut to 16 bits.
        const uint32_t u = uint32_t(int32_t(std::floor(real(payload, 64 * i + 24) * 16))) & 0xFFFF;
        const uint32_t v = uint32_t(int32_t(std::floor(real(payload, 64 * i + 32) * 16))) & 0xFFFF;
        words[n++] = u | v << 16;
      }
      words[n++] = 28;
      for (uint32_t offset : {192u, 196u, 200u, 204u}) words[n++] = uint32_t(word(payload, offset));
      break;
  }
  item.hash = framegen_hash_words(0x811c9dc5u, words, n);
  for (int i = 0; i < 3; ++i) {
    float x, y;
    // Op 28 carries its own fractional positions, so they come before a pending precise record;
    // whole-number corners are the last choice.
    if (op == 28) {
      x = float(real(payload, 64 * i));
      y = float(real(payload, 64 * i + 8));
    } else if (capture.precise_on) {
      // 16.16 fixed point: 98304 becomes 1.5.
      x = float(capture.precise[2 * i]) / 65536.0f;
      y = float(capture.precise[2 * i + 1]) / 65536.0f;
    } else {
      x = float(px[i]);
      y = float(py[i]);
    }
    item.positions[i] = x;
    item.positions[3 + i] = y;
  }
}

// The camera record holds its three corners as x, y integer pairs at bytes 12, 20 and 28. All
// three must agree in the same vertex order.
bool matches_camera(const FrameGenGeometryItem& item) {
  if (!capture.camera_valid) return false;
  for (int i = 0; i < 3; ++i) {
    int32_t cx, cy;
    std::memcpy(&cx, capture.camera + 12 + 8 * i, 4);
    std::memcpy(&cy, capture.camera + 16 + 8 * i, 4);
    if (std::fabs(item.positions[i] - float(cx)) > kCameraMatchTolerance ||
        std::fabs(item.positions[3 + i] - float(cy)) > kCameraMatchTolerance)
      return false;
  }
  return true;
}

// Call only after append_record succeeded, since record_index points at the newest offset. If no
// room can be made, the record stays in the list without a geometry item.
void add_geometry(FrameGenCommandList& list, int op, const void* payload) {
  if (!make_room(list.geometry, 1, kGeometryStart)) return;
  FrameGenGeometryItem item{};
  item.record_index = int32_t(list.offsets.size()) - 1;
  fill_item(op, payload, item);
  // Without a match the camera fields stay zero from the initialisation above.
  if (matches_camera(item)) {
    std::memcpy(item.camera_match, capture.camera, sizeof(item.camera_match));
    for (int i = 0; i < 12; ++i) {
      int32_t v;
      std::memcpy(&v, capture.camera + 36 + 4 * i, 4);
      item.camera[i] = float(v);
    }
  }
  std::copy(capture.state.draw_area, capture.state.draw_area + 4, item.draw_area);
  list.geometry.push_back(item);
}

}  // namespace

// FNV-1a over the bytes of each word, lowest first, so the result does not depend on the machine's
// byte order. Passing an earlier result as start continues that hash.
uint32_t framegen_hash_words(uint32_t start, const uint32_t* words, int n) {
  uint32_t hash = start;
  for (int i = 0; i < n; ++i) {
    for (int b = 0; b < 4; ++b) {
      hash ^= (words[i] >> (8 * b)) & 0xFF;
      hash *= 16777619u;
    }
  }
  return hash;
}

void gl_rt_capture_record(int op, const void* payload, uint32_t size) {
  // Camera records are held for the next primitive and not put in the list; a newer one replaces
  // one still waiting.
  if (op == 38) {
    if (size < kCameraRecordBytes) return;
    std::memcpy(capture.camera, payload, kCameraRecordBytes);
    capture.camera_valid = true;
    capture.camera_count += 1;
    return;
  }
  if (!captured_op(op) || size < payload_needed(op)) return;
  route(op, payload);
  // Taken after route, which may have switched lists; a reference fetched earlier could point at
  // the finished one.
  FrameGenCommandList& list = current_list();
  const bool appended = append_record(list, op, payload, size);
  // The state is updated even if the append failed, because route and later items rely on the
  // current draw area.
  if (op == 20) std::memcpy(capture.state.draw_area, payload, sizeof(capture.state.draw_area));
  if (op == 21) std::memcpy(capture.state.draw_offset, payload, sizeof(capture.state.draw_offset));
  if (op == 5) {
    capture.precise_on = word(payload, 0) != 0;
    if (capture.precise_on) std::memcpy(capture.precise, static_cast<const uint8_t*>(payload) + 4, 24);
  }
  // Ops 13 to 17 are captured as records but get no geometry item.
  if (op == 9 || op == 10 || op == 11 || op == 12 || op == 28) {
    if (appended) add_geometry(list, op, payload);
    // A precise or camera record applies to the one primitive after it.
    capture.precise_on = false;
    capture.camera_valid = false;
  }
}

// The display history, draw state and camera count survive a reset. With the index at -1, the next
// draw into a known display starts the list afresh.
void gl_rt_capture_reset() {
  for (FrameGenCommandList& list : capture.lists) list.valid = false;
  capture.display_index = -1;
  start_list(current_list());
}

// Moves to the next slot of the ring and empties it, so the oldest list is lost at this point.
void gl_rt_capture_advance() {
  capture.current = (capture.current + 1) % kFrameGenLists;
  start_list(current_list());
}

FrameGenCommandList& gl_rt_capture_list(int age) {
  // Age 0 is the list being filled and 1 the one before it. The remainder can be negative, so the
  // count is added and reduced again: with three lists, current 0 and age 1 give -1, then 2.
  return capture.lists[((capture.current - age) % kFrameGenLists + kFrameGenLists) % kFrameGenLists];
}

void gl_rt_capture_note_display(int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t i = 0; i < capture.history_count; ++i) {
    DisplayRect& r = capture.history[i];
    // The same corner means the same display, so a size change is made in place and display_index
    // stays right.
    if (r.x == x && r.y == y) {
      r.w = w;
      r.h = h;
      return;
    }
  }
  if (capture.history_count == kHistory) {
    std::move(capture.history + 1, capture.history + kHistory, capture.history);
    capture.history_count -= 1;
    // All entries moved down one place, so the old index would name another display.
    capture.display_index = -1;
  }
  capture.history[capture.history_count++] = DisplayRect{x, y, w, h};
}

int32_t gl_rt_capture_display_index() { return capture.display_index; }

// Counts the camera records accepted, whether or not a primitive matched them.
uint64_t gl_rt_capture_camera_count() { return capture.camera_count; }
