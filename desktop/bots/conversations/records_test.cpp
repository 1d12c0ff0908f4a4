#include "desktop/bots/conversations/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/turn_records.hpp"

namespace vesk::desktop::bots {
namespace json = core::json;
namespace {

TEST(ConversationRecords, MessageWritesItsKeysInOrderAndOnlyWhatItHas) {
  ChatMessage plain{.id = "m1", .author = Author::User, .text = "hi", .at = {7}};
  EXPECT_EQ(json::to_string(plain),
            R"({"id":"m1","author":"user","text":"hi","at":7,"speaker":null})");

  ChatMessage full = plain;
  full.author = Author::Bot;
  full.speaker = "ana";
  full.request = AccessRequest{.items = {"repo"}, .after_reply = "r"};
  full.image = ChatImage{.id = "i", .name = "a.png", .width = 1, .height = 2};
  full.stopped = true;
  EXPECT_EQ(json::to_string(full),
            R"({"id":"m1","author":"bot","text":"hi","at":7,"speaker":"ana",)"
            R"("request":{"kind":"project","items":["repo"],"repoId":null,"state":"pending",)"
            R"("configuration":null,"afterReply":"r"},)"
            R"("image":{"id":"i","name":"a.png","width":1,"height":2,"provider":null},)"
            R"("stopped":true})");
  EXPECT_EQ(json::from_str<ChatMessage>(json::to_string(full)), full);
}

TEST(ConversationRecords, MessageOfFourKeysReadsWithNothingElse) {
  const auto message =
      json::from_str<ChatMessage>(R"({"id":"m","author":"error","text":"x","at":1,"extra":[1]})");
  EXPECT_EQ(message, (ChatMessage{.id = "m", .author = Author::Error, .text = "x", .at = {1}}));
  EXPECT_EQ(json::to_string(message),
            R"({"id":"m","author":"error","text":"x","at":1,"speaker":null})");
  EXPECT_THROW(json::from_str<ChatMessage>(R"({"id":"m","author":"Bot","text":"x","at":1})"),
               json::Error);
}

TEST(ConversationRecords, PageAlwaysWritesBothCursors) {
  EXPECT_EQ(json::to_string(ConversationPage{}),
            R"({"messages":[],"olderCursor":null,"newerCursor":null,"pendingRequests":[]})");
}

TEST(ConversationRecords, TurnStatesAreLowercaseWords) {
  EXPECT_EQ(json::to_string(TurnState::Running), R"("running")");
  try {
    json::from_str<TurnState>(R"("Running")");
    ADD_FAILURE() << "read a capitalised state";
  } catch (const json::Error& e) {
    EXPECT_EQ(e.text(),
              "unknown variant `Running`, expected one of `queued`, `running`, `interrupted`");
  }
}

TEST(ConversationRecords, WithRequestReplacesOnlyTheRequest) {
  ChatMessage message{.id = "m", .author = Author::Bot, .text = "t", .at = {3}};
  message.request = AccessRequest{.items = {"old"}};
  const AccessRequest answered{.items = {"new"}, .state = AccessState::Approved};
  ChatMessage expected = message;
  expected.request = answered;
  EXPECT_EQ(with_request(message, answered), expected);
}

}  // namespace
}  // namespace vesk::desktop::bots
