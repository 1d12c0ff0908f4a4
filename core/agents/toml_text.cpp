#include "core/agents/toml_text.hpp"

#include <cstdint>
#include <cstdio>

#include "core/text/utf8.hpp"

namespace vesk::core::agents {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// A cursor over the text with the TOML pieces the lexer needs.
class Cursor {
 public:
  Cursor(std::string_view text, size_t pos) : s_(text), pos_(pos) {}
  size_t pos() const { return pos_; }
  bool done() const { return pos_ >= s_.size(); }
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool starts(std::string_view t) const { return s_.substr(pos_).starts_with(t); }

  [[noreturn]] void fail(const char* what) const {
    throw TomlLexError(std::string(what) + " at byte " + std::to_string(pos_));
  }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }
  // Blanks, line feeds and comments (inside arrays).
  void skip_space_and_comments() {
    for (;;) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        skip_comment();
      } else {
        return;
      }
    }
  }
  void skip_comment() {
    while (!done() && peek() != '\n') ++pos_;
  }
  // The rest of a line after a statement: blanks, an optional comment and the line feed.
  void end_line() {
    skip_blanks();
    if (peek() == '#') skip_comment();
    if (peek() == '\r') ++pos_;
    if (peek() == '\n') {
      ++pos_;
    } else if (!done()) {
      fail("expected the end of the line");
    }
  }

  std::string basic_string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (done() || peek() == '\n') fail("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = s_[pos_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          const size_t n = e == 'u' ? 4 : 8;
          if (pos_ + n > s_.size()) fail("short escape");
          const uint32_t cp = static_cast<uint32_t>(std::stoul(std::string(s_.substr(pos_, n)), nullptr, 16));
          pos_ += n;
          text::append_utf8(out, cp);
          break;
        }
        default: fail("unknown escape");
      }
    }
  }
  std::string literal_string() {
    ++pos_;
    const size_t close = s_.find('\'', pos_);
    if (close == std::string_view::npos) fail("unterminated string");
    std::string out(s_.substr(pos_, close - pos_));
    pos_ = close + 1;
    return out;
  }
  void multiline(std::string_view quotes) {
    pos_ += 3;
    for (;;) {
      if (done()) fail("unterminated string");
      if (quotes == "\"\"\"" && peek() == '\\') {
        pos_ += 2;
        continue;
      }
      if (starts(quotes)) {
        pos_ += 3;
        // Up to two more quote characters belong to the content before the closing three.
        for (int i = 0; i < 2 && peek() == quotes[0]; ++i) ++pos_;
        return;
      }
      ++pos_;
    }
  }

  std::vector<std::string> key() {
    std::vector<std::string> parts;
    for (;;) {
      skip_blanks();
      const char c = peek();
      if (c == '"') {
        parts.push_back(basic_string());
      } else if (c == '\'') {
        parts.push_back(literal_string());
      } else {
        const size_t start = pos_;
        while (is_bare_key_char(peek())) ++pos_;
        if (pos_ == start) fail("expected a key");
        parts.emplace_back(s_.substr(start, pos_ - start));
      }
      skip_blanks();
      if (peek() != '.') return parts;
      ++pos_;
    }
  }

  void value() {
    const char c = peek();
    if (starts("\"\"\"")) return multiline("\"\"\"");
    if (starts("'''")) return multiline("'''");
    if (c == '"') {
      basic_string();
      return;
    }
    if (c == '\'') {
      literal_string();
      return;
    }
    if (c == '[') {
      ++pos_;
      for (;;) {
        skip_space_and_comments();
        if (peek() == ']') {
          ++pos_;
          return;
        }
        value();
        skip_space_and_comments();
        if (peek() == ',') ++pos_;
        else if (peek() != ']') fail("expected , or ] in an array");
      }
    }
    if (c == '{') {
      ++pos_;
      for (;;) {
        skip_space_and_comments();
        if (peek() == '}') {
          ++pos_;
          return;
        }
        key();
        if (peek() != '=') fail("expected =");
        ++pos_;
        skip_space_and_comments();
        value();
        skip_space_and_comments();
        if (peek() == ',') ++pos_;
        else if (peek() != '}') fail("expected , or } in an inline table");
      }
    }
    // Numbers, booleans, dates and times: up to a delimiter. A date and a time may be
    // separated by one blank.
    const size_t start = pos_;
    for (;;) {
      const char d = peek();
      if (d == '\0' || d == '\n' || d == '\r' || d == '#' || d == ',' || d == ']' || d == '}') break;
      if (d == ' ' || d == '\t') {
        const bool date_time = pos_ - start == 10 && s_[start + 4] == '-' && peek(1) >= '0' &&
                               peek(1) <= '9';
        if (!date_time) break;
      }
      ++pos_;
    }
    if (pos_ == start) fail("expected a value");
  }

 private:
  std::string_view s_;
  size_t pos_;
};

}  // namespace

TomlText::TomlText(std::string text) : text_(std::move(text)) { lex(); }

void TomlText::lex() {
  statements_.clear();
  Cursor cur(text_, 0);
  for (;;) {
    cur.skip_space_and_comments();
    if (cur.done()) return;
    TomlStatement st;
    st.line.begin = cur.pos();
    if (cur.peek() == '[') {
      const bool array = cur.peek(1) == '[';
      st.kind = array ? TomlStatement::Kind::ArrayTable : TomlStatement::Kind::Table;
      Cursor head(text_, cur.pos() + (array ? 2 : 1));
      head.skip_blanks();
      st.key.begin = head.pos();
      st.key_parts = head.key();
      st.key.end = head.pos();
      while (st.key.end > st.key.begin && (text_[st.key.end - 1] == ' ' || text_[st.key.end - 1] == '\t')) {
        --st.key.end;
      }
      if (head.peek() != ']' || (array && head.peek(1) != ']')) head.fail("expected ]");
      cur = Cursor(text_, head.pos() + (array ? 2 : 1));
    } else {
      st.kind = TomlStatement::Kind::KeyValue;
      st.key.begin = cur.pos();
      st.key_parts = cur.key();
      st.key.end = cur.pos();
      while (st.key.end > st.key.begin && (text_[st.key.end - 1] == ' ' || text_[st.key.end - 1] == '\t')) {
        --st.key.end;
      }
      if (cur.peek() != '=') cur.fail("expected =");
      Cursor after(text_, cur.pos() + 1);
      after.skip_blanks();
      st.value.begin = after.pos();
      after.value();
      st.value.end = after.pos();
      cur = after;
    }
    cur.end_line();
    st.line.end = cur.pos();
    statements_.push_back(std::move(st));
  }
}

void TomlText::splice(size_t begin, size_t end, std::string_view replacement) {
  text_.replace(begin, end - begin, replacement);
  lex();
}

void TomlText::append_block(std::string_view lines) {
  std::string add;
  if (!text_.empty() && text_.back() != '\n') add += '\n';
  if (!text_.empty()) add += '\n';
  add += lines;
  splice(text_.size(), text_.size(), add);
}

std::optional<size_t> TomlText::find_table(const std::vector<std::string>& parts) const {
  for (size_t i = 0; i < statements_.size(); ++i) {
    if (statements_[i].kind == TomlStatement::Kind::Table && statements_[i].key_parts == parts) return i;
  }
  return std::nullopt;
}

size_t TomlText::section_end(size_t header) const {
  for (size_t i = header + 1; i < statements_.size(); ++i) {
    if (statements_[i].kind != TomlStatement::Kind::KeyValue) return statements_[i].line.begin;
  }
  return text_.size();
}

std::vector<size_t> TomlText::section_pairs(std::optional<size_t> header) const {
  std::vector<size_t> out;
  for (size_t i = header ? *header + 1 : 0; i < statements_.size(); ++i) {
    if (statements_[i].kind != TomlStatement::Kind::KeyValue) break;
    out.push_back(i);
  }
  return out;
}

std::vector<TomlInlineMember> TomlText::inline_members(TomlRange value) const {
  std::vector<TomlInlineMember> out;
  Cursor cur(text_, value.begin);
  if (cur.peek() != '{') return out;
  Cursor in(text_, value.begin + 1);
  for (;;) {
    in.skip_space_and_comments();
    if (in.peek() == '}' || in.pos() >= value.end) return out;
    TomlInlineMember member;
    member.key.begin = in.pos();
    member.key_parts = in.key();
    member.key.end = in.pos();
    if (in.peek() != '=') in.fail("expected =");
    Cursor v(text_, in.pos() + 1);
    v.skip_space_and_comments();
    member.value.begin = v.pos();
    v.value();
    member.value.end = v.pos();
    out.push_back(std::move(member));
    in = v;
    in.skip_space_and_comments();
    if (in.peek() == ',') in = Cursor(text_, in.pos() + 1);
  }
}

std::string toml_key(std::string_view part) {
  bool bare = !part.empty();
  for (char c : part) bare = bare && is_bare_key_char(c);
  return bare ? std::string(part) : toml_string(part);
}

std::string toml_dotted_key(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += toml_key(parts[i]);
  }
  return out;
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace vesk::core::agents
