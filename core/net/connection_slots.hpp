// How many connections a local server holds at once, by who is at the other end. Peers of this
// program's own user have their slots, other local users a smaller share of their own: however
// many connections another user opens and leaves idle, this user's clients still find a slot.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::core::net {

class ConnectionSlots {
 public:
  ConnectionSlots(uint32_t own, uint32_t others) : own_limit_(own), others_limit_(others) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // A taken slot, given back when destroyed; empty when none was free.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : count_(other.count_) { other.count_ = nullptr; }
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { release(); }
    explicit operator bool() const { return count_ != nullptr; }

   private:
    friend class ConnectionSlots;
    explicit Slot(std::atomic<uint32_t>* count) : count_(count) {}
    void release();
    std::atomic<uint32_t>* count_ = nullptr;
  };

  // A slot for a connection of this user (`own`) or of another one. Safe from any thread.
  Slot take(bool own);
  // Slots taken, of both kinds.
  uint32_t in_use() const { return own_.load() + others_.load(); }

 private:
  const uint32_t own_limit_;
  const uint32_t others_limit_;
  std::atomic<uint32_t> own_{0};
  std::atomic<uint32_t> others_{0};
};

}  // namespace vesk::core::net
