// A page as text for an agent: the answer of "Accessibility.getFullAXTree" rendered as an indented
// outline of roles, names, properties and values, interactive elements carrying their refs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "desktop/browser/element_refs.hpp"

namespace vesk::desktop::browser {

inline constexpr std::size_t kSnapshotTreeBytes = 40'000;
inline constexpr std::size_t kSnapshotNameChars = 160;
inline constexpr std::size_t kSnapshotUrlChars = 200;

// Runs of white space become one blank, white space at the ends goes, and a text longer than
// `max_chars` keeps its first `max_chars` characters and "…".
std::string squeeze_text(std::string_view text, std::size_t max_chars);

// The tree text of the answer, creating refs for interactive elements on the way (the caller
// holds the refs' lock). With `hide` (the person typed while the tree was read) the values of
// text fields show as [hidden]. Never fails: fields of unexpected types read as empty or absent.
std::string cut_snapshot(const core::json::Value& answer, ElementRefs& refs, bool hide);

// What the page looked like when it was read, around its tree text.
struct SnapshotHeader {
  std::string title;
  std::string url;  // as it is to be shown
  bool loading = false;
  std::optional<std::string> error;
};
std::string snapshot_answer(const SnapshotHeader& header, const std::string& tree);

}  // namespace vesk::desktop::browser
