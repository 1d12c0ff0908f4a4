// A watch on a folder and every folder below it (inotify), reporting files created, written or
// moved in, by path, on the watch's own thread. Folders created later are watched as they
// appear, and the files already inside them are reported as created. A folder that does not
// exist yet (the projects folder of an agent tool that has never run) is waited for: the watch
// follows the folders on the way to it as they are created.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::desktop::agents {

class FolderTreeWatch {
 public:
  // Called with the paths of one batch of events.
  using OnFiles = std::function<void(const std::vector<std::filesystem::path>&)>;
  // Called with the text of a failure that the watch met while running.
  using OnError = std::function<void(const std::string&)>;

  // Starts watching `root` (an absolute path) on a thread named `thread_name`; throws
  // std::system_error when the watch cannot be set up.
  FolderTreeWatch(const std::filesystem::path& root, const std::string& thread_name,
                  OnFiles on_files, OnError on_error);
  // Stops the thread; no handler runs after it returns.
  ~FolderTreeWatch();
  FolderTreeWatch(const FolderTreeWatch&) = delete;
  FolderTreeWatch& operator=(const FolderTreeWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesk::desktop::agents
