#include "desktop/browser/browser_commands.hpp"

#include <optional>
#include <string>

#include "desktop/bots/registry/root.hpp"
#include "desktop/browser/bridge_page_views.hpp"
#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/skill_draft.hpp"

namespace vesk::desktop::browser {

namespace command = browser_protocol::command;
using ipc::State;
using ipc::Window;
using Service = State<BrowserService>;
using Windows = State<BrowserWindows>;

void register_browser_commands(ipc::CommandTable& table) {
  table.add("browser_open", {"service", "url"},
            " Starts the browser when needed and opens the address in the page the main window "
            "shows, when there is one; answers that page's state.",
            [](Service service, std::optional<std::string> url) {
              return service->open_in_current(url);
            });
  table.add("browser_navigate", {"service", "url"}, " Opens the address in the shown page.",
            [](Service service, std::string url) { service->navigate_current(url); });
  table.add("browser_back", {"service"}, " Goes back in the shown page.",
            [](Service service) { service->page_nav_action(command::Back{}); });
  table.add("browser_forward", {"service"}, " Goes forward in the shown page.",
            [](Service service) { service->page_nav_action(command::Forward{}); });
  table.add("browser_reload", {"service", "ignore_cache"}, " Reloads the shown page.",
            [](Service service, bool ignore_cache) {
              service->page_nav_action(command::Reload{ignore_cache});
            });
  table.add("browser_stop", {"service"}, " Stops the shown page's load.",
            [](Service service) { service->page_nav_action(command::Stop{}); });
  table.add("browser_state", {"service"}, " The state of the page the main window shows.",
            [](Service service) { return service->current_state(); });
  table.add("browser_page_state", {"service", "page"}, " The state of one page.",
            [](Service service, uint32_t page) { return service->view_state(page); });
  table.add("browser_pages", {"service"}, " Every page, by page number.",
            [](Service service) { return service->list_pages(); });
  table.add("browser_thumbnails", {"service"}, " The latest picture of each page that has one.",
            [](Service service) { return service->thumbnails(); });
  table.add("browser_page_new", {"service", "worktree_path", "url"},
            " A new page of the worktree, shown in the main window and opened at the address "
            "when one is given.",
            [](Service service, std::string worktree_path, std::optional<std::string> url) {
              return service->new_page(page_owner::Workspace{std::move(worktree_path)}, url);
            });
  table.add("browser_page_show", {"windows", "service", "page"},
            " Shows the page in the main window; a page in its own window also gets the focus.",
            [](Windows windows, Service service, uint32_t page) {
              BrowserState state = service->show_page(page);
              if (state.detached) windows->focus_page_window(page);
              return state;
            });
  table.add("browser_page_close", {"windows", "service", "page"},
            " Closes the page and its own window.",
            [](Windows windows, Service service, uint32_t page) {
              windows->close_page_window(page);
              service->close_page(page);
            });
  table.add("browser_page_detach", {"windows", "service", "page"},
            " Moves the page into a window of its own.",
            [](Windows windows, Service service, uint32_t page) {
              service->detach_page(page);
              try {
                windows->detached_page_window(page);
              } catch (const BrowserError&) {
                try {
                  service->attach_page(page);
                } catch (const BrowserError&) {
                }
                throw;
              }
            });
  table.add("browser_page_attach", {"windows", "service", "page"},
            " Brings the page from its own window back into the main window.",
            [](Windows windows, Service service, uint32_t page) {
              service->attach_page(page);
              windows->close_page_window(page);
              windows->focus_main_window();
            });
  table.add("browser_page_assign_agent", {"service", "page"},
            " Makes the page the tab its owner's agents use.",
            [](Service service, uint32_t page) { service->assign_agent(page); });
  table.add("browser_page_take_control", {"service", "page"},
            " The person takes the agent's tab; answers once an agent call on it has ended.",
            [](Service service, uint32_t page) { service->take_control(page); });
  table.add("browser_page_hand_back", {"service", "page"},
            " The person gives the tab back to the agent.",
            [](Service service, uint32_t page) { service->hand_back(page); });
  table.add("browser_page_recording_start", {"service", "page"},
            " Starts recording what the person does on the tab they hold.",
            [](Service service, uint32_t page) { service->start_recording(page); });
  table.add("browser_page_recording_stop", {"service", "page"},
            " Stops the recording; its steps become the draft to review.",
            [](Service service, uint32_t page) { service->stop_recording(page); });
  table.add("browser_page_recording_state", {"service", "page"},
            " Where the tab's recording stands, with the draft's steps.",
            [](Service service, uint32_t page) { return service->recording_state(page); });
  table.add("browser_page_recording_discard", {"service", "page"},
            " Drops the recording under way and the draft.",
            [](Service service, uint32_t page) { service->discard_recording(page); });
  table.add("browser_page_share", {"service", "page"}, " Lets the agent read the tab again.",
            [](Service service, uint32_t page) { service->share_page(page); });
  table.add(
      "browser_page_recording_save_skill",
      {"service", "bots", "page", "bot", "name", "description", "body"},
      " Saves the reviewed steps as a skill of the tab's bot, or of the bot chosen for a "
      "worktree tab; answers the bot's skills.",
      [](Service service, State<bots::BotsRoot> bots, uint32_t page, std::optional<std::string> bot,
         std::string name, std::string description, std::string body) {
        auto [owner, markdown] = service->recording_draft(page);
        if (!markdown) {
          throw ipc::AppError(ipc::IpcErrorKind::InvalidBot,
                              "there is no stopped recording to save");
        }
        return write_skill_draft(bots->path, choose_skill_bot(owner, bot),
                                 {std::move(name), std::move(description), std::move(body)});
      });
  table.add("browser_place", {"window", "windows", "page", "x", "y", "width", "height"},
            " Shows the page's view in the calling window at the rectangle (device-independent "
            "pixels of its client area).",
            [](Window window, Windows windows, uint32_t page, double x, double y, double width,
               double height) {
              windows->place_view(window.label, page, {x, y, width, height});
            });
  table.add("browser_hide", {"window", "windows"}, " Hides the calling window's page view.",
            [](Window window, Windows windows) { windows->hide_view(window.label); });
  table.add("browser_view_frames", {"window", "views", "on_frame"},
            " Windowless: the calling window draws its page view itself. Each frame of the page "
            "placed in it arrives on `onFrame` as one binary message: page, width and height "
            "(u32 little-endian), then a JPEG.",
            [](Window window, State<BridgePageViews> views, ipc::Channel<PageFrameBytes> on_frame) {
              views->stream_frames(window.label, on_frame.sink());
            });
  table.add("browser_view_input", {"window", "views", "event"},
            " Windowless: the person's input on the page view the calling window draws.",
            [](Window window, State<BridgePageViews> views, PageViewEvent event) {
              views->send_input(window.label, event);
            });
  table.add("browser_close", {"windows", "service"},
            " Closes every page's own window, then the browser.",
            [](Windows windows, Service service) {
              windows->close_page_windows();
              service->close_browser();
            });
}

}  // namespace vesk::desktop::browser
