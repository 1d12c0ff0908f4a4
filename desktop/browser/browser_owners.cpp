#include "desktop/browser/browser_owners.hpp"

namespace vesk::desktop::browser {

void BrowserOwners::set(const std::string& session_id, PageOwner owner) {
  std::lock_guard guard(lock_);
  owners_.insert_or_assign(session_id, std::move(owner));
}

void BrowserOwners::remove(const std::string& session_id) {
  std::lock_guard guard(lock_);
  owners_.erase(session_id);
}

std::optional<PageOwner> BrowserOwners::find(const std::string& session_id) {
  std::lock_guard guard(lock_);
  auto it = owners_.find(session_id);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

OwnerRecord::OwnerRecord(std::shared_ptr<BrowserOwners> owners, std::string session_id,
                         PageOwner owner)
    : owners_(std::move(owners)), session_id_(std::move(session_id)) {
  if (owners_) owners_->set(session_id_, std::move(owner));
}

OwnerRecord::~OwnerRecord() {
  if (owners_) owners_->remove(session_id_);
}

}  // namespace vesk::desktop::browser
