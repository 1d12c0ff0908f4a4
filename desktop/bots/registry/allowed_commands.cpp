#include "desktop/bots/registry/allowed_commands.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"

namespace vesk::desktop::bots {
namespace {

using core::text::is_control;
using core::text::is_whitespace;
using core::text::next_code_point;

constexpr std::array<std::string_view, 25> kCommandRunners = {
    "sh",   "bash",   "zsh",    "fish",    "dash",    "ksh",     "csh",   "tcsh",    "sudo",
    "su",   "doas",   "env",    "eval",    "exec",    "xargs",   "nohup", "command", "timeout",
    "nice", "setsid", "stdbuf", "unshare", "nsenter", "busybox", "pkexec"};

constexpr const char* kEmptyCommand = "Informe o comando.";
constexpr const char* kChainingCharacter =
    "O comando tem algo que um shell leria como outro comando (; & | < > $ ` ( ) { } \\ !) ou uma "
    "quebra de linha. Use só o programa e os argumentos.";
constexpr const char* kNoPattern =
    "Esse comando não casa com nenhum padrão liberado para você. Peça o padrão com bot_request, "
    "kind \"commands\".";

bool white_at(std::string_view text, size_t& pos) {
  const size_t start = pos;
  const std::optional<char32_t> c = next_code_point(text, pos);
  if (c && is_whitespace(*c)) return true;
  pos = start;
  return false;
}

bool has_control(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const std::optional<char32_t> c = next_code_point(text, pos);
    if (c && is_control(*c)) return true;
  }
  return false;
}

std::string quoted(std::string_view pattern) {
  return "\"" + std::string(pattern) + "\"";
}

}  // namespace

std::vector<std::string> split_command_words(std::string_view command) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < command.size()) {
    while (pos < command.size() && white_at(command, pos)) {
    }
    const size_t start = pos;
    size_t end = pos;
    while (pos < command.size() && !white_at(command, pos)) {
      next_code_point(command, pos);
      end = pos;
    }
    if (end > start) words.emplace_back(command.substr(start, end - start));
  }
  return words;
}

bool is_any_command_runner(std::string_view program) {
  const size_t slash = program.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? program : program.substr(slash + 1));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kCommandRunners.begin(), kCommandRunners.end(), name) != kCommandRunners.end();
}

std::string validate_command_pattern(std::string_view pattern) {
  const std::string_view trimmed = core::text::trim(pattern);
  if (trimmed.empty()) throw BotError::command_pattern_refused("a pattern is empty");
  if (core::files::scalar_count(trimmed) > kMaxCommandPatternLength) {
    throw BotError::command_pattern_refused(quoted(trimmed) + " is longer than 200 characters");
  }
  if (has_control(trimmed) || trimmed.find_first_of("()") != std::string_view::npos) {
    throw BotError::command_pattern_refused(quoted(trimmed) + " has a line break or a parenthesis");
  }
  const std::string program = split_command_words(trimmed).front();
  if (program.find('*') != std::string::npos) {
    throw BotError::command_pattern_refused(quoted(trimmed) +
                                            " must start with the program, not a wildcard");
  }
  if (is_any_command_runner(program)) {
    throw BotError::command_pattern_refused(
        quoted(trimmed) + " runs any command it is given, so it would allow everything");
  }
  return std::string(trimmed);
}

bool command_matches_pattern(std::string_view command, std::string_view pattern) {
  const size_t stars = static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '*'));
  if (stars == 1 && pattern.size() >= 2 && pattern.ends_with(" *") &&
      command == pattern.substr(0, pattern.size() - 2)) {
    return true;
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t star = pattern.find('*', start);
    parts.push_back(pattern.substr(start, star == std::string_view::npos ? star : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (parts.size() == 1) return command == pattern;
  const std::string_view first = parts.front();
  const std::string_view last = parts.back();
  if (command.size() < first.size() + last.size() || !command.starts_with(first) ||
      !command.ends_with(last)) {
    return false;
  }
  size_t at = first.size();
  const size_t end = command.size() - last.size();
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    const size_t found = command.substr(0, end).find(parts[i], at);
    if (found == std::string_view::npos) return false;
    at = found + parts[i].size();
  }
  return true;
}

std::vector<std::string> add_command_patterns(const std::filesystem::path& root,
                                              std::string_view id,
                                              const std::vector<std::string>& patterns) {
  std::vector<std::string> checked;
  checked.reserve(patterns.size());
  for (const std::string& pattern : patterns) checked.push_back(validate_command_pattern(pattern));
  if (checked.empty()) throw BotError::command_pattern_refused("no pattern was given");
  if (!add_allowed_commands(root, id, checked)) {
    throw BotError::command_pattern_refused("a bot can have up to " +
                                            std::to_string(kMostAllowedCommands) + " patterns");
  }
  return read_allowed_commands(root, id);
}

std::vector<std::string> remove_command_pattern(const std::filesystem::path& root,
                                                std::string_view id, std::string_view pattern) {
  const std::vector<std::string> allowed = read_allowed_commands(root, id);
  if (std::find(allowed.begin(), allowed.end(), pattern) == allowed.end()) {
    throw BotError::command_pattern_refused("the bot has no such pattern");
  }
  remove_allowed_command(root, id, pattern);
  return read_allowed_commands(root, id);
}

std::variant<AllowedCommand, std::string> check_bot_command(
    std::string_view command, const std::vector<std::string>& patterns) {
  const std::string_view trimmed = core::text::trim(command);
  if (trimmed.empty()) return std::string(kEmptyCommand);
  if (has_control(trimmed) || trimmed.find_first_of(";&|<>`$(){}\\!") != std::string_view::npos) {
    return std::string(kChainingCharacter);
  }
  std::vector<std::string> argv = split_command_words(trimmed);
  // A stored pattern edited by hand may name a runner; it allows nothing.
  if (is_any_command_runner(argv.front())) return std::string(kNoPattern);
  for (const std::string& pattern : patterns) {
    if (command_matches_pattern(trimmed, pattern)) {
      return AllowedCommand{std::string(trimmed), std::move(argv)};
    }
  }
  return std::string(kNoPattern);
}

}  // namespace vesk::desktop::bots
