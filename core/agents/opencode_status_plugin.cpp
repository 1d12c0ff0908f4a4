#include "core/agents/opencode_status_plugin.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/agents/json_config_edits.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::agents {

namespace {

constexpr std::string_view kMarker = "// Installed by Vesk: OpenCode status plugin.";
constexpr std::string_view kPlaceholder = "\"__VESK_RELAY_PATH__\"";
constexpr std::string_view kSchema = "https://opencode.ai/config.json";

constexpr std::array<const char*, 11> kOpencodeEvents = {
    "session.created",           "session.status",           "session.idle",
    "session.error",             "session.deleted",          "permission.asked",
    "permission.replied",        "session.execution.started", "session.execution.succeeded",
    "session.execution.failed",  "session.execution.interrupted"};

// The script. The terminal-interface form reads these parts of OpenCode's TUI context:
// `api.app.version`, `api.route.current` ({name, params.sessionID}), `api.event.on(listener)`
// (returns the function that stops listening), and `api.state.session` with `status`, `root`,
// `family`, `get`, and, when present, `permissions` and `questions` (open requests and forms).
constexpr std::string_view kScript = R"JS(// Installed by Vesk: OpenCode status plugin.
// Repair Vesk integration to regenerate this file.
import { spawn } from "node:child_process";

const RELAY = "__VESK_RELAY_PATH__";
const WORKING = new Set(["busy", "retry", "pending", "running", "working", "streaming", "active"]);
const SESSION_ID = /^[A-Za-z0-9_-]{1,128}$/;

function validId(id) {
  return typeof id === "string" && SESSION_ID.test(id);
}

// One relay at a time, always with the newest state: reports cannot overtake each other, and
// only the latest waits while Vesk cannot be reached.
function statusReporter() {
  let desired = null;
  let delivered = null;
  let delivering = false;

  function sendOnce(message) {
    return new Promise((resolve) => {
      let ok = true;
      const done = (success) => resolve(ok && success);
      try {
        const child = spawn(RELAY, ["--agent-hook", "opencode"], {
          stdio: ["pipe", "ignore", "ignore"],
          windowsHide: true,
        });
        child.on("error", () => done(false));
        child.on("close", (code) => done(code === 0));
        child.stdin.on("error", () => {
          ok = false;
        });
        child.stdin.end(message);
      } catch {
        done(false);
      }
    });
  }

  async function deliver() {
    delivering = true;
    try {
      for (;;) {
        const message = desired;
        if (await sendOnce(message)) delivered = message;
        if (desired === message) break;
      }
    } catch {
      // A status report must never break the agent.
    } finally {
      delivering = false;
    }
  }

  return function report(state, id) {
    try {
      const properties = { state };
      if (validId(id)) properties.sessionID = id;
      desired = JSON.stringify({ type: "vesk.session.status", properties });
      if (!delivering && desired !== delivered) deliver();
    } catch {
      // A status report must never break the agent.
    }
  };
}

const SERVER_EVENTS = new Set([
  "session.created",
  "session.status",
  "session.idle",
  "session.deleted",
  "session.error",
  "permission.asked",
  "permission.replied",
]);

function withTimeout(promise, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("timeout")), ms);
    timer.unref?.();
    Promise.resolve(promise).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

// OpenCode 1: follows the first root session seen in this process.
function serverListener(client, report) {
  const parents = new Map();
  const activity = new Map();
  const pending = new Map();
  const canonicalIdle = new Set();
  const failed = new Set();
  let owner = null;

  function learn(id, info) {
    if (!info || typeof info !== "object" || info.id !== id) return false;
    const parent = info.parentID;
    if (parent === undefined || parent === null) parents.set(id, null);
    else if (validId(parent)) parents.set(id, parent);
    return true;
  }

  async function knowParent(id, properties) {
    if (properties.info && typeof properties.info === "object") return learn(id, properties.info);
    try {
      const answer = await withTimeout(client.session.get({ path: { id } }), 1500);
      return learn(id, answer && answer.data !== undefined ? answer.data : answer);
    } catch {
      return false;
    }
  }

  function rootOf(id) {
    const seen = new Set();
    let current = id;
    while (!seen.has(current)) {
      seen.add(current);
      if (!parents.has(current)) return null;
      const parent = parents.get(current);
      if (parent === null) return current;
      current = parent;
    }
    return null;
  }

  function underOwner(id) {
    return owner !== null && rootOf(id) === owner;
  }

  function currentState() {
    for (const session of pending.values()) if (underOwner(session)) return "needsYou";
    for (const [session, state] of activity) if (state === "working" && underOwner(session)) return "working";
    const own = activity.get(owner);
    if (own === "idle") return failed.has(owner) ? "ready" : "finished";
    if (own === "new") return "ready";
    return "unknown";
  }

  async function handle(event) {
    if (!event || !SERVER_EVENTS.has(event.type)) return;
    const properties = event.properties || {};
    const id = properties.sessionID ?? properties.info?.id;
    if (!validId(id)) return;
    if (!(await knowParent(id, properties))) return;
    const root = rootOf(id);
    if (root === null) return;
    if (owner === null) {
      if (root !== id || (event.type !== "session.created" && event.type !== "session.status")) return;
      owner = id;
    }
    if (root !== owner) return;
    switch (event.type) {
      case "session.created":
        if (!activity.has(id)) activity.set(id, "new");
        break;
      case "session.status": {
        const status = properties.status;
        const type = status && typeof status === "object" ? status.type : status;
        if (type === "idle") {
          canonicalIdle.add(id);
          activity.set(id, "idle");
        } else if (WORKING.has(type)) {
          if (activity.get(id) !== "working") failed.delete(id);
          activity.set(id, "working");
        }
        break;
      }
      case "session.idle":
        if (!canonicalIdle.has(id)) activity.set(id, "idle");
        break;
      case "permission.asked":
        if (validId(properties.id)) pending.set(properties.id, id);
        break;
      case "permission.replied":
        if (pending.get(properties.requestID) === id) pending.delete(properties.requestID);
        break;
      case "session.error":
        failed.add(id);
        break;
      case "session.deleted":
        for (const [request, session] of [...pending]) if (session === id) pending.delete(request);
        activity.delete(id);
        canonicalIdle.delete(id);
        failed.delete(id);
        parents.delete(id);
        if (id === owner) {
          owner = null;
          report("unknown");
          return;
        }
        break;
    }
    report(currentState(), owner);
  }

  let queue = Promise.resolve();
  return async ({ event }) => {
    queue = queue.then(() => handle(event)).catch(() => {});
    return queue;
  };
}

// OpenCode 2: follows the conversation this terminal shows.
function tuiWatcher(api, report) {
  const version = String(api?.app?.version ?? "");
  const sessions = api?.state?.session;
  if (version.startsWith("1.")) return () => {};
  if (api?.route?.current == null || typeof api?.event?.on !== "function" || !sessions) return () => {};
  for (const name of ["status", "root", "family", "get"]) {
    if (typeof sessions[name] !== "function") return () => {};
  }
  let owner = null;
  let seen = false;
  let unsuccessful = false;

  function statusType(id) {
    const status = sessions.status(id);
    return status && typeof status === "object" ? status.type : status;
  }
  function hasOpen(list) {
    return Array.isArray(list) ? list.length > 0 : Boolean(list);
  }

  function evaluate(event) {
    try {
      const route = api.route.current;
      const selected = route?.name === "session" ? route.params?.sessionID : undefined;
      if (!validId(selected) || !sessions.get(selected)) return report("unknown");
      const root = sessions.root(selected) ?? selected;
      if (root !== selected) return report("unknown");
      const family = () => [owner, ...(sessions.family(owner) ?? []).filter((id) => id !== owner)];
      if (root !== owner) {
        if (owner !== null && seen && family().some((id) => statusType(id) !== "idle")) return report("unknown");
        owner = root;
        seen = false;
        unsuccessful = false;
      }
      const eventSession = event?.properties?.sessionID;
      if (event && eventSession === owner) {
        if (event.type === "session.execution.started") {
          seen = true;
          unsuccessful = false;
        } else if (event.type === "session.execution.failed" || event.type === "session.execution.interrupted") {
          unsuccessful = true;
        }
      }
      const members = family();
      if (members.some((id) => hasOpen(sessions.permissions?.(id)) || hasOpen(sessions.questions?.(id)))) {
        seen = true;
        return report("needsYou", owner);
      }
      if (members.some((id) => WORKING.has(statusType(id)))) {
        seen = true;
        return report("working", owner);
      }
      if (members.some((id) => statusType(id) !== "idle")) return report("unknown", owner);
      return report(seen && !unsuccessful ? "finished" : "ready", owner);
    } catch {
      report("unknown");
    }
  }

  const stopListening = api.event.on((event) => evaluate(event));
  const timer = setInterval(() => evaluate(), 250);
  timer.unref?.();
  evaluate();
  return () => {
    clearInterval(timer);
    if (typeof stopListening === "function") stopListening();
  };
}

export default {
  id: "vesk.agent-status",
  server: async (input) => {
    if (!process.env.VESK_SESSION_ID) return {};
    return { event: serverListener(input?.client, statusReporter()) };
  },
  tui: async (api) => {
    if (!process.env.VESK_SESSION_ID) return () => {};
    return tuiWatcher(api, statusReporter());
  },
};
)JS";

MarkedPluginFile plugin_file(const std::filesystem::path& path,
                             const std::optional<std::filesystem::path>& executable) {
  MarkedPluginFile file;
  file.path = path;
  file.marker = kMarker;
  if (executable) file.content = opencode_status_plugin(*executable);
  file.events.assign(kOpencodeEvents.begin(), kOpencodeEvents.end());
  return file;
}

}  // namespace

std::string opencode_status_plugin(const std::filesystem::path& executable) {
  const std::string relay = json::to_string(path_text(executable));
  std::string out(kScript);
  for (size_t at = out.find(kPlaceholder); at != std::string::npos; at = out.find(kPlaceholder, at + relay.size())) {
    out.replace(at, kPlaceholder.size(), relay);
  }
  return out;
}

OpencodeHookTarget opencode_hook_target(const std::filesystem::path& opencode_config_dir,
                                        const std::optional<std::filesystem::path>& executable) {
  const std::filesystem::path plugins = opencode_config_dir / "plugins";
  return {plugins, plugin_file(plugins / "vesk-agent-status.js", executable),
          plugin_file(plugins / "vesk-agent-status-tui" / "tui.js", executable)};
}

HookInstallStatus opencode_plugin_status(const OpencodeHookTarget& target) {
  HookInstallStatus server = marked_file_status(target.server_plugin);
  const HookInstallStatus tui = marked_file_status(target.tui_plugin);
  if (tui.state == HookInstallState::Error) return tui;
  if (server.state == HookInstallState::Error || server.state == tui.state) return server;
  server.state = HookInstallState::Partial;
  server.detail = "Repair the connection to update both OpenCode status plugins.";
  return server;
}

HookInstallStatus install_opencode_plugin(const OpencodeHookTarget& target) {
  check_marked_file(target.tui_plugin);
  check_marked_file(target.server_plugin);
  install_marked_file(target.tui_plugin);
  install_marked_file(target.server_plugin);
  return opencode_plugin_status(target);
}

HookInstallStatus remove_opencode_plugin(const OpencodeHookTarget& target) {
  remove_marked_file(target.server_plugin);
  const HookInstallState before = marked_file_status(target.tui_plugin).state;
  remove_marked_file(target.tui_plugin);
  if (before == HookInstallState::Partial || before == HookInstallState::Installed) {
    std::error_code ignored;
    std::filesystem::remove(target.tui_plugin.path.parent_path(), ignored);  // only when empty
  }
  return opencode_plugin_status(target);
}

void write_opencode_cli_permission(const std::filesystem::path& opencode_json,
                                   const std::optional<std::filesystem::path>& executable) {
  const auto text = read_optional_config(opencode_json);
  json::Value root;
  if (!text) {
    if (!executable) return;
    root = json::Object{{"$schema", std::string(kSchema)}};
  } else if (core::text::trim(*text).empty()) {
    root = json::Object{};
  } else {
    try {
      root = json::parse(*text);
    } catch (const json::Error&) {
      throw HookInstallError::unreadable_config(opencode_json);
    }
    if (!root.is_object()) throw HookInstallError::unreadable_config(opencode_json);
  }
  const json::Value as_read = text ? root : json::Value(json::Object{});

  json::Object bash;
  if (const json::Value* permission = root.get("permission"); permission != nullptr && permission->is_object()) {
    if (const json::Value* current = permission->get("bash")) {
      if (current->is_object()) {
        bash = current->as_object();
      } else {
        bash.append_new("*", *current);
      }
    }
  }
  std::vector<std::string> doomed;
  for (const auto& [name, value] : bash) {
    if (std::string_view(name).ends_with(" --cli *")) doomed.push_back(name);
  }
  for (const auto& name : doomed) bash.swap_remove(name);
  if (executable) bash.append_new(path_text(*executable) + " --cli *", "allow");

  json::Object& top = root.as_object();
  if (!top.contains("permission")) top.append_new("permission", json::Object{});
  json::Value& permission = *top.find("permission");
  if (permission.is_object()) {
    if (!bash.empty()) {
      permission.as_object().set("bash", std::move(bash));
    } else {
      permission.as_object().swap_remove("bash");
      if (permission.as_object().empty()) top.swap_remove("permission");
    }
  }
  if (text && root == as_read) return;
  write_config(opencode_json, pretty_config_text(root));
}

}  // namespace vesk::core::agents
