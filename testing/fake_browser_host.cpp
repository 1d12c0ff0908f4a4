// A scripted stand-in for vesk-browser-host, speaking link protocol 3, for the link's tests.
//
//   vesk_fake_browser_host MODE [--send FILE] --socket S --frames F --cache C
//
// Before it does anything else it makes the cache folder and writes there "report": the modes of
// the link folder, the frame file and the socket, and its pid. Modes:
//   exit1    exits with code 1 before connecting
//   signal   ends by SIGKILL before connecting
//   never    never connects
//   silent   connects, sends nothing, ignores "shutdown"
//   mute     sends "ready", then answers nothing; "shutdown" ends it
//   orphan   sends "ready" and exits; a child of it keeps the connection and answers as echo
//   foreign  a child of it connects first and claims page 99; then as echo
//   echo     sends "ready" (or the bytes of FILE, as they are), then answers: createPage with
//            pageCreated; visible true with a 4 × 2 frame in a free slot; cdp with cdpResult
//            (ok false for the method "Fail.me"); shutdown by exiting 0
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "browser_protocol/frame_slots.hpp"
#include "browser_protocol/host_end.hpp"

namespace protocol = vesk::browser_protocol;
namespace json = vesk::core::json;

namespace {

std::string octal_mode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return text;
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

void write_report(const std::string& socket, const std::string& frames, const std::string& cache) {
  ::mkdir(cache.c_str(), 0700);
  std::ofstream(cache + "/report")
      << "folder " << octal_mode(folder_of(frames)) << "\nframes " << octal_mode(frames)
      << "\nsocket " << octal_mode(socket) << "\npid " << ::getpid() << "\n";
}

void paint(uint8_t* slot, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < width * height; ++i) {
    slot[i * 4 + 0] = static_cast<uint8_t>(i);      // blue
    slot[i * 4 + 1] = static_cast<uint8_t>(i + 1);  // green
    slot[i * 4 + 2] = static_cast<uint8_t>(i + 2);  // red
    slot[i * 4 + 3] = 255;
  }
}

int echo(protocol::HostEnd& end, const std::string& send_file, bool ready_sent = false) {
  if (ready_sent) {
  } else if (send_file.empty()) {
    end.send(protocol::from_host::Ready{});
  } else {
    std::ifstream in(send_file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    end.send_raw(bytes.str());
  }
  bool busy[protocol::kSlotCount] = {};
  for (;;) {
    std::optional<protocol::ToHost> message = end.next();
    if (!message) return 0;
    if (std::holds_alternative<protocol::to_host::Shutdown>(*message)) return 0;
    if (const auto* create = std::get_if<protocol::to_host::CreatePage>(&*message)) {
      end.send(protocol::from_host::PageCreated{create->page});
    } else if (const auto* done = std::get_if<protocol::to_host::FrameDone>(&*message)) {
      if (done->slot < protocol::kSlotCount) busy[done->slot] = false;
    } else if (const auto* page = std::get_if<protocol::to_host::Page>(&*message)) {
      if (const auto* visible = std::get_if<protocol::command::Visible>(&page->command)) {
        if (!visible->visible) continue;
        for (uint8_t s = 0; s < protocol::kSlotCount; ++s) {
          if (busy[s]) continue;
          busy[s] = true;
          paint(end.slot(s), 4, 2);
          end.send(protocol::from_host::Page{page->page, protocol::event::Frame{s, 4, 2}});
          break;
        }
      } else if (const auto* cdp = std::get_if<protocol::command::Cdp>(&page->command)) {
        const bool ok = cdp->method != "Fail.me";
        json::Value result =
            json::parse(ok ? R"({"method":")" + cdp->method + "\"}" : R"({"message":"no"})");
        end.send(
            protocol::from_host::Page{page->page, protocol::event::CdpResult{cdp->id, ok, result}});
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  std::map<std::string, std::string> options;
  for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  const std::string socket = options["--socket"];
  const std::string frames = options["--frames"];
  write_report(socket, frames, options["--cache"]);
  try {
    if (mode == "exit1") return 1;
    if (mode == "signal") ::kill(::getpid(), SIGKILL);
    if (mode == "never") {
      for (;;) ::pause();
    }
    if (mode == "foreign") {
      const pid_t child = ::fork();
      if (child == 0) {
        protocol::HostEnd other(socket, frames);
        other.send(protocol::from_host::PageCreated{99});
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
    }
    protocol::HostEnd end(socket, frames);
    if (mode == "orphan") {
      end.send(protocol::from_host::Ready{});
      if (::fork() == 0) ::_exit(echo(end, "", true));
      ::_exit(0);
    }
    if (mode == "mute") {
      end.send(protocol::from_host::Ready{});
      for (;;) {
        std::optional<protocol::ToHost> message = end.next();
        if (!message || std::holds_alternative<protocol::to_host::Shutdown>(*message)) return 0;
      }
    }
    if (mode == "silent") {
      for (;;) {
        try {
          if (!end.next()) return 0;
        } catch (const json::Error&) {
        }
      }
    }
    return echo(end, options["--send"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake browser host: %s\n", e.what());
    return 4;
  }
}
