// What a page's scripts printed and which requests it made since it loaded, filled from the
// DevTools events the host forwards, and the notices of what the host handled for the page on its
// own. Bounded: 300 console entries, 400 requests, texts of 500 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json/value.hpp"

namespace vesk::desktop::browser {

inline constexpr std::size_t kConsoleEntries = 300;
inline constexpr std::size_t kLoggedRequests = 400;
inline constexpr std::size_t kLogTextChars = 500;

enum class ConsoleLevel : uint8_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };
std::string_view console_level_name(ConsoleLevel level);

struct ConsoleEntry {
  std::string text;
  std::optional<std::string> location;
  ConsoleLevel level = ConsoleLevel::Debug;
};

struct NetworkEntry {
  std::string method;
  std::string url;
  std::string type;  // the resource type, lower case
  std::optional<std::string> failure;
  std::optional<uint16_t> status;
};

using RequestMap = std::unordered_map<std::string, NetworkEntry>;

// One per page, shared; every operation below takes `mutex` once for its whole work.
struct PageLog {
  std::mutex mutex;
  std::deque<ConsoleEntry> console;       // oldest first
  std::deque<std::string> request_order;  // ids in the order first seen
  std::vector<std::string> notices;       // not yet shown to an agent
  RequestMap requests;
};

// Updates the log from one DevTools event of the page; events it does not know, or that lack a
// member it needs, change nothing.
void record_cdp_event(PageLog& log, std::string_view method, const core::json::Value& params);
// Something the host handled for the page: a warning in the console and a notice for the agent.
void note_handled(PageLog& log, const std::string& text);
std::vector<std::string> take_notices(PageLog& log);
// Empties the console and the requests; the notices stay.
void clear_page_log(PageLog& log);

std::string console_report(PageLog& log, ConsoleLevel minimum, std::size_t max_count);
std::string network_report(PageLog& log, bool all, std::size_t max_count);

// The text itself up to 500 characters, else its first 500 and "…".
std::string cut_log_text(std::string_view text);
// A DevTools remote object as the console shows it.
std::string remote_value_text(const core::json::Value& object);

// The reports' filters: an entry at or above the minimum; the request logged under exactly that
// id; a request to list (every one with `all`, else the failed ones).
bool console_entry_selected(const ConsoleLevel& minimum, const ConsoleEntry& entry);
const NetworkEntry* find_logged_request(const RequestMap& requests, std::string_view id);
bool network_request_selected(const bool& all, const NetworkEntry& request);

}  // namespace vesk::desktop::browser
