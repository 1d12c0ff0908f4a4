#include "core/changes/commit.hpp"

#include <cstdint>

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_error.hpp"
#include "core/git/run_git.hpp"

namespace vesk::core::changes {
namespace {

// The code point of the UTF-8 sequence at `i` and its length; a cut-off sequence counts as
// one byte.
char32_t decode_at(std::string_view s, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  const size_t need = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  if (i + need >= s.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t cp = need == 0 ? lead : lead & (0x7F >> (need + 1));
  for (size_t k = 1; k <= need; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  length = need + 1;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

size_t count_chars(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

[[noreturn]] void rethrow_git(const git::GitError& e) {
  throw ChangeError::from_git(e);
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t length = 1;
    if (!is_white_space(decode_at(text, start, length))) break;
    start += length;
  }
  size_t end = text.size();
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<uint8_t>(text[begin]) & 0xC0) == 0x80) --begin;
    size_t length = 1;
    if (!is_white_space(decode_at(text, begin, length))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string validate_commit_message(std::string_view summary, std::string_view description) {
  std::string_view trimmed = trim_unicode_space(summary);
  if (trimmed.empty()) throw ChangeError::invalid_commit("the commit needs a summary");
  if (trimmed.find_first_of("\r\n") != std::string_view::npos)
    throw ChangeError::invalid_commit("the summary must be one line");
  if (count_chars(trimmed) > kSummaryCharLimit)
    throw ChangeError::invalid_commit("the summary is too long");
  if (count_chars(description) > kDescriptionCharLimit)
    throw ChangeError::invalid_commit("the description is too long");
  if (trimmed.find('\0') != std::string_view::npos ||
      description.find('\0') != std::string_view::npos) {
    throw ChangeError::invalid_commit("the message contains a NUL character");
  }
  std::string_view body = trim_unicode_space(description);
  std::string message(trimmed);
  if (body.empty()) return message + "\n";
  message += "\n\n";
  message += body;
  message += "\n";
  return message;
}

void commit_staged_changes(const std::filesystem::path& worktree, std::string_view summary,
                           std::string_view description, std::optional<Amend> amend) {
  std::string message = validate_commit_message(summary, description);
  git::GitCommand commit(worktree);
  commit.add({"commit", "--cleanup=whitespace", "-F", "-"});
  commit.input = std::move(message);
  try {
    if (!amend) {
      if (git::run_git(git::GitCommand(worktree).add({"diff", "--cached", "--name-only"}))
              .empty()) {
        throw ChangeError::invalid_commit("nothing is staged to commit");
      }
      git::run_git(commit);
      return;
    }
  } catch (const git::GitError& e) {
    rethrow_git(e);
  }
  try {
    git::run_git(git::GitCommand(worktree).add({"rev-parse", "--verify", "-q", "HEAD"}));
  } catch (const git::GitError&) {
    throw ChangeError::refused("there is no commit to amend yet");
  }
  if (!amend->allow_pushed) {
    BranchSync sync = read_branch_sync(worktree);
    if (sync.upstream && sync.ahead == 0) {
      throw ChangeError::refused(
          "the last commit is already on the remote; amending it needs a force push");
    }
  }
  commit.add({"--amend"});
  try {
    git::run_git(commit);
  } catch (const git::GitError& e) {
    rethrow_git(e);
  }
}

LastCommitMessage read_last_commit_message(const std::filesystem::path& worktree) {
  std::string raw = git::run_git(git::GitCommand(worktree).add({"log", "-1", "--format=%B"}));
  size_t lf = raw.find('\n');
  if (lf == std::string::npos) return {std::string(trim_unicode_space(raw)), ""};
  return {std::string(trim_unicode_space(std::string_view(raw).substr(0, lf))),
          std::string(trim_unicode_space(std::string_view(raw).substr(lf + 1)))};
}

}  // namespace vesk::core::changes
