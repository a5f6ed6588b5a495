// Walks a TOML document's keys and table headers the way the document nests
// them, to refuse a definition under a key that holds an array before toml11
// sees it: toml11 takes such a key for an array of tables and reads before an
// empty array. The walk is permissive: where the text stops being TOML it
// stops and leaves the refusal to toml11, so only a document that extends an
// array (never valid) is refused here.
#include <map>
#include <memory>
#include <string>
#include <toml.hpp>
#include <vector>

#include "text/toml_file.h"

namespace {

// What a key holds, as far as defining keys under it goes.
enum class Held { table, tables, array, value };

struct KeyNode {
  Held held = Held::table;
  // For an array of tables: the keys of its last table.
  std::map<std::string, std::unique_ptr<KeyNode>> keys;
};

// Thrown where the walk can no longer follow the document; toml11 refuses it.
struct Unfollowable {};

constexpr int kNestingFollowed = 256;

class KeyTreeWalk {
 public:
  KeyTreeWalk(std::string_view text, const std::string& file_name) : text_(text), file_name_(file_name) {}

  void walk() {
    KeyNode root;
    KeyNode* table = &root;
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte order mark, which toml11 skips
    for (;;) {
      skip_blank(true);
      if (at_ >= text_.size()) return;
      if (text_[at_] == '[') {
        const bool tables = text_.compare(at_, 2, "[[") == 0;
        at_ += tables ? 2 : 1;
        const std::vector<Segment> path = read_key();
        expect(tables ? "]]" : "]");
        table = open_header(root, path, tables);
      } else {
        define(*table, read_key(), 0);
      }
      skip_blank(false);
      if (at_ < text_.size() && text_[at_] != '\n' && text_.compare(at_, 2, "\r\n") != 0) throw Unfollowable{};
    }
  }

 private:
  struct Segment {
    std::string name;
    size_t at;
  };

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void expect(std::string_view what) {
    skip_spaces();
    if (text_.compare(at_, what.size(), what) != 0) throw Unfollowable{};
    at_ += what.size();
  }

  void skip_spaces() {
    while (peek() == ' ' || peek() == '\t') ++at_;
  }

  // Spaces and a comment; with new_lines, any number of lines of them.
  void skip_blank(bool new_lines) {
    for (;;) {
      skip_spaces();
      if (peek() == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      }
      if (!new_lines) return;
      if (peek() == '\n') {
        ++at_;
      } else if (text_.compare(at_, 2, "\r\n") == 0) {
        at_ += 2;
      } else {
        return;
      }
    }
  }

  static bool bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  static void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A quoted key's name: "basic" with its escapes read, or 'literal'.
  std::string read_quoted() {
    const char quote = text_[at_++];
    std::string name;
    for (;;) {
      if (at_ >= text_.size() || text_[at_] == '\n') throw Unfollowable{};
      const char c = text_[at_++];
      if (c == quote) return name;
      if (quote == '\'' || c != '\\') {
        name += c;
        continue;
      }
      const char escape = peek();
      ++at_;
      static constexpr std::string_view kEscapes = "btnfr\"\\", kMeanings = "\b\t\n\f\r\"\\";
      if (const size_t which = kEscapes.find(escape); escape != '\0' && which != std::string_view::npos) {
        name += kMeanings[which];
      } else if (escape == 'u' || escape == 'U') {
        const size_t digits = escape == 'u' ? 4 : 8;
        if (text_.size() - at_ < digits) throw Unfollowable{};
        uint32_t code = 0;
        for (size_t i = 0; i < digits; ++i) {
          const char h = text_[at_++];
          const int value = h >= '0' && h <= '9' ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
          if (value < 0) throw Unfollowable{};
          code = code << 4 | static_cast<uint32_t>(value);
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) throw Unfollowable{};
        append_utf8(name, code);
      } else {
        throw Unfollowable{};
      }
    }
  }

  // A dotted key: its names and where each starts.
  std::vector<Segment> read_key() {
    std::vector<Segment> path;
    for (;;) {
      skip_spaces();
      const size_t start = at_;
      if (peek() == '"' || peek() == '\'') {
        path.push_back({read_quoted(), start});
      } else {
        while (at_ < text_.size() && bare(text_[at_])) ++at_;
        if (at_ == start) throw Unfollowable{};
        path.push_back({std::string(text_.substr(start, at_ - start)), start});
      }
      skip_spaces();
      if (peek() != '.') return path;
      ++at_;
    }
  }

  [[noreturn]] void refuse(const std::vector<Segment>& path, size_t array_segment) const {
    std::string key;
    for (size_t i = 0; i <= array_segment; ++i) key += (i ? "." : "") + path[i].name;
    throw toml::syntax_error("[error] definition under the array '" + key + "' at byte offset " +
                                 std::to_string(path[array_segment].at) +
                                 ": a key holding a value cannot hold keys or tables\n --> " + file_name_,
                             toml::source_location());
  }

  // The table that the first count names of path lead to from table, made as
  // needed; nullptr when they pass through a value toml11 refuses to extend.
  KeyNode* descend(KeyNode& table, const std::vector<Segment>& path, size_t count) const {
    KeyNode* node = &table;
    for (size_t i = 0; i < count; ++i) {
      std::unique_ptr<KeyNode>& next = node->keys[path[i].name];
      if (!next) next = std::make_unique<KeyNode>();
      if (next->held == Held::array) refuse(path, i);
      if (next->held == Held::value) return nullptr;
      node = next.get();
    }
    return node;
  }

  KeyNode* open_header(KeyNode& root, const std::vector<Segment>& path, bool tables) const {
    KeyNode* parent = descend(root, path, path.size() - 1);
    if (!parent) throw Unfollowable{};
    std::unique_ptr<KeyNode>& node = parent->keys[path.back().name];
    if (!node) {
      node = std::make_unique<KeyNode>();
      node->held = tables ? Held::tables : Held::table;
    } else if (tables && node->held == Held::tables) {
      node->keys.clear();  // a new table of the array
    } else if (node->held != Held::table) {
      throw Unfollowable{};  // toml11 refuses to reopen it
    }
    return node.get();
  }

  // key = value, the key read, within table.
  void define(KeyNode& table, const std::vector<Segment>& path, int nesting) {
    expect("=");
    skip_spaces();
    KeyNode* parent = descend(table, path, path.size() - 1);
    if (!parent || parent->keys.count(path.back().name)) throw Unfollowable{};  // toml11 refuses it
    auto node = std::make_unique<KeyNode>();
    node->held = read_value(nesting);
    parent->keys[path.back().name] = std::move(node);
  }

  Held read_value(int nesting) {
    if (nesting > kNestingFollowed) throw Unfollowable{};
    const char c = peek();
    if (c == '[') {
      ++at_;
      for (;;) {
        skip_blank(true);
        if (peek() == ']') break;
        read_value(nesting + 1);
        skip_blank(true);
        if (peek() != ',') break;
        ++at_;
      }
      expect("]");
      return Held::array;
    }
    if (c == '{') {
      ++at_;
      KeyNode inline_table;
      skip_blank(true);
      while (peek() != '}') {
        define(inline_table, read_key(), nesting + 1);
        skip_blank(true);
        if (peek() != ',') break;
        ++at_;
        skip_blank(true);
      }
      expect("}");
      return Held::value;  // toml11 refuses to extend an inline table itself
    }
    if (c == '"' || c == '\'') {
      at_ = toml_string_end(text_, at_);  // one left open is toml11's to refuse
      return Held::value;
    }
    const size_t start = at_;
    while (at_ < text_.size() && std::string_view(",]}#\r\n").find(text_[at_]) == std::string_view::npos) ++at_;
    if (at_ == start) throw Unfollowable{};
    return Held::value;
  }

  std::string_view text_;
  const std::string& file_name_;
  size_t at_ = 0;
};

}  // namespace

void toml_require_no_keys_under_arrays(std::string_view text, const std::string& file_name) {
  try {
    KeyTreeWalk(text, file_name).walk();
  } catch (const Unfollowable&) {
    // toml11 stops at or before this point with its own message.
  }
}
