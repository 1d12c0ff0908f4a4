#include <gtest/gtest.h>

#include "core/json/bindings.hpp"
#include "core/json/json.hpp"

namespace vesk::core::json::binding_types {

enum class Author { User, Bot };
VESK_JSON_UNIT_ENUM(Author, .module("vesk_ide_lib::bots::bot_conversation").doc(" Who wrote a message.")
    .rename(Rename::Lower).variants(VESK_UNIT(User), VESK_UNIT(Bot)))

enum class Phase { Ready, Other };
VESK_JSON_UNIT_ENUM(Phase, .module("vesk_ide_lib::usage")
                               .variants(VESK_UNIT(Ready),
                                         VESK_UNIT(Other).doc(" A length Vesk does not name.")))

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

struct Assign {
  std::string id;
  bool can_comment = false;
  std::optional<std::string> note;
  std::vector<std::string> tags;
};
VESK_JSON_RECORD(Assign, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(id), VESK_FIELD(can_comment).defaulted(), VESK_FIELD(note).defaulted(),
            VESK_FIELD(tags).defaulted().skip_if_empty()))

struct Layout {
  uint32_t cols = 80;
  std::optional<std::string> title;
};
VESK_JSON_RECORD(Layout, .module("vesk_ide_lib::terminal").defaults()
    .fields(VESK_FIELD(cols), VESK_FIELD(title)))

namespace request {
struct Resize {
  std::string id;
  uint32_t rows = 0;
};
struct Close {
  std::string id;
};
}  // namespace request
struct Request : std::variant<request::Resize, request::Close> {
  using variant::variant;
};
VESK_JSON_ENUM(Request, .module("vesk_ide_lib::terminal").tag("action")
    .variants(VESK_STRUCT_ALT(request::Resize, VESK_FIELD(id), VESK_FIELD(rows).defaulted()),
              VESK_STRUCT_ALT(request::Close, VESK_FIELD(id))))
inline constexpr uint32_t kRequestLine = __LINE__ - 3;

struct Hidden {
  std::string shown;
  bool secret = false;
  std::vector<uint8_t> bytes;
};
VESK_JSON_RECORD(Hidden, .module("vesk_ide_lib::t").rename(Rename::Snake)
    .fields(VESK_FIELD(shown).rename("Shown"), VESK_FIELD(secret).never_written().never_read(),
            VESK_FIELD(bytes).ts("Array<number>").skip_if_empty()))
inline constexpr uint32_t kHiddenLine = __LINE__ - 3;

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

// A documented variant puts each alternative on its own line, after its comment when it has one.
TEST(Bindings, DocumentedVariantsOneALine) {
  TypeCollection c;
  c.ref<Phase>();
  const std::string ts = c.render();
  EXPECT_NE(
      ts.find(
          "export type Phase =\n  | \"ready\"\n  /**\n   * A length Vesk does not name.\n   */\n"
          "  | \"other\";\n"),
      std::string::npos)
      << ts;
}

// A key that a reader may leave out is optional in TypeScript; a defaulted field keeps null in its
// type when it is nullable, a field only left out when none does not.
TEST(Bindings, FieldsAReaderMayLeaveOutAreOptional) {
  TypeCollection c;
  c.ref<Assign>();
  c.ref<Layout>();
  c.ref<Request>();
  const std::string ts = c.render();
  for (const char* fragment : {
           "export type Assign = {\n  id: string;\n  canComment?: boolean;\n  note?: string | null;\n"
           "  tags?: Array<string>;\n};",
           "export type Layout = {\n  cols?: number;\n  title?: string | null;\n};",
           "{ action: \"resize\";\n  id: string;\n  rows?: number;\n}",
           "{ action: \"close\";\n  id: string;\n}",
       }) {
    EXPECT_NE(ts.find(fragment), std::string::npos) << fragment << "\n---\n" << ts;
  }
}

// A registration keeps where the type is described and the JSON rules of the type, its variants
// and its fields, never-written fields included.
TEST(Bindings, RegistrationsKeepTheirPlaceAndRules) {
  TypeCollection c;
  c.ref<Request>();
  c.ref<Hidden>();
  c.ref<Author>();

  const Registration* request = c.find("vesk_ide_lib::terminal::Request");
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->place.file.ends_with("core/json/bindings_test.cpp")) << request->place.file;
  EXPECT_EQ(request->place.line, kRequestLine);
  EXPECT_GT(request->place.column, 0u);
  EXPECT_EQ(request->kind, Registration::Kind::VariantSet);
  EXPECT_EQ(request->rules.tag, "action");
  EXPECT_EQ(request->rules.content, "");
  EXPECT_EQ(request->rules.field_rename_for_reading, Rename::Camel);
  ASSERT_EQ(request->variants.size(), 2u);
  EXPECT_EQ(request->variants[0].declared, "Resize");
  EXPECT_EQ(request->variants[0].json_name, "resize");
  ASSERT_EQ(request->variants[0].fields.size(), 2u);
  EXPECT_TRUE(request->variants[0].fields[1].rules.defaulted);

  const Registration* author = c.find("vesk_ide_lib::bots::bot_conversation::Author");
  EXPECT_EQ(author->rules.rename_for_writing, Rename::Lower);
  EXPECT_EQ(author->rules.rename_for_reading, Rename::Lower);
  EXPECT_FALSE(author->rules.field_rename_for_writing.has_value());

  const Registration* hidden = c.find("vesk_ide_lib::t::Hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->place.line, kHiddenLine);
  EXPECT_EQ(hidden->kind, Registration::Kind::Record);
  EXPECT_EQ(hidden->rules.rename_for_writing, Rename::Snake);
  ASSERT_EQ(hidden->fields.size(), 3u);
  EXPECT_EQ(hidden->fields[0].json_name, "Shown");
  EXPECT_TRUE(hidden->fields[1].rules.never_written);
  EXPECT_TRUE(hidden->fields[1].rules.never_read);
  EXPECT_TRUE(hidden->fields[2].rules.type_by_hand);
  EXPECT_EQ(hidden->fields[2].rules.left_out, SkipRule::WhenEmpty);
  for (const auto& f : hidden->fields) {
    EXPECT_FALSE(f.flattened || f.inlined || f.optional_by_itself);
  }
  const std::string ts = c.render();
  EXPECT_NE(ts.find("export type Hidden = {\n  Shown: string;\n  bytes?: Array<number>;\n};"),
            std::string::npos)
      << ts;
}

}  // namespace
}  // namespace vesk::core::json
