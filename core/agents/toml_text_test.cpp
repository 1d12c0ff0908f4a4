#include "core/agents/toml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::core::agents {
namespace {

using Parts = std::vector<std::string>;

TEST(TomlText, StatementsKeepTheirByteRanges) {
  const std::string text =
      "# head\n"
      "title = \"a # not a comment\"   # tail\n"
      "  spaced .  'lit.key' = [ 1, # inner\n"
      "   \"]\", { x = 1 } ]\n"
      "ml = \"\"\"one\n"
      "two \\\"\"\" \"\"\"\n"
      "lit = '''a''b'''''\n"
      "when = 1979-05-27 07:32:00Z\n"
      "features = { hooks = false, other = \"}\" }\n"
      "[ table . \"sub key\" ] # c\n"
      "n = -0x1F\n"
      "[[arr]]\n"
      "x=1";
  const TomlText doc(text);
  const auto& st = doc.statements();
  ASSERT_EQ(st.size(), 10u);
  struct Want {
    TomlStatement::Kind kind;
    Parts key;
    std::string key_text;
    std::string value_text;
  };
  const Want want[] = {
      {TomlStatement::Kind::KeyValue, {"title"}, "title", "\"a # not a comment\""},
      {TomlStatement::Kind::KeyValue, {"spaced", "lit.key"}, "spaced .  'lit.key'", "[ 1, # inner\n   \"]\", { x = 1 } ]"},
      {TomlStatement::Kind::KeyValue, {"ml"}, "ml", "\"\"\"one\ntwo \\\"\"\" \"\"\""},
      {TomlStatement::Kind::KeyValue, {"lit"}, "lit", "'''a''b'''''"},
      {TomlStatement::Kind::KeyValue, {"when"}, "when", "1979-05-27 07:32:00Z"},
      {TomlStatement::Kind::KeyValue, {"features"}, "features", "{ hooks = false, other = \"}\" }"},
      {TomlStatement::Kind::Table, {"table", "sub key"}, "table . \"sub key\"", ""},
      {TomlStatement::Kind::KeyValue, {"n"}, "n", "-0x1F"},
      {TomlStatement::Kind::ArrayTable, {"arr"}, "arr", ""},
      {TomlStatement::Kind::KeyValue, {"x"}, "x", "1"},
  };
  for (size_t i = 0; i < st.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(st[i].kind, want[i].kind);
    EXPECT_EQ(st[i].key_parts, want[i].key);
    EXPECT_EQ(text.substr(st[i].key.begin, st[i].key.end - st[i].key.begin), want[i].key_text);
    if (st[i].kind == TomlStatement::Kind::KeyValue) {
      EXPECT_EQ(text.substr(st[i].value.begin, st[i].value.end - st[i].value.begin), want[i].value_text);
    }
  }
  EXPECT_EQ(doc.find_table({"table", "sub key"}), 6u);
  EXPECT_EQ(doc.section_pairs(std::nullopt).size(), 6u);
  EXPECT_EQ(doc.section_pairs(6), std::vector<size_t>{7});
  EXPECT_EQ(doc.section_end(6), text.find("[[arr]]"));
  const auto members = doc.inline_members(st[5].value);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].key_parts, Parts{"other"});
  EXPECT_EQ(text.substr(members[0].value.begin, members[0].value.end - members[0].value.begin), "false");
}

TEST(TomlText, KeysAndStringsAreWrittenSoTheyReadBack) {
  EXPECT_EQ(toml_key("plain-key_1"), "plain-key_1");
  EXPECT_EQ(toml_key("/a b/\"q\"\\:x:0:0"), "\"/a b/\\\"q\\\"\\\\:x:0:0\"");
  EXPECT_EQ(toml_string("tab\there\x7f"), "\"tab\\u0009here\\u007F\"");
  const std::string key = "/a b/\"q\"\\é:stop:0:1";
  const TomlText doc("[" + toml_dotted_key({"hooks", "state", key}) + "]\n");
  ASSERT_EQ(doc.statements().size(), 1u);
  EXPECT_EQ(doc.statements()[0].key_parts, (Parts{"hooks", "state", key}));
}

TEST(TomlText, SplicesAndAppendsKeepTheRest) {
  TomlText doc("a = 1 # one\nb = 2");
  doc.splice(doc.statements()[0].value.begin, doc.statements()[0].value.end, "10");
  doc.append_block("[t]\nc = 3\n");
  EXPECT_EQ(doc.text(), "a = 10 # one\nb = 2\n\n[t]\nc = 3\n");
  EXPECT_EQ(doc.statements().size(), 4u);
  EXPECT_THROW(TomlText("a = [1,"), TomlLexError);
}

}  // namespace
}  // namespace vesk::core::agents
