#include <gtest/gtest.h>

#include "core/json/bindings.hpp"
#include "core/json/json.hpp"

namespace vesk::core::json::binding_types {

enum class Author { User, Bot };
VESK_JSON_UNIT_ENUM(Author, .module("vesk_ide_lib::bots::bot_conversation").doc(" Who wrote a message.")
    .rename(Rename::Lower).variants(VESK_UNIT(User), VESK_UNIT(Bot)))

struct ChatMessage {
  std::string id;
  Author author = Author::User;
  std::optional<std::string> image;
  std::optional<uint32_t> stopped;
};
VESK_JSON_RECORD(ChatMessage, .module("vesk_ide_lib::bots::bot_conversation").doc(" One message.\n Second line.")
    .fields(VESK_FIELD(id).doc(" Stable id."), VESK_FIELD(author), VESK_FIELD(image).skip_if_none(),
            VESK_FIELD(stopped)))

struct Page {
  std::vector<ChatMessage> messages;
  std::optional<std::string> older_cursor;
};
VESK_JSON_RECORD(Page, .module("vesk_ide_lib::bots::bot_conversation")
    .fields(VESK_FIELD(messages), VESK_FIELD(older_cursor)))

struct Turn {
  ChatMessage message;
};
VESK_JSON_RECORD(Turn, .module("vesk_ide_lib::bots::bot_turn").fields(VESK_FIELD(message)))

}  // namespace vesk::core::json::binding_types

namespace vesk::core::json {
namespace {
using namespace binding_types;

TEST(Bindings, OneRegistrationPerTypeAndRendering) {
  TypeCollection c;
  EXPECT_EQ(c.ref<Turn>(), "Turn");
  EXPECT_EQ(c.ref<Page>(), "Page");
  size_t chat = 0;
  for (const auto& r : c.registrations()) chat += r.name == "ChatMessage";
  EXPECT_EQ(chat, 1u);

  const Registration* page = c.find("vesk_ide_lib::bots::bot_conversation::Page");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->fields.size(), 2u);
  EXPECT_EQ(page->fields[1].declared, "older_cursor");
  EXPECT_EQ(page->fields[1].json_name, "olderCursor");
  EXPECT_EQ(c.find("vesk_ide_lib::bots::bot_conversation::Author")->doc, " Who wrote a message.");

  std::string ts = c.render();
  EXPECT_NE(ts.find("export type Author = \"user\" | \"bot\";"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  image?: string;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  stopped: number | null;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  messages: Array<ChatMessage>;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("/**\n * One message.\n * Second line.\n */\nexport type ChatMessage"), std::string::npos) << ts;
}

}  // namespace
}  // namespace vesk::core::json
