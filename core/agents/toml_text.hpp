// A TOML document kept as its exact text, for edits that leave every other byte in place.
//
// The lexer records, for each top-level statement (table header, array-of-tables header,
// key/value pair), the byte ranges of its line, its key and its value; comments and blank lines
// are the bytes between statements. Edits splice the text and lex it again. The lexer assumes
// text that a full TOML parser has already accepted; it throws `TomlLexError` where it cannot
// follow.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::agents {

class TomlLexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TomlRange {
  size_t begin = 0;
  size_t end = 0;
};

struct TomlStatement {
  enum class Kind { Table, ArrayTable, KeyValue };
  Kind kind = Kind::KeyValue;
  TomlRange line;   // from the statement's first byte through its line feed (or the text's end)
  TomlRange key;    // the key as written (header: between the brackets)
  std::vector<std::string> key_parts;  // the dotted key, unquoted
  TomlRange value;  // key/value pairs only
};

// One key/value pair of an inline table.
struct TomlInlineMember {
  std::vector<std::string> key_parts;
  TomlRange key;
  TomlRange value;
};

class TomlText {
 public:
  explicit TomlText(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<TomlStatement>& statements() const { return statements_; }

  // Replaces bytes [begin, end) and lexes again.
  void splice(size_t begin, size_t end, std::string_view replacement);
  // Appends a block of lines, first ending the last line and leaving one blank line before it.
  void append_block(std::string_view lines);

  // The index of the header statement `[parts]` (not `[[parts]]`), if any.
  std::optional<size_t> find_table(const std::vector<std::string>& parts) const;
  // The byte where the section opened by statement `header` ends: the next header's line, or the
  // text's end.
  size_t section_end(size_t header) const;
  // The key/value pairs between a header (none: the root) and the next header.
  std::vector<size_t> section_pairs(std::optional<size_t> header) const;

  // The members of the inline table whose text is `value` ("{ a = 1, b = 2 }").
  std::vector<TomlInlineMember> inline_members(TomlRange value) const;

 private:
  void lex();
  std::string text_;
  std::vector<TomlStatement> statements_;
};

// A key part as TOML text: bare when it can be, else a basic string.
std::string toml_key(std::string_view part);
// A dotted key as TOML text.
std::string toml_dotted_key(const std::vector<std::string>& parts);
// A basic string literal.
std::string toml_string(std::string_view text);

}  // namespace vesk::core::agents
