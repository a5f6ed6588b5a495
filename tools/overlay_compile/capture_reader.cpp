// The capture file as the driver reads it: a JSON array of entries of schema
// v3. The reader takes only what it needs and refuses anything malformed, so
// a damaged file fails the run with a message instead of a wrong shard.
#include <map>
#include <memory>
#include <string_view>

#include "tools/overlay_compile/overlay_compile.h"

namespace VarnlodeV4 {

namespace {

constexpr std::string_view kSchema = "varnlode overlay capture v3";
constexpr int kMaxDepth = 16;

// One node of the parsed tree. `kind` tells which member holds the value; for kBool and kNull
// nothing else is filled, so true and false cannot be told apart afterwards.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
};

// A recursive-descent parser over bytes it does not own, so the text must outlive it. `at_` is the
// shared cursor: each successful step leaves it just past what it consumed, and a failure ends the
// parse.
class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> text) : text_(text) {}

  bool document(Json& out) {
    if (!value(out, 0)) return false;
    space();
    return at_ == text_.size() || fail("text after the array");
  }
  const std::string& error() const { return error_; }

 private:
  // Only the first failure is recorded. An outer step may fail again on the way out, as "expected
  // a key" does after string() has reported an unterminated string, and the innermost reason with
  // its offset is the useful one.
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(at_);
    return false;
  }
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool literal(std::string_view word) {
    // The length is tested first so that the view never reaches past the end of the text.
    if (text_.size() - at_ < word.size() ||
        std::string_view(reinterpret_cast<const char*>(text_.data()) + at_, word.size()) != word)
      return fail("bad literal");
    at_ += word.size();
    return true;
  }
  // Expects the cursor on the opening quote and appends the decoded characters to `out`. Bytes of
  // 0x80 and above are copied unchanged.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = static_cast<char>(text_[at_++]);
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("control byte in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      const char e = static_cast<char>(text_[at_++]);
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (text_.size() - at_ < 4) return fail("short \\u escape");
          unsigned v = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = static_cast<char>(text_[at_++]);
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) return fail("bad \\u escape");
            v = v << 4 | unsigned(d);
          }
          // Names and addresses are ASCII; anything wider is kept as '?'.
          out += v < 0x80 ? static_cast<char>(v) : '?';
          break;
        }
        default:
          return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }
  // Gathers any run of number characters and leaves the grammar to strtod, which must consume all
  // of it. "1-2" is gathered whole, but strtod stops after the 1, so it is refused. An unexpected
  // character gathers nothing and also ends here as a bad number.
  bool number(double& out) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' || text_[at_] == 'e' ||
                                  text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
      ++at_;
    const std::string digits(reinterpret_cast<const char*>(text_.data()) + start, at_ - start);
    char* end = nullptr;
    out = std::strtod(digits.c_str(), &end);
    return (!digits.empty() && end == digits.c_str() + digits.size()) || fail("bad number");
  }
  // Parses one value of any kind into `out`, which must be freshly constructed because strings and
  // items are appended. The depth limit bounds the recursion, so deeply nested input fails with a
  // message instead of exhausting the stack.
  bool value(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    space();
    if (at_ >= text_.size()) return fail("unexpected end");
    const char c = static_cast<char>(text_[at_]);
    if (c == '"') {
      out.kind = Json::kString;
      return string(out.text);
    }
    if (c == '[' || c == '{') {
      const bool array = c == '[';
      out.kind = array ? Json::kArray : Json::kObject;
      ++at_;
      space();
      // The empty container is handled apart from the loop, which needs an element after each
      // comma; "[1,]" therefore fails.
      if (at_ < text_.size() && text_[at_] == (array ? ']' : '}')) {
        ++at_;
        return true;
      }
      for (;;) {
        space();
        if (array) {
          out.items.emplace_back();
          // The reference to the new item stays valid during the recursion, since nested values
          // are added to that item's own lists and not to this one.
          if (!value(out.items.back(), depth + 1)) return false;
        } else {
          std::string key;
          if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return fail("expected a key");
          space();
          if (at_ >= text_.size() || text_[at_] != ':') return fail("expected ':'");
          ++at_;
          Json field;
          if (!value(field, depth + 1)) return false;
          // When a key is repeated, the last value wins.
          out.fields[key] = std::move(field);
        }
        space();
        if (at_ < text_.size() && text_[at_] == ',') {
          ++at_;
          continue;
        }
        if (at_ < text_.size() && text_[at_] == (array ? ']' : '}')) {
          ++at_;
          return true;
        }
        return fail(array ? "expected ',' or ']'" : "expected ',' or '}'");
      }
    }
    if (c == 't' || c == 'f') {
      out.kind = Json::kBool;
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    out.kind = Json::kNumber;
    return number(out.number);
  }

  std::span<const std::uint8_t> text_;
  std::size_t at_ = 0;
  std::string error_;
};

// Strict decoder: the length must be a multiple of four, and line breaks or other characters are
// refused. Each group of four characters forms 24 bits, from which padding drops one or two bytes:
// "TWE=" has one pad and gives the two bytes "Ma".
bool decode_base64(const std::string& text, std::vector<std::uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  out.clear();
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int d;
      if (c >= 'A' && c <= 'Z') d = c - 'A';
      else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
      else if (c >= '0' && c <= '9') d = c - '0' + 52;
      else if (c == '+') d = 62;
      else if (c == '/') d = 63;
      else if (c == '=' && i + 4 == text.size() && k >= 2) { d = 0; ++pad; }
      else return false;
      // Once padding has begun, only padding may follow, so "TQ=A" is refused.
      if (pad && c != '=') return false;
      v = v << 6 | std::uint32_t(d);
    }
    out.push_back(std::uint8_t(v >> 16));
    if (pad < 2) out.push_back(std::uint8_t(v >> 8));
    if (pad < 1) out.push_back(std::uint8_t(v));
  }
  return true;
}

// "0x" and exactly eight hexadecimal digits.
bool parse_address(const Json& item, std::uint32_t& out) {
  if (item.kind != Json::kString || item.text.size() != 10 || item.text[0] != '0' || item.text[1] != 'x') return false;
  std::uint32_t v = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    const char h = item.text[i];
    const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | std::uint32_t(d);
  }
  out = v;
  return true;
}

// A missing field and one of the wrong kind both give nullptr, so callers need a single test. The
// pointer refers into `object` and lasts only as long as it does.
const Json* field(const Json& object, const char* name, Json::Kind kind) {
  const auto it = object.fields.find(name);
  return it != object.fields.end() && it->second.kind == kind ? &it->second : nullptr;
}

// A list of word addresses, each inside the entry in the segment's form.
bool address_list(const Json* list, std::uint32_t base, std::uint32_t size, std::vector<std::uint32_t>& out) {
  // Accepts the null that field() returns for a missing list, so the two calls can be nested. An
  // empty list is valid.
  if (!list) return false;
  for (const Json& item : list->items) {
    std::uint32_t a;
    // Testing a < base first keeps the subtraction from wrapping, and comparing the offset avoids
    // computing base + size. With base 0x80010000 and size 0x100, 0x800100FC is accepted and
    // 0x80010100 is not.
    if (!parse_address(item, a) || (a & 3) || a < base || a - base >= size) return false;
    out.push_back(a);
  }
  return true;
}

// Checks one entry and fills it field by field, so `entry` is partly filled on failure. Every
// failing path sets `why`, which the caller relies on.
bool read_entry(const Json& object, CaptureEntry& entry, std::string& why) {
  const Json* schema = field(object, "schema", Json::kString);
  if (!schema || schema->text != kSchema) return (why = "not \"" + std::string(kSchema) + "\""), false;
  const Json* load = field(object, "load_addr", Json::kString);
  const Json* size = field(object, "size", Json::kNumber);
  const Json* b64 = field(object, "bytes_b64", Json::kString);
  // The mask demands a kseg0 address on a 4 KiB boundary: 0x80010000 passes, while 0xA0010000 and
  // 0x80010800 are refused.
  if (!load || !parse_address(*load, entry.load_addr) || (entry.load_addr & 0xE0000FFFu) != 0x80000000u)
    return (why = "bad load_addr"), false;
  // The range is tested before the conversion to an integer, which is undefined for a double that
  // does not fit. Comparing the converted value back refuses fractions such as 4.5.
  if (!size || size->number < 4 || size->number > 0x800000 || size->number != double(std::uint32_t(size->number)))
    return (why = "bad size"), false;
  if (!b64 || !decode_base64(b64->text, entry.bytes) || entry.bytes.size() != std::uint32_t(size->number))
    return (why = "bytes_b64 is not base64 of the stated size"), false;
  const std::uint32_t n = std::uint32_t(entry.bytes.size());
  // The same bytes are reachable through three segments, and each list must use its own form: for
  // load_addr 0x80010000 the bases are 0x00010000 in kuseg, 0x80010000 in kseg0 and 0xA0010000 in
  // kseg1. Seeds use the kseg0 form.
  const std::uint32_t phys = entry.load_addr & 0x1FFFFFFFu;
  const Json* segments = field(object, "dispatch_entry_segments", Json::kObject);
  if (!address_list(field(object, "seeds", Json::kArray), entry.load_addr, n, entry.seeds) || !segments ||
      !address_list(field(*segments, "kuseg", Json::kArray), phys, n, entry.kuseg) ||
      !address_list(field(*segments, "kseg0", Json::kArray), entry.load_addr, n, entry.kseg0) ||
      !address_list(field(*segments, "kseg1", Json::kArray), phys | 0xA0000000u, n, entry.kseg1))
    return (why = "an address list is missing or names a word outside the entry"), false;
  return true;
}

}  // namespace

// The whole text is parsed before any entry is examined. `entries` is left alone if that fails,
// but a bad entry later leaves the ones before it in the vector, so use it only when the result is
// true.
bool parse_capture_file(std::span<const std::uint8_t> text, std::vector<CaptureEntry>& entries, std::string& error) {
  Json document;
  Parser parser(text);
  if (!parser.document(document)) {
    error = "not JSON: " + parser.error();
    return false;
  }
  if (document.kind != Json::kArray) {
    error = "not an array of entries";
    return false;
  }
  entries.clear();
  for (std::size_t i = 0; i < document.items.size(); ++i) {
    CaptureEntry entry;
    std::string why;
    if (document.items[i].kind != Json::kObject || !read_entry(document.items[i], entry, why)) {
      // An empty `why` means read_entry was never called, because the item was not an object.
      error = "entry " + std::to_string(i) + ": " + (why.empty() ? "not an object" : why);
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace VarnlodeV4
