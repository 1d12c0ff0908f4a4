#include "core/json/value.hpp"

namespace vesk::core::json {

Object::Object(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}
Object::Object(const Object& other)
    : entries_(other.entries_),
      index_(other.index_),
      repeated_(other.repeated_ ? std::make_unique<KeySet>(*other.repeated_) : nullptr) {}
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object& other) {
  if (this != &other) *this = Object(other);
  return *this;
}
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

Value& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return append_new(std::move(key), std::move(value));
}

void Object::index_entry(size_t pos) {
  index_.emplace(std::hash<std::string_view>{}(entries_[pos].first), pos);
}

Value& Object::append_new(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
  if (!index_.empty()) {
    index_entry(entries_.size() - 1);
  } else if (entries_.size() == kIndexFrom) {
    for (size_t i = 0; i < entries_.size(); ++i) index_entry(i);
  }
  return entries_.back().second;
}

const Value* Object::find(std::string_view key) const {
  if (!index_.empty()) {
    auto [lo, hi] = index_.equal_range(std::hash<std::string_view>{}(key));
    for (auto it = lo; it != hi; ++it) {
      if (entries_[it->second].first == key) return &entries_[it->second].second;
    }
    return nullptr;
  }
  for (const auto& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::note_repeated(std::string_view key) {
  if (!repeated_) repeated_ = std::make_unique<KeySet>();
  if (!repeated_->contains(key)) repeated_->emplace(key);
}

bool Object::repeated(std::string_view key) const {
  return repeated_ && repeated_->contains(key);
}

bool Object::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      index_.clear();
      if (entries_.size() >= kIndexFrom) {
        for (size_t i = 0; i < entries_.size(); ++i) index_entry(i);
      }
      return true;
    }
  }
  return false;
}

bool Object::swap_remove(std::string_view key) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first != key) continue;
    if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
    entries_.pop_back();
    index_.clear();
    if (entries_.size() >= kIndexFrom) {
      for (size_t j = 0; j < entries_.size(); ++j) index_entry(j);
    }
    return true;
  }
  return false;
}

size_t Object::size() const { return entries_.size(); }
const Object::Entry* Object::begin() const { return entries_.data(); }
const Object::Entry* Object::end() const { return entries_.data() + entries_.size(); }
Object::Entry* Object::begin() { return entries_.data(); }
Object::Entry* Object::end() { return entries_.data() + entries_.size(); }

// Members are an unordered set (RFC 8259): the same members in another order are equal. Keys are
// unique, so equal sizes and each member found equal in the other suffice.
bool Object::operator==(const Object& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (const auto& [key, value] : entries_) {
    const Value* theirs = other.find(key);
    if (theirs == nullptr || !(*theirs == value)) return false;
  }
  return true;
}

double Value::number_as_f64() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(as_u64());
    case Kind::I64: return static_cast<double>(as_i64());
    case Kind::F64: return as_f64();
    default: return 0;
  }
}

const Value* Value::get(std::string_view key) const {
  if (!is_object()) return nullptr;
  return as_object().find(key);
}

}  // namespace vesk::core::json
