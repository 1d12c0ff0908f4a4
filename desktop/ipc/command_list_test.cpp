#include "desktop/ipc/command_list.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vesk::desktop::ipc {
namespace {

TEST(CommandList, HoldsEveryCommandOnceWithItsCallingStyleAndErrorForm) {
  std::set<std::string_view> names;
  std::map<ErrorForm, int> forms;
  int synchronous = 0;
  for (const auto& command : known_commands()) {
    names.insert(command.name);
    ++forms[command.error_form];
    synchronous += command.synchronous;
    EXPECT_GE(command.name.size(), kMinCommandNameLength) << command.name;
    EXPECT_LE(command.name.size(), kMaxCommandNameLength) << command.name;
    for (const char c : command.name) {
      EXPECT_TRUE(c == '_' || (c >= 'a' && c <= 'z')) << command.name;
    }
    EXPECT_EQ(find_known_command(command.name), &command);
    // The remote commands all reject with a text.
    if (command.name.starts_with("remote_")) {
      EXPECT_EQ(command.error_form, ErrorForm::Text);
    }
  }
  EXPECT_EQ(known_commands().size(), 261u);
  EXPECT_EQ(names.size(), 261u);
  EXPECT_EQ(synchronous, 18);
  EXPECT_EQ(forms[ErrorForm::IpcError], 216);
  EXPECT_EQ(forms[ErrorForm::Text], 30);
  EXPECT_EQ(forms[ErrorForm::BotHomeFailure], 4);
  EXPECT_EQ(forms[ErrorForm::None], 11);
  EXPECT_EQ(known_commands().front().name, "app_info");
  EXPECT_EQ(known_commands().back().name, "team_queries");
  EXPECT_EQ(find_known_command("bots_approve_access")->argument_keys, "id thread messageId");
}

}  // namespace
}  // namespace vesk::desktop::ipc
