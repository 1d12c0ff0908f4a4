#include "core/agents/draft_preferences.hpp"

namespace vesk::core::agents {

const std::string_view kConventionalStyleText =
    "Follow the Conventional Commits specification. The subject is <type>(<scope>): "
    "<description>, with the scope in parentheses when it helps.\n"
    "Types: feat (a new feature), fix (a bug fix), docs (documentation only), style (formatting, "
    "no change in meaning), refactor (neither a fix nor a feature), perf (a performance "
    "improvement), test (adding or correcting tests), build (the build system or external "
    "dependencies), ci (CI configuration and scripts), chore (anything else that does not touch "
    "source or tests), revert (reverts a previous commit).\n"
    "- Use the imperative mood in the description: \"add\", not \"added\" or \"adds\".\n"
    "- Do not capitalize the first letter of the description.\n"
    "- No period at the end of the description.\n"
    "- Keep the subject clear and concise.\n"
    "- If it helps, add a longer description after a blank line.\n"
    "\n"
    "Examples:\n"
    "feat(auth): add two-factor authentication\n"
    "fix(api): resolve user data fetching issue\n"
    "docs(readme): update installation instructions\n"
    "style: format code according to style guide";

const std::string_view kPlainStyleText =
    "Write the subject in the imperative mood (\"add\", not \"added\"), without a trailing "
    "period. If the subject does not say why the change was made, explain it in a body after one "
    "blank line.";

std::string commit_style_text(CommitMessageStyle style,
                              const std::optional<std::string>& custom_instructions) {
  switch (style) {
    case CommitMessageStyle::Conventional:
      return std::string(kConventionalStyleText);
    case CommitMessageStyle::Plain:
      break;
    case CommitMessageStyle::Custom:
      if (custom_instructions) return *custom_instructions;
      break;
  }
  return std::string(kPlainStyleText);
}

}  // namespace vesk::core::agents
