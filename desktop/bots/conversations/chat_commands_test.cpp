// The chat commands through the dispatcher, over real bot folders and conversation stores, with
// the fake engine answering in process.
#include "desktop/bots/conversations/chat_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/events.hpp"
#include "desktop/bots/conversations/fake_bot_engine.hpp"
#include "desktop/bots/conversations/image_commands.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

constexpr std::string_view kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

ipc::CommandTable chat_table() {
  ipc::CommandTable table;
  register_chat_commands(table);
  return table;
}

ChatMessage message(std::string id, Author author, std::string text, uint32_t at) {
  return ChatMessage{.id = std::move(id), .author = author, .text = std::move(text), .at = {at}};
}

using vesk::testing::eventually;

class ChatCommands : public ::testing::Test {
 protected:
  ChatCommands() : root_(bots_root_of(home_.path()).path) {
    for (const char* bot : {"ana", "bob", "cy"}) {
      vesk::testing::write_file(root_ / bot / "bot.json",
                                std::string(R"({"name":")") + bot + "\"}");
    }
    replies(R"({"replies":[{"endsWith":"slow","text":"one two three","delayMs":600},
                           {"text":"ok"}]})");
    auto registry = std::make_shared<ipc::EventRegistry>();
    declare_bot_events(*registry);
    declare_conversation_events(*registry);
    harness_.manage(registry);
    harness_.app().set_broadcast([this](std::string_view name, const json::Value& payload,
                                        const std::optional<std::string>&) {
      std::lock_guard lock(events_mutex_);
      if (name != "bot-turns-changed")
        events_ += std::string(name) + " " + json::to_string(payload) + "\n";
      return std::optional<std::string>();
    });
    harness_.manage(std::make_shared<BotsRoot>(BotsRoot{root_}));
    fake_ = std::make_shared<FakeBotEngine>(home_ / "replies.json");
    chat_ = harness_.manage(BotChat::create(root_, fake_));
    harness_.manage(std::make_shared<ChannelChat>(channels_folder_of(home_.path()), root_,
                                                  [fake = fake_] { return fake; }));
  }
  ~ChatCommands() override { chat_->shut_down(); }

  void replies(std::string_view text) const {
    vesk::testing::write_file(home_ / "replies.json", text);
  }
  HeldFolder bot(const char* id) const { return open_bot_folder(root_, id); }
  HeldFolder thread(const char* id, const std::string& thread) const {
    return existing_thread_folder(bot(id), thread);
  }
  // A new thread of the bot holding the messages.
  std::string thread_with(const char* id, const std::vector<ChatMessage>& messages) const {
    const std::string made = create_thread(bot(id)).id;
    if (!messages.empty()) append_messages(thread(id, made), messages);
    return made;
  }
  json::Value ok(std::string_view command, const std::string& args) {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << command << " " << args << ": " << json::to_string(reply.value);
    return reply.value;
  }
  static std::string args(const std::string& thread, const std::string& rest = "") {
    return R"({"id":"ana","thread":")" + thread + "\"" + rest + "}";
  }

  vesk::testing::TempDir home_;
  fs::path root_;
  CommandHarness harness_{chat_table()};
  std::string events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  std::mutex events_mutex_;
  std::string events_;
  std::shared_ptr<FakeBotEngine> fake_;
  std::shared_ptr<BotChat> chat_;
};

TEST_F(ChatCommands, ThreadsAreListedMadeRenamedAndDeletedUnlessAnswering) {
  const json::Value first = ok("bots_threads", R"({"id":"ana"})");
  ASSERT_EQ(first.as_array().size(), 1u);
  const std::string a = first.as_array()[0].as_object().find("id")->as_string();
  const std::string b =
      ok("bots_thread_create", R"({"id":"ana"})").as_object().find("id")->as_string();
  const std::string sixty_one(61, 'x');
  expect_command_cases(
      harness_,
      {
          {"unknown bot", "bots_threads", R"({"id":"zed"})", false,
           R"({"kind":"invalidBot","message":"there is no bot with that id"})", ""},
          {"long title first", "bots_thread_rename",
           R"({"id":"ana","thread":"nope","title":")" + sixty_one + "\"}", false,
           R"({"kind":"invalidBot","message":"a thread title has up to 60 characters"})", ""},
          {"right-to-left override in a title", "bots_thread_rename",
           args(a, R"(,"title":"Plans \u202e2025")"), false,
           R"({"kind":"invalidBot","message":"the name cannot contain control characters"})", ""},
          {"bell in a title", "bots_thread_rename", args(a, R"(,"title":"Plans\u0007")"), false,
           R"({"kind":"invalidBot","message":"the name cannot contain control characters"})", ""},
          {"upper-case id", "bots_thread_delete", args("ABCDEF0123456789ABCDEF0123456789"), false,
           R"({"kind":"invalidBot","message":"there is no thread with that id"})", ""},
      });
  EXPECT_EQ(ok("bots_thread_rename", args(a, R"(,"title":"  Plans  ")"))
                .as_object()
                .find("title")
                ->as_string(),
            "Plans");

  // While `a` answers it cannot be deleted; `b` can.
  auto slow = std::async(std::launch::async, [&] {
    return harness_.call("bots_chat", args(a, R"(,"text":"go slow")"));
  });
  ASSERT_TRUE(eventually([&] { return chat_->reply_being_written("ana", a).has_value(); }));
  expect_command_cases(harness_,
                       {{"busy", "bots_thread_delete", args(a), false, "", "botBusy"},
                        {"other thread", "bots_thread_delete", args(b), true, "null", ""}});
  EXPECT_TRUE(fs::exists(root_ / "ana" / "threads" / a));
  EXPECT_TRUE(slow.get().ok);
  EXPECT_TRUE(eventually([&] { return !chat_->reply_being_written("ana", a).has_value(); }));
  ok("bots_thread_delete", args(a));
  EXPECT_FALSE(fs::exists(root_ / "ana" / "threads" / a));
}

TEST_F(ChatCommands, ChatAnswersAFreeThreadAndRefusesABusyOne) {
  const std::string t = thread_with("ana", {});
  EXPECT_EQ(json::to_string(ok("bots_chat", args(t, R"(,"text":"  Trip\tto  Porto \n more")"))),
            R"({"ok":true,"text":"ok"})");
  EXPECT_EQ(read_thread_json(thread("ana", t))->title, "Trip to Porto");
  EXPECT_EQ(events(), R"(bot-reply-delta {"thread":"bot:ana:)" + t +
                          R"(","author":"ana","text":"ok"})"
                          "\n");
  EXPECT_EQ(json::to_string(ok("bots_turns", args(t))), "[]");
  EXPECT_EQ(vesk::testing::read_file(root_ / "ana" / "threads" / t / "turns.json"), "[]");

  auto slow = std::async(std::launch::async, [&] {
    return harness_.call("bots_chat", args(t, R"(,"text":"go slow")"));
  });
  ASSERT_TRUE(eventually([&] { return chat_->reply_being_written("ana", t).has_value(); }));
  expect_command_cases(
      harness_,
      {
          {"busy", "bots_chat", args(t, R"(,"text":"hi")"), false,
           R"({"kind":"botBusy","message":"the bot is answering: change it once its reply is written"})",
           ""},
          {"queued", "bots_queue_send", args(t, R"(,"turn":"q2","text":"later")"), true,
           R"({"status":"queued"})", ""},
          {"queued again", "bots_queue_send", args(t, R"(,"turn":"q2","text":"later")"), true,
           R"({"status":"queued"})", ""},
          {"blank", "bots_chat", args(t, R"(,"text":"   ")"), false,
           R"({"kind":"invalidBot","message":"a message needs 1 to 4000 characters"})", ""},
          {"retry of a queued turn", "bots_retry", args(t, R"(,"turn":"q2")"), false, "",
           "turnNotInterrupted"},
          {"stop of a queued turn", "bots_stop_turn", args(t, R"(,"turn":"q2")"), true, "false",
           ""},
      });
  const json::Value done = slow.get().value;
  EXPECT_EQ(json::to_string(done), R"({"ok":true,"text":"one two three"})");
  // The queued turn is answered in the background, once.
  ASSERT_TRUE(eventually([&] { return json::to_string(ok("bots_turns", args(t))) == "[]"; }));
  ASSERT_TRUE(eventually([&] { return released_messages(thread("ana", t)).size() == 6; }));
  EXPECT_EQ(json::to_string(ok("bots_queue_send", args(t, R"(,"turn":"q2","text":"later")"))),
            R"({"status":"answered","reply":{"ok":true,"text":"ok"}})");
  EXPECT_EQ(json::to_string(ok("bots_stop", args(t))), "false");
}

TEST_F(ChatCommands, PagesMoveByCursorsAndRefuseBadOnes) {
  std::vector<ChatMessage> messages;
  for (uint32_t i = 1; i <= 5; ++i)
    messages.push_back(message("m" + std::to_string(i), Author::User, "x", i));
  const std::string t = thread_with("ana", messages);
  const std::string key = "bot:ana:" + t;
  auto page = [&](const std::string& rest) {
    const json::Value value =
        ok("bots_conversation_page", R"({"conversation":")" + key + "\"" + rest + "}");
    std::string ids;
    for (const json::Value& m : value.as_object().find("messages")->as_array()) {
      ids += m.as_object().find("id")->as_string() + " ";
    }
    return ids + "older=" + json::to_string(*value.as_object().find("olderCursor")) +
           " newer=" + json::to_string(*value.as_object().find("newerCursor"));
  };
  EXPECT_EQ(page(R"(,"limit":0)"), "m5 older=\"m5\" newer=null");
  EXPECT_EQ(page(R"(,"limit":2,"before":"m4")"), "m2 m3 older=\"m2\" newer=\"m3\"");
  EXPECT_EQ(page(R"(,"limit":2,"after":"m3")"), "m4 m5 older=\"m4\" newer=null");
  EXPECT_EQ(page(R"(,"limit":3,"around":"m1","after":null)"), "m1 m2 m3 older=null newer=\"m3\"");
  EXPECT_EQ(ok("bots_conversation", args(t)).as_array().size(), 5u);
  const ChannelSummary channel =
      create_channel(channels_folder_of(home_.path()), root_, NewChannel{"Team", {"ana", "bob"}});
  append_messages(read_channel(channels_folder_of(home_.path()), channel.id).folder,
                  {message("c1", Author::User, "hi all", 1), message("c2", Author::Bot, "hi", 2)});
  const json::Value in_channel =
      ok("bots_conversation_page", R"({"conversation":"channel:)" + channel.id + R"(","limit":1})");
  EXPECT_EQ(json::to_string(*in_channel.get("olderCursor")), "\"c2\"");
  const std::string refused = R"({"kind":"changeRefused","message":")";
  expect_command_cases(
      harness_,
      {
          {"two cursors", "bots_conversation_page",
           R"({"conversation":"bad","limit":1,"before":"m1","after":"m2"})", false,
           refused + R"(Only one conversation cursor can be used"})", ""},
          {"no thread part", "bots_conversation_page", R"({"conversation":"bot:ana","limit":1})",
           false, refused + R"(Unknown conversation"})", ""},
          {"gone cursor", "bots_conversation_page",
           R"({"conversation":")" + key + R"(","limit":1,"before":"m9"})", false,
           R"({"kind":"invalidBot","message":"this position is no longer in the conversation"})",
           ""},
          {"no such channel", "bots_conversation_page",
           R"({"conversation":"channel:nowhere","limit":1})", false,
           R"({"kind":"invalidBot","message":"there is no channel with that id"})", ""},
          {"no such thread", "bots_conversation_page",
           R"({"conversation":"bot:ana:)" + std::string(32, 'e') + R"(","limit":1})", false,
           R"({"kind":"invalidBot","message":"there is no thread with that id"})", ""},
      });
}

TEST_F(ChatCommands, ARequestPostedDuringAReplyShowsOnceTheReplyLands) {
  replies(R"({"replies":[{"text":"one two three four","delayMs":600,
                          "request":{"kind":"commands","items":["make *"]}}]})");
  FakeEngineHooks hooks;
  hooks.request_raised = [this](const BotConversation& conversation, const AccessRequest& request,
                                const std::string& text) {
    chat_->post_access_request(conversation.bot, conversation.id, request, text);
  };
  fake_->set_hooks(std::move(hooks));
  const std::string t = thread_with("ana", {message("old", Author::User, "x", 1)});
  const std::string key = "bot:ana:" + t;
  auto shown = [&] {
    const json::Value conversation = ok("bots_conversation", args(t));
    std::string ids;
    for (const json::Value& m : conversation.as_array()) {
      ids += m.as_object().find("id")->as_string() + " ";
    }
    const json::Value page = ok("bots_conversation_page",
                                R"({"conversation":")" + key + R"(","limit":1,"before":"old"})");
    return ids + "pending=" + std::to_string(page.get("pendingRequests")->as_array().size());
  };

  auto turn = std::async(std::launch::async, [&] {
    return harness_.call("bots_queue_send", args(t, R"(,"turn":"q1","text":"build it")"));
  });
  ASSERT_TRUE(eventually([&] { return all_messages(thread("ana", t)).size() == 3; }));
  ASSERT_TRUE(chat_->reply_being_written("ana", t).has_value());
  EXPECT_EQ(shown(), "old q1 pending=0");
  EXPECT_TRUE(turn.get().ok);
  const std::string after = shown();
  EXPECT_TRUE(after.starts_with("old q1 q1-reply ")) << after;
  EXPECT_TRUE(after.ends_with(" pending=1")) << after;
}

TEST_F(ChatCommands, PicturesAreSentAndServedOnlyToTheirConversation) {
  const std::string t = thread_with("ana", {});
  const std::string upload = R"(,"turn":"p1","text":"","image":{"name":"dir/cat.png","data":")" +
                             std::string(kPixel) + "\"}";
  EXPECT_EQ(json::to_string(ok("bots_send_image", args(t, upload))),
            R"({"status":"answered","reply":{"ok":true,"text":"ok"}})");
  const json::Value sent = ok("bots_conversation", args(t)).as_array()[0];
  const std::string image = sent.as_object().find("image")->as_object().find("id")->as_string();
  EXPECT_EQ(read_thread_json(thread("ana", t))->title, "cat.png");

  const json::Value served = ok("bots_read_image", args(t, R"(,"image":")" + image + "\""));
  EXPECT_EQ(json::to_string(served),
            R"({"mime":"image/png","data":")" + std::string(kPixel) + "\"}");
  // The same file in another thread of the bot is not served there: no message of it carries it.
  const std::string other = thread_with("ana", {message("u", Author::User, "hi", 1)});
  fs::create_directories(root_ / "ana" / "threads" / other / "images");
  fs::copy_file(root_ / "ana" / "threads" / t / "images" / (image + ".png"),
                root_ / "ana" / "threads" / other / "images" / (image + ".png"));
  const std::string not_available =
      R"({"kind":"invalidBot","message":"that image is not available in this conversation"})";
  expect_command_cases(
      harness_, {
                    {"other thread", "bots_read_image", args(other, R"(,"image":")" + image + "\""),
                     false, not_available, ""},
                });
  const ipc::Reply extra_key = harness_.call(
      "bots_send_image",
      args(t, R"(,"turn":"p3","text":"","image":{"name":"a.png","data":"AA==","x":1})"));
  EXPECT_FALSE(extra_key.ok);
  EXPECT_TRUE(extra_key.value.is_string()) << json::to_string(extra_key.value);
  const ipc::Reply no_text = harness_.call("bots_queue_send", args(t, R"(,"turn":"p2","text":"")"));
  EXPECT_EQ(json::to_string(no_text.value),
            R"({"kind":"invalidBot","message":"a message needs 1 to 4000 characters"})");
}

// The save dialog proposes the last part of the stored name, the one before a separator at the
// end, or "image.png" when the name has none.
TEST(ProposedImageFileName, IsTheLastPartOfTheStoredName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"cat.png", "cat.png"},
      {"dir/cat.png", "cat.png"},
      {"C:\\pics\\cat.png", "cat.png"},
      {"pics/cat.png/", "cat.png"},
      {"pics\\cat.png\\", "cat.png"},
      {"", "image.png"},
      {"/", "image.png"},
  };
  for (const auto& [stored, proposed] : cases) {
    EXPECT_EQ(proposed_image_file_name(stored), proposed) << stored;
  }
}

TEST_F(ChatCommands, OnlyAFinishedPlainAnswerOfAnOpenConversationBecomesAReport) {
  ChatMessage stopped = message("s-reply", Author::Bot, "half", 4);
  stopped.stopped = true;
  ChatMessage request = message("r", Author::Bot, "may I?", 5);
  request.request = AccessRequest{.items = {"repo"}};
  const std::string t = thread_with(
      "ana", {message("q", Author::User, "plan?", 1), message("q-reply", Author::Bot, "Plan A", 2),
              message("e", Author::Error, "failed", 3), stopped, request});
  const std::string secret = thread_with("ana", {message("x-reply", Author::Bot, "secret", 1)});
  Ledger marks;
  marks.mark("x-reply");
  write_confidential_marks(thread("ana", secret), marks);
  const std::string odd = thread_with("ana", {message("y-reply", Author::Bot, "odd", 1)});
  fs::create_directory(root_ / "ana" / "threads" / odd / "confidential.json");
  const std::string linked = new_thread_id();
  fs::create_directory_symlink(root_ / "ana" / "threads" / t, root_ / "ana" / "threads" / linked);
  // A folder holding a thread's files under a name that is no thread id is no thread.
  fs::copy(root_ / "ana" / "threads" / t, root_ / "ana" / "threads" / "plain",
           fs::copy_options::recursive);

  auto save = [&](const std::string& thread, const std::string& id, const std::string& name) {
    return args(thread, R"(,"message":")" + id + R"(","name":")" + name + "\"");
  };
  auto failure = [](const char* kind) { return std::string(R"({"kind":")") + kind + "\"}"; };
  expect_command_cases(
      harness_, {
                    {"saved", "bots_home_save_reply", save(t, "q-reply", "plan"), true, "null", ""},
                    {"exists", "bots_home_save_reply", save(t, "q-reply", "plan"), false,
                     failure("conflict"), ""},
                    {"person", "bots_home_save_reply", save(t, "q", "p2"), false,
                     failure("invalidRequest"), ""},
                    {"error", "bots_home_save_reply", save(t, "e", "p2"), false,
                     failure("invalidRequest"), ""},
                    {"request", "bots_home_save_reply", save(t, "r", "p2"), false,
                     failure("invalidRequest"), ""},
                    {"stopped", "bots_home_save_reply", save(t, "s-reply", "p2"), false,
                     failure("stopped"), ""},
                    {"missing", "bots_home_save_reply", save(t, "nope", "p2"), false,
                     failure("notFound"), ""},
                    {"bad name", "bots_home_save_reply", save(t, "q-reply", "Plan"), false,
                     failure("invalidName"), ""},
                    {"marked", "bots_home_save_reply", save(secret, "x-reply", "p2"), false,
                     failure("confidential"), ""},
                    {"odd marks", "bots_home_save_reply", save(odd, "y-reply", "p2"), false,
                     failure("confidential"), ""},
                    {"no thread id", "bots_home_save_reply", save("plain", "q-reply", "p2"), false,
                     failure("notFound"), ""},
                    {"linked thread", "bots_home_save_reply", save(linked, "q-reply", "p2"), false,
                     R"({"kind":"other","message":"The document or a folder on its way is a )"
                     R"(link, which Vesk does not follow."})",
                     ""},
                });
  EXPECT_EQ(
      vesk::testing::read_file(root_ / "ana" / "artifacts" / "plan" / "versions" / "000001.md"),
      "Plan A");
  EXPECT_FALSE(fs::exists(root_ / "ana" / "artifacts" / "p2"));
}

TEST_F(ChatCommands, PreviewsShowEachBotsLatestMessageAsOneLine) {
  thread_with("ana", {message("a1", Author::User, "old question", 10)});
  const std::string latest = thread_with(
      "ana",
      {message("a2", Author::User, "newer", 20),
       message("a3", Author::Bot, "Pick one:\n```vesk-ui\n{\"form\":1}\n```\n  then   send", 30)});
  create_thread(bot("bob"));
  ChatMessage picture = message("c1", Author::User, " ", 5);
  picture.image = ChatImage{.id = std::string(32, 'a'), .name = "cat.png", .width = 1, .height = 1};
  const std::string cy = thread_with("cy", {picture});

  expect_command_cases(harness_,
                       {{"previews", "bots_message_previews", "{}", true,
                         R"([{"bot":"ana","thread":")" + latest +
                             R"(","author":"bot","text":"Pick one: then send","at":30},)"
                             R"({"bot":"cy","thread":")" +
                             cy + R"(","author":"user","text":"Image attachment","at":5}])",
                         ""}});
  fs::remove_all(root_);
  expect_command_cases(harness_, {{"no root", "bots_message_previews", "{}", true, "[]", ""}});
}

}  // namespace
}  // namespace vesk::desktop::bots
