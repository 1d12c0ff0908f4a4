#include "core/json/bindings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"

namespace vesk::core::json::binding_types {

// clang-format off
enum class Author { User, Bot };
VESK_JSON_UNIT_ENUM(Author, .module("vesk_ide_lib::bots::bot_conversation").doc(" Who wrote a message.")
    .rename(Rename::Lower).variants(VESK_UNIT(User), VESK_UNIT(Bot)))

enum class ExecutionMode { Ask, Allowed };
VESK_JSON_UNIT_ENUM(ExecutionMode, .module("vesk_ide_lib::bots::bot_execution_policy")
    .variants(VESK_UNIT(Ask), VESK_UNIT(Allowed)))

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

struct ChannelStatus {
  bool busy = false;
};
VESK_JSON_RECORD(ChannelStatus, .module("vesk_ide_lib::bots::bots_events")
    .doc(" Whether a channel is busy.\n Sent when it changes.").fields(VESK_FIELD(busy)))

struct ConversationPage {
  std::vector<ChatMessage> messages;
  std::optional<std::string> older_cursor;
  std::optional<std::string> newer_cursor;
  uint32_t pending_requests = 0;
};
VESK_JSON_RECORD(ConversationPage, .module("vesk_ide_lib::bots::bot_conversation")
    .fields(VESK_FIELD(messages), VESK_FIELD(older_cursor), VESK_FIELD(newer_cursor),
            VESK_FIELD(pending_requests)))

struct Turn {
  ChatMessage message;
};
VESK_JSON_RECORD(Turn, .module("vesk_ide_lib::bots::bot_turn").fields(VESK_FIELD(message)))

namespace catalog_request {
struct Assign {
  std::string id;
  bool can_comment = false;
};
struct RevokeRepository {
  std::string id;
};
}  // namespace catalog_request
struct CatalogRequest : std::variant<catalog_request::Assign, catalog_request::RevokeRepository> {
  using variant::variant;
};
VESK_JSON_ENUM(CatalogRequest, .module("vesk_ide_lib::bots::bot_catalog").field_rename(Rename::Camel).tag("action")
    .variants(VESK_STRUCT_ALT(catalog_request::Assign, VESK_FIELD(id), VESK_FIELD(can_comment).defaulted()),
              VESK_STRUCT_ALT(catalog_request::RevokeRepository, VESK_FIELD(id))))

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
            VESK_FIELD(bytes).stated([] { return TypeDesc::list(TypeDesc::unsigned_integer(8)); })
                .skip_if_empty()))
inline constexpr uint32_t kHiddenLine = __LINE__ - 4;

// A chunk of raw bytes as a channel carries it, its one field stated by hand.
struct OutputBytes {
  std::string bytes;
};
VESK_JSON_RECORD(OutputBytes, .module("vesk_ide_lib::terminal::output_channels").unnamed()
    .fields(VESK_FIELD(bytes).stated([] { return TypeDesc::raw_bytes(); })))

// The other shapes the codec reads and writes.
struct Shapes {
  int64_t delta = 0;
  double ratio = 0;
  std::array<uint8_t, 4> address{};
  std::pair<std::string, uint16_t> port;
  std::map<std::string, Value> extra;
  std::map<Author, uint32_t> counts;
  std::optional<fs::UnixSecs> seen;
};
VESK_JSON_RECORD(Shapes, .module("vesk_ide_lib::t")
    .fields(VESK_FIELD(delta), VESK_FIELD(ratio), VESK_FIELD(address), VESK_FIELD(port),
            VESK_FIELD(extra), VESK_FIELD(counts), VESK_FIELD(seen)))
// clang-format on

}  // namespace vesk::core::json::binding_types

namespace vesk::core::json {
namespace {
using namespace binding_types;

constexpr std::string_view kConversation = "vesk_ide_lib::bots::bot_conversation::";

const FieldRegistration& field_of(const TypeCollection& c, std::string_view path,
                                  std::string_view declared) {
  const Registration* reg = c.find(path);
  if (reg == nullptr) throw std::runtime_error("not registered: " + std::string(path));
  for (const auto& f : reg->fields) {
    if (f.declared == declared) return f;
  }
  throw std::runtime_error("no field " + std::string(declared) + " in " + std::string(path));
}

TEST(Bindings, OneRegistrationPerTypeAndRendering) {
  TypeCollection c;
  // ChatMessage is reached through Turn and again through ConversationPage's list.
  EXPECT_EQ(c.ref<Turn>(), TypeDesc::reference("vesk_ide_lib::bots::bot_turn::Turn"));
  EXPECT_EQ(c.ref<ConversationPage>(),
            TypeDesc::reference(std::string(kConversation) + "ConversationPage"));
  size_t chat = 0;
  for (const auto& r : c.registrations()) chat += r.name == "ChatMessage";
  EXPECT_EQ(chat, 1u);
  const std::string message = std::string(kConversation) + "ChatMessage";
  EXPECT_EQ(field_of(c, "vesk_ide_lib::bots::bot_turn::Turn", "message").type,
            TypeDesc::reference(message));

  // Declared names as written, JSON names by the record's rule.
  const Registration* page = c.find(std::string(kConversation) + "ConversationPage");
  ASSERT_NE(page, nullptr);
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& f : page->fields) names.emplace_back(f.declared, f.json_name);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                       {"messages", "messages"},
                       {"older_cursor", "olderCursor"},
                       {"newer_cursor", "newerCursor"},
                       {"pending_requests", "pendingRequests"}}));

  std::string ts = c.render();
  EXPECT_NE(ts.find("export type Author = \"user\" | \"bot\";"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  image?: string;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  stopped: number | null;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  messages: Array<ChatMessage>;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("/**\n * One message.\n * Second line.\n */\nexport type ChatMessage"), std::string::npos) << ts;
}

// A registration records type descriptions, references by full path included; the export step
// renders them.
TEST(Bindings, FieldsCarryTypeDescriptions) {
  TypeCollection c;
  c.ref<ConversationPage>();
  c.ref<OutputBytes>();
  c.ref<Hidden>();
  c.ref<Shapes>();
  struct Row {
    std::string path;
    std::string field;
    std::string words;
    std::string ts;
  };
  const std::string page = std::string(kConversation) + "ConversationPage";
  const std::string message = std::string(kConversation) + "ChatMessage";
  const Row rows[] = {
      {page, "messages", "list of reference to " + message, "Array<ChatMessage>"},
      {page, "older_cursor", "nullable of text", "string | null"},
      {page, "pending_requests", "unsigned 32-bit integer", "number"},
      {message, "author", "reference to " + std::string(kConversation) + "Author", "Author"},
      {message, "stopped", "nullable of unsigned 32-bit integer", "number | null"},
      {"vesk_ide_lib::terminal::output_channels::OutputBytes", "",
       "list of unsigned 8-bit integer as raw bytes", "ArrayBuffer"},
      {"vesk_ide_lib::t::Hidden", "bytes", "list of unsigned 8-bit integer", "Array<number>"},
      {"vesk_ide_lib::t::Shapes", "delta", "signed 64-bit integer", "number"},
      {"vesk_ide_lib::t::Shapes", "ratio", "64-bit float", "number"},
      {"vesk_ide_lib::t::Shapes", "address", "list of 4 of unsigned 8-bit integer",
       "Array<number>"},
      {"vesk_ide_lib::t::Shapes", "port", "tuple of (text, unsigned 16-bit integer)",
       "[string, number]"},
      {"vesk_ide_lib::t::Shapes", "extra", "map of text to JSON value",
       "Record<string, JsonValue>"},
      {"vesk_ide_lib::t::Shapes", "counts",
       "map of reference to " + std::string(kConversation) + "Author to unsigned 32-bit integer",
       "Partial<Record<Author, number>>"},
      {"vesk_ide_lib::t::Shapes", "seen", "nullable of reference to vesk_core::unix_secs::UnixSecs",
       "UnixSecs | null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + "." + row.field);
    const FieldRegistration& f = field_of(c, row.path, row.field);
    EXPECT_EQ(describe_in_words(f.type), row.words);
    EXPECT_EQ(c.ts(f.type), row.ts);
  }

  // Stated by hand, and nothing else.
  FieldRules by_hand;
  by_hand.type_by_hand = true;
  EXPECT_EQ(field_of(c, "vesk_ide_lib::terminal::output_channels::OutputBytes", "").rules,
            by_hand);
  // Both hold a single unnamed field; only the seconds carry a container rule.
  const Registration* bytes = c.find("vesk_ide_lib::terminal::output_channels::OutputBytes");
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(bytes->unnamed_field);
  EXPECT_FALSE(bytes->rules.transparent);
  const Registration* secs = c.find("vesk_core::unix_secs::UnixSecs");
  ASSERT_NE(secs, nullptr);
  EXPECT_TRUE(secs->unnamed_field);
  EXPECT_TRUE(secs->rules.transparent);
  ASSERT_EQ(secs->fields.size(), 1u);
  EXPECT_EQ(secs->fields[0].type, TypeDesc::unsigned_integer(32));
  const std::string ts = c.render();
  for (const char* fragment :
       {"\nexport type UnixSecs = number;\n", "\nexport type OutputBytes = ArrayBuffer;\n",
        "\nexport type JsonValue = null | boolean"}) {
    EXPECT_NE(ts.find(fragment), std::string::npos) << fragment << "\n---\n" << ts;
  }
}

// Documentation keeps the blank after the comment marker and joins lines with one line feed.
TEST(Bindings, DocumentationAsWritten) {
  TypeCollection c;
  c.ref<Author>();
  c.ref<ExecutionMode>();
  c.ref<ChannelStatus>();
  c.ref<Phase>();
  const std::pair<std::string, std::string> rows[] = {
      {"vesk_ide_lib::bots::bot_conversation::Author", " Who wrote a message."},
      {"vesk_ide_lib::bots::bot_execution_policy::ExecutionMode", ""},
      {"vesk_ide_lib::bots::bots_events::ChannelStatus",
       " Whether a channel is busy.\n Sent when it changes."},
  };
  for (const auto& [path, doc] : rows) {
    const Registration* reg = c.find(path);
    ASSERT_NE(reg, nullptr) << path;
    EXPECT_EQ(reg->doc, doc) << path;
  }
  const Registration* phase = c.find("vesk_ide_lib::usage::Phase");
  ASSERT_NE(phase, nullptr);
  EXPECT_EQ(phase->variants.at(0).doc, "");
  EXPECT_EQ(phase->variants.at(1).doc, " A length Vesk does not name.");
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

// Field rules are recorded where they are declared and nowhere else; no field is flattened,
// inlined or optional by itself.
TEST(Bindings, FieldRulesOnlyWhereDeclared) {
  TypeCollection c;
  c.ref<Turn>();
  c.ref<ConversationPage>();
  c.ref<CatalogRequest>();
  c.ref<ExecutionMode>();
  c.ref<ChannelStatus>();
  std::set<std::string> with_rules;
  auto look = [&](const std::string& owner, const std::vector<FieldRegistration>& fields) {
    for (const auto& f : fields) {
      if (f.rules != FieldRules{}) with_rules.insert(owner + "." + f.declared);
      EXPECT_FALSE(f.flattened || f.inlined || f.optional_by_itself) << owner << "." << f.declared;
    }
  };
  for (const auto& reg : c.registrations()) {
    look(reg.name, reg.fields);
    for (const auto& v : reg.variants) look(reg.name + "::" + v.declared, v.fields);
  }
  EXPECT_EQ(with_rules,
            (std::set<std::string>{"ChatMessage.image", "CatalogRequest::Assign.can_comment"}));
  EXPECT_EQ(field_of(c, std::string(kConversation) + "ChatMessage", "image").rules.left_out,
            SkipRule::WhenNone);

  const Registration* request = c.find("vesk_ide_lib::bots::bot_catalog::CatalogRequest");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->rules.tag, "action");
  EXPECT_EQ(request->rules.field_rename_for_writing, Rename::Camel);
  EXPECT_EQ(request->variants.at(1).declared, "RevokeRepository");
  EXPECT_EQ(request->variants.at(1).json_name, "revokeRepository");
  EXPECT_EQ(request->variants.at(1).body, VariantKind::Struct);
}

// A registration keeps where the type is described and the JSON rules of the type, its variants
// and its fields, never-written fields included.
TEST(Bindings, RegistrationsKeepTheirPlaceAndRules) {
  TypeCollection c;
  c.ref<Request>();
  c.ref<Hidden>();
  c.ref<Author>();
  c.ref<fs::UnixSecs>();
  c.ref<OutputBytes>();

  const Registration* request = c.find("vesk_ide_lib::terminal::Request");
  ASSERT_NE(request, nullptr);
  // Named from the top of the source tree, however the compiler was given the file.
  EXPECT_EQ(request->place.file, "core/json/bindings_test.cpp");
  EXPECT_EQ(request->place.line, kRequestLine);
  EXPECT_EQ(request->place.column, 1u);
  EXPECT_EQ(request->kind, Registration::Kind::VariantSet);
  EXPECT_EQ(request->rules.tag, "action");
  EXPECT_EQ(request->rules.content, "");
  // Its description gives no renaming rule for its struct variants' fields: none is recorded.
  EXPECT_FALSE(request->rules.field_rename_for_reading.has_value());
  ASSERT_EQ(request->variants.size(), 2u);
  EXPECT_EQ(request->variants[0].declared, "Resize");
  EXPECT_EQ(request->variants[0].json_name, "resize");
  ASSERT_EQ(request->variants[0].fields.size(), 2u);
  EXPECT_TRUE(request->variants[0].fields[1].rules.defaulted);

  const Registration* author = c.find("vesk_ide_lib::bots::bot_conversation::Author");
  EXPECT_EQ(author->rules.rename_for_writing, Rename::Lower);
  EXPECT_EQ(author->rules.rename_for_reading, Rename::Lower);
  EXPECT_FALSE(author->rules.field_rename_for_writing.has_value());

  // A record whose single field has no name has no key to rename: no renaming rule is recorded,
  // only its own rules.
  for (const std::string_view path :
       {"vesk_core::unix_secs::UnixSecs", "vesk_ide_lib::terminal::output_channels::OutputBytes"}) {
    SCOPED_TRACE(path);
    const Registration* unnamed = c.find(path);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(unnamed->unnamed_field);
    EXPECT_FALSE(unnamed->rules.rename_for_writing.has_value());
    EXPECT_FALSE(unnamed->rules.rename_for_reading.has_value());
  }
  EXPECT_TRUE(c.find("vesk_core::unix_secs::UnixSecs")->rules.transparent);
  EXPECT_FALSE(c.find("vesk_ide_lib::terminal::output_channels::OutputBytes")->rules.transparent);

  const Registration* hidden = c.find("vesk_ide_lib::t::Hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->place.line, kHiddenLine);
  EXPECT_EQ(c.find("vesk_core::unix_secs::UnixSecs")->place.file, "core/fs/unix_secs.hpp");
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

// A definition builder that made neither a record nor a variant set is a programming error.
TEST(BindingsDeathTest, ADefinitionThatIsNoContainerStopsTheProcess) {
  TypeCollection c;
  Registration broken;
  broken.name = "Broken";
  broken.module = "vesk_ide_lib::t";
  broken.place = SourcePlace{"desktop/t/broken.hpp", 12, 1};
  ASSERT_TRUE(c.begin(broken.full_path(), broken));
  EXPECT_DEATH(c.finish(broken.full_path(), broken),
               "internal error: entered unreachable code: the generated description of "
               "vesk_ide_lib::t::Broken is not a container \\(desktop/t/broken.hpp:12:1\\)");
}

}  // namespace
}  // namespace vesk::core::json
