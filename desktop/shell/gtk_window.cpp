#include "desktop/shell/gtk_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <map>
#include <system_error>

#include "core/fs/private_folder.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/shell/error.hpp"
#include "desktop/shell/gtk_save_dialog.hpp"

namespace vesk::desktop::shell {

struct GtkWindowLayer::Impl {
  GtkWindowLayer* owner = nullptr;
  std::map<std::string, GtkWidget*> windows;
  std::map<std::string, GtkWidget*> overlays;
  GMainLoop* loop = nullptr;
  WebKitWebContext* context = nullptr;  // shared by every window's web view
  std::string main_url;
};

namespace {

// Runs `task` on the GTK thread.
void on_gtk_thread(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
        (*owned)();
        return G_SOURCE_REMOVE;
      },
      boxed);
}

std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.get(key);
  return value && value->is_string() ? value->as_string() : std::string();
}

bool flag_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.get(key);
  return value && value->is_bool() && value->as_bool();
}

struct WindowData {
  GtkWindowLayer::Impl* impl;
  std::string label;
};

}  // namespace

GtkWindowLayer::GtkWindowLayer() : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
}

GtkWindowLayer::~GtkWindowLayer() {
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
  if (notify_is_initted()) notify_uninit();
}

std::unique_ptr<GtkWindowLayer> GtkWindowLayer::create() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  notify_init(std::string(kProductName).c_str());
  auto layer = std::unique_ptr<GtkWindowLayer>(new GtkWindowLayer());
  layer->impl_->loop = g_main_loop_new(nullptr, FALSE);
  // A stop signal ends the loop like closing the window, so the exit stays clean; caught from
  // the start, before ui.json tells anyone that the program runs.
  auto stop = +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, stop, layer->impl_->loop);
  g_unix_signal_add(SIGTERM, stop, layer->impl_->loop);
  return layer;
}

namespace {

// A window of `label` with a web view on `url` under an overlay; it is the layer's until destroyed.
GtkWidget* make_window(GtkWindowLayer::Impl* impl, const WindowOptions& options,
                       const std::string& url) {
  GtkWidget* view = webkit_web_view_new_with_context(impl->context);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), overlay);

  auto* window_data = new WindowData{impl, options.label};
  // A close request of the main window goes to the page, which decides; without a page the
  // window just closes. Other windows close at once.
  g_signal_connect(
      window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* window_data = static_cast<WindowData*>(data);
        Bridge* bridge = window_data->impl->owner->bridge_of();
        if (window_data->label != "main" || !bridge || !bridge->has_window(window_data->label))
          return FALSE;
        bridge->emit("close-requested", json::Value(), window_data->label);
        return TRUE;
      }),
      window_data);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     std::unique_ptr<WindowData> window_data(static_cast<WindowData*>(data));
                     GtkWindowLayer::Impl* impl = window_data->impl;
                     impl->windows.erase(window_data->label);
                     impl->overlays.erase(window_data->label);
                     impl->owner->window_destroyed(window_data->label);
                     if (window_data->label == "main") {
                       // Page windows go with the main window.
                       auto others = impl->windows;
                       for (auto& [label, widget] : others) {
                         if (label.starts_with("browser-page-")) gtk_widget_destroy(widget);
                       }
                       g_main_loop_quit(impl->loop);
                     }
                   }),
                   window_data);
  impl->windows[options.label] = window;
  impl->overlays[options.label] = overlay;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  return window;
}

}  // namespace

void GtkWindowLayer::open_main(const std::string& url,
                               const std::filesystem::path& web_data_folder) {
  // The web data (cache, storage) is the user's alone: WebKit makes its own folders inside this
  // one with looser modes, and without a manager of ours it would use a shared default place.
  try {
    core::fs::create_private_folders(web_data_folder);
  } catch (const std::system_error& e) {
    throw ShellError(ShellErrorKind::Window, "Could not create the web data folder " +
                                                 web_data_folder.string() + ": " +
                                                 e.code().message());
  }
  const std::string data = (web_data_folder / "data").string();
  const std::string cache = (web_data_folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  impl_->main_url = url;
  make_window(
      impl_.get(),
      {std::string(kMainWindow.label), "", std::string(kMainWindow.title), kMainWindow.width,
       kMainWindow.height, kMainWindow.min_width, kMainWindow.min_height},
      url);
}

void GtkWindowLayer::on_ui_thread(std::function<void()> task) {
  // Always queued, never run on the calling thread: once the loop has ended, nothing runs.
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<std::string> GtkWindowLayer::open_window(const WindowOptions& options) {
  if (!impl_->context) return "the main window is not open";
  if (impl_->windows.contains(options.label))
    return "a window " + options.label + " is open already";
  // The main address is the origin, "/" and the token's fragment; the query goes before it.
  const std::string& main = impl_->main_url;
  const size_t fragment = main.find('#');
  const std::string url = main.substr(0, fragment) + options.query +
                          (fragment == std::string::npos ? std::string() : main.substr(fragment));
  make_window(impl_.get(), options, url);
  return std::nullopt;
}

GtkWidget* GtkWindowLayer::overlay_of(const std::string& label) const {
  auto it = impl_->overlays.find(label);
  return it == impl_->overlays.end() ? nullptr : it->second;
}

std::vector<std::string> GtkWindowLayer::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : impl_->windows) labels.push_back(label);
  return labels;
}

void GtkWindowLayer::focus_window(const std::string& label) {
  on_gtk_thread([impl = impl_.get(), label] {
    auto it = impl->windows.find(label);
    if (it != impl->windows.end()) gtk_window_present(GTK_WINDOW(it->second));
  });
}

void GtkWindowLayer::present_main() {
  on_gtk_thread([impl = impl_.get()] {
    auto it = impl->windows.find("main");
    if (it == impl->windows.end()) return;
    GtkWindow* window = GTK_WINDOW(it->second);
    gtk_window_deiconify(window);
    gtk_widget_show(it->second);
    gtk_window_present(window);
  });
}

void GtkWindowLayer::run() {
  g_main_loop_run(impl_->loop);
}

void GtkWindowLayer::quit() {
  on_gtk_thread([impl = impl_.get()] { g_main_loop_quit(impl->loop); });
}

void GtkWindowLayer::destroy_window(const std::string& label) {
  on_gtk_thread([impl = impl_.get(), label] {
    auto it = impl->windows.find(label);
    if (it != impl->windows.end()) gtk_widget_destroy(it->second);
  });
}

void GtkWindowLayer::dialog_open(const json::Value& options, Reply reply) {
  on_gtk_thread([impl = impl_.get(), options, reply] {
    const bool directory = flag_member(options, "directory");
    const bool multiple = flag_member(options, "multiple");
    std::string title = text_member(options, "title");
    auto main = impl->windows.find("main");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(),
        main == impl->windows.end() ? nullptr : GTK_WINDOW(main->second),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, multiple);
    const std::string start = text_member(options, "defaultPath");
    gtk_file_chooser_set_current_folder(
        files, start.empty() ? default_dialog_folder(false).c_str() : start.c_str());
    add_file_filters(files, options);
    json::Value answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      GSList* chosen = gtk_file_chooser_get_filenames(files);
      json::Array paths;
      for (GSList* item = chosen; item; item = item->next) {
        paths.emplace_back(std::string(static_cast<char*>(item->data)));
        g_free(item->data);
      }
      g_slist_free(chosen);
      if (multiple)
        answer = json::Value(std::move(paths));
      else if (!paths.empty())
        answer = paths.front();
    }
    g_object_unref(chooser);
    reply.resolve(std::move(answer));
  });
}

void GtkWindowLayer::dialog_save(const json::Value& options,
                                 std::function<void(json::Value)> done) {
  on_gtk_thread([impl = impl_.get(), options, done = std::move(done)] {
    auto main = impl->windows.find("main");
    done(
        run_save_dialog(main == impl->windows.end() ? nullptr : GTK_WINDOW(main->second), options));
  });
}

void GtkWindowLayer::write_clipboard(const std::string& text, std::function<void(bool)> done) {
  on_gtk_thread([text, done = std::move(done)] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Offered while the program runs, which is as long as what it copies (a live stream) lasts.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    done(true);
  });
}

void GtkWindowLayer::notify(const json::Value& options) {
  on_gtk_thread([options] {
    std::string title = text_member(options, "title");
    std::string body = text_member(options, "body");
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    notify_notification_show(notification, nullptr);
    g_object_unref(notification);
  });
}

}  // namespace vesk::desktop::shell
