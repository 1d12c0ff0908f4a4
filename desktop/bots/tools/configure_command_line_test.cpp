// The configuration call inside a shell command: the three forms of the program, the quoting of
// the arguments, and everything that is no such call.
#include "desktop/bots/tools/configure_command_line.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kProgram = "/opt/Vesk it/vesk_ide";

std::string outcome(std::string_view command) {
  const ConfigureCommandLine got = parse_configure_command_line(kProgram, command);
  if (std::holds_alternative<NotConfigureCall>(got)) return "none";
  if (std::holds_alternative<ConfigureParseFailure>(got)) return "bad json";
  return core::json::to_string(std::get<core::json::Value>(got));
}

TEST(ConfigureCommandLine, OnlyTheExactFormIsACall) {
  struct Case {
    std::string command;
    const char* outcome;
  };
  const Case cases[] = {
      {"  /opt/Vesk it/vesk_ide --cli bot_configure '{\"reason\":\"r\"}'  ", R"({"reason":"r"})"},
      {"\"/opt/Vesk it/vesk_ide\" --cli bot_configure '{}'", "{}"},
      {"'/opt/Vesk it/vesk_ide' --cli bot_configure '{}'", "{}"},
      {"/opt/Vesk it/vesk_ide --cli bot_configure '{\"a\":\"it'\\''s\"}'", R"({"a":"it's"})"},
      {"/opt/Vesk it/vesk_ide --cli bot_configure '{'", "bad json"},
      {"/opt/Vesk it/vesk_ide --cli bot_configure \"{}\"", "none"},
      {"/opt/Vesk it/vesk_ide --cli bot_configure '{}' && rm -rf x", "none"},
      {"/opt/Vesk it/vesk_ide --cli bot_configure '{\"a\":\"it's\"}'", "none"},
      {"/opt/Vesk it/vesk_ide --cli bot_read_self '{}'", "none"},
      {"sudo /opt/Vesk it/vesk_ide --cli bot_configure '{}'", "none"},
      {"/usr/bin/vesk_ide --cli bot_configure '{}'", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.command), c.outcome) << c.command;
}

}  // namespace
}  // namespace vesk::desktop::bots
