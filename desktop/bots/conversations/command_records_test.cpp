// The argument records read from JSON text: what reads, and the reader's refusal otherwise.
#include "desktop/bots/conversations/command_records.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

// The reader's failure text, or "" when the text reads.
template <class Record>
std::string failure_of(std::string_view text) {
  try {
    json::from_str<Record>(text);
    return "";
  } catch (const json::Error& e) {
    return e.what();
  }
}

TEST(BotCommandRecords, ReadTheirFormsAndNameWhatIsWrong) {
  const struct {
    std::string name;
    std::function<std::string()> read;
    std::string failure;  // a part of the failure text; "" when it reads
  } cases[] = {
      {"channel", [] { return failure_of<NewChannel>(R"({"name":"c","members":["a"],"x":1})"); },
       ""},
      {"channel without members", [] { return failure_of<NewChannel>(R"({"name":"c"})"); },
       "missing field `members`"},
      {"member number", [] { return failure_of<NewChannel>(R"({"name":"c","members":[1]})"); },
       "invalid type: integer `1`, expected a string"},
      {"upload", [] { return failure_of<ImageUpload>(R"({"name":"a.png","data":"AA=="})"); }, ""},
      {"upload third key",
       [] { return failure_of<ImageUpload>(R"({"name":"a","data":"","x":1})"); },
       "unknown field `x`, expected `name` or `data`"},
      {"answer deny",
       [] {
         return failure_of<McpAnswer>(
             R"({"bot":"b","conversation":{"kind":"thread","id":"t"},"id":"1","decision":"deny"})");
       },
       "unknown variant `deny`, expected `approve` or `reject`"},
      {"answer without bot and id",
       [] {
         return failure_of<McpAnswer>(
             R"({"conversation":{"kind":"thread","id":"t"},"decision":"approve"})");
       },
       "missing field `bot`"},
      {"room", [] { return failure_of<ConversationRef>(R"({"kind":"room","id":"r"})"); },
       "unknown variant `room`, expected `thread` or `channel`"},
      {"extra beside kind and id",
       [] { return failure_of<ConversationRef>(R"({"kind":"channel","id":"c","x":1})"); }, ""},
      {"positional", [] { return failure_of<ConversationRef>(R"(["thread","t"])"); }, ""},
      {"positional short", [] { return failure_of<ConversationRef>(R"(["thread"])"); },
       "invalid length 1, expected struct ConversationRef with 2 elements"},
      {"attachment name",
       [] { return failure_of<ImageAttachment>(R"({"projectId":"p","path":"a","name":"x"})"); },
       "unknown field `name`, expected one of `projectId`, `path`, `worktree`"},
      {"attachment positional", [] { return failure_of<ImageAttachment>(R"(["p","a",null])"); },
       ""},
      {"attachment positional without worktree",
       [] { return failure_of<ImageAttachment>(R"(["p","a"])"); },
       "invalid length 2, expected struct ImageAttachment with 3 elements"},
  };
  for (const auto& c : cases) {
    const std::string failure = c.read();
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "") << c.name;
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
    }
  }
  const auto attachment = json::from_str<ImageAttachment>(R"({"projectId":"p","path":"a"})");
  EXPECT_EQ(attachment.worktree, std::nullopt);
  const auto answer = json::from_str<McpAnswer>(
      R"({"bot":"b","conversation":["channel","c"],"id":"1","decision":"approve"})");
  EXPECT_EQ(answer.conversation.kind, ConversationKind::Channel);
  EXPECT_EQ(answer.decision, ApprovalDecision::Approve);
}

}  // namespace
}  // namespace vesk::desktop::bots
