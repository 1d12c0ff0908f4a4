#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/testing_json_types.hpp"

namespace vesk::core::json {
namespace {
using namespace testing_types;

TEST(JsonSyntax, FailureTexts) {
  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e", "invalid number at line 1 column 3"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<Value>(c.text), c.failure) << c.text;
}

// A value passed over unread (an unknown key's, or one an internally tagged record looks past
// for its tag) fails with the text and place the untyped reader gives for the same document.
TEST(JsonSyntax, SkippedValuesFailAsParsedOnes) {
  const char* broken[] = {
      "[1,]", "{\"a\":1,}", "[[1,2,],3]", "{\"a\":{\"b\":[],},\"c\":1}", "[1 2]",
      "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{1:2}", "[,1]", "{,}", "[1,2", "{\"a\":tru}", "[1.x]",
      "[-]", "\"\\x\"",
  };
  using Reader = std::string (*)(std::string_view);
  struct Road {
    const char* name;
    const char* before;
    const char* after;
    Reader read;
  };
  const Road roads[] = {
      {"unknown key of a record", R"({"other":)", R"(,"name":"x"})", text_failure<Named>},
      {"internal tag not yet seen", R"({"other":)", R"(,"kind":"Idle"})", text_failure<Tagged>},
      {"internal, unit variant", R"({"kind":"Idle","other":)", "}", text_failure<Tagged>},
      {"internal, struct variant", R"({"kind":"Moved","other":)", R"(,"x":1,"y":2})",
       text_failure<Tagged>},
      {"adjacent tag", R"({"t":"Moved","other":)", R"(,"c":{"x":1,"y":2}})", text_failure<Adjacent>},
      {"untagged", R"({"x":1,"y":2,"other":)", "}", text_failure<Loose>},
  };
  for (const Road& road : roads) {
    for (const char* value : broken) {
      std::string doc = std::string(road.before) + value + road.after;
      EXPECT_EQ(road.read(doc), text_failure<Value>(doc)) << road.name << ": " << doc;
    }
  }
}

// Strings are scanned eight bytes at a time and long escaped ones built in one room: escapes at
// every offset of a word, texts far past the first room, and non-ASCII bytes after an escape.
TEST(JsonSyntax, StringsReadBackAsWrittenWhereverTheirEscapesFall) {
  std::vector<std::string> texts;
  std::string source;
  for (int i = 0; source.size() < 200'000; ++i) source += "  say(\"line " + std::to_string(i) + "\");\t// \u00e9\n";
  texts.push_back(source);
  texts.push_back(std::string(100'000, '\\'));
  for (size_t at = 0; at < 20; ++at) {
    for (char special : {'"', '\\', '\n', '\x01', '\x1f', '\x7f'}) {
      std::string text(24, 'a');
      text[at] = special;
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    const std::string written = to_string(Value(text));
    EXPECT_EQ(from_str<Value>(written).as_string(), text) << written.substr(0, 40);
    EXPECT_EQ(from_str<std::string>(written), text) << written.substr(0, 40);
    EXPECT_EQ(from_checked_utf8<std::string>(written), text) << written.substr(0, 40);
  }
  // Written escapes read back too, and a byte that is no UTF-8 is refused wherever it stands.
  EXPECT_EQ(from_str<std::string>(R"("a\u00e9\ud83d\ude00\/\b\f\r")"), "a\u00e9\U0001F600/\b\f\r");
  // Text known to be UTF-8 reads alike; its escapes are still checked.
  EXPECT_EQ(from_checked_utf8<std::string>("\"caf\xC3\xA9 \\u001b[1m\xE6\x97\xA5\\ud83d\\ude00\""),
            "caf\xC3\xA9 \x1b[1m\xE6\x97\xA5\U0001F600");
  try {
    from_checked_utf8<std::string>(R"("a\udc00")");
    ADD_FAILURE() << "read a lone surrogate";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), text_failure<std::string>(R"("a\udc00")"));
  }
  for (size_t before : {size_t{3}, size_t{70'000}}) {
    const std::string bad = "\"" + std::string(before, 'a') + "\\n" + std::string(30, 'b') + "\xff\"";
    try {
      from_str<std::string>(bad);
      ADD_FAILURE() << "read " << before;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                "invalid unicode code point at line 1 column " + std::to_string(bad.size())) << before;
    }
  }
}

TEST(JsonSyntax, DepthLimit) {
  std::string ok(127, '['), deep(128, '[');
  ok += std::string(127, ']');
  deep += std::string(128, ']');
  EXPECT_NO_THROW(parse(ok));
  EXPECT_EQ(text_failure<Value>(deep), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace vesk::core::json
