#include "desktop/ipc/catalogue.hpp"

#include <algorithm>

namespace vesk::desktop::ipc {
namespace json = core::json;
namespace {

std::optional<std::string> error_type(ErrorForm form, json::TypeCollection& types) {
  switch (form) {
    case ErrorForm::IpcError:
      return types.ref<IpcError>();
    case ErrorForm::Text:
      return "string";
    case ErrorForm::BotHomeFailure:
      return "BotHomeFailure";
    case ErrorForm::None:
      return std::nullopt;
  }
  return std::nullopt;
}

constexpr const char* kRuntime = R"(
export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** Sends one command call; resolves with the answer or rejects with the rejection value. */
export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

let transport: Invoke | null = null;

/** Sets the transport that carries command calls to the back end. */
export function setInvoke(invoke: Invoke): void {
  transport = invoke;
}

function send(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (transport === null) return Promise.reject(new Error("no command transport is set"));
  return transport(command, args);
}

async function result<T, E>(call: Promise<unknown>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as E };
  }
}
)";

}  // namespace

std::vector<FunctionRecord> command_catalogue(const CommandTable& table,
                                              json::TypeCollection& types) {
  std::vector<FunctionRecord> records;
  for (const CommandEntry* entry : table.entries()) {
    FunctionRecord record;
    record.name = std::string(entry->known->name);
    record.asynchronous = !entry->known->synchronous;
    for (const auto& argument : entry->arguments) {
      record.arguments.emplace_back(argument.name, argument.describe(types));
    }
    if (entry->result) record.result = (*entry->result)(types);
    record.error = error_type(entry->known->error_form, types);
    record.doc = entry->doc;
    records.push_back(std::move(record));
  }
  return records;
}

std::string render_bindings(const CommandTable& table, const EventRegistry& events) {
  json::TypeCollection types;
  const auto records = command_catalogue(table, types);
  std::vector<std::pair<std::string, std::string>> payloads;
  for (const auto& event : events.entries())
    payloads.emplace_back(event.name, event.describe(types));

  std::string out = types.render();
  out += kRuntime;
  out += "\nexport const commands = {\n";
  for (const auto& record : records) {
    out += json::ts_doc_comment(record.doc, "  ");
    std::string params;
    std::string args;
    for (const auto& [name, type] : record.arguments) {
      const std::string key = camel_case(name);
      params += (params.empty() ? "" : ", ") + key + ": " + type;
      args += (args.empty() ? "" : ", ") + key;
    }
    const std::string call = "send(" + json::ts_string_literal(record.name) + ", {" +
                             (args.empty() ? "" : " " + args + " ") + "})";
    const std::string data = record.result.value_or("null");
    out += "  " + camel_case(record.name) + "(" + params + "): ";
    if (record.error) {
      out += "Promise<Result<" + data + ", " + *record.error + ">> {\n";
      out += "    return result(" + call + ");\n";
    } else {
      out += "Promise<" + data + "> {\n";
      out += "    return " + call + " as Promise<" + data + ">;\n";
    }
    out += "  },\n";
  }
  out += "};\n";

  out +=
      "\n/** Event names by the camelCase form of their payload type. */\nexport const events = "
      "{\n";
  for (const auto& [name, type] : payloads) {
    std::string snake = name;
    std::replace(snake.begin(), snake.end(), '-', '_');
    out += "  " + camel_case(snake) + ": " + json::ts_string_literal(name) + ",\n";
  }
  out += "} as const;\n";
  out += "\n/** The payload type of each event. */\nexport type EventPayloads = {\n";
  for (const auto& [name, type] : payloads)
    out += "  " + json::ts_string_literal(name) + ": " + type + ";\n";
  out += "};\n";
  return out;
}

}  // namespace vesk::desktop::ipc
