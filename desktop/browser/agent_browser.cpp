#include "desktop/browser/agent_browser.hpp"

#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/browser_tool_dispatch.hpp"
#include "desktop/browser/element_actions.hpp"
#include "desktop/browser/page_log.hpp"
#include "desktop/config/agent_sites.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::browser {

namespace json = core::json;
using config::AgentBrowserAccess;
using core::agents::BrowserToolKind;

void AppBrowserActivitySink::report_activity(const std::string& agent, uint32_t page,
                                             const std::string& tool, const std::string& summary) {
  try {
    ipc::emit(app_, BrowserAgentActivity{tool, summary, agent, page});
  } catch (const std::exception&) {
  }
}

void declare_agent_browser_events(ipc::EventRegistry& registry) {
  registry.record<BrowserAgentActivity>();
}

std::string agent_display_name(const std::string& agent) {
  if (agent == "claude") return "Claude Code";
  if (agent == "codex") return "Codex";
  if (agent == "opencode") return "OpenCode";
  return "Agent";
}

namespace {

constexpr const char* kGivenBack =
    "The person used this tab and gave it back, so the element refs from before are gone. ";

std::string text_of(const json::Value& arguments, const char* key) {
  const json::Value* value = arguments.get(key);
  return value && value->is_string() ? value->as_string() : std::string();
}

// The element's label as the refs last rendered it, quoted; the ref itself when it has none.
std::string element_label(ElementRefs& refs, const std::string& ref) {
  std::lock_guard guard(refs.mutex);
  if (const auto node = resolve_ref(refs, ref)) {
    if (auto it = refs.labels.find(*node); it != refs.labels.end()) return "\"" + it->second + "\"";
  }
  return ref;
}

std::string summary_of(BrowserToolKind tool, const json::Value& arguments, ElementRefs& refs) {
  switch (tool) {
    case BrowserToolKind::Snapshot:
      return "Reading the page";
    case BrowserToolKind::Navigate: {
      std::string url = text_of(arguments, "url");
      if (url.starts_with("https://")) {
        url.erase(0, 8);
      } else if (url.starts_with("http://")) {
        url.erase(0, 7);
      }
      while (!url.empty() && url.back() == '/') url.pop_back();
      return "Opening " + url;
    }
    case BrowserToolKind::History: {
      const std::string direction = text_of(arguments, "direction");
      if (direction == "forward") return "Going forward";
      if (direction == "back") return "Going back";
      return "Reloading";
    }
    case BrowserToolKind::Click:
      return "Clicking " + element_label(refs, text_of(arguments, "ref"));
    case BrowserToolKind::Type:
      if (arguments.get("ref"))
        return "Typing in " + element_label(refs, text_of(arguments, "ref"));
      return "Typing";
    case BrowserToolKind::PressKey:
      return "Pressing " + text_of(arguments, "key");
    case BrowserToolKind::Scroll: {
      if (arguments.get("ref")) {
        return "Scrolling to " + element_label(refs, text_of(arguments, "ref"));
      }
      const json::Value* direction = arguments.get("direction");
      return "Scrolling " +
             (direction && direction->is_string() ? direction->as_string() : std::string("down"));
    }
    case BrowserToolKind::Wait:
      if (arguments.get("text")) return "Waiting for \"" + text_of(arguments, "text") + "\"";
      return "Waiting";
    case BrowserToolKind::Screenshot:
      return "Taking a screenshot";
    case BrowserToolKind::SelectOption:
      return "Choosing \"" + text_of(arguments, "value") + "\"";
    case BrowserToolKind::Console:
      return "Reading the console";
    case BrowserToolKind::Network:
      return "Checking the network";
  }
  return {};
}

bool changes_the_page(BrowserToolKind tool) {
  return tool == BrowserToolKind::Click || tool == BrowserToolKind::Type ||
         tool == BrowserToolKind::PressKey || tool == BrowserToolKind::SelectOption;
}

bool labelled_by_summary(BrowserToolKind tool) {
  return tool != BrowserToolKind::Click && tool != BrowserToolKind::Type &&
         tool != BrowserToolKind::Scroll && tool != BrowserToolKind::SelectOption;
}

}  // namespace

AgentBrowser::AgentBrowser(std::shared_ptr<BrowserService> service,
                           std::shared_ptr<AgentBrowserSettings> settings,
                           std::shared_ptr<BrowserActivitySink> activity,
                           std::shared_ptr<BrowserOwners> owners)
    : service_(std::move(service)),
      settings_(std::move(settings)),
      activity_(std::move(activity)),
      owners_(std::move(owners)) {}

std::shared_ptr<ElementRefs> AgentBrowser::refs_for(uint32_t page) {
  std::lock_guard guard(refs_lock_);
  auto& refs = refs_[page];
  if (!refs) refs = std::make_shared<ElementRefs>();
  return refs;
}

std::optional<std::string> AgentBrowser::hand_back_notice(const BrowserToolContext& context) {
  if (!service_->take_given_back(context.page)) return std::nullopt;
  {
    std::lock_guard guard(context.refs->mutex);
    context.refs->clear();
  }
  if (service_->is_closed_to_agents(context.page)) {
    return std::string(kGivenBack) +
           "You cannot read it now: navigate to a page of your own choosing to read again.";
  }
  const std::string url = service_->view_state(context.page).url;
  if (!config::site_allowed(url, settings_->allowed_sites())) {
    return std::string(kGivenBack) + "The page is on a site you may not use, so it is not shown.";
  }
  try {
    return std::string(kGivenBack) + "The page now:\n\n" + snapshot_page(context);
  } catch (const std::runtime_error&) {
    return std::string(kGivenBack) + "Take a new snapshot before you act.";
  }
}

json::Value AgentBrowser::agent_browser_tool(const std::string& session_id,
                                             const std::string& agent, const std::string& tool,
                                             json::Value arguments) {
  if (!arguments.is_object()) arguments = json::Value(json::Object{});
  const auto owner = owners_->find(session_id);
  if (!owner) {
    return tool_failure(
        "this agent's session has no browser owner; start the agent from a Vesk terminal");
  }
  const std::string display = agent_display_name(agent);
  const auto kind = core::agents::browser_tool_kind_from_name(tool);
  if (!kind) return tool_failure("unknown tool " + tool);
  const AgentBrowserAccess access = settings_->agent_access();
  if (access == AgentBrowserAccess::Off) return tool_failure(access_off().message());
  if (access == AgentBrowserAccess::ReadOnly && changes_the_page(*kind)) {
    return tool_failure(access_read_only().message());
  }

  uint32_t page = 0;
  std::shared_ptr<std::mutex> agent_lock;
  try {
    page = service_->agent_page(*owner);
    agent_lock = service_->agent_lock_of(page);
    if (!agent_lock) throw BrowserError::not_running();
  } catch (const BrowserError& e) {
    return tool_failure(e.message());
  }
  std::lock_guard holding(*agent_lock);
  const BrowserToolContext context{service_, settings_, activity_, refs_for(page), page};
  if (service_->holder_of(page) == Holder::Person) return tool_failure(person_holds().message());
  if (*kind != BrowserToolKind::Navigate && service_->is_closed_to_agents(page)) {
    return tool_failure(person_typed().message());
  }
  // A crashed page answers at once; only a navigation or a reload starts it again.
  if (*kind != BrowserToolKind::Navigate && *kind != BrowserToolKind::History &&
      service_->is_crashed(page)) {
    return tool_failure(BrowserError::page_crashed().message());
  }

  const std::string summary = summary_of(*kind, arguments, *context.refs);
  service_->set_agent_rendering(page, true);
  service_->control_by_agent(page, {session_id, agent},
                             labelled_by_summary(*kind) ? summary : std::string());
  if (service_->is_current(page)) activity_->report_activity(display, page, tool, summary);

  json::Value result;
  std::optional<std::string> notice;
  try {
    notice = hand_back_notice(context);
    ToolAnswer answer = dispatch_browser_tool(context, *kind, arguments);
    if (notice) answer.insert(answer.begin(), ToolContent::of_text(*notice));
    const std::vector<std::string> handled = take_notices(*service_->page_log_for(page));
    if (!handled.empty()) {
      std::string text = "Vesk handled these for the page:";
      for (const std::string& line : handled) text += "\n" + line;
      answer.push_back(ToolContent::of_text(std::move(text)));
    }
    result = tool_result(answer);
  } catch (const std::runtime_error& e) {
    take_notices(*service_->page_log_for(page));
    // A crash during the call says so, whatever step of the tool it cut short.
    const std::string why =
        service_->is_crashed(page) ? BrowserError::page_crashed().message() : ipc::error_message(e);
    result = tool_failure(notice ? *notice + "\n\n" + why : why);
  }
  service_->end_pointer_activity(page);
  service_->set_agent_rendering(page, false);
  return result;
}

}  // namespace vesk::desktop::browser
