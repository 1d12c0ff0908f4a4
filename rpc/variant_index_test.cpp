// Where a tag may give its variant by index: the method of an operation always, any other tag
// only inside a value that an enclosing enum took whole before it knew its variant. Read straight
// from the text, an integer tag is refused as no variant identifier.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_daemon/protocol.hpp"
#include "rpc/message.hpp"
#include "rpc/operation.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;

constexpr std::string_view kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// `ID` in a table text stands for kId.
std::string with_id(std::string text) {
  const auto at = text.find("ID");
  return at == std::string::npos ? text : text.replace(at, 2, kId);
}

// Reads `input` and answers what it wrote back, or the failure's text.
template <class T>
std::function<std::string(std::string_view)> from_text() {
  return [](std::string_view input) { return json::to_string(json::from_str<T>(input)); };
}
template <class T>
std::function<std::string(std::string_view)> from_value() {
  return [](std::string_view input) {
    return json::to_string(json::from_value<T>(json::parse(input)));
  };
}

TEST(VariantIndexTest, AnIndexStandsForANameOnlyWhereItIsAllowed) {
  struct Row {
    std::string what;
    std::function<std::string(std::string_view)> read;
    std::string input;
    std::string answer;  // what the value writes back, or the failure
  };
  const auto daemon_text = from_text<pty_daemon::Request>();
  const auto daemon_value = from_value<pty_daemon::Request>();
  const auto operation_text = from_text<Operation>();
  const auto operation_value = from_value<Operation>();
  const auto message_text = from_text<Message>();
  const auto message_value = from_value<Message>();
  const std::vector<Row> rows = {
      {"daemon request, tag alone", daemon_text, R"({"type":5})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {"daemon request with the fields of its fifth variant", daemon_text,
       R"({"id":"s","after_seq":1,"type":5})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 32"},
      {"daemon request, array form", daemon_text, R"([5,"s",1])",
       "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {"daemon request from a parsed value", daemon_value, R"({"type":5})",
       "invalid type: integer `5`, expected variant identifier"},
      {"remote request straight from text", from_text<Request>(), R"({"request":6})",
       "invalid type: integer `6`, expected variant identifier at line 1 column 12"},
      {"operation from text", operation_text, R"({"path":"p","method":5})",
       R"({"method":"read","path":"p"})"},
      {"operation from a parsed value", operation_value, R"({"method":5,"path":"p"})",
       R"({"method":"read","path":"p"})"},
      {"operation, array form", operation_text, R"([42])", R"({"method":"ports"})"},
      {"operation, index past the table", operation_text, R"({"method":43})",
       "invalid value: integer `43`, expected variant index 0 <= i < 43 at line 1 column 12"},
      {"action inside an operation", operation_text,
       R"({"method":"prAction","number":7,"action":{"kind":1},"head":null})",
       R"({"method":"prAction","number":7,"action":{"kind":"close"},"head":null})"},
      {"diff source inside an operation", operation_value,
       R"({"method":"diff","path":"a","source":{"hash":"h","kind":4}})",
       R"({"method":"diff","path":"a","originalPath":null,"source":{"kind":"commit","hash":"h"}})"},
      {"request in message content that came before the tag", message_text,
       R"({"data":{"id":"ID","request":{"request":6}},"type":"request"})",
       R"({"type":"request","data":{"id":"ID","request":{"request":"terminalList"}}})"},
      {"the same from a parsed value", message_value,
       R"({"data":{"id":"ID","request":{"request":6}},"type":"request"})",
       R"({"type":"request","data":{"id":"ID","request":{"request":"terminalList"}}})"},
      {"request in message content after the tag", message_text,
       R"({"type":"request","data":{"id":"ID","request":{"request":6}}})",
       "invalid type: integer `6`, expected variant identifier at line 1 column 92"},
      {"the same from a parsed value", message_value,
       R"({"type":"request","data":{"id":"ID","request":{"request":6}}})",
       "invalid type: integer `6`, expected variant identifier"},
  };
  for (const Row& row : rows) {
    std::string got;
    try {
      got = row.read(with_id(row.input));
    } catch (const json::Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, with_id(row.answer)) << row.what;
  }
}

}  // namespace
}  // namespace vesk::rpc
