#include "core/git/text_lines.hpp"

namespace vesk::core::git {
namespace {

// Pieces of `text` each ended by `terminator` (the last one also by the end of the text).
std::vector<std::string_view> split_terminated(std::string_view text, char terminator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(terminator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_terminated(text, '\n');
  for (std::string_view& line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return lines;
}

std::vector<std::string_view> split_nul_records(std::string_view text) {
  return split_terminated(text, '\0');
}

std::vector<std::string_view> split_fields(std::string_view text, char separator,
                                           size_t max_fields) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (max_fields == 0 || fields.size() + 1 < max_fields) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) break;
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(text.substr(start));
  return fields;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

}  // namespace vesk::core::git
