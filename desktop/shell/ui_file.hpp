// `<home>/ui.json`: where the running program serves its front end, for the pages and any other
// client. Written once set-up has finished (mode 0600, through a temporary file and rename) and
// removed at a clean exit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::shell {
namespace json = vesk::core::json;

struct UiFile {
  std::string address;  // "http://127.0.0.1:PORT"
  std::string token;    // 64 hex digits
};
VESK_JSON_RECORD(UiFile, .module("vesk_ide_lib::shell::ui_file")
    .doc(" Where the running program serves its front end, and the token that opens it.")
    .fields(VESK_FIELD(address), VESK_FIELD(token)))

std::filesystem::path ui_file_path(const std::filesystem::path& home);
// Creates a missing home 0700. Throws ShellError when the file cannot be written.
void write_ui_file(const std::filesystem::path& home, const UiFile& file);
void remove_ui_file(const std::filesystem::path& home);
// True for the names of write_ui_file's temporary files (".ui.json.XXXXXX"), which a process killed
// while writing leaves behind.
bool is_ui_file_temporary(std::string_view file_name);

}  // namespace vesk::desktop::shell
