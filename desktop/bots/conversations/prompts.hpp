// The fixed texts with which the program addresses a bot: the system prompt of a turn in its two
// engine forms (the CLI engine, whose tools run through Bash, and the ChatGPT engine, whose tools
// are functions), the header that opens every turn's message with the date, the time and the
// bot's identity, and the preamble of a member's turn in a channel. The texts are the bot's
// language, Brazilian Portuguese. All are pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::bots {

// A local date and time with its offset from UTC.
struct LocalTime {
  int year = 1970;
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;     // 0 to 23
  int minute = 0;   // 0 to 59
  int weekday = 0;  // 0 Monday to 6 Sunday
  int utc_offset_minutes = 0;
};
// Now, in the process's time zone.
LocalTime local_time_now();
// Today's date there, "YYYY-MM-DD", as memory notes are dated.
std::string local_date_today();

// The base text both system prompts start from.
std::string_view bot_prompt_base();
// The base lines with the two lines that tell of Bash and of reading projects replaced by what the
// ChatGPT engine offers instead.
std::vector<std::string> engine_capability_lines(std::vector<std::string> lines);
// The CLI engine's system prompt: the base, a blank line, the trimmed instructions.
std::string cli_bot_system_prompt(std::string_view instructions);
// The ChatGPT engine's: the adapted base, the no-tool sentence when the turn offers no tool, then
// the trimmed instructions.
std::string bot_system_prompt(std::string_view instructions, bool has_tools);

// "Agora: domingo, 05/01/2025, 09:07 (UTC-03:00).", "Você é Scout (equipe Design).", and the
// approved command patterns when there are any.
std::string turn_header(const LocalTime& now, std::string_view bot_name,
                        const std::optional<std::string>& team,
                        const std::vector<std::string>& command_patterns);
// A channel member's turn: the time line, who the member is, and the channel's members by name.
std::string channel_member_preamble(const LocalTime& now, std::string_view member_name,
                                    const std::optional<std::string>& team,
                                    const std::vector<std::string>& display_names);

// What the bot is told when the person allowed it these command patterns.
std::string commands_approved_text(const std::vector<std::string>& patterns);
// What the bot is told when the person gave it access to the project.
std::string project_approved_text(std::string_view project_name);
// What the bot is told when a workers request finds the project granted already.
std::string workers_allowed_text(std::string_view project_name);

}  // namespace vesk::desktop::bots
