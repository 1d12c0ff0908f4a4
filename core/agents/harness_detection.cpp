#include "core/agents/harness_detection.hpp"

#include <array>

#include "core/files/text.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::agents {
namespace {

// Interpreters and shells whose first argument names the program they run.
constexpr std::array<std::string_view, 10> kLaunchers = {
    "node", "nodejs", "bun", "deno", "python", "python3", "sh", "bash", "zsh", "dash"};

// The last path component of `program` without its extension.
std::string_view program_name(std::string_view program) {
  const size_t slash = program.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

}  // namespace

std::optional<HarnessId> detect_harness_from_program(std::string_view program) {
  const std::string_view name = program_name(program);
  if (name.empty()) return std::nullopt;
  for (HarnessId id : kAllHarnesses) {
    if (files::equals_ascii_case_insensitive(name, harness_program(id))) return id;
  }
  return std::nullopt;
}

std::optional<HarnessId> detect_harness_from_command(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  if (argv.size() >= 2 && argv[1] == "--codex-tui") return HarnessId::Codex;
  if (auto found = detect_harness_from_program(argv[0])) return found;
  const std::string_view name = program_name(argv[0]);
  if (name.empty() || argv.size() < 2) return std::nullopt;
  for (std::string_view launcher : kLaunchers) {
    if (files::equals_ascii_case_insensitive(name, launcher)) {
      return detect_harness_from_program(argv[1]);
    }
  }
  return std::nullopt;
}

std::optional<HarnessId> detect_harness_in_text(std::string_view text) {
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t at = pos;
    const auto c = text::next_code_point(text, pos);
    const bool space = c && text::is_whitespace(*c);
    if (!space && word_start == std::string_view::npos) word_start = at;
    if (space && word_start != std::string_view::npos) {
      return detect_harness_from_program(text.substr(word_start, at - word_start));
    }
  }
  if (word_start == std::string_view::npos) return std::nullopt;
  return detect_harness_from_program(text.substr(word_start));
}

}  // namespace vesk::core::agents
