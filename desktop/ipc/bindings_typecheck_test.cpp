// The generated bindings compile under the front end's own TypeScript settings, together with code
// that uses them the way views do: a streaming command's channel, a record argument whose defaulted
// fields are left out, and the bot-home failure of a home-document command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/git/child_process.hpp"
#include "desktop/ipc/bot_home_failure.hpp"
#include "desktop/ipc/catalogue.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::ipc {
namespace {

struct Chunk {
  std::string text;
};
VESK_JSON_RECORD(Chunk, .module("test::terminal").fields(VESK_FIELD(text)))

struct Snapshot {
  std::string title;
  std::optional<uint32_t> exit_code;
};
VESK_JSON_RECORD(Snapshot,
                 .module("test::terminal").fields(VESK_FIELD(title), VESK_FIELD(exit_code)))

// A settings value whose every key may be left out.
struct Settings {
  uint16_t font_size = 13;
  std::optional<std::string> shell;
};
VESK_JSON_RECORD(
    Settings, .module("test::config").defaults().fields(VESK_FIELD(font_size), VESK_FIELD(shell)))

namespace home_file {
struct Memory {};
struct Report {
  std::string name;
  uint32_t version = 0;
};
}  // namespace home_file
struct HomeFile : std::variant<home_file::Memory, home_file::Report> {
  using variant::variant;
};
VESK_JSON_ENUM(HomeFile, .module("test::bot_home")
                             .tag("kind")
                             .variants(VESK_UNIT_ALT(home_file::Memory),
                                       VESK_STRUCT_ALT(home_file::Report, VESK_FIELD(name),
                                                       VESK_FIELD(version).defaulted())))

struct Document {
  std::string text;
  std::string revision;
};
VESK_JSON_RECORD(Document, .module("test::bot_home").fields(VESK_FIELD(text), VESK_FIELD(revision)))

struct TeamChanged {
  uint32_t members = 0;
};
VESK_JSON_RECORD(TeamChanged, .module("test::team").fields(VESK_FIELD(members)))

// A table made for this test only: no program registers these bodies.
CommandTable streaming_and_home_commands() {
  CommandTable table;
  table.add("terminal_attach", {"id", "on_output"}, " Streams a terminal's output.",
            [](std::string, Channel<Chunk>) { return Snapshot{}; });
  table.add("remote_host_terminal_open", {"host_id", "cols", "rows", "on_output"}, "",
            [](std::string, uint16_t, uint16_t, Channel<Chunk>) { return std::string(); });
  table.add("create_terminal", {"worktree_path", "command", "cols", "rows", "member_id"}, "",
            [](std::string, std::optional<std::string>, uint16_t, uint16_t,
               std::optional<std::string>) { return Snapshot{}; });
  table.add("update_config", {"config"}, "", [](Settings settings) { return settings; });
  table.add("bots_home_save", {"id", "file", "expected", "text"}, "",
            [](std::string, HomeFile, std::string, std::string) { return Document{}; });
  table.add("bots_home_save_reply", {"id", "thread", "message", "name"}, "",
            [](std::string, std::string, std::string, std::string) {});
  table.add("app_info", {}, "", [] { return Document{}; });
  return table;
}

// Views' use of the bindings. Each `@ts-expect-error` line must fail to compile, so the bindings
// stay as strict as they are meant to be.
constexpr std::string_view kUse = R"ts(import { commands } from "./commands";
import type { BotHomeFailureKind, Chunk, IpcErrorKind } from "./commands";
import { Channel, IpcRequestError, setInvoke, unwrapResult } from "./runtime";
import { eventNames, type EventPayloads } from "./events";

setInvoke(async () => null);

export async function useBindings(): Promise<string[]> {
  const seen: string[] = [];
  const output = new Channel<Chunk>((chunk) => seen.push(chunk.text));
  const snapshot = await unwrapResult(commands.terminalAttach("t1", output));
  seen.push(snapshot.title, String(snapshot.exitCode ?? "running"));
  const opened = await commands.remoteHostTerminalOpen("h1", 80, 24, new Channel<Chunk>());
  if (opened.status === "error") seen.push(opened.error.toUpperCase());
  // @ts-expect-error a channel of another message type
  await commands.terminalAttach("t1", new Channel<number>());

  await commands.createTerminal("/w", null, 80, 24, null);
  await commands.updateConfig({});
  await commands.updateConfig({ fontSize: 14, shell: null });
  // @ts-expect-error a defaulted field still has its type
  await commands.updateConfig({ fontSize: "14" });

  const saved = await commands.botsHomeSave("b1", { kind: "report", name: "notes" }, "rev", "text");
  if (saved.status === "error") {
    const kind: BotHomeFailureKind = saved.error.kind;
    seen.push(kind);
    // @ts-expect-error the bot-home failure carries its kind alone
    seen.push(saved.error.message);
  } else {
    seen.push(saved.data.revision);
  }
  await commands.botsHomeSave("b1", { kind: "memory" }, "rev", "text");
  // @ts-expect-error a report needs its name
  await commands.botsHomeSave("b1", { kind: "report" }, "rev", "text");
  const replied = await commands.botsHomeSaveReply("b1", "t", "m", "name");
  if (replied.status === "ok") seen.push(String(replied.data));

  const info = await commands.appInfo();
  seen.push(info.text);

  try {
    await unwrapResult(Promise.resolve({ status: "error" as const, error: { kind: "internal" as const, message: "x" } }));
  } catch (error) {
    if (error instanceof IpcRequestError) {
      const kind: IpcErrorKind = error.kind;
      seen.push(kind);
    }
  }

  const payload: EventPayloads[typeof eventNames.teamChanged] = { members: 2 };
  const unknownPayload: EventPayloads["config-changed"] = 5;
  seen.push(String(payload.members), String(unknownPayload));
  return seen;
}
)ts";

TEST(BindingsTypecheck, GeneratedBindingsCompileWithTheirUse) {
  const std::filesystem::path web = VESK_WEB_DIR;
  const std::filesystem::path tsc = web / "node_modules" / ".bin" / "tsc";
  if (!std::filesystem::exists(tsc)) GTEST_SKIP() << "no front-end packages at " << tsc;

  const CommandTable table = streaming_and_home_commands();
  EventRegistry events;
  events.record<TeamChanged>();
  const auto files = render_bindings(table, events);

  testing::TempDir dir;
  for (const auto& file : files) testing::write_file(dir / file.name, file.text);
  testing::write_file(dir / "use.ts", kUse);
  // The front end's own compiler settings, without the page's ambient types.
  testing::write_file(dir / "tsconfig.json", "{\n  \"extends\": \"" +
                                                 (web / "tsconfig.json").string() +
                                                 "\",\n  \"compilerOptions\": { \"types\": [] },\n"
                                                 "  \"include\": [\"*.ts\"]\n}\n");

  core::git::ChildCommand child{.program = tsc.string(),
                                .args = {"-p", (dir / "tsconfig.json").string()}};
  const auto outcome = core::git::run_child(child, std::chrono::minutes(3));
  std::string shown;
  for (const auto& file : files) shown += "--- " + file.name + "\n" + file.text;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err << shown;
}

// The error type of a bot-home command is the registered record, declared with its kinds.
TEST(BindingsTypecheck, BotHomeFailureIsDeclared) {
  const CommandTable table = streaming_and_home_commands();
  core::json::TypeCollection types;
  const auto records = command_catalogue(table, types);
  const auto save = std::find_if(records.begin(), records.end(), [](const FunctionRecord& r) {
    return r.name == "bots_home_save";
  });
  ASSERT_NE(save, records.end());
  EXPECT_EQ(save->error, "BotHomeFailure");
  const auto* failure = types.find("vesk_ide_lib::bots::bot_home::BotHomeFailure");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(types.ts_definition(*failure),
            "{\n  kind: BotHomeFailureKind;\n  /**\n   * What went wrong, as a sentence to show, "
            "when the kind alone does not say it (\"other\").\n   */\n  message?: string;\n}");
  const auto* kind = types.find("vesk_ide_lib::bots::bot_home::BotHomeFailureKind");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(types.ts_definition(*kind),
            "\"unknownBot\" | \"conflict\" | \"notFound\" | \"tooLarge\" | \"invalidName\" | "
            "\"invalidRequest\" | \"confidential\" | \"stopped\" | \"other\"");
}

}  // namespace
}  // namespace vesk::desktop::ipc
