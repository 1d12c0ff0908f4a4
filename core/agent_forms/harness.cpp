#include "core/agent_forms/harness.hpp"

#include <cstddef>

namespace vesk::core::agent_forms {
namespace {

struct HarnessRow {
  std::string_view key;
  std::string_view program;
  std::string_view label;
  std::string_view yolo_flag;
};

// One row per harness, in declaration order.
constexpr std::array<HarnessRow, 4> kRows = {{
    {"claude", "claude", "Claude Code", "--dangerously-skip-permissions"},
    {"codex", "codex", "Codex", "--dangerously-bypass-approvals-and-sandbox"},
    {"opencode", "opencode", "OpenCode", "--auto"},
    {"omp", "omp", "OMP", "--auto-approve"},
}};

const HarnessRow& row(HarnessId id) {
  return kRows[static_cast<size_t>(id)];
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view harness_key(HarnessId id) {
  return row(id).key;
}
std::string_view harness_program(HarnessId id) {
  return row(id).program;
}
std::string_view harness_label(HarnessId id) {
  return row(id).label;
}
std::string_view harness_yolo_flag(HarnessId id) {
  return row(id).yolo_flag;
}

std::optional<HarnessId> parse_harness_id(std::string_view text) {
  for (HarnessId id : kAllHarnesses) {
    if (equals_ignoring_ascii_case(text, harness_key(id))) return id;
  }
  return std::nullopt;
}

}  // namespace vesk::core::agent_forms
