// The commands a bot may start by itself: the patterns the person allowed (kept in the bot's
// record), the rules a pattern must pass, and the check of one command against them. A command
// never reaches a shell: it is split at white space and run as an argument vector, so quotes,
// "*", "~" and "#" in it are literal characters of its arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::desktop::bots {

inline constexpr size_t kMaxCommandPatternLength = 200;

// The words of a command (runs of characters other than Unicode white space).
std::vector<std::string> split_command_words(std::string_view command);

// Whether the program (its name after the last "/" or "\", in any letter case) is one that runs
// whatever command it is given: a shell, a privilege or environment changer, or a wrapper.
bool is_any_command_runner(std::string_view program);

// The trimmed pattern when it may be allowed; throws BotError (CommandPatternRefused).
std::string validate_command_pattern(std::string_view pattern);

// "*" stands for any run of characters; everything else for itself; the pattern covers the whole
// command. A pattern ending in " *" with no other "*" also matches the command without those two.
bool command_matches_pattern(std::string_view command, std::string_view pattern);

// Validates every pattern, then adds the trimmed ones to the bot's record (add_allowed_commands:
// a pattern already allowed is skipped). Returns the stored list. Throws BotError:
// CommandPatternRefused for a refused pattern, an empty list or a list that would pass 50, with
// nothing written; the failures of the bot's folder and record otherwise.
std::vector<std::string> add_command_patterns(const std::filesystem::path& root,
                                              std::string_view id,
                                              const std::vector<std::string>& patterns);

// Removes the pattern (compared byte for byte, untrimmed) from the bot's record and returns the
// stored list. Throws BotError: CommandPatternRefused when the bot does not allow it, with nothing
// written; the failures of the bot's folder and record otherwise.
std::vector<std::string> remove_command_pattern(const std::filesystem::path& root,
                                                std::string_view id, std::string_view pattern);

// A command that may start: the trimmed text and its argument vector.
struct AllowedCommand {
  std::string command;
  std::vector<std::string> argv;
  bool operator==(const AllowedCommand&) const = default;
};

// The command when one of `patterns` (tried in order) allows it, else the refusal the bot reads.
std::variant<AllowedCommand, std::string> check_bot_command(
    std::string_view command, const std::vector<std::string>& patterns);

}  // namespace vesk::desktop::bots
