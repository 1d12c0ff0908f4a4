// The skill document: the arguments summary of odd definitions, the layout of the header and the
// tool sections, the command lines run by a real shell for awkward executable paths, and the
// golden SKILL.md.
#include "core/agents/skill_document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/agents/testing/golden_file.hpp"
#include "core/agents/tool_definitions.hpp"
#include "core/agents/vesk_skill.hpp"
#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the text ends without a line feed";
  return out;
}

// Standard output of `sh -c command`.
std::string run_shell(const std::string& command) {
  const std::string quoted = "sh -c '" + [&] {
    std::string s;
    for (char c : command) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s;
  }() + "'";
  FILE* pipe = ::popen(quoted.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

TEST(SkillDocument, ArgumentsSummaryReadsOnlyWhatIsThere) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"a"})", "none"},
      {R"({"inputSchema":"object"})", "none"},
      {R"({"inputSchema":{"type":"object","properties":{}}})", "none"},
      {R"({"inputSchema":{"properties":[]}})", "none"},
      {R"({"inputSchema":{"properties":{"a":{"type":"string"}},"required":["a","gone"]}})",
       "a (string, required)"},
      {R"({"inputSchema":{"properties":{"a":{},"b":{"type":7}}}})",
       "a (any, optional), b (any, optional)"},
      {R"({"inputSchema":{"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":[3,"b"]}})",
       "a (string, optional), b (integer, required)"},
      {R"({"inputSchema":{"properties":{"x":{"type":"array","items":{"type":"string"}}},"required":"x"}})",
       "x (array, optional)"},
  };
  for (const auto& [tool, summary] : cases) {
    EXPECT_EQ(tool_arguments_summary(json::parse(tool)), summary) << tool;
  }
  // The summaries of two real tools.
  const json::Array tools = all_tool_definitions();
  EXPECT_EQ(tool_arguments_summary(tools[9]), "ref (string, required), value (string, required)");
  EXPECT_EQ(tool_arguments_summary(tools[6]),
            "direction (string, optional), amount (integer, optional), ref (string, optional)");
}

TEST(SkillDocument, HeaderBodyAndSectionsAreLaidOutLineByLine) {
  const json::Array tools =
      json::parse(R"([{"description":"No name."},{"name":"b\"q","description":"Two\nlines"}])")
          .as_array();
  const std::string doc = render_vesk_skill("to test", "/opt/vesk", "Body text.", tools);
  const std::vector<std::string> expected = {
      "---",
      "name: vesk",
      "description: Use the Vesk tools from your shell to test. Run '/opt/vesk' --cli list to see "
      "them.",
      "---",
      "",
      "# Vesk",
      "",
      "Call a tool from your shell, with its arguments as JSON:",
      "",
      "    '/opt/vesk' --cli <tool> '<arguments as JSON>'",
      "",
      "- '/opt/vesk' --cli list shows the tools you have, with their arguments.",
      "- Pass - as the arguments to read them from stdin, when they have many quotes.",
      "- A screenshot is saved to a file and its path is printed: open it with your file tools.",
      "- A failing call says why on stderr and exits with 1. Read the reason and adjust before you "
      "try again.",
      "",
      "Body text.",
      "",
      "## Tools",
      "",
      "### ",
      "",
      "No name.",
      "",
      "Arguments: none",
      "",
      "### b\"q",
      "",
      "Two",
      "lines",
      "",
      "Arguments: none",
  };
  EXPECT_EQ(lines_of(doc), expected);
  // No tools: the header alone, ending with the tools heading.
  const std::string bare = render_vesk_skill("to test", "/opt/vesk", "Body text.", {});
  EXPECT_EQ(bare, doc.substr(0, doc.find("## Tools\n") + 9));
}

TEST(VeskSkill, CommandLinesRunAsWrittenForAwkwardPaths) {
  vesk::testing::TempDir root;
  // A stand-in executable that prints its arguments, one per line.
  for (const char* folder :
       {"plain", "with space", "it's", "dollar $HOME", "back`tick`", "dq\"x"}) {
    const auto executable = root / folder / "vesk ide";
    vesk::testing::write_file(executable,
                              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    ASSERT_EQ(::chmod(executable.c_str(), 0755), 0);
    SCOPED_TRACE(executable.string());
    const std::vector<std::string> lines = lines_of(vesk_skill_content(executable));
    std::string bot_line, call_line;
    for (const auto& line : lines) {
      if (line.find(" bot create --name ") != std::string::npos) bot_line = line;
      if (line.find(" --cli <tool> ") != std::string::npos) call_line = line;
    }
    EXPECT_EQ(run_shell(bot_line),
              "bot\ncreate\n--name\nPR Reviewer\n--instructions\nreviewer.md\n");
    call_line.replace(call_line.find("<tool>"), 6, "vesk_ask");
    EXPECT_EQ(run_shell(call_line), "--cli\nvesk_ask\n<arguments as JSON>\n");
  }
}

TEST(VeskSkill, DocumentListsEveryToolAfterTheThreePartBody) {
  const std::string doc = vesk_skill_content("/usr/lib/vesk/vesk_ide");
  std::vector<std::string> sections;
  for (const auto& line : lines_of(doc)) {
    if (line.rfind("### ", 0) == 0) sections.push_back(line.substr(4));
  }
  std::vector<std::string> names;
  for (const auto& tool : all_tool_definitions()) names.push_back(tool.get("name")->as_string());
  EXPECT_EQ(sections, names);
  // The two tool guides share one paragraph; the team guide ends with its own line break.
  EXPECT_NE(doc.find("after the page changes. Splits work across the members of your team."),
            std::string::npos);
  EXPECT_NE(doc.find("and what is left.\n\n\n## Tools\n"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("Arguments: memberId (string, required)\n"));
  // A path that is not UTF-8 is shown with U+FFFD, in the command lines as in the front matter.
  const std::string odd = vesk_skill_content("/opt/\xFF/vesk_ide");
  EXPECT_NE(odd.find("Run '/opt/\xEF\xBF\xBD/vesk_ide' --cli list"), std::string::npos);
  EXPECT_NE(odd.find("    '/opt/\xEF\xBF\xBD/vesk_ide' bot create"), std::string::npos);
}

TEST(VeskSkill, SkillMatchesItsGoldenText) {
  testing::expect_golden("SKILL.md", vesk_skill_content("/opt/Vesk App/bin/vesk_ide"));
}

}  // namespace
}  // namespace vesk::core::agents
