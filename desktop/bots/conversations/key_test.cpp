#include "desktop/bots/registry/conversation_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vesk::desktop::bots {
namespace {

TEST(ConversationKey, ParsesOnlyTheTwoExactForms) {
  const std::vector<std::pair<std::string, std::optional<ConversationKey>>> cases = {
      {"bot:scout:0123abcd", ThreadConversation{"scout", "0123abcd"}},
      {"channel:general", ChannelConversation{"general"}},
      {"bot:scout:a:b", std::nullopt},
      {"bot::thread", std::nullopt},
      {"bot:scout:", std::nullopt},
      {"bot:scout", std::nullopt},
      {"bot:", std::nullopt},
      {"channel:", std::nullopt},
      {"channel:a:b", std::nullopt},
      {"Channel:general", std::nullopt},
      {"BOT:scout:t", std::nullopt},
      {" bot:scout:t", std::nullopt},
      {"scout:t", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_conversation_key(text), expected);
  }
}

TEST(ConversationKey, TextFormReadsBackAsTheSameKey) {
  for (const ConversationKey& key : {ConversationKey{ThreadConversation{"b-1", "auto-00ff"}},
                                     ConversationKey{ChannelConversation{"c1"}}}) {
    const std::string text = conversation_label(key);
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_conversation_key(text), key);
  }
  EXPECT_EQ(conversation_label(ThreadConversation{"scout", "t"}), "bot:scout:t");
}

}  // namespace
}  // namespace vesk::desktop::bots
