#include "browser_protocol/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/json_table.hpp"

namespace vesk::browser_protocol {
namespace {

json::Value parsed(std::string_view text) {
  return json::parse(text);
}

ToHost page(uint32_t id, PageCommand command) {
  return to_host::Page{id, std::move(command)};
}
FromHost page_event(uint32_t id, PageEvent event) {
  return from_host::Page{id, std::move(event)};
}

// Every message both ways: the writer's exact line, read back by the same codec.
TEST(BrowserMessagesTest, EveryToHostMessageWritesItsLineAndReadsBack) {
  struct Row {
    ToHost value;
    std::string line;
  };
  const std::vector<Row> rows = {
      {to_host::CreatePage{7}, R"({"type":"createPage","page":7})"},
      {to_host::ClosePage{4294967295u}, R"({"type":"closePage","page":4294967295})"},
      {to_host::FrameDone{3}, R"({"type":"frameDone","slot":3})"},
      {to_host::Shutdown{}, R"({"type":"shutdown"})"},
      {page(1, command::Navigate{"http://127.0.0.1:8/a?b=\"c\""}),
       R"({"type":"page","page":1,"command":{"type":"navigate","url":"http://127.0.0.1:8/a?b=\"c\""}})"},
      {page(1, command::Reload{false}),
       R"({"type":"page","page":1,"command":{"type":"reload","ignoreCache":false}})"},
      {page(1, command::Back{}), R"({"type":"page","page":1,"command":{"type":"back"}})"},
      {page(1, command::Forward{}), R"({"type":"page","page":1,"command":{"type":"forward"}})"},
      {page(1, command::Stop{}), R"({"type":"page","page":1,"command":{"type":"stop"}})"},
      {page(2, command::Resize{1280, 800, 1.25f}),
       R"({"type":"page","page":2,"command":{"type":"resize","width":1280,"height":800,"scale":1.25}})"},
      {page(2, command::Resize{10, 10, 1.1f}),
       R"({"type":"page","page":2,"command":{"type":"resize","width":10,"height":10,"scale":1.1}})"},
      {page(2, command::Resize{1, 1, 2.0f}),
       R"({"type":"page","page":2,"command":{"type":"resize","width":1,"height":1,"scale":2.0}})"},
      {page(2, command::Visible{true}),
       R"({"type":"page","page":2,"command":{"type":"visible","visible":true}})"},
      {page(2, command::Focus{false}),
       R"({"type":"page","page":2,"command":{"type":"focus","focused":false}})"},
      {page(3, command::MouseMove{10, 20, 0, true}),
       R"({"type":"page","page":3,"command":{"type":"mouseMove","x":10,"y":20,"modifiers":0,"leave":true}})"},
      {page(3, command::MouseClick{120, 48, MouseButton::Left, true, 1, kLeftButton}),
       R"({"type":"page","page":3,"command":{"type":"mouseClick","x":120,"y":48,"button":"left","pressed":true,"clicks":1,"modifiers":16}})"},
      {page(3, command::MouseClick{-5, 0, MouseButton::Middle, false, 1, 0}),
       R"({"type":"page","page":3,"command":{"type":"mouseClick","x":-5,"y":0,"button":"middle","pressed":false,"clicks":1,"modifiers":0}})"},
      {page(3, command::MouseWheel{1, 2, -120, 240, kShift | kControl}),
       R"({"type":"page","page":3,"command":{"type":"mouseWheel","x":1,"y":2,"deltaX":-120,"deltaY":240,"modifiers":6}})"},
      {page(3, command::Key{KeyKind::Up, 0x41, -1073741823, kAlt | kMeta, 0}),
       R"({"type":"page","page":3,"command":{"type":"key","kind":"up","windowsCode":65,"nativeCode":-1073741823,"modifiers":136,"character":0}})"},
      {page(3, command::Edit{EditCommand::SelectAll}),
       R"({"type":"page","page":3,"command":{"type":"edit","command":"selectAll"}})"},
      {page(3, command::Text{"a\nb\x01é"}),
       R"({"type":"page","page":3,"command":{"type":"text","text":"a\nb\u0001é"}})"},
      {page(3, command::Cdp{17, "Runtime.enable", json::Value()}),
       R"({"type":"page","page":3,"command":{"type":"cdp","id":17,"method":"Runtime.enable","params":null}})"},
      {page(3, command::Cdp{18, "Runtime.evaluate", parsed(R"({"expression":"1+1","b":[true]})")}),
       R"({"type":"page","page":3,"command":{"type":"cdp","id":18,"method":"Runtime.evaluate","params":{"expression":"1+1","b":[true]}}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(serialize_to_host(row.value), row.line);
    EXPECT_EQ(deserialize_to_host(row.line), row.value);
    EXPECT_EQ(serialize_to_host(row.value).find('\n'), std::string::npos);
  }
}

TEST(BrowserMessagesTest, EveryFromHostMessageWritesItsLineAndReadsBack) {
  struct Row {
    FromHost value;
    std::string line;
  };
  const std::vector<Row> rows = {
      {from_host::Ready{}, R"({"type":"ready"})"},
      {from_host::PageCreated{2}, R"({"type":"pageCreated","page":2})"},
      {from_host::PageClosed{2}, R"({"type":"pageClosed","page":2})"},
      {page_event(3, event::Frame{0, 1280, 720}),
       R"({"type":"page","page":3,"event":{"type":"frame","slot":0,"width":1280,"height":720}})"},
      {page_event(3, event::Title{"Ä \"t\""}),
       R"({"type":"page","page":3,"event":{"type":"title","title":"Ä \"t\""}})"},
      {page_event(3, event::Address{"about:blank"}),
       R"({"type":"page","page":3,"event":{"type":"address","url":"about:blank"}})"},
      {page_event(3, event::Loading{true, false, true}),
       R"({"type":"page","page":3,"event":{"type":"loading","loading":true,"canGoBack":false,"canGoForward":true}})"},
      {page_event(3, event::LoadFailed{"http://x/", "net::ERR_FAILED"}),
       R"({"type":"page","page":3,"event":{"type":"loadFailed","url":"http://x/","message":"net::ERR_FAILED"}})"},
      {page_event(3, event::CdpEvent{"Log.entryAdded", parsed(R"({"entry":{"level":"error"}})")}),
       R"({"type":"page","page":3,"event":{"type":"cdpEvent","method":"Log.entryAdded","params":{"entry":{"level":"error"}}}})"},
      {page_event(3, event::DevToolsAttached{}),
       R"({"type":"page","page":3,"event":{"type":"devToolsAttached"}})"},
      {page_event(3, event::Notice{NoticeKind::FileChooser, "refused"}),
       R"({"type":"page","page":3,"event":{"type":"notice","kind":"fileChooser","text":"refused"}})"},
      {page_event(3, event::CdpResult{17, true, parsed("{}")}),
       R"({"type":"page","page":3,"event":{"type":"cdpResult","id":17,"ok":true,"result":{}}})"},
      {page_event(3, event::CdpResult{18, false, json::Value()}),
       R"({"type":"page","page":3,"event":{"type":"cdpResult","id":18,"ok":false,"result":null}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(serialize_from_host(row.value), row.line);
    EXPECT_EQ(deserialize_from_host(row.line), row.value);
  }
}

TEST(BrowserMessagesTest, ReadingAcceptsOtherOrdersExtraMembersAndWhiteSpace) {
  struct Row {
    std::string line;
    FromHost value;
  };
  const std::vector<Row> rows = {
      {R"({"type":"ready","version":"9"})", from_host::Ready{}},
      {R"({"page":2,"type":"pageCreated"})", from_host::PageCreated{2}},
      {" {\"type\":\"pageClosed\",\"page\":1,\"x\":[1,{}]}\r\n", from_host::PageClosed{1}},
      {R"({"event":{"text":"t","kind":"popup","type":"notice"},"page":4,"type":"page"})",
       page_event(4, event::Notice{NoticeKind::Popup, "t"})},
      {R"({"type":"page","page":4,"event":{"type":"devToolsAttached","id":"x"}})",
       page_event(4, event::DevToolsAttached{})},
      {R"({"type":"page","page":4,"event":{"result":null,"ok":false,"id":1,"type":"cdpResult"}})",
       page_event(4, event::CdpResult{1, false, json::Value()})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(deserialize_from_host(row.line), row.value);
  }
}

// Each of these ends the link: the reader refuses the whole line.
TEST(BrowserMessagesTest, ReadingRefusesWhatIsNotExactlyOneMessage) {
  const std::vector<std::string> from_host_lines = {
      "",
      "   ",
      "\r\n",
      "[\"ready\"]",
      R"("ready")",
      R"({"type":"ready"} {"type":"ready"})",
      R"({"type":"ready"}x)",
      R"({"page":1})",
      R"({"type":"Ready"})",
      R"({"type":7})",
      R"({"type":"createPage","page":1})",
      R"({"type":"pageCreated"})",
      R"({"type":"pageCreated","page":"2"})",
      R"({"type":"pageCreated","page":-1})",
      R"({"type":"pageCreated","page":4294967296})",
      R"({"type":"pageCreated","page":2,"page":3})",
      R"({"type":"page","page":1,"event":{"type":"frame","slot":256,"width":1,"height":1}})",
      R"({"type":"page","page":1,"event":{"type":"frame","slot":0,"width":-1,"height":1}})",
      R"({"type":"page","page":1,"event":{"type":"frame","slot":0,"width":1,"height":1.5}})",
      R"({"type":"page","page":1,"event":{"type":"frame","slot":0,"width":1}})",
      R"({"type":"page","page":1,"event":{"type":"scroll"}})",
      R"({"type":"page","page":1,"event":["devToolsAttached"]})",
      R"({"type":"page","page":1})",
      R"({"type":"page","page":1,"event":{"type":"notice","kind":"alert","text":"t"}})",
      R"({"type":"page","page":1,"event":{"type":"loading","loading":true,"canGoBack":1,"canGoForward":false}})",
      R"({"type":"page","page":1,"event":{"type":"cdpResult","id":1,"ok":false}})",
      R"({"type":"page","page":1,"event":{"type":"cdpEvent","params":{}}})",
      R"({"type":"page","page":1,"event":{"type":"title","title":"a","title":"b"}})",
      std::string(
          "{\"type\":\"page\",\"page\":1,\"event\":{\"type\":\"title\",\"title\":\"\xff\"}}"),
  };
  for (const std::string& line : from_host_lines) {
    EXPECT_THROW(deserialize_from_host(line), json::Error) << line;
  }
  const std::vector<std::string> to_host_lines = {
      R"({"type":"frameDone","slot":256})",
      R"({"type":"page","page":1,"command":{"type":"mouseClick","x":1,"y":1,"button":"left","pressed":true,"clicks":1}})",
      R"({"type":"page","page":1,"command":{"type":"mouseClick","x":2147483648,"y":1,"button":"left","pressed":true,"clicks":1,"modifiers":0}})",
      R"({"type":"page","page":1,"command":{"type":"key","kind":"press","windowsCode":1,"nativeCode":1,"modifiers":0,"character":0}})",
      R"({"type":"page","page":1,"command":{"type":"key","kind":"up","windowsCode":1,"nativeCode":1,"modifiers":0,"character":65536}})",
      R"({"type":"page","page":1,"command":{"type":"resize","width":1,"height":1,"scale":null}})",
      R"({"type":"page","page":1,"command":{"type":"edit","command":"delete"}})",
      R"({"type":"page","page":1,"command":{"type":"cdp","id":1,"method":"A.b"}})",
      R"({"type":"pageCreated","page":1})",
  };
  for (const std::string& line : to_host_lines) {
    EXPECT_THROW(deserialize_to_host(line), json::Error) << line;
  }
}

TEST(BrowserMessagesTest, NonFiniteScaleIsWrittenAsNull) {
  const ToHost message = page(1, command::Resize{1, 1, std::numeric_limits<float>::infinity()});
  EXPECT_EQ(
      serialize_to_host(message),
      R"({"type":"page","page":1,"command":{"type":"resize","width":1,"height":1,"scale":null}})");
}

}  // namespace
}  // namespace vesk::browser_protocol
