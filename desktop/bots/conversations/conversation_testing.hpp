// A conversation folder in a temporary folder, held the way the chat holds it, with helpers to
// make messages and to look at the store's rows with plain SQLite.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/conversations/store.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::testing {

inline ChatMessage message(std::string id, Author author = Author::User,
                           std::string text = "text") {
  return ChatMessage{.id = std::move(id), .author = author, .text = std::move(text), .at = {1}};
}

// A bot's access request raised during the reply `after_reply`.
inline ChatMessage request_message(std::string id, std::optional<std::string> after_reply,
                                   AccessState state = AccessState::Pending) {
  ChatMessage m = message(std::move(id), Author::Bot, "may I?");
  m.request =
      AccessRequest{.items = {"repo"}, .state = state, .after_reply = std::move(after_reply)};
  return m;
}

inline std::vector<std::string> ids(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const ChatMessage& m : messages) out.push_back(m.id);
  return out;
}

// The kind of the BotError that `action` throws; fails the test when it throws none.
template <class F>
BotError::Kind bot_error_kind(F&& action) {
  try {
    action();
  } catch (const BotError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no BotError was thrown";
  return BotError::Kind::InvalidName;
}

class ConversationFolder : public ::testing::Test {
 protected:
  ConversationFolder() { std::filesystem::create_directory(path()); }
  std::filesystem::path path() const { return dir_ / "conversation"; }
  std::filesystem::path database() const { return path() / std::string(kConversationDatabase); }
  std::filesystem::path legacy() const { return path() / std::string(kLegacyConversation); }
  HeldFolder folder() const { return open_held_root(path()); }
  // A plain connection to the store, as another program would open it.
  core::sqlite::Connection raw() const {
    auto connection = core::sqlite::Connection::open(database(), {.create = false});
    connection.set_busy_timeout(std::chrono::seconds(5));
    return connection;
  }
  int64_t updated_at() const {
    return raw().query_int64("SELECT updated_at FROM conversation_metadata WHERE id = 1");
  }

  vesk::testing::TempDir dir_;
};

}  // namespace vesk::desktop::bots::testing
