#include "desktop/browser/browser_startup.hpp"

#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/engine_commands.hpp"
#include "desktop/shell/single_instance.hpp"

namespace vesk::desktop::browser {

void start_browser_service(ipc::AppHandle& app, const std::filesystem::path& home) {
  auto engine = app.states().get<BrowserEngine>();
  BrowserServiceSetup setup;
  setup.home = home;
  setup.find_link_parent = [] { return shell::instance_socket_folder(); };
  setup.events = std::make_shared<AppBrowserEventSink>(app);
  if (engine)
    setup.engine_busy = [weak = std::weak_ptr(engine)] {
      auto held = weak.lock();
      return held && held->busy();
    };
  auto service = BrowserService::create(std::move(setup));
  if (engine) {
    engine->connect_host({[weak = std::weak_ptr(service)] {
                            if (auto s = weak.lock()) s->close_browser();
                          },
                          [weak = std::weak_ptr(service)] {
                            if (auto s = weak.lock()) s->settle_after_install();
                          }});
  }
  // The window layer of the page windows; the program's pages are its views.
  app.states().manage<BrowserWindows>(std::make_shared<LabelTableWindows>(service));
  app.states().manage(std::move(service));
}

void close_browser_at_quit(ipc::AppHandle& app) {
  if (auto service = app.states().get<BrowserService>()) service->close_browser();
}

}  // namespace vesk::desktop::browser
