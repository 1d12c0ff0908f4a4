#include "core/text/output_tail.hpp"

#include <deque>
#include <vector>

#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::text {

std::string output_tail(std::string_view output) {
  std::deque<std::string_view> kept;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = trim_end(output.substr(start, end - start));
    if (!line.empty()) {
      kept.push_back(line);
      if (kept.size() > kTailLines) kept.pop_front();
    }
    start = end + 1;
  }
  std::string tail;
  for (const auto line : kept) {
    if (!tail.empty()) tail += '\n';
    tail += line;
  }
  // Keep the last 4000 characters: find where they begin by counting from the start.
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    starts.push_back(pos);
    next_code_point(tail, pos);
  }
  if (starts.size() > kTailCharacters) tail.erase(0, starts[starts.size() - kTailCharacters]);
  return tail;
}

}  // namespace vesk::core::text
