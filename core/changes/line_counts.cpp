#include "core/changes/line_counts.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/git/text_lines.hpp"

namespace vesk::core::changes {

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

LineCountMap parse_numstat(std::string_view output) {
  LineCountMap counts;
  const std::vector<std::string_view> records = git::split_nul_records(output);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    size_t tab1 = record.find('\t');
    if (tab1 == std::string_view::npos) continue;
    size_t tab2 = record.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    std::string_view added = record.substr(0, tab1);
    std::string_view removed = record.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string_view path = record.substr(tab2 + 1);
    if (path.empty()) {
      // A rename or copy: the old path, then the new one.
      if (i + 2 >= records.size()) break;
      i += 2;
      path = records[i];
    }
    auto a = parse_u32(added);
    auto r = parse_u32(removed);
    if (!a || !r || path.empty()) continue;
    counts.insert_or_assign(std::string(path), LineCounts{*a, *r});
  }
  return counts;
}

std::optional<uint32_t> count_text_lines(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  uint64_t lines = static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (!bytes.empty() && bytes.back() != '\n') ++lines;
  if (lines > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(lines);
}

}  // namespace vesk::core::changes
