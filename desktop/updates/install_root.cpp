#include "desktop/updates/install_root.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::desktop::updates {
namespace fs = std::filesystem;
namespace {

// Empty when the folder is the user's own and closed to group and others; else why not.
std::string private_folder_fault(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return folder.string() + " is not a folder";
  if (st.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return folder.string() + " can be written by other users";
  return {};
}

}  // namespace

InstallRootCheck find_install_root(const fs::path& executable, bool key_exists) {
  InstallRootCheck check;
  if (!key_exists) {
    check.reason = "this build has no key to verify updates with";
    return check;
  }
  // executable = R/versions/<version>/bin/vesk_ide
  const fs::path bin = executable.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  const fs::path root = versions.parent_path();
  std::error_code error;
  const fs::path current = root / "current";
  const bool laid_out = executable.filename() == "vesk_ide" && bin.filename() == "bin" &&
                        versions.filename() == "versions" && fs::is_symlink(current, error);
  const fs::path started = fs::canonical(current / "bin" / "vesk_ide", error);
  if (!laid_out || error || started != executable) {
    check.reason = executable.string() + " is not started as <folder>/current/bin/vesk_ide";
    return check;
  }
  for (const fs::path& folder : {root, versions}) {
    if (std::string fault = private_folder_fault(folder); !fault.empty()) {
      check.reason = std::move(fault);
      return check;
    }
  }
  check.root = root;
  return check;
}

}  // namespace vesk::desktop::updates
