#include "desktop/orchestration/tool_dispatch.hpp"

#include <functional>
#include <map>

#include "core/error/whole_text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/json.hpp"
#include "core/json/text.hpp"
#include "desktop/orchestration/task_command.hpp"
#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::orchestration {
namespace {

using std::chrono::seconds;

// The arguments of one call, read in the tool's order; the first failing read ends the call.
class Arguments {
 public:
  explicit Arguments(const json::Value& value) : object_(value.is_object() ? &value.as_object() : nullptr) {}

  // Absent and null are the same.
  const json::Value* get(std::string_view name) const {
    if (object_ == nullptr) return nullptr;
    const json::Value* value = object_->find(name);
    return value == nullptr || value->is_null() ? nullptr : value;
  }
  bool has_key(std::string_view name) const { return object_ != nullptr && object_->contains(name); }

  std::string text(std::string_view name) const {
    const json::Value* value = object_ == nullptr ? nullptr : object_->find(name);
    if (value == nullptr || !value->is_string()) {
      throw ArgumentError("the tool needs a text argument named " + std::string(name));
    }
    return value->as_string();
  }
  std::optional<std::string> optional_text(std::string_view name) const {
    const json::Value* value = get(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) throw ArgumentError(std::string(name) + " must be text");
    return value->as_string();
  }

 private:
  const json::Object* object_;
};

HarnessId read_agent(const std::string& text) {
  auto harness = core::agents::parse_harness_id(text);
  if (!harness) throw ArgumentError(json::text::shown_value(text) + " is not an agent Vesk runs");
  return *harness;
}

HarnessId agent_arg(const Arguments& args) {
  return read_agent(args.text("agent"));
}

WorktreeChoice worktree_arg(const Arguments& args) {
  const std::string text = args.text("worktree");
  if (text == "new") return WorktreeChoice::New;
  if (text == "current") return WorktreeChoice::Current;
  if (text == "previous") return WorktreeChoice::Previous;
  throw ArgumentError("worktree must be new or current");
}

std::pair<std::optional<std::string>, std::optional<AgentEffort>> model_effort_args(
    const Arguments& args) {
  std::optional<std::string> model;
  if (const json::Value* value = args.get("model")) {
    if (!value->is_string()) throw ArgumentError("model must be text");
    model = value->as_string();
  }
  std::optional<AgentEffort> effort;
  if (const json::Value* value = args.get("effort")) {
    static const std::map<std::string, AgentEffort, std::less<>> kEfforts{
        {"low", AgentEffort::Low},   {"medium", AgentEffort::Medium}, {"high", AgentEffort::High},
        {"xhigh", AgentEffort::Xhigh}, {"max", AgentEffort::Max}};
    auto found = value->is_string() ? kEfforts.find(value->as_string()) : kEfforts.end();
    if (found == kEfforts.end()) throw ArgumentError("effort must be low, medium, high, xhigh or max");
    effort = found->second;
  }
  return {model, effort};
}

// A whole number of seconds, cut to `bound`.
seconds whole_seconds(const json::Value& value, seconds bound) {
  uint64_t count = 0;
  if (value.kind() == json::Value::Kind::U64) {
    count = value.as_u64();
  } else if (value.kind() == json::Value::Kind::I64 && value.as_i64() >= 0) {
    count = static_cast<uint64_t>(value.as_i64());
  } else {
    throw ArgumentError("waitSeconds must be a whole number of seconds");
  }
  return seconds(std::min<uint64_t>(count, static_cast<uint64_t>(bound.count())));
}

seconds wait_bound(const std::string& caller, seconds agent_bound) {
  return work_origin_of(caller) ? seconds(20) : agent_bound;
}

std::vector<std::string> depends_on_arg(const Arguments& args) {
  std::vector<std::string> ids;
  const json::Value* value = args.get("dependsOn");
  if (value == nullptr) return ids;
  if (!value->is_array()) throw ArgumentError("dependsOn must be a list of text");
  for (const json::Value& item : value->as_array()) {
    if (!item.is_string()) throw ArgumentError("dependsOn must be a list of text");
    ids.push_back(item.as_string());
  }
  return ids;
}

MemberPlan read_member_plan(const Arguments& args) {
  MemberPlan plan;
  if (const json::Value* start = args.get("start")) {
    if (!start->is_bool()) throw ArgumentError("start must be true or false");
    plan.start = start->as_bool();
  }
  if (auto agent = args.optional_text("agent")) plan.agent = read_agent(*agent);
  plan.key = args.optional_text("key");
  plan.role = args.text("role");
  plan.task = args.text("task");
  plan.acceptance = args.optional_text("acceptance").value_or("");
  plan.depends_on = depends_on_arg(args);
  return plan;
}

// The target as its closed record reads it: an object of projectId text, optional worktree and
// hostId, no other key, none given twice. The record's array form is no target here.
ProjectTarget project_target(const json::Value& value) {
  if (!value.is_object()) {
    throw ArgumentError("target needs projectId and optional worktree/hostId");
  }
  try {
    return json::from_text_value<ProjectTarget>(value);
  } catch (const json::Error&) {
    throw ArgumentError("target needs projectId and optional worktree/hostId");
  }
}

std::string compact(const json::Value& value) {
  return json::to_string(value);
}

json::Value status_json(const std::optional<AgentStatus>& status) {
  if (!status) return nullptr;
  switch (*status) {
    case AgentStatus::Working: return "working";
    case AgentStatus::NeedsYou: return "needs_you";
    case AgentStatus::Done: return "done";
    case AgentStatus::Idle: return "idle";
    case AgentStatus::Unknown: return "unknown";
  }
  return nullptr;
}

json::Value waited_json(const std::string& member_id, const WaitedAnswer& answer) {
  return json::Object{{"memberId", member_id},
                      {"report", answer.report ? json::Value(*answer.report) : json::Value(nullptr)},
                      {"output", answer.output},
                      {"running", answer.running},
                      {"status", status_json(answer.status)}};
}

using Handler = std::function<json::Value(OrchestrationService&, const std::string&, const Arguments&)>;

json::Value ask(OrchestrationService& service, const std::string& caller, const Arguments& args) {
  if (args.get("waitSeconds") != nullptr && args.get("batch") != nullptr) {
    throw ArgumentError("batch does not wait: send one text with waitSeconds, or batch without it");
  }
  if (args.get("waitSeconds") != nullptr) {
    const std::string member = args.text("memberId");
    const std::string text = args.text("text");
    const seconds wait = whole_seconds(*args.get("waitSeconds"), wait_bound(caller, seconds(540)));
    return waited_json(member, service.ask_wait(caller, member, text, wait));
  }
  std::vector<std::pair<std::string, std::string>> messages;
  if (const json::Value* batch = args.get("batch")) {
    if (!batch->is_array()) throw ArgumentError("batch must be a list of {memberId, text}");
    if (batch->as_array().empty()) throw ArgumentError("batch has no messages");
    for (const json::Value& item : batch->as_array()) {
      const Arguments entry(item);
      std::string member = entry.text("memberId");
      messages.emplace_back(std::move(member), entry.text("text"));
    }
  } else {
    std::string member = args.text("memberId");
    messages.emplace_back(std::move(member), args.text("text"));
  }
  json::Array answers;
  for (const auto& [member, text] : messages) {
    try {
      service.ask_send(caller, member, text);
      answers.push_back(json::Object{{"memberId", member}, {"sent", true}});
    } catch (const OrchestrationError& error) {
      if (!args.has_key("batch")) throw;
      answers.push_back(
          json::Object{{"memberId", member}, {"sent", false}, {"error", error.message()}});
    }
  }
  return json::Object{{"answers", std::move(answers)}};
}

json::Value member_add(OrchestrationService& service, const std::string& caller,
                       const Arguments& args) {
  std::vector<MemberPlan> plans;
  const json::Value* members = args.get("members");
  if (members != nullptr) {
    if (!members->is_array()) throw ArgumentError("members must be a list of members");
    for (const json::Value& item : members->as_array()) plans.push_back(read_member_plan(Arguments(item)));
  } else {
    plans.push_back(read_member_plan(args));
  }
  std::optional<ProjectTarget> target;
  if (const json::Value* value = args.get("target")) target = project_target(*value);
  const std::optional<std::string> parent = args.optional_text("parentId");
  const std::vector<AddedMember> added = service.member_add(caller, plans, target, parent);
  if (members == nullptr && added.size() == 1) return added_member_json(added.front());
  json::Array list;
  for (const AddedMember& member : added) list.push_back(added_member_json(member));
  return json::Object{{"members", std::move(list)}};
}

// The note tools' prologue: the note worktree, then the optional name.
std::pair<std::string, std::optional<std::string>> note_prologue(OrchestrationService& service,
                                                                 const std::string& caller,
                                                                 const Arguments& args) {
  const json::Value* worktree = args.get("worktree");
  if (worktree != nullptr && !worktree->is_string()) throw ArgumentError("worktree must be text");
  std::string resolved = service.resolve_note_worktree(
      caller, worktree ? std::optional<std::string>(worktree->as_string()) : std::nullopt);
  return {std::move(resolved), args.optional_text("name")};
}

const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table{
      {"vesk_ask", ask},
      {"vesk_member_ask",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         const std::string text = args.text("text");
         seconds wait(0);
         if (const json::Value* value = args.get("waitSeconds")) {
           wait = whole_seconds(*value, wait_bound(caller, seconds(540)));
         }
         return waited_json(member, s.member_ask(caller, member, text, wait));
       }},
      {"vesk_check",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         seconds wait(0);
         if (const json::Value* value = args.get("waitSeconds")) {
           wait = whole_seconds(*value, wait_bound(caller, seconds(90)));
         }
         return s.check(caller, wait);
       }},
      {"vesk_report",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string outcome = args.text("outcome");
         if (outcome != "done" && outcome != "failed") throw ArgumentError("outcome must be done or failed");
         const std::string summary = args.text("summary");
         // A summary that answers a teammate's question is taken as well as a task report is, so
         // the worker has nothing to send again.
         s.report(caller, outcome == "failed", summary);
         return json::Object{{"reported", true}};
       }},
      {"vesk_assign",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         const std::string task = args.text("task");
         const auto acceptance = args.optional_text("acceptance");
         if (s.assign(caller, member, task, acceptance)) {
           return json::Object{{"memberId", member}, {"sent", true}};
         }
         return json::Object{
             {"memberId", member},
             {"sent", false},
             {"next", "The member has no worker running: start one with vesk_worker_start."}};
       }},
      {"vesk_team_read",
       [](OrchestrationService& s, const std::string& caller, const Arguments&) -> json::Value {
         json::Array members;
         for (const TeamMember& member : s.team_read(caller)) members.push_back(member_answer_json(member));
         return json::Object{{"members", std::move(members)}};
       }},
      {"vesk_member_add", member_add},
      {"vesk_member_dismiss",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         s.member_dismiss(caller, member);
         return json::Object{{"memberId", member}, {"dismissed", true}};
       }},
      {"vesk_worker_start",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         const HarnessId agent = agent_arg(args);
         const WorktreeChoice choice = worktree_arg(args);
         auto [model, effort] = model_effort_args(args);
         return started_worker_json(s.worker_start(caller, member, agent, choice, model, effort));
       }},
      {"vesk_worker_replace",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         const HarnessId agent = agent_arg(args);
         auto [model, effort] = model_effort_args(args);
         return started_worker_json(s.worker_replace(caller, member, agent, model, effort));
       }},
      {"vesk_worker_read",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         return s.worker_read(caller, args.text("memberId"));
       }},
      {"vesk_worker_stop",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         s.worker_stop(caller, member);
         return json::Object{{"memberId", member}, {"stopped", true}};
       }},
      {"vesk_worker_land",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string member = args.text("memberId");
         return json::Object{{"memberId", member}, {"landed", s.worker_land(caller, member)}};
       }},
      {"vesk_role_list",
       [](OrchestrationService& s, const std::string& caller, const Arguments&) -> json::Value {
         json::Array roles;
         for (const auto& [name, prompt] : s.role_list(caller)) {
           roles.push_back(json::Object{{"name", name}, {"prompt", prompt}});
         }
         return json::Object{{"roles", std::move(roles)}};
       }},
      {"vesk_role_save",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string name = args.text("name");
         const std::string prompt = args.text("prompt");
         s.role_save(caller, name, prompt);
         return json::Object{{"name", name}, {"saved", true}};
       }},
      {"vesk_role_delete",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         const std::string name = args.text("name");
         return json::Object{{"name", name}, {"deleted", s.role_delete(caller, name)}};
       }},
      {"vesk_note_read",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         auto [worktree, name] = note_prologue(s, caller, args);
         return s.note_read(caller, worktree, name);
       }},
      {"vesk_note_write",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         auto [worktree, ignored] = note_prologue(s, caller, args);
         const std::string name = args.text("name");
         s.note_write(worktree, name, args.text("content"));
         return json::Object{{"name", name}, {"saved", true}};
       }},
      {"vesk_note_edit",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         auto [worktree, ignored] = note_prologue(s, caller, args);
         const std::string name = args.text("name");
         const std::string old_text = args.text("old");
         s.note_edit(worktree, name, old_text, args.text("new"));
         return json::Object{{"name", name}, {"saved", true}};
       }},
      {"vesk_note_delete",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         auto [worktree, ignored] = note_prologue(s, caller, args);
         const std::string name = args.text("name");
         s.note_delete(caller, worktree, name);
         return json::Object{{"name", name}, {"deleted", true}};
       }},
      {"vesk_note_link",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         auto [worktree, ignored] = note_prologue(s, caller, args);
         const std::string name = args.text("name");
         s.note_link(caller, worktree, name, args.text("memberId"), true);
         return json::Object{{"name", name}, {"linked", true}};
       }},
      {"vesk_note_unlink",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         auto [worktree, ignored] = note_prologue(s, caller, args);
         const std::string name = args.text("name");
         s.note_link(caller, worktree, name, args.text("memberId"), false);
         return json::Object{{"name", name}, {"linked", false}};
       }},
      {"vesk_task_command",
       [](OrchestrationService& s, const std::string& caller, const Arguments& args) -> json::Value {
         std::vector<std::string> argv;
         const json::Value* value = args.get("argv");
         const char* kSupply = "Supply argv as an array of strings.";
         if (value == nullptr || !value->is_array()) throw ArgumentError(kSupply);
         for (const json::Value& item : value->as_array()) {
           if (!item.is_string()) throw ArgumentError(kSupply);
           argv.push_back(item.as_string());
         }
         if (auto refusal = check_task_argv(argv)) throw ArgumentError(*refusal);
         const std::string member = args.text("memberId");
         const std::string worktree = args.text("worktree");
         const TaskCommandResult result = s.task_command(caller, member, worktree, argv);
         return json::Object{{"exitCode", result.exit_code},
                             {"stdout", core::fs::to_lossy_utf8(result.stdout_text)},
                             {"stderr", core::fs::to_lossy_utf8(result.stderr_text)}};
       }},
  };
  return table;
}

}  // namespace

json::Value tool_result_json(const std::string& text, bool is_error) {
  return json::Object{{"content", json::Array{json::Object{{"type", "text"}, {"text", text}}}},
                      {"isError", is_error}};
}

std::string dispatch_orchestration_tool(OrchestrationService& service, const std::string& caller,
                                        const std::string& tool, const json::Value& arguments) {
  auto found = handlers().find(tool);
  if (found == handlers().end()) {
    throw ArgumentError("there is no tool named " + json::text::shown_value(tool));
  }
  return compact(found->second(service, caller, Arguments(arguments)));
}

json::Value run_orchestration_tool(OrchestrationService& service, const std::string& caller,
                                   const std::string& tool, const json::Value& arguments) {
  try {
    return tool_result_json(dispatch_orchestration_tool(service, caller, tool, arguments), false);
  } catch (const std::exception& error) {
    return tool_result_json(core::error_message(error), true);
  }
}

}  // namespace vesk::desktop::orchestration
