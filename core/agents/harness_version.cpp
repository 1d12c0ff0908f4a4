#include "core/agents/harness_version.hpp"

#include <charconv>
#include <chrono>
#include <exception>
#include <vector>

#include "core/fs/lossy_utf8.hpp"
#include "core/git/child_process.hpp"

namespace vesk::core::agents {

namespace {

bool is_version_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

std::optional<HarnessVersion> parse_run(std::string_view run) {
  std::vector<uint32_t> numbers;
  size_t start = 0;
  for (;;) {
    const size_t stop = run.find('.', start);
    const std::string_view piece = run.substr(start, stop == std::string_view::npos ? run.npos : stop - start);
    uint32_t n = 0;
    if (piece.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    numbers.push_back(n);
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  if (numbers.size() != 3) return std::nullopt;
  return HarnessVersion{numbers[0], numbers[1], numbers[2]};
}

}  // namespace

std::optional<HarnessVersion> parse_harness_version(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_version_char(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_version_char(text[j])) ++j;
    if (auto version = parse_run(text.substr(i, j - i))) return version;
    i = j;
  }
  return std::nullopt;
}

std::optional<HarnessVersion> detect_harness_version(const std::string& program) {
  git::ChildCommand child;
  child.program = program;
  child.args = {"--version"};
  git::apply_child_environment(child.env);
  git::ChildOutcome outcome;
  try {
    outcome = git::run_child(child, std::chrono::seconds(3));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (outcome.timed_out || !fs::is_valid_utf8(outcome.out)) return std::nullopt;
  return parse_harness_version(outcome.out);
}

}  // namespace vesk::core::agents
