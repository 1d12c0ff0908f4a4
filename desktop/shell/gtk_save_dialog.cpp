#include "desktop/shell/gtk_save_dialog.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace vesk::desktop::shell {
namespace json = core::json;

namespace {

std::string text_of(const json::Value& object, std::string_view key) {
  const json::Value* value = object.get(key);
  return value && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

std::string default_dialog_folder(bool for_saving) {
  if (for_saving) {
    const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::error_code error;
    if (downloads != nullptr && std::filesystem::is_directory(downloads, error)) return downloads;
  }
  return g_get_home_dir();
}

void add_file_filters(GtkFileChooser* chooser, const json::Value& options) {
  const json::Value* filters = options.get("filters");
  if (filters == nullptr || !filters->is_array()) return;
  for (const json::Value& entry : filters->as_array()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_of(entry, "name").c_str());
    if (const json::Value* extensions = entry.get("extensions"); extensions && extensions->is_array()) {
      for (const json::Value& extension : extensions->as_array()) {
        if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.as_string()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

json::Value run_save_dialog(GtkWindow* parent, const json::Value& options) {
  const std::string title = text_of(options, "title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  const std::filesystem::path proposed = text_of(options, "defaultPath");
  const std::string folder =
      proposed.has_parent_path() ? proposed.parent_path().string() : default_dialog_folder(true);
  gtk_file_chooser_set_current_folder(files, folder.c_str());
  if (proposed.has_filename())
    gtk_file_chooser_set_current_name(files, proposed.filename().c_str());
  add_file_filters(files, options);
  json::Value answer;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* filename = gtk_file_chooser_get_filename(files)) {
      answer = json::Value(std::string(filename));
      g_free(filename);
    } else {
      gchar* uri = gtk_file_chooser_get_uri(files);
      answer = json::Value(json::Object{{"uri", json::Value(std::string(uri ? uri : ""))}});
      g_free(uri);
    }
  }
  g_object_unref(chooser);
  return answer;
}

}  // namespace vesk::desktop::shell
