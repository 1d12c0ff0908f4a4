#include "core/agents/harness.hpp"

#include <cstddef>

#include "core/files/text.hpp"

namespace vesk::core::agents {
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
    if (files::equals_ascii_case_insensitive(text, harness_key(id))) return id;
  }
  return std::nullopt;
}

std::array<std::string, 2> harness_resume_args(HarnessId harness, std::string_view resume_id) {
  std::string flag;
  switch (harness) {
    case HarnessId::Claude:
    case HarnessId::Omp:
      flag = "--resume";
      break;
    case HarnessId::Codex:
      flag = "resume";  // a subcommand
      break;
    case HarnessId::Opencode:
      flag = "--session";
      break;
  }
  return {flag, std::string(resume_id)};
}

}  // namespace vesk::core::agents
