#include "desktop/bots/conversations/channel_mentions.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "core/files/text.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {
namespace {

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the character ends a name: white space and punctuation do, as do ASCII symbols;
// other characters beyond ASCII are taken as letters.
bool ends_name(char32_t c) {
  if (c < 0x80) return !is_ascii_alnum(c);
  return core::text::is_whitespace(c) || (c >= 0x2000 && c <= 0x206F) ||
         (c >= 0x3000 && c <= 0x303F) || c == 0x00A0 || (c >= 0x00A1 && c <= 0x00BF) ||
         c == 0x00D7 || c == 0x00F7;
}

bool mention_ends_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return true;
  const std::optional<char32_t> next = core::text::next_code_point(text, pos);
  return !next || ends_name(*next);
}

}  // namespace

std::vector<std::string> mentioned_members(std::string_view text,
                                           const std::vector<ChannelMember>& members) {
  struct Name {
    std::string lower;
    size_t member;
  };
  std::vector<Name> names;
  for (size_t i = 0; i < members.size(); ++i) {
    std::string lower = core::files::unicode_lower(members[i].name);
    if (!lower.empty()) names.push_back({std::move(lower), i});
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const Name& a, const Name& b) { return a.lower.size() > b.lower.size(); });
  const std::string lower = core::files::unicode_lower(text);
  std::set<size_t> named;
  for (size_t at = lower.find('@'); at != std::string::npos; at = lower.find('@', at + 1)) {
    const std::string_view rest = std::string_view(lower).substr(at + 1);
    for (const Name& name : names) {
      if (rest.starts_with(name.lower) && mention_ends_at(rest, name.lower.size())) {
        named.insert(name.member);
        break;
      }
    }
  }
  std::vector<std::string> out;
  for (size_t i : named) out.push_back(members[i].id);
  return out;
}

std::string handoff_limit_note(const std::vector<std::string>& left_out_names) {
  std::string names;
  for (const std::string& name : left_out_names) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "Automatic @ handoff limit reached (" + std::to_string(kHandoffLimit) +
         " per message). Not asked: " + names + ". Mention them with @ to ask again.";
}

}  // namespace vesk::desktop::bots
