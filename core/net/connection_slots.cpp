#include "core/net/connection_slots.hpp"

namespace vesk::core::net {

ConnectionSlots::Slot& ConnectionSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    release();
    count_ = other.count_;
    other.count_ = nullptr;
  }
  return *this;
}

void ConnectionSlots::Slot::release() {
  if (count_ != nullptr) count_->fetch_sub(1);
  count_ = nullptr;
}

ConnectionSlots::Slot ConnectionSlots::take(bool own) {
  std::atomic<uint32_t>& count = own ? own_ : others_;
  const uint32_t limit = own ? own_limit_ : others_limit_;
  if (count.fetch_add(1) >= limit) {
    count.fetch_sub(1);
    return Slot();
  }
  return Slot(&count);
}

}  // namespace vesk::core::net
