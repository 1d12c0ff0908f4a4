// vesk-browser-host --socket PATH --frames PATH --cache PATH
//
// Renders the desktop's pages in Debian's Chromium: connects to the desktop's socket, maps the
// frame file and drives Chromium through its DevTools pipes, with the cache folder as Chromium's
// profile. Exits with code 3, before connecting, when there is no Chromium; ends when the desktop's
// end of the link goes, on "shutdown", or when Chromium ends.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "browser_host/cdp_pipe.hpp"
#include "browser_host/chromium.hpp"
#include "browser_host/host.hpp"
#include "browser_protocol/host_end.hpp"
#include "browser_protocol/host_exit.hpp"

namespace {

namespace host = vesk::browser_host;
namespace protocol = vesk::browser_protocol;

std::atomic<bool> leaving{false};

// Waits up to `limit` for Chromium to end by itself, then kills it.
void end_chromium(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  const std::string socket = options["--socket"];
  const std::string frames = options["--frames"];
  const std::string cache = options["--cache"];
  if (socket.empty() || frames.empty() || cache.empty()) {
    std::fprintf(stderr, "usage: vesk-browser-host --socket PATH --frames PATH --cache PATH\n");
    return 2;
  }
  const auto chromium = host::find_chromium();
  if (!chromium) {
    std::fprintf(stderr, "vesk-browser-host: %s\n", protocol::kChromiumMissing.data());
    return protocol::kChromiumMissingExit;
  }
  ::mkdir(cache.c_str(), 0700);
  host::RunningChromium running;
  try {
    running = host::start_chromium(*chromium, cache);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesk-browser-host: %s\n", e.what());
    return 1;
  }
  try {
    protocol::HostEnd end(socket, frames);
    host::CdpPipe cdp(running.to_chromium, running.from_chromium);
    host::Host pages(end, cdp);
    // Chromium's end ends the host.
    cdp.start([&](const std::string& method, const vesk::core::json::Value& params,
                  const std::string& session) { pages.on_event(method, params, session); },
              [] {
                if (!leaving.load()) {
                  std::fprintf(stderr, "vesk-browser-host: Chromium ended\n");
                  std::_Exit(1);
                }
              });
    pages.start();
    for (;;) {
      std::optional<protocol::ToHost> message = end.next();
      if (!message || !pages.handle(*message)) break;
    }
    leaving.store(true);
    cdp.call("Browser.close", vesk::core::json::Value());
    end_chromium(running.pid, std::chrono::milliseconds(1500));
    std::_Exit(0);
  } catch (const std::exception& e) {
    leaving.store(true);
    std::fprintf(stderr, "vesk-browser-host: %s\n", e.what());
    end_chromium(running.pid, std::chrono::milliseconds(0));
    std::_Exit(1);
  }
}
