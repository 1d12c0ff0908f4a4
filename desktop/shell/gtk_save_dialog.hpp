// The native save dialog of the window layer (GtkFileChooserNative in save mode, asking before
// it replaces a file). Runs on the GTK thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/json/json.hpp"

namespace vesk::desktop::shell {

// Options: "title", "defaultPath" (the proposed file name, or a path whose folder is opened
// first), "filters" [{"name", "extensions": [...]}]. Answers the chosen path, null when
// cancelled, or {"uri": ...} for a location that is no file-system path.
core::json::Value run_save_dialog(GtkWindow* parent, const core::json::Value& options);

// Where a file dialog opens when its options name no folder: the person's Downloads folder when
// it exists, else the home folder; never the program's working folder (often a repository).
std::string default_dialog_folder(bool for_saving);

// Adds the options' "filters" [{"name", "extensions": [...]}] to a file dialog, open or save.
void add_file_filters(GtkFileChooser* chooser, const core::json::Value& options);

}  // namespace vesk::desktop::shell
