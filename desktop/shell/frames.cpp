#include "desktop/shell/frames.hpp"

#include <charconv>

namespace vesk::desktop::shell {
namespace {

// A forward scan over JSON text that skips what it does not need to understand.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  bool eat(char c) {
    skip_blanks();
    if (peek() != c) return false;
    ++at_;
    return true;
  }

  // The raw text of a string (escapes left as they are); none when it is not closed.
  std::optional<std::string_view> string() {
    skip_blanks();
    if (peek() != '"') return std::nullopt;
    const size_t start = ++at_;
    while (!done() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    if (done()) return std::nullopt;
    return text_.substr(start, at_++ - start);
  }

  // An unsigned integer written the plain JSON way, followed by a blank, ',' or '}'.
  std::optional<uint64_t> unsigned_integer() {
    skip_blanks();
    const size_t start = at_;
    while (!done() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::string_view digits = text_.substr(start, at_ - start);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    const char next = peek();
    if (!done() && next != ',' && next != '}' && next != ' ' && next != '\t' && next != '\n' && next != '\r') {
      return std::nullopt;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }

  // Skips one member value, however deep or malformed, up to the ',' or '}' that ends it at the
  // object's own level. False when the text ends first or the object closes.
  bool skip_value() {
    size_t depth = 0;
    while (!done()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return false;
        --depth;
      } else if (c == ',' && depth == 0) {
        return true;
      }
      ++at_;
    }
    return false;
  }

 private:
  void skip_blanks() {
    while (!done() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<uint64_t> readable_call_id(std::string_view text) {
  // A byte-order mark is no JSON, so the reader refuses the frame; the id behind it still counts.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Scan scan(text);
  if (!scan.eat('{')) return std::nullopt;
  for (;;) {
    auto key = scan.string();
    if (!key || !scan.eat(':')) return std::nullopt;
    if (*key == "id") return scan.unsigned_integer();
    if (!scan.skip_value() || !scan.eat(',')) return std::nullopt;
  }
}

std::string bytes_frame(uint32_t channel, uint32_t index, std::span<const uint8_t> bytes) {
  std::string frame;
  frame.reserve(9 + bytes.size());
  frame.push_back('\x01');
  for (uint32_t word : {channel, index}) {
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
  frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return frame;
}

}  // namespace vesk::desktop::shell
