// Codex's config.toml as the program edits it: switching hooks on and keeping the trust entries
// of its hook handlers, with every other byte of the file left as it was.
//
// Questions about the document's meaning go to a full TOML parser; the changes are spliced into
// the text (toml_text.hpp). Before the text is accepted it is parsed again and compared with the
// original: only `features.hooks` and the trust entries of the given hooks.json may differ.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/agents/toml_text.hpp"

namespace vesk::core::agents {

// A trust key taken apart from the right: "<path>:<event>:<group>:<handler>".
struct TrustKey {
  std::string path;
  std::string event;
  size_t group = 0;
  size_t handler = 0;
};
std::optional<TrustKey> parse_trust_key(const std::string& key);
std::string trust_key_text(const TrustKey& key);

class CodexConfigToml {
 public:
  // Throws `TomlSyntaxError` when the text is not TOML (or not one this editor can follow).
  explicit CodexConfigToml(std::string text);
  ~CodexConfigToml();
  CodexConfigToml(CodexConfigToml&&) noexcept;
  CodexConfigToml& operator=(CodexConfigToml&&) noexcept;

  const std::string& text() const { return doc_.text(); }

  // Whether `features.hooks` is the boolean true.
  bool hooks_on() const;
  // The `trusted_hash` string of table `hooks.state.<key>`, if any.
  std::optional<std::string> trusted_hash(const std::string& key) const;
  // The keys of `hooks.state`, whatever form their entries are written in (a table with its own
  // header, dotted keys, an inline table); none unless `hooks` and `hooks.state` are tables.
  std::vector<std::string> trust_entry_keys() const;

  // Deletes the entry `key` of `hooks.state`, in every statement that writes it.
  void delete_trust_entry(const std::string& key);
  // Renames the entry `from` of `hooks.state` to `to`, in every statement that writes it.
  void rename_trust_entry(const std::string& from, const std::string& to);
  // Sets `hooks.state.<key>.trusted_hash`; skipped when `hooks`, `hooks.state` or the key is
  // present as something other than a table with a header of its own.
  void set_trusted_hash(const std::string& key, const std::string& hash);
  // Sets `features.hooks = true`, adding a `[features]` table when there is none; a `features`
  // that is neither a table nor an inline table is left alone.
  void switch_hooks_on();

  // Whether the text parses and means what `original` meant, apart from `features.hooks` and the
  // trust entries whose path is `hooks_json_path`.
  bool only_program_keys_differ(const std::string& original, const std::string& hooks_json_path) const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
  TomlText doc_;
  void reparse();
  // The statements that write the entry `key` of `hooks.state`, in file order, each with the
  // index of `key` within its own dotted key; none for a pair under one of the entry's headers.
  std::vector<std::pair<size_t, std::optional<size_t>>> entry_statements(
      const std::string& key) const;
};

class TomlSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vesk::core::agents
