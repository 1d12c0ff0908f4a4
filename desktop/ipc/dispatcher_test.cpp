#include "desktop/ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <latch>

#include "core/tasks/blocking_task.hpp"
#include "desktop/ipc/bot_home_failure.hpp"
#include "testing/core_error_cases.hpp"

namespace vesk::desktop::ipc {
namespace {

using core::tasks::BlockingPool;

struct Hub {
  bool listening = true;
};
struct HubStatus {
  bool listening = false;
};
VESK_JSON_RECORD(HubStatus, .module("test").fields(VESK_FIELD(listening)))

struct SavedHost {
  std::optional<std::string> id;
  std::string label;
  std::optional<std::string> server_directory;
};
VESK_JSON_RECORD(SavedHost, .module("test").fields(VESK_FIELD(id), VESK_FIELD(label),
                                                   VESK_FIELD(server_directory)))

// Real command names with stand-in bodies that show each path of the calling contract.
CommandTable test_table() {
  CommandTable table;
  table.add("hub_status", {"hub"}, "", [](State<Hub> hub) { return HubStatus{hub->listening}; });
  table.add("remote_host_save", {"id", "label", "alias", "server_directory"}, "",
            [](std::optional<std::string> id, std::string label, const std::string& alias,
               std::optional<std::string> server_directory) {
              if (alias == "refused") throw TextError("The host alias is not valid.");
              return SavedHost{id, label, server_directory};
            });
  table.add("create_terminal", {"worktree_path", "command", "cols", "rows", "member_id"}, "",
            [](std::string, std::optional<std::string>, uint16_t cols, uint16_t rows,
               std::optional<std::string>) { return uint32_t(cols) * rows; });
  table.add("team_snapshot", {"window"}, "", [](Window window) -> std::string {
    if (window.label == "refused") throw AppError(IpcErrorKind::TeamRefused, "no member with id x");
    if (window.label == "panics") throw std::runtime_error("the \"team\" store broke");
    return window.label;
  });
  table.add("performance_ui_delay", {"generation", "delay_ms"}, "",
            [](uint32_t generation, uint32_t) {
              if (generation == 0) throw std::logic_error("generation 0");
            });
  table.add("bots_mcp_answer", {"app", "answer"}, "", [](AppHandle& app, std::string answer) {
    if (answer == "text") throw TextError("a text error from an IpcError command");
    return app.states().get<Hub>() != nullptr;
  });
  table.add("bots_home_list", {"id"}, "", [](std::string id) -> std::string {
    if (id == "conflict") throw BotHomeError(BotHomeFailureKind::Conflict);
    if (id == "panics") throw std::runtime_error("the home broke");
    if (id == "ipc") throw AppError(IpcErrorKind::TeamRefused, "no member with id x");
    return id;
  });
  table.add("team_add_member", {"member"}, "", [](SavedHost member) { return member; });
  table.add("terminal_attach", {"id", "on_output"}, "",
            [](std::string id, Channel<std::string> on_output) {
              on_output.send("replayed " + id);
              return std::string("attached");
            });
  return table;
}

// Records what a command sends through its channel.
struct RecordingSink : ChannelSink {
  bool send(const json::Value& message) override {
    messages.push_back(message);
    return true;
  }
  bool send_bytes(std::string_view) override { return true; }
  void end() override {}
  std::vector<json::Value> messages;
};

class Dispatch : public ::testing::Test {
 protected:
  Reply call(std::string_view name, json::Value args, CallContext context = {}) {
    return dispatcher_.call(name, std::move(args), std::move(context)).get();
  }
  static json::Value obj(std::string_view text) { return json::parse(text); }
  static json::Value text(std::string s) { return json::Value(std::move(s)); }

  BlockingPool pool_;
  AppHandle app_{pool_};
  CommandTable table_ = test_table();
  Dispatcher dispatcher_{app_, table_};
};

TEST_F(Dispatch, NamesThatAreNotCommandsAreNotFound) {
  const std::vector<std::string> names = {"App_info",
                                          "app_info ",
                                          "app_inf",
                                          "list_rep",
                                          "list_repos",
                                          "a",
                                          std::string(34, 'a'),
                                          std::string(300, 'a'),
                                          std::string("open_link\0", 10)};
  for (const std::string& name : names) {
    bool answered = false;
    EXPECT_FALSE(dispatcher_.invoke(name, obj("{}"), {}, [&](Reply reply) {
      answered = true;
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.value, text("Command " + name + " not found"));
    }));
    EXPECT_TRUE(answered);
  }
}

TEST_F(Dispatch, ArgumentsAreReadByTheirCamelCaseKeys) {
  struct Case {
    const char* args;
    bool ok;
    json::Value answer;
  };
  const Case cases[] = {
      {R"({"label":"a","alias":"b","extra":[1]})", true,
       obj(R"({"id":null,"label":"a","serverDirectory":null})")},
      {R"({"id":null,"label":"a","alias":"b","serverDirectory":"/srv"})", true,
       obj(R"({"id":null,"label":"a","serverDirectory":"/srv"})")},
      {R"({"id":"h1","label":"a","alias":"b","server_directory":"/srv"})", true,
       obj(R"({"id":"h1","label":"a","serverDirectory":null})")},
      {R"({"alias":"b"})", false,
       text("invalid args `label` for command `remote_host_save`: command remote_host_save missing "
            "required key label")},
      {R"({"label":null,"alias":"b"})", false,
       text("invalid args `label` for command `remote_host_save`: invalid type: null, expected a "
            "string")},
      {R"({"label":"a","alias":5})", false,
       text("invalid args `alias` for command `remote_host_save`: invalid type: integer `5`, "
            "expected a string")},
      {R"([1,2])", false,
       text("invalid args `label` for command `remote_host_save`: command remote_host_save missing "
            "required key label")},
      // The body's own failure, in the command's text error form.
      {R"({"label":"a","alias":"refused"})", false, text("The host alias is not valid.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply reply = call("remote_host_save", obj(c.args));
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.value, c.answer);
  }
}

// Arguments are read under the rules of the call's text: a key it gave twice is refused, in the
// arguments object and in a record inside it; an unknown key twice passes.
TEST_F(Dispatch, AKeyTheCallGaveTwiceIsRefused) {
  const auto rejected = [](std::string_view key, std::string_view command, std::string_view why) {
    return json::Value("invalid args `" + std::string(key) + "` for command `" +
                       std::string(command) + "`: " + std::string(why));
  };
  Reply reply = call("remote_host_save", obj(R"({"label":"a","label":"b","alias":"c"})"));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, rejected("label", "remote_host_save", "duplicate field `label`"));
  reply = call("team_add_member", obj(R"({"member":{"label":"A","label":"B"}})"));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, rejected("member", "team_add_member", "duplicate field `label`"));
  reply = call("team_add_member", obj(R"({"member":{"label":"A","x":1,"x":2},"y":1,"y":2})"));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, obj(R"({"id":null,"label":"A","serverDirectory":null})"));
}

TEST_F(Dispatch, IntegersOutsideTheirRangeAreWrongValues) {
  const char* base = R"({"worktreePath":"/w","cols":%u,"rows":2})";
  char args[128];
  std::snprintf(args, sizeof args, base, 65535u);
  EXPECT_EQ(call("create_terminal", obj(args)).value, json::Value(131070u));
  std::snprintf(args, sizeof args, base, 70000u);
  const Reply reply = call("create_terminal", obj(args));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, text("invalid args `cols` for command `create_terminal`: invalid value: "
                              "integer `70000`, expected u16"));
}

TEST_F(Dispatch, BytesPayloadCannotCarryArguments) {
  const Reply reply = dispatcher_.call("remote_host_save", RawBytes{"abc"}).get();
  // The first front-end argument stops the reading, optional or not.
  EXPECT_EQ(reply.value, text("invalid args `id` for command `remote_host_save`: command "
                              "remote_host_save expected a value for key id, but the call "
                              "used a bytes payload"));
  EXPECT_TRUE(dispatcher_.call("team_snapshot", RawBytes{"abc"}).get().ok);
}

TEST_F(Dispatch, AMissingStateIsRefusedAndTheProgramGoesOn) {
  const Reply refused = call("hub_status", obj("{}"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            text("state not managed for field `hub` on command `hub_status`. Register the state "
                 "at start-up before the command is used."));
  EXPECT_EQ(call("bots_mcp_answer", obj(R"({"answer":"x"})")).value, json::Value(false));

  app_.states().manage(std::make_shared<Hub>());
  EXPECT_EQ(call("hub_status", obj("{}")).value, obj(R"({"listening":true})"));
  EXPECT_EQ(call("bots_mcp_answer", obj(R"({"answer":"x"})")).value, json::Value(true));
}

TEST_F(Dispatch, BodyFailuresTakeTheCommandsErrorForm) {
  const auto internal = [](const Reply& reply) {
    EXPECT_FALSE(reply.ok);
    const json::Value* kind = reply.value.get("kind");
    const json::Value* message = reply.value.get("message");
    EXPECT_TRUE(kind && message && reply.value.as_object().size() == 2);
    EXPECT_EQ(*kind, text("internal"));
    return message->as_string();
  };
  EXPECT_EQ(call("team_snapshot", obj("{}"), {"main"}).value, text("main"));
  EXPECT_EQ(call("team_snapshot", obj("{}"), {"refused"}).value,
            obj(R"({"kind":"teamRefused","message":"no member with id x"})"));

  // An exception that escapes a body on the pool is a body that panicked.
  const std::string panicked = internal(call("team_snapshot", obj("{}"), {"panics"}));
  EXPECT_TRUE(panicked.starts_with("background task failed: task ")) << panicked;
  EXPECT_TRUE(panicked.ends_with(" panicked with message \"the \\\"team\\\" store broke\""))
      << panicked;
  // ... and so is an error of another command's form, and one in a synchronous body.
  EXPECT_TRUE(internal(call("bots_mcp_answer", obj(R"({"answer":"text"})")))
                  .ends_with(" panicked with message \"a text error from an IpcError command\""));
  EXPECT_TRUE(internal(call("performance_ui_delay", obj(R"({"generation":0,"delayMs":1})")))
                  .ends_with(" panicked with message \"generation 0\""));
  // A body that returns nothing answers null.
  const Reply done = call("performance_ui_delay", obj(R"({"generation":1,"delayMs":1})"));
  EXPECT_TRUE(done.ok);
  EXPECT_TRUE(done.value.is_null());
}

TEST_F(Dispatch, HomeCommandsFailWithTheHomeFailureObject) {
  EXPECT_EQ(call("bots_home_list", obj(R"({"id":"a"})")).value, text("a"));
  for (const auto& [id, kind] : {std::pair{"conflict", "conflict"}, std::pair{"panics", "other"},
                                 std::pair{"ipc", "other"}}) {
    const Reply reply = call("bots_home_list", obj(std::string(R"({"id":")") + id + R"("})"));
    EXPECT_FALSE(reply.ok);
    // A failure no kind names carries the sentence of a body that did not finish.
    const std::string message = std::string(kind) == "other"
                                    ? R"(,"message":"The document could not be read or saved.")"
                                    : "";
    EXPECT_EQ(reply.value, obj(std::string(R"({"kind":")") + kind + "\"" + message + "}")) << id;
  }
}

TEST_F(Dispatch, ChannelArgumentsBindTheTransportsChannel) {
  auto sink = std::make_shared<RecordingSink>();
  uint32_t opened = 0;
  CallContext context;
  context.open_channel = [&](uint32_t id) {
    opened = id;
    return sink;
  };
  EXPECT_EQ(
      call("terminal_attach", obj(R"({"id":"t1","onOutput":"__CHANNEL__:42"})"), context).value,
      text("attached"));
  EXPECT_EQ(opened, 42u);
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(sink->messages[0], text("replayed t1"));

  const std::string prefix = "invalid args `onOutput` for command `terminal_attach`: ";
  EXPECT_EQ(
      call("terminal_attach", obj(R"({"id":"t1","onOutput":"__CHANNEL__:x"})"), context).value,
      text(prefix + "invalid value: string \"__CHANNEL__:x\", expected a channel reference "
                    "\"__CHANNEL__:N\""));
  EXPECT_EQ(call("terminal_attach", obj(R"({"id":"t1","onOutput":"__CHANNEL__:1"})")).value,
            text(prefix + "this call cannot carry channels"));
  EXPECT_EQ(channel_id("__CHANNEL__:4294967295"), 4294967295u);
  EXPECT_EQ(channel_id("__CHANNEL__:4294967296"), std::nullopt);
  EXPECT_EQ(channel_id("__CHANNEL__:"), std::nullopt);
}

TEST_F(Dispatch, SynchronousCommandsAnswerInsideTheCall) {
  bool answered = false;
  EXPECT_TRUE(dispatcher_.invoke("performance_ui_delay", obj(R"({"generation":1,"delayMs":2})"), {},
                                 [&](Reply) { answered = true; }));
  EXPECT_TRUE(answered);
}

TEST(DispatchShutdown, CallsDroppedAtShutdownAreCancelled) {
  BlockingPool pool(BlockingPool::Options{.max_threads = 1});
  AppHandle app(pool);
  CommandTable table = test_table();
  Dispatcher dispatcher(app, table);
  std::promise<void> release;
  std::latch started(1);
  pool.spawn([&] { started.count_down(), release.get_future().wait(); }, nullptr);
  started.wait();
  auto dropped = dispatcher.call("team_snapshot", json::parse("{}"));
  std::thread stopper([&] { pool.shutdown(); });
  const Reply reply = dropped.get();
  release.set_value();
  stopper.join();
  const std::string message = reply.value.get("message")->as_string();
  EXPECT_TRUE(message.starts_with("background task failed: task ")) << message;
  EXPECT_TRUE(message.ends_with(" was cancelled")) << message;
}

TEST(CommandTableRegistration, RefusesWhatBreaksTheCommandContract) {
  CommandTable table;
  table.add("app_info", {}, "", [] { return 1; });
  const std::function<void()> faults[] = {
      [&] { table.add("app_info", {}, "", [] { return 1; }); },           // twice
      [&] { table.add("no_such_command", {}, "", [] { return 1; }); },    // unknown
      [&] { table.add("open_link", {"link"}, "", [](std::string) {}); },  // wrong key
      [&] { table.add("open_link", {}, "", [](std::string) {}); },        // names missing
      [&] {
        table.add("hub_status", {"url"}, "", [](std::string) { return 1; });
      },  // extra argument
  };
  for (const auto& fault : faults) EXPECT_THROW(fault(), std::logic_error);
}

TEST(BlockingTask, PassesAppErrorsThroughAndReportsPanicsAsInternal) {
  BlockingPool pool;
  EXPECT_EQ(core::tasks::blocking_task<AppError>(pool, [] { return 7; }).get(), 7);
  try {
    core::tasks::blocking_task<AppError>(pool, []() -> int {
      throw AppError::folder_depth();
    }).get();
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), IpcErrorKind::FolderDepth);
    EXPECT_STREQ(e.what(), "workspaces can contain only one level of groups");
  }
  try {
    core::tasks::blocking_task<AppError>(pool, [] { throw 5; }).get();
    FAIL();
  } catch (const core::tasks::BackgroundTaskError& e) {
    const IpcError error = to_ipc_error(core::failure_of(e));
    EXPECT_EQ(error.kind, IpcErrorKind::Internal);
    EXPECT_TRUE(error.message.starts_with("background task failed: task ")) << error.message;
    EXPECT_TRUE(error.message.ends_with(" panicked")) << error.message;
  }
}

// The error a body throws: a state the bodies below rethrow.
struct Thrown {
  std::exception_ptr error;
};

class BodyErrors : public ::testing::Test {
 protected:
  BodyErrors() {
    // An IpcError command, a text command on the pool and a synchronous text command.
    const auto rethrow = [](State<Thrown> thrown) -> std::string {
      std::rethrow_exception(thrown->error);
    };
    table_.add("team_snapshot", {"state"}, "", rethrow);
    table_.add("remote_hosts", {"state"}, "", rethrow);
    table_.add("performance_discard", {"capture", "generation"}, "",
               [](State<Thrown> thrown, uint32_t) -> std::string {
                 std::rethrow_exception(thrown->error);
               });
    app_.states().manage(thrown_);
  }
  Reply call(std::string_view name, std::exception_ptr error) {
    thrown_->error = std::move(error);
    return dispatcher_.call(name, json::parse(R"({"generation":1})")).get();
  }

  BlockingPool pool_;
  AppHandle app_{pool_};
  CommandTable table_;
  Dispatcher dispatcher_{app_, table_};
  std::shared_ptr<Thrown> thrown_ = std::make_shared<Thrown>();
};

TEST_F(BodyErrors, CoreErrorsBecomeTheIpcErrorOfTheirKindOrTheirText) {
  for (const auto& c : testing::core_error_cases()) {
    SCOPED_TRACE(c.name);
    const Reply ipc = call("team_snapshot", c.error);
    EXPECT_FALSE(ipc.ok);
    const json::Object expected{{"kind", json::Value(std::string(core::failure_kind_name(c.kind)))},
                                {"message", json::Value(c.message)}};
    EXPECT_EQ(json::to_string(ipc.value), json::to_string(json::Value(expected)));
    for (const char* text_command : {"remote_hosts", "performance_discard"}) {
      const Reply text = call(text_command, c.error);
      EXPECT_FALSE(text.ok);
      EXPECT_EQ(text.value, json::Value(c.message)) << text_command;
    }
  }
}

TEST_F(BodyErrors, TextCommandsAreRejectedWithTextsWhateverTheBodyThrew) {
  for (const char* command : {"remote_hosts", "performance_discard"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, std::make_exception_ptr(TextError("The host is unknown."))).value,
              json::Value("The host is unknown."));
    // A text that quotes a NUL is answered whole.
    const std::string quoted = std::string("The host said a") + '\0' + "b";
    EXPECT_EQ(call(command, std::make_exception_ptr(TextError(quoted))).value, json::Value(quoted));
    EXPECT_EQ(call(command, std::make_exception_ptr(AppError::invalid_link())).value,
              json::Value("only https links can be opened"));
  }
  // A body that did not finish: a remote command says so in its one sentence, another text
  // command answers the failure's text alone.
  EXPECT_EQ(call("remote_hosts", std::make_exception_ptr(std::runtime_error("broke"))).value,
            json::Value("The remote operation could not finish"));
  const Reply broke =
      call("performance_discard", std::make_exception_ptr(std::runtime_error("broke")));
  ASSERT_TRUE(broke.value.is_string()) << json::to_string(broke.value);
  EXPECT_TRUE(broke.value.as_string().starts_with("task ")) << broke.value.as_string();
  EXPECT_TRUE(broke.value.as_string().ends_with(" panicked with message \"broke\""));
  // An IpcError command still reports a fault of the program as a panicked body.
  const Reply panicked = call("team_snapshot", std::make_exception_ptr(std::logic_error("bug")));
  EXPECT_EQ(*panicked.value.get("kind"), json::Value("internal"));
}

TEST(TextCommandShutdown, ACancelledTextCommandIsRejectedWithText) {
  BlockingPool pool(BlockingPool::Options{.max_threads = 1});
  AppHandle app(pool);
  CommandTable table;
  table.add("remote_hosts", {}, "", [] { return 1; });
  table.add("performance_export", {}, "", [] { return true; });
  Dispatcher dispatcher(app, table);
  std::promise<void> release;
  std::latch started(1);
  pool.spawn([&] { started.count_down(), release.get_future().wait(); }, nullptr);
  started.wait();
  auto remote = dispatcher.call("remote_hosts", json::parse("{}"));
  auto export_call = dispatcher.call("performance_export", json::parse("{}"));
  std::thread stopper([&] { pool.shutdown(); });
  const Reply remote_reply = remote.get();
  const Reply export_reply = export_call.get();
  release.set_value();
  stopper.join();
  EXPECT_EQ(remote_reply.value, json::Value("The remote operation could not finish"));
  ASSERT_TRUE(export_reply.value.is_string()) << json::to_string(export_reply.value);
  const std::string text = export_reply.value.as_string();
  EXPECT_TRUE(text.starts_with("task ") && text.ends_with(" was cancelled")) << text;
}

}  // namespace
}  // namespace vesk::desktop::ipc
