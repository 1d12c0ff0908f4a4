#include "desktop/bots/mcp/tools.hpp"

#include <algorithm>
#include <set>

#include "core/json/json.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kMcpPages = 8;
constexpr size_t kDescriptionCharacters = 380;
constexpr size_t kResultCharacters = 22000;
constexpr size_t kErrorCharacters = 6000;
constexpr size_t kSchemaBytes = 16384;

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == count) break;
  }
  return std::string(text.substr(0, at));
}

bool tool_name_allowed(const json::Value* name) {
  if (name == nullptr || !name->is_string()) return false;
  const std::string& text = name->as_string();
  if (text.empty() || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

bool schema_allowed(const json::Value* schema) {
  if (schema == nullptr || !schema->is_object()) return false;
  const json::Value* type = schema->get("type");
  if (type == nullptr || !type->is_string() || type->as_string() != "object") return false;
  return json::to_string(*schema).size() <= kSchemaBytes;
}

McpLimit limit_until(const std::atomic<bool>& stop, McpClock::time_point deadline) {
  return McpLimit{&stop, deadline};
}

std::string text_of(const json::Value* value) {
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

std::string mcp_exported_name(std::string_view server, std::string_view tool) {
  std::string letters;
  for (char c : tool) {
    if (letters.size() == 20) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) letters += c;
  }
  std::string hashed(server);
  hashed.push_back('\0');
  hashed.append(tool);
  return "bot_mcp_" + letters + "_" + sha256_hex_of(hashed).substr(0, 20);
}

std::vector<json::Value> list_mcp_tools(McpSession& session, const McpLimit& limit) {
  std::vector<json::Value> accepted;
  std::set<std::string> names;
  json::Value params = json::Object{};
  for (size_t page = 1;; ++page) {
    json::Value result = session.request("tools/list", std::move(params), limit);
    json::Value* tools = result.is_object() ? result.as_object().find("tools") : nullptr;
    if (tools == nullptr || !tools->is_array()) throw McpError(kMcpUnsupported);
    for (json::Value& tool : tools->as_array()) {
      const json::Value* name = tool.get("name");
      if (!tool_name_allowed(name) || !schema_allowed(tool.get("inputSchema"))) continue;
      if (!names.insert(name->as_string()).second) continue;
      accepted.push_back(std::move(tool));
      if (accepted.size() == kMcpToolsOffered) return accepted;
    }
    const json::Value* cursor = result.get("nextCursor");
    if (cursor == nullptr || !cursor->is_string() || cursor->as_string().empty()) return accepted;
    if (page == kMcpPages) throw McpError(kMcpOverLimit);
    params = json::Object{{"cursor", *cursor}};
  }
}

BotMcpTools open_bot_mcp_tools(const std::filesystem::path& folder, const McpServerEntries& servers,
                               const std::atomic<bool>& stop) {
  BotMcpTools out;
  const auto turn_limit = McpClock::now() + kMcpOpeningTime;
  size_t budget = kMcpSpecificationBudget;
  size_t accepted = 0;
  for (size_t index = 0; index < servers.size() && index < kMcpServersTried; ++index) {
    const auto& [server, entry] = servers[index];
    try {
      check_mcp_deadline(limit_until(stop, turn_limit));
    } catch (const McpError&) {
      break;
    }
    if (accepted == kMcpToolsOffered) break;
    const McpLimit server_limit =
        limit_until(stop, std::min(McpClock::now() + kMcpServerTime, turn_limit));
    std::optional<McpSession> session;
    std::vector<json::Value> listed;
    try {
      session.emplace(start_mcp_server(folder, entry, server_limit));
      listed = list_mcp_tools(*session, server_limit);
    } catch (const McpError&) {
      continue;  // the session, if any, ends here
    }
    const McpSecrets secrets = redact_mcp_secrets(entry);
    const std::string fingerprint = mcp_server_fingerprint(server, entry);
    for (json::Value& tool : listed) {
      if (accepted == kMcpToolsOffered) break;
      const std::string name = tool.get("name")->as_string();
      if (redact_mcp_text(name, secrets) != name) continue;
      std::string exported = mcp_exported_name(server, name);
      if (out.routes.contains(exported)) continue;
      redact_mcp_json(tool, secrets);
      const json::Value* schema = tool.get("inputSchema");
      json::Object definition;
      definition.append_new("name", exported);
      definition.append_new("description", server + " / " + name + ": " +
                                               first_characters(text_of(tool.get("description")),
                                                                kDescriptionCharacters));
      definition.append_new("inputSchema",
                            schema != nullptr ? *schema : json::Value(json::Object{}));
      json::Value offered(std::move(definition));
      const size_t size = json::to_string(offered).size();
      if (size > budget) continue;
      budget -= size;
      out.definitions.push_back(std::move(offered));
      out.routes.emplace(std::move(exported), McpToolRoute{server, fingerprint, name, secrets});
      ++accepted;
    }
    out.sessions.insert_or_assign(server, std::move(*session));
  }
  return out;
}

std::optional<FoundMcpTool> find_turn_mcp_tool(const BotMcpTools& tools,
                                               std::string_view exported) {
  const auto route = tools.routes.find(std::string(exported));
  if (route == tools.routes.end()) return std::nullopt;
  return FoundMcpTool{route->second.server, route->second.tool, route->second.fingerprint};
}

McpToolText call_mcp_tool(BotMcpTools& tools, std::string_view exported, json::Value arguments,
                          const std::atomic<bool>& stop) {
  const auto route = tools.routes.find(std::string(exported));
  if (route == tools.routes.end()) return {false, std::string(kMcpUnsupported)};
  const auto session = tools.sessions.find(route->second.server);
  if (session == tools.sessions.end()) return {false, std::string(kMcpUnsupported)};
  json::Object params{{"name", route->second.tool}, {"arguments", std::move(arguments)}};
  try {
    json::Value result = session->second.request("tools/call", json::Value(std::move(params)),
                                                 limit_until(stop, McpClock::now() + kMcpCallTime));
    return mcp_tool_result_text(std::move(result), route->second.secrets);
  } catch (const McpError& error) {
    return {false, error.what()};
  }
}

McpToolText mcp_tool_result_text(json::Value result, const McpSecrets& secrets) {
  redact_mcp_json(result, secrets);
  const json::Value* error_flag = result.get("isError");
  const bool is_error = error_flag != nullptr && error_flag->is_bool() && error_flag->as_bool();
  std::vector<std::string> parts;
  if (const json::Value* content = result.get("content");
      content != nullptr && content->is_array()) {
    for (const json::Value& part : content->as_array()) {
      const json::Value* type = part.get("type");
      const json::Value* text = part.get("text");
      if (type != nullptr && type->is_string() && type->as_string() == "text" && text != nullptr &&
          text->is_string()) {
        parts.push_back(text->as_string());
      }
    }
  }
  if (parts.empty()) {
    if (const json::Value* structured = result.get("structuredContent")) {
      if (is_error) return {false, "The MCP tool returned an error."};
      return {true, first_characters(json::to_string(*structured), kResultCharacters)};
    }
    parts.push_back("The MCP tool returned no text.");
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += parts[i];
  }
  if (is_error) return {false, first_characters(joined, kErrorCharacters)};
  return {true, first_characters(joined, kResultCharacters)};
}

namespace {

std::atomic<bool>& probes_stopped() {
  static std::atomic<bool> stopped{false};
  return stopped;
}

}  // namespace

void stop_mcp_probes() {
  probes_stopped() = true;
}

McpProbeOutcome probe_mcp_server(const std::filesystem::path& folder, const json::Value& entry) {
  const McpLimit limit = limit_until(probes_stopped(), McpClock::now() + kMcpServerTime);
  try {
    McpSession session = start_mcp_server(folder, entry, limit);
    const std::vector<json::Value> listed = list_mcp_tools(session, limit);
    const McpSecrets secrets = redact_mcp_secrets(entry);
    McpProbeOutcome out{true, {}, {}};
    for (const json::Value& tool : listed) {
      const std::string& name = tool.get("name")->as_string();
      if (redact_mcp_text(name, secrets) == name) out.tools.push_back(name);
    }
    return out;
  } catch (const McpError& error) {
    return {false, {}, error.what()};
  }
}

McpToolText connect_catalog_mcp(const std::filesystem::path& folder, std::string_view address,
                                const CatalogMcpAddresses& catalog, std::string_view access_token,
                                std::string_view tool, const json::Value& arguments,
                                const std::atomic<bool>* stop) {
  if (address != catalog.linear && address != catalog.sentry)
    return {false, std::string(kMcpUnsupported)};
  const std::atomic<bool> never{false};
  const std::atomic<bool>& stopped = stop ? *stop : never;
  const McpLimit limit = limit_until(stopped, McpClock::now() + kMcpServerTime);
  const json::Value entry = json::Object{
      {"type", "http"},
      {"url", address},
      {"headers", json::Object{{"Authorization", "Bearer " + std::string(access_token)}}}};
  McpSecrets secrets = redact_mcp_secrets(entry);
  if (!access_token.empty()) secrets.emplace(access_token);
  try {
    McpSession session = start_mcp_server(folder, entry, limit);
    const std::vector<json::Value> listed = list_mcp_tools(session, limit);
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const json::Value& t) {
      return t.get("name")->as_string() == tool;
    });
    if (found == listed.end())
      return {false, "This read operation is not available for this account."};
    const json::Value* annotations = found->get("annotations");
    const json::Value* read_only =
        annotations != nullptr ? annotations->get("readOnlyHint") : nullptr;
    if (read_only == nullptr || !read_only->is_bool() || !read_only->as_bool()) {
      return {false, "The service does not declare this operation read-only."};
    }
    json::Value args = arguments;
    if (tool == "search_issues" && args.is_object()) {
      const json::Value* schema = found->get("inputSchema");
      const json::Value* properties = schema != nullptr ? schema->get("properties") : nullptr;
      const bool has_query = properties != nullptr && properties->get("query") != nullptr;
      const bool has_natural =
          properties != nullptr && properties->get("naturalLanguageQuery") != nullptr;
      auto move_key = [&](std::string_view from, std::string_view to) {
        json::Value* value = args.as_object().find(from);
        if (value == nullptr) return;
        json::Value moved = std::move(*value);
        args.as_object().erase(from);
        args.as_object().erase(to);
        args.as_object().append_new(std::string(to), std::move(moved));
      };
      if (has_query && !has_natural) move_key("naturalLanguageQuery", "query");
      if (has_natural && !has_query) move_key("query", "naturalLanguageQuery");
    }
    json::Value result;
    try {
      result = session.request("tools/call",
                               json::Object{{"name", tool}, {"arguments", std::move(args)}},
                               limit_until(stopped, McpClock::now() + kMcpCallTime));
    } catch (const McpError&) {
      return {false, "The connector could not read this data. Check the account connection."};
    }
    return mcp_tool_result_text(std::move(result), secrets);
  } catch (const McpError& error) {
    return {false, error.what()};
  }
}

}  // namespace vesk::desktop::bots
