// Which page owner each agent session has: the terminals record the worktree of every session
// they start and drop it when the session goes; the agents' browser entry reads it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/browser/browser_state.hpp"

namespace vesk::desktop::browser {

// Session id -> the page owner of its terminal; terminals add and drop their entries.
class BrowserOwners {
 public:
  void set(const std::string& session_id, PageOwner owner);
  void remove(const std::string& session_id);
  std::optional<PageOwner> find(const std::string& session_id);

 private:
  std::mutex lock_;
  std::map<std::string, PageOwner> owners_;
};

// A session's entry while it starts: removed again unless kept. Without a table, nothing.
class OwnerRecord {
 public:
  OwnerRecord(std::shared_ptr<BrowserOwners> owners, std::string session_id, PageOwner owner);
  ~OwnerRecord();
  OwnerRecord(const OwnerRecord&) = delete;
  OwnerRecord& operator=(const OwnerRecord&) = delete;
  void keep() { owners_.reset(); }

 private:
  std::shared_ptr<BrowserOwners> owners_;
  std::string session_id_;
};

}  // namespace vesk::desktop::browser
