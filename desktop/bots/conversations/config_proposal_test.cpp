// Configuration proposals over real bot folders: the checks of each operation, the card of a
// skill folder, and what an approval changes and tells the bot.
#include "desktop/bots/conversations/config_proposal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/bots/home/skills.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace op = configuration_change;
using vesk::testing::read_file;
using vesk::testing::write_file;

class NoPolicy final : public NewBotPolicy {
 public:
  void reset(const std::string&) override {}
  void remove(const std::string&) override {}
};

// Takes every entry, or refuses the names listed.
class KeptServers final : public McpServerList {
 public:
  void review(const HeldFolder&, const std::string& name, const core::json::Value&) const override {
    if (name == "taken") throw BotError(BotError::Kind::InvalidMcpServers, "taken is listed");
  }
  void add(const HeldFolder&, const std::string& name,
           const core::json::Value& entry) const override {
    added[name] = core::json::to_string(entry);
  }
  mutable std::map<std::string, std::string> added;
};

// The refusal's text, or "" when the call passed.
template <class F>
std::string refusal(F&& f) {
  try {
    f();
    return "";
  } catch (const BotError& e) {
    return e.what();
  }
}

std::string invalid(std::string_view reason) {
  return "the configuration request is invalid: " + std::string(reason);
}

class Proposals : public ::testing::Test {
 protected:
  Proposals() {
    id_ = create_bot_folder(root(),
                            NewBot{"Ana", "sky", "claude", std::nullopt, "Be brief.", std::nullopt},
                            policy_)
              .id;
  }
  fs::path root() const { return home_ / "home" / "bots"; }
  ProposalTargets targets() { return ProposalTargets{root(), &servers_, &policy_}; }
  std::string check(const ConfigurationChange& change) {
    return refusal(
        [&] { check_configuration_change(change, targets(), open_bot_folder(root(), id_)); });
  }
  // A skill folder outside the home folder with `count` files besides its SKILL.md.
  fs::path skill_folder(const std::string& name, int count) {
    const fs::path folder = home_ / "outside" / name;
    write_file(folder / "SKILL.md", "---\nname: " + name + "\ndescription: d\n---\nSteps.\n");
    for (int i = 0; i < count; ++i) write_file(folder / ("f" + std::to_string(100 + i)), "x");
    return folder;
  }

  vesk::testing::TempDir home_;
  NoPolicy policy_;
  KeptServers servers_;
  std::string id_;
};

TEST(SecretLooks, KeywordsKeyPrefixesAndBearerValues) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"--api-key", true},
      {"API_KEY=value", false},
      {"GITHUB_TOKEN=value", true},
      {"--password", true},
      {"password", false},
      {"Authorization: Bearer abc", true},
      {"ghp_" + std::string(16, 'a'), true},
      {"ghp_" + std::string(15, 'a'), false},
      {"https://x.example/sk-" + std::string(17, 'a'), true},
      {"eyJ" + std::string(17, 'a'), true},
      {"--port=8080", false},
      {"plain words here", false},
  };
  for (const auto& [text, secret] : cases) EXPECT_EQ(looks_like_secret(text), secret) << text;
  EXPECT_TRUE(command_arguments_unsafe("npx", {"server", "${HOME}"}));
  EXPECT_TRUE(command_arguments_unsafe("npx", {"a\tb"}));
  EXPECT_TRUE(command_arguments_unsafe(std::string(1025, 'a'), {}));
  EXPECT_FALSE(command_arguments_unsafe("npx", {"-y", "@scope/server", "--port=8080"}));
}

TEST_F(Proposals, EachOperationIsCheckedByItsRules) {
  const std::string url_rules =
      invalid("use an HTTP(S) URL without credentials, query or fragment");
  const std::string command_rules =
      invalid("use a command and literal arguments under 4 KB, without variables or credentials");
  const std::string shell =
      invalid("a server cannot be a shell or a launcher, since it would run anything");
  const auto url = [](std::string u) {
    return ConfigurationChange(op::AddMcpUrl{"docs", std::move(u)});
  };
  const auto command = [](std::string c, std::vector<std::string> args) {
    return ConfigurationChange(op::AddMcpCommand{"docs", std::move(c), std::move(args)});
  };
  const struct {
    ConfigurationChange change;
    std::string refusal;
  } cases[] = {
      {url("https://mcp.example.com/mcp"), ""},
      {url("HTTP://127.0.0.1:8765/mcp"), ""},
      {url("https://mcp.example.com/mcp?x=1"), url_rules},
      {url("https://user@mcp.example.com/mcp"), url_rules},
      {url("https://mcp.example.com/mcp#top"), url_rules},
      {url("ftp://mcp.example.com/mcp"), url_rules},
      {url("https://mcp.example.com/" + std::string(2049 - 24, 'a')), url_rules},
      {url("https://mcp.example.com/" + std::string(2048 - 24, 'a')), ""},
      {url("https://mcp.example.com/${PATH}"), url_rules},
      // The characters an MCP server's address refuses: line and paragraph separators and
      // bidirectional controls, as well as control characters.
      {url("https://mcp.example.com/a\u2028b"), url_rules},
      {url("https://mcp.example.com/a\u2029b"), url_rules},
      {url("https://mcp.example.com/\u202emcp"), url_rules},
      {url("https://mcp.example.com/\u2066mcp"), url_rules},
      {url("https://mcp.example.com/a\u0085b"), url_rules},
      {url("not a url"), invalid("use a valid HTTP(S) MCP URL")},
      // Addresses are read as a browser reads them: a space in the path, a backslash, missing
      // slashes and an empty user part still make an address without credentials.
      {url("https://mcp.example.com/a b"), ""},
      {url("https://mcp.example.com\\mcp"), ""},
      {url("https:mcp.example.com/mcp"), ""},
      {url("https://:@mcp.example.com/mcp"), ""},
      {url("https://mcp.example.com/mcp?"), url_rules},
      {url("https://mcp.example.com:65536/mcp"), invalid("use a valid HTTP(S) MCP URL")},
      {command("/usr/bin/Bash", {}), shell},
      {command("C:\\tools\\ENV", {}), shell},
      {command("bash.exe", {}), ""},
      {command("npx", {"--api-key"}), command_rules},
      {command("npx", std::vector<std::string>(20, std::string(204, 'a'))), ""},
      {command("npx", std::vector<std::string>(21, "a")), command_rules},
      {command("npx", std::vector<std::string>(2, std::string(2049, 'a'))), command_rules},
      {command(std::string(1025, 'a'), {}), command_rules},
      {ConfigurationChange(op::AddMcpUrl{"taken", "https://mcp.example.com"}),
       "the MCP servers are not valid: taken is listed"},
      {ConfigurationChange(op::UpdateInstructions{"  "}),
       "the instructions need 1 to 8000 characters"},
      {ConfigurationChange(op::UpdateInstructions{"Be kind."}), ""},
      {ConfigurationChange(op::CreateBot{"  ", "x"}),
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {ConfigurationChange(op::CreateBot{"Bea", "Help."}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.change), c.refusal) << json::to_string(c.change);
  EXPECT_EQ(refusal([&] {
              check_configuration_change(url("https://mcp.example.com"), ProposalTargets{root()},
                                         open_bot_folder(root(), id_));
            }),
            invalid("MCP servers cannot be added from a chat in this build yet"));
}

TEST_F(Proposals, ASkillComesFromAnExistingFolderOutsideTheHomeFolder) {
  const std::string path_rule = invalid("use the absolute path of an existing skill folder");
  const std::string home_rule = invalid("a skill cannot come from Vesk's own data folder");
  const auto skill = [](const fs::path& p) {
    return ConfigurationChange(op::AddSkill{p.string(), "", ""});
  };
  fs::create_directories(root() / id_ / "notes");
  EXPECT_EQ(check(skill(skill_folder("review", 0))), "");
  EXPECT_EQ(check(skill(home_ / "outside" / "missing")), path_rule);
  EXPECT_EQ(check(skill("outside/review")), path_rule);
  EXPECT_EQ(check(skill("/" + std::string(4096, 'a'))), path_rule);
  EXPECT_EQ(check(skill(root() / id_ / "notes")), home_rule);
  EXPECT_EQ(check(skill(home_ / "home")), home_rule);
  EXPECT_EQ(check(skill(home_.path())), home_rule);
}

TEST_F(Proposals, AReviewedSkillListsItsFilesAndIsInstalledOnApproval) {
  ConfigurationChange change = op::AddSkill{skill_folder("review", 24).string(), "", ""};
  const std::vector<std::string> lines = review_configuration_change(change, targets(), id_);
  const auto& reviewed = std::get<op::AddSkill>(change);
  EXPECT_EQ(reviewed.name, "review");
  EXPECT_EQ(reviewed.digest.size(), 64u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "review");
  EXPECT_EQ(lines[2],
            "25 files: SKILL.md, f100, f101, f102, f103, f104, f105, f106, f107, f108, f109, f110, "
            "f111, f112, f113, f114, f115, f116, f117, f118 and 5 more");

  EXPECT_EQ(apply_configuration_change(change, targets(), id_),
            "A pessoa aprovou a configuração. A skill review foi instalada neste bot. Informe o "
            "resultado à pessoa.");
  const auto installed = list_installed_skills(open_bot_folder(root(), id_));
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].name, "review");

  // The folder changed after the review: the approval installs nothing new.
  ConfigurationChange other = op::AddSkill{skill_folder("other", 1).string(), "", ""};
  review_configuration_change(other, targets(), id_);
  write_file(home_ / "outside" / "other" / "f100", "changed");
  EXPECT_NE(refusal([&] { apply_configuration_change(other, targets(), id_); }), "");
  EXPECT_EQ(list_installed_skills(open_bot_folder(root(), id_)).size(), 1u);
}

TEST_F(Proposals, ApprovalsChangeTheBotAndTellItWhatHappened) {
  const std::string prefix = "A pessoa aprovou a configuração. ";
  const std::string suffix = " Informe o resultado à pessoa.";
  EXPECT_EQ(apply_configuration_change(op::UpdateInstructions{"  Be kind.\n"}, targets(), id_),
            prefix + "Suas novas instruções foram salvas." + suffix);
  EXPECT_EQ(read_file(root() / id_ / "INSTRUCTIONS.md"), "Be kind.");

  EXPECT_EQ(
      apply_configuration_change(op::AddMcpCommand{"docs", "npx", {"-y", "docs"}}, targets(), id_),
      prefix + "O servidor MCP docs foi adicionado a este bot." + suffix);
  EXPECT_EQ(servers_.added.at("docs"), R"({"type":"stdio","command":"npx","args":["-y","docs"]})");

  EXPECT_EQ(apply_configuration_change(op::CreateBot{" Bea ", " Help. "}, targets(), id_),
            prefix + "O bot Bea foi criado e está na lista de bots (id: bea)." + suffix);
  const BotDetail bea = read_bot_detail(root(), "bea");
  EXPECT_EQ(bea.color, "sky");
  EXPECT_EQ(bea.provider, "claude");
  EXPECT_EQ(bea.instructions, "Help.");

  // A change that no longer passes its checks at approval changes nothing.
  EXPECT_EQ(
      refusal([&] { apply_configuration_change(op::UpdateInstructions{""}, targets(), id_); }),
      "the instructions need 1 to 8000 characters");
  EXPECT_EQ(read_file(root() / id_ / "INSTRUCTIONS.md"), "Be kind.");
  EXPECT_EQ(refusal([&] {
              apply_configuration_change(op::UpdateInstructions{"x"}, targets(), "nobody");
            }),
            "there is no bot with that id");
}

}  // namespace
}  // namespace vesk::desktop::bots
