#include "desktop/shell/desktop_shell.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "desktop/shell/access.hpp"
#include "desktop/shell/assets.hpp"
#include "desktop/shell/error.hpp"
#include "desktop/shell/gtk_window.hpp"
#include "desktop/shell/headless_platform.hpp"
#include "desktop/shell/http_server.hpp"
#include "desktop/shell/single_instance.hpp"
#include "desktop/shell/ui_file.hpp"

namespace vesk::desktop::shell {
namespace {

constexpr int kFatalExit = 101;
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  char byte = 1;
  (void)!::write(stop_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM end a windowless run cleanly, whichever thread receives them. The handler is
// in place before ui.json tells anyone that the program runs.
void catch_stop_signals() {
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) throw_errno("Could not create a pipe");
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void wait_for_stop_signal() {
  char byte;
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

bool windowless_requested() {
  const char* headless = std::getenv("VESK_HEADLESS");
  if (headless && std::string_view(headless) == "1") return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !(display && *display) && !(wayland && *wayland);
}

void print_running_address(const std::string& page) {
  std::cout << "Vesk is running at " << page << std::endl;
}

int run_desktop_shell(ShellOptions options) {
  std::unique_ptr<GtkWindowLayer> window_layer;
  // The window a second start presents, once it exists (read on the instance thread).
  std::atomic<GtkWindowLayer*> presenter{nullptr};
  std::unique_ptr<SingleInstance> instance;
  std::string instance_failure;
  try {
    // First of all: it creates the data folder and the home private when they are missing.
    instance = SingleInstance::acquire(options.data_folder, options.home);
    if (instance) instance_failure = instance->socket_failure();
  } catch (const ShellError& error) {
    // Without the data folder the set-up step fails on the same cause and says so; should it
    // succeed, the lost single-instance check is reported after it.
    instance_failure = error.what();
  }
  if (!instance && instance_failure.empty()) {
    try {
      const std::string page = hand_over(options.data_folder, options.home, Handover{options.args, working_folder()});
      if (windowless_requested()) print_running_address(page);
      return 0;
    } catch (const ShellError& error) {
      std::cerr << "vesk: " << error.what() << "\n";
      return 1;
    }
  }

  if (!windowless_requested()) {
    window_layer = GtkWindowLayer::create();
    if (!window_layer) std::cerr << "vesk: could not open the display; running without a window\n";
  }
  auto on_destroyed = [&options](const std::string& label) {
    if (auto page = page_of_window_label(label); page && options.on_page_window_destroyed) {
      options.on_page_window_destroyed(*page);
    }
  };
  HeadlessPlatform headless(on_destroyed);
  Platform& platform = window_layer ? static_cast<Platform&>(*window_layer) : headless;

  AssetTable assets(options.context.assets);
  Bridge bridge(options.invoker, platform);
  // Windowless, the pages draw the save dialog; never past the bridge's life.
  headless.draw_dialogs_on(&bridge);
  const std::unique_ptr<HeadlessPlatform, void (*)(HeadlessPlatform*)> undraw(
      &headless, [](HeadlessPlatform* shown) { shown->draw_dialogs_on(nullptr); });
  int exit_code = 0;
  {
    std::unique_ptr<HttpServer> server;
    try {
      server = std::make_unique<HttpServer>(assets, bridge, new_token());
      server->start();
    } catch (const std::exception& error) {
      std::cerr << "vesk: could not serve the front end: " << error.what() << "\n";
      return kFatalExit;
    }
    try {
      if (options.setup) options.setup(bridge, platform);
    } catch (const std::exception& error) {
      std::cerr << "vesk: set-up failed: " << error.what() << "\n";
      if (options.shutdown) options.shutdown();
      return kFatalExit;
    }
    if (!instance_failure.empty()) {
      std::cerr << "vesk: a second start cannot hand over to this program. " << instance_failure << "\n";
    }
    const std::string page = page_address(server->address(), server->token());
    try {
      if (!window_layer) catch_stop_signals();
      write_ui_file(options.home, UiFile{server->address(), server->token()});
    } catch (const ShellError& error) {
      std::cerr << "vesk: " << error.what() << "\n";
      exit_code = kFatalExit;
    }
    if (exit_code == 0) {
      if (instance) {
        instance->serve(page, [&presenter](const Handover&) {
          if (GtkWindowLayer* layer = presenter.load()) layer->present_main();
        });
      }
      if (window_layer) {
        window_layer->set_bridge(&bridge);
        window_layer->set_on_destroyed(on_destroyed);
        try {
          window_layer->open_main(page, options.data_folder / "webview");
          presenter.store(window_layer.get());
          window_layer->run();
          presenter.store(nullptr);
        } catch (const ShellError& error) {
          std::cerr << "vesk: " << error.what() << "\n";
          exit_code = kFatalExit;
        }
      } else {
        print_running_address(page);
        wait_for_stop_signal();
      }
      remove_ui_file(options.home);
    }
    if (options.shutdown) options.shutdown();
    server->stop();
  }
  bridge.stop();
  return exit_code;
}

}  // namespace vesk::desktop::shell
