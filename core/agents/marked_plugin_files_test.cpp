#include "core/agents/marked_plugin_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/agents/omp_status_extension.hpp"
#include "core/agents/opencode_status_plugin.hpp"
#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;

TEST(MarkedPluginFile, StatusInstallAndRemoveByContent) {
  testing::TempDir dir;
  const MarkedPluginFile file{dir / "ext" / "p.ts", "// mark", "// mark\nbody\n", {"a", "b"}};
  struct Case {
    const char* name;
    std::optional<std::string> present;
    HookInstallState state;
    std::optional<std::string> detail;
    bool install_ok;
    bool removed;
  };
  const std::string foreign = (dir / "ext" / "p.ts").string() +
                              " is not a config file Vesk can read, so it was left unchanged";
  const Case cases[] = {
      {"missing", std::nullopt, HookInstallState::NotInstalled, std::nullopt, true, true},
      {"current", "// mark\nbody\n", HookInstallState::Installed, std::nullopt, true, true},
      {"older build", "// mark\nold\n", HookInstallState::Partial,
       "The plugin points at another Vesk build; update the connection to fix it.", true, true},
      {"marker without line feed", "// mark", HookInstallState::Partial,
       "The plugin points at another Vesk build; update the connection to fix it.", true, true},
      {"empty", "", HookInstallState::Error, foreign, false, false},
      {"user's own", "export default {}\n", HookInstallState::Error, foreign, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(dir / "ext");
    if (c.present) testing::write_file(file.path, *c.present);
    const HookInstallStatus status = marked_file_status(file);
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.detail, c.detail);
    EXPECT_EQ(status.events, file.events);
    EXPECT_EQ(status.config_path, file.path.string());
    if (c.install_ok) {
      EXPECT_EQ(install_marked_file(file).state, HookInstallState::Installed);
      EXPECT_EQ(testing::read_file(file.path), *file.content);
    } else {
      EXPECT_THROW(install_marked_file(file), HookInstallError);
    }
    EXPECT_EQ(remove_marked_file(file).state, c.removed ? HookInstallState::NotInstalled : HookInstallState::Error);
    EXPECT_EQ(stdfs::exists(file.path), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(testing::read_file(file.path), *c.present);
    }
  }
  const MarkedPluginFile no_exe{dir / "ext" / "p.ts", "// mark", std::nullopt, {}};
  EXPECT_EQ(marked_file_status(no_exe).detail, "could not find the Vesk executable to write the hook command");
  EXPECT_THROW(install_marked_file(no_exe), HookInstallError);
}

TEST(OmpStatusExtension, RenderedText) {
  const std::string text = omp_status_extension("C:\\odd \"path\"/vesk_ide");
  EXPECT_TRUE(text.starts_with(
      "// Installed by Vesk: omp status extension.\n"
      "// Rewritten when Vesk's settings reconnect the agent; editing it by hand is undone that way.\n"
      "import { spawn } from \"node:child_process\";\n\n"
      "const RELAY = \"C:\\\\odd \\\"path\\\"/vesk_ide\";\n"
      "const HARNESS = \"omp\";\n"
      "const FORWARDED = [\"session_start\",\"agent_start\",\"agent_end\",\"agent_settled\",\"session_shutdown\","
      "\"tool_call\",\"tool_execution_start\",\"tool_execution_end\",\"tool_approval_requested\","
      "\"tool_approval_resolved\"];\n\n"
      "// Outside a Vesk terminal there is nobody to tell, so nothing is started.\n"))
      << text;
  EXPECT_NE(text.find("// A status report must never break the agent."), std::string::npos);
  const MarkedPluginFile target = omp_hook_target("/h/.omp/agent", stdfs::path("/x"));
  EXPECT_EQ(target.path, "/h/.omp/agent/extensions/vesk-agent-status.ts");
  EXPECT_EQ(target.events.size(), 10u);
}

TEST(OpencodeStatusPlugin, BothFilesMakeOneStatus) {
  testing::TempDir dir;
  const OpencodeHookTarget target = opencode_hook_target(dir.path(), stdfs::path("/opt/v\\x \"q\"/vesk_ide"));
  const std::string script = *target.server_plugin.content;
  EXPECT_NE(script.find("const RELAY = \"/opt/v\\\\x \\\"q\\\"/vesk_ide\";"), std::string::npos);
  EXPECT_EQ(script.find("__VESK_RELAY_PATH__"), std::string::npos);
  EXPECT_EQ(target.tui_plugin.path, dir / "plugins" / "vesk-agent-status-tui" / "tui.js");

  EXPECT_EQ(install_opencode_plugin(target).state, HookInstallState::Installed);
  EXPECT_EQ(testing::read_file(target.tui_plugin.path), script);
  stdfs::remove(target.tui_plugin.path);
  const HookInstallStatus half = opencode_plugin_status(target);
  EXPECT_EQ(half.state, HookInstallState::Partial);
  EXPECT_EQ(half.detail, "Repair the connection to update both OpenCode status plugins.");
  EXPECT_EQ(half.config_path, target.server_plugin.path.string());
  install_opencode_plugin(target);
  EXPECT_EQ(remove_opencode_plugin(target).state, HookInstallState::NotInstalled);
  EXPECT_FALSE(stdfs::exists(target.tui_plugin.path.parent_path()));
  EXPECT_TRUE(stdfs::exists(target.plugins_dir));

  // A foreign TUI file blocks the install before the server file is written.
  testing::write_file(target.tui_plugin.path, "mine\n");
  EXPECT_THROW(install_opencode_plugin(target), HookInstallError);
  EXPECT_FALSE(stdfs::exists(target.server_plugin.path));
  EXPECT_EQ(opencode_plugin_status(target).state, HookInstallState::Error);
}

TEST(OpencodeCliPermission, RuleInPermissionBash) {
  testing::TempDir dir;
  const stdfs::path file = dir / "opencode.json";
  const stdfs::path exe = "/opt/vesk_ide";
  struct Case {
    const char* name;
    std::optional<std::string> before;
    bool with_exe;
    std::optional<std::string> after;  // none: no file
  };
  const Case cases[] = {
      {"no file, install", std::nullopt, true,
       "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"permission\": {\n    \"bash\": {\n"
       "      \"/opt/vesk_ide --cli *\": \"allow\"\n    }\n  }\n}\n"},
      {"no file, remove", std::nullopt, false, std::nullopt},
      {"blank file", " \n", true,
       "{\n  \"permission\": {\n    \"bash\": {\n      \"/opt/vesk_ide --cli *\": \"allow\"\n    }\n  }\n}\n"},
      {"Unicode blank file", "\u00a0\u2003\v\n", true,
       "{\n  \"permission\": {\n    \"bash\": {\n      \"/opt/vesk_ide --cli *\": \"allow\"\n    }\n  }\n}\n"},
      {"string form, install", R"({"permission": {"bash": "ask"}})", true,
       "{\n  \"permission\": {\n    \"bash\": {\n      \"*\": \"ask\",\n"
       "      \"/opt/vesk_ide --cli *\": \"allow\"\n    }\n  }\n}\n"},
      {"string form, remove", R"({"permission": {"bash": "ask"}})", false,
       "{\n  \"permission\": {\n    \"bash\": {\n      \"*\": \"ask\"\n    }\n  }\n}\n"},
      {"older path replaced", R"({"permission": {"bash": {"/old/vesk --cli *": "allow", "git *": "ask"}}})", true,
       "{\n  \"permission\": {\n    \"bash\": {\n      \"git *\": \"ask\",\n"
       "      \"/opt/vesk_ide --cli *\": \"allow\"\n    }\n  }\n}\n"},
      {"removal empties it", R"({"a": 1, "permission": {"bash": {"/opt/vesk_ide --cli *": "allow"}}, "b": 2})", false,
       "{\n  \"a\": 1,\n  \"b\": 2\n}\n"},
      {"no permission, remove", R"({"a":1})", false, R"({"a":1})"},
      {"permission is a string", R"({"permission": "allow"})", true, R"({"permission": "allow"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove(file);
    if (c.before) testing::write_file(file, *c.before);
    write_opencode_cli_permission(file, c.with_exe ? std::optional(exe) : std::nullopt);
    if (c.after) {
      EXPECT_EQ(testing::read_file(file), *c.after);
    } else {
      EXPECT_FALSE(stdfs::exists(file));
    }
  }
  for (const char* bad : {"{", "[]"}) {
    testing::write_file(file, bad);
    EXPECT_THROW(write_opencode_cli_permission(file, exe), HookInstallError) << bad;
    EXPECT_EQ(testing::read_file(file), bad);
  }
}

// The scripts under Node with a recorder standing in for the relay. The recorder appends what it
// is sent to a file, once a release file exists, so that reports sent while it waits queue up.
class ScriptsUnderNode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    testing::write_file(recorder_, "#!/bin/sh\n"
                                   "while [ ! -f '" + (dir_ / "release").string() + "' ]; do sleep 0.02; done\n"
                                   "message=$(cat)\n"
                                   "printf '%s\\n' \"$message\" >> '" + (dir_ / "record").string() + "'\n");
    ::chmod(recorder_.c_str(), 0755);
  }

  // Runs `driver` (a module that imports ./script.mjs) and gives the recorded lines.
  std::string run(const std::string& script, const std::string& driver) {
    testing::write_file(dir_ / "script.mjs", script);
    testing::write_file(dir_ / "driver.mjs", driver);
    const std::string command = "cd '" + dir_.path().string() + "' && VESK_SESSION_ID=s1 RELEASE='" +
                                (dir_ / "release").string() + "' RECORD='" + (dir_ / "record").string() +
                                "' node driver.mjs 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      ::pclose(pipe);
    }
    EXPECT_EQ(out, "") << "node printed";
    return stdfs::exists(dir_ / "record") ? testing::read_file(dir_ / "record") : "";
  }

  testing::TempDir dir_;
  stdfs::path recorder_ = dir_ / "recorder";
};

// Polls the record until it holds `lines` lines (bounded), then gives it.
constexpr const char* kWaitHelpers = R"JS(
import { existsSync, readFileSync, writeFileSync } from "node:fs";
const release = () => writeFileSync(process.env.RELEASE, "");
const lines = () => (existsSync(process.env.RECORD) ? readFileSync(process.env.RECORD, "utf8").trim().split("\n") : []);
async function until(count) {
  for (let i = 0; i < 1000 && lines().length < count; i++) await new Promise((r) => setTimeout(r, 20));
}
)JS";

TEST_F(ScriptsUnderNode, OpencodeServerReportsInOrderAndCoalesced) {
  const std::string driver = std::string(kWaitHelpers) + R"JS(
import plugin from "./script.mjs";
// Every event without the session's info asks OpenCode for it; an unanswered ask drops the event.
const parentOf = { child: "root" };
let unanswered = false;
const client = { session: { get: async ({ path }) => {
  if (unanswered) throw new Error("no answer");
  return { data: { id: path.id, parentID: parentOf[path.id] } };
} } };
const { event } = await plugin.server({ client });
const send = (type, properties) => event({ event: { type, properties } });
// A sub-session before its root was seen is dropped.
await send("session.status", { sessionID: "child", info: { id: "child", parentID: "root" }, status: { type: "busy" } });
await send("session.created", { info: { id: "root" } });
// The first report is on its way; everything after it waits, and only the newest state is sent.
await send("session.status", { sessionID: "root", status: { type: "busy" } });
await send("session.created", { info: { id: "child", parentID: "root" } });
await send("permission.asked", { sessionID: "child", id: "per_1" });
await send("permission.replied", { sessionID: "child", requestID: "per_1" });
await send("session.status", { sessionID: "root", status: "idle" });
release();
await until(2);
// A late duplicate idle does not end the turn that starts next.
await send("session.status", { sessionID: "root", status: { type: "busy" } });
await until(3);
await send("session.idle", { sessionID: "root" });
await send("permission.asked", { sessionID: "child", id: "per_2" });
await until(4);
await send("session.error", { sessionID: "root" });
await send("session.status", { sessionID: "root", status: "idle" });
await send("permission.replied", { sessionID: "child", requestID: "per_2" });
await until(5);
unanswered = true;
await send("session.status", { sessionID: "root", status: { type: "busy" } });
unanswered = false;
await send("session.deleted", { sessionID: "root", info: { id: "root" } });
await until(6);
)JS";
  const std::string recorded = run(opencode_status_plugin(recorder_), driver);
  auto line = [](const char* state, bool with_id) {
    return std::string(R"({"type":"vesk.session.status","properties":{"state":")") + state + "\"" +
           (with_id ? R"(,"sessionID":"root")" : "") + "}}\n";
  };
  EXPECT_EQ(recorded, line("ready", true) + line("finished", true) + line("working", true) +
                          line("needsYou", true) + line("ready", true) + line("unknown", false));
}

TEST_F(ScriptsUnderNode, OpencodeTuiFollowsTheSelectedConversation) {
  const std::string driver = std::string(kWaitHelpers) + R"JS(
import plugin from "./script.mjs";
const status = { root: "idle", child: "idle" };
const permissions = { root: [], child: [] };
let listener = null;
const api = {
  app: { version: "2.1.0" },
  route: { current: { name: "session", params: { sessionID: "root" } } },
  event: { on: (fn) => { listener = fn; return () => { listener = null; }; } },
  state: { session: {
    status: (id) => ({ type: status[id] }),
    root: (id) => "root",
    family: (id) => ["root", "child"],
    get: (id) => (id in status ? { id } : undefined),
    permissions: (id) => permissions[id],
  } },
};
// An old OpenCode, or a TUI context without a part the watcher needs, starts nothing.
const { family, ...withoutFamily } = api.state.session;
for (const lacking of [
  { ...api, app: { version: "1.9.0" } },
  { ...api, route: {} },
  { ...api, event: {} },
  { ...api, state: { session: withoutFamily } },
]) {
  const stopped = await plugin.tui(lacking);
  if (listener !== null) console.log("started without", JSON.stringify(lacking.route));
  stopped();
}
release();
const stop = await plugin.tui(api);
await until(1);
status.root = "busy";
listener({ type: "session.execution.started", properties: { sessionID: "root" } });
await until(2);
permissions.child = [{ id: "per_1" }];
listener({ type: "permission.asked", properties: { sessionID: "child" } });
await until(3);
permissions.child = [];
status.root = "idle";
listener({ type: "session.status", properties: { sessionID: "root" } });
await until(4);
api.route.current = { name: "session", params: { sessionID: "child" } };
listener({ type: "tui.route", properties: {} });
await until(5);
stop();
if (listener !== null) console.log("still listening");
)JS";
  const std::string recorded = run(opencode_status_plugin(recorder_), driver);
  auto line = [](const char* state, bool with_id) {
    return std::string(R"({"type":"vesk.session.status","properties":{"state":")") + state + "\"" +
           (with_id ? R"(,"sessionID":"root")" : "") + "}}\n";
  };
  EXPECT_EQ(recorded, line("ready", true) + line("working", true) + line("needsYou", true) +
                          line("finished", true) + line("unknown", false));
}

TEST_F(ScriptsUnderNode, OmpExtensionForwardsEachEvent) {
  const std::string driver = std::string(kWaitHelpers) + R"JS(
import extension from "./script.mjs";
const listeners = new Map();
extension({ on: (name, listener) => listeners.set(name, listener) });
if (listeners.size !== 10) console.log("registered", [...listeners.keys()]);
release();
listeners.get("agent_start")();
await until(1);
listeners.get("tool_approval_requested")();
await until(2);
)JS";
  EXPECT_EQ(run(omp_status_extension(recorder_), driver),
            "{\"hook_event_name\":\"agent_start\"}\n{\"hook_event_name\":\"tool_approval_requested\"}\n");
}

}  // namespace
}  // namespace vesk::core::agents
