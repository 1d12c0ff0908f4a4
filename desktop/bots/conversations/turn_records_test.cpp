#include "desktop/bots/conversations/turn_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/conversations/conversation_testing.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::bot_error_kind;
using testing::message;
using Kind = BotError::Kind;

class TurnRecords : public testing::ConversationFolder {
 protected:
  std::filesystem::path file() const { return path() / std::string(kTurnsFile); }
};

TEST_F(TurnRecords, MissingFileIsNoTurnsAndAnEmptyListIsWrittenAsAnArray) {
  EXPECT_TRUE(read_turns(folder()).empty());
  write_turns(folder(), {});
  EXPECT_EQ(vesk::testing::read_file(file()), "[]");
  EXPECT_TRUE(read_turns(folder()).empty());
}

TEST_F(TurnRecords, TurnsReadBackInQueueOrderFromAnIndentedArray) {
  const std::vector<TurnRecord> turns = {{message("q1"), TurnState::Interrupted},
                                         {message("q2"), TurnState::Queued}};
  write_turns(folder(), turns);
  EXPECT_TRUE(vesk::testing::read_file(file()).starts_with("[\n  {\n    \"question\": {\n"));
  EXPECT_EQ(read_turns(folder()), turns);
}

// The file is read whole: a queue written past 16 MiB (escaped control characters take six bytes
// each) reads back.
TEST_F(TurnRecords, AQueueOfAnyWrittenSizeReadsBack) {
  std::vector<TurnRecord> turns;
  for (const char* id : {"q1", "q2", "q3"}) {
    ChatMessage question = message(id);
    question.text = std::string(size_t{1} << 20, '\x01');
    turns.push_back({question, TurnState::Queued});
  }
  write_turns(folder(), turns);
  EXPECT_GT(std::filesystem::file_size(file()), size_t{16} << 20);
  EXPECT_EQ(read_turns(folder()), turns);
}

TEST_F(TurnRecords, UnreadableFileFailsAndIsLeftAsItIs) {
  const std::string question = R"({"id":"q","author":"user","text":"t","at":1})";
  for (const std::string& text :
       {R"([{"question":)" + question + R"(,"state":"paused"}])",
        R"([{"question":)" + question + R"(}])", std::string(R"({"turns":[]})")}) {
    SCOPED_TRACE(text);
    vesk::testing::write_file(file(), text);
    EXPECT_EQ(bot_error_kind([&] { read_turns(folder()); }), Kind::UnreadableConversationFile);
    EXPECT_EQ(vesk::testing::read_file(file()), text);
  }
  std::filesystem::remove(file());
  std::filesystem::create_symlink(dir_ / "elsewhere.json", file());
  vesk::testing::write_file(dir_ / "elsewhere.json", "[]");
  EXPECT_EQ(bot_error_kind([&] { read_turns(folder()); }), Kind::FolderAccess);
}

TEST(TurnIds, ReplyIdIsTheTurnIdWithASuffix) {
  EXPECT_EQ(reply_message_id("0123456789abcdef0123456789abcdef"),
            "0123456789abcdef0123456789abcdef-reply");
}

}  // namespace
}  // namespace vesk::desktop::bots
