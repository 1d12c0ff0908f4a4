#include "core/agents/harness.hpp"

namespace vesk::core::agents {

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
