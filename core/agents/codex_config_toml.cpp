#include "core/agents/codex_config_toml.hpp"

#include <algorithm>
#include <charconv>

#include <toml++/toml.h>

namespace vesk::core::agents {

namespace {

const std::vector<std::string> kFeatures = {"features"};

toml::table parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    throw TomlSyntaxError(std::string(e.description()));
  }
}

const toml::table* table_at(const toml::table& root, std::initializer_list<std::string_view> path) {
  const toml::table* t = &root;
  for (auto part : path) {
    const toml::node* n = t->get(part);
    if (n == nullptr || !n->is_table()) return nullptr;
    t = n->as_table();
  }
  return t;
}

bool parse_index(std::string_view text, size_t& out) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Removes what the program may change: `features.hooks` and the trust entries of the hooks.json
// at `path`; containers left empty by that go too.
void strip_program_keys(toml::table& root, const std::string& path) {
  if (toml::table* features = root.get_as<toml::table>("features")) {
    features->erase("hooks");
    if (features->empty()) root.erase("features");
  }
  toml::table* hooks = root.get_as<toml::table>("hooks");
  if (hooks == nullptr) return;
  toml::table* state = hooks->get_as<toml::table>("state");
  if (state == nullptr) return;
  std::vector<std::string> doomed;
  for (auto&& [key, node] : *state) {
    auto trust = parse_trust_key(std::string(key.str()));
    if (trust && trust->path == path) doomed.emplace_back(key.str());
  }
  for (const auto& key : doomed) state->erase(key);
  if (state->empty()) hooks->erase("state");
  if (hooks->empty()) root.erase("hooks");
}

}  // namespace

std::optional<TrustKey> parse_trust_key(const std::string& key) {
  const size_t c3 = key.rfind(':');
  if (c3 == std::string::npos || c3 == 0) return std::nullopt;
  const size_t c2 = key.rfind(':', c3 - 1);
  if (c2 == std::string::npos || c2 == 0) return std::nullopt;
  const size_t c1 = key.rfind(':', c2 - 1);
  if (c1 == std::string::npos) return std::nullopt;
  TrustKey out;
  out.path = key.substr(0, c1);
  out.event = key.substr(c1 + 1, c2 - c1 - 1);
  if (!parse_index(std::string_view(key).substr(c2 + 1, c3 - c2 - 1), out.group)) return std::nullopt;
  if (!parse_index(std::string_view(key).substr(c3 + 1), out.handler)) return std::nullopt;
  return out;
}

std::string trust_key_text(const TrustKey& key) {
  return key.path + ":" + key.event + ":" + std::to_string(key.group) + ":" + std::to_string(key.handler);
}

struct CodexConfigToml::Parsed {
  toml::table root;
};

CodexConfigToml::CodexConfigToml(std::string text)
    : parsed_(std::make_unique<Parsed>(Parsed{parse_toml(text)})), doc_([&] {
        try {
          return TomlText(std::move(text));
        } catch (const TomlLexError& e) {
          throw TomlSyntaxError(e.what());
        }
      }()) {}

CodexConfigToml::~CodexConfigToml() = default;
CodexConfigToml::CodexConfigToml(CodexConfigToml&&) noexcept = default;
CodexConfigToml& CodexConfigToml::operator=(CodexConfigToml&&) noexcept = default;

void CodexConfigToml::reparse() { parsed_->root = parse_toml(doc_.text()); }

bool CodexConfigToml::hooks_on() const {
  const toml::table* features = table_at(parsed_->root, {"features"});
  if (features == nullptr) return false;
  const toml::node* hooks = features->get("hooks");
  // Exactly the boolean: toml++'s converting read would take an integer for true.
  return hooks != nullptr && hooks->value_exact<bool>() == true;
}

std::optional<std::string> CodexConfigToml::trusted_hash(const std::string& key) const {
  const toml::table* state = table_at(parsed_->root, {"hooks", "state"});
  if (state == nullptr) return std::nullopt;
  const toml::table* entry = state->get_as<toml::table>(key);
  if (entry == nullptr) return std::nullopt;
  const toml::node* hash = entry->get("trusted_hash");
  return hash != nullptr ? hash->value_exact<std::string>() : std::nullopt;
}

std::vector<std::string> CodexConfigToml::trust_entry_keys() const {
  std::vector<std::string> out;
  const toml::table* hooks = parsed_->root.get_as<toml::table>("hooks");
  if (hooks == nullptr || hooks->is_inline()) return out;
  const toml::table* state = hooks->get_as<toml::table>("state");
  if (state == nullptr || state->is_inline()) return out;
  for (auto&& [key, node] : *state) out.emplace_back(key.str());
  return out;
}

std::vector<std::pair<size_t, std::optional<size_t>>> CodexConfigToml::entry_statements(
    const std::string& key) const {
  const std::vector<std::string> prefix = {"hooks", "state", key};
  auto reaches = [&](const std::vector<std::string>& path) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
  };
  std::vector<std::pair<size_t, std::optional<size_t>>> out;
  const auto& statements = doc_.statements();
  std::vector<std::string> section;
  bool in_entry = false;
  for (size_t i = 0; i < statements.size(); ++i) {
    const TomlStatement& st = statements[i];
    if (st.kind != TomlStatement::Kind::KeyValue) {
      section = st.key_parts;
      in_entry = reaches(section);
      if (in_entry) out.emplace_back(i, 2);
      continue;
    }
    if (in_entry) {
      out.emplace_back(i, std::nullopt);
      continue;
    }
    std::vector<std::string> path = section;
    path.insert(path.end(), st.key_parts.begin(), st.key_parts.end());
    if (reaches(path)) out.emplace_back(i, 2 - section.size());
  }
  return out;
}

void CodexConfigToml::delete_trust_entry(const std::string& key) {
  const auto& statements = doc_.statements();
  const std::string& text = doc_.text();
  std::vector<TomlRange> cuts;
  for (const auto& [i, part] : entry_statements(key)) {
    if (!part) continue;  // goes with its header
    size_t begin = statements[i].line.begin;
    size_t end = statements[i].line.end;
    if (statements[i].kind != TomlStatement::Kind::KeyValue) {
      const auto pairs = doc_.section_pairs(i);
      if (!pairs.empty()) end = statements[pairs.back()].line.end;
      // The blank line that separated the table from what came before goes with it; a table at
      // the start takes the blank line after it.
      if (begin >= 2 && text[begin - 1] == '\n' && text[begin - 2] == '\n') {
        --begin;
      } else if (begin == 1 && text[0] == '\n') {
        begin = 0;
      } else if (begin == 0 && end < text.size() && text[end] == '\n') {
        ++end;
      }
    }
    cuts.push_back({begin, end});
  }
  if (cuts.empty()) return;
  // From the end, so that the earlier ranges keep their places.
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) doc_.splice(it->begin, it->end, "");
  reparse();
}

void CodexConfigToml::rename_trust_entry(const std::string& from, const std::string& to) {
  std::vector<std::pair<TomlRange, std::string>> keys;
  for (const auto& [i, part] : entry_statements(from)) {
    if (!part) continue;
    std::vector<std::string> parts = doc_.statements()[i].key_parts;
    parts[*part] = to;
    keys.emplace_back(doc_.statements()[i].key, toml_dotted_key(parts));
  }
  if (keys.empty()) return;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    doc_.splice(it->first.begin, it->first.end, it->second);
  }
  reparse();
}

void CodexConfigToml::set_trusted_hash(const std::string& key, const std::string& hash) {
  const toml::table& root = parsed_->root;
  if (const toml::node* hooks = root.get("hooks")) {
    if (!hooks->is_table() || hooks->as_table()->is_inline()) return;
    if (const toml::node* state = hooks->as_table()->get("state")) {
      if (!state->is_table() || state->as_table()->is_inline()) return;
      if (state->as_table()->get(key) != nullptr && !doc_.find_table({"hooks", "state", key})) return;
    }
  }
  const std::string line = "trusted_hash = " + toml_string(hash) + "\n";
  if (const auto header = doc_.find_table({"hooks", "state", key})) {
    const auto pairs = doc_.section_pairs(*header);
    const auto& statements = doc_.statements();
    for (size_t i : pairs) {
      if (statements[i].key_parts == std::vector<std::string>{"trusted_hash"}) {
        doc_.splice(statements[i].value.begin, statements[i].value.end, toml_string(hash));
        reparse();
        return;
      }
    }
    const size_t at = pairs.empty() ? statements[*header].line.end : statements[pairs.back()].line.end;
    doc_.splice(at, at, line);
  } else {
    doc_.append_block("[" + toml_dotted_key({"hooks", "state", key}) + "]\n" + line);
  }
  reparse();
}

void CodexConfigToml::switch_hooks_on() {
  const toml::node* features = parsed_->root.get("features");
  const auto& statements = doc_.statements();
  if (features == nullptr) {
    doc_.append_block("[features]\nhooks = true\n");
  } else if (features->is_table() && features->as_table()->is_inline()) {
    // features = { ... } at the root.
    for (size_t i : doc_.section_pairs(std::nullopt)) {
      if (statements[i].key_parts != kFeatures) continue;
      const auto members = doc_.inline_members(statements[i].value);
      for (const auto& m : members) {
        if (m.key_parts == std::vector<std::string>{"hooks"}) {
          doc_.splice(m.value.begin, m.value.end, "true");
          return reparse();
        }
      }
      if (members.empty()) {
        doc_.splice(statements[i].value.begin + 1, statements[i].value.begin + 1, " hooks = true ");
      } else {
        doc_.splice(members.back().value.end, members.back().value.end, ", hooks = true");
      }
      return reparse();
    }
    return;
  } else if (features->is_table()) {
    if (const auto header = doc_.find_table(kFeatures)) {
      const auto pairs = doc_.section_pairs(*header);
      for (size_t i : pairs) {
        if (statements[i].key_parts == std::vector<std::string>{"hooks"}) {
          doc_.splice(statements[i].value.begin, statements[i].value.end, "true");
          return reparse();
        }
      }
      const size_t at = pairs.empty() ? statements[*header].line.end : statements[pairs.back()].line.end;
      std::string line = "hooks = true\n";
      if (at > 0 && doc_.text()[at - 1] != '\n') line = "\n" + line;
      doc_.splice(at, at, line);
      return reparse();
    }
    // Dotted keys at the root ("features.x = 1"), or only subtables ("[features.x]").
    std::optional<size_t> last;
    for (size_t i : doc_.section_pairs(std::nullopt)) {
      if (statements[i].key_parts.size() < 2 || statements[i].key_parts[0] != "features") continue;
      if (statements[i].key_parts == std::vector<std::string>{"features", "hooks"}) {
        doc_.splice(statements[i].value.begin, statements[i].value.end, "true");
        return reparse();
      }
      last = i;
    }
    if (last) {
      const size_t at = statements[*last].line.end;
      std::string line = "features.hooks = true\n";
      if (at > 0 && doc_.text()[at - 1] != '\n') line = "\n" + line;
      doc_.splice(at, at, line);
    } else {
      doc_.append_block("[features]\nhooks = true\n");
    }
  } else {
    return;
  }
  reparse();
}

bool CodexConfigToml::only_program_keys_differ(const std::string& original,
                                               const std::string& hooks_json_path) const {
  try {
    toml::table before = parse_toml(original);
    toml::table after = parse_toml(doc_.text());
    strip_program_keys(before, hooks_json_path);
    strip_program_keys(after, hooks_json_path);
    return before == after;
  } catch (const TomlSyntaxError&) {
    return false;
  }
}

}  // namespace vesk::core::agents
