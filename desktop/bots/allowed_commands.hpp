// The commands a bot may start by itself: the patterns the person allowed (kept in the bot's
// record), the rules a pattern must pass, and the check of one command against them. A command
// never reaches a shell: it is split at white space and run as an argument vector, so quotes,
// "*", "~" and "#" in it are literal characters of its arguments.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::desktop::bots {

inline constexpr size_t kMaxCommandPatterns = 50;
inline constexpr size_t kMaxCommandPatternLength = 200;

// A refused pattern: "that command pattern is not allowed: " and the detail.
class CommandPatternError : public std::runtime_error {
 public:
  explicit CommandPatternError(const std::string& detail)
      : std::runtime_error("that command pattern is not allowed: " + detail), detail_(detail) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The words of a command (runs of characters other than Unicode white space).
std::vector<std::string> split_command_words(std::string_view command);

// Whether the program (its name after the last "/" or "\", in any letter case) is one that runs
// whatever command it is given: a shell, a privilege or environment changer, or a wrapper.
bool is_any_command_runner(std::string_view program);

// The trimmed pattern when it may be allowed; throws CommandPatternError.
std::string validate_command_pattern(std::string_view pattern);

// "*" stands for any run of characters; everything else for itself; the pattern covers the whole
// command. A pattern ending in " *" with no other "*" also matches the command without those two.
bool command_matches_pattern(std::string_view command, std::string_view pattern);

// Where a bot's patterns are stored: `update` runs `change` on the stored list under the store's
// lock and stores the list it returns; when `change` throws, it stores nothing and lets the
// exception through (the bot's record, kept by the bot folder code).
class AllowedCommandStore {
 public:
  virtual ~AllowedCommandStore() = default;
  virtual std::vector<std::string> read() = 0;
  virtual void update(
      const std::function<std::vector<std::string>(const std::vector<std::string>&)>& change) = 0;
};

// Validates every pattern, then appends the new ones (a pattern already allowed is skipped) in
// order. Returns the stored list. Throws CommandPatternError, before anything is written, for a
// refused pattern, an empty list, or a list that would hold more than 50 patterns.
std::vector<std::string> add_command_patterns(AllowedCommandStore& store,
                                              const std::vector<std::string>& patterns);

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
