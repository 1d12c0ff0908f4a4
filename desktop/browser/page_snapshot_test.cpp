#include "desktop/browser/page_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::browser {
namespace {
namespace json = core::json;

// One node of a getFullAXTree answer, in the shape Chromium sends: role and name as AX values,
// children by id, the DOM node behind it when there is one.
struct Node {
  std::string id;
  std::string role;
  std::string name;
  std::vector<std::string> children;
  std::optional<int64_t> backend;
  std::string extra;  // further members as JSON text, without braces
};

json::Value tree(const std::vector<Node>& nodes) {
  std::string text = R"({"nodes":[)";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (i > 0) text += ',';
    text += R"({"nodeId":")" + n.id + R"(","role":{"type":"role","value":")" + n.role +
            R"("},"name":{"type":"computedString","value":)" + json::to_string(n.name) +
            "},\"childIds\":[";
    for (std::size_t k = 0; k < n.children.size(); ++k) {
      text += (k > 0 ? ",\"" : "\"") + n.children[k] + "\"";
    }
    text += "]";
    if (i > 0) text += R"(,"parentId":"p")";
    if (n.backend) text += R"(,"backendDOMNodeId":)" + std::to_string(*n.backend);
    if (!n.extra.empty()) text += "," + n.extra;
    text += "}";
  }
  return json::parse(text + "]}");
}

TEST(PageSnapshot, RendersTheOutlineTheAgentReads) {
  struct Case {
    std::string name;
    std::vector<Node> nodes;
    bool hide;
    std::string expected;
  };
  const Case cases[] = {
      {"a button in an unnamed container sits at depth 0",
       {{"1", "RootWebArea", "Page", {"2"}},
        {"2", "generic", "", {"3"}},
        {"3", "button", "Go", {}, 10}},
       false,
       "- button \"Go\" [ref=e1]\n"},
      {"a link's own words are not repeated; loose text gets a line",
       {{"1", "RootWebArea", "", {"2", "4"}},
        {"2",
         "link",
         "Docs",
         {"3"},
         11,
         R"("properties":[{"name":"url","value":{"type":"string","value":"http://127.0.0.1/docs"}}])"},
        {"3", "StaticText", "Docs"},
        {"4", "generic", "", {"5"}},
        {"5", "StaticText", "  plain  words "}},
       false,
       "- link \"Docs\" [ref=e1] [href=http://127.0.0.1/docs]\n- text \"plain words\"\n"},
      {"an ignored node's children take its depth",
       {{"1", "RootWebArea", "", {"2"}},
        {"2", "navigation", "Main", {"3"}},
        {"3", "none", "", {"4", "5"}, std::nullopt, R"("ignored":true)"},
        {"4",
         "heading",
         "Title",
         {},
         std::nullopt,
         R"("properties":[{"name":"level","value":{"type":"integer","value":2}}])"},
        {"5", "button", "", {}, 12}},
       false,
       "- navigation \"Main\"\n  - heading \"Title\" [level=2]\n  - button [ref=e1]\n"},
      {"properties in array order; false checks show nothing",
       {{"1", "RootWebArea", "", {"2", "3", "4"}},
        {"2",
         "treeitem",
         "Branch",
         {},
         20,
         R"("properties":[{"name":"level","value":{"type":"integer","value":2}},{"name":"expanded","value":{"type":"booleanOrUndefined","value":false}},{"name":"focusable","value":{"type":"boolean","value":true}}])"},
        {"3",
         "checkbox",
         "Off",
         {},
         21,
         R"("properties":[{"name":"checked","value":{"type":"tristate","value":"false"}},{"name":"disabled","value":{"type":"boolean","value":true}}])"},
        {"4",
         "checkbox",
         "Some",
         {},
         22,
         R"("properties":[{"name":"checked","value":{"type":"tristate","value":"mixed"}},{"name":"required","value":{"type":"boolean","value":false}}])"}},
       false,
       "- treeitem \"Branch\" [ref=e1] [level=2] [expanded=false]\n- checkbox \"Off\" [ref=e2] "
       "[disabled]\n"
       "- checkbox \"Some\" [ref=e3] [checked=mixed]\n"},
      {"what the person typed is hidden, other values are not",
       {{"1", "RootWebArea", "", {"2", "3"}},
        {"2", "textbox", "Search", {}, 30, R"("value":{"type":"string","value":"secret words"})"},
        {"3", "slider", "Volume", {}, 31, R"("value":{"type":"number","value":7})"}},
       true,
       "- textbox \"Search\" [ref=e1] value=[hidden]\n- slider \"Volume\" [ref=e2] value=\"7\"\n"},
      {"the same value shows without the flag",
       {{"1", "RootWebArea", "", {"2"}},
        {"2",
         "textbox",
         "Search",
         {},
         30,
         R"("value":{"type":"string","value":"secret   words"})"}},
       false,
       "- textbox \"Search\" [ref=e1] value=\"secret words\"\n"},
      {"unexpected types read as empty",
       {{"1", "RootWebArea", "", {"2", "3"}},
        {"2", "button", "", {}, std::nullopt, R"("properties":"x","backendDOMNodeId":"7")"},
        {"3", "heading", "", {}}},
       false,
       "- button\n"},
  };
  for (const auto& c : cases) {
    ElementRefs refs;
    EXPECT_EQ(cut_snapshot(tree(c.nodes), refs, c.hide), c.expected) << c.name;
  }
}

TEST(PageSnapshot, RefsStayWithTheirElementsAcrossSnapshots) {
  ElementRefs refs;
  const std::vector<Node> before = {{"1", "RootWebArea", "", {"2", "3"}},
                                    {"2", "button", "One", {}, 100},
                                    {"3", "link", "Two", {}, 200}};
  const std::string first = cut_snapshot(tree(before), refs, false);
  EXPECT_EQ(first, "- button \"One\" [ref=e1]\n- link \"Two\" [ref=e2]\n");
  EXPECT_EQ(cut_snapshot(tree(before), refs, false), first);

  const std::vector<Node> after = {{"1", "RootWebArea", "", {"4", "3", "2"}},
                                   {"4", "textbox", "New", {}, 300},
                                   {"3", "link", "Two", {}, 200},
                                   {"2", "button", "One   renamed", {}, 100}};
  EXPECT_EQ(
      cut_snapshot(tree(after), refs, false),
      "- textbox \"New\" [ref=e3]\n- link \"Two\" [ref=e2]\n- button \"One renamed\" [ref=e1]\n");
  EXPECT_EQ(refs.labels.at(100), "One renamed");

  struct Case {
    std::string text;
    std::optional<int64_t> node;
  };
  const Case cases[] = {
      {"e3", 300},
      {"  @e2 ", 200},
      {"@@e1", 100},
      {"e+1", 100},
      {"e001", 100},
      {"E1", std::nullopt},
      {"e", std::nullopt},
      {"e+", std::nullopt},
      {"e-1", std::nullopt},
      {"e4", std::nullopt},
      {"@ e1", std::nullopt},
      {"e1x", std::nullopt},
      {"e4294967296", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_ref(refs, c.text), c.node) << c.text;

  refs.clear();
  EXPECT_EQ(resolve_ref(refs, "e1"), std::nullopt);
  EXPECT_EQ(cut_snapshot(tree(after), refs, false).substr(0, 24), "- textbox \"New\" [ref=e1]");
}

TEST(PageSnapshot, StopsAtTheLastWholeLineThatFits) {
  std::vector<Node> nodes = {{"1", "RootWebArea", "", {}}};
  for (int i = 0; i < 2000; ++i) {
    nodes[0].children.push_back("b" + std::to_string(i));
    nodes.push_back(
        {"b" + std::to_string(i), "button", "Button number " + std::to_string(i), {}, i + 1});
  }
  ElementRefs refs;
  const std::string text = cut_snapshot(tree(nodes), refs, false);
  const std::string notice = "(snapshot cut short: the page has more; scroll to see the rest)\n";
  ASSERT_GT(text.size(), notice.size());
  ASSERT_EQ(text.substr(text.size() - notice.size()), notice);
  const std::string lines = text.substr(0, text.size() - notice.size());
  ASSERT_EQ(lines.back(), '\n');
  EXPECT_LE(lines.size() - 1, kSnapshotTreeBytes);
  // Every line is whole, and the first one left out would not have fitted.
  std::size_t kept = 0;
  for (std::size_t start = 0; start < lines.size(); ++kept) {
    const std::size_t end = lines.find('\n', start);
    EXPECT_EQ(lines.substr(start, end - start), "- button \"Button number " + std::to_string(kept) +
                                                    "\" [ref=e" + std::to_string(kept + 1) + "]");
    start = end + 1;
  }
  const std::string left_out = "- button \"Button number " + std::to_string(kept) + "\" [ref=e" +
                               std::to_string(kept + 1) + "]";
  EXPECT_GT(lines.size() + left_out.size(), kSnapshotTreeBytes);
}

TEST(PageSnapshot, NamesAreSqueezedAndCut) {
  const std::string long_name = std::string(150, 'a') + "  \n\t " + std::string(49, 'b');
  EXPECT_EQ(squeeze_text(long_name, 160),
            std::string(150, 'a') + " " + std::string(9, 'b') + "\u2026");
  EXPECT_EQ(squeeze_text("\u00A0 one\u2003two \n", 160), "one two");
  EXPECT_EQ(squeeze_text(std::string(160, 'x'), 160), std::string(160, 'x'));
}

TEST(PageSnapshot, AnswersWithoutATreeAndLoopingTreesEnd) {
  ElementRefs refs;
  const char* empty[] = {
      R"({})", R"({"nodes":{}})", R"({"nodes":[{"nodeId":"1","parentId":"0"}]})",
      R"({"nodes":[{"nodeId":"1","role":{"value":"generic"},"childIds":[5,"9"]}]})"};
  for (const char* answer : empty) {
    EXPECT_EQ(cut_snapshot(json::parse(answer), refs, false), "") << answer;
  }
  // Children that lead back up: each node is written once.
  EXPECT_EQ(
      cut_snapshot(tree({{"1", "RootWebArea", "", {"2"}}, {"2", "button", "Loop", {"1", "2"}, 5}}),
                   refs, false),
      "- button \"Loop\" [ref=e1]\n");

  EXPECT_EQ(snapshot_answer({"T", "http://127.0.0.1/", true, "net::ERR_ABORTED"}, ""),
            "Page: T\nURL: http://127.0.0.1/\n(the page is still loading)\n"
            "(the page failed to load: net::ERR_ABORTED)\n\n(nothing to read yet)\n");
  EXPECT_EQ(snapshot_answer({"T", "u", false, std::nullopt}, "- button\n"),
            "Page: T\nURL: u\n\n- button\n");
}

}  // namespace
}  // namespace vesk::desktop::browser
