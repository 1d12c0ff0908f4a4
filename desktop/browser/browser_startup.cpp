#include "desktop/browser/browser_startup.hpp"

#include "desktop/browser/agent_browser.hpp"
#include "desktop/browser/bridge_page_views.hpp"
#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/engine_commands.hpp"
#include "desktop/browser/gtk_page_views.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/shell/desktop_shell.hpp"
#include "desktop/shell/single_instance.hpp"

namespace vesk::desktop::browser {

namespace {

// The settings of agents in the browser, from a fresh copy of the current settings at each read.
class StoreAgentSettings : public AgentBrowserSettings {
 public:
  explicit StoreAgentSettings(std::shared_ptr<config::ConfigStore> store)
      : store_(std::move(store)) {}
  config::AgentBrowserAccess agent_access() override {
    return store_ ? store_->current_config().browser.agent_access
                  : config::AgentBrowserAccess::Full;
  }
  std::vector<std::string> allowed_sites() override {
    return store_ ? store_->current_config().browser.allowed_sites : std::vector<std::string>{};
  }

 private:
  std::shared_ptr<config::ConfigStore> store_;
};

}  // namespace

void start_browser_service(ipc::AppHandle& app, const std::filesystem::path& home,
                           shell::GtkWindowLayer* windows) {
  auto engine = app.states().get<BrowserEngine>();
  auto views = windows ? std::make_shared<GtkPageViews>(*windows) : nullptr;
  // Without a display the pages draw their views: no page gets a window of its own.
  auto drawn = windows ? nullptr
                       : std::make_shared<BridgePageViews>(
                             shell::windowless_requested()
                                 ? std::nullopt
                                 : std::optional<std::string>("this window layer opens no page "
                                                              "windows"));
  BrowserServiceSetup setup;
  if (views)
    setup.views = views;
  else
    setup.views = drawn;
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
  // The window layer of the page windows: the display's, or without one a table of labels whose
  // views the program's pages draw.
  if (views) {
    views->set_service(service);
    views->set_on_left([&app](const std::string& label, ViewExit to) {
      ipc::emit(app, BrowserViewLeft{to}, label);  // a failed send is ignored
    });
    app.states().manage<BrowserWindows>(views);
  } else {
    drawn->set_service(service);
    app.states().manage<BrowserWindows>(drawn);
    app.states().manage(drawn);
  }
  // The agents' entry, over the owners the terminals record.
  auto owners = std::make_shared<BrowserOwners>();
  app.states().manage(std::make_shared<AgentBrowser>(
      service, std::make_shared<StoreAgentSettings>(app.states().get<config::ConfigStore>()),
      std::make_shared<AppBrowserActivitySink>(app), owners));
  app.states().manage(std::move(owners));
  app.states().manage(std::move(service));
}

void close_browser_at_quit(ipc::AppHandle& app) {
  if (auto service = app.states().get<BrowserService>()) service->close_browser();
}

}  // namespace vesk::desktop::browser
