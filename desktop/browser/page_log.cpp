#include "desktop/browser/page_log.hpp"

#include <algorithm>

#include "core/files/text.hpp"
#include "core/json/json.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::browser {
namespace {
namespace json = core::json;

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* member = object.get(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// "url:line" (the line counted from one) or the url alone; nothing without a url.
std::optional<std::string> location_of(const json::Value& where) {
  const std::string* url = string_member(where, "url");
  if (url == nullptr || url->empty()) return std::nullopt;
  const json::Value* line = where.get("lineNumber");
  if (line != nullptr && line->kind() == json::Value::Kind::U64) {
    return *url + ":" + std::to_string(line->as_u64() + 1);
  }
  return *url;
}

void append_console(PageLog& log, ConsoleEntry entry) {
  if (log.console.size() >= kConsoleEntries) log.console.pop_front();
  log.console.push_back(std::move(entry));
}

// The lines of a text, as a text editor counts them: a final line break ends the last line.
std::string joined_lines(std::string_view text, std::string_view separator) {
  std::string joined;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) joined += separator;
    joined += line;
    first = false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return joined;
}

std::optional<ConsoleLevel> console_api_level(const std::string& type) {
  if (type == "log" || type == "info") return ConsoleLevel::Info;
  if (type == "debug") return ConsoleLevel::Debug;
  if (type == "warning") return ConsoleLevel::Warning;
  if (type == "error" || type == "assert") return ConsoleLevel::Error;
  return std::nullopt;
}

NetworkEntry* logged(PageLog& log, const json::Value& params) {
  const std::string* id = string_member(params, "requestId");
  if (id == nullptr) return nullptr;
  const auto found = log.requests.find(*id);
  return found == log.requests.end() ? nullptr : &found->second;
}

void clear_locked(PageLog& log) {
  log.console.clear();
  log.request_order.clear();
  log.requests.clear();
}

void record_locked(PageLog& log, std::string_view method, const json::Value& params) {
  if (method == "Log.entryAdded") {
    const json::Value* entry = params.get("entry");
    if (entry == nullptr) return;
    const std::string* level = string_member(*entry, "level");
    const std::string* text = string_member(*entry, "text");
    if (level == nullptr || text == nullptr) return;
    const ConsoleLevel parsed = *level == "info"      ? ConsoleLevel::Info
                                : *level == "error"   ? ConsoleLevel::Error
                                : *level == "warning" ? ConsoleLevel::Warning
                                                      : ConsoleLevel::Debug;
    append_console(log, {cut_log_text(*text), location_of(*entry), parsed});
  } else if (method == "Runtime.consoleAPICalled") {
    const std::string* type = string_member(params, "type");
    const json::Value* args = params.get("args");
    if (type == nullptr || args == nullptr || !args->is_array()) return;
    const auto level = console_api_level(*type);
    if (!level) return;
    std::string text;
    bool first = true;
    for (const auto& arg : args->as_array()) {
      if (!first) text += ' ';
      text += remote_value_text(arg);
      first = false;
    }
    std::optional<std::string> location;
    if (const json::Value* trace = params.get("stackTrace")) {
      if (const json::Value* frames = trace->get("callFrames");
          frames != nullptr && frames->is_array() && !frames->as_array().empty()) {
        location = location_of(frames->as_array().front());
      }
    }
    append_console(log, {cut_log_text(text), std::move(location), *level});
  } else if (method == "Runtime.exceptionThrown") {
    const json::Value* details = params.get("exceptionDetails");
    if (details == nullptr) return;
    const std::string* description = nullptr;
    if (const json::Value* exception = details->get("exception")) {
      description = string_member(*exception, "description");
    }
    if (description == nullptr) description = string_member(*details, "text");
    if (description == nullptr) return;
    append_console(log, {cut_log_text("Uncaught " + joined_lines(*description, " | ")),
                         location_of(*details), ConsoleLevel::Error});
  } else if (method == "Network.requestWillBeSent") {
    const std::string* id = string_member(params, "requestId");
    if (id == nullptr) return;
    NetworkEntry entry;
    const json::Value* request = params.get("request");
    const std::string* request_method = request ? string_member(*request, "method") : nullptr;
    const std::string* url = request ? string_member(*request, "url") : nullptr;
    const std::string* type = string_member(params, "type");
    entry.method = request_method ? *request_method : "GET";
    entry.url = url ? *url : "";
    entry.type = core::files::unicode_lower(type ? *type : "other");
    if (auto found = log.requests.find(*id); found != log.requests.end()) {
      found->second = std::move(entry);  // a redirect keeps the request's place
      return;
    }
    if (log.request_order.size() >= kLoggedRequests) {
      log.requests.erase(log.request_order.front());
      log.request_order.pop_front();
    }
    log.request_order.push_back(*id);
    log.requests.emplace(*id, std::move(entry));
  } else if (method == "Network.responseReceived") {
    NetworkEntry* entry = logged(log, params);
    if (entry == nullptr) return;
    entry->status.reset();
    if (const json::Value* response = params.get("response")) {
      const json::Value* status = response->get("status");
      if (status != nullptr && status->kind() == json::Value::Kind::U64 &&
          status->as_u64() < 65'536) {
        entry->status = static_cast<uint16_t>(status->as_u64());
      }
    }
  } else if (method == "Network.loadingFailed") {
    NetworkEntry* entry = logged(log, params);
    if (entry == nullptr) return;
    const json::Value* canceled = params.get("canceled");
    if (canceled != nullptr && canceled->is_bool() && canceled->as_bool()) {
      if (!entry->status) entry->status = 0;  // finished: neither pending nor failed
      return;
    }
    const std::string* error = string_member(params, "errorText");
    entry->failure = error ? *error : "the request failed";
  } else if (method == "Page.frameNavigated") {
    const json::Value* frame = params.get("frame");
    if (frame != nullptr && frame->is_object() && frame->get("parentId") == nullptr) {
      clear_locked(log);
    }
  }
}

}  // namespace

std::string_view console_level_name(ConsoleLevel level) {
  switch (level) {
    case ConsoleLevel::Debug:
      return "debug";
    case ConsoleLevel::Info:
      return "info";
    case ConsoleLevel::Warning:
      return "warning";
    case ConsoleLevel::Error:
      return "error";
  }
  return "debug";
}

void record_cdp_event(PageLog& log, std::string_view method, const core::json::Value& params) {
  std::lock_guard lock(log.mutex);
  record_locked(log, method, params);
}

void note_handled(PageLog& log, const std::string& text) {
  std::lock_guard lock(log.mutex);
  append_console(log, {"Vesk: " + text, std::nullopt, ConsoleLevel::Warning});
  log.notices.push_back(text);
}

std::vector<std::string> take_notices(PageLog& log) {
  std::lock_guard lock(log.mutex);
  std::vector<std::string> notices;
  notices.swap(log.notices);
  return notices;
}

void clear_page_log(PageLog& log) {
  std::lock_guard lock(log.mutex);
  clear_locked(log);
}

std::string console_report(PageLog& log, ConsoleLevel minimum, std::size_t max_count) {
  std::lock_guard lock(log.mutex);
  std::vector<const ConsoleEntry*> selected;
  for (const auto& entry : log.console) {
    if (console_entry_selected(minimum, entry)) selected.push_back(&entry);
  }
  const std::string all = std::to_string(log.console.size());
  if (selected.empty()) {
    return "The console has nothing at " + std::string(console_level_name(minimum)) +
           " or above since the page loaded (" + all + " entries in all).\n";
  }
  const std::size_t shown = std::min(max_count, selected.size());
  std::string report =
      "Console since the page loaded (" + std::to_string(shown) + " of " + all + " entries):\n";
  for (std::size_t i = selected.size() - shown; i < selected.size(); ++i) {
    const ConsoleEntry& entry = *selected[i];
    report += "[" + std::string(console_level_name(entry.level)) + "] " + entry.text;
    if (entry.location) report += " (" + *entry.location + ")";
    report += '\n';
  }
  return report;
}

std::string network_report(PageLog& log, bool all, std::size_t max_count) {
  std::lock_guard lock(log.mutex);
  std::vector<const NetworkEntry*> found;
  for (const auto& id : log.request_order) {
    if (const NetworkEntry* entry = find_logged_request(log.requests, id)) found.push_back(entry);
  }
  std::vector<const NetworkEntry*> kept;
  for (const NetworkEntry* entry : found) {
    if (network_request_selected(all, *entry)) kept.push_back(entry);
  }
  const std::string total = std::to_string(found.size());
  if (kept.empty()) {
    return "No request has failed since the page loaded (" + total + " requests in all).\n";
  }
  const std::size_t shown = std::min(max_count, kept.size());
  std::string report =
      std::to_string(shown) + " of " + total + " requests since the page loaded:\n";
  for (std::size_t i = kept.size() - shown; i < kept.size(); ++i) {
    const NetworkEntry& entry = *kept[i];
    const std::string state = entry.failure  ? "FAILED " + *entry.failure
                              : entry.status ? std::to_string(*entry.status)
                                             : "pending";
    report +=
        state + " " + entry.method + " " + cut_log_text(entry.url) + " (" + entry.type + ")\n";
  }
  return report;
}

std::string cut_log_text(std::string_view text) {
  return core::text::cut_chars(text, kLogTextChars);
}

std::string remote_value_text(const core::json::Value& object) {
  const json::Value* value = object.get("value");
  if (value == nullptr) {
    if (const std::string* description = string_member(object, "description")) return *description;
    if (const std::string* type = string_member(object, "type")) return *type;
    return "?";
  }
  if (value->is_string()) return value->as_string();
  return json::to_string(*value);
}

bool console_entry_selected(const ConsoleLevel& minimum, const ConsoleEntry& entry) {
  return static_cast<uint8_t>(entry.level) >= static_cast<uint8_t>(minimum);
}

const NetworkEntry* find_logged_request(const RequestMap& requests, std::string_view id) {
  if (requests.empty()) return nullptr;
  const auto found = requests.find(std::string(id));
  return found == requests.end() ? nullptr : &found->second;
}

bool network_request_selected(const bool& all, const NetworkEntry& request) {
  if (all) return true;
  if (request.failure) return true;
  if (request.status) return *request.status >= 400;
  return false;
}

}  // namespace vesk::desktop::browser
