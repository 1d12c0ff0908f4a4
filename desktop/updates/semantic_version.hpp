// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) and their order: pre-release identifiers
// compared field by field (numbers below words), a pre-release below its release, and build
// metadata ordering last, as text, so that two different versions never compare equal.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::updates {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::string build;
};

// The version, or none when the text is no semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// The text without its leading "v" characters.
std::string_view strip_leading_v(std::string_view text);

}  // namespace vesk::desktop::updates
