// The link to the real vesk-browser-host driving Debian's Chromium, on a page served on loopback.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "browser_protocol/host_exit.hpp"
#include "core/net/tcp_socket_table.hpp"
#include "desktop/browser/host_link.hpp"
#include "desktop/browser/testing/link_recorder.hpp"
#include "desktop/browser/testing/loopback_page.hpp"
#include "testing/child_processes.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {

namespace protocol = browser_protocol;
namespace json = core::json;
using testing::group_members;
using testing::LinkRecorder;
using testing::LoopbackPage;
using Messages = std::vector<protocol::FromHost>;

// The socket inodes that the processes hold open.
std::set<uint64_t> socket_inodes(const std::vector<pid_t>& pids) {
  std::set<uint64_t> out;
  for (pid_t pid : pids) {
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code link_ec;
      const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
      if (target.starts_with("socket:[")) out.insert(std::stoull(target.substr(8)));
    }
  }
  return out;
}

template <class E>
const E* event_of(const protocol::FromHost& message) {
  const auto* page = std::get_if<protocol::from_host::Page>(&message);
  return page ? std::get_if<E>(&page->event) : nullptr;
}

template <class E, class F>
const E* find_event(const Messages& messages, F matches) {
  for (const auto& m : messages) {
    if (const E* e = event_of<E>(m); e && matches(*e)) return e;
  }
  return nullptr;
}

// What the host sent, one line each, for failure messages.
std::string sent(const Messages& messages) {
  std::string out;
  for (const auto& m : messages) out += protocol::serialize_from_host(m).substr(0, 300) + "\n";
  return out;
}

TEST(HostLinkChromiumTest, APageLoadsAnswersCallsAndPaintsFramesWithoutATcpPort) {
  vesk::testing::TempDir dir;
  LoopbackPage served(
      "<html><head><title>Test page</title></head>"
      "<body style=\"margin:0;background:rgb(0,128,255)\"><button id=b>Go</button></body></html>");
  auto recorder = std::make_shared<LinkRecorder>();
  LinkLaunch how{VESK_BROWSER_HOST, dir.path(), {}};
  auto link = HostLink::launch(how, recorder);
  const pid_t group = link->host_pid();
  ASSERT_TRUE(recorder->wait([](const Messages& m, int) { return !m.empty(); }));
  ASSERT_EQ(recorder->messages()[0], protocol::FromHost(protocol::from_host::Ready{}));

  link->send(protocol::to_host::CreatePage{1});
  ASSERT_TRUE(recorder->wait([](const Messages& m, int) {
    return find_event<protocol::event::DevToolsAttached>(m, [](auto&) { return true; });
  }));
  EXPECT_NE(std::find(recorder->messages().begin(), recorder->messages().end(),
                      protocol::FromHost(protocol::from_host::PageCreated{1})),
            recorder->messages().end());
  link->send(protocol::to_host::Page{1, protocol::command::Visible{true}});
  link->send(protocol::to_host::Page{1, protocol::command::Resize{320, 200, 1}});
  link->send(protocol::to_host::Page{1, protocol::command::Navigate{served.url()}});
  ASSERT_TRUE(recorder->wait([](const Messages& m, int) {
    return find_event<protocol::event::Title>(m, [](auto& t) { return t.title == "Test page"; });
  })) << sent(recorder->messages());
  EXPECT_TRUE(find_event<protocol::event::Address>(recorder->messages(),
                                                   [&](auto& a) { return a.url == served.url(); }));

  link->send(protocol::to_host::Page{
      1,
      protocol::command::Cdp{
          41, "Runtime.evaluate",
          json::parse(
              R"({"expression":"document.querySelector('#b').textContent","returnByValue":true})")}});
  link->send(protocol::to_host::Page{1, protocol::command::Cdp{42, "No.such", json::Value()}});
  ASSERT_TRUE(recorder->wait([](const Messages& m, int) {
    return find_event<protocol::event::CdpResult>(m, [](auto& r) { return r.id == 42; });
  }));
  const auto messages = recorder->messages();
  const auto* evaluated =
      find_event<protocol::event::CdpResult>(messages, [](auto& r) { return r.id == 41; });
  ASSERT_TRUE(evaluated);
  EXPECT_TRUE(evaluated->ok);
  EXPECT_EQ(json::to_string(evaluated->result), R"({"result":{"type":"string","value":"Go"}})");
  EXPECT_FALSE(
      find_event<protocol::event::CdpResult>(messages, [](auto& r) { return r.id == 42; })->ok);

  // Frames of the loaded page: the page's colour fills the frame's far corner. Every frame is
  // handed back, as the desktop does.
  bool painted = false;
  size_t seen = 0;
  std::vector<uint8_t> pixels;
  for (int round = 0; round < 200 && !painted; ++round) {
    ASSERT_TRUE(recorder->wait([&](const Messages& m, int) {
      size_t frames = 0;
      for (const auto& x : m) frames += event_of<protocol::event::Frame>(x) != nullptr;
      return frames > seen;
    }));
    const auto all = recorder->messages();
    std::vector<protocol::event::Frame> frames;
    for (const auto& m : all) {
      if (const auto* f = event_of<protocol::event::Frame>(m)) frames.push_back(*f);
    }
    for (size_t i = seen; i < frames.size(); ++i) {
      const auto& frame = frames[i];
      link->copy_frame(frame.slot, frame.width, frame.height, pixels);
      link->send(protocol::to_host::FrameDone{frame.slot});
      ASSERT_EQ(pixels.size(), static_cast<size_t>(frame.width) * frame.height * 4);
      EXPECT_LE(frame.width, 320u);
      EXPECT_LE(frame.height, 200u);
      const size_t corner =
          (static_cast<size_t>(frame.height - 1) * frame.width + frame.width - 1) * 4;
      const auto near = [](int value, int want) { return std::abs(value - want) <= 12; };
      if (near(pixels[corner], 255) && near(pixels[corner + 1], 128) && near(pixels[corner + 2], 0))
        painted = true;
    }
    seen = frames.size();
  }
  EXPECT_TRUE(painted);

  // The engine's DevTools protocol travels on pipes only: no process of the host's group listens
  // on TCP.
  const std::vector<pid_t> members = group_members(group);
  EXPECT_GE(members.size(), 2u) << "the host and Chromium";
  const std::set<uint64_t> inodes = socket_inodes(members);
  for (const auto& listening : core::net::listening_tcp_sockets()) {
    EXPECT_EQ(inodes.count(listening.inode), 0u) << "port " << listening.local_port;
  }

  const auto folder = link->folder();
  link.reset();
  ASSERT_TRUE(recorder->wait([](const Messages&, int closed) { return closed == 1; }));
  for (pid_t pid : members)
    EXPECT_TRUE(vesk::testing::wait_process_ended(pid, std::chrono::seconds(10))) << pid;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A started host with one page, visible at 400 × 300, on `url`.
struct OpenPage {
  vesk::testing::TempDir dir;
  std::shared_ptr<LinkRecorder> recorder = std::make_shared<LinkRecorder>();
  std::shared_ptr<HostLink> link;
  bool loaded = false;

  explicit OpenPage(const std::string& url) {
    link = HostLink::launch({VESK_BROWSER_HOST, dir.path(), {}}, recorder);
    link->send(protocol::to_host::CreatePage{1});
    EXPECT_TRUE(recorder->wait([](const Messages& m, int) {
      return std::find(m.begin(), m.end(),
                       protocol::FromHost(protocol::from_host::PageCreated{1})) != m.end();
    }));
    link->send(protocol::to_host::Page{1, protocol::command::Visible{true}});
    link->send(protocol::to_host::Page{1, protocol::command::Resize{400, 300, 1}});
    link->send(protocol::to_host::Page{1, protocol::command::Focus{true}});
    link->send(protocol::to_host::Page{1, protocol::command::Navigate{url}});
    // Loaded: the page's address came, and after it the end of a load, its renderer alive. A
    // renderer that crashed under the machine's load (not the test's doing) is sent to the address
    // again, once: Chromium's new renderer may hold a blank page, which a reload would load again.
    const auto state = [&](const Messages& m) {
      bool at = false;
      bool crashed = false;
      bool done = false;
      for (const auto& x : m) {
        if (const auto* a = event_of<protocol::event::Address>(x)) at = a->url == url;
        if (const auto* l = event_of<protocol::event::Loading>(x)) done = at && !l->loading;
        if (const auto* c = event_of<protocol::event::CdpEvent>(x)) {
          if (c->method == "Inspector.targetCrashed") crashed = true;
          if (c->method == "Inspector.targetReloadedAfterCrash") crashed = done = false;
        }
      }
      return std::pair{done && !crashed, crashed};
    };
    loaded = recorder->wait([&](const Messages& m, int) {
      const auto [done, crashed] = state(m);
      return done || crashed;
    });
    if (state(recorder->messages()).second) {
      link->send(protocol::to_host::Page{1, protocol::command::Navigate{url}});
      loaded = recorder->wait([&](const Messages& m, int) { return state(m).first; });
    }
    loaded = loaded && state(recorder->messages()).first;
    // A page that never loaded fails the test at once instead of waiting on every later answer.
    if (!loaded) {
      ADD_FAILURE() << "the page did not load\n" << sent(recorder->messages());
      return;
    }
    // The document at `url` has loaded; a wait begun in the document before it ends with that
    // document and is asked again.
    const std::string document_loaded =
        "new Promise(done => { const check = () => location.href === '" + url +
        "' && document.readyState === 'complete' ? done(true) : setTimeout(check, 20); check(); })";
    for (uint32_t id = 9000; id < 9050 && evaluate(id, document_loaded) != json::Value(true);
         ++id) {
    }
  }
  // Evaluates `expression` as if the person had acted, and waits for its answer.
  json::Value evaluate(uint32_t id, const std::string& expression) {
    if (!loaded) return json::Value();
    json::Object params{{"expression", json::Value(expression)},
                        {"returnByValue", json::Value(true)},
                        {"awaitPromise", json::Value(true)},
                        {"userGesture", json::Value(true)}};
    link->send(protocol::to_host::Page{
        1, protocol::command::Cdp{id, "Runtime.evaluate", json::Value(std::move(params))}});
    const protocol::event::CdpResult* answer = nullptr;
    EXPECT_TRUE(recorder->wait([&](const Messages& m, int) {
      return find_event<protocol::event::CdpResult>(m, [&](auto& r) { return r.id == id; });
    }));
    const Messages messages = recorder->messages();
    answer = find_event<protocol::event::CdpResult>(messages, [&](auto& r) { return r.id == id; });
    if (!answer) return json::Value();
    const json::Value* result = answer->result.get("result");
    const json::Value* value = result ? result->get("value") : nullptr;
    return value ? *value : json::Value();
  }
  bool noticed(protocol::NoticeKind kind) {
    if (!loaded) return false;
    return recorder->wait([&](const Messages& m, int) {
      return find_event<protocol::event::Notice>(m, [&](auto& n) { return n.kind == kind; });
    });
  }
};

TEST(HostLinkChromiumTest, ThePersonsInputReachesThePage) {
  LoopbackPage served(
      "<html><body style=\"margin:0\">"
      "<input id=i style=\"position:absolute;left:0;top:0;width:200px;height:40px\">"
      "<script>window.keys=[];window.presses=[];window.clicks=0;"
      "document.addEventListener('keydown',e=>keys.push(e.key+'/'+e.code));"
      "document.addEventListener('keypress',e=>presses.push(e.key));"
      "document.getElementById('i').addEventListener('click',()=>clicks++);</script></body></"
      "html>");
  OpenPage page(served.url());
  namespace cmd = protocol::command;
  auto send = [&](protocol::PageCommand c) {
    page.link->send(protocol::to_host::Page{1, std::move(c)});
  };
  send(cmd::MouseMove{20, 20, 0, false});
  send(cmd::MouseClick{20, 20, protocol::MouseButton::Left, true, 1, protocol::kLeftButton});
  send(cmd::MouseClick{20, 20, protocol::MouseButton::Left, false, 1, 0});
  send(cmd::Text{"héllo"});
  send(cmd::Key{protocol::KeyKind::Down, 0x25, 0, 0, 0});
  send(cmd::Key{protocol::KeyKind::Up, 0x25, 0, 0, 0});
  send(cmd::Edit{protocol::EditCommand::SelectAll});
  send(cmd::Text{"x"});
  // A key that types a character (an agent's Enter) is pressed as typing it.
  send(cmd::Key{protocol::KeyKind::Down, 0x0D, 0x0D, 0, 13});
  send(cmd::Key{protocol::KeyKind::Up, 0x0D, 0x0D, 0, 0});
  // Input is given without waiting; the page has it once it has handled it.
  EXPECT_EQ(
      json::to_string(page.evaluate(
          50,
          "new Promise(done => { const t0 = Date.now(); const i = document.getElementById('i');"
          "const check = () => (keys.length >= 3 && i.value === 'x') || Date.now() - t0 > 10000"
          "  ? done([clicks, i.value, keys.join(' '), presses.join(' ')]) : setTimeout(check, 20);"
          " check(); })")),
      R"([1,"x","ArrowLeft/ArrowLeft a/KeyA Enter/Enter","Enter"])");
}

TEST(HostLinkChromiumTest, DialogsDownloadsFileChoosersAndPopupsAreRefusedWithANotice) {
  LoopbackPage served("<html><body><input type=file id=f></body></html>");
  OpenPage page(served.url());
  EXPECT_EQ(json::to_string(page.evaluate(60, "alert('hi'), 'after'")), R"("after")");
  EXPECT_TRUE(page.noticed(protocol::NoticeKind::Dialog));
  page.evaluate(61, "window.open('about:blank#other'), 1");
  EXPECT_TRUE(page.noticed(protocol::NoticeKind::Popup));
  page.evaluate(62, "document.getElementById('f').click(), 1");
  EXPECT_TRUE(page.noticed(protocol::NoticeKind::FileChooser));
  page.evaluate(63,
                "(() => { const a = document.createElement('a'); a.href = '/file.bin'; "
                "a.download = 'file.bin'; document.body.append(a); a.click(); return 1; })()");
  EXPECT_TRUE(page.noticed(protocol::NoticeKind::Download)) << sent(page.recorder->messages());
  EXPECT_FALSE(std::filesystem::exists(page.link->folder() / "cache" / "Downloads"));
}

// A renderer that crashes during the page's first load leaves Chromium's new renderer on a blank
// page: the page stays crashed through a reload of that blank page, and a load of its address
// ends the crash.
TEST(HostLinkChromiumTest, ACrashDuringTheFirstLoadStaysUntilThePagesAddressLoads) {
  vesk::testing::TempDir dir;
  LoopbackPage served("<html><head><title>Back</title></head><body>Back</body></html>");
  auto recorder = std::make_shared<LinkRecorder>();
  auto link = HostLink::launch({VESK_BROWSER_HOST, dir.path(), {}}, recorder);
  link->send(protocol::to_host::CreatePage{1});
  ASSERT_TRUE(recorder->wait([](const Messages& m, int) {
    return find_event<protocol::event::DevToolsAttached>(m, [](auto&) { return true; });
  }));
  const auto cdp_event = [](const Messages& m, size_t from, std::string_view method) {
    for (size_t i = from; i < m.size(); ++i) {
      const auto* e = event_of<protocol::event::CdpEvent>(m[i]);
      if (e && e->method == method) return true;
    }
    return false;
  };
  const auto load_ended = [](const Messages& m, size_t from) {
    for (size_t i = from; i < m.size(); ++i) {
      const auto* l = event_of<protocol::event::Loading>(m[i]);
      if (l && !l->loading) return true;
    }
    return false;
  };
  link->send(protocol::to_host::Page{1, protocol::command::Navigate{"chrome://crash"}});
  ASSERT_TRUE(recorder->wait(
      [&](const Messages& m, int) { return cdp_event(m, 0, "Inspector.targetCrashed"); }));

  const size_t reloaded = recorder->messages().size();
  link->send(protocol::to_host::Page{1, protocol::command::Reload{false}});
  ASSERT_TRUE(recorder->wait([&](const Messages& m, int) { return load_ended(m, reloaded); }))
      << sent(recorder->messages());
  EXPECT_FALSE(cdp_event(recorder->messages(), 0, "Inspector.targetReloadedAfterCrash"))
      << sent(recorder->messages());

  const size_t opened = recorder->messages().size();
  link->send(protocol::to_host::Page{1, protocol::command::Navigate{served.url()}});
  ASSERT_TRUE(recorder->wait([&](const Messages& m, int) {
    return cdp_event(m, opened, "Inspector.targetReloadedAfterCrash");
  })) << sent(recorder->messages());
  EXPECT_TRUE(find_event<protocol::event::Address>(recorder->messages(),
                                                   [&](auto& a) { return a.url == served.url(); }));
}

TEST(HostLinkChromiumTest, ChromiumsEndEndsTheHostAndItsLink) {
  vesk::testing::TempDir dir;
  auto recorder = std::make_shared<LinkRecorder>();
  auto link = HostLink::launch({VESK_BROWSER_HOST, dir.path(), {}}, recorder);
  ASSERT_TRUE(recorder->wait([](const Messages& m, int) { return !m.empty(); }));
  const std::vector<pid_t> chromium = group_members(link->host_pid(), link->host_pid());
  ASSERT_EQ(chromium.size(), 1u);
  ::kill(chromium[0], SIGKILL);
  ASSERT_TRUE(recorder->wait([](const Messages&, int closed) { return closed == 1; }));
  EXPECT_TRUE(vesk::testing::wait_process_ended(link->host_pid(), std::chrono::seconds(10)));
  EXPECT_FALSE(link->is_host_running());
}

TEST(HostLinkChromiumTest, WithoutChromiumTheHostEndsBeforeConnectingWithItsOwnCode) {
  vesk::testing::TempDir dir;
  const auto program = dir / "host";
  vesk::testing::write_file(program, "#!/bin/sh\nVESK_CHROMIUM=" + (dir / "no-chromium").string() +
                                         " exec " + VESK_BROWSER_HOST + " \"$@\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(dir / "run");
  try {
    HostLink::launch({program, dir / "run", {}}, std::make_shared<LinkRecorder>());
    ADD_FAILURE() << "launched";
  } catch (const HostLinkError& e) {
    EXPECT_EQ(e.kind(), HostLinkError::Kind::ExitedBeforeConnect);
    EXPECT_EQ(e.exit_code(), protocol::kChromiumMissingExit);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "run"));
}

}  // namespace
}  // namespace vesk::desktop::browser
