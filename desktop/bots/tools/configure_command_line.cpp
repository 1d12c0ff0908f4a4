#include "desktop/bots/tools/configure_command_line.hpp"

#include <exception>
#include <optional>

#include "core/agents/hook_command.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kMarker = " --cli bot_configure ";
constexpr std::string_view kEscapedQuote = "'\\''";

// The text of one single-quoted shell word, or none when it is not exactly one such word.
std::optional<std::string> single_quoted_word(std::string_view word) {
  if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return std::nullopt;
  const std::string_view inner = word.substr(1, word.size() - 2);
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t at = inner.find(kEscapedQuote, start);
    const std::string_view piece = inner.substr(start, at - start);
    if (piece.find('\'') != std::string_view::npos) return std::nullopt;
    out += piece;
    if (at == std::string_view::npos) return out;
    out += '\'';
    start = at + kEscapedQuote.size();
  }
}

}  // namespace

ConfigureCommandLine parse_configure_command_line(std::string_view executable,
                                                  std::string_view command) {
  const std::string_view text = core::text::trim(command);
  const size_t marker = text.find(kMarker);
  if (marker == std::string_view::npos) return NotConfigureCall{};
  const std::string_view program = text.substr(0, marker);
  const bool is_program = program == executable ||
                          program == "\"" + std::string(executable) + "\"" ||
                          program == core::agents::shell_quote(executable);
  if (!is_program) return NotConfigureCall{};
  const std::optional<std::string> arguments =
      single_quoted_word(core::text::trim(text.substr(marker + kMarker.size())));
  if (!arguments) return NotConfigureCall{};
  try {
    return core::json::parse(*arguments);
  } catch (const std::exception& error) {
    return ConfigureParseFailure{ipc::error_message(error)};
  }
}

}  // namespace vesk::desktop::bots
