#include "core/agents/codex_hooks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/agents/hook_ownership.hpp"
#include "core/agents/toml_text.hpp"
#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;

constexpr HarnessVersion kTrusting{0, 129, 0};

// Runs a Python check over the Codex home: config.toml must parse with tomllib, and every trust
// entry of hooks.json's handlers must equal hashlib's SHA-256 of Codex's compact JSON. Prints the
// number of entries checked, or the failure.
std::string python_check(const stdfs::path& codex_home) {
  const std::string script = R"PY(
import hashlib, json, sys, tomllib
home = sys.argv[1]
with open(home + "/config.toml", "rb") as f:
    config = tomllib.load(f)
hooks = json.load(open(home + "/hooks.json"))["hooks"]
names = {"SessionStart": "session_start", "SessionEnd": "session_end", "UserPromptSubmit": "user_prompt_submit",
         "PreToolUse": "pre_tool_use", "PostToolUse": "post_tool_use", "PermissionRequest": "permission_request",
         "Stop": "stop", "Interrupt": "interrupt"}
state = config.get("hooks", {}).get("state", {})
checked = 0
for key, entry in state.items():
    path, event, g, h = key.rsplit(":", 3)
    if path != home + "/hooks.json":
        continue
    hook_key = [k for k, v in names.items() if v == event][0]
    handler = hooks[hook_key][int(g)]["hooks"][int(h)]
    timeout = handler.get("timeout", 600)
    body = json.dumps({"event_name": event, "hooks": [{"async": False, "command": handler["command"],
                       "timeout": timeout, "type": "command"}]}, separators=(",", ":"))
    want = "sha256:" + hashlib.sha256(body.encode()).hexdigest()
    if entry["trusted_hash"] != want:
        print("mismatch", key); sys.exit(0)
    checked += 1
print(checked, config.get("features", {}).get("hooks"))
)PY";
  testing::TempDir dir;
  testing::write_file(dir / "check.py", script);
  const std::string command = "python3 '" + (dir / "check.py").string() + "' '" + codex_home.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

class CodexHooks : public ::testing::Test {
 protected:
  testing::TempDir tmp_;
  // Spaces and double quotes in both paths.
  stdfs::path home = tmp_ / "codex \"home\"";
  stdfs::path record = tmp_ / "hook-ownership.json";
  CodexHookTarget target = codex_hook_target(home, record, stdfs::path("/opt/v \"s\"/vesk_ide"));
  std::string hooks_json() const { return testing::read_file(home / "hooks.json"); }
  std::string config() const { return testing::read_file(home / "config.toml"); }
  std::string key(const char* event, int g, int h) const {
    return (home / "hooks.json").string() + ":" + event + ":" + std::to_string(g) + ":" + std::to_string(h);
  }
};

TEST_F(CodexHooks, InstallIntoAnEmptyHomeThenRemove) {
  const HookInstallStatus status = codex_hooks_file(target, kTrusting);
  EXPECT_EQ(status.state, HookInstallState::Installed);
  EXPECT_EQ(status.detail, std::nullopt);
  EXPECT_EQ(status.config_path, (home / "config.toml").string());
  const json::Value root = json::parse(hooks_json());
  std::vector<std::string> keys;
  for (const auto& [k, groups] : root.get("hooks")->as_object()) {
    keys.push_back(k);
    EXPECT_EQ(json::to_string(groups),
              R"([{"hooks":[{"type":"command","command":"'/opt/v \"s\"/vesk_ide' --agent-hook codex","timeout":3}]}])");
  }
  EXPECT_EQ(keys, status.events);
  EXPECT_EQ(keys, (std::vector<std::string>{"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse",
                                            "PostToolUse", "PermissionRequest", "Stop", "Interrupt"}));
  EXPECT_EQ(python_check(home), "8 True\n");
  EXPECT_TRUE(config().starts_with("[features]\nhooks = true\n\n[hooks.state." + toml_string(key("session_start", 0, 0)) +
                                   "]\ntrusted_hash = \"sha256:"))
      << config();

  const std::string once_json = hooks_json(), once_toml = config();
  codex_hooks_file(target, kTrusting);
  EXPECT_EQ(hooks_json(), once_json);
  EXPECT_EQ(config(), once_toml);

  EXPECT_EQ(remove_codex_hooks(target, kTrusting).state, HookInstallState::NotInstalled);
  EXPECT_EQ(config(), "[features]\nhooks = true\n");
  EXPECT_EQ(json::to_string(json::parse(hooks_json())),
            R"({"hooks":{"SessionStart":[],"SessionEnd":[],"UserPromptSubmit":[],"PreToolUse":[],)"
            R"("PostToolUse":[],"PermissionRequest":[],"Stop":[],"Interrupt":[]}})");
  EXPECT_TRUE(read_hook_ownership(record).empty());
}

TEST_F(CodexHooks, UserConfigKeepsEveryByte) {
  struct Case {
    std::string name;
    std::string original;
    std::string after_removal;
  };
  const Case cases[] = {
      {"inline features",
       "# my settings\nmodel = \"o3\"   # spaced\n\nfeatures = { web_search = true }\n\n[projects.\"/w\"]\ntrust_level = \"trusted\"\n",
       "# my settings\nmodel = \"o3\"   # spaced\n\nfeatures = { web_search = true, hooks = true }\n\n[projects.\"/w\"]\ntrust_level = \"trusted\"\n"},
      {"empty inline features", "features = {}\n", "features = { hooks = true }\n"},
      {"features table with comments",
       "[features]\n# keep me\nweb_search=true    # odd\n\n[other]\nx = 0x1F\n",
       "[features]\n# keep me\nweb_search=true    # odd\nhooks = true\n\n[other]\nx = 0x1F\n"},
      {"hooks switched off", "[features]\nhooks = false # no\n", "[features]\nhooks = true # no\n"},
      {"dotted features", "features.web_search = true\nname = 'x'\n",
       "features.web_search = true\nfeatures.hooks = true\nname = 'x'\n"},
      {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n[features]\nhooks = true\n"},
      {"user hooks state", "[hooks.state.\"/else/hooks.json:stop:0:0\"]\ntrusted_hash = \"sha256:00\"\n",
       "[hooks.state.\"/else/hooks.json:stop:0:0\"]\ntrusted_hash = \"sha256:00\"\n\n[features]\nhooks = true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(home);
    testing::write_file(home / "config.toml", c.original);
    EXPECT_EQ(codex_hooks_file(target, kTrusting).state, HookInstallState::Installed);
    EXPECT_EQ(python_check(home), "8 True\n");
    EXPECT_EQ(codex_hooks_status(target, kTrusting).state, HookInstallState::Installed);
    remove_codex_hooks(target, kTrusting);
    EXPECT_EQ(config(), c.after_removal);
  }
}

TEST_F(CodexHooks, TrustFollowsTheVersion) {
  codex_hooks_file(target, HarnessVersion{0, 128, 5});
  EXPECT_EQ(config(), "[features]\nhooks = true\n");
  EXPECT_EQ(codex_hooks_status(target, HarnessVersion{0, 128, 5}).state, HookInstallState::Installed);
  const HookInstallStatus newer = codex_hooks_status(target, kTrusting);
  EXPECT_EQ(newer.state, HookInstallState::NotInstalled);
  EXPECT_EQ(newer.detail, "Missing hooks for: SessionStart, SessionEnd, UserPromptSubmit, PreToolUse, "
                          "PostToolUse, PermissionRequest, Stop, Interrupt");
  codex_hooks_file(target, std::nullopt);
  const HookInstallStatus unknown = codex_hooks_status(target, std::nullopt);
  EXPECT_EQ(unknown.state, HookInstallState::Installed);
  EXPECT_EQ(unknown.detail, "Could not read the Codex version, so the hooks are trusted as the newest Codex expects.");
  EXPECT_EQ(python_check(home), "8 True\n");

  // hooks switched off by the user.
  std::string text = config();
  text.replace(text.find("hooks = true"), 12, "hooks = false");
  testing::write_file(home / "config.toml", text);
  const HookInstallStatus off = codex_hooks_status(target, std::nullopt);
  EXPECT_EQ(off.state, HookInstallState::Partial);
  EXPECT_EQ(off.detail, "Could not read the Codex version, so the hooks are trusted as the newest Codex expects. "
                        "Codex hooks are turned off in config.toml.");
}

TEST_F(CodexHooks, ForeignHandlersKeepTheirTrustAtTheirNewPlace) {
  const std::string mine = "'/opt/v \"s\"/vesk_ide' --agent-hook codex";
  json::Object handler_mine{{"type", "command"}, {"command", mine}, {"timeout", 3}};
  json::Object handler_user{{"type", "command"}, {"command", "notify"}};
  json::Object hooks_root{{"hooks", json::Object{{"Stop", json::Array{json::Object{
      {"hooks", json::Array{handler_mine, handler_user}}}}}}}};
  testing::write_file(home / "hooks.json", json::to_string_pretty(json::Value(hooks_root)) + "\n");
  const std::string user_hash = codex_trusted_hash("stop", handler_user);
  testing::write_file(home / "config.toml",
                      "[hooks.state." + toml_string(key("stop", 0, 1)) + "]\ntrusted_hash = \"" + user_hash + "\"\n");
  codex_hooks_file(target, kTrusting);
  EXPECT_EQ(python_check(home), "9 True\n");
  remove_codex_hooks(target, kTrusting);
  EXPECT_EQ(json::to_string(*json::parse(hooks_json()).get("hooks")->get("Stop")),
            R"([{"hooks":[{"type":"command","command":"notify"}]}])");
  EXPECT_EQ(config(), "[hooks.state." + toml_string(key("stop", 0, 0)) + "]\ntrusted_hash = \"" + user_hash +
                          "\"\n\n[features]\nhooks = true\n");
}

TEST_F(CodexHooks, TrustEntriesMoveInDottedAndInlineFormsToo) {
  const std::string mine = "'/opt/v \"s\"/vesk_ide' --agent-hook codex";
  json::Object handler_mine{{"type", "command"}, {"command", mine}, {"timeout", 3}};
  json::Object handler_a{{"type", "command"}, {"command", "notify a"}};
  json::Object handler_b{{"type", "command"}, {"command", "notify b"}};
  json::Object hooks_root{{"hooks", json::Object{{"Stop", json::Array{json::Object{
      {"hooks", json::Array{handler_mine, handler_a, handler_b}}}}}}}};
  const std::string hash_a = toml_string(codex_trusted_hash("stop", handler_a));
  const std::string hash_b = toml_string(codex_trusted_hash("stop", handler_b));
  // The user's entries for the handlers from `first` on, a dotted key and an inline table.
  struct Layout {
    std::string header, prefix;
  };
  for (const Layout& layout : {Layout{"[hooks.state]", ""}, Layout{"[hooks]", "state."}}) {
    SCOPED_TRACE(layout.header);
    auto entries = [&](int first, const std::string& before) {
      return layout.header + "\n" + before + layout.prefix + toml_string(key("stop", 0, first)) +
             ".trusted_hash = " + hash_a + "\n" + layout.prefix +
             toml_string(key("stop", 0, first + 1)) + " = { trusted_hash = " + hash_b + " }\n";
    };
    testing::write_file(home / "hooks.json",
                        json::to_string_pretty(json::Value(hooks_root)) + "\n");
    testing::write_file(home / "config.toml",
                        entries(1, layout.prefix + toml_string(key("stop", 0, 0)) +
                                       " = { trusted_hash = \"sha256:old\" }\n"));
    codex_hooks_file(target, kTrusting);
    EXPECT_EQ(python_check(home), "10 True\n");
    remove_codex_hooks(target, kTrusting);
    EXPECT_EQ(config(), entries(0, "") + "\n[features]\nhooks = true\n");
  }
}

TEST_F(CodexHooks, TrustedHashTimeouts) {
  auto with = [](std::optional<uint64_t> timeout) {
    json::Object h{{"command", "c"}};
    if (timeout) h.set("timeout", *timeout);
    return json::Value(h);
  };
  struct Case {
    const char* event;
    std::optional<uint64_t> given;
    uint64_t counted;
  };
  const Case cases[] = {
      {"interrupt", 0, 1}, {"interrupt", 10, 3}, {"interrupt", std::nullopt, 1},
      {"stop", 10, 10},    {"stop", 0, 1},       {"stop", std::nullopt, 600},
      {"session_end", std::nullopt, 1},          {"session_end", 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codex_trusted_hash(c.event, with(c.given)), codex_trusted_hash(c.event, with(c.counted)))
        << c.event;
  }
  EXPECT_NE(codex_trusted_hash("stop", with(1)), codex_trusted_hash("stop", with(2)));
}

TEST_F(CodexHooks, ReinstallAfterTheExecutableMoved) {
  codex_hooks_file(target, kTrusting);
  const CodexHookTarget moved = codex_hook_target(home, record, stdfs::path("/new/vesk_ide"));
  EXPECT_EQ(codex_hooks_status(moved, kTrusting).state, HookInstallState::NotInstalled);
  codex_hooks_file(moved, kTrusting);
  EXPECT_EQ(hooks_json().find("/opt/v"), std::string::npos);
  EXPECT_EQ(python_check(home), "8 True\n");
  EXPECT_EQ(read_hook_ownership(record).at((home / "hooks.json").string()),
            (Owned{{"'/new/vesk_ide' --agent-hook codex"}, {}}));
}

TEST_F(CodexHooks, UnreadableFilesAreNeverWritten) {
  struct Case {
    const char* hooks_json;
    const char* config;
    stdfs::path bad;
  };
  const Case cases[] = {
      {R"({"hooks": []})", "", "hooks.json"},
      {"[1]", "", "hooks.json"},
      {"{}", "a = [", "config.toml"},
      {"{}", "a = 1\na = 2\n", "config.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hooks_json + std::string(" / ") + c.config);
    testing::write_file(home / "hooks.json", c.hooks_json);
    testing::write_file(home / "config.toml", c.config);
    for (auto op : {&codex_hooks_file, &remove_codex_hooks}) {
      try {
        op(target, kTrusting);
        ADD_FAILURE();
      } catch (const HookInstallError& e) {
        EXPECT_EQ(std::string(e.what()),
                  (home / c.bad).string() + " is not a config file Vesk can read, so it was left unchanged");
      }
    }
    EXPECT_EQ(codex_hooks_status(target, kTrusting).state, HookInstallState::Error);
    EXPECT_EQ(hooks_json(), c.hooks_json);
    EXPECT_EQ(config(), c.config);
  }
  // An event holding something other than a list blocks an install only.
  testing::write_file(home / "hooks.json", R"({"hooks": {"Stop": {}}})");
  testing::write_file(home / "config.toml", "");
  EXPECT_THROW(codex_hooks_file(target, kTrusting), HookInstallError);
  EXPECT_EQ(remove_codex_hooks(target, kTrusting).state, HookInstallState::NotInstalled);
  EXPECT_EQ(config(), "");
  // A features value of another kind is left as it is.
  testing::write_file(home / "hooks.json", "");
  testing::write_file(home / "config.toml", "features = \"x\"\n");
  const HookInstallStatus status = codex_hooks_file(target, HarnessVersion{0, 100, 0});
  EXPECT_EQ(status.detail, "Codex hooks are turned off in config.toml.");
  EXPECT_EQ(config(), "features = \"x\"\n");
  // A hooks.json of Unicode white space only reads as empty; hooks are on only when the value is
  // the boolean true, not a number that would read as one.
  const std::string blank = "\u00a0\n\u2003";
  testing::write_file(home / "hooks.json", blank);
  testing::write_file(home / "config.toml", "[features]\nhooks = 1\n");
  EXPECT_EQ(codex_hooks_status(target, HarnessVersion{0, 100, 0}).state,
            HookInstallState::NotInstalled);
  EXPECT_EQ(hooks_json(), blank);
  codex_hooks_file(target, HarnessVersion{0, 100, 0});
  testing::write_file(home / "config.toml", "[features]\nhooks = 1\n");
  const HookInstallStatus numbered = codex_hooks_status(target, HarnessVersion{0, 100, 0});
  EXPECT_EQ(numbered.state, HookInstallState::Partial);
  EXPECT_EQ(numbered.detail, "Codex hooks are turned off in config.toml.");
}

TEST_F(CodexHooks, RemovalWithoutHandlersWritesNothing) {
  record_hook_ownership(record, home / "hooks.json", Owned{{"old"}, {}});
  EXPECT_EQ(remove_codex_hooks(target, kTrusting).state, HookInstallState::NotInstalled);
  EXPECT_FALSE(stdfs::exists(home / "hooks.json"));
  EXPECT_FALSE(stdfs::exists(home / "config.toml"));
  EXPECT_TRUE(read_hook_ownership(record).empty());
}

TEST_F(CodexHooks, CommandRuleFile) {
  write_codex_cli_rule(home, stdfs::path("/opt/v \"s\"\\x/vesk_ide"));
  EXPECT_EQ(testing::read_file(home / "rules" / "vesk-cli.rules"),
            "# Written by Vesk: lets the agent run Vesk's CLI without asking.\n"
            "prefix_rule(\n"
            "    pattern = [\"/opt/v \\\"s\\\"\\\\x/vesk_ide\", \"--cli\"],\n"
            "    decision = \"allow\",\n"
            ")\n");
  write_codex_cli_rule(home, std::nullopt);
  EXPECT_FALSE(stdfs::exists(home / "rules" / "vesk-cli.rules"));
  EXPECT_NO_THROW(write_codex_cli_rule(home, std::nullopt));
}

}  // namespace
}  // namespace vesk::core::agents
