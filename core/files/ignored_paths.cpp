#include "core/files/ignored_paths.hpp"

#include <cstddef>
#include <string_view>

#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"

namespace vesk::core::files {

namespace {

// Most git calls one question may take when git refuses some of its paths.
constexpr int kCallBudget = 64;

enum class Answer { Answered, Refused, Unavailable };

// One `check-ignore` call for paths[first, last); the ignored ones go into `out`.
Answer ask_once(const std::filesystem::path& worktree, const std::vector<std::string>& paths,
                size_t first, size_t last, std::set<std::string>& out) {
  std::string input;
  for (size_t i = first; i < last; ++i) {
    input += paths[i];
    input += '\0';
  }
  git::GitCommand command(worktree);
  command.add({"check-ignore", "-z", "--stdin"});
  command.input = std::move(input);
  try {
    const std::string output = git::run_git(command);
    for (std::string_view record : git::split_nul_records(output)) {
      if (!record.empty()) out.emplace(record);
    }
    return Answer::Answered;
  } catch (const git::GitError& e) {
    if (e.kind() != git::GitErrorKind::Failed) return Answer::Unavailable;
    const std::string& text = e.stderr_text();
    // Exit status 1 without a fatal error: none of the paths is ignored.
    if (text.find("fatal:") == std::string::npos) return Answer::Answered;
    if (text.find("not a git repository") != std::string::npos) return Answer::Unavailable;
    return Answer::Refused;
  }
}

// Asks for paths[first, last), splitting a refused range in halves within the call budget.
Answer ask_range(const std::filesystem::path& worktree, const std::vector<std::string>& paths,
                 size_t first, size_t last, std::set<std::string>& out, int& budget) {
  if (first == last || budget <= 0) return Answer::Answered;
  --budget;
  const Answer answer = ask_once(worktree, paths, first, last, out);
  if (answer != Answer::Refused || last - first == 1) return answer;
  const size_t middle = first + (last - first) / 2;
  if (ask_range(worktree, paths, first, middle, out, budget) == Answer::Unavailable) {
    return Answer::Unavailable;
  }
  return ask_range(worktree, paths, middle, last, out, budget);
}

}  // namespace

std::set<std::string> ignored_paths(const std::filesystem::path& worktree,
                                    const std::vector<std::string>& paths) {
  std::set<std::string> ignored;
  int budget = kCallBudget;
  if (ask_range(worktree, paths, 0, paths.size(), ignored, budget) == Answer::Unavailable) {
    return {};
  }
  return ignored;
}

}  // namespace vesk::core::files
